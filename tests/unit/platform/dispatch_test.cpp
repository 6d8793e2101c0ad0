// The dispatcher under a fake clock and a scripted wait: the wait reports the
// real readiness of the descriptors (a zero-time poll) and moves the fake
// clock by its timeout, so timer behaviour is checked without sleeping.
#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Fake time in milliseconds. It moves when fakeWait adds a step or when a test or handler adds to
// it, and being 32 bits wide it wraps like the tick count the dispatcher reads.
uint32_t g_now = 0;
uint32_t fakeClock() { return g_now; }

// One record for each call of fakeWait, so that a test can check how long a pass meant to wait and
// which descriptors it watched.
struct WaitRecord {
    int64_t timeoutMs; // -1: without limit
    std::vector<int> fds;
};
std::vector<WaitRecord> g_waits;
std::deque<uint32_t> g_advances; // scripted clock steps, else the timeout

int fakeWait(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *) {
    // The timeout is brought to whole milliseconds: 0 s and 100000000 ns give 100.
    WaitRecord record{timeout ? timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000 : -1, {}};
    for (nfds_t i = 0; i < count; ++i) record.fds.push_back(fds[i].fd);
    g_waits.push_back(record);
    int ready = ::poll(fds, count, 0);
    uint32_t step = 0;
    // A scripted step is used up by one wait and counts even if a descriptor is ready. Without a
    // script the clock moves only when nothing is ready, since a real wait would then have run its
    // full time; an unlimited wait leaves the clock alone.
    if (!g_advances.empty()) {
        step = g_advances.front();
        g_advances.pop_front();
    } else if (ready == 0 && record.timeoutMs >= 0) {
        // A zero wait still lets the clock move on, as a real one would.
        step = static_cast<uint32_t>(std::max<int64_t>(record.timeoutMs, 1));
    }
    g_now += step;
    return ready;
}

// The modules build on each other, so memory and the library manager come first and the timers
// last. An ASSERT leaves only this function, not the caller.
void loadModules() {
    Mem_load(nullptr);
    LoadLibMgr(&g_pLibMgrCallTable);
    ASSERT_EQ(Sync_load(), 0);
    ASSERT_EQ(Thrd_load(), 0);
    ASSERT_EQ(Evt_Load(), 0);
    ASSERT_EQ(Tmr_load(), 0);
}

// Modules are taken down in the reverse of the order in which they were loaded.
void unloadModules() {
    Tmr_unload();
    Evt_Unload();
    Thrd_unload();
    Sync_unload();
}

// Runs the primary thread's loop one pass at a time in the test's own thread. The fake clock and
// wait are global hooks, installed before the modules load and taken out after they unload, so
// that no part of the dispatcher sees two different clocks in one test.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_waits.clear();
        g_advances.clear();
        host_set_clock(fakeClock);
        Thrd_set_wait(fakeWait);
        loadModules();
        // Sets the maximum wait to 100 ms, which is the idle step many tests below count on.
        ASSERT_EQ(Thrd_loopControl(g_hPrimaryThread, 100, 1), 0);
    }
    void TearDown() override {
        unloadModules();
        Thrd_set_wait(nullptr);
        host_set_clock(nullptr);
    }
    static void pass() { ASSERT_EQ(Thrd_givePrimaryControl(), 0); }
    static void runUntil(uint32_t deadline) {
        // The signed difference keeps the comparison right across a wrap of the clock: with g_now
        // at 0xFFFFF000 and a deadline 25000 later, at 0x51A8, it is -25000 and the loop goes on.
        // The guard ends the loop if passes no longer move the clock.
        for (int guard = 0; static_cast<int32_t>(g_now - deadline) < 0; ++guard) {
            ASSERT_LT(guard, 100000) << "the fake clock stopped moving";
            pass();
        }
    }
};

// A timer handler that records when it ran and then does what the test asks.
struct Probe {
    std::vector<uint32_t> at;
    std::function<void(TmrTimer *)> action;
    // Several probes may share one list, which then shows the order of their calls.
    std::vector<char> *order = nullptr;
    char name = '?';
};

void probeTimer(void *context, TmrTimer *timer) {
    auto *p = static_cast<Probe *>(context);
    // The time is noted before the action runs, because an action may move the clock or destroy
    // the timer.
    p->at.push_back(g_now);
    if (p->order) p->order->push_back(p->name);
    if (p->action) p->action(timer);
}

struct EventProbe {
    int calls = 0;
    std::vector<uint8_t> flags;
    std::function<void(TObject *)> action;
};

// Works for events with and without a trigger; without one there are no ready flags and 0 is
// recorded. The flags are read before the action, which may change or remove the object.
void probeEvent(void *context, TObject *object) {
    auto *p = static_cast<EventProbe *>(context);
    ++p->calls;
    p->flags.push_back(object->trigger ? object->trigger->readyFlags : 0);
    if (p->action) p->action(object);
}

