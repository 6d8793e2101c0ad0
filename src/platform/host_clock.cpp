#include "platform/host.h"

#include <atomic>
#include <ctime>
#include <sys/select.h>
#include <sys/time.h>

namespace {

// Monotonic, so that setting the wall clock neither fires nor stalls timers.
int64_t monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t monotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::atomic<int64_t> g_startMs{0};
std::atomic<HostClockFn> g_clock{nullptr};

} // namespace

extern "C" {

void host_init_time(void) { g_startMs = monotonicMs(); }

uint32_t host_getmsec(void) {
    HostClockFn fn = g_clock.load();
    if (fn) return fn();
    // Wraps after about 49.7 days, as a 32-bit tick does.
    return static_cast<uint32_t>(monotonicMs() - g_startMs.load());
}

uint32_t Os_GetTickCountInMs(void) { return host_getmsec(); }

void host_set_clock(HostClockFn fn) { g_clock = fn; }

void host_sleep(uint32_t ms) {
    // A signal (SIGCHLD above all) cuts select short; sleep on to the deadline.
    const int64_t deadline = monotonicUs() + static_cast<int64_t>(ms) * 1000;
    for (;;) {
        int64_t left = deadline - monotonicUs();
        if (left <= 0) return;
        timeval tv;
        tv.tv_sec = static_cast<time_t>(left / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
        // EINTR or an early wake-up: the loop measures what is left.
        select(0, nullptr, nullptr, nullptr, &tv);
    }
}

void Os_Delay(uint32_t ms) { host_sleep(ms); }

void Os_GetDate(OsDate *date) {
    if (!date) return;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    date->day = static_cast<uint8_t>(local.tm_mday);
    date->month = static_cast<uint8_t>(local.tm_mon + 1);
    date->year = static_cast<uint16_t>(local.tm_year + 1900);
}

void Os_GetTime(OsTime *t) {
    if (!t) return;
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    tm local{};
    localtime_r(&now, &local);
    t->hour = static_cast<uint8_t>(local.tm_hour);
    t->minute = static_cast<uint8_t>(local.tm_min);
    t->second = static_cast<uint8_t>(local.tm_sec);
    t->hundredths = static_cast<uint8_t>(tv.tv_usec / 10000);
}

} // extern "C"
