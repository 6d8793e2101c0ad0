// The agent's ways in: the startup steps, the logon retries of the event
// loop, the exit, the main window's commands (through the agent port), and
// the session commands written to the root window.
#include "agent/agent.h"

#include "agent/agent_catalogue.h"
#include "agent/agent_controller.h"
#include "agent/agent_options.h"
#include "agent/agent_seams.h"
#include "agent/logon.h"
#include "agent/registry_settings.h"
#include "agent/registry_store.h"
#include "common/yra_logon.h"
#include "launch/ui_port.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "platform/csm_config.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// Connects the main window and the event loop to the controller. LMAConnectPort fills a table of
// functions through which the window reads settings and issues commands, and LMAInit prepares the
// controller, its windows and the lists before a configuration is read. LMA_ReadConfiguration
// finds a server address and starts the fetch; LogonRetry comes back to it, or repeats a launch,
// according to the four request bytes. Disconnect and log-off of sessions travel separately, as a
// property on the X root window, which needs the display given to UDT_init.
unsigned char retryInfo[4];
}

// These texts stay in use wherever LMAInit finds no catalogue string to replace them.
char g_itemKindLabels[3][65] = {"Content", "Application", "Folder"};

namespace {

// Null until UDT_init; session commands are dropped silently before that.
Display *g_display = nullptr;
// Also keeps a repeated LMAInit from registering the exit handler twice.
bool g_exitPurge = false;

// The option is read at exit, so the configuration in force at that moment decides.
void ExitPurge() {
    if (g_exitPurge && g_dpui.config.cleanupOnExit) UDT_purge(1);
}

// One command byte for the sessions of this agent's server, as the session
// engines read it from the root window.
void WriteSessionCommand(unsigned char command) {
    const std::string location = g_dpui.config.configLocation;
    if (location.empty() || !g_display) return;
    // The address is part of the property name, which keeps agents of different servers apart: for
    // "srv" it is "_VLM_TQ_COMMAND_srv".
    const std::string name = "_VLM_TQ_COMMAND_" + location;
    // False lets the X server create the atom when no client has used the name yet.
    Atom atom = XInternAtom(g_display, name.c_str(), False);
    if (atom == None) return;
    // One 8-bit element that replaces the previous command, so only the latest one can be read.
    XChangeProperty(g_display, RootWindow(g_display, 0), atom, XA_CARDINAL, 8, PropModeReplace, &command, 1);
    // Xlib buffers requests; the flush sends this one now instead of with some later call.
    XFlush(g_display);
}

// ---- agent port answers
bool PortGetView(bool *on) {
    // -1 is the fallback for a missing setting, so a negative result means there is nothing to
    // report and *on keeps its value.
    const int32_t v = GetViewRegSetting(-1);
    if (v < 0) return false;
    *on = v != 0;
    return true;
}
bool PortGetLoginOption(uint32_t *option) {
    const int32_t v = GetLoginOptionRegSetting(-1);
    if (v < 0) return false;
    *option = static_cast<uint32_t>(v);
    return true;
}
bool PortGetSavePassword(bool *on) { return Cfgdlg_GetSavePasswordSetting(on); }
bool PortGetFolder(char *out, int size) {
    std::string folder;
    // The size is checked before the cast, which would turn a negative value into a huge one. A
    // longer folder is cut to fit.
    if (!GetLMAFolderRegSetting(&folder) || size <= 0) return false;
    std::snprintf(out, static_cast<size_t>(size), "%s", folder.c_str());
    return true;
}
bool PortGetLogoffTQApps(bool *on) {
    *on = GetLogoffTQAppsRegSetting();
    return true;
}
bool PortHasChanged() { return TempLMAConfigHasChanged(); }
void PortCommit() { CommitTempCopyOfLMAConfig(); }
bool PortPresent() { return true; }
bool PortLoggedIn() { return ui_LoggedIn(); }
void PortSetDropFlag(bool on) { g_dpui.dropLaunch = on ? 1 : 0; }
void PortRequestLaunchLogon() {
    // Asks for a registry read and a repeated launch. The fourth byte is not touched, so a pending
    // request to forget the password survives.
    retryInfo[0] = 1;
    retryInfo[1] = 1;
    retryInfo[2] = 1;
}
const char *PortConfigurationLocation() { return pc_ConfigurationFile_Location(&g_dpui.config); }
void PortLogoff() { LMA_LogOffCommand(); }
void PortDisconnect() { LMA_DisconnectCommand(); }
void PortReconnect() { LMA_ReconnectCommand(); }
void PortRefresh() { LMAEnumerateApplications(); }
void PortActivate(int position) { LMAActivateItem(position); }
void PortUpFolder() { LMAUpFolder(); }
void PortSetLoggedInState() { LMA_ResetLoggedInUI(g_dpui.loggedOn != 0); }
void PortReadConfiguration() { LMA_ReadConfiguration(1, 1, 1); }
void PortRebuildList() { DisplayAllApps(); }
// An empty folder setting is shown as the root.
const char *PortFolder() { return ClientSettings.lmaFolder[0] ? ClientSettings.lmaFolder : "/"; }
void PortSetView(bool agentView) { SetViewRegSetting(agentView ? 1 : 0); }
// Null for a node with no application behind it. Otherwise the text belongs to the application and
// lives no longer than it does.
const char *PortIconText(ConnListNode *node) {
    const AppData *app = LMAAppOfNode(node);
    return app ? app->icon : nullptr;
}

} // namespace