TEST_F(Dispatch, PeriodStartsWhenTheHandlerReturns) {
    Probe p, companion;
    p.action = [](TmrTimer *) { g_now += 300; }; // the handler works for 300 ms
    TmrTimer *timer = nullptr, *fast = nullptr;
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 1000, &p, probeTimer, &timer), 0);
    // A faster timer in the same group wakes it often, so a due time taken
    // from the wrong clock reading would show as an early call.
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 100, &companion, probeTimer, &fast), 0);
    const uint32_t t0 = g_now;
    ASSERT_EQ(Tmr_setEnabled(timer, true), 0);
    ASSERT_EQ(Tmr_setEnabled(fast, true), 0);
    // The first call comes about 1000 ms after t0 and returns 300 ms later, so the second is due
    // at about 2300 and a third only after 3600. Counted from the start of the handler, the second
    // would already come at about 2000 and break the lower limit below.
    runUntil(t0 + 2700);
    ASSERT_EQ(p.at.size(), 2u);
    EXPECT_GE(p.at[0] - t0, 1000u);
    // The upper limit leaves 110 ms, slightly more than the 100 ms a pass may wait at most.
    EXPECT_LE(p.at[0] - t0, 1110u);
    const uint32_t returned = p.at[0] + 300;
    EXPECT_GE(p.at[1] - returned, 1000u);
    EXPECT_LE(p.at[1] - returned, 1110u);
    // The two handler runs take 600 of the 2700 ms, which leaves room for about 20 calls at 100
    // ms; 15 allows for some lag.
    EXPECT_GE(companion.at.size(), 15u);
    Tmr_destroy(&timer);
    Tmr_destroy(&fast);
}

TEST_F(Dispatch, EqualDueTimesAreServedInArmingOrder) {
    std::vector<char> order;
    Probe a, b, c;
    a.name = 'A', b.name = 'B', c.name = 'C';
    a.order = b.order = c.order = &order;
    TmrTimer *ta = nullptr, *tb = nullptr, *tc = nullptr;
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 500, &a, probeTimer, &ta), 0);
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 500, &b, probeTimer, &tb), 0);
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 500, &c, probeTimer, &tc), 0);
    // The arming order B, A, C differs from the order of creation, so the result shows which of
    // the two counts. The run covers two periods of 500 ms, and re-arming after the first round
    // must keep the same order.
    Tmr_setEnabled(tb, true);
    Tmr_setEnabled(ta, true);
    Tmr_setEnabled(tc, true);
    runUntil(g_now + 1100);
    EXPECT_EQ(std::string(order.begin(), order.end()), "BACBAC");
    Tmr_destroy(&ta);
    Tmr_destroy(&tb);
    Tmr_destroy(&tc);
}

TEST_F(Dispatch, SelfDisableMakesAOneShot) {
    Probe p;
    int disableRc = -1, enableRc = -1;
    p.action = [&](TmrTimer *t) {
        // The code 2 tells the handler that it disabled the timer whose call is still running. The
        // disabling stands: enabling it again before the handler returns reports 0 but does not
        // revive it.
        disableRc = Tmr_setEnabled(t, false);
        enableRc = Tmr_setEnabled(t, true); // too late: stays disabled
    };
    TmrTimer *timer = nullptr;
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 200, &p, probeTimer, &timer), 0);
    Tmr_setEnabled(timer, true);
    runUntil(g_now + 3000);
    EXPECT_EQ(p.at.size(), 1u);
    EXPECT_EQ(disableRc, 2);
    EXPECT_EQ(enableRc, 0);
    EXPECT_EQ(timer->state, TMR_DISABLED);

    p.action = nullptr;
    // Once the handler has returned, the timer can be armed again like any disabled one.
    ASSERT_EQ(Tmr_setEnabled(timer, true), 0);
    runUntil(g_now + 300);
    EXPECT_EQ(p.at.size(), 2u);
    Tmr_destroy(&timer);
}

TEST_F(Dispatch, DestroyFromItsOwnHandlerStopsAndFreesTheTimer) {
    Probe p;
    TmrTimer *timer = nullptr;
    int rc = -1;
    // The lambda passes the address of the test's own variable, so Tmr_destroy can set it to null.
    // The timer's handler is still running at that moment, which is why the answer is 2 and not 0.
    p.action = [&](TmrTimer *) { rc = Tmr_destroy(&timer); };
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 100, &p, probeTimer, &timer), 0);
    Tmr_setEnabled(timer, true);
    runUntil(g_now + 1000);
    EXPECT_EQ(p.at.size(), 1u);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(timer, nullptr);
    // It was the thread's last timer: the group went with it.
    EXPECT_EQ(g_hPrimaryThread->head, nullptr);
}

