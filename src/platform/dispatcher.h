// The runtime's dispatcher: critical sections ("VLMSNC"), threads with their
// dispatched objects ("VLMTHRD"), events ("VLMEVT") and timers ("VLMTMR").
//
// A thread runs a loop that waits on its objects' descriptors and timeouts and
// calls the handler of every object that became ready. The primary thread has
// no operating-system thread: Thrd_givePrimaryControl runs its loop in the
// caller, one pass at a time when Thrd_loopControl set a pass limit of 1.
// Handlers are always called with the thread's list lock released, so a
// handler may add, remove or destroy objects (itself included).
//
// Every record is allocated from memory pool 1 and released by its module.
// Operations return 0 for success and the small codes noted per operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

extern "C" {

// ---------------------------------------------------------------- sections

// Results: 0 ok, 1 cannot allocate or initialise, 2 not a valid section,
// 3 other mutex failure, 4 busy (held on a try-enter, or locked on destroy).
enum : uint32_t { SYNC_CHECK_VALUE = 0xFACE };

struct SyncCriticalSection {
    uint32_t check; // SYNC_CHECK_VALUE while valid, 0 after destruction
    int32_t kind;
    pthread_mutex_t mutex; // non-recursive
};

int32_t Sync_create(int32_t kind, SyncCriticalSection **out);
// A section that is still locked is left valid and allocated (result 4).
int32_t Sync_destroy(SyncCriticalSection *section);
// wait true: blocking lock; false: try-lock, 4 when held.
int32_t Sync_enterCriticalSection(SyncCriticalSection *section, bool wait);
int32_t Sync_leaveCriticalSection(SyncCriticalSection *section);

struct SyncCallTable {
    int32_t (*Sync_create)(int32_t kind, SyncCriticalSection **out);
    int32_t (*Sync_destroy)(SyncCriticalSection *section);
    int32_t (*Sync_enterCriticalSection)(SyncCriticalSection *section, bool wait);
    int32_t (*Sync_leaveCriticalSection)(SyncCriticalSection *section);
};
extern const SyncCallTable *g_pSyncCallTable;

int32_t Sync_load(void);
int32_t Sync_unload(void);

// ------------------------------------------------------ dispatched objects

struct ThrdRecord;
struct TObject;

// The handle value 1 stands for the primary thread wherever a thread is taken.
#define THRD_PRIMARY_HANDLE (reinterpret_cast<ThrdRecord *>(static_cast<uintptr_t>(1)))

typedef void (*TObjHandler)(void *context, TObject *object);

enum : uint8_t { TOBJ_READY_READ = 1, TOBJ_READY_WRITE = 2, TOBJ_READY_EXCEPTION = 4 };
// Kinds are labels for the object's owner; the loop does not interpret them.
enum : uint32_t { TOBJ_KIND_EVENT = 3, TOBJ_KIND_TIMER_GROUP = 0x8001, TOBJ_KIND_SOCKET = 0x4002 };
enum : uint32_t { TOBJ_NO_TIMEOUT = 0xFFFFFFFFu };

// Descriptors to watch (-1 = not watched). readyFlags hold exactly the
// readiness of the pass that is calling the handler. A descriptor that the
// system reports invalid (closed under the watch) is reset to -1 here.
struct TObjIoTrigger {
    int32_t readDescriptor;
    int32_t writeDescriptor;
    int32_t exceptionDescriptor;
    uint8_t readyFlags;
};

// The base of every event, timer group and socket.
struct TObject {
    ThrdRecord *thread;
    TObject *previous;
    TObject *next;
    TObjHandler handler;
    void *context;
    TObjIoTrigger *trigger;
    uint32_t timeout;      // ms left, TOBJ_NO_TIMEOUT for none
    uint32_t notSignalled; // 0 signalled, 1 not signalled
    uint32_t kind;
};

// Zero-filled block from pool 1 (1 on failure); TObj_free gives 2 when the free fails.
int32_t TObj_allocate(size_t size, void **out);
int32_t TObj_free(void *object);
int32_t TObj_initialize(TObject *object, ThrdRecord *thread, uint32_t kind);
int32_t TObj_registerSubscriber(TObject *object, TObjHandler handler, void *context);
// The signal calls change the fields only; waking the thread is the caller's
// Thrd_signal. A new timeout wakes the object's thread, so that a thread
// asleep until its earliest timeout sees the new one.
int32_t TObj_setSignal(TObject *object);
int32_t TObj_clearSignal(TObject *object);
int32_t TObj_setTimeOut(TObject *object, uint32_t milliseconds);

// Gives the object a trigger (all -1 when new) and sets each descriptor that
// is not -1, then wakes the object's thread so that its wait includes them;
// 1 when the trigger cannot be allocated.
int32_t Evt_trigger_for_IOE(TObject *object, int32_t readDescriptor, int32_t writeDescriptor,
                            int32_t exceptionDescriptor);
int32_t Evt_destroy_trigger(TObject *object);

// ----------------------------------------------------------------- threads

enum : int32_t { THRD_KIND_PRIMARY = 1, THRD_KIND_SECONDARY = 2 };

struct ThrdRecord {
    TObject *head;
    TObject *cursor;      // where the visit goes on after a handler
    uint32_t currentWait; // ms, TOBJ_NO_TIMEOUT = without limit
    uint8_t running;
    SyncCriticalSection *listLock;
    SyncCriticalSection *runLock;
    int32_t kind;
    pthread_t osThread;
    int32_t wakeRead;
    int32_t wakeWrite;
    int32_t descriptorCount; // highest watched + 1 before the wait, then ready count
    uint32_t maximumWait;    // TOBJ_NO_TIMEOUT = none
    uint32_t passLimit;      // 0 = unlimited
    // Owned by the loop: the descriptors of the current pass.
    struct pollfd *pollSet;
    uint32_t pollCount;
    uint32_t pollCapacity;
    uint8_t inLoop;  // a pass is running (a nested primary call returns at once)
    uint8_t started; // start handshake of a secondary thread
    // Set by Thrd_getWaitDescriptor: another loop waits for this thread.
    int32_t waitDescriptor;     // readable while a pass has work
    int32_t deadlineDescriptor; // the earliest timeout, inside waitDescriptor
    uint32_t lastWaitEnd;       // tick of the previous pass's readiness check
    struct pollfd *waitSet;     // what waitDescriptor watches now (sorted)
    uint32_t waitCount;
    uint32_t waitCapacity;
};

extern ThrdRecord *g_hPrimaryThread;

// 3 (and *out null) for kind 1 while a primary thread exists; 1 no memory;
// 6 no wake pipe or no operating-system thread; a lock's code when one fails.
int32_t Thrd_create(int32_t kind, ThrdRecord **out);
int32_t Thrd_destroy(ThrdRecord *thread);
int32_t Thrd_loopControl(ThrdRecord *thread, uint32_t maximumWait, uint32_t passLimit);
// Runs the primary loop in the caller. Returns 0 after the pass limit or when
// stopped, and at once (0) when called from inside a running primary pass,
// as a modal loop in a handler would.
int32_t Thrd_givePrimaryControl(void);
int32_t Thrd_killPrimaryControl(void);
// Never blocks: a full wake pipe already means a wake-up is pending.
int32_t Thrd_signal(ThrdRecord *thread);
int32_t Thrd_addObject(ThrdRecord *thread, TObject *object);
int32_t Thrd_removeObject(ThrdRecord *thread, TObject *object);

// Hands the primary thread's waiting to another loop (the X toolkit's, in
// this program), so that nothing wakes while there is nothing to do. *out
// becomes a descriptor that is readable whenever a pass has work: the
// thread was signalled, a watched descriptor is ready, or the earliest
// timeout has run out. While a descriptor is watched, the maximum wait still
// bounds that timeout (a driver may change what it watches without a
// signal); with none, only the objects' own timeouts do. From then on a pass
// does not wait itself, and objects' timeouts count the time between passes.
// The caller runs Thrd_givePrimaryControl when the descriptor is readable.
// Results: 0 (again the same descriptor on later calls); 1 not the primary
// thread; 6 the descriptor cannot be made.
int32_t Thrd_getWaitDescriptor(ThrdRecord *thread, int32_t *out);

struct ThrdCallTable {
    int32_t (*Thrd_create)(int32_t kind, ThrdRecord **out);
    int32_t (*Thrd_destroy)(ThrdRecord *thread);
    int32_t (*Thrd_givePrimaryControl)(void);
    int32_t (*Thrd_killPrimaryControl)(void);
    int32_t (*Thrd_signal)(ThrdRecord *thread);
    int32_t (*Thrd_addObject)(ThrdRecord *thread, TObject *object);
    int32_t (*Thrd_removeObject)(ThrdRecord *thread, TObject *object);
};
extern const ThrdCallTable *g_pThrdCallTable;

int32_t Thrd_load(void);
int32_t Thrd_unload(void);

// Test seam: replaces the loop's wait (ppoll's contract; null restores it).
typedef int (*ThrdWaitFn)(struct pollfd *fds, nfds_t count, const struct timespec *timeout,
                          const sigset_t *mask);
void Thrd_set_wait(ThrdWaitFn fn);

// ------------------------------------------------------------------ events

// An event is a plain dispatched object of kind 3. Several Evt_signal calls
// before the next pass give one handler call.
int32_t Evt_create(ThrdRecord *thread, TObjHandler handler, void *context, TObject **out);
int32_t Evt_signal(TObject *event);
// Removes, frees (with any trigger left on it) and clears the handle; 2 when the free fails.
int32_t Evt_destroy(TObject **event);

struct EvtCallTable {
    int32_t (*Evt_create)(ThrdRecord *thread, TObjHandler handler, void *context, TObject **out);
    int32_t (*Evt_destroy)(TObject **event);
    int32_t (*Evt_signal)(TObject *event);
};
extern const EvtCallTable *g_pEvtCallTable;

int32_t Evt_Load(void);
int32_t Evt_Unload(void);

// ------------------------------------------------------------------ timers

struct TmrTimer;
struct TmrGroup;
typedef void (*TmrHandler)(void *context, TmrTimer *timer);

enum : uint32_t {
    TMR_ARMED = 0,
    TMR_DISABLED = 1,
    TMR_DUE = 2,
    TMR_DELIVERING = 3,
    TMR_DISABLED_WHILE_DELIVERING = 4,
};

// Every timer is periodic; the next period starts when its handler returns.
struct TmrTimer {
    TmrTimer *next;
    uint32_t period; // ms
    uint32_t due;    // ms on the tick clock (compared modulo 2^32)
    void *context;
    TmrHandler handler;
    uint32_t state;
    ThrdRecord *thread;
    TmrGroup *group;
    uint8_t destroyPending; // destroyed from its own handler: freed when it returns
};

// One per thread that has timers; its handler is Tmr_processDelivery.
struct TmrGroup {
    TObject object;
    TmrTimer *active;   // armed, ascending due time, FIFO at equal times
    TmrTimer *idle;     // disabled
    TmrTimer *delivery; // due, waiting for their handler
    SyncCriticalSection *lock;
    TmrGroup *next;
    TmrTimer *delivering; // the timer whose handler runs: still a member
};

// 1 when out is missing or on an allocation or lock failure. The timer starts disabled.
int32_t Tmr_create(ThrdRecord *thread, uint32_t periodMs, void *context, TmrHandler handler, TmrTimer **out);
// From a timer's own handler: the timer is disabled, freed after the handler,
// the handle is cleared and the result is 2. Otherwise 0 (1 for no timer).
int32_t Tmr_destroy(TmrTimer **timer);
// Disabling from the timer's own handler gives 2; enabling it again there does nothing.
int32_t Tmr_setEnabled(TmrTimer *timer, bool enabled);
// An armed timer restarts its countdown from now; otherwise only the period changes.
int32_t Tmr_setPeriod(TmrTimer *timer, uint32_t periodMs);
void Tmr_processDelivery(void *context, TObject *object);

struct TmrCallTable {
    int32_t (*Tmr_create)(ThrdRecord *thread, uint32_t periodMs, void *context, TmrHandler handler,
                          TmrTimer **out);
    int32_t (*Tmr_destroy)(TmrTimer **timer);
    int32_t (*Tmr_setEnabled)(TmrTimer *timer, bool enabled);
    int32_t (*Tmr_setPeriod)(TmrTimer *timer, uint32_t periodMs);
};
extern const TmrCallTable *g_pTmrCallTable;

int32_t Tmr_load(void);
int32_t Tmr_unload(void);

} // extern "C"
