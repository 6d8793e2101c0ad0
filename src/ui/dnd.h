// Drag and drop: the receiving side of the drop protocol on the main window.
// The event loop offers it every event; a completed drop becomes a dropped
// file name for the file launch. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

extern "C" {

// Makes the main window's top-level shell a drop target; once, after the
// main window is realized.
void DNDinitialise(Widget mainWindow);
// Offers one X event to the receiver; true when it belonged to the protocol
// and was consumed (the caller then does not dispatch it).
bool DNDcheckEvent(XEvent *event);
// When the receiver is idle and holds received data: the path name in buffer
// (size bytes, the main loop gives 4105), the data freed, true.
bool DNDreceiveDrop(char *buffer, size_t size);
// Frees what the receiver holds; from CSMexit.
void DNDfinalise(void);

} // extern "C"