// The dispatcher is in the middle of serving the group when one of its members disappears, and in
// the second case the whole group empties under it. It must neither touch a freed timer nor leave
// the empty group in the thread's list.
TEST_F(Dispatch, HandlerDestroysTheOtherTimersOfItsGroup) {
    struct Case {
        const char *what;
        bool alsoItself;
    };
    for (const Case &c : {Case{"the other timer", false}, Case{"the other timer, then itself", true}}) {
        SCOPED_TRACE(c.what);
        Probe a, b;
        TmrTimer *ta = nullptr, *tb = nullptr;
        int otherRc = -1, selfRc = -1;
        a.action = [&](TmrTimer *) {
            // In the first case this handler runs again every 100 ms, and the null check keeps it
            // from destroying tb a second time.
            if (tb) otherRc = Tmr_destroy(&tb);
            if (c.alsoItself) selfRc = Tmr_destroy(&ta);
        };
        ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 100, &a, probeTimer, &ta), 0);
        // The period of 10000 ms lies far beyond the 1000 ms of the run, so an entry for b would
        // mean it was called wrongly.
        ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 10000, &b, probeTimer, &tb), 0);
        Tmr_setEnabled(ta, true);
        Tmr_setEnabled(tb, true);
        runUntil(g_now + 1000);
        EXPECT_EQ(otherRc, 0);
        EXPECT_TRUE(b.at.empty());
        if (c.alsoItself) {
            EXPECT_EQ(selfRc, 2);
            EXPECT_EQ(a.at.size(), 1u);
            EXPECT_EQ(g_hPrimaryThread->head, nullptr);
        } else {
            // About ten periods fit into the run; 8 allows for the extra milliseconds between due
            // time and call.
            EXPECT_GE(a.at.size(), 8u);
            ASSERT_NE(g_hPrimaryThread->head, nullptr);
            EXPECT_EQ(g_hPrimaryThread->head->kind, TOBJ_KIND_TIMER_GROUP);
            EXPECT_EQ(Tmr_destroy(&ta), 0);
            EXPECT_EQ(g_hPrimaryThread->head, nullptr);
        }
    }
}

TEST_F(Dispatch, SetPeriodRetimesOnlyAnArmedTimer) {
    Probe p;
    TmrTimer *timer = nullptr;
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 1000, &p, probeTimer, &timer), 0);

    // Disabled: nothing happens until it is enabled, then the new period counts.
    ASSERT_EQ(Tmr_setPeriod(timer, 300), 0);
    runUntil(g_now + 5000);
    EXPECT_TRUE(p.at.empty());
    uint32_t enabledAt = g_now;
    Tmr_setEnabled(timer, true);
    runUntil(enabledAt + 350);
    ASSERT_EQ(p.at.size(), 1u);
    EXPECT_GE(p.at[0] - enabledAt, 300u);
    EXPECT_LE(p.at[0] - enabledAt, 302u);

    // Armed: the countdown restarts from the change.
    Tmr_setEnabled(timer, false);
    Tmr_setPeriod(timer, 1000);
    p.at.clear();
    enabledAt = g_now;
    Tmr_setEnabled(timer, true);
    runUntil(enabledAt + 600);
    const uint32_t changedAt = g_now;
    // The period does not change, yet the countdown restarts. Without the restart the timer would
    // fire about 400 ms after this point, since 600 of its 1000 ms have already passed.
    ASSERT_EQ(Tmr_setPeriod(timer, 1000), 0);
    runUntil(changedAt + 1100);
    ASSERT_EQ(p.at.size(), 1u);
    EXPECT_GE(p.at[0] - changedAt, 1000u);
    EXPECT_LE(p.at[0] - changedAt, 1002u);
    Tmr_destroy(&timer);
}

// The group is the object that stands in the thread's list for its timers. It appears with the
// first timer, is shared by the next one, whichever of the two handles names the thread, and goes
// with the last.
TEST_F(Dispatch, GroupLivesAsLongAsItsThreadHasTimers) {
    TmrTimer *a = nullptr, *b = nullptr;
    // A null context does no harm here because these timers are not enabled, so probeTimer is not
    // called with it.
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 100, nullptr, probeTimer, &a), 0);
    ASSERT_EQ(Tmr_create(g_hPrimaryThread, 100, nullptr, probeTimer, &b), 0);
    TObject *group = g_hPrimaryThread->head;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind, TOBJ_KIND_TIMER_GROUP);
    EXPECT_EQ(group->next, nullptr) << "both timers share one group";
    EXPECT_EQ(Tmr_destroy(&a), 0);
    EXPECT_EQ(g_hPrimaryThread->head, group);
    EXPECT_EQ(Tmr_destroy(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(g_hPrimaryThread->head, nullptr);
    // Without a place for the new timer the call is refused with 1.
    EXPECT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 100, nullptr, probeTimer, nullptr), 1);
}

