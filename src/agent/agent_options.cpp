// The options page's working copy and the fetches the page starts.
#include "agent/agent_options.h"

#include "agent/agent_seams.h"
#include "agent/registry_settings.h"
#include "agent/registry_store.h"
#include "launch/ui_port.h"
#include "model/client_settings.h"
#include "platform/memory.h"

#include <cstring>

namespace {

// Manages the options page's edits through three configurations in g_dpui: config is in use,
// editConfig takes the page's changes and uneditedConfig is what a cancel puts back.
// TakeTempCopyOfLMAConfig fills both copies and sets copiesTaken, which the change test, the
// commit and the restore all check first. Cfgdlg_Refresh and LMAGetNewConfig start fetches whose
// results travel as a window message to the dialog or the server prompt, where the handlers bring
// the configuration and the page up to date. The refreshing flag marks a fetch in progress and has
// to be cleared however it ends.
ThrdRecord *Primary() { return g_hPrimaryThread ? g_hPrimaryThread : THRD_PRIMARY_HANDLE; }

// Removes spaces and control characters, the bytes up to 0x20, from both ends. The cast matters
// for bytes from 0x80 up: as negative chars they would be trimmed too, cutting into accented
// letters.
std::string Trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 0x20) ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 0x20) --b;
    return s.substr(a, b - a);
}

// Two absent values are equal; an absent value equals a present flag only
// when the flag is false.
bool SameFlag(const std::optional<int32_t> &a, const std::optional<int32_t> &b) {
    if (!a && !b) return true;
    if (!a) return *b == 0;
    if (!b) return *a == 0;
    return *a == *b;
}
// Stricter than SameFlag: an absent value and 0 differ here, so a poll period going from absent to
// 0 counts as a change.
bool SameValue(const std::optional<int32_t> &a, const std::optional<int32_t> &b) { return a == b; }

template <typename T> std::optional<T> Choice(const std::optional<YraOptions> &o, std::optional<T> YraOptions::*m) {
    if (!o || !((*o).*m)) return std::nullopt;
    return (*o).*m;
}

// Missing options and a missing list both give nullopt, so two configurations that lack a setting
// compare as equal.
std::optional<int32_t> Chosen(const std::optional<YraOptions> &o, std::optional<YraOptionList> YraOptions::*m) {
    if (!o || !((*o).*m)) return std::nullopt;
    return ((*o).*m)->selection;
}

std::optional<YraDisplaySelection> ChosenSize(const std::optional<YraOptions> &o) {
    if (!o || !o->displaySize) return std::nullopt;
    return o->displaySize->selection;
}

// Copies the selection alone and leaves the rest of the target's list as it is. A list missing on
// either side is not created.
void CopyChoice(std::optional<YraOptions> &to, const std::optional<YraOptions> &from,
                std::optional<YraOptionList> YraOptions::*m) {
    if (!to || !from || !((*from).*m) || !((*to).*m)) return;
    ((*to).*m)->selection = ((*from).*m)->selection;
}

// Never adds a setting the target lacks: with pollPeriod absent in the configuration in use, a
// period of 6 from the page is dropped.
void CopyIfBoth(std::optional<int32_t> &to, const std::optional<int32_t> &from) {
    if (to && from) to = from;
}

// Unlike CopyIfBoth, this gives the target a value it did not have; an absent source still changes
// nothing.
void CopyAllocating(std::optional<int32_t> &to, const std::optional<int32_t> &from) {
    if (from) to = from;
}

// Fills modes with prompt before anonymous and returns how many were written, 0 to 2, so the array
// needs room for two.
int LogonMode(const AgentConfig &w, int *modes) {
    int n = 0;
    if (w.allowPrompt) modes[n++] = LOGON_PROMPT;
    if (w.allowAnonymous) modes[n++] = LOGON_ANONYMOUS;
    return n;
}

} // namespace

AgentConfig *LMAEditConfig(void) { return &g_dpui.editConfig; }

