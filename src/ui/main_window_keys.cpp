// The main window's keyboard navigation: the arrow keys on the agent view's
// icons, replayed one move per pass of the event loop, and Tab between the
// toolbar, the list and the icons.
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/window_records.h"

#include <Xm/List.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <algorithm>
#include <deque>
#include <vector>

using namespace qz::ui::mainwin;

namespace {

// ---- arrow keys on the agent view's icons

std::deque<int> g_arrowMoves; // -1 up, +1 down

void MoveSelection(int delta) {
    int count = 0, top = 0, visible = 0;
    Widget desc = R()->listConnectionsDesc;
    XtVaGetValues(desc, XmNitemCount, &count, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    int pos = SelectedRow();
    if (pos <= 0 || count <= 0) return;
    int next = std::clamp(pos + delta, 1, count);
    if (next == pos) return;
    // One row of scrolling at the top or bottom edge.
    if (next < top) XmListSetPos(desc, next);
    if (visible > 0 && next >= top + visible) XmListSetBottomPos(desc, next);
    SelectListItem(next, false);
    Remembered() = next;
    ShowApplicationIcons(SetListSpacing(true));
    XtVaGetValues(desc, XmNtopItemPosition, &top, nullptr);
    Widget icon = IconButton(next - top);
    if (icon && XtIsManaged(icon)) XmProcessTraversal(icon, XmTRAVERSE_CURRENT);
}

// Only the icons queue their moves: the list moves its own selection.
void ArrowKeyEH(Widget w, XtPointer, XEvent *event, Boolean *cont) {
    if (event->type != KeyPress || !R()->agentView || !IsIcon(w)) return;
    KeySym sym = XLookupKeysym(&event->xkey, 0);
    if (sym == XK_Up || sym == XK_KP_Up) {
        g_arrowMoves.push_back(-1);
        *cont = False;
    } else if (sym == XK_Down || sym == XK_KP_Down) {
        g_arrowMoves.push_back(1);
        *cont = False;
    }
}
// ---- Tab between the toolbar, the list and the icons

std::vector<Widget> TabRing() {
    YraDialog *r = R();
    if (r->agentView) {
        std::vector<Widget> ring = {r->listConnectionsDesc, r->yraConnectIcon};
        Widget first = IconButton(0);
        if (first && XtIsManaged(first)) ring.push_back(first);
        return ring;
    }
    return {r->yraNewIcon, r->listConnectionsDesc, r->yraConnectIcon};
}

void TabKeyEH(Widget w, XtPointer, XEvent *event, Boolean *cont) {
    if (event->type != KeyPress) return;
    KeySym sym = XLookupKeysym(&event->xkey, 0);
    bool back = (event->xkey.state & ShiftMask) != 0;
    if (sym == XK_ISO_Left_Tab) back = true;
    else if (sym != XK_Tab) return;
    std::vector<Widget> ring = TabRing();
    // An icon of the column counts as the column.
    auto at = std::find(ring.begin(), ring.end(), w);
    int index = at == ring.end() ? int(ring.size()) - 1 : int(at - ring.begin());
    int n = int(ring.size());
    for (int step = 1; step <= n; ++step) {
        Widget next = ring[((index + (back ? -step : step)) % n + n) % n];
        if (Focusable(next)) {
            XmProcessTraversal(next, XmTRAVERSE_CURRENT);
            break;
        }
    }
    *cont = False;
}
} // namespace

namespace qz::ui::mainwin {

void ClearArrowMoves() { g_arrowMoves.clear(); }

bool Focusable(Widget w) { return w && XtIsManaged(w) && XtIsSensitive(w); }

} // namespace qz::ui::mainwin

extern "C" {

void SetUpDownArrowControl(Widget widget) {
    if (widget) XtInsertEventHandler(widget, KeyPressMask, False, ArrowKeyEH, nullptr, XtListHead);
}

void SetTabControl(Widget widget) {
    if (widget) XtInsertEventHandler(widget, KeyPressMask, False, TabKeyEH, nullptr, XtListHead);
}

bool PendingArrowEvents(void) {
    if (g_arrowMoves.empty() || !Built()) return false;
    int delta = g_arrowMoves.front();
    g_arrowMoves.pop_front();
    MoveSelection(delta);
    return !g_arrowMoves.empty();
}

} // extern "C"
