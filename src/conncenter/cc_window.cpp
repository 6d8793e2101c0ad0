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

// A burst of list changes (engines publishing after a Refresh, or a client
// writing in a loop) is read once, this long after its first change.
enum : unsigned long { kCommandTimeoutMs = 3000, kRebuildDelayMs = 100 };

// One line of the three parallel lists, held as indices: session into g_table, app into that
// session's applications. The indices hold only for the table they were made from, so g_rows must
// be filled again whenever g_table changes.
struct Row {
    int session;
    int app;  // -1: the session's own row
};

std::unique_ptr<CCXPropertyStore> g_store;
std::vector<CCSession> g_table;
// Row i stands at Motif list position i + 1 in all three lists.
std::vector<Row> g_rows;
int g_selected = -1;  // index into g_rows

// The session the last command named: a dead one is removed by this key,
// whatever _VLM_ICC_COMMAND holds by then.
CCSessionKey g_lastKey;
bool g_haveLastKey = false;

// Non-null from the Remove button until the lock attempt has ended, which keeps a second removal
// from starting meanwhile.
std::unique_ptr<CCLockAttempt> g_removal;
XtIntervalId g_removalTimer = 0;

// The coalescing of list changes and name arrivals into one fill.
XtIntervalId g_rebuildTimer = 0;
bool g_rebuildPending = false;  // the lists changed: read them again
bool g_renamePending = false;   // names arrived: show them
bool g_cut = false;             // the table is the head of longer lists
std::string g_cutPattern;
// What the table was built from: the same bytes again need no new fill.
std::vector<uint8_t> g_builtSessions, g_builtApps;
// False forces the next rebuildTable to build even when the bytes read equal the stored ones.
bool g_built = false;

// Creates the store on first use, once a display is known, and registers it with
// CCSetPropertyStore; g_store keeps the ownership. Without a display it returns null, so callers
// test the result before they dereference it.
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
    // The label widget keeps its own copy of the string, so ours is freed right after.
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// One call per list: adding items one at a time re-lays the list out each time.
void setItems(Widget list, const std::vector<std::string> &texts) {
    if (!list) return;
    XmListDeleteAllItems(list);
    if (texts.empty()) return;
    std::vector<XmString> items;
    items.reserve(texts.size());
    for (const std::string &t : texts) items.push_back(XmStringCreateLocalized(const_cast<char *>(t.c_str())));
    // Position 0 appends after the last item, so the items keep the order of texts.
    XmListAddItemsUnselected(list, items.data(), static_cast<int>(items.size()), 0);
    for (XmString item : items) XmStringFree(item);
}

std::string shownTime(uint32_t t) { return ccTimeText(t); }

// Drops one leading '#' and then cuts to CC_APP_NAME_SHOWN bytes. This is for display only:
// commands carry the full stored name.
std::string shownAppName(const std::string &name) {
    std::string shown = name.size() > 0 && name[0] == '#' ? name.substr(1) : name;
    if (shown.size() > CC_APP_NAME_SHOWN) shown.resize(CC_APP_NAME_SHOWN);
    return shown;
}

// Sets the command buttons from the selected row. A session row allows logoff, disconnect and
// properties; an application row allows terminate, and only if its session has CC_FLAG_TERMINABLE;
// both allow iconify and restore. Without a valid selection all six are off.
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
    // Motif counts list positions from 1, so row 4 is position 5. False keeps the selection from
    // calling the list's callbacks, which would lead back here through ccItemSelectedCB.
    for (Widget list : lists)
        if (list) XmListSelectPos(list, index + 1, False);
    updateButtons();
}

// Clears the rows together with the widgets' items, so no row is left pointing into a table that
// is about to be replaced or cleared.
void emptyLists() {
    Widget lists[] = {ccWin.clientList, ccWin.serverList, ccWin.timeList};
    for (Widget list : lists)
        if (list) XmListDeleteAllItems(list);
    g_rows.clear();
    g_selected = -1;
}

