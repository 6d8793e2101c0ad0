// The agent's state machine: configuration fetch at start and on its timer,
// logon, enumeration, reconnect, error reports and log-off.
#include "agent/agent_controller.h"

#include "agent/agent.h"
#include "agent/agent_catalogue.h"
#include "agent/agent_options.h"
#include "agent/agent_seams.h"
#include "agent/logon.h"
#include "common/yra_logon.h"
#include "config/text_convert.h"
#include "launch/ui_port.h"
#include "model/client_settings.h"
#include "platform/csm_config.h"
#include "platform/memory.h"

#include <cstring>
#include <strings.h>

// Drives the agent through message handlers and callbacks that share one DPUI record. A
// configuration fetch ends in its startup callback, which shows the cached list and may post the
// enumerate message; the enumeration logs the user on, collects applications item by item, and its
// completion may post the reconnect message. The reconnect gathers sessions in the same way and
// then launches them. Each exchange clears the ready flag when it begins, and a step that finds it
// cleared gives up instead of queueing. Errors go through one handler, which shows a message and
// may leave a request in retryInfo.
DPUI g_dpui;
// Counted up as sessions arrive, then set to the final list size when the launches begin.
int nAppsToReconnect = 0;
uint8_t bNeedDelayOnReconnect = 0;

namespace {

DPUI *Of(void *controller) { return static_cast<DPUI *>(controller); }
// Returns a reference because callers test it, write it and hand its address to the exchanges they
// start.
uint8_t &Ready(DPUI *c) { return c->cfgState.ready; }

ThrdRecord *Primary() { return g_hPrimaryThread ? g_hPrimaryThread : THRD_PRIMARY_HANDLE; }

void WaitCursor(bool on) { g_uiPort.WaitCursor(on); }

// An option that is not set counts as off, the same as a stored 0; any other value is on.
bool OptionTrue(const std::optional<int32_t> &v) { return v && *v != 0; }

int32_t LoginOption(const DPUI *c) { return c->config.loginOption.value_or(-1); }

// Both smartcard logons make the enumeration and the reconnect use their separate smartcard
// addresses.
bool Smartcard(const DPUI *c) {
    int32_t o = LoginOption(c);
    return o == LOGON_SMARTCARD_PROMPT || o == LOGON_SMARTCARD_SSON;
}

// Server identifiers whose messages say the credentials were refused: only
// these ask for new credentials and forget the remembered password.
bool CredentialsRefused(int message) {
    // The ranges have gaps on purpose of the test: 304 counts as a refusal, while 301 and 331 do
    // not and leave the remembered password alone.
    return message == 300 || (message >= 302 && message <= 306) || message == 316 ||
           (message >= 326 && message <= 330) || message == 334 || (message >= 355 && message <= 360) ||
           message == 389;
}

void AskRetry(bool configuration, bool credentials) {
    // LogonRetry reads these four: a request is pending, read the registry again, repeat a launch,
    // forget the password. After a failed configuration the second stays 0, because reading the
    // registry could bring back the address that just failed; with the address cleared, the user
    // is asked for one instead.
    retryInfo[0] = 1;
    retryInfo[1] = configuration ? 0 : 1;
    retryInfo[2] = 0;
    retryInfo[3] = credentials ? 1 : 0;
}

// The pointers borrow the strings of c->config, so the result must not be used after those strings
// change. An anonymous request carries no name, password or domain.
Credentials RequestCredentials(const DPUI *c) {
    Credentials cr{};
    const bool anonymous = LoginOption(c) == LOGON_ANONYMOUS;
    cr.anonymous = anonymous ? 1 : 0;
    if (!anonymous) {
        cr.userName = c->config.userName.c_str();
        cr.password = c->config.password.c_str();
        cr.domain = c->config.domain.c_str();
        cr.passwordEncoding = 1; // vlm1
        cr.domainType = c->config.domainType;
    }
    return cr;
}

// Folder as the view compares it: "/" in front, backslashes made slashes.
void RewriteFolder(AppData *app) {
    // For example "Office\Mail" becomes "/Office/Mail", and an empty folder becomes "/". The
    // result is cut to the size of the field, terminator included.
    std::string f = app->folder;
    for (char &ch : f)
        if (ch == '\\') ch = '/';
    if (f.empty() || f[0] != '/') f.insert(f.begin(), '/');
    std::snprintf(app->folder, sizeof app->folder, "%s", f.c_str());
}

void RestorePreviousApps(DPUI *c) {
    // The old list returns only when nothing new arrived; otherwise the new entries stay and the
    // old ones are dropped. Either way previousApps ends up empty.
    if (c->appList.empty()) c->appList.swap(c->previousApps);
    c->previousApps.clear();
}

// Farm nodes go before the applications, and both before the cache is walked, since the walk fills
// farmList, appList and newCleanupList through the callbacks.
void ShowCachedList(DPUI *c) {
    DPUI_PerformOverallDesktopClean(c);
    DPUI_ClearApplicationList(c);
    Appenum_StartEnumerationCache(c, DPUI_CacheAppEnumCallback, c, DPUI_AddFarmInfoCallback);
    Appcln_PerformDesktopCleanup2(c, &c->cleanupList, &c->newCleanupList, 1);
    // The names just collected become the ones the next clean-up compares against, and the
    // collecting list starts empty again.
    c->cleanupList.swap(c->newCleanupList);
    c->newCleanupList.clear();
}

void DesktopIcon(const DPUI *c) {
    if (!c->config.desktopIconLocation.empty())
        Cfgenum_GetDesktopIcon(nullptr, MEM_POOL_DEFAULT, c->config.desktopIconLocation.c_str());
    else
        Cfgenum_SetDesktopIcon("");
}

// Asks the user for the server address; true when a location was set.
bool AskForServer(DPUI *c) {
    // A confirmed prompt with an empty address counts as no answer, so nothing empty is stored.
    if (!LMAGetServerURLFromUI() || c->config.configLocation.empty()) return false;
    Cfgenum_RegSetConfigurationURL(c->config.configLocation);
    return true;
}

} // namespace

