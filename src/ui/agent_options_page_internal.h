// Between the agent page's builder and its callbacks.
#pragma once

#include <X11/Intrinsic.h>

namespace qz::ui::agentpage {

// These values index the button and frame arrays as well as the builder's name lists. FRAME_COUNT
// stays last so that it equals the number of frames, now 5; a new constant goes before it and
// needs a name in both lists.
enum { FRAME_SERVER, FRAME_DISPLAY, FRAME_REFRESH, FRAME_RECONNECT, FRAME_SESSION, FRAME_COUNT };

// Holds handles only; the widgets themselves belong to the Xt tree under page.
struct PageWidgets {
    Widget page = nullptr;
    // An entry of frameButtons and the frame it stands for share the same FRAME_ index.
    Widget frameMenu = nullptr, frameButtons[FRAME_COUNT] = {}, frames[FRAME_COUNT] = {}, disabledLabel = nullptr;
    Widget serverUrl = nullptr, changeButton = nullptr, logonMenu = nullptr, logonButtons[2] = {},
           savePassword = nullptr;
    Widget refreshAtStart = nullptr, refreshAtLaunch = nullptr, refreshAtInterval = nullptr, interval = nullptr;
    Widget reconnectLogon = nullptr, logonRadio = nullptr, logonActive = nullptr, logonDiscon = nullptr;
    Widget reconnectButton = nullptr, buttonRadio = nullptr, buttonActive = nullptr, buttonDiscon = nullptr;
    Widget logoffLabel = nullptr, logoffRadio = nullptr, logoffApps = nullptr, logoffOnly = nullptr;
};
extern PageWidgets pw;

void LMAOptionPushButtonCB(Widget, XtPointer, XtPointer);
void LMAServerURLChangeButtonCB(Widget, XtPointer, XtPointer);
void LMALogonModeCB(Widget, XtPointer, XtPointer);
void LMASavePasswordCB(Widget, XtPointer, XtPointer);
void LMARefreshToggleCB(Widget, XtPointer, XtPointer);
void LMARefreshIntervalLFCB(Widget, XtPointer, XtPointer);
// Serves two toggles, 0 for logon and 1 for button.
void LMAReconnectMasterCB(Widget, XtPointer, XtPointer);
void LMAReconnectRadioCB(Widget, XtPointer, XtPointer);
void LMALogoffChoiceCB(Widget, XtPointer, XtPointer);

} // namespace qz::ui::agentpage
