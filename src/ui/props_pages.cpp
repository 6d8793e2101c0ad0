// The pages of the connection properties dialog: filling each from the
// entry, and the callbacks of its controls.
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "browse/enumerate_servers.h"
#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_section.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/file_types.h"
#include "platform/config_paths.h"
#include "platform/report.h"
#include "ui/password_field.h"
#include "ui/props_rules.h"
#include "ui/props_widgets.h"

namespace qz::ui::props {
namespace {

// Motif hands client data back as a pointer, and the callbacks here store small integers in it.
// The cast goes through long, which is as wide as the pointer, before narrowing to int.
int ClientOf(XtPointer client) { return static_cast<int>(reinterpret_cast<long>(client)); }

// A radio box calls back for the button going off as well as for the one going on. Handlers that
// test this act once per choice, on the button now set. A null call struct counts as not set.
bool SetByUser(XtPointer call) {
    auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call);
    return cbs && cbs->set;
}

// Copies text into a fixed field, cut on a character boundary.
void CopyText(char *out, size_t size, const std::string &text) {
    // Adds up whole characters while they and the terminator still fit. With size 4 and characters
    // of 1, 2 and 1 bytes, the first two give used = 3, the third would need 5, so the copy stops
    // at 3 bytes plus the NUL. size must be at least 1, as the terminator is written even for
    // empty text. Bytes after the terminator keep their old content, so fields holding a password
    // are cleared separately.
    size_t used = 0;
    for (uint8_t n : CharacterSizes(text.data(), text.size())) {
        if (used + n + 1 > size) break;
        used += n;
    }
    std::memcpy(out, text.data(), used);
    out[used] = '\0';
}
// Takes the size from the array itself, so it works on the fixed fields of the entry but not on a
// plain char pointer.
template <size_t N> void CopyText(char (&out)[N], const std::string &text) { CopyText(out, N, text); }

// The caller owns the returned string and must release it with XmStringFree.
XmString Xms(const std::string &text) { return XmStringCreateLocalized(const_cast<char *>(text.c_str())); }

bool IsSecureOrSocks(int32_t type) { return type == PROXY_TYPE_SECURE || type == PROXY_TYPE_SOCKS; }

void SetList(Widget list, const std::vector<std::string> &items) {
    XmListDeleteAllItems(list);
    for (const std::string &item : items) {
        XmString s = Xms(item);
        // Position 0 appends, so the list keeps the order of items. The widget keeps its own copy,
        // which is why the string can be freed at once.
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
}

void SetSelectionItems(Widget box, const std::vector<std::string> &items, const std::string &label) {
    // The strings must outlive the XtVaSetValues call, which copies them into the widget. They are
    // freed only after it.
    std::vector<XmString> strings;
    for (const std::string &item : items) strings.push_back(Xms(item));
    XmString l = Xms(label);
    // An empty list is passed as a null table with a count of 0, which removes items left from an
    // earlier fill.
    XtVaSetValues(box, XmNlistItems, strings.empty() ? nullptr : strings.data(), XmNlistItemCount,
                  static_cast<int>(strings.size()), XmNlistLabelString, l, XmNlistVisibleItemCount, 10, nullptr);
    XmStringFree(l);
    for (XmString s : strings) XmStringFree(s);
}

// The chosen item of a selection box's list, or "".
std::string SelectedItem(Widget box) {
    Widget list = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    int *positions = nullptr, count = 0;
    std::string text;
    // The positions array is allocated for the caller and freed below. It stays null when nothing
    // is selected, which XtFree accepts.
    if (XmListGetSelectedPos(list, &positions, &count) && count > 0) {
        XmStringTable items = nullptr;
        XtVaGetValues(list, XmNitems, &items, nullptr);
        char *s = nullptr;
        // List positions count from 1, the item table from 0. The table still belongs to the
        // widget and must not be freed, unlike the text taken out of it.
        if (items && XmStringGetLtoR(items[positions[0] - 1], const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &s) && s) {
            text = s;
            XtFree(s);
        }
    }
    XtFree(reinterpret_cast<char *>(positions));
    return text;
}

void SetLabel(Widget label, const std::string &text) {
    XmString s = Xms(text);
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// Picks the address to show for a protocol, 1 or otherwise: text typed in this dialog for that
// protocol, then the entry's saved address for it, then text typed for the other protocol. For
// protocol 16 with no HTTP text, no saved HTTP address and "hostA" typed under UDP, the result is
// "hostA". Pending text for the protocol itself counts only when it is not empty.
std::string EntryLocation(int protocol) {
    const ConnData &d = CurrentConnData;
    const char *own = protocol == 1 ? d.locTcpBrowserAddress : d.locHttpBrowserAddress;
    const std::string &pending = protocol == 1 ? st.pendingTcp : st.pendingHttp;
    const std::string &other = protocol == 1 ? st.pendingHttp : st.pendingTcp;
    bool havePending = protocol == 1 ? st.havePendingTcp : st.havePendingHttp;
    bool haveOther = protocol == 1 ? st.havePendingHttp : st.havePendingTcp;
    if (havePending && !pending.empty()) return pending;
    if (own[0]) return own;
    if (haveOther) return other;
    return {};
}

void UpdateBrowseButton() {
    // Browsing needs either the default location or some text in the field, and is blocked while
    // another browse runs. Call this after changing the field, the default flag or st.browsing.
    bool location = CurrentConnData.useDefaultServerLocation || !FieldText(w.servLocFld).empty();
    XtSetSensitive(w.servSelButt, location && !st.browsing);
}

void UpdateProtocolMenu() {
    const ConnData &d = CurrentConnData;
    const ClientSettingsData &cs = ClientSettings;
    Widget shown;
    // UDP takes precedence over sslEnable in both branches, so the SSL flag matters only when the
    // protocol is not UDP. With the default on, both values come from the client settings and the
    // menu is greyed out.
    if (d.useDefaultBrowserProtocol) {
        bool udp = std::strcmp(cs.browserProtocol, "UDP") == 0;
        shown = udp ? w.protoUDP : cs.sslEnable ? w.protoSSL : w.protoHTTP;
    } else {
        shown = d.browserProtocolType == 1 ? w.protoUDP : d.sslEnable ? w.protoSSL : w.protoHTTP;
    }
    SetToggle(w.protocolDefault, d.useDefaultBrowserProtocol);
    SetMenuHistory(w.protocolMenu, shown);
    XtSetSensitive(w.protocolMenu, !d.useDefaultBrowserProtocol);
}

// Shows either the client-wide numbers or the entry's own. It changes only what is displayed, so
// the entry's own sizes survive while the default is on.
void SetWindowFields(bool clientWide) {
    const ConnData &d = CurrentConnData;
    const ClientSettingsData &cs = ClientSettings;
    SetNumericField(w.numeric[NUM_WIDTH], clientWide ? cs.desiredHRes : d.desiredHRes);
    SetNumericField(w.numeric[NUM_HEIGHT], clientWide ? cs.desiredVRes : d.desiredVRes);
    SetNumericField(w.numeric[NUM_PERCENT], clientWide ? cs.screenPercent : d.screenPercent);
}

// Files the current host under its proxy type, so it has to run before the type changes. Types
// other than these two have no remembered host and leave both strings alone.
void RememberProxyAddress() {
    const ConnData &d = CurrentConnData;
    if (d.proxy.type == PROXY_TYPE_SECURE) st.secureHost = d.proxy.host;
    if (d.proxy.type == PROXY_TYPE_SOCKS) st.socksHost = d.proxy.host;
}

void FillCredentialFields() {
    const ConnData &d = CurrentConnData;
    SetFieldText(w.text[TXT_USER], d.username);
    SetFieldText(w.text[TXT_DOMAIN], d.domain);
    PasswordFieldSet(&w.password, d.password);
    // With smart card logon the three fields are shown but cannot be edited.
    bool editable = !d.allowSmartCardLogon;
    XtSetSensitive(w.text[TXT_USER], editable);
    XtSetSensitive(w.text[TXT_DOMAIN], editable);
    XtSetSensitive(w.password.field, editable);
}

void Wait(bool on) {
    Display *dpy = XtDisplay(w.shell);
    static Cursor watch = None;
    // The cursor is created on first use and kept for later calls.
    if (watch == None) watch = XCreateFontCursor(dpy, XC_watch);
    // An unrealized shell has no window to put a cursor on.
    if (XtIsRealized(w.shell)) {
        if (on)
            XDefineCursor(dpy, XtWindow(w.shell), watch);
        else
            XUndefineCursor(dpy, XtWindow(w.shell));
    }
    XtSetSensitive(w.mainForm, !on);
    // Repaints and flushes now, because NetServSelButtCB goes straight on into EnumerateServers
    // without returning to the event loop. Otherwise the busy state might not be seen until the
    // browse is over.
    XmUpdateDisplay(w.shell);
    XFlush(dpy);
}

// The entry's section of appsrv.ini as saved, then the client-wide and the
// installation's QZClient sections; the dialog's overrides carry what is
// not saved yet.
IniSection *BrowsingSettings() {
    char path[CSM_PATH_BUFFER];
    // The saved description finds the section, since the one in CurrentConnData may have been
    // edited in the dialog already.
    const char *saved = originalConnData.description;
    IniSection *settings = nullptr;
    if (saved && *saved && HostCSMGetConnectionPathname(path)) settings = LoadINIFileSection(path, saved, 0);
    // An entry without a saved section starts from an empty one, so the two wider sections can
    // still be added. The result is null only if this fails too, and otherwise belongs to the
    // caller, who frees it with FreeSection.
    if (!settings) settings = CreateEmptyIniSection("QZClient");
    if (!settings) return nullptr;
    if (HostCSMGetConfigPathname(path)) {
        if (IniSection *client = LoadINIFileSection(path, "QZClient", 0)) {
            oldConcatSections(settings, client);
            FreeSection(client);
        }
    }
    if (HostCSMGetProtocolPathname(path)) {
        if (IniSection *module = LoadINIFileSection(path, "QZClient", 0)) {
            oldConcatSections(settings, module);
            FreeSection(module);
        }
    }
    return settings;
}

} // namespace

// Folds the choice into two values: 1 for UDP and 16 for everything else, SSL included. The server
// location code uses it to choose between the TCP and the HTTP address.
int CurrentProtocol() {
    const ConnData &d = CurrentConnData;
    if (d.useDefaultBrowserProtocol) return std::strcmp(ClientSettings.browserProtocol, "UDP") == 0 ? 1 : 16;
    return d.browserProtocolType == 1 ? 1 : 16;
}

void UpdateBrowseOverrides() {
    const ConnData &d = CurrentConnData;
    // Here -1 stands for the default protocol and an empty location for the default location, the
    // same values ClearBrowseOverrides leaves behind.
    connectionBrowserProtocol = d.useDefaultBrowserProtocol ? -1 : d.browserProtocolType;
    // Read from the field rather than the entry, so text not yet recorded on leaving the field is
    // used too.
    std::string location = d.useDefaultServerLocation ? std::string() : FieldText(w.servLocFld);
    CopyText(connectionServLoc, location);
    G_fEnumAppsOnly = st.publishedApp;
    if (d.proxyUseDefault) {
        connectionProxyType = 0;
        connectionProxyHost[0] = '\0';
        connectionProxyPort = 0;
        connectionProxyUsername[0] = '\0';
        connectionProxyPassword[0] = '\0';
    } else {
        connectionProxyType = d.proxy.type;
        CopyText(connectionProxyHost, d.proxy.host);
        connectionProxyPort = d.proxy.port;
        CopyText(connectionProxyUsername, d.proxy.userName);
        CopyText(connectionProxyPassword, d.proxy.password);
    }
}

void ClearBrowseOverrides() {
    connectionBrowserProtocol = -1;
    connectionServLoc[0] = '\0';
    connectionProxyType = 0;
    connectionProxyHost[0] = '\0';
    connectionProxyPort = 0;
    connectionProxyUsername[0] = '\0';
    // The whole buffer is zeroed, as ending the string at its first byte would leave the rest of
    // the password in memory.
    std::memset(connectionProxyPassword, 0, sizeof connectionProxyPassword);
    G_fEnumAppsOnly = false;
}

// ---------------------------------------------------------------- Network

void FillNetworkPage() {
    const ConnData &d = CurrentConnData;
    SetFieldText(w.descrFld, d.description);
    // A leading '#' in initialProgram marks a published application, with its name after it. For
    // "#Editor" the address field shows "Editor" and the program field stays empty.
    st.publishedApp = d.initialProgram[0] == '#';
    SetToggle(w.pubAppTB, st.publishedApp);
    SetToggle(w.serverTB, !st.publishedApp);
    SetFieldText(w.text[TXT_ADDRESS], st.publishedApp ? d.initialProgram + 1 : d.address);
    // The name is also put in address, where the address field's callback and the server list look
    // for it whichever kind the entry is.
    if (st.publishedApp) CopyText(CurrentConnData.address, d.initialProgram + 1);
    SetFieldText(w.text[TXT_PROGRAM], st.publishedApp ? "" : d.initialProgram);
    SetFieldText(w.text[TXT_WORKDIR], d.workDirectory);
    SetLabel(w.servLabel, (st.publishedApp ? st.labelApp : st.labelServer) + ":");
    G_fEnumAppsOnly = st.publishedApp;
    // The application page serves server entries and the file types page published applications,
    // so exactly one of the two buttons is enabled.
    XtSetSensitive(w.pageButtons[PAGE_APPLICATION], !st.publishedApp);
    XtSetSensitive(w.pageButtons[PAGE_FILETYPES], st.publishedApp);
    UpdateProtocolMenu();
}

void UpdateServerLocation() {
    const ConnData &d = CurrentConnData;
    SetToggle(w.servLocDefault, d.useDefaultServerLocation);
    if (d.useDefaultServerLocation) {
        // Emptying the field loses nothing typed earlier: the callers record the text first, and
        // PropServLocFldLFCB ignores the field while the default is on.
        SetFieldText(w.servLocFld, "");
        XtSetSensitive(w.servLocFld, False);
    } else {
        XtSetSensitive(w.servLocFld, True);
        SetFieldText(w.servLocFld, EntryLocation(CurrentProtocol()).c_str());
    }
    UpdateBrowseButton();
}

void NetDescrpTxtFldVCCB(Widget field, XtPointer, XtPointer) {
    if (st.filling) return;
    // Wide characters are used because the insertion position counts characters, not bytes.
    // FilterDescription gets the cursor by pointer so that it can adjust it along with the text.
    wchar_t *wide = XmTextFieldGetStringWcs(field);
    std::wstring text = wide ? wide : L"";
    XtFree(reinterpret_cast<char *>(wide));
    int cursor = static_cast<int>(XmTextFieldGetInsertionPosition(field));
    std::wstring clean = FilterDescription(text, &cursor);
    if (clean != text) {
        // Setting the text calls this callback again. The flag makes that inner call return at
        // once, and the outer one then stores the filtered text.
        st.filling = true;
        XmTextFieldSetStringWcs(field, const_cast<wchar_t *>(clean.c_str()));
        XmTextFieldSetInsertionPosition(field, cursor);
        st.filling = false;
    }
    qz::model::SetConnDescription(&CurrentConnData, FieldText(field).c_str());
    Changed();
}

void TextFieldVCCB(Widget field, XtPointer client, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    std::string text = FieldText(field);
    switch (ClientOf(client)) {
    case TXT_ADDRESS: CopyText(d.address, text); break;
    case TXT_PROGRAM: CopyText(d.initialProgram, text); break;
    case TXT_WORKDIR: CopyText(d.workDirectory, text); break;
    case TXT_USER: CopyText(d.username, text); break;
    case TXT_DOMAIN: CopyText(d.domain, text); break;
    case TXT_PROXY_ADDR:
        // The host goes into the entry first, as RememberProxyAddress reads it from there. Each
        // edit thus also updates the address remembered for the current proxy type.
        CopyText(d.proxy.host, text);
        RememberProxyAddress();
        break;
    default: break;
    }
    Changed();
}

void NetServAppVCCB(Widget, XtPointer client, XtPointer call) {
    if (st.filling || !SetByUser(call)) return;
    bool app = ClientOf(client) == 1;
    // Choosing the kind already in force must not clear the fields, so it ends here.
    if (app == st.publishedApp) return;
    ConnData &d = CurrentConnData;
    st.publishedApp = app;
    // Address, program and directory mean different things for a server and an application, so
    // they are cleared in the entry and on the page alike.
    d.address[0] = '\0';
    d.initialProgram[0] = '\0';
    d.workDirectory[0] = '\0';
    SetFieldText(w.text[TXT_ADDRESS], "");
    SetFieldText(w.text[TXT_PROGRAM], "");
    SetFieldText(w.text[TXT_WORKDIR], "");
    if (app) {
        // Window mode 3 exists only for published applications. Switching to one selects it, and
        // switching back to a server turns 3 into 4, the client default, while other modes stay.
        d.windowSizeMode = 3;
    } else if (d.windowSizeMode == 3) {
        d.windowSizeMode = 4;
    }
    SetLabel(w.servLabel, (app ? st.labelApp : st.labelServer) + ":");
    XtSetSensitive(w.pageButtons[PAGE_APPLICATION], !app);
    XtSetSensitive(w.pageButtons[PAGE_FILETYPES], app);
    // Both pages depend on the kind of entry. The flag keeps callbacks set off by refilling them
    // from being taken as edits.
    st.filling = true;
    FillWindowPage();
    FillFileTypesPage();
    st.filling = false;
    Changed();
}

// Records the typed location under the protocol in force, at most 64 bytes of it. Besides running
// when the field loses focus, it is called directly by the handlers that change the protocol or
// the default flag, before they do so.
void PropServLocFldLFCB(Widget field, XtPointer, XtPointer) {
    if (st.filling || CurrentConnData.useDefaultServerLocation) return;
    std::string text = FieldText(field);
    char bounded[65];
    CopyText(bounded, text);
    if (CurrentProtocol() == 1) {
        st.havePendingTcp = true;
        st.pendingTcp = bounded;
    } else {
        st.havePendingHttp = true;
        st.pendingHttp = bounded;
    }
    // Null tells that nothing was typed for that protocol, which differs from an empty string
    // typed on purpose.
    SetPendingServerLocations(st.havePendingTcp ? st.pendingTcp.c_str() : nullptr,
                              st.havePendingHttp ? st.pendingHttp.c_str() : nullptr);
    UpdateBrowseButton();
    Changed();
}

void PropServLocDefaultVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    // Must come before the flag changes: once the default is on, PropServLocFldLFCB returns at
    // once and UpdateServerLocation empties the field.
    if (!CurrentConnData.useDefaultServerLocation) PropServLocFldLFCB(w.servLocFld, nullptr, nullptr);
    CurrentConnData.useDefaultServerLocation = ToggleOn(toggle);
    UpdateServerLocation();
    Changed();
}

void PropProtocolButtonCB(Widget button, XtPointer, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    // The text belongs to the old protocol, so it is recorded before the lines below change what
    // CurrentProtocol returns. UpdateServerLocation then shows the address for the new one.
    if (!d.useDefaultServerLocation) PropServLocFldLFCB(w.servLocFld, nullptr, nullptr);
    // HTTP and SSL share type 16 and differ only in sslEnable. Choosing SSL gives 16 with the flag
    // set, choosing UDP gives 1 with it clear.
    d.browserProtocolType = button == w.protoUDP ? 1 : 16;
    d.sslEnable = button == w.protoSSL;
    d.useDefaultBrowserProtocol = 0;
    UpdateProtocolMenu();
    UpdateServerLocation();
    Changed();
}

void PropProtocolDefaultVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    // Recorded under the protocol in force before the toggle, as in PropProtocolButtonCB.
    if (!d.useDefaultServerLocation) PropServLocFldLFCB(w.servLocFld, nullptr, nullptr);
    d.useDefaultBrowserProtocol = ToggleOn(toggle);
    const ClientSettingsData &cs = ClientSettings;
    bool clientUdp = std::strcmp(cs.browserProtocol, "UDP") == 0;
    // Turning the default on copies the client's SSL flag only when it is set and the client does
    // not use UDP; otherwise the entry keeps its own. Turning it off fills in a type from the
    // client settings only if the entry holds neither 1 nor 16.
    if (d.useDefaultBrowserProtocol) {
        if (!clientUdp && cs.sslEnable) d.sslEnable = cs.sslEnable;
    } else if (d.browserProtocolType != 1 && d.browserProtocolType != 16) {
        d.browserProtocolType = clientUdp ? 1 : 16;
    }
    UpdateProtocolMenu();
    UpdateServerLocation();
    Changed();
}