// A signal is a state and not a count: whatever is signalled before a pass is delivered as one
// call, and that pass uses the signal up. A handler must therefore deal with all the work that is
// waiting.
TEST_F(Dispatch, SeveralSignalsBeforeAPassGiveOneCall) {
    EventProbe p;
    TObject *event = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &p, &event), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Evt_signal(event), 0);
    pass();
    EXPECT_EQ(p.calls, 1);
    pass();
    EXPECT_EQ(p.calls, 1);
    Evt_signal(event);
    pass();
    EXPECT_EQ(p.calls, 2);
    EXPECT_EQ(Evt_destroy(&event), 0);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(g_hPrimaryThread->head, nullptr);
}

// With 50 ms set and 50 elapsed, nothing is left but the event is not yet called; with 51 elapsed
// it is, because 50 is less than 51.
TEST_F(Dispatch, TimeoutFiresOnlyWhenLessThanTheElapsedTime) {
    struct Case {
        uint32_t step;
        int callsAfterFirstPass;
    };
    for (const Case &c : {Case{50, 0}, Case{51, 1}}) {
        SCOPED_TRACE(c.step);
        EventProbe p;
        TObject *event = nullptr;
        ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &p, &event), 0);
        TObj_setTimeOut(event, 50);
        g_advances.push_back(c.step);
        pass();
        EXPECT_EQ(p.calls, c.callsAfterFirstPass);
        if (c.callsAfterFirstPass == 0) {
            EXPECT_EQ(event->timeout, 0u);
            // The remaining timeout is 0, so this pass does not wait, but fakeWait still moves the
            // clock by 1 ms, and 0 is less than 1.
            pass();
            EXPECT_EQ(p.calls, 1);
        }
        Evt_destroy(&event);
    }
}

TEST_F(Dispatch, ClosedDescriptorIsDroppedAndOthersAreStillServed) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    EventProbe watcher, other;
    TObject *w = nullptr, *o = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &watcher, &w), 0);
    ASSERT_EQ(Evt_trigger_for_IOE(w, p[0], -1, -1), 0);
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &other, &o), 0);
    // The descriptor is closed while the event still watches it. A poll on it reports an invalid
    // descriptor at once, so unless the dispatcher drops it, no later pass would ever wait.
    close(p[0]);
    close(p[1]);
    Evt_signal(o);
    pass();
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(watcher.calls, 0);
    // The slot is back to -1, the value for no descriptor, while the event itself stays
    // registered.
    EXPECT_EQ(w->trigger->readDescriptor, -1);

    // The next pass waits its full time instead of returning at once.
    g_waits.clear();
    pass();
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0].timeoutMs, 100);
    // Only the thread's own wake pipe is still watched.
    EXPECT_EQ(g_waits[0].fds, std::vector<int>{g_hPrimaryThread->wakeRead});
    Evt_signal(o);
    pass();
    EXPECT_EQ(other.calls, 2);
    Evt_destroy(&w);
    Evt_destroy(&o);
}

TEST_F(Dispatch, ReadyFlagsDescribeOnlyTheCurrentPass) {
    int p[2];
    // The handler reads until the pipe is empty, and without O_NONBLOCK its last read would block
    // the pass.
    ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    EventProbe probe;
    probe.action = [&](TObject *) {
        char buffer[16];
        while (read(p[0], buffer, sizeof buffer) > 0) {
        }
    };
    TObject *event = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &probe, &event), 0);
    ASSERT_EQ(Evt_trigger_for_IOE(event, p[0], -1, -1), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    pass();
    Evt_signal(event); // delivered for the signal, with nothing to read
    pass();
    // The second call must show 0: the flag of the first pass may not survive, or the handler
    // would try to read where nothing is waiting.
    EXPECT_EQ(probe.flags, (std::vector<uint8_t>{TOBJ_READY_READ, 0}));
    Evt_destroy(&event);
    close(p[0]);
    close(p[1]);
}

