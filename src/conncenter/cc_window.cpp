// The Connection Center window: the session table, the selection, the
// commands and their answers, the time-out warning and the removal of a
// session whose engine has died.
#include "conncenter/cc_lock.h"
#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"
#include "conncenter/cc_time_text.h"

#include "common/error_codes.h"
#include "launch/ui_port.h"
#include "platform/host.h"
#include "platform/message_format.h"
#include "platform/report.h"

#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

enum : unsigned long { kCommandTimeoutMs = 3000, kRefreshPauseMs = 1000 };

struct Row {
    int session;
    int app;  // -1: the session's own row
};

std::unique_ptr<CCXPropertyStore> g_store;
std::vector<CCSession> g_table;
std::vector<Row> g_rows;
int g_selected = -1;  // index into g_rows

// The session the last command named: a dead one is removed by this key,
// whatever _VLM_ICC_COMMAND holds by then.
CCSessionKey g_lastKey;
bool g_haveLastKey = false;

std::unique_ptr<CCLockAttempt> g_removal;
XtIntervalId g_removalTimer = 0;

CCXPropertyStore *store() {
    if (!g_store && ccData.display) {
        Window root = ccData.rootWindow ? ccData.rootWindow : RootWindow(ccData.display, 0);
        g_store = std::make_unique<CCXPropertyStore>(ccData.display, root, ccData.atoms);
        CCSetPropertyStore(g_store.get());
    }
    return g_store.get();
}

XtAppContext app() {
    return ccData.appContext ? ccData.appContext : XtWidgetToApplicationContext(ccWin.shell);
}

void setSensitive(Widget w, bool on) {
    if (w) XtSetSensitive(w, on ? True : False);
}

void setLabel(Widget w, const std::string &text) {
    if (!w) return;
    XmString s = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

void addItem(Widget list, const std::string &text) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
}

std::string shownTime(uint32_t t) { return ccTimeText(t); }

std::string shownAppName(const std::string &name) {
    std::string shown = name.size() > 0 && name[0] == '#' ? name.substr(1) : name;
    if (shown.size() > CC_APP_NAME_SHOWN) shown.resize(CC_APP_NAME_SHOWN);
    return shown;
}

void updateButtons() {
    Widget commands[] = {ccWin.logoff, ccWin.properties, ccWin.disconnect,
                         ccWin.terminate, ccWin.iconify, ccWin.restore};
    if (g_selected < 0 || g_selected >= static_cast<int>(g_rows.size())) {
        for (Widget w : commands) setSensitive(w, false);
        return;
    }
    const Row &row = g_rows[static_cast<size_t>(g_selected)];
    const bool sessionRow = row.app < 0;
    setSensitive(ccWin.properties, sessionRow);
    setSensitive(ccWin.logoff, sessionRow);
    setSensitive(ccWin.disconnect, sessionRow);
    const CCSession &s = g_table[static_cast<size_t>(row.session)];
    setSensitive(ccWin.terminate, !sessionRow && (s.entry.flags & CC_FLAG_TERMINABLE));
    setSensitive(ccWin.iconify, true);
    setSensitive(ccWin.restore, true);
}

void selectRow(int index) {
    g_selected = index;
    Widget lists[] = {ccWin.clientList, ccWin.serverList, ccWin.timeList};
    for (Widget list : lists)
        if (list) XmListSelectPos(list, index + 1, False);
    updateButtons();
}

void emptyLists() {
    Widget lists[] = {ccWin.clientList, ccWin.serverList, ccWin.timeList};
    for (Widget list : lists)
        if (list) XmListDeleteAllItems(list);
    g_rows.clear();
    g_selected = -1;
}

void stopCommandTimer() {
    if (ccData.commandTimer) XtRemoveTimeOut(ccData.commandTimer);
    ccData.commandTimer = 0;
}

void showWarningBox() {
    if (!ccWin.warningBox) return;
    XtManageChild(ccWin.warningBox);
    if (ccWin.warningShell) XtPopup(ccWin.warningShell, XtGrabNone);
    // The test switch names the box on its shell, as the message boxes do.
    const char *hooks = std::getenv("QZCMGR_TEST_HOOKS");
    if (hooks && std::strcmp(hooks, "1") == 0 && ccWin.warningShell && XtIsRealized(ccWin.warningShell)) {
        Display *d = XtDisplay(ccWin.warningShell);
        static const char name[] = "ccWarningBox";
        XChangeProperty(d, XtWindow(ccWin.warningShell), XInternAtom(d, "_QZCMGR_MESSAGE", False), XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(name), sizeof name - 1);
    }
}

