// The startup sequence, step by step in direct calls to each subsystem. The
// order is fixed: later steps rely on earlier ones.
#include "agent/agent.h"
#include "app/spine.h"
#include "common/error_codes.h"
#include "config/profile_memory.h"
#include "config/profile_section.h"
#include "config/startup_profile.h"
#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"
#include "launch/child_registry.h"
#include "launch/content_redirection.h"
#include "launch/file_launch.h"
#include "launch/session_launcher.h"
#include "launch/ui_port.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "net/ipstack.h"
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/dispatcher.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process_exit.h"
#include "platform/registry.h"
#include "platform/report.h"
#include "platform/vp.h"
#include "ui/converters.h"
#include "ui/dnd.h"
#include "ui/logon_dialog.h"
#include "ui/message_boxes.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/props_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/splash.h"
#include "ui/tooltips.h"
#include "ui/window_records.h"

#include <Xm/DialogS.h>
#include <Xm/RepType.h>
#include <Xm/Xm.h>
#include <X11/cursorfont.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
int sigpipe[2] = {-1, -1};
}

namespace {

XtAppContext g_appContext = nullptr;
Widget g_shell = nullptr;
Widget g_mainForm = nullptr;
bool g_popupOnExitAtStartup = false;

// CSMexit's first step: what the subsystems above the platform hold.
void shutdownSubsystems() {
    LMAExit();
    DNDfinalise();
}

// The calls that lower layers make upwards, wired once before anything runs.
void connectPorts() {
    g_exitPort.Shutdown = shutdownSubsystems;
    g_uiPort.IconifyMainWindow = IconifyMainWindow;
    g_uiPort.YesNoConfirm = XYesNoConfirm;
    g_uiPort.ReportsOver = XMErrorInfoReparent;
    g_uiPort.LogonDialog = LogonDialogForAgent;
    g_uiPort.AgentMessageBox = MessageBox;
    LMAConnectPort(&g_agentPort);
}

void registerSocketTable() {
    const VlmAsockCallTable *table = nullptr;
    AsockLoad(&table);
    if (table && g_pLibMgrCallTable)
        g_pLibMgrCallTable->LibMgrLoad("VLMASOCK", nullptr, const_cast<VlmAsockCallTable *>(table), nullptr);
}

void waitUntil(uint32_t t0, uint32_t ms) {
    uint32_t elapsed = host_getmsec() - t0;
    if (elapsed < ms) host_sleep(ms - elapsed);
}

void DpEntry_VlmInit() {
    Thrd_load();
    Evt_Load();
    File_load();
    Tmr_load();
    LibMgrUseTable("VLMTHRD", &g_pThrdCallTable);
    LibMgrUseTable("VLMPATH", &g_pPathCallTable);
    LibMgrUseTable("VLMFILE", &g_pFileCallTable);
    LibMgrUseTable("VLMEVT", &g_pEvtCallTable);
    LibMgrUseTable("VLMTMR", &g_pTmrCallTable);
}

template <typename T> T *allocRecord() {
    void *p = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(T), &p) != 0 || !p) CSMexit(1);
    return static_cast<T *>(p);
}

// The main-loop side of the child-exit pipe: one {pid, status} record per
// ended child. The watch is installed whatever the settings say, so that the
// handler's writes never fill the pipe.
void sigpipeInput(XtPointer, int *fd, XtInputId *) {
    for (;;) {
        int32_t record[2];
        ssize_t n = read(*fd, record, sizeof record);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof record)) return;
        bool session = ChildExited(record[0], record[1]);
        if (session && g_popupOnExitAtStartup && ClientSettings.popupOnExit && g_shell && XtIsRealized(g_shell))
            XMapRaised(XtDisplay(g_shell), XtWindow(g_shell));
    }
}

// Xt does the primary thread's waiting: its descriptor is readable only
// while a pass has work, so the idle program sleeps in Xt's own wait. The
// pass runs from a work procedure (when the X queue is empty); until then the
// watch is off, so that a modal loop, which runs no pass, does not spin on it.
int g_primaryReady = -1;
void primaryReadyInput(XtPointer, int *, XtInputId *);
void watchPrimaryThread() {
    XtAppAddInput(g_appContext, g_primaryReady, reinterpret_cast<XtPointer>(XtInputReadMask), primaryReadyInput, nullptr);
}
Boolean primaryThreadWorkProc(XtPointer) {
    Vp_begin();
    watchPrimaryThread();
    return True;
}
void primaryReadyInput(XtPointer, int *, XtInputId *id) {
    XtRemoveInput(*id);
    XtAppAddWorkProc(g_appContext, primaryThreadWorkProc, nullptr);
}

