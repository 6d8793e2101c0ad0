// The one way the program starts another program. Everything the child needs
// (argument vector, environment, /dev/null) is made before fork, so the child
// only calls async-signal-safe functions: it resets every signal disposition
// and clears its signal mask, keeps only the standard three descriptors
// (unless asked to keep one more), starts a new session when asked and
// executes the program. The parent learns at once, through a close-on-exec
// pipe, whether the exec worked; a child whose exec failed writes one line to
// standard error and ends with status 255 (never exit(): the parent's exit
// handlers must not run in it).
//
// The child is not waited for here: the child-exit handler reaps it.
#pragma once

#include <sys/types.h>

extern "C" {

enum : int {
    SPAWN_INHERIT = -1, // stdio slot: keep the parent's descriptor
    SPAWN_DEVNULL = -2, // stdio slot: /dev/null
};

struct SpawnRequest {
    const char *path;        // the program; no search along PATH
    char *const *argv;       // null-terminated
    char *const *envp;       // null-terminated, or null for the current environment
    bool newSession;         // setsid() in the child
    int stdinFd;             // SPAWN_INHERIT, SPAWN_DEVNULL or a descriptor to put there
    int stdoutFd;
    int stderrFd;
    int keepFd;              // one more descriptor the child keeps (as is), or -1
    const char *failureName; // named in the child's line when the exec fails (default: path)
};

// A request with the defaults: inherit stdio, no new session, keep nothing.
SpawnRequest SpawnDefaults(const char *path, char *const *argv);

enum : int {
    SPAWN_OK = 0,          // the program runs (its exec succeeded)
    SPAWN_FORK_FAILED = 1, // no child; *outErrno says why
    SPAWN_EXEC_FAILED = 2, // the child could not exec and ends with 255; *outPid is set
    SPAWN_BAD_REQUEST = 3, // no path or argv
};

// Starts the program. *outPid gets the child's pid for SPAWN_OK and
// SPAWN_EXEC_FAILED; *outErrno the error number for a failure (0 otherwise).
// Either output may be null.
int SpawnProcess(const SpawnRequest *request, pid_t *outPid, int *outErrno);

} // extern "C"
