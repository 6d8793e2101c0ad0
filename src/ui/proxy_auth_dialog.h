// The proxy credentials dialog: asks for the user name and password a proxy
// requires. Built once at startup, hidden; the proxy layer asks for
// credentials through its own port, which the dialog answers.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Builds the dialog under parent (the application shell); from the message
// machinery's step of CSMHostInit.
void NCSXProxyAuthInit(Widget parent);

} // extern "C"