void stopCommandTimer() {
    if (ccData.commandTimer) XtRemoveTimeOut(ccData.commandTimer);
    // The zero marks the timer as not running; a stale id must not reach XtRemoveTimeOut later.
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
    // Also reached when the box was never built; then there is nothing to undo.
    if (!ccWin.warningBox) return;
    if (ccWin.warningShell && XtIsRealized(ccWin.warningShell)) {
        Display *d = XtDisplay(ccWin.warningShell);
        XDeleteProperty(d, XtWindow(ccWin.warningShell), XInternAtom(d, "_QZCMGR_MESSAGE", False));
    }
    XtUnmanageChild(ccWin.warningBox);
    if (ccWin.warningShell) XtPopdown(ccWin.warningShell);
}

// No answer came in time. Commands are allowed again, the status refresh and the properties window
// are ended, and the warning offers retry, cancel or remove.
void commandTimeoutCB(XtPointer, XtIntervalId *) {
    // An Xt time-out fires once and its id is then spent, so it is forgotten before anything can
    // try to remove it.
    ccData.commandTimer = 0;
    ccData.commandPending = false;
    ccStatusRefreshStop();
    ccPropClose();
    showWarningBox();
}

void startCommandTimer() {
    // Stopping first keeps at most one command timer alive, so an earlier wait cannot raise the
    // warning during a new one.
    stopCommandTimer();
    ccData.commandPending = true;
    ccData.commandTimer = XtAppAddTimeOut(app(), kCommandTimeoutMs, commandTimeoutCB, nullptr);
}

enum class Command { Logoff, Disconnect, Terminate, Iconify, Restore, Properties };

// Turns a button press into a command for the selected row and writes it to the shared property.
// It refuses while another command awaits its answer, and drops a command that does not fit the
// kind of row. The answer comes back later through ccIccCommandRet, or commandTimeoutCB runs
// instead.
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
    // The same button sends a different code for a whole session and for a single application.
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
        // An application command carries the start time and the name besides the session key,
        // which tells apart two applications of the same name started at different times.
        const CCApplication &a = s.applications[static_cast<size_t>(row.app)];
        command = CCEncodeAppCommand(s.entry.key, code, a.startTime, a.name);
    }
    if (which == Command::Properties) {
        // The session is stored now, but the properties window is popped up only when
        // ccIccCommandRet gets a good answer.
        ccPropSetShownSession(s);
        ccData.zlcShown = 0;
    }
    // Disconnect starts no wait, so it sets no pending mark and the next command can follow at
    // once. For the others the mark and the timer are in place before the command is written.
    if (which != Command::Disconnect) startCommandTimer();
    g_lastKey = s.entry.key;
    g_haveLastKey = true;
    CCWriteCommand(*store(), command);
}

void removalStepCB(XtPointer, XtIntervalId *);

// Ends a removal once the lock attempt is over. On failure the lists stay untouched and the lock
// is not released, since it was never obtained.
void finishRemoval() {
    g_removalTimer = 0;
    // Moving the attempt into a local empties g_removal, so a new removal can start, and destroys
    // the attempt on either way out.
    std::unique_ptr<CCLockAttempt> attempt = std::move(g_removal);
    if (attempt->result() == CC_LOCK_FAILED) {
        host_error(E_CC_VLM_LOCK_READ_ERROR, REPORT_OK, nullptr, nullptr);
        return;
    }
    // The entries are removed while the lock is held; releasing it first would let another client
    // change the lists in the middle.
    if (g_haveLastKey) CCRemoveSessionEntries(*store(), g_lastKey);
    CCReleaseLock(*store());
    if (attempt->result() == CC_LOCK_TAKEN_AFTER_RESET || attempt->sawCorruptLock())
        host_info(E_CC_VLM_LOCK_CORRUPTED, REPORT_OK, nullptr, nullptr);
}

// Makes one try for the lock. Step returns true when the attempt is over, successful or not;
// otherwise it gives the milliseconds to wait before the next try.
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

// Brings the other lists to the top position of the list whose scroll bar moved, so that the cells
// of a row stay side by side. The client data is that list, not the bar.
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
        // Lists already in place are left alone, which saves a redraw.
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
    // Every engine sees its entries gone and publishes them again; their
    // changes come back through the event loop.
    CCSmashProperties(*store());
}

void ccRefreshCB(Widget, XtPointer, XtPointer) { ccRefreshCB(); }

