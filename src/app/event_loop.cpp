// The program's own X event loop. Every event, including those taken while
// the list views replay arrow keys, passes the same filter before dispatch,
// so that no drop, Connection Center change or launch hand-over is lost.
#include "agent/agent.h"
#include "app/spine.h"
#include "conncenter/cc_root_events.h"
#include "launch/file_launch.h"
#include "platform/csm_config.h"
#include "platform/process_exit.h"
#include "ui/dnd.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/window_records.h"

namespace {

int g_lastShellHeight = -1;

// Steps that may consume an event before dispatch; true when consumed.
bool consumedBeforeDispatch(XEvent *event) {
    // A drag's messages are the receiver's alone: never dispatched.
    if (DNDcheckEvent(event)) {
        char name[4105];
        if (DNDreceiveDrop(name, sizeof name)) {
            SetDroppedFileName(name);
            HandleDroppedFile();
        }
        return true;
    }
    ccRootPropertyChanged(event);
    if (event->type == SelectionRequest && UDT_indirect_launch(event)) return true;
    return false;
}

void afterDispatch(XEvent *event) {
    if (retryInfo[0]) {
        unsigned char request[4] = {retryInfo[0], retryInfo[1], retryInfo[2], retryInfo[3]};
        retryInfo[0] = 0;
        retryInfo[3] = 0;
        LogonRetry(request);
    }
    if (CSMIsLaunchOnly() && CSMconfig.launchInProgress && LogonCancelled()) CSMexit(0);
    if (CSMconfig.windowsBuilt && MainAgentViewShown() && event->type == ConfigureNotify && yraDialog &&
        yraDialog->shell && XtIsRealized(yraDialog->shell) && event->xconfigure.window == XtWindow(yraDialog->shell)) {
        if (event->xconfigure.height != g_lastShellHeight) RelayoutAgentIcons();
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
        while (PendingArrowEvents()) {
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
