// Inside the settings dialog: its widgets, its state and the callbacks that
// the builder (settings_dialog_build.cpp) attaches. Not for use outside the
// dialog's own files.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog_kit.h"
#include "ui/settings_rules.h"

namespace qz::ui::settings {

using namespace qz::ui::kit;

// Page numbers as the dialog knows them (7 was never used).
enum Page { PAGE_PREF = 1, PAGE_WINDOW = 2, PAGE_BROWSE = 3, PAGE_HOTKEYS = 4, PAGE_CACHE = 5, PAGE_DRIVES = 6,
            // PAGE_LAST sizes pageButtons and pages in Widgets with one element more, 12, so that
            // a page number indexes them directly. Elements 0 and 7 match no page, so a loop over
            // either array has to allow for null handles. A page with a higher number needs
            // PAGE_LAST raised with it.
            PAGE_COM = 8, PAGE_FIREWALL = 9, PAGE_RECONNECT = 10, PAGE_AGENT = 11, PAGE_LAST = 11 };

// These values index Widgets::numeric, and NUM_COUNT gives that array its length, so a new field
// has to go before it.
enum NumericField { NUM_WIDTH, NUM_HEIGHT, NUM_PERCENT, NUM_PROXY_PORT, NUM_RETRIES, NUM_DELAY, NUM_COUNT };
enum { DRIVES = 26, HOTKEY_ROWS = 15 };

struct DriveRow {
    Widget form, label, path, enable, read, write;
};
// The button arrays have the lengths of kHotkeyShifts and kHotkeyKeys, so button i can stand for
// table entry i: keyButtons[0] for "(None)", keyButtons[12] for "F12".
struct HotkeyRow {
    Widget form, label, shiftMenu, shiftButtons[HOTKEY_SHIFTS], keyMenu, keyButtons[HOTKEY_KEYS];
};

// Plain handles without default initialisers. The shared object w has static storage, so its
// handles are null until widgets are stored in them. The record owns nothing: Xt destroys child
// widgets with their parent, and handles left here after that must not be used.
struct Widgets {
    Widget shell, mainForm, selectMenu, pulldown, pageButtons[PAGE_LAST + 1];
    Widget buttonForm, cancel, refresh, apply, ok, separator, permanentForm, pages[PAGE_LAST + 1];
    // Preferences
    Widget prefToggles[4], localeFld, localeButt, pcKbdFld, pcKbdButt, keyboardFld, keyboardButt, keyboardMenu;
    Widget localeBox, pcKbdBox;
    // Window
    Widget winRadio, winModes[3], modeFrames[3], sizeButton, sizeMenu, sizeButtons[9];
    Widget percentButton, percentMenu, percentButtons[4], colorsRadio, colors[4], colmapRadio, colmap[2];
    // Server location
    Widget protocolMenu, protocolButtons[3], groupMenu, groupButtons[GROUP_COUNT], addressList;
    Widget addButton, deleteButton, renameButton, addBox, addFld, addPortBox, addPortAddrFld, addPortFld;
    Widget renameBox, renameFld;
    // Hotkeys
    Widget modeMenu, modeButtons[PASSTHROUGH_MODES], escCharMenu, escCharButtons[HOTKEY_KEYS], escShiftMenu;
    Widget escShiftButtons[HOTKEY_SHIFTS], hotkeysScrolled;
    HotkeyRow hotkeys[HOTKEY_ROWS];
    // Disk cache
    Widget cacheDirFld, cacheDirButton, cacheDirFSB, cacheScale, cacheSizeFld, cachePercentLabel;
    Widget cacheDirWarning, cacheSpaceWarning, bitmapScale, bitmapFld, bitmapLabel, cacheClear;
    // Drive mapping
    Widget driveEnable, driveModify, driveClear, driveFSB;
    DriveRow drives[DRIVES];
    // COM ports
    Widget comIdList, comList, comAdd, comDelete, comUp, comDown, comFSB;
    // Firewall
    Widget firewallToggle, proxyRadio, proxyTypes[4], proxyAddr, proxyWarning;
    // Auto-reconnect
    Widget recnxEnable, recnxRetriesLabel, recnxDelayLabel;
    // Indexed by NumericField, which puts the number fields of several pages into one array:
    // NUM_PERCENT is element 2, NUM_DELAY element 5.
    Widget numeric[NUM_COUNT];
};

struct State {
    int page = PAGE_PREF;
    bool up = false;
    bool filling = false;
    bool applied = false;      // Apply used since opening
    int protocol = 0;          // 0 UDP, 1 HTTP
    // Has to stay from 0 to GROUP_COUNT - 1, the range of the address lists in udp and http and of
    // the name and label arrays below.
    int group = 0;             // 0 primary, 1 backup 1, 2 backup 2
    // Two independent sets of three lists. When stored, address n of group g takes slot 5g + n,
    // both counted from 0, so the third address of backup 1 lands in slot 5 + 2 = 7.
    BrowserGroups udp, http;
    std::string groupNames[GROUP_COUNT];
    std::string groupLabels[GROUP_COUNT]; // the group buttons' own label texts
    std::string autoLocate;    // the UDP placeholder text
    int comMode = 0;           // 1 add, 2 edit
    // The initial -1 lies outside the rows 0 to 25 of Widgets::drives, so it has to be ruled out
    // before use as an index.
    int currentDrive = -1;
    std::string cacheLabelFormat, bitmapLabelFormat;
    DiskFigures disk;
    uint32_t shownCacheMB = 0; // what the size field shows
    // Kept apart from the figures because QueryDisk can fail and disk starts with a total of 0, of
    // which no percentage can be taken.
    bool diskKnown = false;
    std::string okColor = "Black", warningColor = "#E73218";
    std::string secureHost, socksHost;
    // The type is wider than a port number, so code that stores a value here has to keep it within
    // 65535 itself.
    uint32_t securePort = 8080, socksPort = 1080;
    std::vector<KeyboardMenuEntry> keyboardMenu;
    // Non-owning pointers. The entries live by value in nested vectors, so replacing keyboardMenu
    // or growing one of its children lists can leave these dangling; rebuild this list whenever
    // the tree changes.
    std::vector<const KeyboardMenuEntry *> keyboardLeaves; // the menu's buttons, in order
};

// One pair of objects for the whole process, so there is room for one settings dialog at a time.
extern Widgets w;
extern State st;

// Builder.
void BuildForm(Widget shell);
void BuildKeyboardMappingMenu();

// Common (settings_dialog.cpp).
void ShowPage(int page);
void Changed();
void SetFieldText(Widget field, const char *text);
void SetNumericField(Widget field, uint32_t value);
void FillControls();

// Page fillers (settings_pages.cpp).
void FillPrefPage();
void FillWindowPage();
void FillBrowsePage();
void FillHotkeysPage();
void FillCachePage();
void FillDrivesPage();
void FillComPage();
void FillFirewallPage();
void FillReconnectPage();
bool CommitNumeric(int id);
bool AnyNumericEmpty();
int ValidatePages(int *failedPage);

// Callbacks.
void SettPageButtonCB(Widget, XtPointer, XtPointer);
// The callbacks share Xt's XtCallbackProc signature: the widget, the client data given at
// registration, and call data whose type depends on the widget class and the callback list. A
// callback registered on several lists must not assume one call data type.
void SettingsButtOKButtCB(Widget, XtPointer, XtPointer);
void SettingsApplyButtCB(Widget, XtPointer, XtPointer);
void SettingsCancelButtCB(Widget, XtPointer, XtPointer);
void SettingsRefreshButtCB(Widget, XtPointer, XtPointer);
void NumericFieldVCCB(Widget, XtPointer, XtPointer);
void NumericFieldLFCB(Widget, XtPointer, XtPointer);
void PrefToggleVCCB(Widget, XtPointer, XtPointer);
void PrefLocaleSelButtCB(Widget, XtPointer, XtPointer);
void PrefPCKbdSelButtCB(Widget, XtPointer, XtPointer);
void LocaleSelOKCB(Widget, XtPointer, XtPointer);
void PCKbdSelOKCB(Widget, XtPointer, XtPointer);
void KeyboardMappingCB(Widget, XtPointer, XtPointer);
void SettWinModeVCCB(Widget, XtPointer, XtPointer);
void SettWindowSizeMenuCB(Widget, XtPointer, XtPointer);
void SettWindowPercentMenuCB(Widget, XtPointer, XtPointer);
void DefColorsVCCB(Widget, XtPointer, XtPointer);
void ColormapVCCB(Widget, XtPointer, XtPointer);
void BrowserProtocolCB(Widget, XtPointer, XtPointer);
void BrowserGroupCB(Widget, XtPointer, XtPointer);
void BrowserAddCB(Widget, XtPointer, XtPointer);
void BrowserDeleteCB(Widget, XtPointer, XtPointer);
void BrowserRenameCB(Widget, XtPointer, XtPointer);
void AddServerOKCB(Widget, XtPointer, XtPointer);
void AddServerPortOKCB(Widget, XtPointer, XtPointer);
void RenameGroupOKCB(Widget, XtPointer, XtPointer);
void HideBoxCB(Widget, XtPointer, XtPointer);
void PassthruModeCB(Widget, XtPointer, XtPointer);
void EscCharCB(Widget, XtPointer, XtPointer);
void EscShiftCB(Widget, XtPointer, XtPointer);
void HotkeyShiftCB(Widget, XtPointer, XtPointer);
void HotkeyKeyCB(Widget, XtPointer, XtPointer);
void CacheDirChangeCB(Widget, XtPointer, XtPointer);
void CacheDirFSBOKCB(Widget, XtPointer, XtPointer);
void CacheDirFldVCCB(Widget, XtPointer, XtPointer);
void CacheScaleVCCB(Widget, XtPointer, XtPointer);
void CacheSizeFldLFCB(Widget, XtPointer, XtPointer);
void BitmapScaleVCCB(Widget, XtPointer, XtPointer);
void SettCachePushButtonCB(Widget, XtPointer, XtPointer);
void DriveEnableVCCB(Widget, XtPointer, XtPointer);
void DriveRowEnableVCCB(Widget, XtPointer, XtPointer);
void DrivePathVCCB(Widget, XtPointer, XtPointer);
void DrivePathFocusCB(Widget, XtPointer, XtPointer);
void DriveReadCB(Widget, XtPointer, XtPointer);
void DriveWriteCB(Widget, XtPointer, XtPointer);
void DriveModifyCB(Widget, XtPointer, XtPointer);
void DriveClearCB(Widget, XtPointer, XtPointer);
void DriveFSBOKCB(Widget, XtPointer, XtPointer);
void ComAddCB(Widget, XtPointer, XtPointer);
void ComDeleteCB(Widget, XtPointer, XtPointer);
void ComUpCB(Widget, XtPointer, XtPointer);
void ComDownCB(Widget, XtPointer, XtPointer);
void ComSelectCB(Widget, XtPointer, XtPointer);
void ComEditCB(Widget, XtPointer, XtPointer);
void ComFSBOKCB(Widget, XtPointer, XtPointer);
void FirewallToggleVCCB(Widget, XtPointer, XtPointer);
void FirewallProxyVCCB(Widget, XtPointer, XtPointer);
void ProxyAddrVCCB(Widget, XtPointer, XtPointer);
void RecnxEnableVCCB(Widget, XtPointer, XtPointer);

} // namespace qz::ui::settings
