#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

ThrdRecord *g_hPrimaryThread = nullptr;
const ThrdCallTable *g_pThrdCallTable = nullptr;

namespace {

const ThrdCallTable kThrdTable = {
    Thrd_create, Thrd_destroy, Thrd_givePrimaryControl, Thrd_killPrimaryControl,
    Thrd_signal, Thrd_addObject, Thrd_removeObject,
};

// The record of kind 1, whoever holds its handle: only one may exist.
ThrdRecord *g_primaryRecord = nullptr;

int realWait(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask) {
    return ::ppoll(fds, count, timeout, mask);
}

std::atomic<ThrdWaitFn> g_wait{realWait};

// What select would have counted as ready in each set. Hang-up and error
// count for every set that watches the descriptor, so that a watch the
// system keeps reporting always reaches its handler instead of spinning.
constexpr short kReadEvents = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
constexpr short kWriteEvents = POLLOUT | POLLWRNORM | POLLWRBAND | POLLHUP | POLLERR;
constexpr short kExceptionEvents = POLLPRI | POLLHUP | POLLERR;

constexpr uint32_t kInitialPollCapacity = 16;

ThrdRecord *resolve(ThrdRecord *thread) { return thread == THRD_PRIMARY_HANDLE ? g_hPrimaryThread : thread; }

template <typename T> T loadAtomic(const T &field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }
template <typename T> void storeAtomic(T &field, T value) { __atomic_store_n(&field, value, __ATOMIC_RELEASE); }

bool growPollSet(ThrdRecord *t, uint32_t needed) {
    if (needed <= t->pollCapacity) return true;
    uint32_t capacity = std::max({needed, t->pollCapacity * 2, kInitialPollCapacity});
    // Mem_realloc may clear the pointer on failure; the old set stays ours.
    void *block = t->pollSet;
    if (Mem_realloc(MEM_POOL_DEFAULT, capacity * sizeof(struct pollfd), &block) != 0 || !block) return false;
    t->pollSet = static_cast<struct pollfd *>(block);
    t->pollCapacity = capacity;
    return true;
}

// Entry 0 is the wake pipe; the rest is one entry per descriptor, sorted, so
// that a visit finds a descriptor's readiness by binary search.
void buildPollSet(ThrdRecord *t) {
    uint32_t needed = 1;
    for (TObject *o = t->head; o; o = o->next)
        if (o->trigger) needed += 3;
    // Out of memory: watch what fits; the rest waits for a later pass.
    growPollSet(t, needed);
    uint32_t limit = t->pollCapacity;
    struct pollfd *set = t->pollSet;
    set[0] = {t->wakeRead, POLLIN, 0};
    uint32_t n = 1;
    auto add = [&](int32_t fd, short events) {
        if (fd < 0 || n >= limit) return;
        set[n++] = {fd, events, 0};
    };
    for (TObject *o = t->head; o; o = o->next) {
        if (!o->trigger) continue;
        add(o->trigger->readDescriptor, POLLIN);
        add(o->trigger->writeDescriptor, POLLOUT);
        add(o->trigger->exceptionDescriptor, POLLPRI);
    }
    std::sort(set + 1, set + n, [](const pollfd &a, const pollfd &b) { return a.fd < b.fd; });
    uint32_t merged = 1;
    for (uint32_t i = 1; i < n; ++i) {
        if (merged > 1 && set[merged - 1].fd == set[i].fd)
            set[merged - 1].events = static_cast<short>(set[merged - 1].events | set[i].events);
        else
            set[merged++] = set[i];
    }
    t->pollCount = merged;
    int highest = t->wakeRead;
    if (merged > 1) highest = std::max(highest, set[merged - 1].fd);
    t->descriptorCount = highest + 1;
}

short reventsOf(const ThrdRecord *t, int32_t fd) {
    const pollfd *begin = t->pollSet + 1;
    const pollfd *end = t->pollSet + t->pollCount;
    const pollfd *it = std::lower_bound(begin, end, fd, [](const pollfd &p, int32_t v) { return p.fd < v; });
    return (it != end && it->fd == fd) ? it->revents : 0;
}

// Sets the trigger's flags to exactly this pass's readiness. A descriptor the
// system found invalid stops being watched: left in, every later wait would
// return at once and the loop would spin without serving anything.
uint8_t readinessOf(const ThrdRecord *t, TObjIoTrigger *trigger, bool anyReported) {
    uint8_t flags = 0;
    if (anyReported) {
        auto check = [&](int32_t &fd, short mask, uint8_t flag) {
            if (fd < 0) return;
            short revents = reventsOf(t, fd);
            if (revents & POLLNVAL) {
                fd = -1;
                return;
            }
            if (revents & mask) flags |= flag;
        };
        check(trigger->readDescriptor, kReadEvents, TOBJ_READY_READ);
        check(trigger->writeDescriptor, kWriteEvents, TOBJ_READY_WRITE);
        check(trigger->exceptionDescriptor, kExceptionEvents, TOBJ_READY_EXCEPTION);
    }
    trigger->readyFlags = flags;
    return flags;
}

void drainWakePipe(int fd) {
    char buffer[128];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return; // EAGAIN: empty
    }
}

