// The connection properties dialog: opening, pages, OK, Apply and Cancel.
// Every control writes into CurrentConnData as it changes; OK and Apply check
// every page and save the entry as a whole.
#include "ui/props_dialog.h"

#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <Xm/DialogS.h>

#include <cstring>
#include <string>

#include "browse/enumerate_servers.h"
#include "common/error_codes.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "platform/report.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/props_rules.h"
#include "ui/props_widgets.h"
#include "ui/window_records.h"

namespace qz::ui::props {

// One set of widgets and one state serve the whole program; st.up keeps a second opening from
// taking them over.
Widgets w;
State st;

namespace {

// Indexed by the NUM_ ids; CommitNumeric passes these limits to the numeric check.
const uint32_t kNumericMax[NUM_COUNT] = {65535, 65535, 0xffffffffu, 65535, 0xffffffffu, 0xffffffffu};

// Gives the address of the setting behind a numeric field: 16-bit settings come back through
// narrow with a null result, the others as the result with narrow null. Callers must therefore
// test narrow first. An id not listed falls to the reconnect delay.
uint32_t *NumericTarget(int id, uint16_t **narrow) {
    ConnData &d = CurrentConnData;
    *narrow = nullptr;
    switch (id) {
    case NUM_WIDTH: *narrow = &d.desiredHRes; return nullptr;
    case NUM_HEIGHT: *narrow = &d.desiredVRes; return nullptr;
    case NUM_PERCENT: return &d.screenPercent;
    case NUM_PROXY_PORT: return reinterpret_cast<uint32_t *>(&d.proxy.port);
    case NUM_RETRIES: return &d.transportReconnectRetries;
    default: return &d.transportReconnectDelay;
    }
}

uint32_t NumericValue(int id) {
    uint16_t *narrow;
    uint32_t *wide = NumericTarget(id, &narrow);
    return narrow ? *narrow : *wide;
}

void StoreNumeric(int id, uint32_t value) {
    uint16_t *narrow;
    uint32_t *wide = NumericTarget(id, &narrow);
    if (narrow)
        *narrow = static_cast<uint16_t>(value);
    else
        *wide = value;
    // The port is also remembered for the current proxy type, secure and SOCKS separately.
    if (id == NUM_PROXY_PORT) {
        if (CurrentConnData.proxy.type == PROXY_TYPE_SECURE) st.securePort = value;
        if (CurrentConnData.proxy.type == PROXY_TYPE_SOCKS) st.socksPort = value;
    }
}

// The numeric rule on one field; false when it left the field empty.
bool CommitNumeric(int id) {
    Widget f = w.numeric[id];
    // A greyed-out field is not checked and does not count as empty.
    if (!XtIsSensitive(f)) return true;
    std::string text = FieldText(f);
    NumericOutcome o = CheckNumericText(text, kNumericMax[id], XmTextFieldGetInsertionPosition(f));
    switch (o.action) {
    case NumericAction::Accept:
        StoreNumeric(id, o.value);
        return true;
    case NumericAction::Empty:
        // The stored setting keeps its old value; only the field is emptied.
        SetFieldText(f, "");
        return false;
    case NumericAction::Restore: {
        // Puts the stored value back in place of the rejected text. A cursor that is negative or
        // beyond the new end goes to the end: position 5 in "80" becomes 2.
        SetNumericField(f, NumericValue(id));
        XmTextPosition end = XmTextFieldGetLastPosition(f);
        XmTextFieldSetInsertionPosition(f, o.cursor < 0 || o.cursor > end ? end : o.cursor);
        return true;
    }
    case NumericAction::LeaveEmpty:
        return false;
    }
    return true;
}

// Looks at fields the user can act on: a greyed-out field, or one whose grandparent widget is
// unmanaged, does not hold back Apply.
bool AnyNumericEmpty() {
    for (Widget f : w.numeric)
        if (XtIsSensitive(f) && XtIsManaged(XtParent(XtParent(f))) && FieldText(f).empty()) return true;
    return false;
}

void ReloadList(const char *description) {
    bool found = false;
    ReadConnections(description, &found);
}

// Takes the dialog down after OK or Cancel and drops what belongs to this session: pending server
// locations, the typed password and the browse overrides.
void PopDown() {
    XtUnmanageChild(w.servSelBox);
    XtUnmanageChild(w.assocSelBox);
    XtUnmanageChild(w.mainForm);
    XtPopdown(w.shell);
    st.up = false;
    st.havePendingTcp = st.havePendingHttp = false;
    st.pendingTcp.clear();
    st.pendingHttp.clear();
    SetPendingServerLocations(nullptr, nullptr);
    w.password.text.Clear();
    ClearBrowseOverrides();
    SetMainWindowSensitive(true);
    // Open moved the message boxes under this dialog's shell; they now go under yraDialog's shell
    // again.
    if (yraDialog && yraDialog->shell) XMErrorInfoReparent(yraDialog->shell);
}

// A new entry starts with both buttons off until Changed allows them. A copy can be applied
// straight away, without an edit, while an edited entry starts with Apply off.
void InitialButtons() {
    bool ok = st.mode != MODE_NEW;
    XtSetSensitive(w.ok, ok && OkAllowed(CurrentConnData.description, CurrentConnData.address));
    XtSetSensitive(w.apply, st.mode == MODE_COPY);
}

// Shows the dialog for whatever CurrentConnData holds, so callers load or initialise the entry
// first. Controls are filled before the window is shown.
bool Open(int mode) {
    st.mode = mode;
    if (propDialog) propDialog->kind = mode;
    st.havePendingTcp = st.havePendingHttp = false;
    st.pendingTcp.clear();
    st.pendingHttp.clear();
    SetPendingServerLocations(nullptr, nullptr);
    FillControls();
    ShowPage(PAGE_NETWORK);
    InitialButtons();
    SetMainWindowSensitive(false);
    st.up = true;
    XtManageChild(w.mainForm);
    qz::ui::kit::PlaceBesideMainWindow(w.shell, w.mainForm);
    // The popup takes no grab; the main window is blocked by being made insensitive instead.
    XtPopup(w.shell, XtGrabNone);
    // Message boxes raised from here on belong to this shell and stand above it. If a modal loop
    // is running, the move is postponed.
    XMErrorInfoReparent(w.shell);
    XmProcessTraversal(w.descrFld, XmTRAVERSE_CURRENT);
    return true;
}

bool Reload(const char *description) {
    if (!description || !*description) description = CurrentConnData.description;
    // Copied because description may be CurrentConnData's own string, and the name is still needed
    // after the read, for the error.
    std::string name = description ? description : "";
    bool found = false;
    ReadConnections(name.c_str(), &found);
    if (!found) host_error(E_CSM_CONNECTION_NOTFOUND, REPORT_OK, name.c_str(), nullptr);
    return found;
}

// The save behind OK and Apply; false leaves the dialog as it is.
bool Save() {
    // A button can be triggered while a field still has the focus, so typed values are stored
    // before anything is checked.
    CommitFocusedFields();
    int failedPage = 0;
    if (!ValidateAll(&failedPage)) return false;
    ConnData &d = CurrentConnData;
    // Pending server locations are kept apart from the entry until now; without a pending edit the
    // entry's own address stays.
    if (st.havePendingTcp) std::snprintf(d.locTcpBrowserAddress, sizeof d.locTcpBrowserAddress, "%s", st.pendingTcp.c_str());
    if (st.havePendingHttp)
        std::snprintf(d.locHttpBrowserAddress, sizeof d.locHttpBrowserAddress, "%s", st.pendingHttp.c_str());
    // A published application is stored as its address behind a number sign: address "Calc" gives
    // "#Calc". The precision leaves two bytes, one for the sign and one for the terminator.
    if (st.publishedApp)
        std::snprintf(d.initialProgram, sizeof d.initialProgram, "#%.*s", static_cast<int>(sizeof d.initialProgram - 2), d.address);
    // An entry being edited is rewritten; a new one or a copy is written as a further entry.
    bool written = st.mode == MODE_EDIT ? WriteEditedConnData() : WriteConnData();
    if (!written) return false;
    // Kept as a copy, since the reload below reads the connections again and CurrentConnData may
    // change with it.
    std::string saved = d.description ? d.description : "";
    // Reached only after a successful write, so a failed save keeps the pending locations for the
    // next attempt.
    st.havePendingTcp = st.havePendingHttp = false;
    st.pendingTcp.clear();
    st.pendingHttp.clear();
    SetPendingServerLocations(nullptr, nullptr);
    ReloadList(saved.c_str());
    MainShowSavedEntry(saved.c_str());
    return true;
}

} // namespace

// Sets the text without the callbacks treating it as an edit. The previous value of filling is
// restored, not simply false, so calls made inside FillControls do not end its quiet phase early.
void SetFieldText(Widget field, const char *text) {
    bool was = st.filling;
    st.filling = true;
    XmTextFieldSetString(field, const_cast<char *>(text ? text : ""));
    XmTextFieldSetInsertionPosition(field, XmTextFieldGetLastPosition(field));
    st.filling = was;
}

void SetNumericField(Widget field, uint32_t value) { SetFieldText(field, std::to_string(value).c_str()); }

void ShowPage(int page) {
    // Pages are numbered from 1; a number out of range shows the network page.
    if (page < 1 || page > PAGE_COUNT) page = PAGE_NETWORK;
    for (int p = 1; p <= PAGE_COUNT; ++p)
        if (p != page) XtUnmanageChild(w.pages[p]);
    Show(w.winModes[3], st.publishedApp);
    XtManageChild(w.pages[page]);
    SetMenuHistory(w.selectMenu, w.pageButtons[page]);
    st.page = page;
    if (propDialog) propDialog->currentPage = page;
}

// Brings OK and Apply up to date after an edit. Apply needs both a difference from the saved entry
// and no empty numeric field.
void Changed() {
    if (st.filling) return;
    UpdateBrowseOverrides();
    XtSetSensitive(w.ok, OkAllowed(CurrentConnData.description, CurrentConnData.address));
    XtSetSensitive(w.apply, ConnectionDataHasChanged() && !AnyNumericEmpty());
}

void FillControls() {
    // Filling the controls triggers their callbacks; the flag stops those from counting as edits.
    // Changed is silent meanwhile, which is why the browse overrides are updated separately at the
    // end.
    st.filling = true;
    ReadClientSettings();
    FillNetworkPage();
    FillWindowPage();
    FillColours();
    FillConnectionPage();
    FillCredentialsPage();
    FillReconnectPage();
    FillProxyPage();
    FillFileTypesPage();
    UpdateServerLocation();
    st.filling = false;
    UpdateBrowseOverrides();
}

void CommitFocusedFields() {
    // Goes through all numeric fields instead of finding the focused one. The results are ignored
    // here; ValidateAll does the checks that can stop a save.
    for (int id = 0; id < NUM_COUNT; ++id) CommitNumeric(id);
    if (XtIsSensitive(w.servLocFld)) PropServLocFldLFCB(w.servLocFld, nullptr, nullptr);
}

bool ValidateAll(int *failedPage) {
    ConnData &d = CurrentConnData;
    *failedPage = 0;
    // Turns back to the network page without a message.
    if (!OkAllowed(d.description, d.address)) {
        *failedPage = PAGE_NETWORK;
        ShowPage(PAGE_NETWORK);
        return false;
    }
    int error = 0;
    // Only the fields of the chosen size mode are checked, so leftovers in the others do not block
    // a save. The proxy is looked at only if this passes, so one error is reported at a time.
    if (d.windowSizeMode == 0)
        error = CheckFixedSize(FieldText(w.numeric[NUM_WIDTH]), FieldText(w.numeric[NUM_HEIGHT]));
    else if (d.windowSizeMode == 1)
        error = CheckScreenPercent(FieldText(w.numeric[NUM_PERCENT]));
    if (error) {
        *failedPage = PAGE_WINDOW;
    } else if (!d.proxyUseDefault) {
        uint32_t port = static_cast<uint32_t>(d.proxy.port);
        error = CheckProxy(d.proxy.type, FieldText(w.text[TXT_PROXY_ADDR]), FieldText(w.numeric[NUM_PROXY_PORT]), &port);
        if (error) {
            *failedPage = PAGE_PROXY;
        } else if (DefaultProxyPort(d.proxy.type)) {
            // For proxy types with a default port, the port left by CheckProxy is both stored and
            // shown, so field and entry agree.
            StoreNumeric(NUM_PROXY_PORT, port);
            SetNumericField(w.numeric[NUM_PROXY_PORT], port);
        }
    }
    if (!error) return true;
    // The page is switched before the report, so the box appears over the field it concerns.
    ShowPage(*failedPage);
    host_error(error, REPORT_OK, nullptr, nullptr);
    return false;
}

void PropPageButtonCB(Widget, XtPointer client, XtPointer) {
    // The page number travels inside the client data pointer itself.
    ShowPage(static_cast<int>(reinterpret_cast<long>(client)));
}

// While typing, only the buttons are updated; the numeric rule waits until the field loses the
// focus, so a half-typed number is not corrected.
void NumericFieldVCCB(Widget, XtPointer, XtPointer) { Changed(); }

void NumericFieldLFCB(Widget, XtPointer client, XtPointer) {
    if (st.filling) return;
    CommitNumeric(static_cast<int>(reinterpret_cast<long>(client)));
    Changed();
}

} // namespace qz::ui::props

