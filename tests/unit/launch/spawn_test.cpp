/*
 * Checks what a spawned child really receives by starting ordinary programs and looking at them
 * from outside. Descriptors, signal masks and redirections are read from /proc, the session from
 * getsid, and the environment from a file the child writes. Tests that need a live process start a
 * five-second sleep, inspect it, then kill and reap it. A failed exec also leaves a child behind,
 * which has to be reaped like the others.
 */
#include "platform/spawn.h"

#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using launchtest::ReadFile;
using launchtest::TempDir;
using launchtest::WriteFile;

// A SIGCHLD handler that collected children itself would take the status away, and waitpid would
// fail with ECHILD.
class SpawnTest : public ::testing::Test {
protected:
    // These tests reap their own children.
    void SetUp() override { signal(SIGCHLD, SIG_DFL); }
};

// Only names starting with a digit count, which skips "." and "..". The list is sorted because
// readdir promises no order and callers compare whole vectors.
std::vector<int> openFds(pid_t pid) {
    std::vector<int> fds;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') fds.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::string statusField(pid_t pid, const std::string &field) {
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/status");
    // The leading newline ties the match to the start of a line. For "SigIgn" the value search
    // starts 6 + 2 characters on, just past the newline, the name and the colon.
    size_t at = text.find("\n" + field + ":");
    if (at == std::string::npos) return "?";
    size_t start = text.find_first_not_of(" \t", at + field.size() + 2);
    return text.substr(start, text.find('\n', start) - start);
}

// The program's descriptors once its own start-up (locale files and the
// like) is over: a descriptor it inherited stays, one of its own goes.
std::vector<int> settledFds(pid_t pid, const std::vector<int> &expected) {
    std::vector<int> fds;
    // At most 200 tries of 10 ms, about two seconds. The last list is returned even without a
    // match, so a failing test prints what was really open.
    for (int i = 0; i < 200; ++i) {
        fds = openFds(pid);
        if (fds == expected) break;
        usleep(10000);
    }
    return fds;
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST_F(SpawnTest, ChildGetsOnlyStdioDefaultSignalsAndItsOwnSession) {
    int leaky = open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(leaky, 3);
    // Ignored signals and the blocked mask both survive exec, so the parent sets one of each to
    // show that the child starts without them.
    signal(SIGPIPE, SIG_IGN);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigprocmask(SIG_BLOCK, &block, &saved);

    char *argv[] = {const_cast<char *>("/bin/sleep"), const_cast<char *>("5"), nullptr};
    SpawnRequest r = SpawnDefaults("/bin/sleep", argv);
    r.newSession = true;
    pid_t pid = 0;
    // Starts at -1, so the 0 expected below must have been written by the call.
    int error = -1;
    ASSERT_EQ(SpawnProcess(&r, &pid, &error), SPAWN_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(settledFds(pid, {0, 1, 2}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(statusField(pid, "SigIgn"), "0000000000000000");
    EXPECT_EQ(statusField(pid, "SigBlk"), "0000000000000000");
    // A process that leads its own session has a session id equal to its pid.
    EXPECT_EQ(getsid(pid), pid);

    kill(pid, SIGTERM);
    reap(pid);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    signal(SIGPIPE, SIG_DFL);
    close(leaky);
}

TEST_F(SpawnTest, KeepsTheNamedDescriptorAndRedirectsStdio) {
    int p[2];
    // Both ends are close-on-exec, so the child has p[1] under its own number only because keepFd
    // names it, while p[0] shows up just as descriptor 0.
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    char *argv[] = {const_cast<char *>("/bin/sleep"), const_cast<char *>("5"), nullptr};
    SpawnRequest r = SpawnDefaults("/bin/sleep", argv);
    r.keepFd = p[1];
    r.stdoutFd = SPAWN_DEVNULL;
    r.stdinFd = p[0];
    pid_t pid = 0;
    ASSERT_EQ(SpawnProcess(&r, &pid, nullptr), SPAWN_OK);
    EXPECT_EQ(settledFds(pid, {0, 1, 2, p[1]}), (std::vector<int>{0, 1, 2, p[1]}));
    char target[256] = {};
    std::string fd1 = "/proc/" + std::to_string(pid) + "/fd/1";
    // readlink adds no terminator; the zeroed buffer and the spare byte supply it.
    ASSERT_GT(readlink(fd1.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
    EXPECT_NE(getsid(pid), pid); // no new session unless asked
    kill(pid, SIGTERM);
    reap(pid);
    close(p[0]);
    close(p[1]);
}

TEST_F(SpawnTest, ExecFailureIsKnownAtOnceAndTheChildEndsWith255) {
    TempDir dir;
    WriteFile(dir / "plain", "not a program\n", 0644);
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir / "missing", ENOENT}, {dir / "plain", EACCES}, {dir.path(), EACCES}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char *argv[] = {const_cast<char *>(c.path.c_str()), nullptr};
        SpawnRequest r = SpawnDefaults(c.path.c_str(), argv);
        r.stderrFd = SPAWN_DEVNULL;
        pid_t pid = 0;
        int error = 0;
        EXPECT_EQ(SpawnProcess(&r, &pid, &error), SPAWN_EXEC_FAILED);
        EXPECT_EQ(error, c.error);
        // The pid is set although the call failed, and the caller still has to reap that child.
        ASSERT_GT(pid, 0);
        int status = reap(pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
    }
}

TEST_F(SpawnTest, TheGivenEnvironmentIsTheWholeEnvironment) {
    TempDir dir;
    setenv("QZ_PARENT_ONLY", "leaked", 1);
    std::string out = dir / "out";
    // The bar separates the two values: "a b|" shows FOO with its space intact and the parent's
    // variable absent.
    std::string script = "printf '%s|%s' \"$FOO\" \"$QZ_PARENT_ONLY\" > '" + out + "'";
    char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), script.data(), nullptr};
    char *envp[] = {const_cast<char *>("FOO=a b"), nullptr};
    SpawnRequest r = SpawnDefaults("/bin/sh", argv);
    r.envp = envp;
    pid_t pid = 0;
    ASSERT_EQ(SpawnProcess(&r, &pid, nullptr), SPAWN_OK);
    int status = reap(pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(out), "a b|");
    unsetenv("QZ_PARENT_ONLY");
}

TEST_F(SpawnTest, BadRequestsStartNothing) {
    char *argv[] = {nullptr};
    SpawnRequest r = SpawnDefaults(nullptr, argv);
    EXPECT_EQ(SpawnProcess(&r, nullptr, nullptr), SPAWN_BAD_REQUEST);
    // The path is now valid, but argv has no first entry, which is refused as well.
    r = SpawnDefaults("/bin/true", argv);
    EXPECT_EQ(SpawnProcess(&r, nullptr, nullptr), SPAWN_BAD_REQUEST);
}

} // namespace