// ---- waiting done by another loop

uint32_t epollEventsOf(short events) {
    uint32_t e = 0;
    if (events & POLLIN) e |= EPOLLIN;
    if (events & POLLOUT) e |= EPOLLOUT;
    if (events & POLLPRI) e |= EPOLLPRI;
    return e;
}

bool growWaitSet(ThrdRecord *t, uint32_t needed) {
    if (needed <= t->waitCapacity) return true;
    uint32_t capacity = std::max({needed, t->waitCapacity * 2, kInitialPollCapacity});
    void *block = t->waitSet;
    if (Mem_realloc(MEM_POOL_DEFAULT, capacity * sizeof(struct pollfd), &block) != 0 || !block) return false;
    t->waitSet = static_cast<struct pollfd *>(block);
    t->waitCapacity = capacity;
    return true;
}

// Makes the wait descriptor watch exactly the descriptors of the poll set.
// Each one is re-registered: a number closed and reused since the last pass
// names another file, which the old registration does not cover. False when
// one cannot be watched this way (a plain file is always ready; a closed one
// is dropped by the next pass), so that a pass must come at once.
bool syncWatchedDescriptors(ThrdRecord *t) {
    bool watchable = true;
    const struct pollfd *fresh = t->pollSet + 1;
    const uint32_t freshCount = t->pollCount - 1;
    uint32_t i = 0;
    for (uint32_t k = 0; k < t->waitCount; ++k) {
        const int fd = t->waitSet[k].fd;
        while (i < freshCount && fresh[i].fd < fd) ++i;
        if (i < freshCount && fresh[i].fd == fd) continue;
        epoll_ctl(t->waitDescriptor, EPOLL_CTL_DEL, fd, nullptr);
    }
    for (uint32_t k = 0; k < freshCount; ++k) {
        struct epoll_event ev = {};
        ev.events = epollEventsOf(fresh[k].events);
        ev.data.fd = fresh[k].fd;
        if (epoll_ctl(t->waitDescriptor, EPOLL_CTL_MOD, fresh[k].fd, &ev) == 0) continue;
        if (errno == ENOENT && epoll_ctl(t->waitDescriptor, EPOLL_CTL_ADD, fresh[k].fd, &ev) == 0) continue;
        watchable = false;
    }
    // Out of memory: the old list stays, so a later pass deletes too little
    // at worst (a stale registration costs one empty pass).
    if (growWaitSet(t, freshCount)) {
        std::copy(fresh, fresh + freshCount, t->waitSet);
        t->waitCount = freshCount;
    }
    return watchable;
}