TEST_F(Dispatch, ManySignalsWithoutAPassNeitherBlockNorLinger) {
    alarm(30); // a blocking wake pipe would hang here: end the run instead
    // A Linux pipe holds 65536 bytes by default, so 70000 signals are more than it could take at
    // one byte each. A signal has to succeed even when the pipe is full, as the wake-up is then
    // pending anyway.
    for (int i = 0; i < 70000; ++i) ASSERT_EQ(Thrd_signal(THRD_PRIMARY_HANDLE), 0);
    alarm(0);
    pass();
    char byte;
    // The single pass must have emptied the pipe, however many wake-ups were in it; EAGAIN also
    // shows that its reading end does not block.
    EXPECT_EQ(read(g_hPrimaryThread->wakeRead, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    const uint32_t before = g_now;
    pass();
    EXPECT_EQ(g_now - before, 100u) << "a left-over wake-up cut the idle wait short";
}

// An fd_set ends at 1024 descriptors on Linux, so a wait built on select could not watch this one.
TEST_F(Dispatch, DescriptorAbove1024IsWatched) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1600) GTEST_SKIP() << "descriptor limit too low";
    const rlimit saved = limit;
    // Only the soft limit is raised, to 4096 or to the hard limit if that is lower; a process may
    // do this without special rights.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(limit.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // The duplicate gets the lowest free number from 1500 up, so there is no need to open that
    // many files. It reads from the same pipe as p[0].
    const int high = fcntl(p[0], F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1500);
    EventProbe probe;
    TObject *event = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &probe, &event), 0);
    ASSERT_EQ(Evt_trigger_for_IOE(event, high, -1, -1), 0);
    pass();
    EXPECT_EQ(probe.calls, 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    pass();
    EXPECT_EQ(probe.flags, std::vector<uint8_t>{TOBJ_READY_READ});
    Evt_destroy(&event);
    close(high);
    close(p[0]);
    close(p[1]);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(Dispatch, OnlyOnePrimaryThread) {
    // The made-up pointer is not followed; it only shows that a refused call sets the result to
    // null rather than leaving it as it was.
    ThrdRecord *second = reinterpret_cast<ThrdRecord *>(0x1234);
    EXPECT_EQ(Thrd_create(THRD_KIND_PRIMARY, &second), 3);
    EXPECT_EQ(second, nullptr);
    ThrdRecord *primary = g_hPrimaryThread;
    // Loading the module again is refused with the same code, and the running primary thread is
    // kept.
    EXPECT_EQ(Thrd_load(), 3);
    EXPECT_EQ(g_hPrimaryThread, primary);
}

// A handler may ask for a pass while one is running. The inner call reports success but serves
// nothing, so the second event has to wait until the outer pass reaches it.
TEST_F(Dispatch, NestedPrimaryControlReturnsAtOnce) {
    EventProbe outer, later;
    int nestedRc = -1;
    int laterCallsInsideNested = -1;
    outer.action = [&](TObject *) {
        nestedRc = Thrd_givePrimaryControl();
        laterCallsInsideNested = later.calls;
    };
    TObject *l = nullptr, *o = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &later, &l), 0);
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &outer, &o), 0); // head: visited first
    Evt_signal(l);
    Evt_signal(o);
    alarm(30); // re-entering the run lock would deadlock: end the run instead
    pass();
    alarm(0);
    EXPECT_EQ(nestedRc, 0);
    EXPECT_EQ(laterCallsInsideNested, 0);
    EXPECT_EQ(later.calls, 1);
    Evt_destroy(&o);
    Evt_destroy(&l);
}

TEST_F(Dispatch, TickWrapNeitherFiresEarlyNorStalls) {
    // The clock starts 4096 ms before it wraps to 0. The timer of 10000 ms therefore has a due
    // time that is smaller as a number than the present, and a plain comparison would call it at
    // once.
    g_now = 0xFFFFF000u;
    const uint32_t t0 = g_now;
    Probe wrapping, before;
    TmrTimer *tw = nullptr, *tb = nullptr;
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 10000, &wrapping, probeTimer, &tw), 0); // due after the wrap
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 1000, &before, probeTimer, &tb), 0);    // due before it
    Tmr_setEnabled(tw, true);
    Tmr_setEnabled(tb, true);
    runUntil(t0 + 25000);
    // In 25000 ms the slow timer is due at about 10000 and 20000, so there are two calls. The
    // unsigned differences from t0 stay right after the wrap.
    ASSERT_EQ(wrapping.at.size(), 2u);
    EXPECT_GE(wrapping.at[0] - t0, 10000u);
    EXPECT_LE(wrapping.at[0] - t0, 10002u);
    ASSERT_FALSE(before.at.empty());
    EXPECT_LE(before.at[0] - t0, 1002u);
    // A timer that stalled at the wrap would stop after about 4 calls; 23 of some 25 shows that it
    // went on.
    EXPECT_GE(before.at.size(), 23u);
    Tmr_destroy(&tw);
    Tmr_destroy(&tb);
}