// Title and text are message numbers. The result is the port's answer, which
// DPUI_ReadConfiguration takes as the choice between going on and giving up.
bool Cfgdlg_StatusBox(void *, void *, int title, int text, int flags) {
    std::string t = LmaMessage(title), m = LmaMessage(text);
    if (t.size() > 16379) t.resize(16379);
    if (m.size() > 16379) m.resize(16379);
    return g_uiPort.AgentMessageBox(t.c_str(), m.c_str(), flags);
}

// Works on g_dpui whatever window is passed. A timer message carries the timer id in its first
// argument; unknown messages are ignored.
long DPUI_SystemTrayProc(MessageWindow *, unsigned message, uintptr_t first, uintptr_t) {
    switch (message) {
    case WM_TIMER:
        DPUI_PerformTimers(&g_dpui, static_cast<int>(first));
        break;
    case DPUI_MSG_ENUMERATE:
        DPUI_EnumerateApps(&g_dpui);
        break;
    case DPUI_MSG_RECONNECT:
        DPUI_ReconnectSessions(&g_dpui);
        break;
    default:
        break;
    }
    return 0;
}

// Returns with ready still cleared when a fetch has started; DPUI_ConfigurationRequestStartup sets
// it again. When the fetch cannot start, or ask is set, the user is offered the address prompt,
// and each accepted address leads to another attempt. Only giving up sets ready here.
void DPUI_ReadConfiguration(DPUI *c, bool ask, bool exitButton) {
    if (!Ready(c)) return;
    Ready(c) = 0;
    c->configured = 0;
    Cfgenum_RegReadConfiguration(&c->config);
    for (;;) {
        if (!ask && Cfgenum_GetConfigurationFile(Primary(), MEM_POOL_DEFAULT, nullptr, &c->cfgState, c,
                                                 DPUI_ConfigurationRequestStartup, false, true))
            return;
        // The fetch restored ready when it could not start.
        Ready(c) = 0;
        if (!Cfgdlg_StatusBox(nullptr, nullptr, 141, 155, exitButton ? 34 : 18) || !AskForServer(c)) {
            Ready(c) = 1;
            return;
        }
        // The user has now supplied an address, so the next pass tries the fetch before asking
        // again.
        ask = false;
    }
}

