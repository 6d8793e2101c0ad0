/*
 * Runs modal dialogs in a nested Xt event loop, places them, and drains pending X events on
 * request. A dialog is laid out unmapped, centred, popped up with an exclusive grab, and taken
 * down once its callback sets the done flag or the widget is destroyed. The depth counter covers
 * nested loops and lets other code postpone work until the outermost one has ended.
 */
#include "ui/modal_loop.h"

#include <Xm/Xm.h>
#include <poll.h>

#include "ui/message_boxes.h"

namespace {

int g_loopDepth = 0;

void MarkDestroyedCB(Widget, XtPointer client, XtPointer) { *static_cast<bool *>(client) = true; }

} // namespace

extern "C" {

int XDialogLoopDepth(void) { return g_loopDepth; }

void XDialogEventLoop(Widget dialog, bool *done, XtCallbackProc, bool resizable) {
    *done = false;
    Widget shell = XtParent(dialog);
    XtAppContext app = XtWidgetToApplicationContext(dialog);
    Display *display = XtDisplay(dialog);

    // Managing the dialog computes its size, which centring needs. It stays unmapped meanwhile, so
    // it does not appear first in the wrong place.
    XtVaSetValues(dialog, XmNmappedWhenManaged, False, nullptr);
    XtManageChild(dialog);
    XMCenterDialog(dialog);
    XtVaSetValues(dialog, XmNmappedWhenManaged, True, nullptr);
    XtPopup(shell, XtGrabExclusive);
    if (!resizable) {
        Dimension w = 0, h = 0;
        XtVaGetValues(shell, XmNwidth, &w, XmNheight, &h, nullptr);
        // Equal minimum and maximum sizes keep the window manager from resizing the shell.
        XtVaSetValues(shell, XmNminWidth, w, XmNmaxWidth, w, XmNminHeight, h, XmNmaxHeight, h, nullptr);
    }

    // A dialog destroyed while up (its parent went away) ends the loop.
    bool destroyed = false;
    // The flag is a local of this call, so the callback has to be removed before a normal return.
    XtAddCallback(dialog, XmNdestroyCallback, MarkDestroyedCB, &destroyed);
    ++g_loopDepth;
    struct pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
    while (!*done && !destroyed) {
        // Bounded, so that an input source that is always ready cannot hold the loop.
        for (int i = 0; i < 1000 && !*done && XtAppPending(app); ++i) XtAppProcessEvent(app, XtIMAll);
        // Requests are sent out before the wait, or the user could be looking at a window that is
        // not drawn yet.
        XFlush(display);
        if (*done || destroyed) break;
        if (XtAppPending(app)) continue;
        // Only the X connection is watched here. The 100 ms limit lets Xt timers and other inputs
        // get their turn when the connection is silent.
        poll(&pfd, 1, 100);
    }
    --g_loopDepth;
    // The widgets are gone together with their callbacks, so neither dialog nor shell may be
    // touched.
    if (destroyed) return;
    XtRemoveCallback(dialog, XmNdestroyCallback, MarkDestroyedCB, &destroyed);
    XtUnmanageChild(dialog);
    XtPopdown(shell);
}

void XMCenterDialog(Widget dialog) {
    Widget shell = XtIsShell(dialog) ? dialog : XtParent(dialog);
    Widget parent = XtParent(shell);
    Dimension w = 0, h = 0;
    XtVaGetValues(dialog, XmNwidth, &w, XmNheight, &h, nullptr);
    Screen *screen = XtScreen(dialog);
    int x, y;
    if (parent && XtIsRealized(parent)) {
        Position px = 0, py = 0;
        Dimension pw = 0, ph = 0;
        XtTranslateCoords(parent, 0, 0, &px, &py);
        XtVaGetValues(parent, XmNwidth, &pw, XmNheight, &ph, nullptr);
        // A parent at x 100 and 800 wide puts a dialog 300 wide at 100 + (800 - 300) / 2 = 350. A
        // dialog larger than its parent may come out negative and is moved to 0 below.
        x = px + (int(pw) - int(w)) / 2;
        y = py + (int(ph) - int(h)) / 2;
    } else {
        x = (WidthOfScreen(screen) - int(w)) / 2;
        y = (HeightOfScreen(screen) - int(h)) / 2;
    }
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    XtVaSetValues(dialog, XmNx, Position(x), XmNy, Position(y), nullptr);
}

void NCSXEventProcess(void) {
    if (!XMTopShell()) return;
    XtAppContext app = XtWidgetToApplicationContext(XMTopShell());
    // Timers and other inputs are left waiting. The bound ends the call even if handlers keep
    // producing new events.
    for (int i = 0; i < 10000 && (XtAppPending(app) & XtIMXEvent); ++i) XtAppProcessEvent(app, XtIMXEvent);
}

} // extern "C"
