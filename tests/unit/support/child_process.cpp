/*
 * Runs a callable in a forked child and brings back, through a pipe, the bytes it sent and the way
 * it ended. Both public functions share Run and differ in what enters the pipe: one puts it in
 * place of standard error, the other sends the text a check returned.
 */
#include "support/child_process.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qztest {

namespace {

// Forks; the child runs childSide with the pipe's writing end and ends with
// what it returns. The parent collects everything written and the status.
ChildResult Run(const std::function<int(int fd)> &childSide) {
    ChildResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    std::fflush(nullptr); // nothing buffered may be written twice
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        result.err = "fork failed";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, so a child
        // side that uses stdio must flush it itself.
        _exit(childSide(fds[1]));
    }
    // While the parent holds a writing end, read never reports the end. Draining before waitpid
    // also keeps a child with much output from blocking on a full pipe.
    close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace

ChildResult RunCapturingStderr(const std::function<void()> &body, int fallThroughStatus) {
    return Run([&](int fd) {
        dup2(fd, 2);
        close(fd);
        body();
        std::fflush(stderr);
        return fallThroughStatus;
    });
}

std::string RunCheckInChild(const std::function<std::string()> &check) {
    ChildResult r = Run([&](int fd) {
        std::string text = check();
        // A pipe may take only part of a long text, so the rest is sent from where the last write
        // stopped.
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return 3;
            done += static_cast<size_t>(n);
        }
        return 0;
    });
    if (r.status != 0) r.err += " (child ended abnormally)";
    return r.err;
}

} // namespace qztest