// After a pass (or when the waiting is handed over): what the other loop
// must wait for until the next pass, as the wait descriptor's contents.
void armExternalWait(ThrdRecord *t) {
    Sync_enterCriticalSection(t->listLock, true);
    // Handlers may have changed triggers and timeouts: take them afresh.
    buildPollSet(t);
    uint32_t wait = TOBJ_NO_TIMEOUT;
    bool signalled = false;
    for (TObject *o = t->head; o; o = o->next) {
        wait = std::min(wait, o->timeout);
        signalled = signalled || loadAtomic(o->notSignalled) == 0;
    }
    if (t->pollCount > 1) wait = std::min(wait, t->maximumWait);
    Sync_leaveCriticalSection(t->listLock);
    if (!syncWatchedDescriptors(t) || signalled) wait = 0;
    t->currentWait = wait;

    struct itimerspec when = {};
    if (wait == 0) {
        when.it_value.tv_nsec = 1; // as soon as possible (all zero would disarm)
    } else if (wait != TOBJ_NO_TIMEOUT) {
        // One millisecond more: a timeout equal to the elapsed time has not
        // run out yet, and waking on the dot would only cost an empty pass.
        const uint64_t ms = static_cast<uint64_t>(wait) + 1;
        when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    }
    // Re-arming also clears an expiry that brought this pass.
    timerfd_settime(t->deadlineDescriptor, 0, &when, nullptr);
}

void runLoop(ThrdRecord *t) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);

    const uint32_t maximumWait = t->maximumWait;
    const uint32_t passLimit = t->passLimit;
    Sync_enterCriticalSection(t->listLock, true);
    uint32_t wait = maximumWait;
    for (TObject *o = t->head; o; o = o->next) wait = std::min(wait, o->timeout);
    t->currentWait = wait;
    Sync_leaveCriticalSection(t->listLock);

    Sync_enterCriticalSection(t->runLock, true);
    storeAtomic(t->running, uint8_t{1});
    storeAtomic(t->started, uint8_t{1});
    // Waited for by another loop: the pass only looks, and the time since
    // the previous pass is what the objects' timeouts have waited.
    const bool external = t->waitDescriptor >= 0;
    uint32_t t0 = external ? t->lastWaitEnd : host_getmsec();
    uint32_t passes = 0;

    while (loadAtomic(t->running)) {
        Sync_enterCriticalSection(t->listLock, true);
        buildPollSet(t);
        Sync_leaveCriticalSection(t->listLock);

        struct timespec limit;
        struct timespec *timeout = nullptr;
        if (external) {
            limit = {};
            timeout = &limit;
        } else if (t->currentWait != TOBJ_NO_TIMEOUT) {
            limit.tv_sec = static_cast<time_t>(t->currentWait / 1000);
            limit.tv_nsec = static_cast<long>(t->currentWait % 1000) * 1000000L;
            timeout = &limit;
        }
        int n = g_wait.load()(t->pollSet, t->pollCount, timeout, &previous);
        const uint32_t t1 = host_getmsec();
        t->lastWaitEnd = t1;
        if (n < 0) {
            if (errno != EINTR) break;
            n = 0;
        }
        int ready = 0;
        bool invalid = false;
        if (n > 0) {
            if (t->pollSet[0].revents) drainWakePipe(t->wakeRead);
            for (uint32_t i = 1; i < t->pollCount; ++i) {
                if (t->pollSet[i].revents & POLLNVAL)
                    invalid = true;
                else if (t->pollSet[i].revents)
                    ++ready;
            }
        }
        t->descriptorCount = ready;
        const bool anyReported = ready > 0 || invalid;

        const uint32_t elapsed = t1 - t0;
        t0 = t1;
        t->currentWait = elapsed;
        uint32_t nextWait = maximumWait;

        Sync_enterCriticalSection(t->listLock, true);
        TObject *o = t->head;
        while (o) {
            bool timedOut = false;
            if (o->timeout != TOBJ_NO_TIMEOUT) {
                if (o->timeout < elapsed)
                    timedOut = true;
                else
                    o->timeout -= elapsed;
            }
            const bool signalled = loadAtomic(o->notSignalled) == 0;
            const uint8_t flags = o->trigger ? readinessOf(t, o->trigger, anyReported) : 0;
            nextWait = std::min(nextWait, o->timeout);
            if (!(timedOut || signalled || flags)) {
                o = o->next;
                continue;
            }
            // The cursor survives the handler removing any object, this one included.
            t->cursor = o->next;
            Sync_leaveCriticalSection(t->listLock);
            storeAtomic(o->notSignalled, uint32_t{1});
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            if (o->handler) o->handler(o->context, o);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            Sync_enterCriticalSection(t->listLock, true);
            o = t->cursor;
        }
        t->cursor = nullptr;
        t->currentWait = nextWait;
        Sync_leaveCriticalSection(t->listLock);

        // One pass per call when another loop does the waiting: more would spin.
        if (external || (passLimit != 0 && ++passes >= passLimit)) break;
    }

    if (external) armExternalWait(t);
    storeAtomic(t->running, uint8_t{0});
    Sync_leaveCriticalSection(t->runLock);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void *secondaryMain(void *argument) {
    auto *t = static_cast<ThrdRecord *>(argument);
    storeAtomic(t->inLoop, uint8_t{1});
    runLoop(t);
    storeAtomic(t->inLoop, uint8_t{0});
    return nullptr;
}

