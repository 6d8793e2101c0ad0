/*
 * Runs periodic timers for the dispatcher's threads. The timers of one thread form a group, a
 * dispatcher object whose timeout is the distance to the nearest due time. A timer's state decides
 * its place in the group: idle when disabled, active when armed, delivery when due, and in no list
 * while its handler runs. Tmr_processDelivery, subscribed to the group, moves due timers along,
 * runs their handlers with the group's lock released and arms them again. A group is made for its
 * thread's first timer and freed with the last one.
 */
#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <algorithm>
#include <climits>
#include <sched.h>

const TmrCallTable *g_pTmrCallTable = nullptr;

namespace {

const TmrCallTable kTmrTable = {Tmr_create, Tmr_destroy, Tmr_setEnabled, Tmr_setPeriod};

// Guards g_groups. Lock order: group list, then a group, then a thread's list.
SyncCriticalSection *g_groupListLock = nullptr;
// Needs no runtime creation, so it can guard the first creation of g_groupListLock.
pthread_mutex_t g_groupListLockCreation = PTHREAD_MUTEX_INITIALIZER;
TmrGroup *g_groups = nullptr;

// The tick clock wraps after 49.7 days: due times are compared by their
// signed distance, which holds while periods stay below 2^31 ms.
bool isDue(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }
// Works across the wrap: 0xFFFFFFF0 against 0x10 gives a difference of -32, so the first is the
// earlier.
bool dueBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
// Without the cap, a period of 0xFFFFFFFF would give now - 1, which isDue takes as already past.
uint32_t dueAfter(uint32_t now, uint32_t period) {
    return now + std::min<uint32_t>(period, static_cast<uint32_t>(INT32_MAX));
}

// After those with an equal due time, so equal times are served in arming order.
void insertByDue(TmrTimer **list, TmrTimer *timer) {
    TmrTimer **link = list;
    while (*link && !dueBefore(timer->due, (*link)->due)) link = &(*link)->next;
    timer->next = *link;
    *link = timer;
}

void unlinkFrom(TmrTimer **list, TmrTimer *timer) {
    for (TmrTimer **link = list; *link; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            break;
        }
    }
    timer->next = nullptr;
}

void setGroupTimeout(TmrGroup *g, uint32_t now) {
    if (!g->active) {
        g->object.timeout = TOBJ_NO_TIMEOUT;
        return;
    }
    // The active list is sorted, so its head decides. For a due time of 1500, a call at 1200 gives
    // 300 and one at 1600 gives 0.
    int32_t left = static_cast<int32_t>(g->active->due - now);
    g->object.timeout = left > 0 ? static_cast<uint32_t>(left) : 0;
}

// Called with the group's lock held after the active list has changed. The timeout is stored
// before the signal, so that a woken thread finds the new value.
void retime(TmrGroup *g) {
    setGroupTimeout(g, host_getmsec());
    Thrd_signal(g->object.thread);
}

bool isDelivering(const TmrTimer *t) { return t->state == TMR_DELIVERING || t->state == TMR_DISABLED_WHILE_DELIVERING; }

// The timer whose handler runs is a member too: its group must outlive the handler.
bool isEmpty(const TmrGroup *g) { return !g->active && !g->idle && !g->delivery && !g->delivering; }

bool ensureGroupListLock() {
    pthread_mutex_lock(&g_groupListLockCreation);
    if (!g_groupListLock) Sync_create(1, &g_groupListLock);
    bool ok = g_groupListLock != nullptr;
    pthread_mutex_unlock(&g_groupListLockCreation);
    return ok;
}

// Called with the group-list lock held. A failed step undoes those before it, and the group joins
// g_groups last, so no half-made group is found there.
TmrGroup *makeGroup(ThrdRecord *thread) {
    void *block = nullptr;
    if (TObj_allocate(sizeof(TmrGroup), &block) != 0) return nullptr;
    auto *g = static_cast<TmrGroup *>(block);
    TObj_initialize(&g->object, thread, TOBJ_KIND_TIMER_GROUP);
    TObj_registerSubscriber(&g->object, Tmr_processDelivery, g);
    if (Sync_create(1, &g->lock) != 0) {
        TObj_free(g);
        return nullptr;
    }
    // From here on the thread may deliver to the group, so its lock has to exist already.
    if (Thrd_addObject(thread, &g->object) != 0) {
        Sync_destroy(g->lock);
        TObj_free(g);
        return nullptr;
    }
    g->next = g_groups;
    g_groups = g;
    return g;
}

