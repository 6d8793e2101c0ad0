// Plugs the subsystems that exist into the startup hooks.
#include "app/spine.h"
#include "app/startup_hooks.h"
#include "config/profile_memory.h"
#include "config/profile_section.h"
#include "config/startup_profile.h"
#include "conncenter/cc_window.h"
#include "launch/child_registry.h"
#include "launch/content_redirection.h"
#include "launch/file_launch.h"
#include "launch/launch_hooks.h"
#include "launch/session_launcher.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "net/ipstack.h"
#include "platform/csm_config.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/props_dialog.h"
#include "ui/proxy_auth_dialog.h"
#include "ui/splash.h"
#include "ui/window_records.h"

namespace {

// The hook takes no argument, so the wrapper supplies the global pointer that receives the table.
void loadBufferedIni() { BIniLoad(&g_pBiniCallTable); }
void loadMemoryIni() { MemIniLoad(&g_pMemIniCallTable); }

void *loadSocketTable() {
    // Stays null if AsockLoad stores nothing, and that null is then the answer.
    const VlmAsockCallTable *table = nullptr;
    AsockLoad(&table);
    // The cast only fits the hook's untyped result; the table is still const and must not be
    // written through it.
    return const_cast<VlmAsockCallTable *>(table);
}

// Reads the setting at each call, so a change made after the hooks were installed is seen.
bool popupOnExit() { return ClientSettings.popupOnExit != 0; }
bool lastViewIsAgent() { return ClientSettings.lmaLastView != 0; }
// Changes the same field that lastViewIsAgent reads, so from then on that hook answers true.
void setLastViewForLaunchOnly() { ClientSettings.lmaLastView = 1; }

void iconifyMainWindow() {
    // XtWindow gives a usable window only once the shell is realized, so a call before that
    // returns without doing anything.
    if (!yraDialog || !yraDialog->shell || !XtIsRealized(yraDialog->shell)) return;
    Display *dpy = XtDisplay(yraDialog->shell);
    XIconifyWindow(dpy, XtWindow(yraDialog->shell), DefaultScreen(dpy));
}

void exitProgram(int status) { CSMexit(status); }

// The credentials dialog, and the proxy layer told to ask through it.
void proxyAuthInit(Widget shell) {
    NCSXProxyAuthInit(shell);
    ProxySetCredentialsPort(NCSXProxyAuthPort());
}

// The dialogs built after the main window, in the fixed order.
void buildDialogs(Widget shell) {
    // The properties dialog comes first, and the shell pointers are collected only after all the
    // builders have run; gathered earlier, they could still be null and those shells would miss
    // their icon and title.
    BuildPropertiesDialog(shell);
    PropConnectMainWindow();
    if (CSMconfig.dynamicFileTypes) PropHideFileTypePage();
    CCBuildWindows(shell, CreateTopLevelShell);
    LoadCDMButtonDecorations();
    // Every shell carries the program's icon and its title.
    Widget shells[] = {propDialog ? propDialog->shell : nullptr, ccWin.shell, ccWin.warningShell, ccWin.propShell};
    // A null entry, such as the properties shell when propDialog was not allocated, is skipped.
    for (Widget w : shells)
        if (w) CSMDecorateShell(w);
}

// The list is shown unless the -desc connection was started.
int mainReadConnections(const char *description) {
    // The result goes back unchanged, so the caller can still tell a started connection from a
    // failed start.
    int r = MainReadConnections(description);
    // A failed start skips the list as well; every other result refreshes it.
    if (r != CSM_DESC_STARTED && r != CSM_DESC_START_FAILED) UpdateConnectList();
    return r;
}

// Turns the hook's bool into the 1 or 0 that MakeViewLMA takes.
void makeView(bool agentView) { MakeViewLMA(agentView ? 1 : 0); }

void refreshSessions() { ccRefreshCB(); }

} // namespace

// Fills three tables, g_csmHooks, g_mainWindowHooks and g_launchUiHooks, and registers three
// callbacks through setter functions. It has to run before the first call through a hook it sets.
// Local wrappers are used where a hook needs another signature or an extra step; the other entries
// point straight at the subsystem's function.
void CSMInstallHooks() {
    g_csmHooks.BIniLoad = loadBufferedIni;
    g_csmHooks.MemIniLoad = loadMemoryIni;
    g_csmHooks.AsockLoad = loadSocketTable;
    g_csmHooks.MessagesInit = CSMMessagesInit;
    g_csmHooks.NCSXProxyAuthInit = proxyAuthInit;
    g_csmHooks.CSMShowSplash = CSMShowSplash;
    g_csmHooks.CSMRemoveSplash = CSMRemoveSplash;
    g_csmHooks.InstallStartupSection = CSMInstallStartupSection;
    g_csmHooks.SetupIgnoredErrors = SetupIgnoredErrors;
    g_csmHooks.ReadClientSettings = ReadClientSettings;
    g_csmHooks.MainReadConnections = mainReadConnections;
    g_csmHooks.PopupOnExit = popupOnExit;
    g_csmHooks.CSMSigInit = CSMSigInit;
    g_csmHooks.ChildExited = ChildExited;
    g_csmHooks.IsYRAFile = IsYRAFile;
    g_csmHooks.AttemptFileLaunch = AttemptFileLaunch;
    g_csmHooks.HandleDroppedFile = HandleDroppedFile;
    g_csmHooks.SetupContentRedirection = SetupContentRedirection;
    // mainReadConnections passes on only the description, so the function that starts a saved
    // connection is handed over separately here.
    SetConnectionStarter(StartSavedConnection);
    g_csmHooks.BuildDialogs = buildDialogs;
    g_csmHooks.ccRefreshCB = refreshSessions;
    g_csmHooks.ccIsActive = ccIsActive;
    g_csmHooks.ccIccCommandRet = ccIccCommandRet;
    g_csmHooks.ccRefresh = ccRefresh;
    g_csmHooks.ccPopulateLists = ccPopulateLists;
    g_csmHooks.ccSessionStatus = ccSessionStatus;
    g_csmHooks.ClearCommandPending = ClearCommandPending;
    // The Connection Center receives the reparenting function as a pointer instead of calling the
    // message code by name.
    ccSetReparentHook(XMErrorInfoReparent);
    g_csmHooks.CreateCSMXResources = CreateCSMXResources;
    g_csmHooks.CreateMainWindow = CSMCreateMainWindow;
    g_csmHooks.MakeViewLMA = makeView;
    g_csmHooks.PendingArrowEvents = PendingArrowEvents;
    g_csmHooks.AgentViewShown = MainAgentViewShown;
    g_csmHooks.RelayoutAgentIcons = RelayoutAgentIcons;
    g_mainWindowHooks.DestroyTT = DestroyTT;
    // Shares exitProgram with g_launchUiHooks, so an exit asked for through either table ends in
    // CSMexit.
    g_mainWindowHooks.Exit = exitProgram;
    g_mainWindowHooks.OpenConnectionCenter = ccOpen;
    g_mainWindowHooks.OpenURL = LaunchBrowserWithURL;
    // The same function that buildDialogs applies to its own shells, so dialogs decorated through
    // this hook get the same treatment.
    XMSetDialogDecorateHook(CSMDecorateShell);
    g_launchUiHooks.IconifyMainWindow = iconifyMainWindow;
    g_launchUiHooks.YesNoConfirm = XYesNoConfirm;
    g_launchUiHooks.Exit = exitProgram;
    g_csmHooks.LastViewIsAgent = lastViewIsAgent;
    g_csmHooks.SetLastViewForLaunchOnly = setLastViewForLaunchOnly;
}
