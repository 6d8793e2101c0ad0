// The session properties window: the status record an engine writes on a
// properties command, shown with counters relative to the last reset, and
// asked for again every second while the window is up.
#include "conncenter/cc_lock.h"
#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"

#include "common/error_codes.h"
#include "platform/message_format.h"
#include "platform/report.h"

#include <Xm/Xm.h>

#include <memory>
#include <string>

namespace {

enum : unsigned long { kStatusRefreshMs = 1000 };

// Null while no session is shown. statusTickCB and ccSessionStatus both do nothing in that state,
// so clearing it also ends the polling.
std::unique_ptr<CCSession> g_shown;
CCStatusRecord g_record;
bool g_haveRecord = false;
// What the byte-per-frame labels show; kept when a divisor is 0.
std::string g_bpfIn = "0", g_bpfOut = "0";

// A null widget is skipped, so labels can be set before the window has been built. The label
// widget keeps its own copy of the XmString, which is why it is freed right after the call.
void setLabel(Widget w, const std::string &text) {
    if (!w) return;
    XmString s = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

std::string number(uint32_t value) { return std::to_string(value); }

// Domain CORP with user ann gives CORP\ann, a domain alone gives CORP\?, and a user alone is shown
// without a backslash. With neither the text is empty.
std::string userText(const CCStatusRecord &r) {
    if (!r.domain.empty() && !r.user.empty()) return r.domain + "\\" + r.user;
    if (!r.domain.empty()) return r.domain + "\\?";
    return r.user;
}

void statusTickCB(XtPointer, XtIntervalId *) {
    // Xt timeouts fire once and this one has just expired, so its id is cleared before
    // ccStatusRefreshStop could try to remove it.
    ccData.statusTimer = 0;
    if (!ccData.statusRefreshActive || !g_shown || !ccStore()) return;
    // Sent as any command is: an engine that stops answering gets the warning.
    if (!ccData.commandPending) ccSendCommandWithTimeout(g_shown->entry.key, CC_CMD_SESSION_PROPERTIES);
    // Armed again even when a pending command kept this tick from sending, so polling resumes once
    // that command is finished.
    ccData.statusTimer = XtAppAddTimeOut(ccData.appContext, kStatusRefreshMs, statusTickCB, nullptr);
}

} // namespace

void ccPropSetShownSession(const CCSession &session) {
    // The same session only gets its entry and applications refreshed and keeps its record.
    // Another key drops the record, so the counters of the previous session are not shown under
    // the new one.
    if (g_shown && g_shown->entry.key == session.entry.key) {
        *g_shown = session;
        return;
    }
    g_shown = std::make_unique<CCSession>(session);
    g_haveRecord = false;
}

// The pointer belongs to g_shown: it dies when another session is set or ccPropOKCB runs.
const CCSession *ccPropShownSession() { return g_shown.get(); }

bool ccPropShowsSession(const CCSessionKey &key) { return g_shown && g_shown->entry.key == key; }

void ccStatusRefreshStop() {
    ccData.statusRefreshActive = false;
    if (ccData.statusTimer) XtRemoveTimeOut(ccData.statusTimer);
    ccData.statusTimer = 0;
}

// Takes down only the widgets. The timer, the shown session and the baselines are left to
// ccPropOKCB.
void ccPropClose() {
    if (ccWin.propForm) XtUnmanageChild(ccWin.propForm);
    if (ccWin.propShell) XtPopdown(ccWin.propShell);
}

void ccPropShowRecord() {
    if (!g_haveRecord) return;
    const CCStatusRecord &r = g_record;
    setLabel(ccWin.server, r.serverName);
    setLabel(ccWin.user, userText(r));
    std::string encryption = r.encryption;
    if (r.sslValue != 0) {
        char suffix[256];
        const long numbers[] = {static_cast<long>(r.sslValue)};
        qz::FormatMessageText(host_language_string(L_SSL_APP_SUFFIX), {}, numbers, suffix, sizeof suffix);
        encryption += ": ";
        encryption += suffix;
    }
    setLabel(ccWin.encryption, encryption);
    setLabel(ccWin.clientVersion, r.clientVersion);
    // Modular: a counter that wrapped since the reset still shows its growth.
    const uint32_t framesIn = r.framesIn - ccData.baselines[0], framesOut = r.framesOut - ccData.baselines[1];
    // With a baseline of 4294967290 and a counter that wrapped to 4, the growth shown is 10.
    const uint32_t bytesIn = r.bytesIn - ccData.baselines[2], bytesOut = r.bytesOut - ccData.baselines[3];
    const uint32_t errorsIn = r.frameErrorsIn - ccData.baselines[4];
    const uint32_t errorsOut = r.frameErrorsOut - ccData.baselines[5];
    setLabel(ccWin.framesI, number(framesIn));
    setLabel(ccWin.framesO, number(framesOut));
    setLabel(ccWin.bytesI, number(bytesIn));
    setLabel(ccWin.bytesO, number(bytesOut));
    setLabel(ccWin.frameEI, number(errorsIn));
    setLabel(ccWin.frameEO, number(errorsOut));
    // Integer division: 1000 bytes in 3 frames shows 333. With no frames but some bytes since the
    // reset, the previous text stays.
    if (framesIn != 0)
        g_bpfIn = number(bytesIn / framesIn);
    else if (bytesIn == 0)
        g_bpfIn.assign(1, '0');
    if (framesOut != 0)
        g_bpfOut = number(bytesOut / framesOut);
    else if (bytesOut == 0)
        g_bpfOut.assign(1, '0');
    setLabel(ccWin.bpfI, g_bpfIn);
    setLabel(ccWin.bpfO, g_bpfOut);
    if (ccData.zlcShown == 0 && r.latencyReduction != 0) {
        ccData.zlcShown = static_cast<int>(r.latencyReduction);
        setLabel(ccWin.zlc, host_language_string(r.latencyReduction == 1 ? L_ZLC_ON : L_ZLC_OFF));
    }
}

void ccSessionStatus() {
    if (!ccStore() || !g_shown) return;
    std::vector<uint8_t> bytes;
    CCStatusRecord record;
    // An absent property reads successfully as zero bytes; the decoder then refuses it as too
    // short. Decoding into a local record keeps the last good one on display after any failure.
    if (!CCReadCardinal8(*ccStore(), ccData.atoms[CC_ATOM_SESSION_STATUS], &bytes, CC_MAX_PROPERTY_BYTES) ||
        CCDecodeStatusRecord(bytes, &record) != 0)
        return;
    g_record = record;
    g_haveRecord = true;
    ccPropShowRecord();
    // Only the first record starts the timer. Later ones find the flag set, so a single chain of
    // ticks runs.
    if (!ccData.statusRefreshActive) {
        ccData.statusRefreshActive = true;
        if (ccData.statusTimer) XtRemoveTimeOut(ccData.statusTimer);
        ccData.statusTimer = XtAppAddTimeOut(ccData.appContext, kStatusRefreshMs, statusTickCB, nullptr);
    }
}

void ccPropResetCB(Widget, XtPointer, XtPointer) {
    if (!g_haveRecord) return;
    const CCStatusRecord &r = g_record;
    // The order must match the baseline indexes that ccPropShowRecord subtracts.
    const uint32_t now[6] = {r.framesIn, r.framesOut, r.bytesIn, r.bytesOut, r.frameErrorsIn, r.frameErrorsOut};
    for (int i = 0; i < 6; ++i) ccData.baselines[i] = now[i];
    ccPropShowRecord();
}

// Clearing the baselines makes the next session start from its engine's own totals.
void ccPropOKCB(Widget, XtPointer, XtPointer) {
    ccStatusRefreshStop();
    ccPropClose();
    g_shown.reset();
    g_haveRecord = false;
    for (uint32_t &b : ccData.baselines) b = 0;
    g_bpfIn.assign(1, '0');
    g_bpfOut.assign(1, '0');
}
