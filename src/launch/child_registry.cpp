/*
 * Reaps ended children in a SIGCHLD handler and keeps a list of those still registered. The
 * handler shares only sig_atomic_t variables with the other functions and does not touch the list,
 * which changes in RegisterChild and ChildExited. A caller that needs an exit status goes through
 * WatchBegin, WatchSetPid, WatchWait and WatchEnd in that order; the handler then copies the
 * status for it and still writes the usual record.
 */
#include "launch/child_registry.h"

#include "launch/pid_markers.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_sigpipeFd = -1;

// The one child whose status a caller is waiting for (WatchBegin..WatchEnd).
volatile sig_atomic_t g_watchPid = 0;
volatile sig_atomic_t g_watchDone = 0;
volatile sig_atomic_t g_watchStatus = 0;
sigset_t g_watchSavedMask;
int g_watchDepth = 0;

struct Child {
    pid_t pid;
    ChildKind kind;
};
std::vector<Child> g_children;
pid_t g_clipsnapPid = 0;

long msSince(const struct timespec &start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

} // namespace

extern "C" {

void csmSIGCLDhandler(int) {
    // The handler can interrupt code that is about to read errno, so the value is put back at the
    // end.
    int savedErrno = errno;
    // Several children may end before one SIGCHLD is delivered, so the loop reaps until none is
    // left.
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) break;
        if (g_watchPid != 0 && pid == g_watchPid) {
            g_watchStatus = status;
            g_watchDone = 1;
        }
        int fd = g_sigpipeFd;
        if (fd >= 0) {
            int32_t record[2] = {static_cast<int32_t>(pid), static_cast<int32_t>(status)};
            ssize_t n;
            do {
                n = write(fd, record, sizeof record);
            } while (n < 0 && errno == EINTR);
        }
    }
    errno = savedErrno;
}

void CSMSigInit(int sigpipeWriteFd) {
    g_sigpipeFd = sigpipeWriteFd;
    struct sigaction action;
    action.sa_handler = csmSIGCLDhandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
}

bool ChildExited(int pid, int status) {
    if (pid <= 0) return false;
    for (auto it = g_children.begin(); it != g_children.end(); ++it) {
        if (it->pid == pid) {
            g_children.erase(it);
            break;
        }
    }
    if (g_clipsnapPid == pid) g_clipsnapPid = 0;
    bool onNode = ClearSessionPid(pid);
    // A session killed by a signal gives false, although its pid has been cleared.
    return onNode && WIFEXITED(status);
}

void RegisterChild(pid_t pid, ChildKind kind) {
    if (pid <= 0) return;
    // A pid already listed gets the new kind instead of a second entry, since ChildExited erases
    // just one.
    for (Child &c : g_children) {
        if (c.pid == pid) {
            c.kind = kind;
            return;
        }
    }
    g_children.push_back({pid, kind});
}

int RegisteredChildKind(pid_t pid) {
    for (const Child &c : g_children)
        if (c.pid == pid) return c.kind;
    return 0;
}

int RegisteredChildCount(void) { return static_cast<int>(g_children.size()); }

pid_t ClipsnapPid(void) { return g_clipsnapPid; }
void SetClipsnapPid(pid_t pid) { g_clipsnapPid = pid; }

void WatchBegin(void) {
    // Nested calls only count; the outermost pair blocks the signal and restores the mask.
    if (g_watchDepth++ > 0) return;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &g_watchSavedMask);
    g_watchPid = 0;
    g_watchDone = 0;
    g_watchStatus = 0;
}

void WatchSetPid(pid_t pid) {
    g_watchDone = 0;
    g_watchStatus = 0;
    g_watchPid = pid;
}

bool WatchWait(unsigned ms, int *outStatus) {
    // SIGCHLD is blocked since WatchBegin: ppoll lets it in only while it
    // waits, so a child that ends before the wait starts is not missed.
    sigset_t during = g_watchSavedMask;
    sigdelset(&during, SIGCHLD);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (g_watchDone) break;
        long left = static_cast<long>(ms) - msSince(start);
        if (left <= 0) break;
        // For example 1500 ms left become 1 s and 500000000 ns. Another child's end can wake ppoll
        // early, so the loop works out the rest again.
        struct timespec wait = {left / 1000, (left % 1000) * 1000000L};
        ppoll(nullptr, 0, &wait, &during);
    }
    if (!g_watchDone) return false;
    if (outStatus) *outStatus = g_watchStatus;
    return true;
}

void WatchEnd(void) {
    if (g_watchDepth == 0 || --g_watchDepth > 0) return;
    // Cleared before the mask is restored: a SIGCHLD still pending then goes to the pipe without
    // touching the watch.
    g_watchPid = 0;
    sigprocmask(SIG_SETMASK, &g_watchSavedMask, nullptr);
}

} // extern "C"