// Undoes a partly made record; null members are skipped.
void releaseRecord(ThrdRecord *t) {
    if (t->runLock) Sync_destroy(t->runLock);
    if (t->listLock) Sync_destroy(t->listLock);
    if (t->wakeRead >= 0) close(t->wakeRead);
    if (t->wakeWrite >= 0) close(t->wakeWrite);
    if (t->waitDescriptor >= 0) close(t->waitDescriptor);
    if (t->deadlineDescriptor >= 0) close(t->deadlineDescriptor);
    if (t->pollSet) Mem_free(MEM_POOL_DEFAULT, t->pollSet);
    if (t->waitSet) Mem_free(MEM_POOL_DEFAULT, t->waitSet);
    Mem_free(MEM_POOL_DEFAULT, t);
}

} // namespace

extern "C" {

// ------------------------------------------------------ dispatched objects

int32_t TObj_allocate(size_t size, void **out) {
    if (!out) return 1;
    *out = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, size, out) != 0 || !*out) {
        *out = nullptr;
        return 1;
    }
    return 0;
}

int32_t TObj_free(void *object) { return Mem_free(MEM_POOL_DEFAULT, object) == 0 ? 0 : 2; }

int32_t TObj_initialize(TObject *object, ThrdRecord *thread, uint32_t kind) {
    if (!object) return 1;
    *object = TObject{};
    object->thread = thread;
    object->kind = kind;
    object->timeout = TOBJ_NO_TIMEOUT;
    object->notSignalled = 1;
    return 0;
}

int32_t TObj_registerSubscriber(TObject *object, TObjHandler handler, void *context) {
    if (!object) return 1;
    object->handler = handler;
    object->context = context;
    return 0;
}

int32_t TObj_setSignal(TObject *object) {
    if (!object) return 1;
    storeAtomic(object->notSignalled, uint32_t{0});
    return 0;
}

int32_t TObj_clearSignal(TObject *object) {
    if (!object) return 1;
    storeAtomic(object->notSignalled, uint32_t{1});
    return 0;
}

int32_t TObj_setTimeOut(TObject *object, uint32_t milliseconds) {
    if (!object) return 1;
    object->timeout = milliseconds;
    if (object->thread) Thrd_signal(object->thread);
    return 0;
}

