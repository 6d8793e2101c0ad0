// The proxy credentials dialog is not built yet: nothing to build at startup.
#include "ui/proxy_auth_dialog.h"

extern "C" {

void NCSXProxyAuthInit(Widget) {}

} // extern "C"