void SetInConfigDlg(bool open) { g_dpui.cfgState.optionsDialogOpen = open ? 1 : 0; }

void TakeTempCopyOfLMAConfig(void) {
    DPUI *c = &g_dpui;
    if (!c->config.valid) return;
    c->cfgState.optionsDialogOpen = 1;
    c->uneditedConfig = c->config;
    c->editConfig = c->config;
    c->copiesTaken = 1;
}

// copiesTaken is cleared whether or not a copy was put back, so a second call changes nothing.
void RestoreUneditedLMAConfig(void) {
    DPUI *c = &g_dpui;
    if (c->copiesTaken && c->uneditedConfig.valid) c->config = c->uneditedConfig;
    c->copiesTaken = 0;
}

int InitialiseLogonModes(int *selected, int modes[2], int labels[2]) {
    DPUI *c = &g_dpui;
    AgentConfig &w = c->editConfig;
    const int n = LogonMode(w, modes);
    for (int i = 0; i < n; ++i) labels[i] = modes[i] == LOGON_PROMPT ? 127 : 126;
    int sel = -1;
    for (int i = 0; i < n; ++i)
        if (w.loginOption && *w.loginOption == modes[i]) sel = i;
    if (sel < 0 && n > 0) {
        // A login option the page cannot offer (single sign-on, for one)
        // gives way to the one stored in the client settings.
        const int32_t stored = static_cast<int32_t>(ClientSettings.lmaLoginOption);
        // The configuration in use follows only if it held the same option as the working copy.
        // Otherwise this substitution would itself show up in TempLMAConfigHasChanged as a change
        // by the user. The comparison has to come before the working copy is overwritten.
        if (c->config.loginOption == w.loginOption) c->config.loginOption = stored;
        w.loginOption = stored;
        for (int i = 0; i < n; ++i)
            if (modes[i] == stored) sel = i;
    }
    // Index 0 is also reported when no mode is offered, so callers must check the returned count
    // before using it.
    if (selected) *selected = sel < 0 ? 0 : sel;
    return n;
}

bool TempLMAConfigHasChanged(void) {
    const DPUI *c = &g_dpui;
    if (!c->copiesTaken) return false;
    // These two settings live in the client settings rather than in AgentConfig, so they are
    // compared with their own original copy.
    if (ClientSettings.lmaSavePassword != originalClientSettings.lmaSavePassword ||
        ClientSettings.lmaLogoffTQApps != originalClientSettings.lmaLogoffTQApps)
        return true;
    const AgentConfig &w = c->editConfig, &u = c->config;
    if (!SameFlag(w.startMenuEnabled, u.startMenuEnabled) || w.startMenuRoot != u.startMenuRoot ||
        w.startMenuRootIsPrograms != u.startMenuRootIsPrograms || !SameFlag(w.desktopEnabled, u.desktopEnabled) ||
        !SameFlag(w.refreshOnStart, u.refreshOnStart) ||
        !SameFlag(w.refreshOnResourceRequest, u.refreshOnResourceRequest) ||
        !SameFlag(w.pollEnabled, u.pollEnabled) || !SameValue(w.pollPeriod, u.pollPeriod) ||
        !SameValue(w.loginOption, u.loginOption) || w.desktopIconName != u.desktopIconName ||
        !SameFlag(w.reconnectLogonDisconnected, u.reconnectLogonDisconnected) ||
        !SameFlag(w.reconnectLogonActive, u.reconnectLogonActive) ||
        !SameFlag(w.reconnectButtonDisconnected, u.reconnectButtonDisconnected) ||
        !SameFlag(w.reconnectButtonActive, u.reconnectButtonActive))
        return true;
    if (Chosen(w.yraOptions, &YraOptions::colorDepth) != Chosen(u.yraOptions, &YraOptions::colorDepth) ||
        Chosen(w.yraOptions, &YraOptions::audio) != Chosen(u.yraOptions, &YraOptions::audio) ||
        Chosen(w.yraOptions, &YraOptions::keyPassthrough) != Chosen(u.yraOptions, &YraOptions::keyPassthrough) ||
        ChosenSize(w.yraOptions) != ChosenSize(u.yraOptions))
        return true;
    // The location is compared between the configuration in use and the unedited copy, because a
    // fetch from a typed address writes it straight into config and not just into the working
    // copy.
    return u.configLocation != c->uneditedConfig.configLocation;
}

