// The agent page's filling and callbacks: every control writes the agent's
// working copy (through the agent port) or the client settings at once, and
// recomputes the settings dialog's Apply.
#include "ui/agent_options_page.h"
#include "ui/agent_options_page_internal.h"

#include "agent/agent_config.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "ui/agent_view_ui.h"
#include "ui/dialog_kit.h"
#include "ui/settings_widgets.h"

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <string>

using namespace qz::ui::kit;

namespace qz::ui::agentpage {

namespace {

// True while the code itself changes controls. The callbacks that store settings return early
// then, so filling the page is not mistaken for input by the user.
bool g_filling = false;
// Translates a position in the logon menu into a logon mode. Just the first g_modeCount entries
// count; LMAApplyConfigToUI rebuilds them from what the configuration allows.
int g_modes[2] = {0, 1};
int g_modeCount = 0;

// The working copy, asked for anew at each use and not kept. It can be null, so callers check it
// first.
AgentConfig *W() { return g_agentPort.EditConfig(); }

// A setting that is absent counts as off, the same as one that is 0.
bool On(const std::optional<int32_t> &v) { return v && *v != 0; }

// Leaves g_filling false whatever it was before, so it must not be used in the middle of
// LMAApplyConfigToUI, which sets its toggles directly for the rest of its filling.
void Set(Widget t, bool on) {
    g_filling = true;
    XmToggleButtonSetState(t, on ? True : False, False);
    g_filling = false;
}

// Shows one frame, hides the others and brings the menu into line. The number must be a valid
// frame, as it also indexes the menu buttons.
void ShowFrame(int frame) {
    for (int i = 0; i < FRAME_COUNT; ++i) Show(pw.frames[i], i == frame);
    SetMenuHistory(pw.frameMenu, pw.frameButtons[frame]);
}

void Done() { qz::ui::settings::Changed(); }

std::string Resource(const char *name, const char *fallback) {
    // The offset is 0 and the base passed below is the address of value, so the toolkit writes the
    // single result straight into that variable.
    XtResource res = {const_cast<char *>(name), const_cast<char *>(name), XtRString, sizeof(String), 0, XtRString,
                      const_cast<char *>(fallback)};
    String value = nullptr;
    XtGetApplicationResources(pw.page, &value, &res, 1, nullptr, 0);
    // The text found belongs to the toolkit; returning a std::string gives the caller its own
    // copy.
    return value ? value : fallback;
}

// The two master toggles depend on whether the configuration lets them be changed. The choices
// under each also need the master to be on, which holds if either of its two settings is on.
void ReconnectSensitivity(AgentConfig *w) {
    const bool logonOn = On(w->reconnectLogonActive) || On(w->reconnectLogonDisconnected);
    const bool buttonOn = On(w->reconnectButtonActive) || On(w->reconnectButtonDisconnected);
    XtSetSensitive(pw.reconnectLogon, w->reconnectFromLogonModifiable != 0);
    XtSetSensitive(pw.reconnectButton, w->reconnectFromButtonModifiable != 0);
    for (Widget t : {pw.logonActive, pw.logonDiscon})
        XtSetSensitive(t, logonOn && w->reconnectFromLogonModifiable);
    for (Widget t : {pw.buttonActive, pw.buttonDiscon})
        XtSetSensitive(t, buttonOn && w->reconnectFromButtonModifiable);
}

void IntervalSensitivity(AgentConfig *w) {
    // The hours can be edited only while polling is on and may be changed, so this is run again
    // after the polling toggle changes.
    XtSetSensitive(pw.interval, w->pollModifiable && On(w->pollEnabled));
}

} // namespace

void LMAOptionPushButtonCB(Widget, XtPointer client, XtPointer) { ShowFrame(ClientInt(client)); }

void LMAServerURLChangeButtonCB(Widget, XtPointer, XtPointer) {
    char typed[1024];
    // The new configuration is requested only if the user confirmed an address; otherwise the
    // working copy stays as it is.
    if (LMAAskServerURL(typed, sizeof typed)) g_agentPort.GetNewConfig(typed);
}

void LMALogonModeCB(Widget, XtPointer client, XtPointer) {
    AgentConfig *w = W();
    const int i = ClientInt(client);
    // The position is checked against the current number of modes, since a mode the configuration
    // forbids has no entry in g_modes.
    if (!w || g_filling || i < 0 || i >= g_modeCount) return;
    w->loginOption = g_modes[i];
    // Reconnecting has no use for an anonymous user, so its page cannot be chosen in that mode.
    // LMAApplyConfigToUI applies the same rule when it fills the page.
    XtSetSensitive(pw.frameButtons[FRAME_RECONNECT], g_modes[i] != LOGON_ANONYMOUS);
    Done();
}

void LMASavePasswordCB(Widget t, XtPointer, XtPointer) {
    if (g_filling) return;
    // Goes straight to the client settings, not to the agent's working copy.
    ClientSettings.lmaSavePassword = XmToggleButtonGetState(t) ? 1 : 0;
    // It can only be switched off here.
    XtSetSensitive(t, ClientSettings.lmaSavePassword != 0);
    Done();
}

void LMARefreshToggleCB(Widget t, XtPointer client, XtPointer) {
    AgentConfig *w = W();
    if (!w || g_filling) return;
    const int32_t on = XmToggleButtonGetState(t) ? 1 : 0;
    // The client number tells the three toggles apart: 0 for refresh at start, 1 for refresh on a
    // resource request, anything else for polling, which also decides whether the interval can be
    // edited.
    switch (ClientInt(client)) {
    case 0:
        w->refreshOnStart = on;
        break;
    case 1:
        w->refreshOnResourceRequest = on;
        break;
    default:
        w->pollEnabled = on;
        IntervalSensitivity(w);
        break;
    }
    Done();
}

void LMARefreshIntervalLFCB(Widget t, XtPointer, XtPointer) {
    AgentConfig *w = W();
    if (!w || g_filling) return;
    char *text = XmTextFieldGetString(t);
    std::string s = text ? text : "";
    // XmTextFieldGetString returns memory the caller owns; it was copied above and is released
    // here.
    XtFree(text);
    char *end = nullptr;
    // "12" is read to its end and accepted. "12h" stops at the h and is refused, and a number too
    // large for a long comes back as LONG_MAX and fails the upper bound.
    const long hours = std::strtol(s.c_str(), &end, 10);
    // Only a whole number of hours that the timers can hold is taken.
    if (s.empty() || !end || *end || hours < 0 || hours > 596) {
        // Puts the last accepted value back, with the flag raised so that this change is not
        // handled as typing. Apply is not recomputed, as nothing was stored.
        g_filling = true;
        XmTextFieldSetString(t, const_cast<char *>(std::to_string(w->pollPeriod.value_or(0)).c_str()));
        g_filling = false;
        return;
    }
    w->pollPeriod = static_cast<int32_t>(hours);
    Done();
}

// Switching a master sets both of its settings together. On gives 1 and 1 with the "active" choice
// selected; off gives 0 and 0 with the "disconnected" choice selected, which ReconnectSensitivity
// then greys out.
void LMAReconnectMasterCB(Widget t, XtPointer client, XtPointer) {
    AgentConfig *w = W();
    if (!w || g_filling) return;
    const int32_t on = XmToggleButtonGetState(t) ? 1 : 0;
    if (ClientInt(client) == 0) {
        w->reconnectLogonDisconnected = on;
        w->reconnectLogonActive = on;
        Set(pw.logonActive, on);
        Set(pw.logonDiscon, !on);
    } else {
        w->reconnectButtonDisconnected = on;
        w->reconnectButtonActive = on;
        Set(pw.buttonActive, on);
        Set(pw.buttonDiscon, !on);
        // The button settings also affect the session menus, so these are updated at once; the
        // last argument holds only when logged in and switched on.
        LMASessionMenus(g_agentPort.LoggedIn(), g_agentPort.LoggedIn(), g_agentPort.LoggedIn() && on);
    }
    // Must follow the assignments above, because it reads the new values from the working copy.
    ReconnectSensitivity(w);
    Done();
}

void LMAReconnectRadioCB(Widget t, XtPointer client, XtPointer) {
    AgentConfig *w = W();
    // In a radio pair the button that goes off reports too; that call is ignored and the one going
    // on does the work.
    if (!w || g_filling || !XmToggleButtonGetState(t)) return;
    const int which = ClientInt(client);
    // 0 and 1 belong to the logon pair, 2 and 3 to the button pair. These are references, so the
    // assignments below change the working copy itself.
    std::optional<int32_t> &active = which < 2 ? w->reconnectLogonActive : w->reconnectButtonActive;
    std::optional<int32_t> &disc = which < 2 ? w->reconnectLogonDisconnected : w->reconnectButtonDisconnected;
    // Even numbers mean active and disconnected sessions, odd ones disconnected sessions alone: 3
    // leaves the button pair with active 0 and disconnected 1.
    if (which % 2 == 0) {
        active = 1;
        disc = 1;
    } else {
        disc = 1;
        active = 0;
    }
    Done();
}

void LMALogoffChoiceCB(Widget t, XtPointer client, XtPointer) {
    if (g_filling || !XmToggleButtonGetState(t)) return;
    ClientSettings.lmaLogoffTQApps = ClientInt(client) ? 1 : 0;
    Done();
}

} // namespace qz::ui::agentpage

