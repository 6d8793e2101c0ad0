// The agent's logon dialog is not built yet: nothing to build at startup.
#include "ui/logon_dialog.h"

extern "C" {

void NCSXLmaAuthInit(Widget) {}

} // extern "C"