extern "C" {

// Writes straight into the caller's table, so port must not be null. The last entries need no
// adapter and point directly at the agent's functions.
void LMAConnectPort(AgentPort *port) {
    port->GetViewRegSetting = PortGetView;
    port->GetLoginOptionRegSetting = PortGetLoginOption;
    port->Cfgdlg_GetSavePasswordSetting = PortGetSavePassword;
    port->GetLMAFolderRegSetting = PortGetFolder;
    port->GetLogoffTQAppsRegSetting = PortGetLogoffTQApps;
    port->TempLMAConfigHasChanged = PortHasChanged;
    port->CommitTempCopyOfLMAConfig = PortCommit;
    port->Present = PortPresent;
    port->LoggedIn = PortLoggedIn;
    port->SetDropFlag = PortSetDropFlag;
    port->RequestLaunchLogon = PortRequestLaunchLogon;
    port->ConfigurationLocation = PortConfigurationLocation;
    port->AgentLogoff = PortLogoff;
    port->AgentDisconnect = PortDisconnect;
    port->AgentReconnect = PortReconnect;
    port->AgentRefresh = PortRefresh;
    port->AgentActivate = PortActivate;
    port->AgentUpFolder = PortUpFolder;
    port->AgentSetLoggedInState = PortSetLoggedInState;
    port->AgentReadConfiguration = PortReadConfiguration;
    port->AgentRebuildList = PortRebuildList;
    port->AgentFolder = PortFolder;
    port->SetViewRegSetting = PortSetView;
    port->AgentIconText = PortIconText;
    port->TakeTempCopyOfLMAConfig = TakeTempCopyOfLMAConfig;
    port->RestoreUneditedLMAConfig = RestoreUneditedLMAConfig;
    port->SetInConfigDlg = SetInConfigDlg;
    port->EditConfig = LMAEditConfig;
    port->RefreshConfig = LMARefreshConfig;
    port->GetNewConfig = LMAGetNewConfig;
    port->InvalidLocation = pc_InvalidLocation;
}

void LMAInit(void) {
    DPUI *c = &g_dpui;
    // The fetch reaches the configuration in use through this pointer, so it must be set before
    // the first one starts.
    c->cfgState.inUse = &c->config;
    c->cfgState.ready = 1;
    c->cleanupList.clear();
    c->configOnly = 1;
    // The windows are made only when missing, which lets a repeated call keep those that exist.
    if (!c->window) CreateMessageWindow(DPUI_SystemTrayProc, &c->window);
    DeleteConnList(&copylistHead);
    // The nodes change owner: the old copy is freed, the current list becomes the copy, and the
    // head is cleared so that the two heads never free the same nodes.
    copylistHead = lmalistHead;
    lmalistHead = nullptr;
    if (!c->dialogWindow) CreateMessageWindow(Cfgdlg_ConfigureDialog, &c->dialogWindow);
    if (!c->serverPromptWindow) CreateMessageWindow(Cfgdlg_EnterConfigUrl, &c->serverPromptWindow);
    for (int i = 0; i < 3; ++i) {
        char text[65];
        // Strings 5001 to 5003 fill labels 0 to 2. The catalogue's own error text is not accepted
        // as a label.
        if (LoadStringNLS(nullptr, 5001 + i, text, sizeof text) > 0 && std::strcmp(text, "NLS catalogue error") != 0)
            std::snprintf(g_itemKindLabels[i], sizeof g_itemKindLabels[i], "%s", text);
    }
    // A launch-only instance ends right after starting its engine: its exit
    // must not purge the files that engine is about to read.
    if (!CSMIsLaunchOnly() && !g_exitPurge) {
        g_exitPurge = true;
        std::atexit(ExitPurge);
    }
}

void UDT_init(Display *display) { g_display = display; }

bool UDT_indirect_launch(XEvent *) { return false; }

// The address is taken from the current configuration, then from the registry if readRegistry is
// set, then from the user if askIfMissing is set. Without one no fetch starts.
void LMA_ReadConfiguration(int readRegistry, int askIfMissing, int proceed) {
    DPUI *c = &g_dpui;
    if (c->config.configLocation.empty()) {
        if (readRegistry) Cfgenum_RegReadConfiguration(&c->config);
        if (c->config.configLocation.empty()) {
            if (!askIfMissing) {
                g_uiPort.ApplyConfigToUI(1);
                return;
            }
            if (!LMAGetServerURLFromUI() || c->config.configLocation.empty()) return;
        }
    }
    // Stored first because DPUI_ReadConfiguration reads the registry into this same configuration
    // again.
    Cfgenum_RegSetConfigurationURL(c->config.configLocation);
    g_uiPort.SetServerURLLabel(c->config.configLocation.c_str());
    // With proceed 0 the startup callback stops after loading the cached list, without enumerating
    // or planning a reconnect.
    c->configOnly = proceed ? 0 : 1;
    DPUI_ReadConfiguration(c, false, CSMIsLaunchOnly());
}

// The password is forgotten first, so the logon that follows cannot pick it up again. A launch
// request comes next and ends the call; what remains is a plain logon with a new configuration
// read.
void LogonRetry(const unsigned char request[4]) {
    if (request[3]) {
        // Only a refusal of the credentials forgets the remembered password.
        ClientSettings.lmaSavePassword = 0;
        Cfgdlg_SetSavePasswordSetting(false);
        ClearPasswordRegSetting();
    }
    if (request[2]) {
        if (CSMIsLaunchOnly())
            LMA_ReadConfiguration(request[1], 1, 1);
        else
            LMALaunch(nullptr);
        return;
    }
    if (!CSMIsLaunchOnly() && ui_InLMAView()) {
        // The view is shown with lmalistHead empty while the old nodes wait in copylistHead; they
        // are freed only after ShowAgentList has returned.
        DeleteConnList(&copylistHead);
        copylistHead = lmalistHead;
        lmalistHead = nullptr;
        g_uiPort.ShowAgentList(ClientSettings.lmaFolder);
        DeleteConnList(&copylistHead);
    }
    LMA_ReadConfiguration(request[1], 1, 1);
}

bool LogonCancelled(void) { return g_uiPort.LastLogonStatus() == YRA_LOGON_CANCELLED; }

void LMAExit(void) {}

} // extern "C"