TEST_F(Dispatch, ListChangesDuringAPassTakeEffectSafely) {
    EventProbe first, removed, added;
    TObject *f = nullptr, *r = nullptr;
    void *block = nullptr;
    // Evt_create would put the object into the thread's list at once. This one must join during a
    // pass, so it is built by hand and already carries its signal.
    ASSERT_EQ(TObj_allocate(sizeof(TObject), &block), 0);
    auto *a = static_cast<TObject *>(block);
    TObj_initialize(a, THRD_PRIMARY_HANDLE, TOBJ_KIND_EVENT);
    TObj_registerSubscriber(a, probeEvent, &added);
    TObj_setSignal(a);
    first.action = [&](TObject *) {
        // The object is signalled and next in line, so the loop may not go on with a neighbour it
        // noted before calling the handler.
        Thrd_removeObject(THRD_PRIMARY_HANDLE, r); // the next one to visit
        // The loop has already gone past the head, so the new object is not visited in this pass,
        // but its signal waits for the next one.
        Thrd_addObject(THRD_PRIMARY_HANDLE, a);    // at the head: next pass
    };
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &removed, &r), 0);
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &first, &f), 0);
    Evt_signal(f);
    // r was created first and so stands behind f in the list. Its signal is pending when the
    // handler of f removes it, and it must get no call.
    Evt_signal(r);
    pass();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(removed.calls, 0);
    EXPECT_EQ(added.calls, 0);
    pass();
    EXPECT_EQ(added.calls, 1);
    EXPECT_EQ(removed.calls, 0);
    // The object was not made by Evt_create, so it is taken out of the list and freed in two
    // steps; it has to leave the list before its memory goes.
    Thrd_removeObject(THRD_PRIMARY_HANDLE, a);
    EXPECT_EQ(TObj_free(a), 0);
    Evt_destroy(&f);
    Evt_destroy(&r); // removed twice: must leave the list intact
    EXPECT_EQ(g_hPrimaryThread->head, nullptr);
}

// Another loop waits for the primary thread: its descriptor is readable
// exactly while a pass has work, and quiet (no deadline) while nothing does.
bool readable(int fd, int timeoutMs = 0) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

TEST_F(Dispatch, WaitDescriptorIsReadyOnlyWhileAPassHasWork) {
    int32_t fd = -1;
    // The other loop now does the waiting, so a pass asks for a zero wait and leaves in
    // currentWait the time until the next one is needed. Asking again, by either handle, gives the
    // same descriptor.
    ASSERT_EQ(Thrd_getWaitDescriptor(THRD_PRIMARY_HANDLE, &fd), 0);
    ASSERT_GE(fd, 0);
    int32_t again = -1;
    EXPECT_EQ(Thrd_getWaitDescriptor(g_hPrimaryThread, &again), 0);
    EXPECT_EQ(again, fd);
    // Nothing registered: no deadline at all.
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(g_hPrimaryThread->currentWait, TOBJ_NO_TIMEOUT);

    EventProbe p;
    TObject *event = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &p, &event), 0);
    EXPECT_TRUE(readable(fd)) << "adding an object wakes the thread";
    pass();
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(g_hPrimaryThread->currentWait, TOBJ_NO_TIMEOUT);
    ASSERT_EQ(Evt_signal(event), 0);
    EXPECT_TRUE(readable(fd));
    g_waits.clear();
    pass();
    EXPECT_EQ(p.calls, 1);
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0].timeoutMs, 0) << "the pass itself does not wait";
    EXPECT_FALSE(readable(fd));

    // A descriptor set from outside a pass is watched from then on, and
    // while one is watched the maximum wait bounds the deadline.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    p.action = [&](TObject *) {
        char buffer[16];
        while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
        }
    };
    ASSERT_EQ(Evt_trigger_for_IOE(event, pipeFds[0], -1, -1), 0);
    EXPECT_TRUE(readable(fd));
    pass();
    // This is the maximum wait set by the fixture; without a watched descriptor there was no
    // deadline at all.
    EXPECT_EQ(g_hPrimaryThread->currentWait, 100u);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(readable(fd, 50));
    pass();
    EXPECT_EQ(p.flags.back(), TOBJ_READY_READ);
    // The watch gone, the thread is quiet again.
    Evt_destroy_trigger(event);
    // A pass works out the new wait, and the signal gives it a wake-up to consume.
    Thrd_signal(THRD_PRIMARY_HANDLE);
    pass();
    EXPECT_EQ(g_hPrimaryThread->currentWait, TOBJ_NO_TIMEOUT);
    // The byte stays unread in the pipe. The wait descriptor must remain quiet all the same, which
    // shows that the pipe is no longer among the descriptors it covers.
    ASSERT_EQ(write(pipeFds[1], "y", 1), 1);
    EXPECT_FALSE(readable(fd, 20));
    Evt_destroy(&event);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(Dispatch, WaitDescriptorWakesForTheEarliestTimeoutAndTheTimeBetweenPassesCounts) {
    int32_t fd = -1;
    ASSERT_EQ(Thrd_getWaitDescriptor(THRD_PRIMARY_HANDLE, &fd), 0);
    Probe p;
    TmrTimer *timer = nullptr;
    ASSERT_EQ(Tmr_create(THRD_PRIMARY_HANDLE, 5000, &p, probeTimer, &timer), 0);
    ASSERT_EQ(Tmr_setEnabled(timer, true), 0);
    pass();
    // An armed timer alone: the deadline is its due time, not the 100 ms bound.
    EXPECT_EQ(g_hPrimaryThread->currentWait, 5000u);
    EXPECT_FALSE(readable(fd));
    // The other loop sleeps 4 s, something else wakes it: not due yet.
    g_now += 4000;
    // The signal also keeps the numbers exact: with a wake-up pending, fakeWait finds a ready
    // descriptor and does not add its extra millisecond, so 5000 - 4000 leaves 1000.
    Thrd_signal(THRD_PRIMARY_HANDLE);
    pass();
    EXPECT_TRUE(p.at.empty());
    EXPECT_EQ(g_hPrimaryThread->currentWait, 1000u);
    // The descriptor's deadline lies one millisecond past the timeout.
    g_now += 1001;
    pass();
    ASSERT_EQ(p.at.size(), 1u);
    Tmr_destroy(&timer);

    // A plain timeout counts the time between passes too.
    EventProbe e;
    TObject *event = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, probeEvent, &e, &event), 0);
    // This pass uses up the wake-up that came from adding the event, so the one seen below can
    // only come from the new timeout.
    pass();
    TObj_setTimeOut(event, 300);
    EXPECT_TRUE(readable(fd)) << "a new timeout wakes the thread";
    pass();
    EXPECT_EQ(g_hPrimaryThread->currentWait, 300u);
    // The deadline is real time: the descriptor becomes readable by itself.
    EXPECT_TRUE(readable(fd, 2000));
    // The descriptor became readable in real time, while the fake clock stood still. It is moved
    // by hand, to one more than 300, because the timeout must be less than the elapsed time.
    g_now += 301;
    pass();
    EXPECT_EQ(e.calls, 1);
    Evt_destroy(&event);
}

