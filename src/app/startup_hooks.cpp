#include "app/startup_hooks.h"

#include "common/error_codes.h"
#include "platform/report.h"

#include <X11/StringDefs.h>

// Defaults for the slots that later subsystems fill. Still on their defaults
// today (the agent, drag and drop and the proxy credentials dialog):
// NCSXProxyAuthInit, NCSXLmaAuthInit, LMAInit, UDT_init, DNDinitialise,
// LMA_ReadConfiguration, DNDcheckEvent, DNDreceiveDrop, UDT_indirect_launch,
// LogonRetry, LogonCancelled, LMAExit, DNDfinalise.

namespace {

void noop() {}
void noopWidget(Widget) {}
void noopFd(int) {}
void noopDisplay(Display *) {}
void noopBool(bool) {}
void noopInts(int, int, int) {}
void noopRedirect(int, const char *, const char *) {}
void noopRetry(const unsigned char *) {}
void *noAsock() { return nullptr; }
bool no() { return false; }
bool noPath(const char *) { return false; }
bool noEvent(XEvent *) { return false; }
bool noDrop(char *, size_t) { return false; }
bool noChild(int, int) { return false; }
// Without a connection list a description asked for is never found.
int noConnections(const char *description) {
    if (!description || !*description) return CSM_DESC_NONE;
    host_error(E_CSM_CONNECTION_NOTFOUND, REPORT_OK, description, nullptr);
    return CSM_DESC_NOT_FOUND;
}

// Until the main window exists, the shell holds a bare form so that it can be
// realized and mapped.
Widget bareMainForm(Widget shell) {
    return XtVaCreateWidget("yraMainForm", coreWidgetClass, shell, XtNwidth, 480, XtNheight, 320, nullptr);
}

} // namespace

CSMHooks g_csmHooks = {
    noop,         // BIniLoad
    noop,         // MemIniLoad
    noAsock,      // AsockLoad
    noopFd,       // CSMSigInit
    noopWidget,   // CreateCSMXResources
    noopWidget,   // MessagesInit
    noopWidget,   // NCSXProxyAuthInit
    noopWidget,   // NCSXLmaAuthInit
    noPath,       // IsYRAFile
    noopWidget,   // CSMShowSplash
    noopWidget,   // CSMRemoveSplash
    noop,         // InstallStartupSection
    noop,         // SetupIgnoredErrors
    noop,         // LMAInit
    noopDisplay,  // UDT_init
    noop,         // ReadClientSettings
    noop,         // AttemptFileLaunch
    noop,         // SetLastViewForLaunchOnly
    no,           // LastViewIsAgent
    noop,         // ClearCommandPending
    bareMainForm, // CreateMainWindow
    noopWidget,   // BuildDialogs
    noopBool,     // MakeViewLMA
    noop,         // ccRefreshCB
    noopWidget,   // DNDinitialise
    noConnections, // MainReadConnections
    noopInts,     // LMA_ReadConfiguration
    noChild,      // ChildExited
    no,           // PopupOnExit
    noopRedirect, // SetupContentRedirection
    no,           // PendingArrowEvents
    noEvent,      // DNDcheckEvent
    noDrop,       // DNDreceiveDrop
    noop,         // HandleDroppedFile
    no,           // ccIsActive
    noop,         // ccIccCommandRet
    noop,         // ccRefresh
    noop,         // ccPopulateLists
    noop,         // ccSessionStatus
    noEvent,      // UDT_indirect_launch
    noopRetry,    // LogonRetry
    no,           // LogonCancelled
    no,           // AgentViewShown
    noop,         // RelayoutAgentIcons
    noop,         // LMAExit
    noop,         // DNDfinalise
};