// Called with the group-list lock held and the group's lock released.
void releaseGroup(TmrGroup *g) {
    for (TmrGroup **link = &g_groups; *link; link = &(*link)->next) {
        if (*link == g) {
            *link = g->next;
            break;
        }
    }
    // The object leaves the thread before the lock goes, because Tmr_processDelivery enters that
    // lock.
    Thrd_removeObject(g->object.thread, &g->object);
    Sync_destroy(g->lock);
    TObj_free(g);
}

} // namespace

extern "C" {

int32_t Tmr_create(ThrdRecord *thread, uint32_t periodMs, void *context, TmrHandler handler, TmrTimer **out) {
    if (!out) return 1;
    *out = nullptr;
    ThrdRecord *t = thread == THRD_PRIMARY_HANDLE ? g_hPrimaryThread : thread;
    if (!t || !ensureGroupListLock()) return 1;
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(TmrTimer), &block) != 0 || !block) return 1;
    auto *timer = static_cast<TmrTimer *>(block);
    timer->period = periodMs;
    timer->due = dueAfter(host_getmsec(), periodMs);
    timer->context = context;
    timer->handler = handler;
    timer->state = TMR_DISABLED;
    timer->thread = t;

    // Held from the search until the timer is in the group. Otherwise two calls could each make a
    // group for the thread, or another thread could free the group before this timer has joined
    // it.
    Sync_enterCriticalSection(g_groupListLock, true);
    TmrGroup *g = g_groups;
    while (g && g->object.thread != t) g = g->next;
    if (!g) g = makeGroup(t);
    if (!g) {
        Sync_leaveCriticalSection(g_groupListLock);
        Mem_free(MEM_POOL_DEFAULT, timer);
        return 1;
    }
    Sync_enterCriticalSection(g->lock, true);
    timer->group = g;
    insertByDue(&g->idle, timer);
    Sync_leaveCriticalSection(g->lock);
    Sync_leaveCriticalSection(g_groupListLock);
    *out = timer;
    return 0;
}

// Returns 0 when the timer is freed, 1 without a timer, and 2 when its handler is running and
// Tmr_processDelivery will free it afterwards. The handle is cleared for 0 and 2.
int32_t Tmr_destroy(TmrTimer **handle) {
    if (!handle || !*handle) return 1;
    TmrTimer *timer = *handle;
    TmrGroup *g = timer->group;
    Sync_enterCriticalSection(g_groupListLock, true);
    Sync_enterCriticalSection(g->lock, true);
    if (isDelivering(timer)) {
        // Another thread's handler may be about to return; look once more.
        Sync_leaveCriticalSection(g->lock);
        Sync_leaveCriticalSection(g_groupListLock);
        sched_yield();
        Sync_enterCriticalSection(g_groupListLock, true);
        Sync_enterCriticalSection(g->lock, true);
    }
    if (isDelivering(timer)) {
        // Its handler is running (typically this is that handler): it must
        // not fire again, and its memory goes when the handler returns.
        timer->state = TMR_DISABLED_WHILE_DELIVERING;
        timer->destroyPending = 1;
        *handle = nullptr;
        Sync_leaveCriticalSection(g->lock);
        Sync_leaveCriticalSection(g_groupListLock);
        return 2;
    }
    // The state tells which list holds the timer. The timeout depends on the active list alone, so
    // just that case calls retime.
    switch (timer->state) {
    case TMR_ARMED:
        unlinkFrom(&g->active, timer);
        retime(g);
        break;
    case TMR_DUE:
        unlinkFrom(&g->delivery, timer);
        break;
    default:
        unlinkFrom(&g->idle, timer);
        break;
    }
    Mem_free(MEM_POOL_DEFAULT, timer);
    *handle = nullptr;
    // Read under the group's lock, which must then be released because releaseGroup destroys it.
    // The list lock stays held, so Tmr_create cannot add a timer in between.
    const bool empty = isEmpty(g);
    Sync_leaveCriticalSection(g->lock);
    if (empty) releaseGroup(g);
    Sync_leaveCriticalSection(g_groupListLock);
    return 0;
}

// Returns 2 when disabling meets a running handler: that run completes, and Tmr_processDelivery
// then puts the timer in the idle list.
int32_t Tmr_setEnabled(TmrTimer *timer, bool enabled) {
    if (!timer) return 1;
    TmrGroup *g = timer->group;
    int32_t rc = 0;
    Sync_enterCriticalSection(g->lock, true);
    if (enabled) {
        if (timer->state == TMR_DISABLED) {
            unlinkFrom(&g->idle, timer);
            timer->due = dueAfter(host_getmsec(), timer->period);
            timer->state = TMR_ARMED;
            insertByDue(&g->active, timer);
            retime(g);
        }
    } else if (isDelivering(timer)) {
        timer->state = TMR_DISABLED_WHILE_DELIVERING;
        rc = 2;
    } else if (timer->state != TMR_DISABLED) {
        if (timer->state == TMR_DUE) {
            unlinkFrom(&g->delivery, timer);
        } else {
            unlinkFrom(&g->active, timer);
            retime(g);
        }
        timer->state = TMR_DISABLED;
        insertByDue(&g->idle, timer);
    }
    Sync_leaveCriticalSection(g->lock);
    return rc;
}