using namespace qz::ui::props;

extern "C" {


void BuildPropertiesDialog(Widget parent) {
    Widget shell = XtVaCreatePopupShell("propertiestopLevelShell", xmDialogShellWidgetClass, parent,
                                        XmNdeleteResponse, XmDO_NOTHING, XmNallowShellResize, True, nullptr);
    if (propDialog) propDialog->shell = shell;
    BuildForm(shell);
    BuildAssocItems();
    Atom wmDelete = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    // The window manager's close acts as Cancel. XmDO_NOTHING above keeps Motif from closing the
    // shell itself.
    XmAddWMProtocolCallback(shell, wmDelete, PropCancelButtCB, nullptr);
    // The list labels of the server list come from the resources.
    XtResource resources[2] = {
        {const_cast<char *>("PREF_SERVER_LIST_LABEL_SERVER"), const_cast<char *>("PREF_SERVER_LIST_LABEL_SERVER"),
         XmRString, sizeof(String), 0, XmRString, const_cast<char *>("Server")},
        {const_cast<char *>("PREF_SERVER_LIST_LABEL_APP"), const_cast<char *>("PREF_SERVER_LIST_LABEL_APP"),
         XmRString, sizeof(String), sizeof(String), XmRString, const_cast<char *>("Published Application")},
    };
    String labels[2] = {nullptr, nullptr};
    XtGetApplicationResources(parent, labels, resources, 2, nullptr, 0);
    // The labels in st change only where a text came back.
    if (labels[0]) st.labelServer = labels[0];
    if (labels[1]) st.labelApp = labels[1];
}

void PropHideFileTypePage(void) {
    if (w.pageButtons[PAGE_FILETYPES]) XtUnmanageChild(w.pageButtons[PAGE_FILETYPES]);
}

// The client settings are read before the new entry is initialised.
bool PropOpenNew(void) {
    if (!w.shell || st.up) return false;
    ReadClientSettings();
    InitializeNewUnixConnection();
    return Open(MODE_NEW);
}

// Opens with CurrentConnData as it stands, without reading the list again. Any mode other than new
// or copy is treated as edit.
bool PropOpen(int mode) {
    if (!w.shell || st.up) return false;
    if (mode != MODE_NEW && mode != MODE_COPY) mode = MODE_EDIT;
    return Open(mode);
}

// The entry is read again first, so the copy starts from its saved values; if either step fails,
// no dialog opens.
bool PropOpenCopy(const char *description) {
    if (!w.shell || st.up || !Reload(description)) return false;
    if (!qz::model::MakeCopyOfCurrentConnection()) return false;
    return Open(MODE_COPY);
}

bool PropOpenEdit(const char *description) {
    if (!w.shell || st.up || !Reload(description)) return false;
    return Open(MODE_EDIT);
}

bool PropDialogIsUp(void) { return st.up; }

// A failed check or write leaves the dialog up with the user's input intact.
void PropOkButtCB(Widget, XtPointer, XtPointer) {
    if (!st.up || !Save()) return;
    PopDown();
}

void PropApplyButtCB(Widget, XtPointer, XtPointer) {
    if (!st.up || !Save()) return;
    // The entry now exists, so the next save must rewrite it; staying in new or copy mode would
    // write another one.
    st.mode = MODE_EDIT;
    if (propDialog) propDialog->kind = MODE_EDIT;
    int page = st.page;
    FillControls();
    ShowPage(page);
    // Works out the buttons anew, since FillControls suppressed the callbacks that would have done
    // it.
    Changed();
}

void PropCancelButtCB(Widget, XtPointer, XtPointer) {
    if (!st.up) return;
    // The main window is made sensitive again before its selection is restored.
    PopDown();
    MainReselectRemembered();
}

} // extern "C"