void DPUI_ConfigurationRequestStartup(void *controller, bool ok) {
    DPUI *c = Of(controller);
    if (!ok) {
        c->configured = 0;
        // The message and the retry belong to the agent view; elsewhere the failure is only
        // recorded.
        if (ui_InLMAView()) {
            Cfgdlg_StatusBox(nullptr, nullptr, 139, 140, 3);
            AskRetry(true, false);
        }
        // The failed address is kept aside for pc_InvalidLocation, while the empty configLocation
        // makes LMA_ReadConfiguration look for another one.
        c->invalidLocation = c->config.configLocation;
        c->config.configLocation.clear();
        Ready(c) = 1;
        return;
    }
    c->invalidLocation.clear();
    Cfgenum_RegReadYRAConfiguration(&c->config);
    DesktopIcon(c);
    DPUI_SetEnumTimer(c, true);
    ShowCachedList(c);
    // DPUI_PerformLogin gets this copy beside the current configuration, so it has to be taken
    // after the registry values are read in.
    c->backupConfig = c->config;
    // Ready must be set by the time the posted message is handled, or DPUI_EnumerateApps would
    // return at once.
    Ready(c) = 1;
    c->configured = 1;
    if (c->configOnly) return;
    // A launch waiting for the agent needs the enumeration whatever the
    // configuration says about refreshing at start.
    if (OptionTrue(c->config.refreshOnStart) || (CSMIsLaunchOnly() && CSMconfig.launchInProgress))
        PostMessage(c->window, DPUI_MSG_ENUMERATE, 0, 0);
    else
        DisplayAllApps();
    // Set after the post without a race, since posted messages are delivered on a later pass. When
    // no enumeration was posted, the reconnect waits for the first one that completes.
    c->reconnectAfterEnum = 1;
    c->reconnectFromLogon = 1;
}

// Unlike the startup callback, a failure here keeps the address, the configuration and the list in
// use, and asks for no retry.
void DPUI_ConfigurationRequestRefresh(void *controller, bool ok) {
    DPUI *c = Of(controller);
    if (!ok) {
        Cfgdlg_StatusBox(nullptr, nullptr, 139, 140, 3);
    } else {
        DesktopIcon(c);
        Cfgenum_CheckYraOptions(&c->config);
        // After a log-off that cleans up, loading the cached list would bring back the
        // applications just removed, so it is skipped until the user is logged on.
        if (c->loggedOn || !c->config.cleanupOnLogoff) {
            const uint8_t was = Ready(c);
            Ready(c) = 0;
            DPUI_SetEnumTimer(c, true);
            ShowCachedList(c);
            c->backupConfig = c->config;
            Ready(c) = was;
        }
    }
    Ready(c) = 1;
}

// Plan 0 is the enumeration timer and plan 1 the configuration timer, matching the timer ids.
// armedHours holds the period that is running, or 0 for none. With 4 armed, a configured 4 changes
// nothing, a 6 sets the timer anew, and a 0, a switched-off poll or enable false kills it.
void DPUI_SetEnumTimer(DPUI *c, bool enable) {
    struct Plan {
        bool present, on;
        int32_t hours;
    };
    const AgentConfig &k = c->config;
    const Plan plans[2] = {
        {k.pollEnabled.has_value() && k.pollPeriod.has_value(), k.pollEnabled.value_or(0) == 1,
         k.pollPeriod.value_or(0)},
        {true, k.configPollEnabled == 1, k.configPollPeriod},
    };
    for (int id = 0; id < 2; ++id) {
        const Plan &p = plans[id];
        // Without both poll values the enumeration timer is left as it stands.
        if (!p.present) continue;
        if (p.on && p.hours > 0 && enable) {
            // The same period again leaves the countdown running.
            if (c->armedHours[id] == p.hours) continue;
            // The period is recorded only when the timer was really set, so a failed attempt is
            // repeated by the next call.
            if (SetTimer(c->window, id, DPUI_HoursToMs(p.hours))) c->armedHours[id] = p.hours;
        } else if (c->armedHours[id]) {
            KillTimer(c->window, id);
            c->armedHours[id] = 0;
        }
    }
}

