// The startup sequence. The order is fixed: later steps rely on earlier ones.
#include "app/spine.h"
#include "app/startup_hooks.h"
#include "common/error_codes.h"
#include "conncenter/cc_state.h"
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/dispatcher.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/report.h"
#include "platform/vp.h"
#include "ui/messages.h"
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
unsigned char retryInfo[4];
int sigpipe[2] = {-1, -1};
}

namespace {

XtAppContext g_appContext = nullptr;
Widget g_shell = nullptr;
Widget g_mainForm = nullptr;
bool g_popupOnExitAtStartup = false;
void *g_socketTable = nullptr;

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
        bool session = g_csmHooks.ChildExited(record[0], record[1]);
        if (session && g_popupOnExitAtStartup && g_csmHooks.PopupOnExit() && g_shell && XtIsRealized(g_shell))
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

} // namespace

extern "C" {

void CSMexit(int status) {
    g_csmHooks.LMAExit();
    g_csmHooks.DNDfinalise();
    std::exit(status);
}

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
    g_mainForm = g_csmHooks.CreateMainWindow(shell);
    if (yraDialog) yraDialog->mainForm = g_mainForm;
    g_csmHooks.BuildDialogs(shell);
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
    // 1. Registry, memory, the INI readers' tables.
    LoadLibMgr(&g_pLibMgrCallTable);
    Mem_load(&g_pMemCallTable);
    g_csmHooks.BIniLoad();
    g_csmHooks.MemIniLoad();
    // 2. The socket interface table.
    g_socketTable = g_csmHooks.AsockLoad();
    if (g_socketTable && g_pLibMgrCallTable) g_pLibMgrCallTable->LibMgrLoad("VLMASOCK", nullptr, g_socketTable, nullptr);
    // 3, 4. Paths, the start of the tick clock.
    Path_load();
    host_init_time();
    // 5. The child-exit pipe: the handler must never block on it.
    if (pipe2(sigpipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sigpipe[0] = sigpipe[1] = -1;
        host_error(E_INTERNAL_ERROR, REPORT_FATAL, "pipe", std::strerror(errno));
    }
    g_csmHooks.CSMSigInit(sigpipe[1]);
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
    g_csmHooks.CSMShowSplash(g_shell);
    uint32_t t0 = host_getmsec();
    // 10, 11. The startup profile and the ignored errors.
    g_csmHooks.InstallStartupSection();
    g_csmHooks.SetupIgnoredErrors();
    // 12. Agent, desktop integration, client settings.
    g_csmHooks.LMAInit();
    g_csmHooks.UDT_init(dpy);
    g_csmHooks.ReadClientSettings();
    // 13. Launch-only mode.
    if (CSMIsLaunchOnly()) {
        waitUntil(t0, 1000);
        g_csmHooks.CSMRemoveSplash(g_shell);
        g_csmHooks.AttemptFileLaunch();
        if (!CSMIsLaunchOnly()) return 0;
    }
    // 14. Resource converters.
    RegisterBxConverters(g_appContext);
    XmRepTypeInstallTearOffModelConverter();
    // 15.
    if (CSMIsLaunchOnly()) g_csmHooks.SetLastViewForLaunchOnly();
    ccData.commandPending = false;
    g_csmHooks.ClearCommandPending();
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
        g_csmHooks.CSMRemoveSplash(g_shell);
        bool agentView = g_csmHooks.LastViewIsAgent();
        g_csmHooks.MakeViewLMA(agentView);
        g_csmHooks.ccRefreshCB();
        if (g_mainForm) XtManageChild(g_mainForm);
        XtRealizeWidget(g_shell);
        XtPopup(g_shell, XtGrabNone);
        g_csmHooks.DNDinitialise(g_mainForm);
        if (!agentView) {
            int r = g_csmHooks.MainReadConnections(CSMconfig.description);
            if (r == CSM_DESC_STARTED) CSMexit(0);
            // The box has been closed by now; a start that failed is no success.
            if (r == CSM_DESC_START_FAILED) CSMexit(1);
        }
    }
    // 17. The agent's configuration.
    bool lastView = g_csmHooks.LastViewIsAgent();
    g_csmHooks.LMA_ReadConfiguration(1, lastView, lastView);
    // 18.
    signal(SIGPIPE, SIG_IGN);
    // 19. The Connection Center hears the root window's property changes.
    selectRootPropertyChanges(dpy);
    // 20. The child-exit pipe, always watched.
    g_popupOnExitAtStartup = g_csmHooks.PopupOnExit();
    if (sigpipe[0] >= 0)
        XtAppAddInput(g_appContext, sigpipe[0], reinterpret_cast<XtPointer>(XtInputReadMask), sigpipeInput, nullptr);
    // 21. The primary thread runs a pass whenever the X queue is empty and it has work.
    if (g_hPrimaryThread) Thrd_loopControl(g_hPrimaryThread, 100, 1);
    if (g_hPrimaryThread && Thrd_getWaitDescriptor(g_hPrimaryThread, &g_primaryReady) == 0) watchPrimaryThread();
    // 22. Content redirection.
    char clientIni[CSM_PATH_BUFFER];
    char moduleIni[CSM_PATH_BUFFER];
    g_csmHooks.SetupContentRedirection(ConnectionNumber(dpy), HostCSMGetConfigPathname(clientIni),
                                       HostCSMGetProtocolPathname(moduleIni));
    // 23.
    CSMEventLoop();
}

} // extern "C"

extern "C" Widget CreateTopLevelShell(Widget parent, const char *name) {
    // The window manager's close is handled by the close handlers, not by Xt.
    return XtVaCreatePopupShell(name, xmDialogShellWidgetClass, parent, XmNdeleteResponse, XmDO_NOTHING, nullptr);
}