// Has to be asked before CommitTempCopyOfLMAConfig, which copies these values across and so
// removes the difference.
bool RequiresIntegrationUpdate(void) {
    const AgentConfig &w = g_dpui.editConfig, &u = g_dpui.config;
    return !SameFlag(w.startMenuEnabled, u.startMenuEnabled) || w.startMenuRoot != u.startMenuRoot ||
           !SameFlag(w.desktopEnabled, u.desktopEnabled) || w.desktopIconName != u.desktopIconName;
}

void UpdateIntegration(void) {
    DPUI *c = &g_dpui;
    g_uiPort.WaitCursor(true);
    UDT_start_enum();
    // The list is emptied before the cached enumeration refills it, and both steps stay between
    // UDT_start_enum and UDT_purge.
    DPUI_ClearApplicationList(c);
    Appenum_StartEnumerationCache(c, DPUI_CacheAppEnumCallback, c, DPUI_AddFarmInfoCallback);
    UDT_purge(0);
    g_uiPort.WaitCursor(false);
}

void CommitTempCopyOfLMAConfig(void) {
    DPUI *c = &g_dpui;
    const AgentConfig &w = c->editConfig;
    AgentConfig &u = c->config;
    // A working copy without startMenuEnabled counts as never filled; committing it would
    // overwrite names in use with blanks.
    if (!c->copiesTaken || !w.startMenuEnabled) return;
    CopyAllocating(u.startMenuEnabled, w.startMenuEnabled);
    CopyAllocating(u.desktopEnabled, w.desktopEnabled);
    CopyAllocating(u.systemTrayEnabled, w.systemTrayEnabled);
    u.startMenuRootIsPrograms = w.startMenuRootIsPrograms;
    u.desktopIconName = Trim(w.desktopIconName);
    u.startMenuRoot = Trim(w.startMenuRoot);
    // Runs while the configuration still holds the old login option, which is replaced further
    // down. With the option absent on either side there is no log-off.
    if (u.loginOption && w.loginOption && *u.loginOption != *w.loginOption) LMA_LogOffCommand();
    int modes[2];
    const int n = LogonMode(w, modes);
    // With no mode offered the login option stays as it is.
    if (n > 0 && w.loginOption) {
        u.loginOption = w.loginOption;
        // Also kept in the client settings, where InitialiseLogonModes looks for a replacement
        // when the page cannot offer the current option.
        ClientSettings.lmaLoginOption = static_cast<uint32_t>(*w.loginOption);
        if (*w.loginOption == LOGON_PROMPT && w.enableSavePassword) {
            // Reached only for prompted logon with password saving allowed; choosing another mode
            // leaves the save-password setting untouched.
            if (!ClientSettings.lmaSavePassword) {
                Cfgdlg_SetSavePasswordSetting(false);
                ClearPasswordRegSetting();
            } else {
                Cfgdlg_SetSavePasswordSetting(true);
            }
        }
    }
    // Written only when it changed: OK leaves every value the user kept alone.
    if (GetLogoffTQAppsRegSetting() != (ClientSettings.lmaLogoffTQApps != 0)) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) == 0) {
            // Reduced to 0 or 1 in a 32-bit variable, which matches the 4 bytes written as
            // REG_DWORD.
            const int32_t v = ClientSettings.lmaLogoffTQApps ? 1 : 0;
            RegSetValueEx(key, "LogoffTQApps", 0, REG_DWORD, &v, 4);
            RegCloseKey(key);
        }
    }
    // Taken from the page only while the server is being asked for. At other times the location in
    // use stays, including one set by a fetch from a typed address.
    if (c->cfgState.askingForServer) u.configLocation = Trim(w.configLocation);
    CopyIfBoth(u.pollEnabled, w.pollEnabled);
    CopyIfBoth(u.refreshOnStart, w.refreshOnStart);
    CopyIfBoth(u.refreshOnResourceRequest, w.refreshOnResourceRequest);
    CopyIfBoth(u.pollPeriod, w.pollPeriod);
    CopyIfBoth(u.reconnectLogonDisconnected, w.reconnectLogonDisconnected);
    CopyIfBoth(u.reconnectLogonActive, w.reconnectLogonActive);
    CopyIfBoth(u.reconnectButtonDisconnected, w.reconnectButtonDisconnected);
    CopyIfBoth(u.reconnectButtonActive, w.reconnectButtonActive);
    CopyChoice(u.yraOptions, w.yraOptions, &YraOptions::colorDepth);
    CopyChoice(u.yraOptions, w.yraOptions, &YraOptions::audio);
    CopyChoice(u.yraOptions, w.yraOptions, &YraOptions::keyPassthrough);
    if (u.yraOptions && w.yraOptions && u.yraOptions->displaySize && w.yraOptions->displaySize)
        u.yraOptions->displaySize->selection = w.yraOptions->displaySize->selection;
    // Saved after all the merging above, so that the stored configuration does not mix old and new
    // values.
    Cfgenum_RegSaveConfiguration(&u);
    DPUI_SetEnumTimer(c, true);
}