void NetServSelButtCB(Widget, XtPointer, XtPointer) {
    if (st.browsing) return;
    // The location is recorded when its field loses focus, so a field still being edited is
    // committed first. The overrides and settings are built from the result.
    CommitFocusedFields();
    UpdateBrowseOverrides();
    IniSection *settings = BrowsingSettings();
    if (!settings) {
        host_error(E_MEMORY, REPORT_OK, nullptr, nullptr);
        return;
    }
    // Blocks a second browse, here and through UpdateBrowseButton, until the enumeration returns.
    st.browsing = true;
    Wait(true);
    char *list = nullptr;
    int rc = EnumerateServers(settings->body, &list, nullptr, nullptr, nullptr);
    FreeSection(settings);
    Wait(false);
    st.browsing = false;
    UpdateBrowseButton();
    if (rc != 0) {
        host_error(BrowseResultToErrorCode(rc), REPORT_OK, connectionServLoc, nullptr);
        return;
    }
    st.serverList.clear();
    // The result is a run of NUL-terminated names closed by an empty one: "a\0b\0\0" gives two
    // names. A null list gives none.
    for (const char *name = list; name && *name; name += std::strlen(name) + 1) st.serverList.emplace_back(name);
    if (st.serverList.empty()) {
        host_error(st.publishedApp ? E_CSM_NO_APPLICATIONS : E_CSM_NO_SERVERS, REPORT_OK, connectionServLoc, nullptr);
        return;
    }
    // Sorting has to come before the box is filled, since the index found below is used as a list
    // position.
    SortNamesNoCase(st.serverList.data(), st.serverList.size());
    SetSelectionItems(w.servSelBox, st.serverList, st.publishedApp ? st.labelApp : st.labelServer);
    Widget listWidget = XmSelectionBoxGetChild(w.servSelBox, XmDIALOG_LIST);
    const char *current = CurrentConnData.address;
    for (size_t i = 0; i < st.serverList.size(); ++i) {
        // Application names are compared exactly, server names without regard to case.
        bool same = st.publishedApp ? st.serverList[i] == current : strcasecmp(st.serverList[i].c_str(), current) == 0;
        if (same) {
            int position = static_cast<int>(i) + 1;
            XmListSelectPos(listWidget, position, False);
            // Scrolls so that up to four names follow the selected one. For position 12 of 30 the
            // last visible row is 16; for 28 it would be 32 and is cut to 30.
            XmListSetBottomPos(listWidget, std::min<int>(static_cast<int>(st.serverList.size()), position + 4));
            break;
        }
    }
    XtManageChild(w.servSelBox);
}

