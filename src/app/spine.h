// The spine of qzcmgr: the startup sequence, the two modes, the event loop
// and the process exit.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// The startup sequence; returns 0 only in launch-only mode when the launch
// finished during startup, otherwise it never returns.
int OldMain(int argc, char **argv);

// Every orderly end of the process: agent shut-down, drag and drop, exit.
[[noreturn]] void CSMexit(int status);

// Mode 0: all window records; 1: the main window's only; 2: the four others.
void InitialiseCSMGUI(int mode);
// Builds the windows on demand (the agent, when it needs a dialog in
// launch-only mode).
void CSMsetupGUI(void);
void CSMBuildWindows(Widget shell);
void SetCursorToWait(bool on);
Time CSMLastTimestamp(void);

Widget CSMHostInit(XtAppContext *appContextOut, const char *applicationClass, int *argcInOut, char **argv);

// Registers the text-to-compound-string converters of the widget builders.
void RegisterBxConverters(XtAppContext appContext);

[[noreturn]] void CSMEventLoop(void);

// A dialog shell whose window-manager close does nothing by itself.
Widget CreateTopLevelShell(Widget parent, const char *name);

// Logon retry request of the agent: [0] requested, [1] first argument of
// LMA_ReadConfiguration, [2] retry a launch, [3] the credentials were refused.
extern unsigned char retryInfo[4];

// The child-exit pipe: the signal handler writes to [1], the event loop reads [0].
extern int sigpipe[2];

} // extern "C"

// Toolbar tooltips.
void InitTT(Widget shell);
void InstallTT(Widget button, const char *text);
void DestroyTT(void);