// ---- the server-address form and the page's fetches

bool LMAGetServerURLFromUI(void) {
    DPUI *c = &g_dpui;
    char typed[1024];
    c->cfgState.askingForServer = 1;
    const bool accepted = g_uiPort.AskServerURL(typed, sizeof typed);
    // Reset before the answer is looked at, so a cancelled prompt does not leave the flag set for
    // a later commit.
    c->cfgState.askingForServer = 0;
    if (!accepted) return false;
    std::string url = Trim(typed);
    if (url.empty()) return false;
    Cfgenum_SetDefaultConfigurationPath(&url);
    c->config.configLocation = url;
    g_uiPort.SetServerURLLabel(url.c_str());
    return true;
}

namespace {

// Passes the result on as a message: the controller goes in the first parameter and 1 or 0 in the
// second, which Cfgdlg_ConfigureDialog unpacks.
void PageFetchDone(void *controller, bool ok) {
    SendMessage(static_cast<DPUI *>(controller)->dialogWindow, DPUI_MSG_CONFIG_DONE,
                reinterpret_cast<uintptr_t>(controller), ok ? 1 : 0);
}

// The trimmed address as typed, kept from LMAGetNewConfig until Cfgdlg_ConfigUrlRefreshComplete,
// because the fetch callback carries only the controller and the result.
std::string g_typedUrl;

// Goes to the server prompt's window instead, so that Cfgdlg_EnterConfigUrl can merge the typed
// address before the page is updated.
void TypedFetchDone(void *controller, bool ok) {
    SendMessage(static_cast<DPUI *>(controller)->serverPromptWindow, DPUI_MSG_CONFIG_DONE,
                reinterpret_cast<uintptr_t>(controller), ok ? 1 : 0);
}

} // namespace

void Cfgdlg_Refresh(DPUI *c) {
    // A second Refresh during a running fetch is ignored.
    if (c->refreshing) return;
    c->refreshing = 1;
    // The fetch gets a pointer into this copy, which stays valid even if the location in c->config
    // is replaced during the call.
    const std::string location = c->config.configLocation;
    if (!Cfgenum_GetConfigurationFile(Primary(), MEM_POOL_DEFAULT, location.c_str(), &c->cfgState, c, PageFetchDone,
                                      false, true)) {
        // The fetch did not start, so the flag is cleared here rather than on completion; left
        // set, it would block later refreshes.
        c->refreshing = 0;
        Cfgdlg_StatusBox(nullptr, nullptr, 139, 140, 3);
    }
}