namespace {

// Reads both lists, at most CC_LIST_READ_BYTES of each, and builds the table
// of at most CC_MAX_SHOWN_ROWS rows. False when the lists are as last built.
bool rebuildTable() {
    // Either list that cannot be read counts as empty, and so does a session list whose full
    // length is not a multiple of the entry size. The other list is still used.
    std::vector<uint8_t> sessions, apps;
    size_t sessionTotal = 0, appTotal = 0;
    if (!CCReadCardinal8Prefix(*store(), ccData.atoms[CC_ATOM_SESSION_LIST], &sessions, CC_LIST_READ_BYTES,
                               &sessionTotal) ||
        sessionTotal % CC_SESSION_ENTRY_SIZE != 0) {
        sessions.clear();
        sessionTotal = 0;
    }
    // Whole entries only; a cut application list ends with a part of one,
    // which its decoder leaves out.
    sessions.resize(sessions.size() - sessions.size() % CC_SESSION_ENTRY_SIZE);
    if (!CCReadCardinal8Prefix(*store(), ccData.atoms[CC_ATOM_PUBAPP_LIST], &apps, CC_LIST_READ_BYTES, &appTotal)) {
        apps.clear();
        appTotal = 0;
    }
    // Returning before g_table is touched keeps the rows and the selection valid, and the caller
    // then skips the fill.
    if (g_built && sessions == g_builtSessions && apps == g_builtApps) return false;
    // Fewer bytes kept than the property holds means that the table shows only the head of a list.
    g_cut = sessions.size() < sessionTotal || apps.size() < appTotal;
    CCBuildSessionTable(sessions, apps, ccLookupHostName, &g_table);
    g_builtSessions = std::move(sessions);
    g_builtApps = std::move(apps);
    g_built = true;
    size_t rows = 0;
    // Counts one row for each session plus one for each of its applications, and cuts at
    // CC_MAX_SHOWN_ROWS. With a limit of 1000 and three sessions of 600 applications, the first
    // takes 601 rows, the second its own row and 398 applications, and the third is dropped.
    for (size_t i = 0; i < g_table.size(); ++i) {
        std::vector<CCApplication> &a = g_table[i].applications;
        if (rows + 1 > CC_MAX_SHOWN_ROWS) {
            g_table.resize(i);
            g_cut = true;
            break;
        }
        rows += 1;
        if (rows + a.size() > CC_MAX_SHOWN_ROWS) {
            // The session's own row is already counted in rows, so the difference is what remains
            // for its applications; it can be 0.
            a.resize(CC_MAX_SHOWN_ROWS - rows);
            g_cut = true;
        }
        rows += a.size();
    }
    // Once the session in the properties window is no longer in the table, ccPropOKCB is called as
    // if its button had been pressed.
    const CCSession *shown = ccPropShownSession();
    if (shown) {
        bool present = false;
        for (const CCSession &s : g_table) present = present || s.entry.key == shown->entry.key;
        if (!present) ccPropOKCB(nullptr, nullptr, nullptr);
    }
    return true;
}

// Looks the names up again for the table as it stands. Sessions and applications keep their
// places, so row numbers mean the same before and after.
void renameRows() {
    for (CCSession &s : g_table) {
        s.clientName = CCShownHostName(s.entry.clientAddress, ccLookupHostName);
        s.serverName = CCShownHostName(s.entry.serverAddress, ccLookupHostName);
    }
}

// Draws g_table into the three lists and rebuilds g_rows alongside, pushing one entry to each per
// row so that their indices agree. It selects the first row, so a caller that wants to keep
// another selection must restore it afterwards. Last come the counters and the cut note.
void fillLists() {
    if (!ccWin.clientList) return;
    emptyLists();
    std::vector<std::string> clients, servers, times;
    size_t apps = 0;
    for (size_t i = 0; i < g_table.size(); ++i) {
        const CCSession &s = g_table[i];
        clients.push_back(s.clientName);
        servers.push_back(s.serverName);
        times.push_back(shownTime(s.entry.startTime));
        g_rows.push_back({static_cast<int>(i), -1});
        for (size_t k = 0; k < s.applications.size(); ++k) {
            // An application row leaves the client column blank and shows its name in the server
            // column.
            clients.emplace_back();
            servers.push_back(shownAppName(s.applications[k].name));
            times.push_back(shownTime(s.applications[k].startTime));
            g_rows.push_back({static_cast<int>(i), static_cast<int>(k)});
        }
        apps += s.applications.size();
    }
    setItems(ccWin.clientList, clients);
    setItems(ccWin.serverList, servers);
    setItems(ccWin.timeList, times);
    if (!g_rows.empty())
        selectRow(0);
    else
        updateButtons();
    // The buffer is used in turn for the counters and the note; setLabel copies it before it is
    // overwritten.
    char text[256];
    const long numbers[] = {static_cast<long>(g_table.size()), static_cast<long>(apps)};
    qz::FormatMessageText(host_language_string(L_CC_COUNTERS), {}, numbers, text, sizeof text);
    setLabel(ccWin.counters, text);
    std::string note = " ";
    if (g_cut) {
        const long shownRows[] = {static_cast<long>(g_rows.size())};
        // The pattern is the note's own label text as saved by ccKeepCutNotePattern, filled in
        // with the number of rows shown.
        qz::FormatMessageText(g_cutPattern.c_str(), {}, shownRows, text, sizeof text);
        note = text;
    }
    setLabel(ccWin.cutNote, note);
}

// Clears the flags as well as the timer, so that an old request cannot slip into the next
// scheduled fill.
void cancelRebuild() {
    if (g_rebuildTimer) XtRemoveTimeOut(g_rebuildTimer);
    g_rebuildTimer = 0;
    g_rebuildPending = g_renamePending = false;
}

// The fill once a burst is over: the lists read again when they changed,
// otherwise only the names that arrived meanwhile shown.
void rebuildCB(XtPointer, XtIntervalId *) {
    g_rebuildTimer = 0;
    // The flags are taken and cleared before the work, so a change reported during the fill
    // schedules a new one.
    const bool reread = g_rebuildPending, rename = g_renamePending;
    g_rebuildPending = g_renamePending = false;
    if (!ccData.active || !store()) return;
    // A rebuilt table already has the names known by now, so the rename is skipped. If the lists
    // turn out unchanged, a pending rename is still done below.
    if (reread && rebuildTable()) {
        fillLists();
        return;
    }
    if (!rename) return;
    // fillLists resets the selection to the first row, so it is kept here and put back after the
    // new names are drawn.
    const int selected = g_selected;
    renameRows();
    fillLists();
    if (selected >= 0 && selected < static_cast<int>(g_rows.size())) selectRow(selected);
}

void scheduleFill(bool reread) {
    if (reread)
        g_rebuildPending = true;
    else
        g_renamePending = true;
    // A running timer is not restarted, so a steady stream of changes cannot put the fill off
    // forever. Changes at 0, 40 and 90 ms share one fill at about 100 ms; one at 120 ms starts a
    // new wait.
    if (!g_rebuildTimer) g_rebuildTimer = XtAppAddTimeOut(app(), kRebuildDelayMs, rebuildCB, nullptr);
}

// Opening the window fills it at once.
void rebuildNow() {
    // The immediate read covers whatever a pending timer was going to do.
    cancelRebuild();
    g_built = false;
    if (store()) rebuildTable();
    fillLists();
}

} // namespace