void ServListOKButtCB(Widget box, XtPointer, XtPointer) {
    std::string name = SelectedItem(box);
    XtUnmanageChild(box);
    if (name.empty()) return;
    ConnData &d = CurrentConnData;
    CopyText(d.address, name);
    // Shows the address as stored, which may be shorter than the name chosen.
    SetFieldText(w.text[TXT_ADDRESS], d.address);
    std::string description = FieldText(w.descrFld);
    if (!HasText(description.c_str())) {
        // The name also names the entry: keep only what an entry name may hold.
        char bounded[41];
        CopyText(bounded, name);
        // The callback, NetDescrpTxtFldVCCB, also stores the description in the entry. It does
        // nothing while st.filling is set, so this must run with the flag clear.
        XmTextFieldSetString(w.descrFld, bounded); // filtered by its value-changed callback
    }
    Changed();
}

// ---------------------------------------------------------------- Window

void FillWindowPage() {
    const ConnData &d = CurrentConnData;
    // Mode 4 means the client default and has no button or frame of its own; modes 0 to 3 index
    // winModes and modeFrames.
    bool def = d.windowSizeMode == 4;
    SetToggle(w.winDefault, def);
    Show(w.winModes[3], st.publishedApp);
    // The caps keep the index within the four frames. A client-wide mode stops at 2, because 3 is
    // for published applications: a client value of 3 shows frame 2.
    int shown = def ? std::min<int>(ClientSettings.windowSizeMode, 2) : std::min<int>(d.windowSizeMode, 3);
    // The menu buttons stay managed, only unmapped, so that their frames
    // keep one layout.
    XtSetMappedWhenManaged(w.sizeButton, !def);
    XtSetMappedWhenManaged(w.percentButton, !def);
    for (int i = 0; i < 4; ++i) {
        SetToggle(w.winModes[i], i == shown);
        // The other frames are hidden before the chosen one is shown, so that two are not shown
        // together.
        if (i != shown) Show(w.modeFrames[i], false);
        XtSetSensitive(w.modeFrames[i], !def);
    }
    Show(w.modeFrames[shown], true);
    XtSetSensitive(w.winRadio, !def);
    SetWindowFields(def);
}

void PropWinDefaultSizeVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    if (ToggleOn(toggle)) {
        // Remembers the mode to return to. A mode that is already 4 is not stored, as it would
        // overwrite the real one.
        if (d.windowSizeMode != 4) st.modeBeforeDefault = d.windowSizeMode;
        d.windowSizeMode = 4;
    } else {
        uint16_t back = st.modeBeforeDefault;
        // A remembered mode may no longer fit. Above 3 it is unusable, and 3 is valid only for an
        // application, so a server entry with 3 goes back to 0. An application with an unusable
        // mode gets 3.
        if (back > 3 || (back == 3 && !st.publishedApp)) back = st.publishedApp ? 3 : 0;
        d.windowSizeMode = back;
    }
    st.filling = true;
    FillWindowPage();
    st.filling = false;
    Changed();
}

void PropWinModeVCCB(Widget, XtPointer client, XtPointer call) {
    if (st.filling || !SetByUser(call)) return;
    CurrentConnData.windowSizeMode = static_cast<uint16_t>(ClientOf(client));
    st.filling = true;
    FillWindowPage();
    st.filling = false;
    Changed();
}

void PropWindowSizeMenuCB(Widget, XtPointer client, XtPointer) {
    int i = ClientOf(client);
    // The client data indexes kWindowSizes, so values outside the table are ignored.
    if (i < 0 || i >= WINDOW_SIZE_CHOICES) return;
    CurrentConnData.desiredHRes = kWindowSizes[i].width;
    CurrentConnData.desiredVRes = kWindowSizes[i].height;
    // False shows the entry's own numbers. The menu button is unmapped while the default is on, so
    // this runs for entries with a size of their own.
    SetWindowFields(false);
    Changed();
}

