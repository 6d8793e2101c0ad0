// The Connection Center's share of the event loop: while it is open, changes
// of the shared root-window properties refresh it.
#pragma once

#include <X11/Xlib.h>

// Routes one event: a command answer arriving (_VLM_ICC_COMMAND_RETURN
// written), the session or application list changing, or a session's status.
// Anything else is ignored; the event is never consumed.
void ccRootPropertyChanged(const XEvent *event);
