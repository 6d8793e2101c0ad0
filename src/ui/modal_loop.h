// The modal dialog loop every dialog of the program runs in. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Runs dialog (a child of a dialog shell) modally until *done is set by its
// callbacks: X events, Xt timers and inputs are processed, never a
// dispatcher pass. callback is not used by the loop.
void XDialogEventLoop(Widget dialog, bool *done, XtCallbackProc callback, bool resizable);
// How many modal loops are running (nested dialogs); 0 outside any.
int XDialogLoopDepth(void);
// Centres dialog over its parent when that is realized, otherwise over the screen.
void XMCenterDialog(Widget dialog);
// Dispatches every pending X event and returns.
void NCSXEventProcess(void);

} // extern "C"
