/*
 * Starts a program by fork and execve and finds out whether the exec worked. SpawnProcess checks
 * the request, opens what the child will need, blocks signals and forks; the child enters runChild
 * and never comes back, while the parent restores its mask and waits in readVerdict. The two sides
 * share one pipe: end of file means the exec closed it, an int means the exec failed with that
 * error number. The parent must close its own write end before reading, or end of file would not
 * arrive.
 */
#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char **environ;

namespace {

// A bound on the wait for the exec verdict; a child normally answers in
// microseconds, the bound only keeps a wedged child from hanging the caller.
constexpr int kExecVerdictMs = 30000;

// Best effort: a short write goes on with the rest, an interrupted one is repeated, and another
// error drops what is left without telling the caller.
void writeAll(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, std::strlen(text)); }

// Every descriptor from 3 up closes at exec; the verdict pipe still works
// until then.
void closeOnExecFrom3() {
    // Where the system call fails, the loop below marks descriptors one at a time, up to the soft
    // limit or 65536, whichever is lower.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    struct rlimit limit;
    rlim_t top = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < top)
        top = limit.rlim_cur;
    for (int fd = 3; fd < static_cast<int>(top); ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void placeStdio(int source, int target, int devnull) {
    if (source == SPAWN_INHERIT) return;
    int fd = source == SPAWN_DEVNULL ? devnull : source;
    if (fd < 0) return;
    // dup2 onto the same number does nothing and would leave a close-on-exec flag set, so the flag
    // is cleared by hand; a real dup2 makes a copy without it.
    if (fd == target) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        return;
    }
    dup2(fd, target);
}

[[noreturn]] void runChild(const SpawnRequest &r, char *const *envp, int devnull, int verdictFd) {
    // Nothing of the parent's signal handling may reach the new program:
    // an ignored SIGPIPE would survive the exec.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        sigaction(sig, &dfl, nullptr);
    }
    placeStdio(r.stdinFd, 0, devnull);
    placeStdio(r.stdoutFd, 1, devnull);
    placeStdio(r.stderrFd, 2, devnull);
    closeOnExecFrom3();
    // This must follow closeOnExecFrom3, which has just marked this descriptor too; 0 to 2 are not
    // marked by it.
    if (r.keepFd > 2) {
        int flags = fcntl(r.keepFd, F_GETFD);
        if (flags >= 0) fcntl(r.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (r.newSession) setsid();
    sigset_t none;
    sigemptyset(&none);
    // The mask survives exec, and SpawnProcess blocked signals before the fork. Unblocking waits
    // until the dispositions are reset, so a signal held back until now cannot run a handler of
    // the parent.
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve(r.path, r.argv, envp);

    int error = errno;
    writeAll(verdictFd, &error, sizeof error);
    const char *name = r.failureName ? r.failureName : r.path;
    writeText(2, "qzcmgr: cannot execute ");
    writeText(2, name);
    writeText(2, ": ");
    const char *why = strerrordesc_np(error);
    writeText(2, why ? why : "unknown error");
    writeText(2, "\n");
    _exit(255);
}

// The child's verdict: 0 when its exec worked (the pipe closed), else the
// error number it sent.
int readVerdict(int fd) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int error = 0;
    size_t got = 0;
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Started at 1.9 s and now at 3.1 s: 2000 ms from the seconds and -800 from the
        // nanoseconds make 1200.
        long elapsed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (elapsed >= kExecVerdictMs) return 0;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(kExecVerdictMs - elapsed));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        ssize_t n = read(fd, reinterpret_cast<char *>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        got += static_cast<size_t>(n);
        // The number may arrive in pieces, so got counts bytes until the int is whole; a zero
        // becomes EIO because 0 means success to the caller.
        if (got == sizeof error) return error ? error : EIO;
    }
}

} // namespace

extern "C" {

SpawnRequest SpawnDefaults(const char *path, char *const *argv) {
    SpawnRequest r;
    r.path = path;
    r.argv = argv;
    r.envp = nullptr;
    r.newSession = false;
    r.stdinFd = SPAWN_INHERIT;
    r.stdoutFd = SPAWN_INHERIT;
    r.stderrFd = SPAWN_INHERIT;
    r.keepFd = -1;
    r.failureName = nullptr;
    return r;
}

int SpawnProcess(const SpawnRequest *request, pid_t *outPid, int *outErrno) {
    if (outPid) *outPid = 0;
    if (outErrno) *outErrno = 0;
    if (!request || !request->path || !request->argv || !request->argv[0]) {
        if (outErrno) *outErrno = EINVAL;
        return SPAWN_BAD_REQUEST;
    }
    const SpawnRequest &r = *request;
    char *const *envp = r.envp ? r.envp : environ;

    int devnull = -1;
    if (r.stdinFd == SPAWN_DEVNULL || r.stdoutFd == SPAWN_DEVNULL || r.stderrFd == SPAWN_DEVNULL) {
        devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull < 0) {
            if (outErrno) *outErrno = errno;
            return SPAWN_FORK_FAILED;
        }
    }
    int verdict[2];
    if (pipe2(verdict, O_CLOEXEC) != 0) {
        int error = errno;
        if (devnull >= 0) close(devnull);
        if (outErrno) *outErrno = error;
        return SPAWN_FORK_FAILED;
    }

    // No handler of ours may run in the child before its dispositions are reset.
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t pid = fork();
    if (pid == 0) runChild(r, envp, devnull, verdict[1]);
    // Saved at once, since the calls that follow may change errno.
    int forkError = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);

    close(verdict[1]);
    if (devnull >= 0) close(devnull);
    if (pid < 0) {
        close(verdict[0]);
        if (outErrno) *outErrno = forkError;
        return SPAWN_FORK_FAILED;
    }
    int error = readVerdict(verdict[0]);
    close(verdict[0]);
    // Set after a failed exec as well, since that child exists and still has to be reaped.
    if (outPid) *outPid = pid;
    if (error) {
        if (outErrno) *outErrno = error;
        return SPAWN_EXEC_FAILED;
    }
    return SPAWN_OK;
}

} // extern "C"