void DPUI_PerformTimers(DPUI *c, int id) {
    if (id == DPUI_TIMER_ENUM) {
        // Sent, not posted: the enumeration starts inside this call.
        SendMessage(c->window, DPUI_MSG_ENUMERATE, 0, 0);
    } else if (id == DPUI_TIMER_CONFIG) {
        if (!Ready(c)) return;
        Ready(c) = 0;
        // The copy keeps the address valid throughout the call, whatever happens to the strings of
        // c->config meanwhile.
        const std::string location = c->config.configLocation;
        if (!Cfgenum_GetConfigurationFile(Primary(), MEM_POOL_DEFAULT, location.c_str(), &c->cfgState, c,
                                          DPUI_ConfigurationRequestRefresh, false, true)) {
            Ready(c) = 1;
            Cfgdlg_StatusBox(nullptr, nullptr, 141, 142, 3);
        }
    }
}

// Needs a logon to succeed before anything is sent. After a successful start, ready stays cleared
// and the wait cursor stays on until the callbacks end the exchange; a failed start undoes both
// here.
void DPUI_EnumerateApps(DPUI *c) {
    if (!Ready(c)) return;
    Ready(c) = 0;
    // The visible list is set aside first, so that a failed logon, a failed start or a missing
    // answer can bring it back. Clearing appList without this swap would lose it.
    c->previousApps.swap(c->appList);
    DPUI_ClearApplicationList(c);
    if (!DPUI_PerformLogin(c->loggedOn, &c->config, &c->backupConfig)) {
        RestorePreviousApps(c);
        if (g_uiPort.LastLogonStatus() != YRA_LOGON_CANCELLED) DisplayAllApps();
        Ready(c) = 1;
        return;
    }
    WaitCursor(true);
    // Removes the old farm nodes before the answer adds new ones; the applications set aside lose
    // their farm pointers here.
    DPUI_PerformOverallDesktopClean(c);
    // Both strings are named locals because the request holds bare pointers into them; they must
    // live until the start call returns.
    const std::string clientName = Orvex_ClientName(19, false);
    const std::string address = Orvex_ClientAddress();
    AppEnumRequest request{};
    request.desiredDetails = kOrvexDesiredDetails;
    request.serverTypes = kOrvexServerTypes;
    request.clientTypes = kOrvexClientTypes;
    request.credentials = RequestCredentials(c);
    request.clientName = clientName.c_str();
    request.clientAddress = address.empty() ? nullptr : address.c_str();
    const std::string url = Smartcard(c) ? c->config.enumSmartcardLocation : c->config.enumLocation;
    // Both flags are set before the start, so a callback that comes during that call already finds
    // them right.
    c->enumStarted = 1;
    c->enumReportedError = 0;
    if (!Appenum_StartEnumeration(Primary(), MEM_POOL_DEFAULT, url.c_str(), &request, c, &Ready(c),
                                  DPUI_AppEnumCallback, DPUI_AppEnumCompleteCallBack, c, DPUI_AddFarmInfoCallback)) {
        // Putting the list back and logging off come before ready is set, so no new exchange can
        // begin on half-restored state.
        Cfgdlg_StatusBox(nullptr, nullptr, 145, 146, 3);
        RestorePreviousApps(c);
        c->enumStarted = 0;
        DPUI_ResetLoggedInUI(c, false);
        Ready(c) = 1;
        WaitCursor(false);
    }
    UDT_start_enum();
    c->backupConfig = c->config;
}

// Each node is allocated on its own, so the returned pointer stays good while farmList grows. It
// ends with DPUI_ClearFarmInfoList, which resets the applications' pointers first.
void *DPUI_AddFarmInfoCallback(void *controller, FarmInfo *info, int) {
    DPUI *c = Of(controller);
    if (!info) return nullptr;
    auto farm = std::make_unique<DPUIFarm>();
    farm->info = *info;
    c->farmList.push_back(std::move(farm));
    return c->farmList.back().get();
}