void LMARefreshConfig(void) { Cfgdlg_Refresh(&g_dpui); }

void LMAGetNewConfig(const char *typed) {
    DPUI *c = &g_dpui;
    c->refreshing = 1;
    g_typedUrl = Trim(typed ? typed : "");
    std::string url = g_typedUrl;
    Cfgenum_SetDefaultConfigurationPath(&url);
    // Emptiness is tested on the typed text, since url has already been through
    // Cfgenum_SetDefaultConfigurationPath.
    if (g_typedUrl.empty() || !Cfgenum_GetConfigurationFile(Primary(), MEM_POOL_DEFAULT, url.c_str(), &c->cfgState, c,
                                                            TypedFetchDone, false, false)) {
        c->refreshing = 0;
        Cfgdlg_StatusBox(nullptr, nullptr, 139, 140, 3);
    }
}

void Cfgdlg_ConfigurationCallback(DPUI *c, bool ok) {
    const bool open = c->cfgState.optionsDialogOpen != 0;
    if (!ok) {
        // A failure is reported only for a fetch marked by refreshing; others fail without a
        // message.
        if (c->refreshing) Cfgdlg_StatusBox(nullptr, nullptr, 139, 140, 3);
        if (open) g_uiPort.ApplyConfigToUI(1);
    } else {
        if (!c->config.desktopIconLocation.empty())
            Cfgenum_GetDesktopIcon(nullptr, MEM_POOL_DEFAULT, c->config.desktopIconLocation.c_str());
        else
            Cfgenum_SetDesktopIcon("");
        if (open) {
            // The first configuration to arrive fills both copies. Later ones replace just the
            // working copy, edits included, so uneditedConfig still holds what a cancel restores.
            if (!c->editConfig.startMenuEnabled)
                TakeTempCopyOfLMAConfig();
            else
                c->editConfig = c->config;
            g_uiPort.ApplyConfigToUI(1);
        }
    }
    // Cleared on every completion: otherwise Refresh stayed dead after a
    // fetch that ended with the dialog closed.
    c->refreshing = 0;
}

void Cfgdlg_ConfigUrlRefreshComplete(DPUI *c, bool ok) {
    if (!ok) {
        Cfgdlg_StatusBox(nullptr, nullptr, 139, 140, 3);
        c->refreshing = 0;
        return;
    }
    // The address changes come before Cfgdlg_ConfigurationCallback, which copies the configuration
    // into the working copy and shows it on the page.
    Cfgenum_ReplaceServerUrl(&c->config, g_typedUrl);
    // The typed address becomes the location only if the fetched configuration does not force its
    // own and allows changes.
    if (!c->config.configLocationForce && c->config.configLocationModifiable) {
        Cfgenum_ReplaceServerLocationWithClientLocation(&c->config.configLocation, g_typedUrl);
        Cfgenum_SetDefaultConfigurationPath(&c->config.configLocation);
    }
    Cfgdlg_ConfigurationCallback(c, true);
    c->refreshing = 0;
}

// Returns 1 for the completion message and 0 for others, which it leaves alone.
long Cfgdlg_ConfigureDialog(MessageWindow *, unsigned message, uintptr_t first, uintptr_t second) {
    if (message != DPUI_MSG_CONFIG_DONE) return 0;
    Cfgdlg_ConfigurationCallback(reinterpret_cast<DPUI *>(first), second != 0);
    return 1;
}

long Cfgdlg_EnterConfigUrl(MessageWindow *, unsigned message, uintptr_t first, uintptr_t second) {
    if (message != DPUI_MSG_CONFIG_DONE) return 0;
    Cfgdlg_ConfigUrlRefreshComplete(reinterpret_cast<DPUI *>(first), second != 0);
    return 1;
}