bool ccListsCut() { return g_cut; }

// Must run before the first fillLists, which overwrites the label; after that the pattern would be
// lost.
void ccKeepCutNotePattern() {
    if (!ccWin.cutNote) return;
    XmString s = nullptr;
    XtVaGetValues(ccWin.cutNote, XmNlabelString, &s, nullptr);
    char *text = s ? static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                          XmOUTPUT_ALL))
                   : nullptr;
    g_cutPattern = text ? text : "";
    XtFree(text);
    // XtVaGetValues hands out a copy of a label's string, which the caller must free, as it must
    // the text from XmStringUnparse.
    if (s) XmStringFree(s);
    setLabel(ccWin.cutNote, " ");
}

// Only schedules the reading. The table stays as it was until rebuildCB runs.
void ccRefresh() {
    if (!ccData.active) return;
    scheduleFill(true);
}

// Called right after ccRefresh on a list change, it normally finds the timer running and leaves
// the drawing to rebuildCB.
void ccPopulateLists() {
    // The pending fill shows the new table; the old one is not worth drawing.
    if (g_rebuildTimer) return;
    fillLists();
}

void ccItemSelectedCB(Widget, XtPointer, XtPointer call) {
    XmListCallbackStruct *cbs = static_cast<XmListCallbackStruct *>(call);
    if (!cbs || cbs->item_position < 1) return;
    // A click in one list selects the same row in all three; position 5 becomes row 4.
    selectRow(cbs->item_position - 1);
}