void LMAEnumerateApplications(void) {
    DPUI *c = &g_dpui;
    if (!c->loggedOn) {
        const bool smartcard = c->config.loginOption.value_or(-1) == LOGON_SMARTCARD_PROMPT;
        // Set before the enumeration, which may ask for a logon while this label is visible.
        g_uiPort.SetServerURLLabel(smartcard ? c->config.enumSmartcardLocation.c_str()
                                             : c->config.enumLocation.c_str());
    }
    DPUI_EnumerateApps(c);
}

// The user is logged off first, then the timers are stopped so none starts an enumeration. Desktop
// entries go only if the configuration asks for it, and running sessions only if the client
// setting does. The session command needs the server address but no credentials, so it still works
// last.
void LMA_LogOffCommand(void) {
    DPUI *c = &g_dpui;
    DPUI_ResetLoggedInUI(c, false);
    UDT_deselect();
    DPUI_SetEnumTimer(c, false);
    if (c->config.cleanupOnLogoff) {
        UDT_purge(1);
        DPUI_PerformOverallDesktopClean(c);
        Appcln_PerformDesktopCleanup(&c->cleanupList, 1);
        c->cleanupList.swap(c->newCleanupList);
        c->newCleanupList.clear();
    }
    if (ClientSettings.lmaLogoffTQApps) LMA_LogoffSessions();
}