// Other modules reach these functions through the slots of a table looked up by name, so a
// function in the wrong slot would be called in place of another. Each table taken with
// LibMgrUseTable is given back at the end.
TEST_F(Dispatch, TablesAreRegisteredInSlotOrder) {
    const SyncCallTable *sync = nullptr;
    const ThrdCallTable *thrd = nullptr;
    const EvtCallTable *evt = nullptr;
    const TmrCallTable *tmr = nullptr;
    ASSERT_EQ(LibMgrUseTable("VLMSNC", &sync), 0);
    ASSERT_EQ(LibMgrUseTable("VLMTHRD", &thrd), 0);
    ASSERT_EQ(LibMgrUseTable("VLMEVT", &evt), 0);
    ASSERT_EQ(LibMgrUseTable("VLMTMR", &tmr), 0);
    EXPECT_EQ(sync->Sync_create, &Sync_create);
    EXPECT_EQ(sync->Sync_leaveCriticalSection, &Sync_leaveCriticalSection);
    EXPECT_EQ(thrd->Thrd_create, &Thrd_create);
    EXPECT_EQ(thrd->Thrd_givePrimaryControl, &Thrd_givePrimaryControl);
    EXPECT_EQ(thrd->Thrd_removeObject, &Thrd_removeObject);
    EXPECT_EQ(evt->Evt_destroy, &Evt_destroy);
    EXPECT_EQ(evt->Evt_signal, &Evt_signal);
    EXPECT_EQ(tmr->Tmr_destroy, &Tmr_destroy);
    EXPECT_EQ(tmr->Tmr_setPeriod, &Tmr_setPeriod);
    LibMgrReleaseTable(&sync);
    LibMgrReleaseTable(&thrd);
    LibMgrReleaseTable(&evt);
    LibMgrReleaseTable(&tmr);
}

// Uses the sections directly, without the dispatcher, so it loads the memory module itself. In
// these calls 0 is success, 4 means that the section is held, and 2 that it is not a valid one.
TEST(Sync, ResultCodes) {
    Mem_load(nullptr);
    SyncCriticalSection *s = nullptr;
    ASSERT_EQ(Sync_create(1, &s), 0);
    EXPECT_EQ(s->check, SYNC_CHECK_VALUE);
    EXPECT_EQ(s->kind, 1);
    ASSERT_EQ(Sync_enterCriticalSection(s, true), 0);
    int tryElsewhere = -1;
    // The attempt comes from a second thread because the section is held by this one. With false
    // the call returns instead of waiting, and the join ensures that the result is there before it
    // is checked.
    std::thread([&] { tryElsewhere = Sync_enterCriticalSection(s, false); }).join();
    EXPECT_EQ(tryElsewhere, 4);
    // Destroying a held section leaves it whole for its holder.
    EXPECT_EQ(Sync_destroy(s), 4);
    EXPECT_EQ(s->check, SYNC_CHECK_VALUE);
    EXPECT_EQ(Sync_leaveCriticalSection(s), 0);
    EXPECT_EQ(Sync_enterCriticalSection(s, false), 0);
    EXPECT_EQ(Sync_leaveCriticalSection(s), 0);
    EXPECT_EQ(Sync_destroy(s), 0);

    // This section has not been set up by Sync_create, so its check field does not hold
    // SYNC_CHECK_VALUE and every operation refuses it.
    SyncCriticalSection invalid{};
    EXPECT_EQ(Sync_enterCriticalSection(&invalid, true), 2);
    EXPECT_EQ(Sync_enterCriticalSection(&invalid, false), 2);
    EXPECT_EQ(Sync_leaveCriticalSection(&invalid), 2);
    EXPECT_EQ(Sync_destroy(&invalid), 2);
    EXPECT_EQ(Sync_destroy(nullptr), 2);
}