void hideWarningBox() {
    if (!ccWin.warningBox) return;
    if (ccWin.warningShell && XtIsRealized(ccWin.warningShell)) {
        Display *d = XtDisplay(ccWin.warningShell);
        XDeleteProperty(d, XtWindow(ccWin.warningShell), XInternAtom(d, "_QZCMGR_MESSAGE", False));
    }
    XtUnmanageChild(ccWin.warningBox);
    if (ccWin.warningShell) XtPopdown(ccWin.warningShell);
}

void commandTimeoutCB(XtPointer, XtIntervalId *) {
    ccData.commandTimer = 0;
    ccData.commandPending = false;
    ccStatusRefreshStop();
    ccPropClose();
    showWarningBox();
}

void startCommandTimer() {
    stopCommandTimer();
    ccData.commandPending = true;
    ccData.commandTimer = XtAppAddTimeOut(app(), kCommandTimeoutMs, commandTimeoutCB, nullptr);
}

enum class Command { Logoff, Disconnect, Terminate, Iconify, Restore, Properties };

void sendCommand(Command which) {
    if (ccData.commandPending) {
        host_error(E_CC_WAIT_PREVIOUS, REPORT_OK, nullptr, nullptr);
        return;
    }
    if (g_selected < 0 || g_selected >= static_cast<int>(g_rows.size()) || !store()) return;
    const Row row = g_rows[static_cast<size_t>(g_selected)];
    const CCSession &s = g_table[static_cast<size_t>(row.session)];
    const bool sessionRow = row.app < 0;
    int code = 0;
    switch (which) {
    case Command::Logoff: code = CC_CMD_LOGOFF; break;
    case Command::Disconnect: code = CC_CMD_DISCONNECT; break;
    case Command::Terminate: code = CC_CMD_TERMINATE; break;
    case Command::Iconify: code = sessionRow ? CC_CMD_SESSION_ICONIFY : CC_CMD_APP_ICONIFY; break;
    case Command::Restore: code = sessionRow ? CC_CMD_SESSION_RESTORE : CC_CMD_APP_RESTORE; break;
    case Command::Properties: code = sessionRow ? CC_CMD_SESSION_PROPERTIES : CC_CMD_APP_PROPERTIES; break;
    }
    // Session commands need a session row, Terminate an application row:
    // the buttons say so, a keyboard activation must not get past it.
    if ((which == Command::Logoff || which == Command::Disconnect || which == Command::Properties) && !sessionRow)
        return;
    if (which == Command::Terminate && sessionRow) return;

    std::vector<uint8_t> command;
    if (sessionRow) {
        command = CCEncodeSessionCommand(s.entry.key, code);
    } else {
        const CCApplication &a = s.applications[static_cast<size_t>(row.app)];
        command = CCEncodeAppCommand(s.entry.key, code, a.startTime, a.name);
    }
    if (which == Command::Properties) {
        ccPropSetShownSession(s);
        ccData.zlcShown = 0;
    }
    if (which != Command::Disconnect) startCommandTimer();
    g_lastKey = s.entry.key;
    g_haveLastKey = true;
    CCWriteCommand(*store(), command);
}

void removalStepCB(XtPointer, XtIntervalId *);

void finishRemoval() {
    g_removalTimer = 0;
    std::unique_ptr<CCLockAttempt> attempt = std::move(g_removal);
    if (attempt->result() == CC_LOCK_FAILED) {
        host_error(E_CC_VLM_LOCK_READ_ERROR, REPORT_OK, nullptr, nullptr);
        return;
    }
    if (g_haveLastKey) CCRemoveSessionEntries(*store(), g_lastKey);
    CCReleaseLock(*store());
    if (attempt->result() == CC_LOCK_TAKEN_AFTER_RESET || attempt->sawCorruptLock())
        host_info(E_CC_VLM_LOCK_CORRUPTED, REPORT_OK, nullptr, nullptr);
}

void removalStepCB(XtPointer, XtIntervalId *) {
    g_removalTimer = 0;
    int wait = 0;
    if (g_removal->Step(&wait)) {
        finishRemoval();
        return;
    }
    // Waiting for the lock from a timer keeps the window answering.
    g_removalTimer = XtAppAddTimeOut(app(), static_cast<unsigned long>(wait), removalStepCB, nullptr);
}

