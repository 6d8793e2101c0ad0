/*
 * Collects X errors in a handler that makes no X calls, and hands them out later. While a trap is
 * open, an error goes to the innermost trap, whose code XMUntrapXErrors returns; otherwise it is
 * queued until XMReportPendingXErrors reports it. Traps nest, so each trap call needs a matching
 * untrap.
 */
#include "ui/x_errors.h"

#include <cstdio>
#include <cstring>

#include "common/error_codes.h"
#include "platform/report.h"

namespace {

// X error records, kept without touching X inside the handler.
struct XErrorRecord {
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
    XID resource;
};
constexpr int kQueued = 16;
constexpr int kTrapLevels = 8;
XErrorRecord g_queue[kQueued];
int g_queued = 0;
int g_dropped = 0;
int g_trapDepth = 0;
int g_trapFirst[kTrapLevels];

int RecordXError(Display *, XErrorEvent *e) {
    if (g_trapDepth > 0) {
        // Depth 1 uses slot 0; depths beyond 8 share slot 7, and their own untrap returns 0.
        int level = g_trapDepth <= kTrapLevels ? g_trapDepth - 1 : kTrapLevels - 1;
        if (!g_trapFirst[level]) g_trapFirst[level] = e->error_code;
        return 0;
    }
    if (g_queued < kQueued) g_queue[g_queued++] = {e->error_code, e->request_code, e->minor_code, e->resourceid};
    else ++g_dropped;
    return 0;
}

} // namespace

extern "C" {

void XMInstallXErrorHandler(void) { XSetErrorHandler(RecordXError); }

void XMTrapXErrors(Display *display) {
    XSync(display, False); // earlier errors belong to no trap
    if (g_trapDepth < kTrapLevels) g_trapFirst[g_trapDepth] = 0;
    ++g_trapDepth;
}

int XMUntrapXErrors(Display *display) {
    if (g_trapDepth == 0) return 0;
    // Errors arrive asynchronously, so the trap stays open until the server has answered all
    // earlier requests.
    XSync(display, False);
    --g_trapDepth;
    return g_trapDepth < kTrapLevels ? g_trapFirst[g_trapDepth] : 0;
}

int XMReportPendingXErrors(Display *display) {
    XErrorRecord pending[kQueued];
    int count = g_queued;
    int dropped = g_dropped;
    // Copied and reset before reporting, so errors raised meanwhile queue up for the next call.
    std::memcpy(pending, g_queue, sizeof(XErrorRecord) * size_t(count));
    g_queued = 0;
    g_dropped = 0;
    for (int i = 0; i < count; ++i) {
        char what[256];
        char where[128];
        XGetErrorText(display, pending[i].errorCode, what, sizeof what);
        std::snprintf(where, sizeof where, "request %u.%u, resource 0x%lx%s", pending[i].requestCode,
                      pending[i].minorCode, static_cast<unsigned long>(pending[i].resource),
                      i == count - 1 && dropped ? ", and further errors" : "");
        host_error(E_XERROR, REPORT_OK, what, where);
    }
    return count;
}

} // extern "C"
