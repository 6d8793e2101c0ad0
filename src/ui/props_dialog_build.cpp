// The widget tree of the connection properties dialog. Labels come from the
// app-defaults file; only the encryption menu, whose labels are language
// texts, is labelled here. Every control is a widget (no gadgets) so that
// each has a window of its own.
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <string>

#include "common/error_codes.h"
#include "platform/report.h"
#include "ui/props_dialog.h"
#include "ui/props_rules.h"
#include "conncenter/dialog_mnemonics.h"
#include "ui/dialog_kit.h"
#include "ui/props_widgets.h"

namespace qz::ui::props {
namespace {

using namespace qz::ui::kit;


// Creates a text field that reports each edit through the shared TextFieldVCCB. The id does double
// duty: it is the callback's client data and the slot in w.text, so two fields must not share one.
// Motif runs value-changed callbacks for text set by the program as well as for typing, so filling
// a control from an entry reaches TextFieldVCCB too.
Widget TextFieldFor(Widget parent, const char *name, int columns, int maxLength, TextField id) {
    Widget t = Text(parent, name, columns, maxLength);
    XtAddCallback(t, XmNvalueChangedCallback, TextFieldVCCB, Int(id));
    w.text[id] = t;
    return t;
}

// Like TextFieldFor, but with two moments of interest: NumericFieldVCCB runs on each edit, when
// the number may be half typed, and NumericFieldLFCB runs when the entry is finished. Enter does
// not move the focus, so the activate callback is needed beside the losing-focus one. The limit of
// 10 characters is no range check: 9999999999 fits in the field but not in a 32-bit int.
Widget NumericFor(Widget parent, const char *name, int columns, NumericField id) {
    Widget t = Text(parent, name, columns, 10);
    XtAddCallback(t, XmNvalueChangedCallback, NumericFieldVCCB, Int(id));
    XtAddCallback(t, XmNlosingFocusCallback, NumericFieldLFCB, Int(id));
    XtAddCallback(t, XmNactivateCallback, NumericFieldLFCB, Int(id));
    w.numeric[id] = t;
    return t;
}

// Fills the page from top to bottom. Each row is attached to the widget above it, so a row can be
// placed only after its predecessor exists, and inserting one means changing the anchor of the row
// that follows.
void BuildNetworkPage(Widget page) {
    w.servAppRadio = Radio(page, "netServAppRadioBox", XmHORIZONTAL);
    PlaceBelow(w.servAppRadio, nullptr);
    LeftAt(w.servAppRadio, kFieldLeft - 1);
    // Both toggles share one callback and differ only in their value: 0 for the server, 1 for the
    // published application.
    w.serverTB = Toggle(w.servAppRadio, "netServerTB", NetServAppVCCB, 0);
    w.pubAppTB = Toggle(w.servAppRadio, "netPubAppTB", NetServAppVCCB, 1);

    // The description has a callback of its own and is kept in w.descrFld, not in w.text, so code
    // that walks w.text does not meet it.
    w.descrFld = Text(page, "netDescrpTxtFld", 30, 40);
    XtAddCallback(w.descrFld, XmNvalueChangedCallback, NetDescrpTxtFldVCCB, nullptr);
    Row(page, w.servAppRadio, "netDescrLabel", w.descrFld);
    // The label is made inside Row, which is given only its name, so it has to be fetched back by
    // that name. The two strings must stay equal: XtNameToWidget returns null when nothing
    // matches.
    w.descrLabel = XtNameToWidget(page, "netDescrLabel");

    w.servSelButt = Button(page, "netServerSelButt", NetServSelButtCB, 0);
    Widget addr = TextFieldFor(page, "netServTxtFld", 24, 64, TXT_ADDRESS);
    // The field's row stops at 76 instead of the default, which leaves the right end of the page
    // to the selection button. The button was created earlier, but its attachments wait until here
    // because they refer to addr.
    Row(page, w.descrFld, "netServLabel", addr, 76);
    w.servLabel = XtNameToWidget(page, "netServLabel");
    Beside(w.servSelButt, addr);
    LeftOf(w.servSelButt, addr);
    RightForm(w.servSelButt);

    // Frame hands back two widgets: the inner form, which becomes the parent of the contents, and
    // through the last argument the outer frame, which is what the next row on the page is
    // attached to. Mixing them up would attach a page row to something inside the frame.
    Widget locForm = Frame(page, "propServLocFrame", addr, &w.servLocFrame);
    w.servLocFld = Text(locForm, "propServLocFld", 24, 64);
    // Unlike the TextFieldFor fields, this one reports only when the user leaves it or presses
    // Enter, not on each keystroke, so its callback sees a completed text.
    XtAddCallback(w.servLocFld, XmNlosingFocusCallback, PropServLocFldLFCB, nullptr);
    XtAddCallback(w.servLocFld, XmNactivateCallback, PropServLocFldLFCB, nullptr);
    PlaceBelow(w.servLocFld, nullptr);
    LeftForm(w.servLocFld);
    RightAt(w.servLocFld, 66);
    w.servLocDefault = Toggle(locForm, "propServLocDefaultToggle", PropServLocDefaultVCCB, 0);
    Beside(w.servLocDefault, w.servLocFld);
    LeftOf(w.servLocDefault, w.servLocFld, 10);

    Widget protoForm = Frame(page, "propProtocolFrame", w.servLocFrame, &w.protocolFrame);
    // The order of the names fixes the order of protoButtons, which is unpacked by position below:
    // slot 0 is HTTP, slot 1 UDP, slot 2 SSL. Reordering the names means reordering those
    // assignments as well.
    static const char *const protocols[] = {"propProtocolHTTPButton", "propProtocolUDPButton", "propProtocolSSLButton"};
    Widget protoButtons[3];
    w.protocolMenu = OptionMenu(protoForm, "propProtocolOptionMenu", "propProtocolPulldown", protocols, 3,
                                PropProtocolButtonCB, protoButtons, &w.protocolPulldown);
    w.protoHTTP = protoButtons[0];
    w.protoUDP = protoButtons[1];
    w.protoSSL = protoButtons[2];
    PlaceBelow(w.protocolMenu, nullptr);
    LeftForm(w.protocolMenu);
    w.protocolDefault = Toggle(protoForm, "propProtocolDefaultToggle", PropProtocolDefaultVCCB, 0);
    Beside(w.protocolDefault, w.protocolMenu);
    LeftAt(w.protocolDefault, 66);
    // The location field above ends at 66 and its default toggle starts 10 further on. The same
    // position and offset here put the two default toggles in one column.
    XtVaSetValues(w.protocolDefault, XmNleftOffset, 10, nullptr);
}

// Two rows built on TextFieldFor, so edits of both arrive at TextFieldVCCB under their ids. The
// null anchor of the first row means the top of the page.
void BuildApplicationPage(Widget page) {
    Widget program = TextFieldFor(page, "appApplicationTxtFld", 30, 256, TXT_PROGRAM);
    Row(page, nullptr, "appApplicationLabel", program);
    Widget dir = TextFieldFor(page, "appWorkDirTxtFld", 30, 256, TXT_WORKDIR);
    Row(page, program, "appWorkDirLabel", dir);
}

// Builds the size choices with one frame of details per choice, then the colour and colormap
// frames under them. The index of a size mode ties together its toggle, its frame and the value
// given to PropWinModeVCCB.
void BuildWindowPage(Widget page) {
    w.winDefault = Toggle(page, "propWinDefaultSizeToggle", PropWinDefaultSizeVCCB, 0);
    PlaceBelow(w.winDefault, nullptr);
    LeftForm(w.winDefault);
    // The size choices and the frame of the one chosen share an area as
    // tall as the taller of the two, so the colour frames below never overlap.
    Widget area = XtVaCreateManagedWidget("propWinSizeArea", xmFormWidgetClass, page, XmNfractionBase, 100,
                                          XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
    PlaceBelow(area, w.winDefault);
    LeftForm(area);
    RightForm(area);
    w.winRadio = Radio(area, "propWinSizeRadioBox", XmVERTICAL);
    PlaceBelow(w.winRadio, nullptr);
    LeftForm(w.winRadio);
    static const char *const modes[] = {"propWinFixedSizeToggle", "propWinPercentToggle", "propWinFullscreenToggle",
                                        "propWinSeamlessToggle"};
    // The modes and frames tables must keep the same order. For example, index 1 is the percent
    // toggle here, the value 1 in its callback, and the percent frame in w.modeFrames[1].
    for (int i = 0; i < 4; ++i) w.winModes[i] = Toggle(w.winRadio, modes[i], PropWinModeVCCB, i);

    static const char *const frames[] = {"propWinFixedFrame", "propWinPercentFrame", "propWinFullscreenFrame",
                                         "propWinSeamlessFrame"};
    Widget forms[4];
    for (int i = 0; i < 4; ++i) {
        // With a null anchor all four frames start at the top of the area and lie over one
        // another. The left attachment is then replaced so that they begin at 45, leaving the
        // space before that to the radio box.
        forms[i] = Frame(area, frames[i], nullptr, &w.modeFrames[i]);
        XtVaSetValues(w.modeFrames[i], XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 45, XmNtopOffset, 0,
                      nullptr);
    }
    // Fixed size: width x height, and the menu of common sizes.
    Widget width = NumericFor(forms[0], "propWindowWidthTextbox", 6, NUM_WIDTH);
    Widget height = NumericFor(forms[0], "propWindowHeightTextbox", 6, NUM_HEIGHT);
    // The labels end at 42 and the fields begin at 45, with the label text aligned to its end, so
    // the captions sit next to their fields whatever their length in the current language. Each
    // label takes its height position from its field, which is why the fields are made first.
    Widget widthLabel = Label(forms[0], "propWindowWidthLabel", XmALIGNMENT_END);
    Widget heightLabel = Label(forms[0], "propWindowHeightLabel", XmALIGNMENT_END);
    PlaceBelow(width, nullptr);
    LeftAt(width, 45);
    PlaceBelow(height, width);
    LeftAt(height, 45);
    Beside(widthLabel, width);
    LeftForm(widthLabel);
    RightAt(widthLabel, 42);
    Beside(heightLabel, height);
    LeftForm(heightLabel);
    RightAt(heightLabel, 42);
    // This button is given no callback. It serves as the parent of the size menu made below, and a
    // choice in that menu goes to PropWindowSizeMenuCB.
    w.sizeButton = Button(forms[0], "propWindowSizePushbutton", nullptr, 0);
    PlaceBelow(w.sizeButton, height);
    LeftAt(w.sizeButton, 45);
    static const char *const sizes[] = {"propWindow640x480button",   "propWindow800x600button",
                                        "propWindow1024x768button",  "propWindow1280x1024button",
                                        "propWindow1600x1200button", "propWindow1920x1080button",
                                        "propWindow1920x1200button", "propWindow1920x1440button",
                                        "propWindow2048x1536button"};
    // The count must match the sizes table, and w.sizeButtons needs a slot for each entry. Slots
    // follow the table, so slot 2 is the 1024x768 button. A new size means changing the table, the
    // count and whatever reads the slots by position.
    w.sizeMenu = Popup(w.sizeButton, "propWindowSizeMenu", sizes, 9, PropWindowSizeMenuCB, w.sizeButtons);

    Widget percent = NumericFor(forms[1], "propWindowPercentTextbox", 4, NUM_PERCENT);
    Widget percentLabel = Label(forms[1], "propWindowPercentLabel", XmALIGNMENT_END);
    PlaceBelow(percent, nullptr);
    LeftAt(percent, 45);
    Beside(percentLabel, percent);
    LeftForm(percentLabel);
    RightAt(percentLabel, 42);
    w.percentButton = Button(forms[1], "propWindowPercentPushbutton", nullptr, 0);
    PlaceBelow(w.percentButton, percent);
    LeftAt(w.percentButton, 45);
    static const char *const percents[] = {"propWindow25percentButton", "propWindow50percentButton",
                                           "propWindow75percentButton", "propWindow100percentButton"};
    // The same arrangement as the size menu, with four entries: slot 0 is 25 percent and slot 3 is
    // 100 percent.
    w.percentMenu = Popup(w.percentButton, "propWindowPercentMenu", percents, 4, PropWindowPercentMenuCB,
                          w.percentButtons);

    // Fullscreen and seamless have no number to enter, so their frames hold just a label stretched
    // over the full width.
    Widget full = Label(forms[2], "propWinFullscreenLabel");
    PlaceBelow(full, nullptr);
    LeftForm(full);
    RightForm(full);
    Widget seamless = Label(forms[3], "propWinSeamlessLabel");
    PlaceBelow(seamless, nullptr);
    LeftForm(seamless);
    RightForm(seamless);

    // Colours on the left, colormap on the right, below the size choices.
    Widget anchor = area;
    Widget colours = Frame(page, "propWinDefColorsFrame", anchor, &w.colorsFrame);
    // The colour frame is cut off at 55 and the colormap frame starts at 57. Both hang from the
    // same anchor, so they stand side by side with a gap of 2 between them.
    XtVaSetValues(w.colorsFrame, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 55, nullptr);
    w.colorsDefault = Toggle(colours, "defaultWinColsToggle1", ColorsDefaultVCCB, 0);
    PlaceBelow(w.colorsDefault, nullptr);
    LeftForm(w.colorsDefault);
    w.colorsRadio = Radio(colours, "defColorsRowCol2", XmVERTICAL);
    PlaceBelow(w.colorsRadio, w.colorsDefault, 2);
    LeftForm(w.colorsRadio);
    static const char *const colourNames[] = {"defaultColorsToggle5", "defaultColorsToggle6", "defaultColorsToggle7",
                                              "defaultColorsToggle8"};
    // The callback value is one more than the slot: w.colors[0] reports 1 and w.colors[3] reports
    // 4. Code that picks the button for a stored value has to subtract one.
    for (int i = 0; i < 4; ++i) w.colors[i] = Toggle(w.colorsRadio, colourNames[i], ColorsVCCB, i + 1);

    Widget colmap = Frame(page, "propWinColmapFrame", anchor, &w.colmapFrame);
    XtVaSetValues(w.colmapFrame, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 57, nullptr);
    w.colmapDefault = Toggle(colmap, "defaultWinColormapToggle1", ColmapDefaultVCCB, 0);
    PlaceBelow(w.colmapDefault, nullptr);
    LeftForm(w.colmapDefault);
    w.colmapRadio = Radio(colmap, "colormapRadioBox1", XmVERTICAL);
    PlaceBelow(w.colmapRadio, w.colmapDefault, 2);
    LeftForm(w.colmapRadio);
    // The values are 1 for shared and 0 for private, the reverse of the order in which the toggles
    // appear.
    w.colmapShared = Toggle(w.colmapRadio, "colormapToggleButton2", ColmapVCCB, 1);
    w.colmapPrivate = Toggle(w.colmapRadio, "colormapToggleButton3", ColmapVCCB, 0);
}

// Creates the pulldown, its buttons and then the option menu that shows it. Buttons are stored by
// slot but report their level, so EncryptLevelCB does not depend on the menu order. The labels are
// fetched once, here; a language change after this point would not alter them.
void BuildEncryptionMenu(Widget form) {
    w.encryptPulldown = XmCreatePulldownMenu(form, const_cast<char *>("encryptLevelPulldown"), nullptr, 0);
    // GenerateEncryptLevelMenu: one button per offered level, then the hidden ones.
    for (int i = 0; i < ENC_BUTTONS; ++i) {
        // The first ENCRYPT_MENU_LEVELS slots take their level from the table; after them the SSL
        // slot gets 6 and the remaining one 0. A table entry of 3, for example, gives a button
        // named encryptLevel3 that reports 3, while the SSL button is named encryptLevelSSL and
        // reports 6.
        int level = i < ENCRYPT_MENU_LEVELS ? kEncryptMenuLevels[i] : (i == ENC_SSL ? 6 : 0);
        std::string name = i == ENC_SSL ? "encryptLevelSSL" : i == ENC_NONE ? "encryptLevelNone"
                                                                            : "encryptLevel" + std::to_string(level);
        XmString label = XmStringCreateLocalized(const_cast<char *>(host_language_string(EncryptLevelText(level))));
        w.encryptButtons[i] = XtVaCreateWidget(name.c_str(), xmPushButtonWidgetClass, w.encryptPulldown,
                                               XmNlabelString, label, nullptr);
        // The push button keeps its own copy of the label, so the string is released here;
        // otherwise one would leak per button.
        XmStringFree(label);
        XtAddCallback(w.encryptButtons[i], XmNactivateCallback, EncryptLevelCB, Int(level));
        // Only the offered levels are managed. The SSL and level 0 buttons exist but take no room
        // in the menu until other code manages them.
        if (i < ENCRYPT_MENU_LEVELS) XtManageChild(w.encryptButtons[i]);
    }
    Arg args[1];
    // The option menu needs the finished pulldown as its submenu, hence the order. The pulldown
    // itself is not managed, because the option menu posts it when the user presses it.
    XtSetArg(args[0], XmNsubMenuId, w.encryptPulldown);
    w.encryptMenu = XmCreateOptionMenu(form, const_cast<char *>("encryptLevelMenu"), args, 1);
    XtManageChild(w.encryptMenu);
}

// Stacks the five toggles, then the two frames. BuildEncryptionMenu has to run before the last two
// placements, since it is what sets w.encryptMenu.
void BuildConnectionPage(Widget page) {
    static const char *const toggles[] = {"enableAudioToggle", "enableAudioInputToggle", "enableMidButtPasteToggle",
                                          "enableCacheToggle", "enableCompressionToggle"};
    Widget above = nullptr;
    // The variable above carries the anchor from one toggle to the next: null puts the first at
    // the top of the page, and after the loop it holds the compression toggle, under which the
    // next frame is placed. The slot is also the value ConnToggleVCCB gets, so the order of the
    // names has to agree with the TGL_ constants.
    for (int i = 0; i < 5; ++i) {
        w.toggles[i] = Toggle(page, toggles[i], ConnToggleVCCB, i);
        PlaceBelow(w.toggles[i], above, 2);
        LeftForm(w.toggles[i]);
        above = w.toggles[i];
    }
    static const char *const qualities[] = {"highQuality", "mediumQuality", "lowQuality"};
    w.audioMenu = OptionMenu(page, "audioQualityMenu", "audioQualityPulldown", qualities, 3, AudioQualityCB,
                             w.audioButtons);
    // The quality menu shares the line of the audio toggle instead of taking a row of its own, so
    // the toggles must already exist.
    Beside(w.audioMenu, w.toggles[TGL_AUDIO]);
    LeftAt(w.audioMenu, 50);

    Widget zlc = Frame(page, "propZLCFrame", above, &w.zlcFrame);
    static const char *const keys[] = {"propZLCKeyAutoButton", "propZLCKeyOnButton", "propZLCKeyOffButton"};
    static const char *const mice[] = {"propZLCMouseAutoButton", "propZLCMouseOnButton", "propZLCMouseOffButton"};
    // The key and mouse menus list their choices in the same order: slot 0 is auto, 1 is on, 2 is
    // off.
    w.zlKeyMenu = OptionMenu(zlc, "propZLCKeyMenu", "propZLCKeyPulldown", keys, 3, ZLKeyCB, w.zlKeyButtons);
    PlaceBelow(w.zlKeyMenu, nullptr);
    LeftForm(w.zlKeyMenu);
    w.zlMouseMenu = OptionMenu(zlc, "propZLCMouseMenu", "propZLCMousePulldown", mice, 3, ZLMouseCB, w.zlMouseButtons);
    Beside(w.zlMouseMenu, w.zlKeyMenu);
    LeftAt(w.zlMouseMenu, 50);

    Widget enc = Frame(page, "propEncryptFrame", w.zlcFrame, &w.encryptFrame);
    BuildEncryptionMenu(enc);
    PlaceBelow(w.encryptMenu, nullptr);
    LeftForm(w.encryptMenu);
}

// User and domain are ordinary fields of TextFieldFor, while the password has its own kind of
// field, whose state lives in w.password and not in w.text.
void BuildCredentialsPage(Widget page) {
    w.scLogon = Toggle(page, "allowSClogon", AllowSCLogonVCCB, 0);
    PlaceBelow(w.scLogon, nullptr);
    LeftAt(w.scLogon, kFieldLeft - 1);
    Widget user = TextFieldFor(page, "netUsernameTxtFld", 30, 256, TXT_USER);
    Row(page, w.scLogon, "netUsernameLabel", user);
    Widget domain = TextFieldFor(page, "netDomainTxtFld", 30, 256, TXT_DOMAIN);
    Row(page, user, "netDomainLabel", domain);
    Arg args[2];
    XtSetArg(args[0], XmNcolumns, 30);
    XtSetArg(args[1], XmNmaxLength, 255);
    // The hook is set before the field is created, so no edit can happen without it. The returned
    // widget is used only to lay out the row.
    w.password.changed = PasswordChanged;
    Widget pass = PasswordFieldCreate(&w.password, page, "netPasswdTxtFld", args, 2);
    Row(page, domain, "netPasswdLabel", pass);
}

// The default toggle and the enable toggle come first, then two numeric rows that end at 50, since
// their fields are just 6 columns wide.
void BuildReconnectPage(Widget page) {
    w.recnxDefault = Toggle(page, "propAutoRecnxDefaultsButton", RecnxDefaultVCCB, 0);
    PlaceBelow(w.recnxDefault, nullptr);
    LeftAt(w.recnxDefault, kFieldLeft - 1);
    w.recnxEnable = Toggle(page, "propAutoRecnxEnableButton", RecnxEnableVCCB, 0);
    PlaceBelow(w.recnxEnable, w.recnxDefault, 2);
    LeftAt(w.recnxEnable, kFieldLeft - 1);
    Widget retries = NumericFor(page, "propAutoRecnxRetries", 6, NUM_RETRIES);
    Row(page, w.recnxEnable, "propAutoRecnxRetriesLabel", retries, 50);
    Widget delay = NumericFor(page, "propAutoRecnxDelay", 6, NUM_DELAY);
    Row(page, retries, "propAutoRecnxDelayLabel", delay, 50);
}

// Stacks the default toggle, the proxy types, address, port and the warning, each attached to the
// one before.
void BuildProxyPage(Widget page) {
    w.proxyDefault = Toggle(page, "propConnProxyDefaultToggleButton", ProxyDefaultVCCB, 0);
    PlaceBelow(w.proxyDefault, nullptr);
    LeftAt(w.proxyDefault, kFieldLeft - 1);
    w.proxyRadio = Radio(page, "propConnProxyRadioBox", XmVERTICAL);
    PlaceBelow(w.proxyRadio, w.proxyDefault, 2);
    LeftAt(w.proxyRadio, kFieldLeft - 1);
    static const char *const types[] = {"propConnProxyNoneToggle", "propConnProxyBrowserToggle",
                                        "propConnProxySecureToggle", "propConnProxySocksToggle"};
    // These are the values ProxyTypeVCCB receives, and they are neither consecutive nor equal to
    // the slots: slot 1, the browser toggle, reports 5, and slot 3, the SOCKS toggle, reports 7. A
    // proxy type therefore cannot be used as an index into w.proxyTypes; it has to be looked up.
    static const long values[] = {1, 5, 2, 7};
    for (int i = 0; i < 4; ++i) w.proxyTypes[i] = Toggle(w.proxyRadio, types[i], ProxyTypeVCCB, values[i]);
    Widget addr = TextFieldFor(page, "propConnProxyAddr", 30, 255, TXT_PROXY_ADDR);
    Row(page, w.proxyRadio, "propConnProxyAddrLabel", addr);
    Widget port = NumericFor(page, "propConnProxyPort", 6, NUM_PROXY_PORT);
    Row(page, addr, "propConnProxyPortLabel", port, 50);
    // XtVaTypedArg lets Xt convert the colour name to a pixel value for this screen. The 8 is the
    // size of the string in bytes, seven characters and the closing null, and must be changed
    // along with the text.
    w.proxyWarning = XtVaCreateManagedWidget("propConnProxySecureWarningLabel", xmLabelWidgetClass, page,
                                             XmNalignment, XmALIGNMENT_BEGINNING, XtVaTypedArg, XmNforeground,
                                             XmRString, "#e63218", 8, nullptr);
    PlaceBelow(w.proxyWarning, port, 12);
    LeftAt(w.proxyWarning, kFieldLeft - 1);
    RightForm(w.proxyWarning);
}

// Puts the list on the left, up to 72, and the add and delete buttons in a column from 75 to the
// right edge.
void BuildFileTypesPage(Widget page) {
    Widget label = Label(page, "propAssocLabel");
    PlaceBelow(label, nullptr);
    LeftForm(label);
    Arg args[3];
    XtSetArg(args[0], XmNvisibleItemCount, 10);
    XtSetArg(args[1], XmNselectionPolicy, XmBROWSE_SELECT);
    // The static policy keeps the scroll bar visible even when the items all fit, so the list does
    // not change its layout as associations are added or deleted.
    XtSetArg(args[2], XmNscrollBarDisplayPolicy, XmSTATIC);
    w.assocList = XmCreateScrolledList(page, const_cast<char *>("fileAssociationsList"), args, 3);
    XtManageChild(w.assocList);
    // XmCreateScrolledList returns the list, but the child of the page is the scrolled window
    // around it. The attachments must go on that parent; set on the list, they would not position
    // it on the page.
    Widget scrolled = XtParent(w.assocList);
    PlaceBelow(scrolled, label, 4);
    LeftForm(scrolled);
    RightAt(scrolled, 72);
    // Tied to the bottom as well, the list fills the height of the page, so the 10 visible items
    // are only its starting size.
    XtVaSetValues(scrolled, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    w.assocAdd = Button(page, "propAssocAddButton", AssocAddCB, 0);
    PlaceBelow(w.assocAdd, label, 4);
    LeftAt(w.assocAdd, 75);
    RightForm(w.assocAdd);
    w.assocDel = Button(page, "propAssocDelButton", AssocDelCB, 0);
    PlaceBelow(w.assocDel, w.assocAdd);
    LeftAt(w.assocDel, 75);
    RightForm(w.assocDel);
}

} // namespace

// Builds everything under the given shell and records it in w, which the callbacks share. The
// outer parts come first: page menu at the top, buttons at the bottom, separator above them, and
// the page area in what is left. The pages are then filled, and the selection boxes and mnemonics
// follow.
void BuildForm(Widget shell) {
    w.shell = shell;
    // The form is created but not managed, because managing the child of a dialog shell pops the
    // dialog up. With XmNautoUnmanage off it does not close itself on a button press, so closing
    // is left to the callbacks.
    w.mainForm = XtVaCreateWidget("propertiesMainForm", xmFormWidgetClass, shell, XmNmarginWidth, 10,
                                  XmNmarginHeight, 10, XmNautoUnmanage, False, nullptr);

    static const char *const pageButtons[PAGE_COUNT] = {
        "propertiesNetPushButton", "propertiesCnxPushButton", "propertiesProxyPushButton",
        "propertiesWindowPushButton", "propertiesAppPushButton", "propertiesCredentialsPushButton",
        "propertiesAutoRecnxPushButton", "propertiesAssociatePushButton"};
    // Translates a position in the menu to a page number, because the menu order is not the page
    // order. It runs parallel to pageButtons, and the two must be changed together.
    static const int pageOf[PAGE_COUNT] = {PAGE_NETWORK, PAGE_CONNECTION, PAGE_PROXY, PAGE_WINDOW,
                                           PAGE_APPLICATION, PAGE_CREDENTIALS, PAGE_RECONNECT, PAGE_FILETYPES};
    w.pulldown = XmCreatePulldownMenu(w.mainForm, const_cast<char *>("propertiesPulldownMenu"), nullptr, 0);
    // Buttons are stored by page number, not by menu position. The third entry, for example, is
    // the proxy button: it lands in w.pageButtons[PAGE_PROXY] and passes PAGE_PROXY to
    // PropPageButtonCB.
    for (int i = 0; i < PAGE_COUNT; ++i) w.pageButtons[pageOf[i]] = Button(w.pulldown, pageButtons[i], PropPageButtonCB, pageOf[i]);
    Arg args[1];
    XtSetArg(args[0], XmNsubMenuId, w.pulldown);
    w.selectMenu = XmCreateOptionMenu(w.mainForm, const_cast<char *>("propertiesFormSelectMenu"), args, 1);
    XtManageChild(w.selectMenu);
    PlaceBelow(w.selectMenu, nullptr);
    LeftForm(w.selectMenu);

    w.buttonForm = XtVaCreateManagedWidget("properetiesButtonForm", xmFormWidgetClass, w.mainForm, XmNfractionBase,
                                           100, nullptr);
    XtVaSetValues(w.buttonForm, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    LeftForm(w.buttonForm);
    RightForm(w.buttonForm);
    w.ok = Button(w.buttonForm, "propertiesOkButt", PropOkButtCB, 0);
    w.apply = Button(w.buttonForm, "propertiesApplyButt", PropApplyButtCB, 0);
    w.cancel = Button(w.buttonForm, "propertiesCancelButt", PropCancelButtCB, 0);
    // Enter anywhere in the dialog is OK, Escape is Cancel.
    XtVaSetValues(w.mainForm, XmNdefaultButton, w.ok, XmNcancelButton, w.cancel, nullptr);
    Widget order[3] = {w.ok, w.apply, w.cancel};
    for (int i = 0; i < 3; ++i) {
        XtVaSetValues(order[i], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
        // Spreads the three buttons evenly in hundredths of the width: OK from 4 to 29, Apply from
        // 37 to 62, Cancel from 70 to 95. Each is 25 wide with a gap of 8.
        LeftAt(order[i], 4 + i * 33);
        RightAt(order[i], 29 + i * 33);
    }
    w.separator = XtVaCreateManagedWidget("propertiesButtonSeparator", xmSeparatorWidgetClass, w.mainForm, nullptr);
    // The lower parts are attached from the bottom up, so when the dialog grows in height the
    // buttons and separator stay at the bottom edge and the page area takes the extra space.
    XtVaSetValues(w.separator, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, w.buttonForm,
                  XmNbottomOffset, 8, nullptr);
    LeftForm(w.separator);
    RightForm(w.separator);

    // The pages share one place; only the one shown is managed, so the form
    // keeps a fixed size that holds the largest.
    w.permanentForm = XtVaCreateManagedWidget("propertiesPermanentForm", xmFormWidgetClass, w.mainForm,
                                              XmNwidth, ScaleForDpi(shell, 600), XmNheight, ScaleForDpi(shell, 450),
                                              XmNresizePolicy, XmRESIZE_NONE, nullptr);
    PlaceBelow(w.permanentForm, w.selectMenu, 8);
    LeftForm(w.permanentForm);
    RightForm(w.permanentForm);
    XtVaSetValues(w.permanentForm, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, w.separator,
                  XmNbottomOffset, 8, nullptr);

    // Indexed by page number, which starts at 1, so slot 0 is null and the table has one entry
    // more than there are pages. The order must follow the PAGE_ constants.
    static const char *const pageNames[PAGE_COUNT + 1] = {
        nullptr, "propertiesNetworkForm", "propertiesApplicationForm", "propertiesWindowForm",
        "propertiesConnectionForm", "propertiesCredentialsForm", "propertiesAutoRecnxForm", "propertiesProxyForm",
        "propertiesAssociateForm"};
    // Fills w.pages, which the calls below use as parents, so it has to come before them.
    PageForms(w.permanentForm, pageNames, PAGE_COUNT + 1, w.pages);
    BuildNetworkPage(w.pages[PAGE_NETWORK]);
    BuildApplicationPage(w.pages[PAGE_APPLICATION]);
    BuildWindowPage(w.pages[PAGE_WINDOW]);
    BuildConnectionPage(w.pages[PAGE_CONNECTION]);
    BuildCredentialsPage(w.pages[PAGE_CREDENTIALS]);
    BuildReconnectPage(w.pages[PAGE_RECONNECT]);
    BuildProxyPage(w.pages[PAGE_PROXY]);
    BuildFileTypesPage(w.pages[PAGE_FILETYPES]);

    // The selection boxes belong to the main form and not to a page, so they are independent of
    // which page is managed.
    w.servSelBox = SelectionBox(w.mainForm, "networkServSelBox", ServListOKButtCB);
    w.assocSelBox = SelectionBox(w.mainForm, "FileAssocSelBox", AssocSelOKCB);
    // Comes last, when the whole widget tree exists; a control created after this call would not
    // be there for it to find.
    InstallDialogMnemonics(w.mainForm);
}

} // namespace qz::ui::props
