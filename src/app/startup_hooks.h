// The calls that the startup sequence, the event loop and CSMexit make into
// subsystems that are built later. Each slot starts as a do-nothing default
// (startup_hooks.cpp); a subsystem that exists plugs its real function in
// CSMInstallHooks(), so the program runs end to end at every stage.
//
// Slots still on their defaults are the work of later subsystems: see the list
// in startup_hooks.cpp.
#pragma once

#include <X11/Intrinsic.h>

enum { CSM_DESC_NONE = 0, CSM_DESC_STARTED = 1, CSM_DESC_NOT_FOUND = 2, CSM_DESC_START_FAILED = 3 };

struct CSMHooks {
    // Startup, in the order the sequence calls them.
    void (*BIniLoad)();                         // buffered INI table
    void (*MemIniLoad)();                       // in-memory INI table
    void *(*AsockLoad)();                       // socket interface table, registered as "VLMASOCK"
    void (*CSMSigInit)(int sigpipeWriteFd);     // child-exit handler
    void (*CreateCSMXResources)(Widget shell);  // logo pixmap of the Connection Center
    void (*MessagesInit)(Widget shell);         // language texts, error tree, boxes, yes/no box
    void (*NCSXProxyAuthInit)(Widget shell);    // proxy credentials dialog
    void (*NCSXLmaAuthInit)(Widget shell);      // agent credentials dialog
    bool (*IsYRAFile)(const char *path);        // a connection file ("[ApplicationServers]")
    void (*CSMShowSplash)(Widget shell);
    void (*CSMRemoveSplash)(Widget shell);
    void (*InstallStartupSection)();            // QZClient of qzclient.ini + module.ini
    void (*SetupIgnoredErrors)();
    void (*LMAInit)();
    void (*UDT_init)(Display *display);
    void (*ReadClientSettings)();
    void (*AttemptFileLaunch)();
    void (*SetLastViewForLaunchOnly)();         // lmaLastView = true in launch-only mode
    bool (*LastViewIsAgent)();                  // lmaLastView
    void (*ClearCommandPending)();              // the Connection Center's command-pending flag
    Widget (*CreateMainWindow)(Widget shell);   // returns the main form
    void (*BuildDialogs)(Widget shell);         // properties, settings, Connection Center, ... shells
    void (*MakeViewLMA)(bool agentView);
    void (*ccRefreshCB)();
    void (*DNDinitialise)(Widget mainForm);
    // Reads the saved connections with the -desc description as the one looked
    // for, reporting one that is not found: CSM_DESC_STARTED ends the process.
    int (*MainReadConnections)(const char *description);
    void (*LMA_ReadConfiguration)(int first, int lastView1, int lastView2);
    bool (*ChildExited)(int pid, int status);   // main-loop side of the child-exit pipe; true: a session ended
    bool (*PopupOnExit)();                      // the popupOnExit setting
    void (*SetupContentRedirection)(int displayFd, const char *clientIni, const char *moduleIni);

    // Event loop.
    bool (*PendingArrowEvents)();
    bool (*DNDcheckEvent)(XEvent *event);
    bool (*DNDreceiveDrop)(char *buffer, size_t size);
    void (*HandleDroppedFile)();
    bool (*ccIsActive)();
    void (*ccIccCommandRet)();
    void (*ccRefresh)();
    void (*ccPopulateLists)();
    void (*ccSessionStatus)();
    bool (*UDT_indirect_launch)(XEvent *event);
    void (*LogonRetry)(const unsigned char retryInfo[4]);
    bool (*LogonCancelled)();                   // LastYraLogonStatus() says cancelled
    bool (*AgentViewShown)();
    void (*RelayoutAgentIcons)();               // ShowApplicationIcons(SetListSpacing(lmaLastView))

    // CSMexit.
    void (*LMAExit)();
    void (*DNDfinalise)();
};

extern CSMHooks g_csmHooks;

// Plugs the subsystems that exist into g_csmHooks; called once by main.
void CSMInstallHooks();
