// The settings dialog's pages: how each fills from ClientSettings and how
// each control writes back into it.
#include <Xm/List.h>
#include <Xm/FileSB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <sys/stat.h>

#include "common/error_codes.h"
#include "config/profile_file.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "platform/config_paths.h"
#include "platform/message_format.h"
#include "platform/report.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/props_rules.h"
#include "ui/settings_widgets.h"

namespace qz::ui::settings {
namespace {

// Ties a Motif settings dialog to the one ClientSettings object. The Fill functions copy cs into
// the widgets held in w, and the callbacks write a user's edit into cs and then report it with
// Changed(). What cs has no room for, such as working copies of the address groups, the disk
// figures, label templates and one address per kind of proxy, lives in the shared st. Many
// callbacks return at once while st.filling is set, so that filling a page is not taken for an
// edit. Numeric fields work differently: typed text stays in the widget until CommitNumeric
// accepts it, and ValidatePages checks widget text along with cs.
ClientSettingsData &cs = ClientSettings;

// N is deduced from the array argument, so the bound is the field's real size and a plain pointer
// does not compile. Longer text is cut to N - 1 characters and still ends in a zero. The text goes
// in as an argument, so a percent sign in a path is copied as it is.
template <size_t N> void Store(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Motif allocates the converted text, so it is copied into a string and then released with XtFree.
// A failed conversion gives an empty string, which the callers take as no choice made.
std::string ListText(XmString item) {
    char *text = nullptr;
    if (!XmStringGetLtoR(item, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text) || !text) return "";
    std::string s = text;
    XtFree(text);
    return s;
}

// Position 0 appends, so the rows keep the order of the vector. The list makes its own copy of
// each XmString, which is why the local one can be freed at once. The old selection goes with the
// old rows; a caller that wants one calls Select afterwards.
void SetList(Widget list, const std::vector<std::string> &items) {
    XmListDeleteAllItems(list);
    for (const std::string &item : items) {
        XmString s = XmStringCreateLocalized(const_cast<char *>(item.c_str()));
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
}

// The 0-based selected position of a list, -1 for none.
int Selected(Widget list) {
    int *positions = nullptr, count = 0;
    int result = -1;
    // Motif counts list positions from 1, so the third row arrives as 3 and is returned as 2.
    if (XmListGetSelectedPos(list, &positions, &count) && count > 0) result = positions[0] - 1;
    if (positions) XtFree(reinterpret_cast<char *>(positions));
    return result;
}

// Takes a 0-based row; a negative one just clears the selection. The False argument keeps the list
// from running its selection callback, so ComSelectCB can select in the other list without being
// called back by it.
void Select(Widget list, int position) {
    XmListDeselectAllItems(list);
    if (position >= 0) XmListSelectPos(list, position + 1, False);
}

// For this resource the toolkit hands out a copy of the label, which the caller has to free,
// unlike the item table read in BoxChoice.
std::string LabelText(Widget widget) {
    XmString label = nullptr;
    XtVaGetValues(widget, XmNlabelString, &label, nullptr);
    std::string text = label ? ListText(label) : "";
    if (label) XmStringFree(label);
    return text;
}

// The widget copies the string while the value is being set, so the local one is released straight
// away.
void SetLabel(Widget widget, const std::string &text) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XtVaSetValues(widget, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// Fills a label template with a single number and no strings. The result passes through a fixed
// 256-byte buffer, whose size is given to the formatter.
std::string Formatted(const std::string &format, long number) {
    char out[256];
    const long numbers[1] = {number};
    FormatMessageText(format.c_str(), std::span<const char *const>(), std::span<const long>(numbers, 1), out,
                      sizeof out);
    return out;
}

// The typed argument makes the toolkit convert the colour name to a pixel value. The length has to
// count the closing zero, so a three-letter name is passed with 4.
void SetForeground(Widget widget, const std::string &colour) {
    XtVaSetValues(widget, XtVaTypedArg, XmNforeground, XmRString, colour.c_str(),
                  static_cast<int>(colour.size() + 1), nullptr);
}

// A path that names an existing directory is drawn in the ok colour.
void ColourPath(Widget field, const char *path) {
    std::string dir = ResolveCachePath(path, std::getenv("HOME"));
    struct stat info {};
    // An empty path gets the warning colour whatever it resolves to, and so does a path that names
    // an ordinary file. The test is made on the resolved path, while the field goes on showing the
    // text as typed.
    bool ok = path && *path && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    SetForeground(field, ok ? st.okColor : st.warningColor);
}

// Largest value CommitNumeric accepts for each field, indexed by NUM_ id, so the order has to
// follow that enumeration. Width and height are narrowed to 16 bits in StoreNumeric: with a higher
// limit, 65536 would be stored as 0.
const uint32_t kNumericMax[NUM_COUNT] = {65535, 65535, 0xffffffffu, 65535, 0xffffffffu, 0xffffffffu};

// Reads the stored value that CommitNumeric puts back when it refuses a text. An id without a case
// of its own falls through to the reconnect delay, here and in StoreNumeric, so a new field needs
// a case in both.
uint32_t NumericValue(int id) {
    switch (id) {
    case NUM_WIDTH: return cs.desiredHRes;
    case NUM_HEIGHT: return cs.desiredVRes;
    case NUM_PERCENT: return cs.screenPercent;
    case NUM_PROXY_PORT: return static_cast<uint32_t>(cs.proxy.port);
    case NUM_RETRIES: return cs.transportReconnectRetries;
    default: return cs.transportReconnectDelay;
    }
}

void StoreNumeric(int id, uint32_t value) {
    switch (id) {
    case NUM_WIDTH: cs.desiredHRes = static_cast<uint16_t>(value); break;
    case NUM_HEIGHT: cs.desiredVRes = static_cast<uint16_t>(value); break;
    case NUM_PERCENT: cs.screenPercent = value; break;
    case NUM_PROXY_PORT:
        // The port is also remembered for the kind of proxy now selected. If 1081 is entered for
        // SOCKS, switching to the secure proxy and back brings 1081 up again.
        cs.proxy.port = static_cast<int32_t>(value);
        if (cs.proxy.type == PROXY_TYPE_SECURE) st.securePort = value;
        if (cs.proxy.type == PROXY_TYPE_SOCKS) st.socksPort = value;
        break;
    case NUM_RETRIES: cs.transportReconnectRetries = value; break;
    default: cs.transportReconnectDelay = value; break;
    }
}

// ---------------------------------------------------------------- Server location

BrowserGroups &Groups() { return st.protocol == 0 ? st.udp : st.http; }

// Writes the working copies in st back to cs, for both protocols and not just the one on show. It
// has to follow each change to groups, names or protocol, since the list is drawn from st and
// would otherwise differ from what is saved. The SSL flag is not part of this; BrowserProtocolCB
// sets it.
void StoreBrowse() {
    SlotsFromGroups(st.udp, cs.tcpBrowserAddresses);
    SlotsFromGroups(st.http, cs.httpBrowserAddresses);
    for (int g = 0; g < GROUP_COUNT; ++g) Store(cs.tcpGroupNames[g], st.groupNames[g]);
    std::snprintf(cs.browserProtocol, sizeof cs.browserProtocol, "%s", st.protocol == 0 ? "UDP" : "HTTPonTCP");
}

// Each label is built afresh from the prefix saved by FillBrowsePage plus the current name, so
// renaming a group twice does not leave the first name in the label.
void LabelGroups() {
    for (int g = 0; g < GROUP_COUNT; ++g) SetLabel(w.groupButtons[g], st.groupLabels[g] + st.groupNames[g]);
    SetMenuHistory(w.groupMenu, w.groupButtons[st.group]);
}

// Redraws the list for st.group and then sets everything that depends on how full the groups are.
// The wanted row is clamped to the group: asking for row 3 of three addresses selects row 2.
void ShowGroup(int selected) {
    std::vector<std::string> &group = Groups().group[st.group];
    bool placeholder = st.group == 0 && group.empty();
    if (placeholder)
        SetList(w.addressList, {st.protocol == 0 ? std::string(host_language_string(L_AUTO_LOCATE)) : "yra"});
    else
        SetList(w.addressList, group);
    if (!placeholder && !group.empty()) Select(w.addressList, std::clamp(selected, 0, static_cast<int>(group.size()) - 1));
    // The other two groups can be chosen once the primary one holds an address.
    bool primaryEmpty = Groups().group[0].empty();
    XtSetSensitive(w.groupButtons[1], !primaryEmpty);
    XtSetSensitive(w.groupButtons[2], !primaryEmpty);
    XtSetSensitive(w.addButton, group.size() < GROUP_SLOTS);
    XtSetSensitive(w.deleteButton, !placeholder && !group.empty());
    LabelGroups();
}

// ---------------------------------------------------------------- COM ports

std::vector<std::string> ComPorts() {
    std::vector<std::string> ports;
    // The count is checked against the array size as well, so a count that is too large does not
    // read past the last slot.
    for (int i = 0; i < cs.comPortCount && i < COM_PORT_MAX; ++i) ports.emplace_back(cs.comPorts[i]);
    return ports;
}

// All changes to the port list end here: it stores the ports, rebuilds both lists and sets the
// four buttons from the result. Ports beyond COM_PORT_MAX are dropped and unused slots are
// emptied. The ports argument must not point into cs.comPorts; callers edit the copy that ComPorts
// returns. A selected of -1 means no row.
void StoreComPorts(const std::vector<std::string> &ports, int selected) {
    cs.comPortCount = static_cast<uint16_t>(std::min<size_t>(ports.size(), COM_PORT_MAX));
    for (int i = 0; i < COM_PORT_MAX; ++i)
        std::snprintf(cs.comPorts[i], sizeof cs.comPorts[i], "%s", i < cs.comPortCount ? ports[static_cast<size_t>(i)].c_str() : "");
    std::vector<std::string> labels;
    for (int i = 0; i < cs.comPortCount; ++i) labels.push_back(ComPortLabel(i));
    SetList(w.comIdList, labels);
    // Read back from cs rather than from the argument, so the list shows each path as it was
    // stored, cut to the slot if it was too long.
    SetList(w.comList, ComPorts());
    // A row past the end moves to the last port. With no ports left, 0 becomes -1, which clears
    // both selections and turns Delete, Up and Down off.
    if (selected >= cs.comPortCount) selected = cs.comPortCount - 1;
    Select(w.comIdList, selected);
    Select(w.comList, selected);
    XtSetSensitive(w.comAdd, cs.comPortCount < COM_PORT_MAX);
    XtSetSensitive(w.comDelete, cs.comPortCount > 0 && selected >= 0);
    XtSetSensitive(w.comUp, selected > 0);
    XtSetSensitive(w.comDown, selected >= 0 && selected + 1 < cs.comPortCount);
}

// ---------------------------------------------------------------- Disk cache

void ShowCacheSize() {
    // A negative stored size counts as 0. The shift rounds down to whole megabytes, so 1572864
    // bytes (1.5 MB) is shown as 1. The figure is kept in st.shownCacheMB for CacheSizeFldLFCB to
    // compare with.
    uint64_t size = static_cast<uint64_t>(std::max<int32_t>(cs.persistentCacheSize, 0));
    st.shownCacheMB = static_cast<uint32_t>(size >> 20);
    SetFieldText(w.cacheSizeFld, std::to_string(st.shownCacheMB).c_str());
    if (!st.cacheLabelFormat.empty()) SetLabel(w.cachePercentLabel, Formatted(st.cacheLabelFormat, cs.persistentCachePercent));
    // Warnings keep their place in the form (other rows are attached below them).
    XtSetMappedWhenManaged(w.cacheSpaceWarning, st.diskKnown && size > st.disk.available);
}

// Refreshes what is known about the disk behind the cache path. It has to run before
// ShowCacheSize, which compares the cache size with st.disk.available. If the query fails, the
// directory warning appears and the scale and size field turn insensitive, since neither a
// percentage nor a size can be converted without the disk's total.
void QueryCacheDisk() {
    std::string dir = ResolveCachePath(cs.persistentCachePath, std::getenv("HOME"));
    st.diskKnown = QueryDisk(dir.c_str(), &st.disk);
    XtSetMappedWhenManaged(w.cacheDirWarning, !st.diskKnown);
    XtSetSensitive(w.cacheScale, st.diskKnown);
    XtSetSensitive(w.cacheSizeFld, st.diskKnown);
    ColourPath(w.cacheDirFld, cs.persistentCachePath);
}

void ShowBitmap() {
    // The setting is in bytes and the controls are in kilobytes. The slider is held to 0..64 but
    // the text is not: 131072 bytes puts the slider at 64 while the field reads 128.
    XmScaleSetValue(w.bitmapScale, std::clamp(cs.persistentCacheMinBitmap / 1024, 0, 64));
    SetFieldText(w.bitmapFld, std::to_string(cs.persistentCacheMinBitmap / 1024).c_str());
    if (!st.bitmapLabelFormat.empty())
        SetLabel(w.bitmapLabel, Formatted(st.bitmapLabelFormat, cs.persistentCacheMinBitmap / 1024));
}

// ---------------------------------------------------------------- Drives

void ShowDriveAccess(int d) {
    const DriveSetting &drive = cs.drives[d];
    // A button's label changes only if there is a pixmap for the access value; without one it
    // keeps the look it had.
    Pixmap read = CDMButtonPixmap(0, drive.readAccess), write = CDMButtonPixmap(1, drive.writeAccess);
    if (read) XtVaSetValues(w.drives[d].read, XmNlabelType, XmPIXMAP, XmNlabelPixmap, read, nullptr);
    if (write) XtVaSetValues(w.drives[d].write, XmNlabelType, XmPIXMAP, XmNlabelPixmap, write, nullptr);
}

// A disabled row is greyed, but its path and access values stay in cs and are there again when the
// row is enabled.
void DriveSensitivity(int d) {
    bool on = cs.drives[d].enabled != 0;
    XtSetSensitive(w.drives[d].path, on);
    XtSetSensitive(w.drives[d].read, on);
    XtSetSensitive(w.drives[d].write, on);
}

// Modify and Clear work on st.currentDrive, so they are sensitive only while a row is current; -1
// stands for none.
void CurrentDrive(int d) {
    st.currentDrive = d;
    XtSetSensitive(w.driveModify, d >= 0);
    XtSetSensitive(w.driveClear, d >= 0);
}

// ---------------------------------------------------------------- Firewall

void FirewallFields() {
    // Address and port can be edited for the two proxy kinds that use them. Greying the port has a
    // further effect: CommitNumeric and AnyNumericEmpty pass over insensitive fields, so an unused
    // port cannot hold anything up.
    int32_t type = cs.proxy.type;
    bool addressed = type == PROXY_TYPE_SECURE || type == PROXY_TYPE_SOCKS;
    XtSetSensitive(w.proxyAddr, addressed);
    XtSetSensitive(w.numeric[NUM_PROXY_PORT], addressed);
    Show(w.proxyWarning, type == PROXY_TYPE_SECURE);
}

// Fills a selection box with the keys of a module.ini section, the current
// one selected as the fourth visible row.
void FillKeySelection(Widget box, const char *section, const char *current, size_t maxLength) {
    char path[4096] = "";
    HostCSMGetProtocolPathname(path);
    std::vector<char> list(64 * 1024);
    // With no key named, the call returns the section's key names one after another, each ended by
    // a zero, and n is their total length. For "A" and "BC" n is 5, and i goes 0, 2, 5 and stops.
    int n = GetPrivateProfileString(section, nullptr, "", list.data(), static_cast<int>(list.size()), path);
    std::vector<std::string> keys;
    for (int i = 0; i < n && list[static_cast<size_t>(i)];) {
        std::string key = &list[static_cast<size_t>(i)];
        // The step uses the full length and so has to come before the key is cut; otherwise the
        // next round would start inside the same name.
        i += static_cast<int>(key.size()) + 1;
        if (key.size() > maxLength) key.resize(maxLength);
        keys.push_back(key);
    }
    Widget l = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    SetList(l, keys);
    for (size_t k = 0; k < keys.size(); ++k)
        if (keys[k] == current) {
            // The comparison is with the cut key, as that is what a choice stores. If a key occurs
            // twice, the later row ends up selected.
            Select(l, static_cast<int>(k));
            // Positions count from 1, so k = 10 is position 11 and the top row becomes 8, which
            // makes it the fourth row down. For k = 2 the sum gives 0, and max raises it to the
            // first position.
            XmListSetPos(l, std::max(1, static_cast<int>(k) + 1 - 3));
        }
}

std::string BoxChoice(Widget box) {
    Widget l = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    int pos = Selected(l);
    if (pos < 0) return "";
    XmStringTable items = nullptr;
    // This returns the list's own table, not a copy, so it must not be freed here.
    XtVaGetValues(l, XmNitems, &items, nullptr);
    return items ? ListText(items[pos]) : "";
}

} // namespace

// ---------------------------------------------------------------- Numeric fields

bool CommitNumeric(int id) {
    // Moves one field's text into cs. False means that the field is empty and nothing was stored;
    // true covers an accepted value, a refused text replaced by the stored value, and a greyed
    // field, whose text is not looked at.
    Widget f = w.numeric[id];
    if (!XtIsSensitive(f)) return true;
    std::string text = FieldText(f);
    NumericOutcome o = CheckNumericText(text, kNumericMax[id], XmTextFieldGetInsertionPosition(f));
    switch (o.action) {
    case NumericAction::Accept: StoreNumeric(id, o.value); return true;
    case NumericAction::Empty: SetFieldText(f, ""); return false;
    case NumericAction::Restore: {
        // The old value goes in first because the end position read next belongs to the new text.
        // If "80" is restored and the wanted cursor is 4, the end is 2 and the cursor goes there;
        // a negative cursor also means the end.
        SetNumericField(f, NumericValue(id));
        XmTextPosition end = XmTextFieldGetLastPosition(f);
        XmTextFieldSetInsertionPosition(f, o.cursor < 0 || o.cursor > end ? end : o.cursor);
        return true;
    }
    case NumericAction::LeaveEmpty: return false;
    }
    return true;
}

// Greyed fields do not count: a blank port is no obstacle while the proxy kind does not use one.
bool AnyNumericEmpty() {
    for (Widget f : w.numeric)
        if (XtIsSensitive(f) && FieldText(f).empty()) return true;
    return false;
}

// Returns 0 or the first error found, and sets *failedPage only along with an error. The texts
// come from the widgets, so an edit that has not been committed yet is checked too.
int ValidatePages(int *failedPage) {
    int error = 0;
    // Just the fields of the chosen window mode are checked: the size for mode 0, the percentage
    // for mode 1. Other modes have no figures to check.
    if (cs.windowSizeMode == 0)
        error = CheckFixedSize(FieldText(w.numeric[NUM_WIDTH]), FieldText(w.numeric[NUM_HEIGHT]));
    else if (cs.windowSizeMode == 1)
        error = CheckScreenPercent(FieldText(w.numeric[NUM_PERCENT]));
    if (error) {
        *failedPage = PAGE_WINDOW;
        return error;
    }
    // Starts as the stored port, and CheckProxy gets a pointer through which it can replace it.
    uint32_t port = static_cast<uint32_t>(cs.proxy.port);
    error = CheckProxy(cs.proxy.type, FieldText(w.proxyAddr), FieldText(w.numeric[NUM_PROXY_PORT]), &port);
    if (error) {
        *failedPage = PAGE_FIREWALL;
        return error;
    }
    // For a proxy kind with a default port, the port that came out of the check is both stored and
    // shown. Going through StoreNumeric also updates the port remembered for that kind.
    if (DefaultProxyPort(cs.proxy.type)) {
        StoreNumeric(NUM_PROXY_PORT, port);
        SetNumericField(w.numeric[NUM_PROXY_PORT], port);
    }
    return 0;
}

// Typing stores nothing by itself. A half-typed number reaches cs when CommitNumeric runs, for
// example on loss of focus.
void NumericFieldVCCB(Widget, XtPointer, XtPointer) { Changed(); }

// The client data is the NUM_ id of the field. The result of the commit is not used here; a field
// left blank can still be found with AnyNumericEmpty.
void NumericFieldLFCB(Widget, XtPointer client, XtPointer) {
    if (st.filling) return;
    CommitNumeric(ClientInt(client));
    Changed();
}

// ---------------------------------------------------------------- Preferences

void FillPrefPage() {
    // The order of these flags is tied to w.prefToggles and has to match the table in
    // PrefToggleVCCB, or a toggle would show one setting and change another.
    uint8_t *flags[4] = {&cs.soundEnabled, &cs.clientManagement, &cs.allowAudioInput, &cs.minimizeOnUse};
    for (int i = 0; i < 4; ++i) SetToggle(w.prefToggles[i], *flags[i] != 0);
    SetFieldText(w.localeFld, cs.keyboardLayout);
    SetFieldText(w.pcKbdFld, cs.keyboardType);
    SetFieldText(w.keyboardFld, cs.keyboardDescription);
}

void PrefToggleVCCB(Widget toggle, XtPointer client, XtPointer) {
    uint8_t *flags[4] = {&cs.soundEnabled, &cs.clientManagement, &cs.allowAudioInput, &cs.minimizeOnUse};
    int i = ClientInt(client);
    // The index comes from the client data given to each toggle; anything outside the four flags
    // is ignored.
    if (i < 0 || i > 3) return;
    *flags[i] = ToggleOn(toggle) ? 1 : 0;
    Changed();
}

// The list is filled on every opening, so it comes up with the layout now in force selected. Keys
// are cut to 40 characters here and to 80 for the keyboard type.
void PrefLocaleSelButtCB(Widget, XtPointer, XtPointer) {
    FillKeySelection(w.localeBox, "KeyboardLayout", cs.keyboardLayout, 40);
    XtManageChild(w.localeBox);
}

void PrefPCKbdSelButtCB(Widget, XtPointer, XtPointer) {
    FillKeySelection(w.pcKbdBox, "KeyboardType", cs.keyboardType, 80);
    XtManageChild(w.pcKbdBox);
}

void LocaleSelOKCB(Widget box, XtPointer, XtPointer) {
    std::string choice = BoxChoice(box);
    // With no row selected the box still closes and the setting keeps its value.
    XtUnmanageChild(box);
    if (choice.empty()) return;
    Store(cs.keyboardLayout, choice);
    // Shows the stored copy rather than the choice, so a name that was cut to fit is seen as it
    // will be saved.
    SetFieldText(w.localeFld, cs.keyboardLayout);
    Changed();
}

void PCKbdSelOKCB(Widget box, XtPointer, XtPointer) {
    std::string choice = BoxChoice(box);
    XtUnmanageChild(box);
    if (choice.empty()) return;
    Store(cs.keyboardType, choice);
    SetFieldText(w.pcKbdFld, cs.keyboardType);
    Changed();
}

void KeyboardMappingCB(Widget, XtPointer client, XtPointer) {
    // The conversion to an unsigned type turns a negative index into a very large one, so the
    // single comparison below rejects both ends.
    size_t i = static_cast<size_t>(ClientInt(client));
    if (i >= st.keyboardLeaves.size()) return;
    const KeyboardMenuEntry *entry = st.keyboardLeaves[i];
    // File and description belong together: the page shows just the description, so storing one
    // without the other would display a mapping that is not in use.
    Store(cs.keyboardMappingFile, entry->mappingFile);
    Store(cs.keyboardDescription, entry->description);
    SetFieldText(w.keyboardFld, cs.keyboardDescription);
    Changed();
}

// ---------------------------------------------------------------- Window

namespace {
// Redraws the page from cs. One toggle is on and its frame alone is shown; a stored mode above 2
// is displayed as 2 without being changed. The numeric fields are rewritten too, so text in them
// that has not been committed is replaced.
void ShowWindowMode() {
    int mode = std::min<int>(cs.windowSizeMode, 2);
    for (int i = 0; i < 3; ++i) {
        SetToggle(w.winModes[i], i == mode);
        Show(w.modeFrames[i], i == mode);
    }
    SetNumericField(w.numeric[NUM_WIDTH], cs.desiredHRes);
    SetNumericField(w.numeric[NUM_HEIGHT], cs.desiredVRes);
    SetNumericField(w.numeric[NUM_PERCENT], cs.screenPercent);
}

void ShowColours() {
    // The stored colour choice counts from 1 and the buttons from 0, so a value of 2 turns on
    // w.colors[1]. It is also the one value for which the colormap choice is open.
    for (int i = 0; i < 4; ++i) SetToggle(w.colors[i], cs.desiredColor == i + 1);
    SetToggle(w.colmap[0], cs.approximateColors != 0);
    SetToggle(w.colmap[1], cs.approximateColors == 0);
    XtSetSensitive(w.colmapRadio, cs.desiredColor == 2);
}
} // namespace

void FillWindowPage() {
    ShowWindowMode();
    ShowColours();
}

void SettWinModeVCCB(Widget toggle, XtPointer client, XtPointer) {
    // Changing a radio choice reports the button going off as well as the one coming on; only the
    // second is acted on.
    if (st.filling || !ToggleOn(toggle)) return;
    cs.windowSizeMode = static_cast<uint16_t>(ClientInt(client));
    // Kept in step with the mode, since full screen is stored both as mode 2 and as this flag.
    cs.useFullScreen = cs.windowSizeMode == 2 ? 1 : 0;
    ShowWindowMode();
    Changed();
}

// Copies a preset width and height into cs and redraws the fields from there. The window mode
// itself is left alone.
void SettWindowSizeMenuCB(Widget, XtPointer client, XtPointer) {
    int i = ClientInt(client);
    if (i < 0 || i >= WINDOW_SIZE_CHOICES) return;
    cs.desiredHRes = kWindowSizes[i].width;
    cs.desiredVRes = kWindowSizes[i].height;
    ShowWindowMode();
    Changed();
}

void SettWindowPercentMenuCB(Widget, XtPointer client, XtPointer) {
    int i = ClientInt(client);
    if (i < 0 || i >= PERCENT_CHOICES) return;
    cs.screenPercent = kScreenPercents[i];
    ShowWindowMode();
    Changed();
}

void DefColorsVCCB(Widget toggle, XtPointer client, XtPointer) {
    if (st.filling || !ToggleOn(toggle)) return;
    cs.desiredColor = static_cast<uint16_t>(ClientInt(client));
    // The redraw is what opens or greys the colormap choice for the new colour setting.
    ShowColours();
    Changed();
}

void ColormapVCCB(Widget toggle, XtPointer client, XtPointer) {
    if (st.filling || !ToggleOn(toggle)) return;
    cs.approximateColors = static_cast<uint8_t>(ClientInt(client));
    Changed();
}

// ---------------------------------------------------------------- Server location

void FillBrowsePage() {
    // The bare prefixes are read once, before LabelGroups appends the names. Reading them again on
    // a later fill would pick up prefix plus name, and the name would then appear twice.
    if (st.groupLabels[0].empty())
        for (int g = 0; g < GROUP_COUNT; ++g) st.groupLabels[g] = LabelText(w.groupButtons[g]);
    st.udp = GroupsFromSlots(cs.tcpBrowserAddresses);
    st.http = GroupsFromSlots(cs.httpBrowserAddresses);
    for (int g = 0; g < GROUP_COUNT; ++g) st.groupNames[g] = std::string(cs.tcpGroupNames[g]).substr(0, 49);
    // The first four letters are enough to recognise the value that StoreBrowse writes for HTTP;
    // any other text counts as UDP.
    bool http = strncasecmp(cs.browserProtocol, "HTTP", 4) == 0;
    st.protocol = http ? 1 : 0;
    // Three menu entries stand for two protocols: entry 2 is HTTP with the SSL flag set, 1 is HTTP
    // without it, and 0 is UDP.
    SetMenuHistory(w.protocolMenu, w.protocolButtons[http ? (cs.sslEnable ? 2 : 1) : 0]);
    st.group = 0;
    ShowGroup(0);
}

// Choices 1 and 2 share the same HTTP address groups and differ in the SSL flag. The groups of the
// protocol being left stay in st, so switching back shows them again. The view returns to the
// primary group.
void BrowserProtocolCB(Widget, XtPointer client, XtPointer) {
    int choice = ClientInt(client);
    st.protocol = choice == 0 ? 0 : 1;
    cs.sslEnable = choice == 2 ? 1 : 0;
    st.group = 0;
    StoreBrowse();
    ShowGroup(0);
    Changed();
}

// Changes just which group is on view, so nothing is stored and no change is reported.
void BrowserGroupCB(Widget, XtPointer client, XtPointer) {
    st.group = std::clamp(ClientInt(client), 0, GROUP_COUNT - 1);
    ShowGroup(0);
}

void BrowserAddCB(Widget, XtPointer, XtPointer) {
    if (Groups().group[st.group].size() >= GROUP_SLOTS) return;
    // A UDP address is asked for alone; the HTTP box has a port field as well, preset to 80. Text
    // left from an earlier use of either box is cleared first.
    if (st.protocol == 0) {
        XmTextFieldSetString(w.addFld, const_cast<char *>(""));
        XtManageChild(w.addBox);
    } else {
        XmTextFieldSetString(w.addPortAddrFld, const_cast<char *>(""));
        XmTextFieldSetString(w.addPortFld, const_cast<char *>("80"));
        XtManageChild(w.addPortBox);
    }
}

namespace {
void AddToGroup(const std::string &address) {
    std::vector<std::string> &group = Groups().group[st.group];
    int selected = group.empty() ? -1 : Selected(w.addressList);
    int at = AddAddress(&group, selected, address);
    // A negative result means the address was not added, and then nothing is stored or redrawn.
    // Otherwise it is the new row, which ShowGroup selects.
    if (at < 0) return;
    StoreBrowse();
    ShowGroup(at);
    Changed();
}
} // namespace

void AddServerOKCB(Widget box, XtPointer, XtPointer) {
    std::string address = FieldText(w.addFld);
    if (address.empty() || address.size() > 63) return; // the box stays up for a usable address
    XtUnmanageChild(box);
    AddToGroup(address);
}

void AddServerPortOKCB(Widget box, XtPointer, XtPointer) {
    std::string address = FieldText(w.addPortAddrFld), stored;
    // The limit of 63 applies to the address before the port is joined to it. If the pair cannot
    // be combined, the box stays open with both texts.
    if (address.empty() || address.size() > 63 || !HttpAddressWithPort(address, FieldText(w.addPortFld), &stored))
        return;
    XtUnmanageChild(box);
    AddToGroup(stored);
}

void BrowserDeleteCB(Widget, XtPointer, XtPointer) {
    std::vector<std::string> &group = Groups().group[st.group];
    int selected = Selected(w.addressList);
    if (selected < 0 || static_cast<size_t>(selected) >= group.size()) return;
    group.erase(group.begin() + selected);
    StoreBrowse();
    // The row above the deleted one is selected: after row 2 goes it is row 1, and after row 0 it
    // is the new row 0.
    ShowGroup(selected > 0 ? selected - 1 : 0);
    Changed();
}

void BrowserRenameCB(Widget, XtPointer, XtPointer) {
    XmTextFieldSetString(w.renameFld, const_cast<char *>(st.groupNames[st.group].c_str()));
    XtManageChild(w.renameBox);
}

void RenameGroupOKCB(Widget box, XtPointer, XtPointer) {
    // Cut to 49 characters, the same limit FillBrowsePage applies to stored names. An empty name
    // is allowed and leaves the label with its prefix alone.
    std::string name = FieldText(w.renameFld).substr(0, 49);
    XtUnmanageChild(box);
    st.groupNames[st.group] = name;
    StoreBrowse();
    LabelGroups();
    Changed();
}

void HideBoxCB(Widget box, XtPointer, XtPointer) { XtUnmanageChild(box); }

// ---------------------------------------------------------------- Hotkeys

namespace {
void PassthroughSensitivity() {
    // Mode 0 greys both escape-key menus, and mode 2 hides the list of hotkeys. A stored text that
    // is not in the table matches neither and leaves all of them usable.
    int mode = TableIndex(kPassthroughModes, PASSTHROUGH_MODES, cs.keyPassthrough);
    bool local = mode == 0;
    XtSetSensitive(w.escCharMenu, !local);
    XtSetSensitive(w.escShiftMenu, !local);
    Show(w.hotkeysScrolled, mode != 2);
}
} // namespace

void FillHotkeysPage() {
    // The settings hold table texts, not indexes. Where a text is not found, here or in the rows
    // below, the menu stays as it was and cs keeps the unknown text.
    int mode = TableIndex(kPassthroughModes, PASSTHROUGH_MODES, cs.keyPassthrough);
    if (mode >= 0) SetMenuHistory(w.modeMenu, w.modeButtons[mode]);
    int esc = TableIndex(kHotkeyKeys, HOTKEY_KEYS, cs.keyPassthroughEscapeChar);
    if (esc >= 0) SetMenuHistory(w.escCharMenu, w.escCharButtons[esc]);
    int shift = TableIndex(kHotkeyShifts, HOTKEY_SHIFTS, cs.keyPassthroughEscapeShift);
    if (shift >= 0) SetMenuHistory(w.escShiftMenu, w.escShiftButtons[shift]);
    // Two passes are needed: the first finds the widest label, with 180 as the least, and the
    // second gives that width to all rows so that their menus line up.
    Dimension widest = 180;
    for (HotkeyRow &row : w.hotkeys) {
        Dimension width = 0;
        XtVaGetValues(row.label, XmNwidth, &width, nullptr);
        widest = std::max(widest, width);
    }
    for (int r = 0; r < HOTKEY_ROWS; ++r) {
        HotkeyRow &row = w.hotkeys[r];
        // Without switching off the size computation, a label could shrink back to fit its own
        // text.
        XtVaSetValues(row.label, XmNwidth, widest, XmNrecomputeSize, False, nullptr);
        int k = TableIndex(kHotkeyKeys, HOTKEY_KEYS, cs.hotkeys[r].key);
        if (k >= 0) SetMenuHistory(row.keyMenu, row.keyButtons[k]);
        int s = TableIndex(kHotkeyShifts, HOTKEY_SHIFTS, cs.hotkeys[r].shift);
        if (s >= 0) SetMenuHistory(row.shiftMenu, row.shiftButtons[s]);
    }
    PassthroughSensitivity();
}

void PassthruModeCB(Widget, XtPointer client, XtPointer) {
    int i = ClientInt(client);
    if (i < 0 || i >= PASSTHROUGH_MODES) return;
    std::snprintf(cs.keyPassthrough, sizeof cs.keyPassthrough, "%s", kPassthroughModes[i]);
    PassthroughSensitivity();
    Changed();
}

void EscCharCB(Widget, XtPointer client, XtPointer) {
    int i = ClientInt(client);
    if (i < 0 || i >= HOTKEY_KEYS) return;
    std::snprintf(cs.keyPassthroughEscapeChar, sizeof cs.keyPassthroughEscapeChar, "%s", kHotkeyKeys[i]);
    Changed();
}

void EscShiftCB(Widget, XtPointer client, XtPointer) {
    int i = ClientInt(client);
    if (i < 0 || i >= HOTKEY_SHIFTS) return;
    std::snprintf(cs.keyPassthroughEscapeShift, sizeof cs.keyPassthroughEscapeShift, "%s", kHotkeyShifts[i]);
    Changed();
}

void HotkeyShiftCB(Widget, XtPointer client, XtPointer) {
    // Row and table entry are packed into one number as row * 100 + entry: 305 means row 3, entry
    // 5. The scheme holds for tables of up to 100 entries, and HotkeyKeyCB uses it too.
    int code = ClientInt(client), r = code / 100, i = code % 100;
    if (r < 0 || r >= HOTKEY_ROWS || i >= HOTKEY_SHIFTS) return;
    std::snprintf(cs.hotkeys[r].shift, sizeof cs.hotkeys[r].shift, "%s", kHotkeyShifts[i]);
    Changed();
}

void HotkeyKeyCB(Widget, XtPointer client, XtPointer) {
    int code = ClientInt(client), r = code / 100, i = code % 100;
    if (r < 0 || r >= HOTKEY_ROWS || i >= HOTKEY_KEYS) return;
    std::snprintf(cs.hotkeys[r].key, sizeof cs.hotkeys[r].key, "%s", kHotkeyKeys[i]);
    Changed();
}

// ---------------------------------------------------------------- Disk cache

void FillCachePage() {
    // The label templates are taken before ShowCacheSize and ShowBitmap replace them with finished
    // text. A later fill keeps the first copy, because by then the labels contain numbers in place
    // of the format.
    if (st.cacheLabelFormat.empty()) st.cacheLabelFormat = LabelText(w.cachePercentLabel);
    if (st.bitmapLabelFormat.empty()) st.bitmapLabelFormat = LabelText(w.bitmapLabel);
    SetFieldText(w.cacheDirFld, cs.persistentCachePath);
    // Has to come before ShowCacheSize, whose space warning depends on the disk figures.
    QueryCacheDisk();
    XmScaleSetValue(w.cacheScale, std::clamp<int>(cs.persistentCachePercent, 0, 100));
    ShowCacheSize();
    ShowBitmap();
}

void CacheDirFldVCCB(Widget field, XtPointer, XtPointer) {
    if (st.filling) return;
    Store(cs.persistentCachePath, FieldText(field));
    QueryCacheDisk();
    // The new path may lie on another disk, so the percentage is kept and the size is worked out
    // again from the new total. While the disk is unknown, the old size stays.
    if (st.diskKnown) cs.persistentCacheSize = CacheSizeForPercent(st.disk.total, cs.persistentCachePercent);
    ShowCacheSize();
    Changed();
}

void CacheDirChangeCB(Widget, XtPointer, XtPointer) { XtManageChild(w.cacheDirFSB); }

void CacheDirFSBOKCB(Widget box, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    std::string path = cbs && cbs->value ? ListText(cbs->value) : "";
    XtUnmanageChild(box);
    if (path.empty()) return;
    // A closing slash is dropped, but a lone "/" is kept, as it would otherwise turn into an empty
    // path.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    SetFieldText(w.cacheDirFld, path.substr(0, 4095).c_str());
    // The direct call stores the path and refreshes the figures whether or not setting the text
    // runs the field's callback.
    CacheDirFldVCCB(w.cacheDirFld, nullptr, nullptr);
}

// Here the percentage leads and the size follows from it; CacheSizeFldLFCB goes the other way.
// With the disk unknown, just the percentage is stored.
void CacheScaleVCCB(Widget, XtPointer, XtPointer call) {
    if (st.filling) return;
    auto *cbs = static_cast<XmScaleCallbackStruct *>(call);
    int value = cbs ? cbs->value : 0;
    cs.persistentCachePercent = static_cast<uint16_t>(std::clamp(value, 0, 100));
    if (st.diskKnown) cs.persistentCacheSize = CacheSizeForPercent(st.disk.total, cs.persistentCachePercent);
    ShowCacheSize();
    Changed();
}

void CacheSizeFldLFCB(Widget field, XtPointer, XtPointer) {
    if (st.filling || !st.diskKnown || !XtIsSensitive(field)) return;
    uint32_t megabytes = 0;
    std::string text = FieldText(field);
    // Text that is not a number is replaced by the stored size.
    if (!ParseDecimal(text, 0xffffffffu, &megabytes)) {
        ShowCacheSize();
        return;
    }
    // The figure shown is the stored size (perhaps clamped): leaving the
    // field without typing must not derive a new percentage from it.
    if (megabytes == st.shownCacheMB) return;
    // Widened before the shift, because 4096 MB is already 4294967296 bytes and would not fit in
    // 32 bits.
    uint64_t size = static_cast<uint64_t>(megabytes) << 20;
    if (size > st.disk.total) size = st.disk.total;
    uint32_t percent = PercentForSize(st.disk.total, size);
    // The setting is a signed 32-bit number. On a large enough disk, 3000 MB is 3145728000 bytes,
    // which is stored as 2147483647 and shown as 2047. The percentage was taken from the size
    // before this cut, so it still matches the 3000 entered.
    int32_t stored = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    cs.persistentCacheSize = stored;
    cs.persistentCachePercent = static_cast<uint16_t>(percent);
    XmScaleSetValue(w.cacheScale, static_cast<int>(percent));
    ShowCacheSize();
    Changed();
}

void BitmapScaleVCCB(Widget, XtPointer, XtPointer call) {
    if (st.filling) return;
    auto *cbs = static_cast<XmScaleCallbackStruct *>(call);
    // The slider gives kilobytes. ShowBitmap then displays the rounded result, so the slider can
    // settle slightly away from where it was released.
    cs.persistentCacheMinBitmap = RoundBitmapSize((cbs ? cbs->value : 0) * 1024);
    ShowBitmap();
    Changed();
}

void SettCachePushButtonCB(Widget, XtPointer, XtPointer) {
    // The question is asked only while connections are active; without any, the cache is cleared
    // at once. No setting changes, so Changed() is not called.
    if (CountConnListActiveEntries(connlistHead) > 0 && !XYesNoConfirm("DoYouWantToClearCache", nullptr, nullptr))
        return;
    ClearCacheDirectory(ResolveCachePath(cs.persistentCachePath, std::getenv("HOME")));
}

// ---------------------------------------------------------------- Drive mapping

void FillDrivesPage() {
    SetToggle(w.driveEnable, cs.clientDrive != 0);
    for (int d = 0; d < DRIVES; ++d) {
        SetToggle(w.drives[d].enable, cs.drives[d].enabled != 0);
        SetFieldText(w.drives[d].path, cs.drives[d].path);
        ColourPath(w.drives[d].path, cs.drives[d].path);
        DriveSensitivity(d);
        ShowDriveAccess(d);
    }
    // No row is current after a fill, so Modify and Clear stay off until a path field gets the
    // focus or is edited.
    CurrentDrive(-1);
}

void DriveEnableVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    cs.clientDrive = ToggleOn(toggle) ? 1 : 0;
    Changed();
}

void DriveRowEnableVCCB(Widget toggle, XtPointer client, XtPointer) {
    int d = ClientInt(client);
    if (st.filling || d < 0 || d >= DRIVES) return;
    cs.drives[d].enabled = ToggleOn(toggle) ? 1 : 0;
    DriveSensitivity(d);
    Changed();
}

// Also called directly by DriveClearCB and DriveFSBOKCB, so a path that is typed, picked or
// cleared is stored, coloured and reported in the same way. Editing a row makes it the current
// one.
void DrivePathVCCB(Widget field, XtPointer client, XtPointer) {
    int d = ClientInt(client);
    if (st.filling || d < 0 || d >= DRIVES) return;
    Store(cs.drives[d].path, FieldText(field));
    ColourPath(field, cs.drives[d].path);
    CurrentDrive(d);
    Changed();
}

void DrivePathFocusCB(Widget, XtPointer client, XtPointer) {
    int d = ClientInt(client);
    if (d >= 0 && d < DRIVES) CurrentDrive(d);
}

void DriveReadCB(Widget, XtPointer client, XtPointer) {
    int d = ClientInt(client);
    if (d < 0 || d >= DRIVES) return;
    // Each press moves on to the value NextDriveAccess gives; read and write access step
    // independently of each other.
    cs.drives[d].readAccess = NextDriveAccess(cs.drives[d].readAccess);
    ShowDriveAccess(d);
    Changed();
}

void DriveWriteCB(Widget, XtPointer client, XtPointer) {
    int d = ClientInt(client);
    if (d < 0 || d >= DRIVES) return;
    cs.drives[d].writeAccess = NextDriveAccess(cs.drives[d].writeAccess);
    ShowDriveAccess(d);
    Changed();
}

void DriveModifyCB(Widget, XtPointer, XtPointer) {
    if (st.currentDrive >= 0) XtManageChild(w.driveFSB);
}

// Empties the path of the current row but leaves it enabled and keeps its access values. The row
// number is passed on as client data, as the field's own callback would receive it.
void DriveClearCB(Widget, XtPointer, XtPointer) {
    if (st.currentDrive < 0) return;
    SetFieldText(w.drives[st.currentDrive].path, "");
    DrivePathVCCB(w.drives[st.currentDrive].path, Int(st.currentDrive), nullptr);
}

void DriveFSBOKCB(Widget box, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    std::string path = cbs && cbs->value ? ListText(cbs->value) : "";
    XtUnmanageChild(box);
    // The row is looked up when OK is pressed, not when the box was opened.
    if (path.empty() || st.currentDrive < 0) return;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    SetFieldText(w.drives[st.currentDrive].path, path.substr(0, 260).c_str());
    DrivePathVCCB(w.drives[st.currentDrive].path, Int(st.currentDrive), nullptr);
}

// ---------------------------------------------------------------- COM ports

void FillComPage() { StoreComPorts(ComPorts(), -1); }

void ComAddCB(Widget, XtPointer, XtPointer) {
    if (cs.comPortCount >= COM_PORT_MAX) return;
    // One file box serves both buttons, and comMode tells ComFSBOKCB what to do with the path: 1
    // appends a port, 2 replaces the selected one.
    st.comMode = 1;
    XtManageChild(w.comFSB);
}

void ComEditCB(Widget, XtPointer, XtPointer) {
    if (Selected(w.comList) < 0) return;
    st.comMode = 2;
    XtManageChild(w.comFSB);
}

void ComFSBOKCB(Widget box, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    std::string path = cbs && cbs->value ? ListText(cbs->value) : "";
    XtUnmanageChild(box);
    if (path.empty()) return;
    path = path.substr(0, 256);
    std::vector<std::string> ports = ComPorts();
    // For an edit, the selection at the moment of OK decides which port is replaced. If no valid
    // row is selected by then, the path is dropped.
    int selected = Selected(w.comList);
    if (st.comMode == 1) {
        if (ports.size() >= COM_PORT_MAX) return;
        ports.push_back(path);
        selected = static_cast<int>(ports.size()) - 1;
    } else if (selected >= 0 && static_cast<size_t>(selected) < ports.size()) {
        ports[static_cast<size_t>(selected)] = path;
    } else {
        return;
    }
    StoreComPorts(ports, selected);
    Changed();
}

void ComDeleteCB(Widget, XtPointer, XtPointer) {
    std::vector<std::string> ports = ComPorts();
    int selected = Selected(w.comList);
    if (selected < 0 || static_cast<size_t>(selected) >= ports.size()) return;
    ports.erase(ports.begin() + selected);
    // The selection stays at the same row, which now holds the next port. Deleting row 2 of three
    // gives min(2, 1) = 1, the new last row, and deleting the only port gives -1.
    StoreComPorts(ports, std::min(selected, static_cast<int>(ports.size()) - 1));
    Changed();
}

void ComUpCB(Widget, XtPointer, XtPointer) {
    std::vector<std::string> ports = ComPorts();
    int selected = Selected(w.comList);
    if (selected <= 0 || static_cast<size_t>(selected) >= ports.size()) return;
    std::swap(ports[static_cast<size_t>(selected)], ports[static_cast<size_t>(selected) - 1]);
    // The selection moves with the port, so pressing the button again carries the same port
    // further up.
    StoreComPorts(ports, selected - 1);
    Changed();
}

void ComDownCB(Widget, XtPointer, XtPointer) {
    std::vector<std::string> ports = ComPorts();
    int selected = Selected(w.comList);
    // The last row has nothing below it to change places with.
    if (selected < 0 || static_cast<size_t>(selected) + 1 >= ports.size()) return;
    std::swap(ports[static_cast<size_t>(selected)], ports[static_cast<size_t>(selected) + 1]);
    StoreComPorts(ports, selected + 1);
    Changed();
}

// Either list's selection selects the same row in the other.
void ComSelectCB(Widget list, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmListCallbackStruct *>(call);
    // Motif positions count from 1; without call data the result is -1, which clears the other
    // list.
    int position = cbs ? cbs->item_position - 1 : -1;
    Widget other = list == w.comList ? w.comIdList : w.comList;
    Select(other, position);
    // The top row is copied as well, so that a port and its label stay side by side when the lists
    // are scrolled.
    int top = 0;
    XtVaGetValues(list, XmNtopItemPosition, &top, nullptr);
    if (top > 0) XmListSetPos(other, top);
    // These conditions have to agree with the ones at the end of StoreComPorts, which sets the
    // same buttons after a change to the list.
    XtSetSensitive(w.comDelete, position >= 0);
    XtSetSensitive(w.comUp, position > 0);
    XtSetSensitive(w.comDown, position >= 0 && position + 1 < cs.comPortCount);
}

// ---------------------------------------------------------------- Firewall

void FillFirewallPage() {
    SetToggle(w.firewallToggle, cs.useAlternateAddress != 0);
    static const int32_t types[4] = {PROXY_TYPE_NONE, PROXY_TYPE_AUTO, PROXY_TYPE_SECURE, PROXY_TYPE_SOCKS};
    for (int i = 0; i < 4; ++i) SetToggle(w.proxyTypes[i], cs.proxy.type == types[i]);
    // cs has room for one address and port, so just the current kind can be loaded from it. The
    // other kind starts with no address and with port 8080 for secure or 1080 for SOCKS.
    st.secureHost = st.socksHost = "";
    st.securePort = 8080;
    st.socksPort = 1080;
    if (cs.proxy.type == PROXY_TYPE_SECURE) {
        st.secureHost = cs.proxy.host;
        st.securePort = static_cast<uint32_t>(cs.proxy.port);
    } else if (cs.proxy.type == PROXY_TYPE_SOCKS) {
        st.socksHost = cs.proxy.host;
        st.socksPort = static_cast<uint32_t>(cs.proxy.port);
    }
    SetFieldText(w.proxyAddr, cs.proxy.host);
    SetNumericField(w.numeric[NUM_PROXY_PORT], static_cast<uint32_t>(cs.proxy.port));
    FirewallFields();
}

void FirewallToggleVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    cs.useAlternateAddress = ToggleOn(toggle) ? 1 : 0;
    Changed();
}

void FirewallProxyVCCB(Widget toggle, XtPointer client, XtPointer) {
    if (st.filling || !ToggleOn(toggle)) return;
    int32_t type = ClientInt(client);
    // Set before the fields are touched, because ProxyAddrVCCB and StoreNumeric file an address or
    // port under the kind that is current at that moment.
    cs.proxy.type = type;
    cs.socksProtocolVersion = type == PROXY_TYPE_SOCKS ? 0 : -1;
    // Each kind of proxy remembers its own address and port.
    const std::string &host = type == PROXY_TYPE_SECURE ? st.secureHost : st.socksHost;
    // For a kind that is neither secure nor SOCKS these two pick the SOCKS values, but the test
    // below leaves them unused and cs keeps its last address and port.
    uint32_t port = type == PROXY_TYPE_SECURE ? st.securePort : st.socksPort;
    if (type == PROXY_TYPE_SECURE || type == PROXY_TYPE_SOCKS) {
        Store(cs.proxy.host, host);
        cs.proxy.port = static_cast<int32_t>(port);
        SetFieldText(w.proxyAddr, cs.proxy.host);
        SetNumericField(w.numeric[NUM_PROXY_PORT], port);
    }
    FirewallFields();
    Changed();
}

void ProxyAddrVCCB(Widget field, XtPointer, XtPointer) {
    if (st.filling) return;
    Store(cs.proxy.host, FieldText(field));
    // The remembered copy is taken from the stored field, so it is cut to the same length as the
    // setting.
    if (cs.proxy.type == PROXY_TYPE_SECURE) st.secureHost = cs.proxy.host;
    if (cs.proxy.type == PROXY_TYPE_SOCKS) st.socksHost = cs.proxy.host;
    Changed();
}

// ---------------------------------------------------------------- Auto-reconnect

namespace {
// Greying the two fields also exempts them from CommitNumeric and AnyNumericEmpty, so a blank
// delay does not matter while reconnecting is off. The null test allows for a widget that was not
// created.
void ReconnectSensitivity() {
    bool on = cs.transportReconnectEnabled != 0;
    for (Widget widget : {w.numeric[NUM_RETRIES], w.numeric[NUM_DELAY], w.recnxRetriesLabel, w.recnxDelayLabel})
        if (widget) XtSetSensitive(widget, on);
}
} // namespace

void FillReconnectPage() {
    SetToggle(w.recnxEnable, cs.transportReconnectEnabled != 0);
    SetNumericField(w.numeric[NUM_RETRIES], cs.transportReconnectRetries);
    SetNumericField(w.numeric[NUM_DELAY], cs.transportReconnectDelay);
    ReconnectSensitivity();
}

void RecnxEnableVCCB(Widget toggle, XtPointer, XtPointer) {
    if (st.filling) return;
    // The number of retries and the delay are not touched, so they come back unchanged when
    // reconnecting is turned on again.
    cs.transportReconnectEnabled = ToggleOn(toggle) ? 1 : 0;
    ReconnectSensitivity();
    Changed();
}

} // namespace qz::ui::settings
