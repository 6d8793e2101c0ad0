// The agent page's widget tree.
#include "ui/agent_options_page.h"
#include "ui/agent_options_page_internal.h"

#include "ui/dialog_kit.h"

#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

using namespace qz::ui::kit;

namespace qz::ui::agentpage {

// The one instance shared by the builder and the callbacks. Its handles stay null until
// LMABuildOptionsPage runs, and a non-null page marks the tree as built.
PageWidgets pw;

} // namespace qz::ui::agentpage

using namespace qz::ui::agentpage;

// Widgets are made from top to bottom because each is placed against a sibling that must already
// exist. A null page, or a second call, returns at once and leaves the first tree and its handles
// as they are.
extern "C" void LMABuildOptionsPage(Widget page) {
    if (!page || pw.page) return;
    pw.page = page;
    // Names run in the order of the FRAME_ constants, since pw.frameButtons is indexed by them
    // below: FRAME_SESSION is 4, so the fifth name must be the session button. Reordering them
    // would hide the wrong entries.
    static const char *const frameButtons[] = {"lMAOptionServerButton", "lMAOptionDisplayButton",
                                               "lMAOptionRefreshButton", "lMAOptionReconnectButton",
                                               "lMAOptionSessionButton"};
    pw.frameMenu = OptionMenu(page, "lMAFrameSelectMenu", "lMAPulldownMenu", frameButtons, FRAME_COUNT,
                              LMAOptionPushButtonCB, pw.frameButtons);
    PlaceBelow(pw.frameMenu, nullptr);
    LeftForm(pw.frameMenu);
    pw.disabledLabel = Label(page, "lMAConfigDisabledLabel");
    PlaceBelow(pw.disabledLabel, nullptr);
    LeftForm(pw.disabledLabel);
    // The label gets the same placement as the frame menu, so it starts unmanaged; with both
    // managed they would compete for one spot.
    XtUnmanageChild(pw.disabledLabel);

    static const char *const frameNames[FRAME_COUNT] = {"settLMAServerFrame", "settLMADisplayFrame",
                                                        "settLMARefreshFrame", "settLMAReconnectFrame",
                                                        "settLMASessionFrame"};
    // Each frame has two handles: work[i] is the parent for its controls, while pw.frames[i] is
    // the widget that gets managed or unmanaged to show or hide the whole frame.
    Widget work[FRAME_COUNT] = {};
    for (int i = 0; i < FRAME_COUNT; ++i) {
        work[i] = Frame(page, frameNames[i], pw.frameMenu, &pw.frames[i]);
        // Every frame hangs below the same menu, so they share one area. All start unmanaged, and
        // at most one should be managed at a time.
        XtUnmanageChild(pw.frames[i]);
    }
    // The display and session frames come with desktop integration and the
    // session options menus; their buttons stay hidden.
    XtUnmanageChild(pw.frameButtons[FRAME_DISPLAY]);
    XtUnmanageChild(pw.frameButtons[FRAME_SESSION]);

    // Server.
    Widget f = work[FRAME_SERVER];
    pw.serverUrl = Text(f, "settingsLMAServerURLText", 40, 1000);
    PlaceBelow(pw.serverUrl, nullptr);
    LeftForm(pw.serverUrl);
    RightForm(pw.serverUrl);
    pw.changeButton = Button(f, "settingsLMAServerURLChangeButton", LMAServerURLChangeButtonCB, 0);
    PlaceBelow(pw.changeButton, pw.serverUrl);
    LeftForm(pw.changeButton);
    // The order fixes the indexes of pw.logonButtons: the prompt mode is 0 and logonMode2 is 1.
    // The count of 2 passed below must match this list and that array.
    static const char *const modes[] = {"lMALogonModePrompt", "logonMode2"};
    pw.logonMenu = OptionMenu(f, "settingsLMAServerLogonMenu", "lMALogonModePulldownMenu", modes, 2,
                              LMALogonModeCB, pw.logonButtons);
    PlaceBelow(pw.logonMenu, pw.changeButton);
    LeftForm(pw.logonMenu);
    pw.savePassword = Toggle(f, "settingsLMASavePasswordEnableButton", LMASavePasswordCB, 0);
    PlaceBelow(pw.savePassword, pw.logonMenu);
    LeftForm(pw.savePassword);

    // Refresh.
    f = work[FRAME_REFRESH];
    // The three refresh toggles share one callback, and the closing numbers 0, 1 and 2 are what
    // set them apart. Keep each number with its widget if the rows are moved.
    pw.refreshAtStart = Toggle(f, "settingsLMARefreshAtStartButton", LMARefreshToggleCB, 0);
    PlaceBelow(pw.refreshAtStart, nullptr);
    LeftForm(pw.refreshAtStart);
    pw.refreshAtLaunch = Toggle(f, "settingsLMARefreshAtLaunchButton", LMARefreshToggleCB, 1);
    PlaceBelow(pw.refreshAtLaunch, pw.refreshAtStart);
    LeftForm(pw.refreshAtLaunch);
    pw.refreshAtInterval = Toggle(f, "settingsLMARefreshAtIntervalButton", LMARefreshToggleCB, 2);
    PlaceBelow(pw.refreshAtInterval, pw.refreshAtLaunch);
    LeftForm(pw.refreshAtInterval);
    pw.interval = Text(f, "settingsLMARefreshIntervalText", 6, 5);
    // XmATTACH_OPPOSITE_WIDGET lines the field's top edge up with the top of the toggle, which
    // puts both on one row; a plain widget attachment would drop the field below it.
    XtVaSetValues(pw.interval, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, pw.refreshAtInterval,
                  nullptr);
    LeftOf(pw.interval, pw.refreshAtInterval);
    // Leaving the field and pressing Enter run the same callback, so a typed interval is taken
    // either way. Enter followed by a focus change runs it twice, so the callback must bear
    // repeats.
    XtAddCallback(pw.interval, XmNlosingFocusCallback, LMARefreshIntervalLFCB, nullptr);
    XtAddCallback(pw.interval, XmNactivateCallback, LMARefreshIntervalLFCB, nullptr);

    // Reconnect.
    f = work[FRAME_RECONNECT];
    pw.reconnectLogon = Toggle(f, "lMAReconnectLogonButton", LMAReconnectMasterCB, 0);
    PlaceBelow(pw.reconnectLogon, nullptr);
    LeftForm(pw.reconnectLogon);
    pw.logonRadio = Radio(f, "lMAReconnectLogonRowCol", XmHORIZONTAL);
    PlaceBelow(pw.logonRadio, pw.reconnectLogon);
    LeftForm(pw.logonRadio);
    pw.logonActive = Toggle(pw.logonRadio, "settingsLMAReconnectLogonActiveButton", LMAReconnectRadioCB, 0);
    pw.logonDiscon = Toggle(pw.logonRadio, "settingsLMAReconnectLogonDisconButton", LMAReconnectRadioCB, 1);
    pw.reconnectButton = Toggle(f, "lMAReconnectButtonButton", LMAReconnectMasterCB, 1);
    PlaceBelow(pw.reconnectButton, pw.logonRadio);
    LeftForm(pw.reconnectButton);
    pw.buttonRadio = Radio(f, "lMAReconnectButtonRowCol", XmHORIZONTAL);
    PlaceBelow(pw.buttonRadio, pw.reconnectButton);
    LeftForm(pw.buttonRadio);
    // Numbering goes on from the logon pair: 0 and 1 are the logon choices, 2 and 3 the button
    // choices, all through one callback.
    pw.buttonActive = Toggle(pw.buttonRadio, "settingsLMAReconnectButtonActiveButton", LMAReconnectRadioCB, 2);
    pw.buttonDiscon = Toggle(pw.buttonRadio, "settingsLMAReconnectButtonDisconButton", LMAReconnectRadioCB, 3);
    pw.logoffLabel = Label(f, "lMACustomizeLogoffLabel");
    PlaceBelow(pw.logoffLabel, pw.buttonRadio);
    LeftForm(pw.logoffLabel);
    pw.logoffRadio = Radio(f, "lMACustomizeLogoffRowCol", XmVERTICAL);
    PlaceBelow(pw.logoffRadio, pw.logoffLabel);
    LeftForm(pw.logoffRadio);
    // Here the number does not follow the position: the first toggle carries 1 and the second 0.
    // Changing the visual order must not change the numbers.
    pw.logoffApps = Toggle(pw.logoffRadio, "lMALogoffTQAppsButton", LMALogoffChoiceCB, 1);
    pw.logoffOnly = Toggle(pw.logoffRadio, "lMALogoffTQButton", LMALogoffChoiceCB, 0);
}
