// The program's own X event loop. Every event, including those taken while
// the list views replay arrow keys, passes the same filter before dispatch,
// so that no drop, Connection Center change or launch hand-over is lost.
#include "app/spine.h"
#include "app/startup_hooks.h"
#include "conncenter/cc_state.h"
#include "platform/csm_config.h"
#include "ui/messages.h"
#include "ui/window_records.h"

namespace {

int g_lastShellHeight = -1;

// Steps that may consume an event before dispatch; true when consumed.
bool consumedBeforeDispatch(XEvent *event) {
    // A drag's messages are the receiver's alone: never dispatched.
    if (g_csmHooks.DNDcheckEvent(event)) {
        char name[4105];
        if (g_csmHooks.DNDreceiveDrop(name, sizeof name)) {
            SetDroppedFileName(name);
            g_csmHooks.HandleDroppedFile();
        }
        return true;
    }
    if (g_csmHooks.ccIsActive() && event->type == PropertyNotify &&
        event->xproperty.window == RootWindow(event->xproperty.display, 0)) {
        Atom a = event->xproperty.atom;
        if (a == ccData.atoms[CC_ATOM_ICC_COMMAND_RETURN]) {
            if (event->xproperty.state == PropertyNewValue) g_csmHooks.ccIccCommandRet();
        } else if (a == ccData.atoms[CC_ATOM_SESSION_LIST] || a == ccData.atoms[CC_ATOM_PUBAPP_LIST]) {
            g_csmHooks.ccRefresh();
            g_csmHooks.ccPopulateLists();
        } else if (a == ccData.atoms[CC_ATOM_SESSION_STATUS]) {
            g_csmHooks.ccSessionStatus();
        }
    }
    if (event->type == SelectionRequest && g_csmHooks.UDT_indirect_launch(event)) return true;
    return false;
}

void afterDispatch(XEvent *event) {
    if (retryInfo[0]) {
        unsigned char request[4] = {retryInfo[0], retryInfo[1], retryInfo[2], retryInfo[3]};
        retryInfo[0] = 0;
        retryInfo[3] = 0;
        g_csmHooks.LogonRetry(request);
    }
    if (CSMIsLaunchOnly() && CSMconfig.launchInProgress && g_csmHooks.LogonCancelled()) CSMexit(0);
    if (CSMconfig.windowsBuilt && g_csmHooks.AgentViewShown() && event->type == ConfigureNotify && yraDialog &&
        yraDialog->shell && XtIsRealized(yraDialog->shell) && event->xconfigure.window == XtWindow(yraDialog->shell)) {
        if (event->xconfigure.height != g_lastShellHeight) g_csmHooks.RelayoutAgentIcons();
        g_lastShellHeight = event->xconfigure.height;
    }
}

void handle(XEvent *event) {
    if (consumedBeforeDispatch(event)) return;
    XtDispatchEvent(event);
    // X errors are only recorded by the handler; they are shown from here.
    XMReportPendingXErrors(event->xany.display);
    afterDispatch(event);
}

} // namespace

extern "C" void CSMEventLoop(void) {
    XtAppContext app = yraDialog->appContext;
    retryInfo[0] = 0;
    for (;;) {
        XEvent event;
        while (g_csmHooks.PendingArrowEvents()) {
            XtInputMask pending = XtAppPending(app);
            if (pending & XtIMXEvent) {
                XtAppNextEvent(app, &event);
                handle(&event);
            } else if (pending) {
                XtAppProcessEvent(app, pending);
            }
        }
        XtAppNextEvent(app, &event);
        handle(&event);
    }
}