// An armed timer starts over with the new period: changed to 200 at time 900, it is due at 1100.
// In other states the value waits for the next arming.
int32_t Tmr_setPeriod(TmrTimer *timer, uint32_t periodMs) {
    if (!timer) return 1;
    TmrGroup *g = timer->group;
    Sync_enterCriticalSection(g->lock, true);
    timer->period = periodMs;
    if (timer->state == TMR_ARMED) {
        unlinkFrom(&g->active, timer);
        timer->due = dueAfter(host_getmsec(), periodMs);
        insertByDue(&g->active, timer);
        retime(g);
    }
    Sync_leaveCriticalSection(g->lock);
    return 0;
}

void Tmr_processDelivery(void *, TObject *object) {
    auto *g = reinterpret_cast<TmrGroup *>(object);
    Sync_enterCriticalSection(g->lock, true);
    uint32_t now = host_getmsec();
    if (g->active && isDue(g->active->due, now)) {
        // The due timers are the first run of the sorted active list and move as one piece. At
        // 100, due times 80, 100 and 130 leave 130 active and put 80 and 100 at the front of
        // delivery.
        TmrTimer *first = g->active;
        TmrTimer *last = first;
        last->state = TMR_DUE;
        while (last->next && isDue(last->next->due, now)) {
            last = last->next;
            last->state = TMR_DUE;
        }
        g->active = last->next;
        last->next = g->delivery;
        g->delivery = first;
    }
    while (TmrTimer *timer = g->delivery) {
        g->delivery = timer->next;
        timer->next = nullptr;
        // Set before the lock is released, so that Tmr_destroy and Tmr_setEnabled see the running
        // handler and leave the timer's memory and lists alone.
        timer->state = TMR_DELIVERING;
        g->delivering = timer;
        Sync_leaveCriticalSection(g->lock);
        if (timer->handler) timer->handler(timer->context, timer);
        Sync_enterCriticalSection(g->lock, true);
        // The period starts now, when the handler has returned.
        now = host_getmsec();
        if (!timer->destroyPending) {
            g->delivering = nullptr;
            if (timer->state == TMR_DELIVERING) {
                // A period of 100 and a handler running from 1000 to 1030 give 1130 as the next
                // due time.
                timer->due = dueAfter(now, timer->period);
                timer->state = TMR_ARMED;
                insertByDue(&g->active, timer);
            } else {
                timer->state = TMR_DISABLED;
                insertByDue(&g->idle, timer);
            }
            continue;
        }
        if (g->active || g->idle || g->delivery) {
            g->delivering = nullptr;
            Mem_free(MEM_POOL_DEFAULT, timer);
            continue;
        }
        // The group empties with this timer. Until the group-list lock is
        // held, the marker keeps any other caller from freeing the group.
        Sync_leaveCriticalSection(g->lock);
        Sync_enterCriticalSection(g_groupListLock, true);
        Sync_enterCriticalSection(g->lock, true);
        g->delivering = nullptr;
        Mem_free(MEM_POOL_DEFAULT, timer);
        // Tested again because Tmr_create may have added a timer while neither lock was held.
        if (isEmpty(g)) {
            Sync_leaveCriticalSection(g->lock);
            releaseGroup(g);
            Sync_leaveCriticalSection(g_groupListLock);
            return;
        }
        Sync_leaveCriticalSection(g_groupListLock);
    }
    setGroupTimeout(g, now);
    Sync_leaveCriticalSection(g->lock);
}

int32_t Tmr_load(void) {
    if (g_pLibMgrCallTable)
        return g_pLibMgrCallTable->LibMgrLoad("VLMTMR", nullptr, const_cast<TmrCallTable *>(&kTmrTable), nullptr);
    return 0;
}

int32_t Tmr_unload(void) {
    pthread_mutex_lock(&g_groupListLockCreation);
    // Groups still alive keep using the lock.
    if (g_groupListLock && !g_groups) {
        Sync_destroy(g_groupListLock);
        // Null lets ensureGroupListLock create the lock again for a later Tmr_create.
        g_groupListLock = nullptr;
    }
    pthread_mutex_unlock(&g_groupListLockCreation);
    if (g_pLibMgrCallTable) g_pLibMgrCallTable->LibMgrUnload("VLMTMR");
    return 0;
}

} // extern "C"