void PropWindowPercentMenuCB(Widget, XtPointer client, XtPointer) {
    int i = ClientOf(client);
    if (i < 0 || i >= PERCENT_CHOICES) return;
    CurrentConnData.screenPercent = kScreenPercents[i];
    SetWindowFields(false);
    Changed();
}

void FillColours() {
    const ConnData &d = CurrentConnData;
    const ClientSettingsData &cs = ClientSettings;
    SetToggle(w.colorsDefault, d.useDefaultColors);
    int depth = d.useDefaultColors ? cs.desiredColor : d.desiredColor;
    // Depths 1 to 4 match the four buttons in order; any other value leaves them all off.
    for (int i = 0; i < 4; ++i) SetToggle(w.colors[i], depth == i + 1);
    XtSetSensitive(w.colorsRadio, !d.useDefaultColors);
    // The colormap choice applies at depth 2 only. With the default on and a client depth of 2,
    // its controls are enabled although the depth buttons are greyed out.
    bool colormap = depth == 2;
    SetToggle(w.colmapDefault, d.useDefaultColormap);
    bool approximate = d.useDefaultColormap ? cs.approximateColors : d.approximateColors;
    SetToggle(w.colmapShared, approximate);
    SetToggle(w.colmapPrivate, !approximate);
    XtSetSensitive(w.colmapDefault, colormap);
    XtSetSensitive(w.colmapRadio, colormap && !d.useDefaultColormap);
}

void ColorsDefaultVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    d.useDefaultColors = ToggleOn(toggle);
    // Without the default the entry needs a depth that has a button. One outside 1 to 4 is
    // replaced by the client's, or by 1 if that is out of range too.
    if (!d.useDefaultColors && (d.desiredColor < 1 || d.desiredColor > 4))
        d.desiredColor = ClientSettings.desiredColor >= 1 && ClientSettings.desiredColor <= 4 ? ClientSettings.desiredColor : 1;
    FillColours();
    Changed();
}

void ColorsVCCB(Widget, XtPointer client, XtPointer call) {
    if (st.filling || !SetByUser(call)) return;
    CurrentConnData.desiredColor = static_cast<uint16_t>(ClientOf(client));
    FillColours();
    Changed();
}

void ColmapDefaultVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    CurrentConnData.useDefaultColormap = ToggleOn(toggle);
    FillColours();
    Changed();
}

void ColmapVCCB(Widget, XtPointer client, XtPointer call) {
    if (st.filling || !SetByUser(call)) return;
    CurrentConnData.approximateColors = ClientOf(client) == 1;
    Changed();
}

// ---------------------------------------------------------------- Connection

void FillConnectionPage() {
    ConnData &d = CurrentConnData;
    // A negative limit is replaced in the entry itself before the menu index is worked out from
    // it. Changed() is not called, so merely opening the page does not report an edit.
    if (d.audioBandwidthLimit < 0) d.audioBandwidthLimit = 1;
    SetToggle(w.toggles[TGL_AUDIO], d.clientAudio);
    SetToggle(w.toggles[TGL_AUDIO_INPUT], d.enableAudioInput);
    SetToggle(w.toggles[TGL_MID_PASTE], d.mouseSendsControlV);
    SetToggle(w.toggles[TGL_CACHE], d.persistentCacheEnabled);
    SetToggle(w.toggles[TGL_COMPRESS], d.compress);
    // Audio input needs both the entry's own audio and the client-wide permission.
    XtSetSensitive(w.toggles[TGL_AUDIO_INPUT], d.clientAudio && ClientSettings.allowAudioInput);
    SetMenuHistory(w.audioMenu, w.audioButtons[AudioQualityIndex(d.audioBandwidthLimit)]);
    XtSetSensitive(w.audioMenu, d.clientAudio);
    SetMenuHistory(w.zlKeyMenu, w.zlKeyButtons[LatencyIndex(d.zlKeyboardMode)]);
    SetMenuHistory(w.zlMouseMenu, w.zlMouseButtons[LatencyIndex(d.zlMouseMode)]);
    // Level 0 has a button of its own, shown only for such an entry; a level
    // the menu does not know shows Basic and is kept.
    Show(w.encryptButtons[ENC_NONE], d.encryptionLevel == 0);
    Widget shown = w.encryptButtons[0];
    if (d.encryptionLevel == 0) shown = w.encryptButtons[ENC_NONE];
    for (int i = 0; i < ENCRYPT_MENU_LEVELS; ++i)
        if (kEncryptMenuLevels[i] == d.encryptionLevel) shown = w.encryptButtons[i];
    SetMenuHistory(w.encryptMenu, shown);
}

void ConnToggleVCCB(Widget toggle, XtPointer client, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    uint8_t on = ToggleOn(toggle) ? 1 : 0;
    switch (ClientOf(client)) {
    case TGL_AUDIO: d.clientAudio = on; break;
    case TGL_AUDIO_INPUT: d.enableAudioInput = on; break;
    case TGL_MID_PASTE: d.mouseSendsControlV = on; break;
    case TGL_CACHE: d.persistentCacheEnabled = on; break;
    // The default case takes TGL_COMPRESS, so a new toggle needs its own case above or it would
    // change compression.
    default: d.compress = on; break;
    }
    // Repeats the dependency from FillConnectionPage, as the audio toggle may just have changed.
    // Only the control is greyed out; the entry's enableAudioInput keeps its value.
    XtSetSensitive(w.toggles[TGL_AUDIO_INPUT], d.clientAudio && ClientSettings.allowAudioInput);
    XtSetSensitive(w.audioMenu, d.clientAudio);
    Changed();
}

void AudioQualityCB(Widget, XtPointer client, XtPointer) {
    // The client data is the limit itself, not a menu index; FillConnectionPage goes the other way
    // with AudioQualityIndex.
    CurrentConnData.audioBandwidthLimit = static_cast<int16_t>(ClientOf(client));
    Changed();
}

