// The message windows and the two window timers the agent's controller is
// written against, over the primary thread's events and timers.
#include "agent/agent_controller.h"

#include <algorithm>
#include <climits>

namespace {

// Indexed by timer id and shared by all windows, so an id used by one window is taken for the
// others. A slot without a window is free.
WinTimerSlot g_slots[2];

void MessageEventCB(void *context, TObject *) {
    auto *window = static_cast<MessageWindow *>(context);
    // One message per delivery; more queued ones ask for another pass.
    if (window->queue.empty()) return;
    // The message is copied and removed before the procedure runs, so a procedure that posts more
    // only adds behind it.
    QueuedMessage m = window->queue.front();
    window->queue.pop_front();
    // This comes before the call because the procedure may destroy the window; after the call the
    // window is not touched again.
    if (!window->queue.empty() && window->event) Evt_signal(window->event);
    if (window->procedure) window->procedure(m.window, m.message, m.first, m.second);
}

bool SlotUsable(MessageWindow *window, int id) {
    if (id != 0 && id != 1) return false;
    const WinTimerSlot &s = g_slots[id];
    return !s.window || s.window == window;
}

} // namespace

// The event carries the window as its context, so the window is allocated first and deleted again
// if the event cannot be made. *out is written only on success.
bool CreateMessageWindow(MessageProc procedure, MessageWindow **out) {
    if (!out) return false;
    auto *window = new MessageWindow{procedure, {}, nullptr};
    ThrdRecord *thread = g_hPrimaryThread ? g_hPrimaryThread : THRD_PRIMARY_HANDLE;
    if (Evt_create(thread, MessageEventCB, window, &window->event) != 0 || !window->event) {
        delete window;
        return false;
    }
    *out = window;
    return true;
}

// Timers and event go before the window, since their callbacks would otherwise reach freed memory.
// Messages still queued are dropped undelivered.
void DestroyMessageWindow(MessageWindow **window) {
    if (!window || !*window) return;
    for (WinTimerSlot &s : g_slots)
        if (s.window == *window) KillTimer(*window, s.id);
    if ((*window)->event) Evt_destroy(&(*window)->event);
    delete *window;
    *window = nullptr;
}

// Calls the procedure at once, past the queue, so it can overtake messages posted earlier.
long SendMessage(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second) {
    if (!window || !window->procedure) return 0;
    return window->procedure(window, message, first, second);
}

bool PostMessage(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second) {
    if (!window || !window->procedure || !window->event) return false;
    window->queue.push_back({window, message, first, second});
    return Evt_signal(window->event) == 0;
}

// A second call for the same window and id keeps the timer and changes its period. The slot
// address is also the timer's context, which works because g_slots is static.
WinTimerSlot *SetTimer(MessageWindow *window, int id, uint32_t milliseconds) {
    if (!SlotUsable(window, id)) return nullptr;
    WinTimerSlot &s = g_slots[id];
    if (!s.timer) {
        s.window = window;
        s.id = id;
        ThrdRecord *thread = g_hPrimaryThread ? g_hPrimaryThread : THRD_PRIMARY_HANDLE;
        if (Tmr_create(thread, milliseconds, &s, ProcessWinTimer, &s.timer) != 0 || !s.timer) {
            // Frees the slot again, or the id would stay taken by this window without a timer.
            s = {};
            return nullptr;
        }
    } else if (Tmr_setPeriod(s.timer, milliseconds) != 0) {
        return nullptr;
    }
    if (Tmr_setEnabled(s.timer, true) != 0) return nullptr;
    return &s;
}

// Stopping a timer that is not set succeeds too; only a wrong id or another window's slot gives
// false.
bool KillTimer(MessageWindow *window, int id) {
    if (!SlotUsable(window, id)) return false;
    WinTimerSlot &s = g_slots[id];
    if (s.timer) Tmr_destroy(&s.timer);
    s = {};
    return true;
}

void ProcessWinTimer(void *slot, TmrTimer *) {
    auto *s = static_cast<WinTimerSlot *>(slot);
    SendMessage(s->window, WM_TIMER, static_cast<uintptr_t>(s->id), 0);
}

const WinTimerSlot *WinTimer(int id) { return id == 0 || id == 1 ? &g_slots[id] : nullptr; }

uint32_t DPUI_HoursToMs(int32_t hours) {
    // The tick clock is compared modulo 2^32, so a due time more than 2^31 ms
    // ahead would read as past: about 596 hours is the longest period.
    constexpr int64_t kLimit = INT32_MAX;
    if (hours <= 0) return 0;
    // The product is taken in 64 bits because 597 hours, 2149200000 ms, no longer fits an int32_t
    // and is held to 2147483647; 596 hours, 2145600000 ms, passes unchanged.
    return static_cast<uint32_t>(std::min<int64_t>(int64_t(hours) * 3600000, kLimit));
}
