// The widget tree of the settings dialog. Labels come from the app-defaults
// file by widget name; the keyboard mapping menu is built from keyboard.ini.
#include <Xm/CascadeB.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ScrolledW.h>
#include <Xm/SelectioB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstring>
#include <string>

#include "config/profile_file.h"
#include "platform/config_paths.h"
#include "conncenter/dialog_mnemonics.h"
#include "ui/settings_widgets.h"

namespace qz::ui::settings {
namespace {

// Makes a number field that reports each edit to NumericFieldVCCB and is committed by
// NumericFieldLFCB, both when the focus leaves and on Return. The id goes along as client data and
// is also the index in w.numeric, which lets the code behind OK and Apply commit these fields in a
// loop over the ids.
Widget NumericFor(Widget parent, const char *name, int columns, NumericField id) {
    Widget t = Text(parent, name, columns, 10);
    XtAddCallback(t, XmNvalueChangedCallback, NumericFieldVCCB, Int(id));
    XtAddCallback(t, XmNlosingFocusCallback, NumericFieldLFCB, Int(id));
    XtAddCallback(t, XmNactivateCallback, NumericFieldLFCB, Int(id));
    w.numeric[id] = t;
    return t;
}

// Returns the list widget itself, not the scrolled window that Motif creates around it. Callers
// that place the list in a form must therefore attach XtParent of the result. A null select leaves
// the list without a selection callback.
Widget List(Widget parent, const char *name, int rows, XtCallbackProc select) {
    Arg args[3];
    XtSetArg(args[0], XmNvisibleItemCount, rows);
    XtSetArg(args[1], XmNselectionPolicy, XmBROWSE_SELECT);
    // Static display keeps the vertical scroll bar visible even when the items fit, so the list's
    // width does not change as items come and go.
    XtSetArg(args[2], XmNscrollBarDisplayPolicy, XmSTATIC);
    Widget list = XmCreateScrolledList(parent, const_cast<char *>(name), args, 3);
    XtManageChild(list);
    if (select) XtAddCallback(list, XmNbrowseSelectionCallback, select, nullptr);
    return list;
}

// A file selection dialog that keeps itself up until its OK or Cancel.
Widget FileBox(Widget parent, const char *name, XtCallbackProc ok) {
    Arg args[2];
    XtSetArg(args[0], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    XtSetArg(args[1], XmNautoUnmanage, False);
    Widget box = XmCreateFileSelectionDialog(parent, const_cast<char *>(name), args, 2);
    // Motif creates the Help button with the box; unmanaging it takes it out of the button row.
    XtUnmanageChild(XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, ok, nullptr);
    XtAddCallback(box, XmNcancelCallback, HideBoxCB, nullptr);
    return box;
}

// A prompt with one or two text fields, OK and Cancel.
Widget PromptBox(Widget parent, const char *name, XtCallbackProc ok) {
    Arg args[2];
    XtSetArg(args[0], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    // Motif would otherwise take the box down after a button press. With this off the OK callback
    // decides, and can leave the box up when it does not accept the text; for the same reason
    // Cancel needs a callback of its own.
    XtSetArg(args[1], XmNautoUnmanage, False);
    Widget box = XmCreatePromptDialog(parent, const_cast<char *>(name), args, 2);
    XtUnmanageChild(XmSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, ok, nullptr);
    XtAddCallback(box, XmNcancelCallback, HideBoxCB, nullptr);
    return box;
}

// Stacks four toggles and then three rows of label, field and button. The variable above carries
// the last widget placed from the first loop into the second, so the first row lands under the
// last toggle. A widget added between them has to update above too, or the next one is laid over
// it.
void BuildPrefPage(Widget page) {
    static const char *const toggles[4] = {"prefSoundToggle", "prefAutoUpdateToggle", "prefAudioInputToggle",
                                           "prefMinimizeToggle"};
    Widget above = nullptr;
    for (int i = 0; i < 4; ++i) {
        // The loop index is both the position in w.prefToggles and the client data, so reordering
        // the names changes what PrefToggleVCCB is told. The first toggle also takes the focus
        // when the dialog opens.
        w.prefToggles[i] = Toggle(page, toggles[i], PrefToggleVCCB, i);
        PlaceBelow(w.prefToggles[i], above, 2);
        LeftAt(w.prefToggles[i], kFieldLeft - 1);
        above = w.prefToggles[i];
    }
    // Each entry holds the addresses of the members of w that receive its field and button, so one
    // loop can build all three rows. The keyboard entry has no callback because its button needs
    // the popup menu as client data, and that menu is created after the loop with the button as
    // its parent.
    struct {
        const char *field, *label, *button;
        Widget *fieldOut, *buttonOut;
        XtCallbackProc cb;
    } rows[3] = {
        {"prefLocaleTxtFld", "prefLocaleLabel", "prefLocaleSelButt", &w.localeFld, &w.localeButt, PrefLocaleSelButtCB},
        {"prefPCKeyboardTxtFld", "prefPCKeyboardLabel", "prefPCKbdSelButt", &w.pcKbdFld, &w.pcKbdButt,
         PrefPCKbdSelButtCB},
        {"prefKeyboardTxtFld", "prefKeyboardLabel", "prefKeyboardSelButt", &w.keyboardFld, &w.keyboardButt, nullptr},
    };
    for (auto &r : rows) {
        // The field only displays the current choice: typing and the text cursor are off, and the
        // button beside it is the way to change the value.
        Widget field = XtVaCreateManagedWidget(r.field, xmTextFieldWidgetClass, page, XmNcolumns, 28, XmNeditable,
                                               False, XmNcursorPositionVisible, False, nullptr);
        Row(page, above, r.label, field, 76);
        Widget button = Button(page, r.button, r.cb, 0);
        Beside(button, field);
        LeftOf(button, field);
        RightForm(button);
        *r.fieldOut = field;
        *r.buttonOut = button;
        above = field;
    }
    // The menu is created empty here. BuildKeyboardMappingMenu adds the entries later, so
    // BuildForm has to run before it.
    w.keyboardMenu = XmCreatePopupMenu(w.keyboardButt, const_cast<char *>("prefKeybdPopupMenu"), nullptr, 0);
    // Motif popup menus post on the third mouse button by default; this one belongs to a push
    // button and is to react to the first.
    XtVaSetValues(w.keyboardMenu, XmNmenuPost, "<Btn1Down>", nullptr);
    // The activate callback also fires when the button is worked from the keyboard, where no
    // button press event reaches the handler below.
    XtAddCallback(w.keyboardButt, XmNactivateCallback, PostMenuBelowCB, w.keyboardMenu);
    // Posts the menu as soon as the first mouse button goes down, without waiting for the release
    // that activates a push button. The lambda captures nothing, as Xt needs a plain function
    // pointer, so the menu travels as client data. XmMenuPosition has to come before the menu is
    // managed, since managing is what shows it.
    XtAddEventHandler(
        w.keyboardButt, ButtonPressMask, False,
        [](Widget, XtPointer menu, XEvent *event, Boolean *) {
            if (event->type != ButtonPress || event->xbutton.button != Button1) return;
            XmMenuPosition(static_cast<Widget>(menu), &event->xbutton);
            XtManageChild(static_cast<Widget>(menu));
        },
        w.keyboardMenu);
}

void BuildWindowPage(Widget page) {
    w.winRadio = Radio(page, "settWinSizeRadioBox", XmVERTICAL);
    PlaceBelow(w.winRadio, nullptr);
    LeftForm(w.winRadio);
    static const char *const modes[3] = {"settWindowFixedSizeToggle", "settWindowPercentToggle",
                                         "settWindowFullscreenToggle"};
    // The client data is the position in w.winModes, and w.modeFrames below is filled in the same
    // order: 0 fixed size, 1 percentage, 2 full screen.
    for (int i = 0; i < 3; ++i) w.winModes[i] = Toggle(w.winRadio, modes[i], SettWinModeVCCB, i);

    static const char *const frames[3] = {"settWinFixedFrame", "settWinPercentFrame", "settWinFullscreenFrame"};
    Widget forms[3];
    for (int i = 0; i < 3; ++i) {
        forms[i] = Frame(page, frames[i], nullptr, &w.modeFrames[i]);
        // All three frames are attached to the same place, at the top of the page and to the right
        // of the radio box. They would cover each other if more than one were managed at a time.
        XtVaSetValues(w.modeFrames[i], XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, w.winRadio,
                      XmNleftOffset, 12, XmNtopAttachment, XmATTACH_FORM, nullptr);
    }
    Widget width = NumericFor(forms[0], "settWindowWidthTextbox", 6, NUM_WIDTH);
    Row(forms[0], nullptr, "settWindowWidthLabel", width, 60);
    Widget height = NumericFor(forms[0], "settWindowHeightTextbox", 6, NUM_HEIGHT);
    // The height row hangs below the width field, and the size button below the height field, so
    // the three have to be created in this order.
    Row(forms[0], width, "settWindowHeightLabel", height, 60);
    w.sizeButton = Button(forms[0], "settWindowSizePushbutton", nullptr, 0);
    PlaceBelow(w.sizeButton, height);
    LeftAt(w.sizeButton, kFieldLeft);
    // This list is not the one in kWindowSizes of props_rules.cpp, though both have nine entries:
    // 1152x864 and 1400x1050 appear only here, 1920x1080 and 1920x1200 only there. Code that turns
    // a position in this menu into a size needs a table in this order.
    static const char *const sizes[9] = {"settWindow640x480button",   "settWindow800x600button",
                                         "settWindow1024x768button",  "settWindow1152x864button",
                                         "settWindow1280x1024button", "settWindow1400x1050button",
                                         "settWindow1600x1200button", "settWindow1920x1440button",
                                         "settWindow2048x1536button"};
    w.sizeMenu = Popup(w.sizeButton, "settWindowSizeMenu", sizes, 9, SettWindowSizeMenuCB, w.sizeButtons);

    Widget percent = NumericFor(forms[1], "settWindowPercentTextbox", 6, NUM_PERCENT);
    Row(forms[1], nullptr, "settWindowPercentLabel", percent, 60);
    w.percentButton = Button(forms[1], "settWindowPercentPushbutton", nullptr, 0);
    PlaceBelow(w.percentButton, percent);
    LeftAt(w.percentButton, kFieldLeft);
    static const char *const percents[4] = {"settWindow25percentButton", "settWindow50percentButton",
                                            "settWindow75percentButton", "settWindow100percentButton"};
    w.percentMenu = Popup(w.percentButton, "settWindowPercentMenu", percents, 4, SettWindowPercentMenuCB,
                          w.percentButtons);
    Label(forms[2], "settWinFullscreenLabel");

    Widget lowest = w.modeFrames[0];
    Widget coloursFrame = nullptr, colmapFrame = nullptr;
    Widget colours = Frame(page, "settWinColorsFrame", lowest, &coloursFrame);
    // Replaces the top attachment with one to the radio box, which stays where it is. The colours
    // frame, and the colour map frame placed by it, therefore do not move when a different mode
    // frame is shown.
    XtVaSetValues(coloursFrame, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w.winRadio, XmNtopOffset, 90, nullptr);
    w.colorsRadio = Radio(colours, "defColorsRowCol", XmVERTICAL);
    for (int i = 0; i < 4; ++i) {
        std::string name = "defaultColorsToggle" + std::to_string(i + 1);
        // The widget names and the client data count from 1 but the array from 0: w.colors[0] is
        // defaultColorsToggle1 and passes 1 to DefColorsVCCB.
        w.colors[i] = Toggle(w.colorsRadio, name.c_str(), DefColorsVCCB, i + 1);
    }
    Widget colmap = Frame(page, "settWinColmapFrame", coloursFrame, &colmapFrame);
    w.colmapRadio = Radio(colmap, "defColorsRowCol1", XmHORIZONTAL);
    // The client data is a value and not the position: colmap[0] passes 1 and colmap[1] passes 0.
    // Code that sets the toggles from the settings has to turn the value round in the same way.
    w.colmap[0] = Toggle(w.colmapRadio, "colormapToggleButton1", ColormapVCCB, 1);
    w.colmap[1] = Toggle(w.colmapRadio, "colormapToggleButton2", ColormapVCCB, 0);
}

void BuildBrowsePage(Widget page) {
    static const char *const protocols[3] = {"browserProtocolTCPButton", "browserProtocolTCPHTTPButton",
                                             "browserProtocolSSLHTTPSButton"};
    w.protocolMenu = OptionMenu(page, "browserProtocolOptionMenu", "browserProtocolPulldown", protocols, 3,
                                BrowserProtocolCB, w.protocolButtons);
    PlaceBelow(w.protocolMenu, nullptr);
    LeftForm(w.protocolMenu);
    static const char *const groups[3] = {"browserGroupPrimary", "browserGroupBackup1", "browserGroupBackup2"};
    w.groupMenu = OptionMenu(page, "browserGroupOptionMenu", "browserGroupPulldown", groups, 3, BrowserGroupCB,
                             w.groupButtons);
    PlaceBelow(w.groupMenu, w.protocolMenu);
    LeftForm(w.groupMenu);
    w.addressList = List(page, "browserAddressList", 5, nullptr);
    // The scrolled window, not the list, is the child of the page's form, so the attachments have
    // to be set on it.
    Widget scrolled = XtParent(w.addressList);
    PlaceBelow(scrolled, w.groupMenu, 8);
    LeftForm(scrolled);
    RightAt(scrolled, 70);
    w.addButton = Button(page, "browserAddButton", BrowserAddCB, 0);
    w.deleteButton = Button(page, "browserDeleteButton", BrowserDeleteCB, 0);
    w.renameButton = Button(page, "browserRenameGroupButton", BrowserRenameCB, 0);
    Widget above = w.groupMenu;
    for (Widget b : {w.addButton, w.deleteButton, w.renameButton}) {
        // The first button is set 8 below the group menu, level with the top of the list, and the
        // others follow at the usual gap. The test works because above is still the group menu
        // only on the first pass.
        PlaceBelow(b, above, above == w.groupMenu ? 8 : kGap);
        LeftAt(b, 73);
        RightForm(b);
        above = b;
    }

    w.addBox = PromptBox(page, "browseAddServerForm", AddServerOKCB);
    w.addFld = XmSelectionBoxGetChild(w.addBox, XmDIALOG_TEXT);
    // The limit holds for typing; text set by the program is not cut by it.
    XtVaSetValues(w.addFld, XmNmaxLength, 63, nullptr);

    // The HTTP form asks for a port as well.
    Arg args[2];
    XtSetArg(args[0], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    XtSetArg(args[1], XmNautoUnmanage, False);
    w.addPortBox = XmCreatePromptDialog(page, const_cast<char *>("browseAddServerPortBox"), args, 2);
    XtUnmanageChild(XmSelectionBoxGetChild(w.addPortBox, XmDIALOG_HELP_BUTTON));
    w.addPortAddrFld = XmSelectionBoxGetChild(w.addPortBox, XmDIALOG_TEXT);
    XtVaSetValues(w.addPortAddrFld, XmNmaxLength, 63, nullptr);
    // A prompt accepts an additional child as its work area. Label and port field are put into one
    // form so that together they are that single child.
    Widget portForm = XtVaCreateManagedWidget("browseAddServerPortForm", xmFormWidgetClass, w.addPortBox, nullptr);
    w.addPortFld = Text(portForm, "browseAddServerPortAddressTxtBox", 6, 5);
    Row(portForm, nullptr, "browseAddServerPortLabel", w.addPortFld, 60);
    XtAddCallback(w.addPortBox, XmNokCallback, AddServerPortOKCB, nullptr);
    XtAddCallback(w.addPortBox, XmNcancelCallback, HideBoxCB, nullptr);

    w.renameBox = PromptBox(page, "browseRenameGroupForm", RenameGroupOKCB);
    w.renameFld = XmSelectionBoxGetChild(w.renameBox, XmDIALOG_TEXT);
    XtVaSetValues(w.renameFld, XmNmaxLength, 49, nullptr);
}

void BuildHotkeysPage(Widget page) {
    static const char *const modes[PASSTHROUGH_MODES] = {"local", "fulldesktop", "remote"};
    w.modeMenu = OptionMenu(page, "keyPassthruModeOptionMenu", "keyPassthruModePulldown", modes, PASSTHROUGH_MODES,
                            PassthruModeCB, w.modeButtons);
    PlaceBelow(w.modeMenu, nullptr);
    LeftForm(w.modeMenu);
    // The position in this table is the key's index: keyNone is 0, keyF1 is 1, keyF12 is 12,
    // keyTab is 13 and keyPlus is 15. The escape key menu and the key menu of each row share it,
    // so a change of order changes the meaning of the index in both. The array bound makes surplus
    // names a compile error, but missing ones would become null pointers.
    static const char *const keyNames[HOTKEY_KEYS] = {"keyNone", "keyF1",  "keyF2",  "keyF3", "keyF4",    "keyF5",
                                                      "keyF6",   "keyF7",  "keyF8",  "keyF9", "keyF10",   "keyF11",
                                                      "keyF12",  "keyTab", "keyMinus", "keyPlus"};
    // Shared in the same way by the escape menu and the rows, with shiftNone as index 0.
    static const char *const shiftNames[HOTKEY_SHIFTS] = {"shiftNone",    "shiftShift",    "shiftCtrl", "shiftAlt",
                                                          "shiftAltCtrl", "shiftAltShift", "shiftCtrlShift"};
    w.escShiftMenu = OptionMenu(page, "keyPassthruEscShiftOptionMenu", "keyPassthruEscShiftPulldown", shiftNames,
                                HOTKEY_SHIFTS, EscShiftCB, w.escShiftButtons);
    PlaceBelow(w.escShiftMenu, w.modeMenu);
    LeftForm(w.escShiftMenu);
    w.escCharMenu = OptionMenu(page, "keyPassthruEscCharOptionMenu", "keyPassthruEscCharPulldown", keyNames,
                               HOTKEY_KEYS, EscCharCB, w.escCharButtons);
    Beside(w.escCharMenu, w.escShiftMenu);
    LeftOf(w.escCharMenu, w.escShiftMenu);

    // With automatic scrolling Motif moves the content itself and needs just one child to scroll,
    // hence the single column that holds all the rows.
    w.hotkeysScrolled = XtVaCreateManagedWidget("settingsHotKeysScrolledWindow", xmScrolledWindowWidgetClass, page,
                                                XmNscrollingPolicy, XmAUTOMATIC, XmNscrollBarDisplayPolicy,
                                                XmAS_NEEDED, nullptr);
    PlaceBelow(w.hotkeysScrolled, w.escShiftMenu, 8);
    LeftForm(w.hotkeysScrolled);
    RightForm(w.hotkeysScrolled);
    XtVaSetValues(w.hotkeysScrolled, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget column = XtVaCreateManagedWidget("settingsHotKeysRowColumn", xmRowColumnWidgetClass, w.hotkeysScrolled,
                                            XmNorientation, XmVERTICAL, XmNspacing, 0, nullptr);
    for (int r = 0; r < HOTKEY_ROWS; ++r) {
        HotkeyRow &row = w.hotkeys[r];
        // Widget names count from 1 and the array from 0, so w.hotkeys[0] is built from
        // hotKeysForm1, hotKeysLabel1 and so on. Resources in the app-defaults file have to use
        // the larger number.
        std::string n = std::to_string(r + 1);
        row.form = XtVaCreateManagedWidget(("hotKeysForm" + n).c_str(), xmFormWidgetClass, column, nullptr);
        row.label = Label(row.form, ("hotKeysLabel" + n).c_str());
        XtVaSetValues(row.label, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
        LeftForm(row.label);
        row.shiftMenu = OptionMenu(row.form, ("hotKeysShiftMenu" + n).c_str(), ("hotKeysShiftPulldown" + n).c_str(),
                                   shiftNames, HOTKEY_SHIFTS, HotkeyShiftCB, row.shiftButtons);
        row.keyMenu = OptionMenu(row.form, ("hotKeysKeyMenu" + n).c_str(), ("hotKeysKeyPulldown" + n).c_str(),
                                 keyNames, HOTKEY_KEYS, HotkeyKeyCB, row.keyButtons);
        // Each button knows its row: row * 100 + index.
        for (int i = 0; i < HOTKEY_SHIFTS; ++i) {
            // OptionMenu is given one callback for the menu and no row, so what it attached is
            // removed before the numbered one goes on; otherwise a choice could be handled twice,
            // once without its row. Row 3 with index 5 becomes 305, from which 305 / 100 gives 3
            // and 305 % 100 gives 5. This holds as long as a menu has at most 100 buttons.
            XtRemoveAllCallbacks(row.shiftButtons[i], XmNactivateCallback);
            XtAddCallback(row.shiftButtons[i], XmNactivateCallback, HotkeyShiftCB, Int(r * 100 + i));
        }
        for (int i = 0; i < HOTKEY_KEYS; ++i) {
            XtRemoveAllCallbacks(row.keyButtons[i], XmNactivateCallback);
            XtAddCallback(row.keyButtons[i], XmNactivateCallback, HotkeyKeyCB, Int(r * 100 + i));
        }
        XtVaSetValues(row.shiftMenu, XmNtopAttachment, XmATTACH_FORM, nullptr);
        LeftOf(row.shiftMenu, row.label);
        XtVaSetValues(row.keyMenu, XmNtopAttachment, XmATTACH_FORM, nullptr);
        // Each row runs from left to right as label, shift menu, key menu, each attached to the
        // one before it.
        LeftOf(row.keyMenu, row.shiftMenu);
    }
}

void BuildCachePage(Widget page) {
    w.cacheDirFld = Text(page, "cacheDirectoryTxtFld", 30, 4095);
    XtAddCallback(w.cacheDirFld, XmNvalueChangedCallback, CacheDirFldVCCB, nullptr);
    Row(page, nullptr, "cacheDirectoryLabel", w.cacheDirFld, 76);
    w.cacheDirButton = Button(page, "cacheDirectoryChangeButton", CacheDirChangeCB, 0);
    Beside(w.cacheDirButton, w.cacheDirFld);
    LeftOf(w.cacheDirButton, w.cacheDirFld);
    RightForm(w.cacheDirButton);
    w.cacheDirWarning = Label(page, "labelCacheDirWarning");
    PlaceBelow(w.cacheDirWarning, w.cacheDirFld, 2);
    LeftAt(w.cacheDirWarning, kFieldLeft);

    w.cachePercentLabel = Label(page, "labelCachePercent");
    // The page is one chain from top to bottom in which the warning labels are links too: the
    // percentage label hangs from the directory warning and the bitmap label from the space
    // warning. Removing a warning means attaching its follower to something else.
    PlaceBelow(w.cachePercentLabel, w.cacheDirWarning, 10);
    LeftForm(w.cachePercentLabel);
    w.cacheScale = XtVaCreateManagedWidget("cacheDiskSpaceScale", xmScaleWidgetClass, page, XmNorientation,
                                           XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 100, XmNshowValue, False,
                                           nullptr);
    XtAddCallback(w.cacheScale, XmNvalueChangedCallback, CacheScaleVCCB, nullptr);
    // XmNvalueChangedCallback comes once the slider is let go, the drag callback while it moves.
    // One handler for both lets whatever depends on the value follow the slider.
    XtAddCallback(w.cacheScale, XmNdragCallback, CacheScaleVCCB, nullptr);
    PlaceBelow(w.cacheScale, w.cachePercentLabel, 2);
    LeftForm(w.cacheScale);
    RightAt(w.cacheScale, 70);
    // This field is not made by NumericFor and so has no place in w.numeric. The code behind OK
    // and Apply therefore calls CacheSizeFldLFCB for it separately, and the callback has to cope
    // with being run without a change of focus.
    w.cacheSizeFld = Text(page, "cacheDiskSpaceScaleTxtFld", 9, 10);
    XtAddCallback(w.cacheSizeFld, XmNlosingFocusCallback, CacheSizeFldLFCB, nullptr);
    XtAddCallback(w.cacheSizeFld, XmNactivateCallback, CacheSizeFldLFCB, nullptr);
    Beside(w.cacheSizeFld, w.cacheScale);
    LeftAt(w.cacheSizeFld, 73);
    w.cacheSpaceWarning = Label(page, "labelCacheSpaceWarning");
    PlaceBelow(w.cacheSpaceWarning, w.cacheScale, 2);
    LeftForm(w.cacheSpaceWarning);

    w.bitmapLabel = Label(page, "cacheBitmapSizeLabel");
    PlaceBelow(w.bitmapLabel, w.cacheSpaceWarning, 10);
    LeftForm(w.bitmapLabel);
    w.bitmapScale = XtVaCreateManagedWidget("cacheBitmapSizeScale", xmScaleWidgetClass, page, XmNorientation,
                                            XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 64, XmNshowValue, False,
                                            nullptr);
    XtAddCallback(w.bitmapScale, XmNvalueChangedCallback, BitmapScaleVCCB, nullptr);
    XtAddCallback(w.bitmapScale, XmNdragCallback, BitmapScaleVCCB, nullptr);
    PlaceBelow(w.bitmapScale, w.bitmapLabel, 2);
    LeftForm(w.bitmapScale);
    RightAt(w.bitmapScale, 70);
    // Read-only, unlike the cache size field above: the bitmap size is changed with the scale,
    // from 0 to 64, and the field has no callbacks.
    w.bitmapFld = XtVaCreateManagedWidget("cacheBitmapSizeScaleTxtFld", xmTextFieldWidgetClass, page, XmNcolumns, 9,
                                          XmNeditable, False, XmNcursorPositionVisible, False, nullptr);
    Beside(w.bitmapFld, w.bitmapScale);
    LeftAt(w.bitmapFld, 73);

    w.cacheClear = Button(page, "cacheClearNowButton", SettCachePushButtonCB, 0);
    PlaceBelow(w.cacheClear, w.bitmapScale, 14);
    LeftForm(w.cacheClear);
    w.cacheDirFSB = FileBox(page, "cacheDirFSB", CacheDirFSBOKCB);
    // Makes the box list directories in place of files, as the choice is a directory.
    XtVaSetValues(w.cacheDirFSB, XmNfileTypeMask, XmFILE_DIRECTORY, nullptr);
}

void BuildDrivesPage(Widget page) {
    w.driveEnable = Toggle(page, "driveMappingEnableTB", DriveEnableVCCB, 0);
    PlaceBelow(w.driveEnable, nullptr);
    LeftForm(w.driveEnable);
    // The buttons are created before the scrolled window although they stand below it, because the
    // window's bottom edge is attached to the Modify button. The window thus takes up the height
    // left between the toggle and the buttons.
    w.driveModify = Button(page, "driveMappingModifyPB", DriveModifyCB, 0);
    w.driveClear = Button(page, "driveMappingClearPB", DriveClearCB, 0);
    XtVaSetValues(w.driveModify, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    LeftForm(w.driveModify);
    XtVaSetValues(w.driveClear, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    LeftOf(w.driveClear, w.driveModify);
    Widget scrolled = XtVaCreateManagedWidget("settingsDriveMappingScrolledWindow", xmScrolledWindowWidgetClass, page,
                                              XmNscrollingPolicy, XmAUTOMATIC, XmNscrollBarDisplayPolicy, XmAS_NEEDED,
                                              nullptr);
    PlaceBelow(scrolled, w.driveEnable, 6);
    LeftForm(scrolled);
    RightForm(scrolled);
    XtVaSetValues(scrolled, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, w.driveModify, XmNbottomOffset, 6,
                  nullptr);
    Widget column = XtVaCreateManagedWidget("settingsDriveMappingRowColumn", xmRowColumnWidgetClass, scrolled,
                                            XmNorientation, XmVERTICAL, XmNspacing, 0, nullptr);
    for (int d = 0; d < DRIVES; ++d) {
        DriveRow &row = w.drives[d];
        // Drive rows are named from 0, unlike the hot key rows: driveMapForm0 is drive A. The same
        // number d is the client data of the row's callbacks and its index in w.drives.
        std::string n = std::to_string(d);
        row.form = XtVaCreateManagedWidget(("driveMapForm" + n).c_str(), xmFormWidgetClass, column, nullptr);
        // The letter comes from the row number, so d = 2 gives "C:". The length 3 passed with the
        // label counts both characters and the final NUL, as the string converter expects.
        char letter[4] = {static_cast<char>('A' + d), ':', 0, 0};
        row.label = XtVaCreateManagedWidget(("driveMapLabel" + n).c_str(), xmLabelWidgetClass, row.form,
                                            XtVaTypedArg, XmNlabelString, XmRString, letter, 3, nullptr);
        XtVaSetValues(row.label, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
        LeftForm(row.label);
        row.enable = Toggle(row.form, ("enableTB" + n).c_str(), DriveRowEnableVCCB, d);
        Beside(row.enable, row.label);
        LeftOf(row.enable, row.label);
        row.path = Text(row.form, ("driveMapPathTxtFld" + n).c_str(), 32, 260);
        // DrivePathVCCB runs on each edit and once more when the focus leaves, so it has to give
        // the same result when called again for an unchanged path.
        XtAddCallback(row.path, XmNvalueChangedCallback, DrivePathVCCB, Int(d));
        XtAddCallback(row.path, XmNfocusCallback, DrivePathFocusCB, Int(d));
        XtAddCallback(row.path, XmNlosingFocusCallback, DrivePathVCCB, Int(d));
        Beside(row.path, row.label);
        LeftOf(row.path, row.enable);
        row.read = Button(row.form, ("readButton" + n).c_str(), DriveReadCB, d);
        Beside(row.read, row.label);
        LeftOf(row.read, row.path);
        row.write = Button(row.form, ("writeButton" + n).c_str(), DriveWriteCB, d);
        Beside(row.write, row.label);
        // The row is chained from left to right as label, toggle, path, read, write. The buttons
        // line up with the label in height, and write sits closer to read than the other gaps.
        LeftOf(row.write, row.read, 2);
    }
    w.driveFSB = FileBox(page, "driveMappingFSB", DriveFSBOKCB);
    XtVaSetValues(w.driveFSB, XmNfileTypeMask, XmFILE_DIRECTORY, nullptr);
}

void BuildComPage(Widget page) {
    // Two separate lists stand side by side with the same callbacks and no client data, so the
    // widget argument is what tells a handler which of them was used.
    w.comIdList = List(page, "comPortIDList", 8, ComSelectCB);
    w.comList = List(page, "comPortList", 8, ComSelectCB);
    // The default action is a double click, or Return on the selected item.
    XtAddCallback(w.comIdList, XmNdefaultActionCallback, ComEditCB, nullptr);
    XtAddCallback(w.comList, XmNdefaultActionCallback, ComEditCB, nullptr);
    Widget idScroll = XtParent(w.comIdList), listScroll = XtParent(w.comList);
    PlaceBelow(idScroll, nullptr);
    LeftForm(idScroll);
    // The positions divide the page into three columns that do not meet: the first list ends at
    // 18, the second runs from 19 to 72, and the buttons start at 75.
    RightAt(idScroll, 18);
    PlaceBelow(listScroll, nullptr);
    LeftAt(listScroll, 19);
    RightAt(listScroll, 72);
    XtVaSetValues(idScroll, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtVaSetValues(listScroll, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    w.comAdd = Button(page, "comPortListAddButton", ComAddCB, 0);
    w.comDelete = Button(page, "comPortListDeleteButton", ComDeleteCB, 0);
    w.comUp = Button(page, "comPortListUpButton", ComUpCB, 0);
    w.comDown = Button(page, "comPortListDownButton", ComDownCB, 0);
    Widget above = nullptr;
    // The order in the braces is the order on the page from top to bottom; the first button has a
    // null above and so starts at the top.
    for (Widget b : {w.comAdd, w.comDelete, w.comUp, w.comDown}) {
        PlaceBelow(b, above);
        LeftAt(b, 75);
        RightForm(b);
        above = b;
    }
    w.comFSB = FileBox(page, "comPortFileSelectionBox", ComFSBOKCB);
}

void BuildFirewallPage(Widget page) {
    w.firewallToggle = Toggle(page, "firewallToggle", FirewallToggleVCCB, 0);
    PlaceBelow(w.firewallToggle, nullptr);
    LeftAt(w.firewallToggle, kFieldLeft - 1);
    w.proxyRadio = Radio(page, "settingsFirewallProxyRadioBox", XmVERTICAL);
    PlaceBelow(w.proxyRadio, w.firewallToggle, 8);
    LeftAt(w.proxyRadio, kFieldLeft - 1);
    static const char *const types[4] = {"proxyTypeNoneToggle", "proxyTypeBrowserToggle", "proxyTypeSecureToggle",
                                         "proxyTypeSocksToggle"};
    // The client data is taken from this table and not from the position: w.proxyTypes[1] passes 5
    // and w.proxyTypes[3] passes 7. Names and values are matched by position, so both tables have
    // to be changed together, and code that finds the toggle for a value has to search and not
    // index.
    static const long values[4] = {1, 5, 2, 7};
    for (int i = 0; i < 4; ++i) w.proxyTypes[i] = Toggle(w.proxyRadio, types[i], FirewallProxyVCCB, values[i]);
    w.proxyAddr = Text(page, "proxyAddr", 30, 255);
    XtAddCallback(w.proxyAddr, XmNvalueChangedCallback, ProxyAddrVCCB, nullptr);
    Row(page, w.proxyRadio, "proxyAddrLabel", w.proxyAddr);
    Widget port = NumericFor(page, "proxyPort", 6, NUM_PROXY_PORT);
    Row(page, w.proxyAddr, "proxyPortLabel", port, 50);
    // The colour is given as text and converted by Xt when the widget is created. The 8 is the
    // length of the string with its final NUL.
    w.proxyWarning = XtVaCreateManagedWidget("secureProxyWarningLabel", xmLabelWidgetClass, page, XmNalignment,
                                             XmALIGNMENT_BEGINNING, XtVaTypedArg, XmNforeground, XmRString, "#e63218",
                                             8, nullptr);
    PlaceBelow(w.proxyWarning, port, 12);
    LeftAt(w.proxyWarning, kFieldLeft - 1);
    RightForm(w.proxyWarning);
}

void BuildReconnectPage(Widget page) {
    w.recnxEnable = Toggle(page, "settingsAutoRecnxEnableButton", RecnxEnableVCCB, 0);
    PlaceBelow(w.recnxEnable, nullptr);
    LeftAt(w.recnxEnable, kFieldLeft - 1);
    Widget retries = NumericFor(page, "settingsAutoRecnxRetries", 6, NUM_RETRIES);
    Row(page, w.recnxEnable, "settingsAutoRecnxRetriesLabel", retries, 50);
    // Row creates the label under the name passed to it, and it is found again here by that name.
    // The two strings have to stay equal, or the lookup gives null. The same goes for the delay
    // label below.
    w.recnxRetriesLabel = XtNameToWidget(page, "settingsAutoRecnxRetriesLabel");
    Widget delay = NumericFor(page, "settingsAutoRecnxDelay", 6, NUM_DELAY);
    Row(page, retries, "settingsAutoRecnxDelayLabel", delay, 50);
    w.recnxDelayLabel = XtNameToWidget(page, "settingsAutoRecnxDelayLabel");
}

Widget KeyValueSelectionBox(Widget parent, const char *name, XtCallbackProc ok) {
    Widget box = SelectionBox(parent, name, ok);
    XtVaSetValues(box, XmNlistVisibleItemCount, 10, nullptr);
    return box;
}

// Builds one menu level and calls itself for each cascade. Names grow with the depth: the first
// child of the third top entry is prefKeybdEntry_2_0, so a name stays unique throughout the tree.
// The entries are not copied, so the caller has to keep them alive.
void AddMenuEntries(Widget menu, const std::vector<KeyboardMenuEntry> &entries, const std::string &prefix) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const KeyboardMenuEntry &e = entries[i];
        std::string name = prefix + "_" + std::to_string(i);
        if (e.cascade) {
            // The pulldown is created and filled first, because the cascade button takes it as its
            // XmNsubMenuId.
            Widget sub = XmCreatePulldownMenu(menu, const_cast<char *>((name + "Pulldown").c_str()), nullptr, 0);
            AddMenuEntries(sub, e.children, name);
            XtVaCreateManagedWidget(name.c_str(), xmCascadeButtonWidgetClass, menu, XmNsubMenuId, sub, XtVaTypedArg,
                                    XmNlabelString, XmRString, e.label.c_str(),
                                    static_cast<int>(e.label.size() + 1), nullptr);
        } else {
            Widget b = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, menu, XtVaTypedArg,
                                               XmNlabelString, XmRString, e.label.c_str(),
                                               static_cast<int>(e.label.size() + 1), nullptr);
            // The client data is the position the entry is about to get in st.keyboardLeaves, so
            // the size has to be read before the push below. Cascades are not counted: if the
            // first entry is a cascade with two leaves, these get 0 and 1 and the next top-level
            // leaf gets 2.
            XtAddCallback(b, XmNactivateCallback, KeyboardMappingCB, Int(static_cast<long>(st.keyboardLeaves.size())));
            // Stores a pointer into the vectors held by st.keyboardMenu. Changing or replacing
            // that menu leaves these pointers dangling, so the leaves have to be rebuilt with it.
            st.keyboardLeaves.push_back(&e);
        }
    }
}

} // namespace

void BuildKeyboardMappingMenu() {
    char path[4096] = "";
    // Without a path to the file the popup menu simply stays empty, and nothing is reported.
    if (!HostCSMGetKeybdPathname(path) || !*path) return;
    std::string file = path;
    // Supplies the key and value pairs of one section, in file order as the list gives them. It
    // holds file by reference and so may be called only while this function is running.
    st.keyboardMenu = BuildKeyboardMenu([&file](const std::string &section) {
        std::vector<std::pair<std::string, std::string>> keys;
        std::vector<char> list(64 * 1024);
        // A null key asks for the names of all keys in the section, written one after another with
        // a NUL after each.
        int n = GetPrivateProfileString(section.c_str(), nullptr, "", list.data(), static_cast<int>(list.size()),
                                        file.c_str());
        // Steps through the names by their length plus the NUL. For "a", "bc" and the closing
        // empty name, i is 0, 2 and then 5, where the empty name ends the loop. The test against n
        // covers an empty section, and a list without a closing empty name.
        for (int i = 0; i < n && list[static_cast<size_t>(i)];) {
            std::string key = &list[static_cast<size_t>(i)];
            i += static_cast<int>(key.size()) + 1;
            char value[512] = "";
            GetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str());
            keys.emplace_back(key, value);
        }
        return keys;
    });
    // Callbacks find their entry by its position in this vector, so numbering has to start from an
    // empty one. The assignment above must come first, since the new pointers refer to the menu
    // stored there.
    st.keyboardLeaves.clear();
    AddMenuEntries(w.keyboardMenu, st.keyboardMenu, "prefKeybdEntry");
}

// Builds the frame of the dialog from the outside in: page menu at the top, buttons at the bottom,
// separator above them, and the page area in the space left. The page builders come last because
// they need the forms from PageForms. The order also matters to XmForm, which can attach a widget
// only to a sibling that already exists.
void BuildForm(Widget shell) {
    w.shell = shell;
    // Created without being managed, so the dialog stays hidden until SettingsDialogOpen manages
    // the form. XmNautoUnmanage is off because Apply, and an OK that fails its checks, have to
    // leave the form up.
    w.mainForm = XtVaCreateWidget("settingsMainForm", xmFormWidgetClass, shell, XmNmarginWidth, 10, XmNmarginHeight,
                                  10, XmNautoUnmanage, False, nullptr);
    // Each button is paired with its page number explicitly, so the order of the menu is free to
    // differ from the order of the pages. The number is the index in w.pageButtons and also the
    // client data from which SettPageButtonCB calls ShowPage.
    struct {
        const char *name;
        int page;
    } pages[] = {{"settingsPrefPushButton", PAGE_PREF},         {"settingsWindowPushButton", PAGE_WINDOW},
                 {"settingsBrowsePushButton", PAGE_BROWSE},     {"settingsHotkeyPushButton", PAGE_HOTKEYS},
                 {"settingsCachePushButton", PAGE_CACHE},       {"settingsDriveMappingPushButton", PAGE_DRIVES},
                 {"settingsComPortPushButton", PAGE_COM},       {"settingsFirewallPushButton", PAGE_FIREWALL},
                 {"settingsAutoRecnxPushButton", PAGE_RECONNECT}, {"settingsLMAPushButton", PAGE_AGENT}};
    w.pulldown = XmCreatePulldownMenu(w.mainForm, const_cast<char *>("settingsPulldownMenu"), nullptr, 0);
    for (auto &p : pages) w.pageButtons[p.page] = Button(w.pulldown, p.name, SettPageButtonCB, p.page);
    // The agent's page comes with the agent.
    XtUnmanageChild(w.pageButtons[PAGE_AGENT]);
    Arg args[1];
    XtSetArg(args[0], XmNsubMenuId, w.pulldown);
    w.selectMenu = XmCreateOptionMenu(w.mainForm, const_cast<char *>("settingsFormSelectMenu"), args, 1);
    XtManageChild(w.selectMenu);
    PlaceBelow(w.selectMenu, nullptr);
    LeftForm(w.selectMenu);

    w.buttonForm = XtVaCreateManagedWidget("settingsButtonForm", xmFormWidgetClass, w.mainForm, XmNfractionBase, 100,
                                           nullptr);
    XtVaSetValues(w.buttonForm, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    LeftForm(w.buttonForm);
    RightForm(w.buttonForm);
    w.ok = Button(w.buttonForm, "settingsOkButt", SettingsButtOKButtCB, 0);
    w.apply = Button(w.buttonForm, "settingsApplyButt", SettingsApplyButtCB, 0);
    w.refresh = Button(w.buttonForm, "settingsRefreshButt", SettingsRefreshButtCB, 0);
    w.cancel = Button(w.buttonForm, "settingsCancelButt", SettingsCancelButtCB, 0);
    // Enter anywhere in the dialog is OK, Escape is Cancel.
    XtVaSetValues(w.mainForm, XmNdefaultButton, w.ok, XmNcancelButton, w.cancel, nullptr);
    // Refresh belongs to the agent's page and is shown with it.
    XtUnmanageChild(w.refresh);
    // Three equal columns of 25 out of 100: OK from 4 to 29, Apply from 37 to 62, Cancel from 70
    // to 95. Refresh is not in the list and gets no position here.
    Widget order[3] = {w.ok, w.apply, w.cancel};
    for (int i = 0; i < 3; ++i) {
        XtVaSetValues(order[i], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
        LeftAt(order[i], 4 + i * 33);
        RightAt(order[i], 29 + i * 33);
    }
    w.separator = XtVaCreateManagedWidget("settingsButtonSeparator", xmSeparatorWidgetClass, w.mainForm, nullptr);
    // From here the layout goes upwards: the separator sits on the button form, and the page area
    // further down ends at the separator.
    XtVaSetValues(w.separator, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, w.buttonForm, XmNbottomOffset,
                  8, nullptr);
    LeftForm(w.separator);
    RightForm(w.separator);

    // The size is fixed, scaled for the screen's resolution, and XmRESIZE_NONE keeps the form from
    // following its children. The dialog therefore keeps its size when ShowPage exchanges one page
    // for another.
    w.permanentForm = XtVaCreateManagedWidget("settingsPermanentForm", xmFormWidgetClass, w.mainForm, XmNwidth,
                                              ScaleForDpi(shell, 620), XmNheight, ScaleForDpi(shell, 460),
                                              XmNresizePolicy, XmRESIZE_NONE, nullptr);
    PlaceBelow(w.permanentForm, w.selectMenu, 8);
    LeftForm(w.permanentForm);
    RightForm(w.permanentForm);
    XtVaSetValues(w.permanentForm, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, w.separator,
                  XmNbottomOffset, 8, nullptr);

    // The position is the page number. Entry 0 is null because pages count from 1, and entry 7 is
    // null as well. ShowPage tests w.pages for null before it uses a page and falls back to
    // PAGE_PREF.
    static const char *const pageNames[PAGE_LAST + 1] = {
        nullptr,           "settingsPrefForm",    "settingsWindowForm",       "settingsBrowseForm",
        "settingsHotKeysForm", "settingsCacheForm", "settingsDriveMappingForm", nullptr,
        "settingsComPortForm", "settingsFirewallForm", "settingsAutoRecnxForm", "settingsLMA1Form"};
    PageForms(w.permanentForm, pageNames, PAGE_LAST + 1, w.pages);
    BuildPrefPage(w.pages[PAGE_PREF]);
    BuildWindowPage(w.pages[PAGE_WINDOW]);
    BuildBrowsePage(w.pages[PAGE_BROWSE]);
    BuildHotkeysPage(w.pages[PAGE_HOTKEYS]);
    BuildCachePage(w.pages[PAGE_CACHE]);
    BuildDrivesPage(w.pages[PAGE_DRIVES]);
    BuildComPage(w.pages[PAGE_COM]);
    BuildFirewallPage(w.pages[PAGE_FIREWALL]);
    BuildReconnectPage(w.pages[PAGE_RECONNECT]);

    // Both boxes belong to the main form and not to a page, so they do not depend on which page is
    // managed. The code that closes the dialog takes them down by name; a box added here has to be
    // added there too.
    w.localeBox = KeyValueSelectionBox(w.mainForm, "localeSelBox", LocaleSelOKCB);
    w.pcKbdBox = KeyValueSelectionBox(w.mainForm, "PCKbdTypeSelBox", PCKbdSelOKCB);
    InstallDialogMnemonics(w.mainForm);
}

} // namespace qz::ui::settings