namespace {

// A name is entered once per farm however often it arrives. DPUI_GetFarmInfo searches these names.
void AddAppInNameToFarmInfo(DPUIFarm *farm, const AppData *app) {
    if (!farm) return;
    for (const std::string &n : farm->inNames)
        if (n == app->inName) return;
    farm->inNames.emplace_back(app->inName);
}

// Shared by the live and the cached enumeration. The item itself is left unchanged: the folder and
// file types are altered on a copy, which the list then owns. Disabled applications are listed and
// recorded for clean-up but get no menu or desktop entry.
void TakeApplication(DPUI *c, const AppData *item) {
    Appcln_XmlDataCallback(&c->newCleanupList, item);
    AddAppInNameToFarmInfo(static_cast<DPUIFarm *>(item->farmInfo), item);
    auto copy = std::make_shared<AppData>(*item);
    RewriteFolder(copy.get());
    if (copy->clientType != 1) copy->fileTypes.clear();
    // Taken before the move, which empties copy; the object lives on in appList.
    const AppData *kept = copy.get();
    // Inserting at the front reverses the order of arrival: A, B, C are stored as C, B, A.
    c->appList.insert(c->appList.begin(), std::move(copy));
    if (!kept->disabled) {
        DPUI_AppendStartMenu(c, kept);
        DPUI_AppendDeskTop(c, kept);
    }
}

} // namespace

// Each call brings either an item or an error; an item wins if both are given, and an error with
// code 0 is ignored.
void DPUI_AppEnumCallback(void *controller, void *item, XmlErrorInfo *error) {
    DPUI *c = Of(controller);
    if (item) {
        TakeApplication(c, &static_cast<AppEnumItem *>(item)->data);
        return;
    }
    if (!error || error->code == 0) return;
    // Tells the completion to keep cleanupList as it is and to skip the purge.
    c->enumReportedError = 1;
    // No answer to walk: no completion follows, and the list shown before
    // stays what the view shows.
    const bool noAnswer = error->code == ORVEX_ERR_HTTP;
    if (noAnswer) {
        c->enumStarted = 0;
        RestorePreviousApps(c);
    }
    DPUI_HandleEnumCallbackError(c, error, true);
    DPUI_ResetLoggedInUI(c, false);
    WaitCursor(false);
}

// Errors from the cache are dropped without a message, and an item that comes with an error is not
// taken.
void DPUI_CacheAppEnumCallback(void *controller, void *item, XmlErrorInfo *error) {
    if (item && (!error || error->code == 0)) TakeApplication(Of(controller), &static_cast<AppEnumItem *>(item)->data);
}

void DPUI_AppEnumCompleteCallBack(void *controller) {
    DPUI *c = Of(controller);
    // An answer has been walked to its end, so the earlier list is no longer needed as a fallback.
    c->previousApps.clear();
    if (c->enumStarted) {
        c->enumStarted = 0;
        // A pending retry, such as one left by refused credentials, keeps the user from being
        // marked as logged on.
        if (!retryInfo[0]) DPUI_ResetLoggedInUI(c, true);
    }
    // An answer that carried an error placed nothing: the entries of the
    // last good enumeration stay.
    if (!c->dropLaunch && !c->enumReportedError)
        Appcln_PerformDesktopCleanup2(c, &c->cleanupList, &c->newCleanupList, 1);
    if (!c->enumReportedError) c->cleanupList.swap(c->newCleanupList);
    c->newCleanupList.clear();
    // Set before the reconnect message is posted, because DPUI_ReconnectSessions does nothing
    // while ready is cleared.
    Ready(c) = 1;
    // Timers killed by a log-off come back with the next logon.
    if (c->loggedOn) DPUI_SetEnumTimer(c, true);
    if (c->reconnectAfterEnum) {
        c->reconnectAfterEnum = 0;
        PostMessage(c->window, DPUI_MSG_RECONNECT, 0, 0);
    }
    WaitCursor(false);
    DisplayAllApps();
    if (!c->enumReportedError) {
        if (!CSMIsLaunchOnly()) UDT_done_enum();
        UDT_purge(0);
    }
}