void ZLKeyCB(Widget, XtPointer client, XtPointer) {
    // The client data is a menu index here, which LatencyMode turns into the stored mode.
    // LatencyIndex does the reverse when the page is filled.
    CurrentConnData.zlKeyboardMode = LatencyMode(ClientOf(client));
    Changed();
}

void ZLMouseCB(Widget, XtPointer client, XtPointer) {
    CurrentConnData.zlMouseMode = LatencyMode(ClientOf(client));
    Changed();
}

void EncryptLevelCB(Widget, XtPointer client, XtPointer) {
    CurrentConnData.encryptionLevel = ClientOf(client);
    // An explicit choice also drops the text kept alongside the old level.
    CurrentConnData.keptEncryptionLevel[0] = '\0';
    Changed();
}

// ---------------------------------------------------------------- Credentials

void FillCredentialsPage() {
    SetToggle(w.scLogon, CurrentConnData.allowSmartCardLogon);
    // Forgets credentials set aside during an earlier fill, so that they cannot be put back into
    // this entry.
    st.credentialsSaved = false;
    FillCredentialFields();
}

void AllowSCLogonVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    bool on = ToggleOn(toggle);
    // Without this, a repeated "on" would replace the set-aside credentials with the fields
    // already emptied.
    if (on == (d.allowSmartCardLogon != 0)) return;
    if (on) {
        st.savedUser = d.username;
        st.savedDomain = d.domain;
        st.savedPassword = w.password.text.Text();
        st.credentialsSaved = true;
        d.username[0] = d.domain[0] = '\0';
        // Clears the whole buffer, not just the first byte, so no part of the password stays in
        // the entry.
        std::memset(d.password, 0, sizeof d.password);
    } else if (st.credentialsSaved) {
        CopyText(d.username, st.savedUser);
        CopyText(d.domain, st.savedDomain);
        CopyText(d.password, st.savedPassword);
        // Overwrites the set-aside copy once it is back in the entry.
        std::fill(st.savedPassword.begin(), st.savedPassword.end(), '\0');
        st.credentialsSaved = false;
    }
    d.allowSmartCardLogon = on;
    // Keeps the refill from coming back through TextFieldVCCB and PasswordChanged as if the user
    // had typed it.
    st.filling = true;
    FillCredentialFields();
    st.filling = false;
    Changed();
}

void PasswordChanged(PasswordField *pf, void *) {
    if (st.filling) return;
    // CopyText writes no further than the terminator, so a short password would leave the tail of
    // a longer one behind it.
    std::memset(CurrentConnData.password, 0, sizeof CurrentConnData.password);
    CopyText(CurrentConnData.password, pf->text.Text());
    Changed();
}

// ---------------------------------------------------------------- Auto-reconnect

void FillReconnectPage() {
    const ConnData &d = CurrentConnData;
    const ClientSettingsData &cs = ClientSettings;
    bool def = d.transportReconnectDefault;
    bool enabled = def ? cs.transportReconnectEnabled : d.transportReconnectEnabled;
    SetToggle(w.recnxDefault, def);
    SetToggle(w.recnxEnable, enabled);
    XtSetSensitive(w.recnxEnable, !def);
    SetNumericField(w.numeric[NUM_RETRIES], def ? cs.transportReconnectRetries : d.transportReconnectRetries);
    SetNumericField(w.numeric[NUM_DELAY], def ? cs.transportReconnectDelay : d.transportReconnectDelay);
    // Retries and delay can be edited only when the entry has its own settings and reconnection is
    // on. Under the default they show the client's numbers.
    XtSetSensitive(w.numeric[NUM_RETRIES], !def && enabled);
    XtSetSensitive(w.numeric[NUM_DELAY], !def && enabled);
}

void RecnxDefaultVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    // Only the flag changes here. The entry's own values stay in place and show again when the
    // default is turned off.
    CurrentConnData.transportReconnectDefault = ToggleOn(toggle);
    st.filling = true;
    FillReconnectPage();
    st.filling = false;
    Changed();
}

void RecnxEnableVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    CurrentConnData.transportReconnectEnabled = ToggleOn(toggle);
    st.filling = true;
    FillReconnectPage();
    st.filling = false;
    Changed();
}

// ---------------------------------------------------------------- Proxy

namespace {
void ShowProxy() {
    const ConnData &d = CurrentConnData;
    static const int32_t types[4] = {PROXY_TYPE_NONE, PROXY_TYPE_AUTO, PROXY_TYPE_SECURE, PROXY_TYPE_SOCKS};
    int32_t type = d.proxy.type;
    // Both version-specific types light the one SOCKS button. This is a local copy, so the entry
    // keeps its exact type.
    if (type == PROXY_TYPE_SOCKS_V4 || type == PROXY_TYPE_SOCKS_V5) type = PROXY_TYPE_SOCKS;
    SetToggle(w.proxyDefault, d.proxyUseDefault);
    for (int i = 0; i < 4; ++i) SetToggle(w.proxyTypes[i], types[i] == type);
    XtSetSensitive(w.proxyRadio, !d.proxyUseDefault);
    bool editable = !d.proxyUseDefault && IsSecureOrSocks(type);
    // Stored as 1 or -1, so test the sign: -1 would pass as true.
    st.proxyEditable = editable ? 1 : -1;
    SetFieldText(w.text[TXT_PROXY_ADDR], d.proxy.host);
    SetNumericField(w.numeric[NUM_PROXY_PORT], static_cast<uint32_t>(d.proxy.port));
    XtSetSensitive(w.text[TXT_PROXY_ADDR], editable);
    XtSetSensitive(w.numeric[NUM_PROXY_PORT], editable);
    // Follows the type alone, so the warning also shows when a secure proxy comes from the
    // default.
    Show(w.proxyWarning, type == PROXY_TYPE_SECURE);
}
} // namespace