void scrolledCB(Widget scrollBar, XtPointer client, XtPointer) {
    Widget source = reinterpret_cast<Widget>(client);
    (void)scrollBar;
    int top = 1;
    XtVaGetValues(source, XmNtopItemPosition, &top, nullptr);
    Widget lists[] = {ccWin.clientList, ccWin.serverList, ccWin.timeList};
    for (Widget list : lists) {
        if (!list || list == source) continue;
        int other = 1;
        XtVaGetValues(list, XmNtopItemPosition, &other, nullptr);
        if (other != top) XmListSetPos(list, top);
    }
}

} // namespace

const std::vector<CCSession> &ccSessionTable() { return g_table; }
CCPropertyStore *ccStore() { return store(); }
bool ccIsActive() { return ccData.active; }
void ClearCommandPending() { ccData.commandPending = false; }

void ccRefreshCB() {
    if (!store()) return;
    CCSmashProperties(*store());
    // Every engine sees its entries gone and publishes them again.
    host_sleep(kRefreshPauseMs);
}

void ccRefreshCB(Widget, XtPointer, XtPointer) { ccRefreshCB(); }

void ccRefresh() {
    emptyLists();
    g_table.clear();
    if (!store()) return;
    std::vector<uint8_t> sessions, apps;
    if (!CCReadCardinal8(*store(), ccData.atoms[CC_ATOM_SESSION_LIST], &sessions, CC_MAX_PROPERTY_BYTES) ||
        sessions.size() % CC_SESSION_ENTRY_SIZE != 0)
        sessions.clear();
    if (!CCReadCardinal8(*store(), ccData.atoms[CC_ATOM_PUBAPP_LIST], &apps, CC_MAX_PROPERTY_BYTES)) apps.clear();
    CCBuildSessionTable(sessions, apps, ccLookupHostName, &g_table);
    const CCSession *shown = ccPropShownSession();
    if (shown) {
        bool present = false;
        for (const CCSession &s : g_table) present = present || s.entry.key == shown->entry.key;
        if (!present) ccPropOKCB(nullptr, nullptr, nullptr);
    }
}

void ccPopulateLists() {
    if (!ccWin.clientList) return;
    emptyLists();
    size_t apps = 0;
    for (size_t i = 0; i < g_table.size(); ++i) {
        const CCSession &s = g_table[i];
        addItem(ccWin.clientList, s.clientName);
        addItem(ccWin.serverList, s.serverName);
        addItem(ccWin.timeList, shownTime(s.entry.startTime));
        g_rows.push_back({static_cast<int>(i), -1});
        for (size_t k = 0; k < s.applications.size(); ++k) {
            addItem(ccWin.clientList, "");
            addItem(ccWin.serverList, shownAppName(s.applications[k].name));
            addItem(ccWin.timeList, shownTime(s.applications[k].startTime));
            g_rows.push_back({static_cast<int>(i), static_cast<int>(k)});
        }
        apps += s.applications.size();
    }
    if (!g_rows.empty())
        selectRow(0);
    else
        updateButtons();
    char text[256];
    const long numbers[] = {static_cast<long>(g_table.size()), static_cast<long>(apps)};
    qz::FormatMessageText(host_language_string(L_CC_COUNTERS), {}, numbers, text, sizeof text);
    setLabel(ccWin.counters, text);
}

void ccItemSelectedCB(Widget, XtPointer, XtPointer call) {
    XmListCallbackStruct *cbs = static_cast<XmListCallbackStruct *>(call);
    if (!cbs || cbs->item_position < 1) return;
    selectRow(cbs->item_position - 1);
}

void ccAddScrollbarCallbacks() {
    Widget lists[] = {ccWin.clientList, ccWin.serverList, ccWin.timeList};
    for (Widget list : lists) {
        if (!list) continue;
        Widget bar = nullptr;
        XtVaGetValues(XtParent(list), XmNverticalScrollBar, &bar, nullptr);
        if (!bar) continue;
        const char *reasons[] = {XmNvalueChangedCallback, XmNdragCallback, XmNincrementCallback,
                                 XmNdecrementCallback, XmNpageIncrementCallback, XmNpageDecrementCallback,
                                 XmNtoTopCallback, XmNtoBottomCallback};
        for (const char *r : reasons) XtAddCallback(bar, r, scrolledCB, reinterpret_cast<XtPointer>(list));
    }
}