// Runs at logon or from the button, each with its own pair of options. The option for disconnected
// sessions is the master switch: if it is off, nothing is sent even when the one for active
// sessions is on.
void DPUI_ReconnectSessions(DPUI *c) {
    const bool atLogon = c->reconnectFromLogon != 0;
    const std::optional<int32_t> &disc =
        atLogon ? c->config.reconnectLogonDisconnected : c->config.reconnectButtonDisconnected;
    const std::optional<int32_t> &active = atLogon ? c->config.reconnectLogonActive : c->config.reconnectButtonActive;
    if (LoginOption(c) == LOGON_ANONYMOUS || !OptionTrue(disc) || !Ready(c)) {
        // Every way out that starts no exchange clears this flag, so a later reconnect does not
        // take the logon options by mistake. After a start the completion clears it.
        c->reconnectFromLogon = 0;
        return;
    }
    Ready(c) = 0;
    if (!DPUI_PerformLogin(c->loggedOn, &c->config, &c->backupConfig)) {
        Ready(c) = 1;
        c->reconnectFromLogon = 0;
        return;
    }
    const std::string clientName = Orvex_ClientName(19, false);
    ReconnectRequest request{};
    request.reconnectDisconnected = OptionTrue(disc) ? 1 : 0;
    request.reconnectActive = OptionTrue(active) ? 1 : 0;
    request.credentials = RequestCredentials(c);
    request.clientName = clientName.c_str();
    request.serverType = "all";
    request.clientType = "yra30";
    const std::string url = Smartcard(c) ? c->config.reconnectSmartcardLocation : c->config.reconnectLocation;
    c->reconnectList.clear();
    c->reconnectError = 0;
    if (!SessionRecon_StartReconnect(Primary(), MEM_POOL_DEFAULT, url.c_str(), &request, c, &Ready(c),
                                     DPUI_SessionReconnectCallback, DPUI_SessionReconnectCompleteCallBack)) {
        Cfgdlg_StatusBox(nullptr, nullptr, 208, 209, 3);
        DPUI_ResetLoggedInUI(c, false);
        Ready(c) = 1;
        c->reconnectFromLogon = 0;
    }
}

void DPUI_SessionReconnectCallback(void *controller, void *item, XmlErrorInfo *error) {
    DPUI *c = Of(controller);
    if (item) {
        // An item after an error starts a fresh list: A, error, B leaves only B, and the
        // completion launches it.
        if (c->reconnectError) {
            c->reconnectError = 0;
            c->reconnectList.clear();
        }
        c->reconnectList.insert(c->reconnectList.begin(), static_cast<SessionItem *>(item)->data);
        ++nAppsToReconnect;
        return;
    }
    if (!error || error->code == 0) return;
    // A partial answer is reported but is no failure: sessions already received stay in the list
    // and reconnectError stays unset.
    if (strcasecmp(error->text, "workspace-reconnect-incomplete") == 0 ||
        strcasecmp(error->detail, "workspace-reconnect-incomplete") == 0) {
        // Neither table names it; the partial-reconnect message says it best.
        Cfgdlg_StatusBox(nullptr, nullptr, 208, 387, 13);
        return;
    }
    DPUI_HandleEnumCallbackError(c, error, false);
    c->reconnectList.clear();
    c->reconnectError = 1;
}

void DPUI_SessionReconnectCompleteCallBack(void *controller) {
    DPUI *c = Of(controller);
    Ready(c) = 1;
    // Read before the flag is cleared. It decides whether finding no sessions is worth a message:
    // at logon it passes silently, after the button the user is told.
    const bool atLogon = c->reconnectFromLogon != 0;
    c->reconnectFromLogon = 0;
    if (c->reconnectError) {
        c->reconnectError = 0;
        c->reconnectList.clear();
    }
    if (!c->reconnectList.empty())
        DPUI_DoSessionReconnect(c);
    else if (!atLogon)
        Cfgdlg_StatusBox(nullptr, nullptr, 211, 212, 5);
}

void DPUI_DoSessionReconnect(DPUI *c) {
    nAppsToReconnect = static_cast<int>(c->reconnectList.size());
    // Ten sessions set the delay flag, nine do not. The count covers every session received,
    // including those of other client types that the loop passes over.
    if (nAppsToReconnect > 9) bNeedDelayOnReconnect = 1;
    std::vector<SessionData> sessions;
    // Moving the list into a local leaves reconnectList empty and keeps the loop independent of
    // anything a launch does to it.
    sessions.swap(c->reconnectList);
    for (const SessionData &s : sessions)
        if (s.clientType == 1) DPUI_LaunchSession(&s, c);
}

