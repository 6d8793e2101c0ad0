// Inside the connection properties dialog: its widgets, its state and the
// callbacks that the builder (props_dialog_build.cpp) attaches. Not for use
// outside the dialog's own files.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog_kit.h"
#include "ui/password_field.h"

namespace qz::ui::props {

using namespace qz::ui::kit;

enum Page { PAGE_NETWORK = 1, PAGE_APPLICATION, PAGE_WINDOW, PAGE_CONNECTION, PAGE_CREDENTIALS,
            PAGE_RECONNECT, PAGE_PROXY, PAGE_FILETYPES, PAGE_COUNT = 8 };
enum Mode { MODE_NEW = 1, MODE_COPY = 2, MODE_AFTER_DELETE = 3, MODE_EDIT = 4, MODE_CONNECT = 5 };

// The numeric fields, each with the largest number its entry field holds.
enum NumericField { NUM_WIDTH, NUM_HEIGHT, NUM_PERCENT, NUM_PROXY_PORT, NUM_RETRIES, NUM_DELAY, NUM_COUNT };
// The plain text fields that write into the entry as they change.
enum TextField { TXT_ADDRESS, TXT_PROGRAM, TXT_WORKDIR, TXT_USER, TXT_DOMAIN, TXT_PROXY_ADDR, TXT_COUNT };
// The connection page's toggles.
enum ConnToggle { TGL_AUDIO, TGL_AUDIO_INPUT, TGL_MID_PASTE, TGL_CACHE, TGL_COMPRESS };
// Encryption menu buttons: menu order, then SSL, then level 0.
enum { ENC_BUTTONS = 7, ENC_SSL = 5, ENC_NONE = 6 };

struct Widgets {
    Widget shell, mainForm, selectMenu, pulldown, pageButtons[PAGE_COUNT + 1];
    Widget buttonForm, cancel, apply, ok, separator, permanentForm, pages[PAGE_COUNT + 1];
    // Network
    Widget servAppRadio, serverTB, pubAppTB, servSelButt, descrLabel, servLabel, descrFld;
    Widget servLocFrame, servLocFld, servLocDefault, protocolFrame, protocolMenu, protocolPulldown;
    Widget protoHTTP, protoUDP, protoSSL, protocolDefault;
    // Window
    Widget winDefault, winRadio, winModes[4], modeFrames[4];
    Widget sizeButton, sizeMenu, sizeButtons[9], percentButton, percentMenu, percentButtons[4];
    Widget colmapFrame, colmapDefault, colmapRadio, colmapShared, colmapPrivate;
    Widget colorsFrame, colorsDefault, colorsRadio, colors[4];
    // Connection
    Widget toggles[5], audioMenu, audioButtons[3], zlcFrame, zlKeyMenu, zlKeyButtons[3];
    Widget zlMouseMenu, zlMouseButtons[3], encryptFrame, encryptMenu, encryptPulldown, encryptButtons[ENC_BUTTONS];
    // Credentials
    Widget scLogon;
    PasswordField password;
    // Auto-reconnect
    Widget recnxDefault, recnxEnable;
    // Proxy
    Widget proxyDefault, proxyRadio, proxyTypes[4], proxyWarning;
    // File types
    Widget assocList, assocAdd, assocDel;
    // Selection boxes
    Widget servSelBox, assocSelBox;
    Widget numeric[NUM_COUNT];
    Widget text[TXT_COUNT];
};

struct State {
    int page = PAGE_NETWORK;
    int mode = MODE_EDIT;
    bool up = false;
    bool filling = false;  // controls are being set from the entry
    bool browsing = false;
    bool publishedApp = false;
    int proxyEditable = -1;
    uint16_t modeBeforeDefault = 4; // the window mode the default toggle replaced
    std::vector<std::string> serverList;
    std::string labelServer = "Server", labelApp = "Published Application";
    bool havePendingTcp = false, havePendingHttp = false;
    std::string pendingTcp, pendingHttp;
    // The address and port remembered for Secure and for Socks.
    std::string secureHost, socksHost;
    uint32_t securePort = 8080, socksPort = 1080;
    // Credentials put aside while smart-card logon is on.
    bool credentialsSaved = false;
    std::string savedUser, savedDomain, savedPassword;
    std::vector<std::string> assocItems; // the selection box's items
};

extern Widgets w;
extern State st;

// Builder (props_dialog_build.cpp).
void BuildForm(Widget shell);

// Common (props_dialog.cpp).
void ShowPage(int page);
void Changed(); // after every edit: the entry's effects, OK and Apply
void FillControls();
void CommitFocusedFields();
bool ValidateAll(int *failedPage);
void SetFieldText(Widget field, const char *text);
void SetNumericField(Widget field, uint32_t value);

// Page fillers and rules (props_pages.cpp).
void FillNetworkPage();
void FillWindowPage();
void FillColours();
void FillConnectionPage();
void FillCredentialsPage();
void FillReconnectPage();
void FillProxyPage();
void FillFileTypesPage();
void UpdateServerLocation();
void UpdateBrowseOverrides();
void ClearBrowseOverrides();
int CurrentProtocol(); // 1 UDP or 16 HTTP, as browsing would use
void BuildAssocItems();

// Callbacks.
void PropPageButtonCB(Widget, XtPointer, XtPointer);
void NetServAppVCCB(Widget, XtPointer, XtPointer);
void NetServSelButtCB(Widget, XtPointer, XtPointer);
void NetDescrpTxtFldVCCB(Widget, XtPointer, XtPointer);
void TextFieldVCCB(Widget, XtPointer, XtPointer);
void NumericFieldVCCB(Widget, XtPointer, XtPointer);
void NumericFieldLFCB(Widget, XtPointer, XtPointer);
void PropServLocFldLFCB(Widget, XtPointer, XtPointer);
void PropServLocDefaultVCCB(Widget, XtPointer, XtPointer);
void PropProtocolButtonCB(Widget, XtPointer, XtPointer);
void PropProtocolDefaultVCCB(Widget, XtPointer, XtPointer);
void PropWinDefaultSizeVCCB(Widget, XtPointer, XtPointer);
void PropWinModeVCCB(Widget, XtPointer, XtPointer);
void PropWindowSizeMenuCB(Widget, XtPointer, XtPointer);
void PropWindowPercentMenuCB(Widget, XtPointer, XtPointer);
void ColmapDefaultVCCB(Widget, XtPointer, XtPointer);
void ColmapVCCB(Widget, XtPointer, XtPointer);
void ColorsDefaultVCCB(Widget, XtPointer, XtPointer);
void ColorsVCCB(Widget, XtPointer, XtPointer);
void ConnToggleVCCB(Widget, XtPointer, XtPointer);
void AudioQualityCB(Widget, XtPointer, XtPointer);
void ZLKeyCB(Widget, XtPointer, XtPointer);
void ZLMouseCB(Widget, XtPointer, XtPointer);
void EncryptLevelCB(Widget, XtPointer, XtPointer);
void AllowSCLogonVCCB(Widget, XtPointer, XtPointer);
void PasswordChanged(PasswordField *, void *);
void RecnxDefaultVCCB(Widget, XtPointer, XtPointer);
void RecnxEnableVCCB(Widget, XtPointer, XtPointer);
void ProxyDefaultVCCB(Widget, XtPointer, XtPointer);
void ProxyTypeVCCB(Widget, XtPointer, XtPointer);
void AssocAddCB(Widget, XtPointer, XtPointer);
void AssocDelCB(Widget, XtPointer, XtPointer);
void AssocSelOKCB(Widget, XtPointer, XtPointer);
void ServListOKButtCB(Widget, XtPointer, XtPointer);

} // namespace qz::ui::props