void FillProxyPage() {
    const ConnData &d = CurrentConnData;
    // The remembered hosts and ports last only for the entry being shown. They start from empty
    // hosts and ports 8080 and 1080, then take over what the entry holds.
    st.secureHost.clear();
    st.socksHost.clear();
    st.securePort = 8080;
    st.socksPort = 1080;
    uint32_t port = static_cast<uint32_t>(d.proxy.port);
    if (d.proxy.type == PROXY_TYPE_SECURE) {
        st.secureHost = d.proxy.host;
        // Port 0 means none was set and leaves the preset, so a secure entry with port 0 remembers
        // 8080.
        if (port) st.securePort = port;
    } else if (d.proxy.type == PROXY_TYPE_SOCKS) {
        st.socksHost = d.proxy.host;
        if (port) st.socksPort = port;
    }
    ShowProxy();
}

void ProxyDefaultVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    ConnData &d = CurrentConnData;
    d.proxyUseDefault = ToggleOn(toggle);
    if (d.proxyUseDefault) {
        // Takes over the client's whole proxy block, so the disabled fields show what will be
        // used. Turning the default off leaves these values as the starting point for editing.
        std::memcpy(&d.proxy, &ClientSettings.proxy, sizeof d.proxy);
        // A zero type is stored as PROXY_TYPE_NONE, which ShowProxy has a button for.
        if (!d.proxy.type) d.proxy.type = PROXY_TYPE_NONE;
    }
    st.filling = true;
    ShowProxy();
    st.filling = false;
    Changed();
}

void ProxyTypeVCCB(Widget, XtPointer client, XtPointer call) {
    if (st.filling || !SetByUser(call)) return;
    ConnData &d = CurrentConnData;
    int32_t type = ClientOf(client);
    if (type == d.proxy.type) return;
    // Has to run while the old type is still set. Going from SOCKS with "p1" to secure files "p1"
    // under SOCKS and brings back the secure host and port; going back restores "p1".
    RememberProxyAddress();
    d.proxy.type = type;
    d.socksProtocolVersion = type == PROXY_TYPE_SOCKS ? 0 : -1;
    // The remaining types take no address of their own, so host and port are left as they were.
    if (type == PROXY_TYPE_SECURE) {
        CopyText(d.proxy.host, st.secureHost);
        d.proxy.port = static_cast<int32_t>(st.securePort);
    } else if (type == PROXY_TYPE_SOCKS) {
        CopyText(d.proxy.host, st.socksHost);
        d.proxy.port = static_cast<int32_t>(st.socksPort);
    }
    st.filling = true;
    ShowProxy();
    st.filling = false;
    Changed();
}

// ---------------------------------------------------------------- File types

void BuildAssocItems() {
    char path[CSM_PATH_BUFFER];
    // If no path is found, the list is built from whatever fileAssocMap already holds.
    if (HostCSMGetProtocolPathname(path)) BuildFileAssocMap(path);
    st.assocItems.clear();
    // At most 64 types are offered.
    for (const FileAssocMapNode *n = fileAssocMap; n && st.assocItems.size() < 64; n = n->next)
        st.assocItems.push_back(std::string(n->description ? n->description : "") + " (" + n->typeName + ")");
    SetSelectionItems(w.assocSelBox, st.assocItems, "");
}

void FillFileTypesPage() {
    std::vector<std::string> items;
    // The rows follow the order of the entry's fileTypes chain, which AssocDelCB relies on when it
    // turns a row into an index.
    for (const FileTypeElement *e = CurrentConnData.fileTypes; e; e = e->next)
        items.push_back(std::string(e->description ? e->description : "") + " (" + e->typeName + ")");
    SetList(w.assocList, items);
    XtSetSensitive(w.assocDel, !items.empty());
}

void AssocAddCB(Widget, XtPointer, XtPointer) { XtManageChild(w.assocSelBox); }

void AssocSelOKCB(Widget box, XtPointer, XtPointer) {
    std::string item = SelectedItem(box);
    XtUnmanageChild(box);
    if (item.empty()) return;
    XmString s = Xms(item);
    bool listed = XmListItemExists(w.assocList, s);
    // A type already listed is selected rather than added twice. A new one gets its row only after
    // the check passes and the entry has accepted it, so the list does not run ahead of the entry.
    if (listed) {
        XmListSelectItem(w.assocList, s, False);
    } else if (CheckAllFileAssoc(item.c_str()) && AddFileAssoc(item.c_str())) {
        XmListAddItemUnselected(w.assocList, s, 0);
    }
    XmStringFree(s);
    XtSetSensitive(w.assocDel, CurrentConnData.fileTypeCount > 0);
    Changed();
}

void AssocDelCB(Widget, XtPointer, XtPointer) {
    int *positions = nullptr, count = 0;
    if (XmListGetSelectedPos(w.assocList, &positions, &count) && count > 0) {
        // The row counts from 1 and the entry's types from 0, so row 3 deletes type 2. The row
        // goes too, which keeps the remaining rows and types in step.
        DelFileAssoc(positions[0] - 1);
        XmListDeletePos(w.assocList, positions[0]);
    }
    XtFree(reinterpret_cast<char *>(positions));
    XtSetSensitive(w.assocDel, CurrentConnData.fileTypeCount > 0);
    Changed();
}


} // namespace qz::ui::props