// Real clock and real waits.
class RealDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        host_init_time();
        loadModules();
    }
    void TearDown() override { unloadModules(); }
};

TEST_F(RealDispatch, OnePassReturnsWithinTheMaximumWait) {
    ASSERT_EQ(Thrd_loopControl(g_hPrimaryThread, 100, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Thrd_givePrimaryControl(), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The limits are wide on purpose: half the wait of 100 ms shows that the pass did not return
    // at once, and 2000 leaves room for a busy machine.
    EXPECT_GE(ms.count(), 50);
    EXPECT_LT(ms.count(), 2000);
}

TEST_F(RealDispatch, IdlePassesWaitRatherThanSpin) {
    ASSERT_EQ(Thrd_loopControl(g_hPrimaryThread, 20, 1), 0);
    // Adds up user and system time of the calling thread in microseconds. The passes run in this
    // same thread, so work in other threads is left out.
    auto cpuUs = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
               usage.ru_stime.tv_usec;
    };
    const auto start = std::chrono::steady_clock::now();
    const long long cpuStart = cpuUs();
    for (int i = 0; i < 25; ++i) ASSERT_EQ(Thrd_givePrimaryControl(), 0);
    const long long cpu = cpuUs() - cpuStart;
    const long long wall =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // 25 passes of 20 ms take about 500 ms; 15 ms for each, 375 ms in all, is the least accepted.
    EXPECT_GE(wall, 25 * 15 * 1000LL);
    // Less than a quarter of the elapsed time may be spent computing; a loop that spins would use
    // nearly all of it.
    EXPECT_LT(cpu * 4, wall);
}

// Shared between the test and the handlers on the second thread. The mutex guards both counts, and
// a handler signals changed after raising one.
struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;
    int ticks = 0;
    bool waitFor(const std::function<bool()> &done) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked with the lock held, and once before waiting, so a change that
        // came earlier is not missed. After 10 s the result is false and the test fails instead of
        // hanging.
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
};

// A secondary thread runs its own loop, so the test asks for no passes and can only wait for the
// effects of what it signals and arms.
TEST_F(RealDispatch, SecondaryThreadServesEventsAndTimers) {
    ThrdRecord *thread = nullptr;
    ASSERT_EQ(Thrd_create(THRD_KIND_SECONDARY, &thread), 0);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread, g_hPrimaryThread);
    Counter counter;
    TObject *event = nullptr;
    ASSERT_EQ(Evt_create(
                  thread,
                  [](void *context, TObject *) {
                      auto *c = static_cast<Counter *>(context);
                      std::lock_guard<std::mutex> lock(c->mutex);
                      ++c->events;
                      c->changed.notify_all();
                  },
                  &counter, &event),
              0);
    TmrTimer *timer = nullptr;
    ASSERT_EQ(Tmr_create(
                  thread, 10, &counter,
                  [](void *context, TmrTimer *) {
                      auto *c = static_cast<Counter *>(context);
                      std::lock_guard<std::mutex> lock(c->mutex);
                      ++c->ticks;
                      c->changed.notify_all();
                  },
                  &timer),
              0);
    Evt_signal(event);
    EXPECT_TRUE(counter.waitFor([&] { return counter.events == 1; }));
    Tmr_setEnabled(timer, true);
    EXPECT_TRUE(counter.waitFor([&] { return counter.ticks >= 3; }));
    // Objects belong to their thread's loop: stop the timer and let two
    // passes go by before destroying it from here.
    Tmr_setEnabled(timer, false);
    for (int round = 2; round <= 3; ++round) {
        // Each signal is sent only after the one before has been served, since two signals before
        // a pass would merge into one call and the count would stay short.
        Evt_signal(event);
        EXPECT_TRUE(counter.waitFor([&] { return counter.events == round; }));
    }
    // The objects go before the thread whose loop they belong to.
    EXPECT_EQ(Tmr_destroy(&timer), 0);
    EXPECT_EQ(Evt_destroy(&event), 0);
    EXPECT_EQ(Thrd_destroy(thread), 0);
}

} // namespace
