// The settings dialog is not built yet: nothing is built and nothing opens.
#include "ui/settings_dialog.h"

extern "C" {

void BuildSettingsDialog(Widget) {}
bool SettOpen(void) { return false; }

} // extern "C"