void selectRootPropertyChanges(Display *dpy) {
    Window root = RootWindow(dpy, 0);
    XWindowAttributes attrs;
    long mask = 0;
    if (XGetWindowAttributes(dpy, root, &attrs)) mask = attrs.your_event_mask;
    XSelectInput(dpy, root, mask | PropertyChangeMask);
}

// The dialogs built after the main window, in the fixed order.
void buildDialogs(Widget shell) {
    BuildPropertiesDialog(shell);
    if (CSMconfig.dynamicFileTypes) PropHideFileTypePage();
    BuildSettingsDialog(shell);
    CCBuildWindows(shell, CreateTopLevelShell);
    LoadCDMButtonDecorations();
    // Every shell carries the program's icon and its title.
    Widget shells[] = {propDialog ? propDialog->shell : nullptr, XtNameToWidget(shell, "settingstopLevelShell"),
                       ccWin.shell, ccWin.warningShell, ccWin.propShell};
    for (Widget w : shells)
        if (w) CSMDecorateShell(w);
}

} // namespace

extern "C" {

void InitialiseCSMGUI(int mode) {
    if (mode == 0 || mode == 1) yraDialog = allocRecord<YraDialog>();
    if (mode == 0 || mode == 2) {
        propDialog = allocRecord<PropDialog>();
        settDialog = allocRecord<SettDialog>();
        ccWidgets = allocRecord<CCWidgets>();
        ccPropWidgets = allocRecord<CCPropWidgets>();
        propDialog->kind = 1;
        settDialog->kind = 1;
        propDialog->pages = nullptr;
        propDialog->pageCount = 4;
        propDialog->currentPage = 1;
    }
}

void CSMBuildWindows(Widget shell) {
    g_mainForm = CSMCreateMainWindow(shell);
    if (yraDialog) yraDialog->mainForm = g_mainForm;
    buildDialogs(shell);
    InitTT(shell);
    // Reports now appear over the main window.
    XMErrorInfoReparent(shell);
    CSMconfig.windowsBuilt = 1;
}

void CSMsetupGUI(void) {
    if (CSMconfig.windowsBuilt) return;
    if (CSMIsLaunchOnly()) InitialiseCSMGUI(2);
    CSMBuildWindows(g_shell);
}

void SetCursorToWait(bool on) {
    if (!CSMconfig.windowsBuilt || !g_shell) return;
    static Cursor watch = None;
    Display *dpy = XtDisplay(g_shell);
    if (watch == None) watch = XCreateFontCursor(dpy, XC_watch);
    Widget windows[] = {settDialog ? settDialog->shell : nullptr, g_shell};
    for (Widget w : windows) {
        if (!w || !XtIsRealized(w)) continue;
        if (on)
            XDefineCursor(dpy, XtWindow(w), watch);
        else
            XUndefineCursor(dpy, XtWindow(w));
    }
    XFlush(dpy);
}

Time CSMLastTimestamp(void) { return g_shell ? XtLastTimestampProcessed(XtDisplay(g_shell)) : CurrentTime; }

int OldMain(int argc, char **argv) {
    connectPorts();
    // 1. Registry, memory, the INI readers' tables.
    LoadLibMgr(&g_pLibMgrCallTable);
    Mem_load(&g_pMemCallTable);
    BIniLoad(&g_pBiniCallTable);
    MemIniLoad(&g_pMemIniCallTable);
    // 2. The socket interface table.
    registerSocketTable();
    // 3, 4. Paths, the start of the tick clock.
    Path_load();
    host_init_time();
    // 5. The child-exit pipe: the handler must never block on it.
    if (pipe2(sigpipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sigpipe[0] = sigpipe[1] = -1;
        host_error(E_INTERNAL_ERROR, REPORT_FATAL, "pipe", std::strerror(errno));
    }
    CSMSigInit(sigpipe[1]);
    // 6. Dispatcher, events, files, timers.
    DpEntry_VlmInit();
    // 7. Locale, installation root, options, the X toolkit, the message boxes.
    g_shell = CSMHostInit(&g_appContext, "Qzcmgr", &argc, argv);
    Display *dpy = XtDisplay(g_shell);
    // 8. Window records.
    InitialiseCSMGUI(CSMIsLaunchOnly() ? 1 : 0);
    yraDialog->shell = g_shell;
    yraDialog->appContext = g_appContext;
    ccData.rootWindow = RootWindow(dpy, 0);
    // 9. Splash.
    CSMShowSplash(g_shell);
    uint32_t t0 = host_getmsec();
    // 10, 11. The startup profile and the ignored errors.
    CSMInstallStartupSection();
    SetupIgnoredErrors();
    // 12. Agent, desktop integration, client settings.
    LMAInit();
    UDT_init(dpy);
    ReadClientSettings();
    // 13. Launch-only mode.
    if (CSMIsLaunchOnly()) {
        waitUntil(t0, 1000);
        CSMRemoveSplash(g_shell);
        AttemptFileLaunch();
        if (!CSMIsLaunchOnly()) return 0;
    }
    // 14. Resource converters.
    RegisterBxConverters(g_appContext);
    XmRepTypeInstallTearOffModelConverter();
    // 15. A launch that waits for the agent shows the agent's view.
    if (CSMIsLaunchOnly()) ClientSettings.lmaLastView = 1;
    ccData.commandPending = false;
    ClearCommandPending();
    // 16. Main-window mode.
    if (!CSMIsLaunchOnly()) {
        Atom atoms[CC_ATOM_COUNT];
        if (!XInternAtoms(dpy, const_cast<char **>(kCCAtomNames), CC_ATOM_COUNT, False, atoms)) CSMexit(1);
        for (int i = 0; i < CC_ATOM_COUNT; ++i) {
            if (atoms[i] == None) CSMexit(1);
            ccData.atoms[i] = atoms[i];
        }
        CSMBuildWindows(g_shell);
        waitUntil(t0, 2000);
        CSMRemoveSplash(g_shell);
        bool agentView = ClientSettings.lmaLastView != 0;
        MakeViewLMA(agentView ? 1 : 0);
        ccRefreshCB();
        if (g_mainForm) XtManageChild(g_mainForm);
        XtRealizeWidget(g_shell);
        XtPopup(g_shell, XtGrabNone);
        DNDinitialise(g_mainForm);
        if (!agentView) {
            int r = MainReadConnections(CSMconfig.description, StartSavedConnection);
            if (r == CSM_DESC_STARTED) CSMexit(0);
            // The box has been closed by now; a start that failed is no success.
            if (r == CSM_DESC_START_FAILED) CSMexit(1);
            // The list is shown unless the -desc connection was started.
            UpdateConnectList();
        }
    }
    // 17. The agent's configuration.
    bool lastView = ClientSettings.lmaLastView != 0;
    LMA_ReadConfiguration(1, lastView, lastView);
    // 18.
    signal(SIGPIPE, SIG_IGN);
    // 19. The Connection Center hears the root window's property changes.
    selectRootPropertyChanges(dpy);
    // 20. The child-exit pipe, always watched.
    g_popupOnExitAtStartup = ClientSettings.popupOnExit != 0;
    if (sigpipe[0] >= 0)
        XtAppAddInput(g_appContext, sigpipe[0], reinterpret_cast<XtPointer>(XtInputReadMask), sigpipeInput, nullptr);
    // 21. The primary thread runs a pass whenever the X queue is empty and it has work.
    if (g_hPrimaryThread) Thrd_loopControl(g_hPrimaryThread, 100, 1);
    if (g_hPrimaryThread && Thrd_getWaitDescriptor(g_hPrimaryThread, &g_primaryReady) == 0) watchPrimaryThread();
    // 22. Content redirection.
    char clientIni[CSM_PATH_BUFFER];
    char moduleIni[CSM_PATH_BUFFER];
    SetupContentRedirection(ConnectionNumber(dpy), HostCSMGetConfigPathname(clientIni),
                            HostCSMGetProtocolPathname(moduleIni));
    // 23.
    CSMEventLoop();
}

} // extern "C"

extern "C" Widget CreateTopLevelShell(Widget parent, const char *name) {
    // The window manager's close is handled by the close handlers, not by Xt.
    return XtVaCreatePopupShell(name, xmDialogShellWidgetClass, parent, XmNdeleteResponse, XmDO_NOTHING, nullptr);
}