int32_t Evt_trigger_for_IOE(TObject *object, int32_t readDescriptor, int32_t writeDescriptor,
                            int32_t exceptionDescriptor) {
    if (!object) return 1;
    if (!object->trigger) {
        void *block = nullptr;
        if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(TObjIoTrigger), &block) != 0 || !block) return 1;
        auto *trigger = static_cast<TObjIoTrigger *>(block);
        trigger->readDescriptor = -1;
        trigger->writeDescriptor = -1;
        trigger->exceptionDescriptor = -1;
        object->trigger = trigger;
    }
    if (readDescriptor != -1) object->trigger->readDescriptor = readDescriptor;
    if (writeDescriptor != -1) object->trigger->writeDescriptor = writeDescriptor;
    if (exceptionDescriptor != -1) object->trigger->exceptionDescriptor = exceptionDescriptor;
    if (object->thread) Thrd_signal(object->thread);
    return 0;
}

int32_t Evt_destroy_trigger(TObject *object) {
    if (!object) return 1;
    if (object->trigger) Mem_free(MEM_POOL_DEFAULT, object->trigger);
    object->trigger = nullptr;
    return 0;
}

// ----------------------------------------------------------------- threads

int32_t Thrd_create(int32_t kind, ThrdRecord **out) {
    if (!out) return 1;
    *out = nullptr;
    if (kind == THRD_KIND_PRIMARY && g_primaryRecord) return 3;
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(ThrdRecord), &block) != 0 || !block) return 1;
    auto *t = static_cast<ThrdRecord *>(block);
    t->kind = kind;
    t->maximumWait = TOBJ_NO_TIMEOUT;
    t->passLimit = 0;
    t->currentWait = TOBJ_NO_TIMEOUT;
    t->wakeRead = -1;
    t->wakeWrite = -1;
    t->waitDescriptor = -1;
    t->deadlineDescriptor = -1;

    if (!growPollSet(t, kInitialPollCapacity)) {
        releaseRecord(t);
        return 1;
    }
    // Non-blocking: the reader is this thread, so a full pipe must not block
    // a signaller (a wake-up is pending anyway).
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        releaseRecord(t);
        return 6;
    }
    t->wakeRead = fds[0];
    t->wakeWrite = fds[1];
    int32_t rc = Sync_create(1, &t->listLock);
    if (rc == 0) rc = Sync_create(1, &t->runLock);
    if (rc != 0) {
        releaseRecord(t);
        return rc;
    }
    if (kind == THRD_KIND_PRIMARY) {
        g_primaryRecord = t;
        *out = t;
        return 0;
    }
    if (pthread_create(&t->osThread, nullptr, secondaryMain, t) != 0) {
        releaseRecord(t);
        return 6;
    }
    while (!loadAtomic(t->started)) sched_yield();
    *out = t;
    return 0;
}

int32_t Thrd_destroy(ThrdRecord *thread) {
    ThrdRecord *t = resolve(thread);
    if (!t) return 1;
    // From inside its own loop the run lock below would never be free.
    if (loadAtomic(t->inLoop) && pthread_equal(t->osThread, pthread_self())) return 4;
    const bool primary = t->kind == THRD_KIND_PRIMARY;
    storeAtomic(t->running, uint8_t{0});
    Thrd_signal(t);
    Sync_enterCriticalSection(t->runLock, true);
    Sync_leaveCriticalSection(t->runLock);
    if (!primary) pthread_join(t->osThread, nullptr);
    if (t == g_primaryRecord) g_primaryRecord = nullptr;
    if (t == g_hPrimaryThread) g_hPrimaryThread = nullptr;
    releaseRecord(t);
    return 0;
}

int32_t Thrd_loopControl(ThrdRecord *thread, uint32_t maximumWait, uint32_t passLimit) {
    ThrdRecord *t = resolve(thread);
    if (!t) return 1;
    t->maximumWait = maximumWait;
    t->passLimit = passLimit;
    return 0;
}

int32_t Thrd_givePrimaryControl(void) {
    ThrdRecord *t = g_hPrimaryThread;
    if (!t) return 1;
    // A modal loop inside a handler may call in again; the run lock is not
    // recursive, and the pass that is running will finish the work.
    if (__atomic_exchange_n(&t->inLoop, uint8_t{1}, __ATOMIC_ACQ_REL) != 0) return 0;
    t->osThread = pthread_self();
    runLoop(t);
    storeAtomic(t->inLoop, uint8_t{0});
    return 0;
}