void LMA_ReconnectCommand(void) {
    // Makes the reconnect use the button's options and report when no session was found.
    g_dpui.reconnectFromLogon = 0;
    DPUI_ReconnectSessions(&g_dpui);
}

void LMA_DisconnectCommand(void) { WriteSessionCommand(2); }
void LMA_LogoffSessions(void) { WriteSessionCommand(3); }

bool ui_LoggedIn(void) { return g_dpui.loggedOn != 0; }
bool ui_InLMAView(void) { return ClientSettings.lmaLastView != 0; }
const char *pc_InvalidLocation(void) { return g_dpui.invalidLocation.c_str(); }

bool Cfgdlg_SetSavePasswordSetting(bool on) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return false;
    const int32_t v = on ? 1 : 0;
    const int32_t rc = RegSetValueEx(key, "lastSavePassword", 0, REG_DWORD, &v, 4);
    // Closing is evaluated first, so the key is released even when the write failed; success needs
    // both to return 0.
    return RegCloseKey(key) == 0 && rc == 0;
}

// On a false result *on is untouched, so a caller can preset its default. A null pointer is
// refused before the key is opened.
bool Cfgdlg_GetSavePasswordSetting(bool *on) {
    HKEY key = nullptr;
    if (!on || RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return false;
    int32_t v = 0;
    uint32_t size = 4;
    const bool ok = RegQueryValueEx(key, "lastSavePassword", nullptr, nullptr, &v, &size) == 0;
    RegCloseKey(key);
    if (ok) *on = v != 0;
    return ok;
}

void DPUI_ResetForTests(void) {
    DPUI *c = &g_dpui;
    // Timers are killed while their window still exists, and the windows go before the record that
    // holds their pointers is rebuilt.
    for (int id = 0; id < 2; ++id) KillTimer(c->window, id);
    DestroyMessageWindow(&c->window);
    DestroyMessageWindow(&c->dialogWindow);
    DestroyMessageWindow(&c->serverPromptWindow);
    // Destroying and rebuilding in place restores the initial field values while the address of
    // g_dpui stays the same. LMAInit has to run again before use, since the windows and
    // cfgState.inUse are null afterwards.
    c->~DPUI();
    new (c) DPUI();
    std::memset(retryInfo, 0, sizeof retryInfo);
    nAppsToReconnect = 0;
    bNeedDelayOnReconnect = 0;
    gbIsSSONPasswordObsolete = 0;
    DeleteConnList(&lmalistHead);
    DeleteConnList(&copylistHead);
}