void ccAddScrollbarCallbacks() {
    Widget lists[] = {ccWin.clientList, ccWin.serverList, ccWin.timeList};
    for (Widget list : lists) {
        if (!list) continue;
        Widget bar = nullptr;
        // The bar belongs to the scrolled window around the list, hence the parent.
        XtVaGetValues(XtParent(list), XmNverticalScrollBar, &bar, nullptr);
        if (!bar) continue;
        // Motif reports dragging, arrow steps, page steps and jumps to the ends as separate
        // reasons; with one left out, that kind of move could leave the lists out of step.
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

// Reads the answer property and acts on its code. An answer that cannot be read or decoded only
// clears the pending mark.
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
        // For logoff and terminate a result other than 0 means failure and is reported to the
        // user.
        if (result != 0) host_error(E_CC_TERMINATION_FAILED, REPORT_OK, nullptr, nullptr);
        break;
    case CC_CMD_SESSION_PROPERTIES:
    case CC_CMD_APP_PROPERTIES:
        stopCommandTimer();
        // CC_RESULT_ALIVE brings a message instead of the properties window, and the status
        // refresh stops because there is no window to update.
        if (result == CC_RESULT_ALIVE) {
            ccStatusRefreshStop();
            host_info(E_CC_ALIVE, REPORT_OK, nullptr, nullptr);
        } else if (ccWin.propForm) {
            XtManageChild(ccWin.propForm);
            if (ccWin.propShell) XtPopup(ccWin.propShell, XtGrabNone);
        }
        break;
    // These answers only end the time-out; their result is not looked at.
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

// commandTimeoutCB has already cleared the pending mark and the timer, so closing the box is
// enough.
void ccWarningCancelCB(Widget, XtPointer, XtPointer) { hideWarningBox(); }

void ccWarningRemoveCB(Widget, XtPointer, XtPointer) {
    hideWarningBox();
    // Needs a session named by an earlier command, and does nothing while a removal is still
    // waiting for the lock.
    if (g_removal || !store() || !g_haveLastKey) return;
    g_removal = std::make_unique<CCLockAttempt>(*store(), CC_LOCK_TIMEOUT_MS);
    // The first try is made at once; only if the lock is busy does a timer carry on.
    removalStepCB(nullptr, nullptr);
}

void ToolsCCCB(Widget, XtPointer, XtPointer) {
    if (!ccWin.form) return;
    XtManageChild(ccWin.form);
    if (ccWin.shell) XtPopup(ccWin.shell, XtGrabNone);
    // Choosing the menu entry while the window is open only brings it up again; table and
    // selection stay as they are.
    if (!ccData.active) {
        ccData.active = true;
        rebuildNow();
    }
    if (ccWin.shell) g_uiPort.ReportsOver(ccWin.shell);
}

// Sends a session command by key, without using the selected row. The key is remembered, so Remove
// in the warning box then applies to this session.
void ccSendCommandWithTimeout(const CCSessionKey &key, int code) {
    if (!store()) return;
    startCommandTimer();
    g_lastKey = key;
    g_haveLastKey = true;
    CCWriteCommand(*store(), CCEncodeSessionCommand(key, code));
}

void ccNamesArrived() {
    // Names come one by one: one fill for all that arrive together.
    if (ccData.active) scheduleFill(false);
}

void ccOpen() { ToolsCCCB(nullptr, nullptr, nullptr); }

// Closes the window and drops what it showed, so that the next opening reads everything afresh.
void ccOkButtonCB(Widget, XtPointer, XtPointer) {
    ccStatusRefreshStop();
    // Cleared before the pending fill is cancelled: from here on ccRefresh and ccNamesArrived
    // schedule nothing more.
    ccData.active = false;
    cancelRebuild();
    emptyLists();
    g_table.clear();
    g_built = false;
    g_builtSessions.clear();
    g_builtApps.clear();
    ccForgetHostNames();
    // The command time-out keeps running: a dead session is still worth
    // the warning after the window has closed.
    if (ccWin.form) XtUnmanageChild(ccWin.form);
    if (ccWin.shell) XtPopdown(ccWin.shell);
    // Reports go back over the main window, as the shell they were placed over is now hidden.
    if (ccWin.topShell) g_uiPort.ReportsOver(ccWin.topShell);
}