int32_t Thrd_killPrimaryControl(void) {
    ThrdRecord *t = g_hPrimaryThread;
    if (!t) return 1;
    storeAtomic(t->running, uint8_t{0});
    return Thrd_signal(t);
}

int32_t Thrd_signal(ThrdRecord *thread) {
    ThrdRecord *t = resolve(thread);
    if (!t) return 1;
    const char byte = 1;
    for (;;) {
        ssize_t n = write(t->wakeWrite, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return 0; // EAGAIN: the pipe is full, so the thread wakes anyway
    }
}

int32_t Thrd_addObject(ThrdRecord *thread, TObject *object) {
    ThrdRecord *t = resolve(thread);
    if (!t || !object) return 1;
    object->previous = nullptr;
    Sync_enterCriticalSection(t->listLock, true);
    object->next = t->head;
    if (t->head) t->head->previous = object;
    t->head = object;
    Sync_leaveCriticalSection(t->listLock);
    return Thrd_signal(t);
}

int32_t Thrd_removeObject(ThrdRecord *thread, TObject *object) {
    ThrdRecord *t = resolve(thread);
    if (!t || !object) return 1;
    Sync_enterCriticalSection(t->listLock, true);
    // Removing twice must not unlink a neighbour.
    if (object->previous || t->head == object) {
        if (t->cursor == object) t->cursor = object->next;
        if (t->head == object) t->head = object->next;
        if (object->previous) object->previous->next = object->next;
        if (object->next) object->next->previous = object->previous;
        object->previous = nullptr;
        object->next = nullptr;
    }
    Sync_leaveCriticalSection(t->listLock);
    return Thrd_signal(t);
}

int32_t Thrd_load(void) {
    // A second load keeps the primary thread it already has.
    ThrdRecord *primary = nullptr;
    int32_t rc = Thrd_create(THRD_KIND_PRIMARY, &primary);
    if (rc != 0) return rc;
    g_hPrimaryThread = primary;
    if (g_pLibMgrCallTable)
        g_pLibMgrCallTable->LibMgrLoad("VLMTHRD", nullptr, const_cast<ThrdCallTable *>(&kThrdTable), nullptr);
    return 0;
}

int32_t Thrd_unload(void) {
    if (g_hPrimaryThread) Thrd_destroy(g_hPrimaryThread);
    if (g_pLibMgrCallTable) g_pLibMgrCallTable->LibMgrUnload("VLMTHRD");
    return 0;
}

int32_t Thrd_getWaitDescriptor(ThrdRecord *thread, int32_t *out) {
    ThrdRecord *t = resolve(thread);
    if (!out || !t || t != g_primaryRecord) return 1;
    if (t->waitDescriptor >= 0) {
        *out = t->waitDescriptor;
        return 0;
    }
    const int ready = epoll_create1(EPOLL_CLOEXEC);
    const int deadline = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    struct epoll_event wake = {}, timer = {};
    wake.events = EPOLLIN;
    wake.data.fd = t->wakeRead;
    timer.events = EPOLLIN;
    timer.data.fd = deadline;
    if (ready < 0 || deadline < 0 || epoll_ctl(ready, EPOLL_CTL_ADD, t->wakeRead, &wake) != 0 ||
        epoll_ctl(ready, EPOLL_CTL_ADD, deadline, &timer) != 0) {
        if (ready >= 0) close(ready);
        if (deadline >= 0) close(deadline);
        return 6;
    }
    t->waitDescriptor = ready;
    t->deadlineDescriptor = deadline;
    t->lastWaitEnd = host_getmsec();
    armExternalWait(t);
    *out = ready;
    return 0;
}

void Thrd_set_wait(ThrdWaitFn fn) { g_wait = fn ? fn : realWait; }

} // extern "C"
