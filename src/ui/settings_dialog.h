// The settings dialog: edits ClientSettings in place and writes qzclient.ini
// on OK or Apply. Built once at startup after the main window; the main
// window's Tools menu opens it. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Builds the dialog shell under parent; from the window building of startup.
void BuildSettingsDialog(Widget parent);
// Reloads the settings and pops the dialog up (the main window's SettingsCB);
// false when there is no dialog or it is already up.
bool SettOpen(void);

} // extern "C"
