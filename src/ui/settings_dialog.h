// The settings dialog: edits ClientSettings in place, page by page, and
// saves it into qzclient.ini as a whole on OK or Apply; Cancel reverts to the
// saved copy. Built once at startup and popped up from the Tools menu.
// Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Builds the dialog shell "settingstopLevelShell" under parent (its window
// manager close is Cancel) with every page, its sub-dialogs and the keyboard
// mapping menu from keyboard.ini. Call once, after the main window exists.
void BuildSettingsDialog(Widget parent);
// Reloads the settings from qzclient.ini, fills every page, shows the
// Preferences page, makes the main window insensitive and pops the dialog
// up. False when it is already up or was never built.
bool SettingsDialogOpen(void);
bool SettingsDialogIsUp(void);

} // extern "C"
