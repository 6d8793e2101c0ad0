// The receiving side of the XDND drop protocol on the main window: a file
// dragged from a file manager and dropped on the window becomes a path name
// that the event loop hands to file launch. Main thread only.
//
// Contract: the event loop offers every X event to DNDcheckEvent before it
// dispatches; an event it consumed is not dispatched. After every consumed
// event DNDreceiveDrop collects a completed drop (at most once per drop).
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

extern "C" {

// Announces the window of mainForm's top-level shell as a drop target and
// resets the receiver. Called once the main window is realized.
void DNDinitialise(Widget mainForm);
// True when the event belonged to a drag and was consumed.
bool DNDcheckEvent(XEvent *event);
// When a drop has completed: its path name in buffer and true; the received
// data is released whether or not it converts. False when there is none or
// it does not make a usable name.
bool DNDreceiveDrop(char *buffer, size_t size);
// Releases what the receiver holds; at exit.
void DNDfinalise(void);

} // extern "C"

// The path name a dropped text stands for: its first line, a "file:" URI
// made a local path (an empty host, "localhost" or localHost), trailing white
// space removed, "%XX" escapes decoded ("+" stays). False when the result is
// empty, holds a NUL byte or does not fit in size bytes with its terminator.
bool DNDConvertDroppedText(const char *data, size_t length, const char *localHost, char *buffer, size_t size);