using namespace qz::ui::agentpage;

// Refills the whole page from the working copy and the client settings; does nothing until the
// page has been built. updateApply also has the dialog's Apply recomputed at the end.
extern "C" void LMAApplyConfigToUI(int updateApply) {
    if (!pw.page) return;
    AgentConfig *w = W();
    // Stays raised until all controls are set. There is no return in between, so it cannot be left
    // on.
    g_filling = true;
    // The address is never typed into this field; it changes through the Change button and its own
    // prompt.
    XtSetSensitive(pw.serverUrl, False);
    bool shown[FRAME_COUNT] = {};
    // Without a usable configuration just the server frame is offered, showing the address that
    // failed, and Change is enabled so that the user can enter another.
    if (!w || !w->valid) {
        const char *bad = g_agentPort.InvalidLocation();
        XmTextFieldSetString(pw.serverUrl, const_cast<char *>(bad ? bad : ""));
        XtSetSensitive(pw.savePassword, False);
        XtSetSensitive(pw.logonMenu, False);
        XtSetSensitive(pw.changeButton, True);
        shown[FRAME_SERVER] = true;
    } else {
        shown[FRAME_SERVER] = w->showServerSettings != 0;
        XmTextFieldSetString(pw.serverUrl, const_cast<char *>(w->configLocation.c_str()));
        XtSetSensitive(pw.changeButton, w->configLocationModifiable != 0);
        // The logon modes the configuration allows, the working copy's selected.
        g_modeCount = 0;
        // The list is packed: with both modes allowed it is prompt, then anonymous; with anonymous
        // alone that mode takes position 0.
        if (w->allowPrompt) g_modes[g_modeCount++] = LOGON_PROMPT;
        if (w->allowAnonymous) g_modes[g_modeCount++] = LOGON_ANONYMOUS;
        // If the stored mode is absent or not allowed, the first entry is shown as selected; the
        // working copy is not changed to match.
        int selected = 0;
        for (int i = 0; i < g_modeCount; ++i)
            if (w->loginOption && *w->loginOption == g_modes[i]) selected = i;
        for (int i = 0; i < 2; ++i) {
            Show(pw.logonButtons[i], i < g_modeCount);
            if (i < g_modeCount) {
                const std::string label =
                    g_modes[i] == LOGON_PROMPT ? Resource("lmaLogonModePrompt", "Prompt for user name and password")
                                               : Resource("lmaLogonModeAnonymous", "Anonymous");
                XmString xs = XmStringCreateLocalized(const_cast<char *>(label.c_str()));
                XtVaSetValues(pw.logonButtons[i], XmNlabelString, xs, nullptr);
                XmStringFree(xs);
            }
        }
        if (g_modeCount > 0) SetMenuHistory(pw.logonMenu, pw.logonButtons[selected]);
        // With a single mode there is nothing to choose.
        XtSetSensitive(pw.logonMenu, g_modeCount > 1);
        Show(pw.savePassword, w->enableSavePassword != 0);
        XmToggleButtonSetState(pw.savePassword, ClientSettings.lmaSavePassword ? True : False, False);
        // Follows the rule of LMASavePasswordCB: once off, it cannot be switched on from this
        // page.
        XtSetSensitive(pw.savePassword, ClientSettings.lmaSavePassword != 0);

        shown[FRAME_REFRESH] = w->showRefreshSettings != 0;
        XmToggleButtonSetState(pw.refreshAtStart, On(w->refreshOnStart), False);
        XtSetSensitive(pw.refreshAtStart, w->refreshOnStartModifiable != 0);
        XmToggleButtonSetState(pw.refreshAtLaunch, On(w->refreshOnResourceRequest), False);
        XtSetSensitive(pw.refreshAtLaunch, w->refreshOnResourceRequestModifiable != 0);
        XmToggleButtonSetState(pw.refreshAtInterval, On(w->pollEnabled), False);
        XtSetSensitive(pw.refreshAtInterval, w->pollModifiable != 0);
        XmTextFieldSetString(pw.interval, const_cast<char *>(std::to_string(w->pollPeriod.value_or(0)).c_str()));
        IntervalSensitivity(w);

        shown[FRAME_RECONNECT] = w->showReconnectSettings != 0;
        const bool logonOn = On(w->reconnectLogonActive) || On(w->reconnectLogonDisconnected);
        // Selects between the two choices: active 0 and disconnected 1 leaves the master on and
        // picks "disconnected"; 1 and 1 picks "active". The button pair works the same way.
        const bool logonBoth = On(w->reconnectLogonActive) && On(w->reconnectLogonDisconnected);
        const bool buttonOn = On(w->reconnectButtonActive) || On(w->reconnectButtonDisconnected);
        const bool buttonBoth = On(w->reconnectButtonActive) && On(w->reconnectButtonDisconnected);
        XmToggleButtonSetState(pw.reconnectLogon, logonOn, False);
        XmToggleButtonSetState(pw.logonActive, logonBoth, False);
        XmToggleButtonSetState(pw.logonDiscon, !logonBoth, False);
        XmToggleButtonSetState(pw.reconnectButton, buttonOn, False);
        XmToggleButtonSetState(pw.buttonActive, buttonBoth, False);
        XmToggleButtonSetState(pw.buttonDiscon, !buttonBoth, False);
        XmToggleButtonSetState(pw.logoffApps, ClientSettings.lmaLogoffTQApps != 0, False);
        XmToggleButtonSetState(pw.logoffOnly, ClientSettings.lmaLogoffTQApps == 0, False);
        ReconnectSensitivity(w);
        XtSetSensitive(pw.frameButtons[FRAME_RECONNECT],
                       !(g_modeCount > 0 && g_modes[selected] == LOGON_ANONYMOUS));
    }
    int first = -1;
    for (int i = 0; i < FRAME_COUNT; ++i) {
        // These two frames do not depend on the agent's configuration, so their menu buttons are
        // left as they are and neither can become the first page shown.
        if (i == FRAME_DISPLAY || i == FRAME_SESSION) continue;
        Show(pw.frameButtons[i], shown[i]);
        if (shown[i] && first < 0) first = i;
    }
    // Opens the first frame the configuration shows. If it shows none, the frames and the menu
    // give way to the label saying so.
    if (first >= 0) {
        Show(pw.frameMenu, true);
        Show(pw.disabledLabel, false);
        ShowFrame(first);
    } else {
        for (Widget f : pw.frames) Show(f, false);
        Show(pw.frameMenu, false);
        Show(pw.disabledLabel, true);
    }
    // Lowered before Changed is called, so that the page takes input again by the time Apply is
    // recomputed.
    g_filling = false;
    if (updateApply) qz::ui::settings::Changed();
}
