/*
 * Checks the millisecond tick, the sleep and the local date and time of the host layer. A
 * replaceable clock function makes exact tick values testable, while the other tests run on real
 * time and so use lower bounds or a before-and-after bracket. The sleep test bombards its own
 * thread with signals to show that an interrupted wait is resumed.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

uint32_t g_fakeNow = 0;
uint32_t fakeClock() { return g_fakeNow; }

TEST(HostClock, SeamReplacesTheTickAndRestores) {
    host_init_time();
    host_set_clock(fakeClock);
    // This value lies 4096 ms below the 32-bit wrap, and the following 5 plays the tick after it.
    // Both come through unchanged; unsigned subtraction would give 4101 ms between them.
    g_fakeNow = 0xFFFFF000u;
    EXPECT_EQ(host_getmsec(), 0xFFFFF000u);
    EXPECT_EQ(Os_GetTickCountInMs(), 0xFFFFF000u);
    g_fakeNow = 5;
    EXPECT_EQ(host_getmsec(), 5u);
    host_set_clock(nullptr);
    // Back on the real clock, counted from host_init_time.
    EXPECT_LT(host_getmsec(), 10000u);
}

TEST(HostClock, TickCountsFromInit) {
    host_init_time();
    uint32_t start = host_getmsec();
    host_sleep(30);
    uint32_t elapsed = host_getmsec() - start;
    EXPECT_GE(elapsed, 30u);
    // Both functions share one tick, and this one is read later, so its difference cannot be
    // smaller.
    EXPECT_GE(Os_GetTickCountInMs() - start, elapsed);
}

// Atomic because the handler may interrupt any point of the test.
std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }

TEST(HostSleep, SleepsItsTimeThroughSignals) {
    struct sigaction sa {};
    sa.sa_handler = countSignal; // no SA_RESTART: select is cut short
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    g_signals = 0;

    // Taken here, since inside the lambda it would name the interrupting thread.
    pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto start = std::chrono::steady_clock::now();
    Os_Delay(250);
    auto slept = std::chrono::steady_clock::now() - start;
    // The order matters: the sender has to be stopped and joined before the old action returns,
    // because SIGUSR1 under its default action ends the process.
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_GT(g_signals.load(), 2);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count(), 250);
}

TEST(HostDate, MatchesLocalTime) {
    OsDate date{};
    OsTime t{};
    // time() may read a coarser clock than the one the date and time come
    // from; bracket them with the fine clock instead.
    timespec fineBefore{}, fineAfter{};
    clock_gettime(CLOCK_REALTIME, &fineBefore);
    Os_GetDate(&date);
    Os_GetTime(&t);
    clock_gettime(CLOCK_REALTIME, &fineAfter);
    time_t before = fineBefore.tv_sec, after = fineAfter.tv_sec;
    tm b{}, a{};
    localtime_r(&before, &b);
    localtime_r(&after, &a);
    // A second or midnight may pass between the two clock readings, so a match with either end is
    // enough. tm_mon counts from 0 and tm_year from 1900.
    bool dateMatches = (date.day == b.tm_mday && date.month == b.tm_mon + 1 && date.year == b.tm_year + 1900) ||
                       (date.day == a.tm_mday && date.month == a.tm_mon + 1 && date.year == a.tm_year + 1900);
    EXPECT_TRUE(dateMatches) << int(date.day) << "." << int(date.month) << "." << date.year;
    bool timeMatches = (t.hour == b.tm_hour && t.minute == b.tm_min && t.second == b.tm_sec) ||
                       (t.hour == a.tm_hour && t.minute == a.tm_min && t.second == a.tm_sec);
    EXPECT_TRUE(timeMatches);
    EXPECT_LT(t.hundredths, 100);
}

} // namespace