// Ready is held at 0 while a message box is up, so a timer or command handled meanwhile is turned
// away. The message is looked up by detail first and text second, but an unknown error is
// displayed with text first.
void DPUI_HandleEnumCallbackError(DPUI *c, const XmlErrorInfo *error, bool isEnumeration) {
    const uint8_t was = Ready(c);
    Ready(c) = 0;
    const int title = isEnumeration ? 145 : 208;
    const char *id = error->detail[0] ? error->detail : error->text;
    bool signOn = false;
    if (!id[0]) {
        Cfgdlg_StatusBox(nullptr, nullptr, title, isEnumeration ? 176 : 210, 3);
    } else {
        const int m = isEnumeration ? Appenum_GetErrorResourceID(id) : SessionRecon_GetErrorResourceID(id);
        if (m) {
            // A refused single sign-on: asked for typed credentials at once.
            signOn = IsSSOnActive(&c->config) &&
                     (m == 300 || m == 316 ||
                      (CredentialsRefused(m) && (c->config.domain.empty() || c->config.userName.empty())));
            Cfgdlg_StatusBox(nullptr, nullptr, title, signOn ? 207 : m, 11);
            if (LoginOption(c) != LOGON_ANONYMOUS && (signOn || CredentialsRefused(m))) AskRetry(false, true);
        } else {
            const char *shown = error->text[0] ? error->text : error->detail;
            std::string text = qz::config::Utf8ToLocalOrRaw(shown);
            std::string t = LmaMessage(title);
            g_uiPort.AgentMessageBox(t.c_str(), text.c_str(), 3);
        }
    }
    // With no logon option set there is no logon to undo, so only ready is put back.
    if (!c->config.loginOption) {
        Ready(c) = was;
        return;
    }
    if (signOn && IsSSOnActive(&c->config)) {
        if (DPSS_DefaultLogin(nullptr, nullptr, &c->config) && DPSS_EncodeConfigPassword(&c->config) == 0) {
            c->loggedOn = 1;
            c->backupConfig.loginOption = c->config.loginOption;
            gbIsSSONPasswordObsolete = 1;
            // The logon has just been repeated here, so the retry requested above is withdrawn and
            // the exchange is posted again instead.
            retryInfo[0] = 0;
            Ready(c) = 1;
            PostMessage(c->window, isEnumeration ? DPUI_MSG_ENUMERATE : DPUI_MSG_RECONNECT, 0, 0);
        } else {
            DPUI_ResetLoggedInUI(c, false);
        }
    } else {
        DPUI_ResetLoggedInUI(c, false);
    }
    Ready(c) = was;
}

// Logging off also forgets the credentials held in config, so anything that still needs them must
// run before this call.
void DPUI_ResetLoggedInUI(DPUI *c, bool loggedOn) {
    c->loggedOn = loggedOn ? 1 : 0;
    if (!loggedOn) DPSS_ForgetCredentials(&c->config);
    LMA_ResetLoggedInUI(loggedOn);
}

void DPUI_PerformOverallDesktopClean(DPUI *c) {
    DPUI_ClearFarmInfoList(c);
    // The shell folders' "Application Errors" belong to the launch; nothing
    // here deletes files until it is built.
}

void DPUI_ClearFarmInfoList(DPUI *c) {
    // Applications of the cached list keep pointers into the farm nodes.
    for (auto &app : c->appList) app->farmInfo = nullptr;
    for (auto &app : c->previousApps) app->farmInfo = nullptr;
    c->farmList.clear();
}

void DPUI_ClearApplicationList(DPUI *c) { c->appList.clear(); }

// The pointer belongs to a farm node and is good only until the next DPUI_ClearFarmInfoList. An
// unknown or null name gives null.
const FarmInfo *DPUI_GetFarmInfo(const DPUI *c, const char *inName) {
    if (!inName) return nullptr;
    for (const auto &farm : c->farmList)
        for (const std::string &n : farm->inNames)
            if (n == inName) return &farm->info;
    return nullptr;
}
