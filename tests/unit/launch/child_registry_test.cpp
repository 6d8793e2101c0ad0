/*
 * Starts real /bin/sh children and checks what becomes of their remembered pids once they end. A
 * test creates a ChildExitPipe first, then starts its child, and most collect the end through
 * Reap, which hands back the wait status and whether a session ended. Connection markers are list
 * nodes on the test's own stack, so a test that hangs them on the global connlistHead takes them
 * off again before it returns.
 */
#include "launch/child_registry.h"
#include "launch/pid_markers.h"
#include "platform/spawn.h"

#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using launchtest::ChildExitPipe;

pid_t start(const char *script) {
    char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>(script), nullptr};
    SpawnRequest r = SpawnDefaults("/bin/sh", argv);
    pid_t pid = 0;
    EXPECT_EQ(SpawnProcess(&r, &pid, nullptr), SPAWN_OK);
    return pid;
}

// The next pointer is stored as it is, so the following node must outlive this one; callers
// therefore build a list from its tail. A description too long for the field is cut and still
// terminated.
ConnListNode node(const char *description, int pid, ConnListNode *next = nullptr) {
    ConnListNode n{};
    n.pid = pid;
    std::snprintf(n.description, sizeof n.description, "%s", description);
    n.next = next;
    return n;
}

TEST(ChildExit, EveryEndClearsThePidButOnlyANormalExitCountsAsASessionEnd) {
    ChildExitPipe pipe;
    struct Case {
        const char *script;
        int signal; // sent by the test, 0 for none
        bool sessionEnd;
    } cases[] = {{"exit 0", 0, true}, {"exit 7", 0, true}, {"sleep 5", SIGKILL, false}, {"sleep 5", SIGSEGV, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        pid_t pid = start(c.script);
        RegisterChild(pid, CHILD_SESSION);
        ConnListNode other = node("Other", 4242);
        ConnListNode mine = node("Mine", pid, &other);
        connlistHead = &mine;
        if (c.signal) kill(pid, c.signal);
        // Starts as the opposite of the expected value, so the check fails if Reap leaves it
        // unwritten.
        bool ended = !c.sessionEnd;
        int status = pipe.Reap(pid, &ended);
        ASSERT_NE(status, -1);
        EXPECT_EQ(ended, c.sessionEnd);
        EXPECT_EQ(mine.pid, 0);     // a reused pid can never be signalled later
        EXPECT_EQ(other.pid, 4242); // nobody else's marker is touched
        EXPECT_EQ(RegisteredChildKind(pid), 0);
        if (c.signal) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        connlistHead = nullptr;
    }
}

TEST(ChildExit, TheClipboardToolsPidIsForgottenWhenItEnds) {
    ChildExitPipe pipe;
    pid_t pid = start("exit 0");
    SetClipsnapPid(pid);
    bool ended = true;
    ASSERT_NE(pipe.Reap(pid, &ended), -1);
    EXPECT_FALSE(ended); // not a session
    EXPECT_EQ(ClipsnapPid(), 0);
}

TEST(ChildExit, AFullPipeNeverBlocksTheHandler) {
    ChildExitPipe pipe;
    char filler[4096] = {};
    // Writes until a write fails, which needs a non-blocking write end: on a blocking one the loop
    // would hang here as soon as the pipe is full.
    while (write(pipe.writeFd(), filler, sizeof filler) > 0) {
    }
    pid_t pid = start("exit 0");
    // The handler reaped it although its record could not be written.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int r = 0;
    // waitpid gives 0 while the child runs and -1 with ECHILD once it has been collected
    // elsewhere. Getting the pid back would mean this loop did the reaping, and the check on r
    // would fail.
    while ((r = waitpid(pid, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildExit, AWatchedWaitIsNotCutShortByAnotherChild) {
    ChildExitPipe pipe;
    WatchBegin();
    pid_t watched = start("sleep 2");
    WatchSetPid(watched);
    // Ends well within the 200 ms wait below, while the watched child sleeps for 2 seconds.
    pid_t other = start("exit 0");
    auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    EXPECT_FALSE(WatchWait(200, &status));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(195));
    WatchEnd();
    kill(watched, SIGKILL);
    pipe.Reap(watched); // the other child's record is read on the way
    EXPECT_GT(other, 0);

    WatchBegin();
    pid_t quick = start("exit 3");
    WatchSetPid(quick);
    ASSERT_TRUE(WatchWait(2000, &status));
    WatchEnd();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    pipe.Reap(quick);
}

TEST(PidMarkers, DescriptionsMatchOnFortyCharactersIgnoringCase) {
    const char *longName = "A connection name of exactly forty chars"; // 40
    ConnListNode c = node(longName, 0);
    ConnListNode b = node("Sales Desk", 0, &c);
    ConnListNode a = node("Sales", 0, &b);
    // "Sales" stands first in the list but is only a prefix of the name, so the pid goes to the
    // second node.
    EXPECT_TRUE(StorePid(&a, "sales desk", 11));
    EXPECT_EQ(b.pid, 11);
    EXPECT_EQ(a.pid, 0);
    EXPECT_TRUE(StorePid(&a, "A CONNECTION NAME OF EXACTLY FORTY CHARS and more", 12));
    EXPECT_EQ(c.pid, 12);
    EXPECT_FALSE(StorePid(&a, "Sale", 13));
    EXPECT_EQ(ReturnPid(&a, "SALES DESK"), 11);
    EXPECT_EQ(ReturnPid(&a, ""), 0);
    EXPECT_EQ(ReturnPid(&a, "nobody"), 0);

    connlistHead = &a;
    EXPECT_TRUE(CheckAndZeroPid(11));
    EXPECT_EQ(b.pid, 0);
    EXPECT_FALSE(CheckAndZeroPid(11));
    // Two nodes hold 0 by now, so a plain comparison of pids would find a match.
    EXPECT_FALSE(CheckAndZeroPid(0)); // 0 means "no session", never a match
    connlistHead = nullptr;
}

} // namespace
