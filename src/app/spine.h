// The spine of qzcmgr: the startup sequence, the two modes, the event loop.
// The process ends through CSMexit (platform/process_exit.h).
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// The startup sequence; returns 0 only in launch-only mode when the launch
// finished during startup, otherwise it never returns.
int OldMain(int argc, char **argv);

// Mode 0: all window records; 1: the main window's only; 2: the four others.
void InitialiseCSMGUI(int mode);
// Builds the windows on demand (the agent, when it needs a dialog in
// launch-only mode).
void CSMsetupGUI(void);
void CSMBuildWindows(Widget shell);
void SetCursorToWait(bool on);
Time CSMLastTimestamp(void);

Widget CSMHostInit(XtAppContext *appContextOut, const char *applicationClass, int *argcInOut, char **argv);

[[noreturn]] void CSMEventLoop(void);

// A dialog shell whose window-manager close does nothing by itself.
Widget CreateTopLevelShell(Widget parent, const char *name);

// The child-exit pipe: the signal handler writes to [1], the event loop reads [0].
extern int sigpipe[2];

} // extern "C"