void ccLogoffCB(Widget, XtPointer, XtPointer) { sendCommand(Command::Logoff); }
void ccDisconnectCB(Widget, XtPointer, XtPointer) { sendCommand(Command::Disconnect); }
void ccTerminateCB(Widget, XtPointer, XtPointer) { sendCommand(Command::Terminate); }
void ccIconifyCB(Widget, XtPointer, XtPointer) { sendCommand(Command::Iconify); }
void ccRestoreCB(Widget, XtPointer, XtPointer) { sendCommand(Command::Restore); }
void ccPropertiesCB(Widget, XtPointer, XtPointer) { sendCommand(Command::Properties); }

void ccIccCommandRet() {
    if (!store()) return;
    CCPropertyValue value;
    int error = store()->Get(ccData.atoms[CC_ATOM_ICC_COMMAND_RETURN], 0, 2, false, &value);
    // Any answer ends the wait, whoever it came from.
    ccData.commandPending = false;
    int code;
    uint32_t result;
    if (error || CCDecodeAnswer(value, &code, &result) != 0) return;
    switch (code) {
    case CC_CMD_TERMINATE:
    case CC_CMD_LOGOFF:
        stopCommandTimer();
        if (result != 0) host_error(E_CC_TERMINATION_FAILED, REPORT_OK, nullptr, nullptr);
        break;
    case CC_CMD_SESSION_PROPERTIES:
    case CC_CMD_APP_PROPERTIES:
        stopCommandTimer();
        if (result == CC_RESULT_ALIVE) {
            ccStatusRefreshStop();
            host_info(E_CC_ALIVE, REPORT_OK, nullptr, nullptr);
        } else if (ccWin.propForm) {
            XtManageChild(ccWin.propForm);
            if (ccWin.propShell) XtPopup(ccWin.propShell, XtGrabNone);
        }
        break;
    case 6:
    case 7:
    case 8:
    case 9:
        stopCommandTimer();
        break;
    case 45:
    case 47:
        setLabel(ccWin.zlc, host_language_string(L_ZLC_ON));
        break;
    case 46:
    case 48:
        setLabel(ccWin.zlc, host_language_string(L_ZLC_OFF));
        break;
    default:
        break;
    }
}

void ccWarningRetryCB(Widget, XtPointer, XtPointer) {
    hideWarningBox();
    // Wait once more; the command is not sent again.
    startCommandTimer();
}

void ccWarningCancelCB(Widget, XtPointer, XtPointer) { hideWarningBox(); }

void ccWarningRemoveCB(Widget, XtPointer, XtPointer) {
    hideWarningBox();
    if (g_removal || !store() || !g_haveLastKey) return;
    g_removal = std::make_unique<CCLockAttempt>(*store(), CC_LOCK_TIMEOUT_MS);
    removalStepCB(nullptr, nullptr);
}

void ToolsCCCB(Widget, XtPointer, XtPointer) {
    if (!ccWin.form) return;
    XtManageChild(ccWin.form);
    if (ccWin.shell) XtPopup(ccWin.shell, XtGrabNone);
    if (!ccData.active) {
        ccData.active = true;
        ccRefresh();
        ccPopulateLists();
    }
    if (ccWin.shell) g_uiPort.ReportsOver(ccWin.shell);
}

void ccSendCommandWithTimeout(const CCSessionKey &key, int code) {
    if (!store()) return;
    startCommandTimer();
    g_lastKey = key;
    g_haveLastKey = true;
    CCWriteCommand(*store(), CCEncodeSessionCommand(key, code));
}

void ccNamesArrived() {
    if (!ccData.active) return;
    const int selected = g_selected;
    for (CCSession &s : g_table) {
        s.clientName = CCShownHostName(s.entry.clientAddress, ccLookupHostName);
        s.serverName = CCShownHostName(s.entry.serverAddress, ccLookupHostName);
    }
    ccPopulateLists();
    if (selected >= 0 && selected < static_cast<int>(g_rows.size())) selectRow(selected);
}

void ccOpen() { ToolsCCCB(nullptr, nullptr, nullptr); }

void ccOkButtonCB(Widget, XtPointer, XtPointer) {
    ccStatusRefreshStop();
    ccData.active = false;
    emptyLists();
    g_table.clear();
    ccForgetHostNames();
    // The command time-out keeps running: a dead session is still worth
    // the warning after the window has closed.
    if (ccWin.form) XtUnmanageChild(ccWin.form);
    if (ccWin.shell) XtPopdown(ccWin.shell);
    if (ccWin.topShell) g_uiPort.ReportsOver(ccWin.topShell);
}
