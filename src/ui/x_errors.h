// X errors no longer end the program. Main thread only.
#pragma once

#include <X11/Xlib.h>

extern "C" {

// Between XMTrapXErrors and XMUntrapXErrors (which syncs) errors are only
// recorded: the result is the first error code seen, 0 for none. Traps nest.
// Errors outside a trap are queued; XMReportPendingXErrors shows them as
// E_XERROR (from the main loop, never from inside X) and returns how many it
// showed.
void XMInstallXErrorHandler(void);
void XMTrapXErrors(Display *display);
int XMUntrapXErrors(Display *display);
int XMReportPendingXErrors(Display *display);

} // extern "C"
