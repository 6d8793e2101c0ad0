// The children the program starts and how it learns that they ended.
//
// The SIGCHLD handler only reaps: for every ended child it writes one record
// of two int32 {pid, wait status} to the non-blocking child-exit pipe (a
// record that does not fit is dropped, the handler never blocks). The main
// loop reads the records and calls ChildExited, which clears the pid
// everywhere it is kept, so that no later signal can reach a process that
// reused the number. Main thread only, except csmSIGCLDhandler.
#pragma once

#include <sys/types.h>

extern "C" {

// What a child was started for.
enum ChildKind : int {
    CHILD_SESSION = 1,       // a session engine, marked on a connection list node
    CHILD_CLIPSNAP = 2,      // the clipboard tool
    CHILD_SHELL_COMMAND = 3, // a content-redirection command
    CHILD_DESKTOP_COMMAND = 4, // the command of a desktop entry
};

// Installs csmSIGCLDhandler for SIGCHLD (not told about stopped children);
// records go to sigpipeWriteFd (-1: reap only).
void CSMSigInit(int sigpipeWriteFd);
void csmSIGCLDhandler(int signalNumber);

// The main-loop side of one record: forgets the child, clears its pid on
// every connection list and as the clipboard tool's. True when it was a
// session on a list node that ended normally (then the main window may be
// raised).
bool ChildExited(int pid, int status);

// The registry of children started and not yet seen ending.
void RegisterChild(pid_t pid, ChildKind kind);
// The kind of a registered child, 0 when it is not (or no longer) known.
int RegisteredChildKind(pid_t pid);
int RegisteredChildCount(void);

// The clipboard tool's pid while it runs, 0 otherwise.
pid_t ClipsnapPid(void);
void SetClipsnapPid(pid_t pid);

// Starting a child whose exit status the caller waits for (a shell command)
// without stealing it from the handler: WatchBegin blocks SIGCHLD, the caller
// starts the child and names it with WatchSetPid, WatchWait waits until that
// child has ended or ms have passed, and WatchEnd restores the signal mask.
// WatchWait returns true with the wait status when the child ended in time.
void WatchBegin(void);
void WatchSetPid(pid_t pid);
bool WatchWait(unsigned ms, int *outStatus);
void WatchEnd(void);

} // extern "C"
