// The agent view's icon column: one picture button beside each row of the
// list, the rows as high as the buttons.
#include "ui/agent_view_ui.h"
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/window_records.h"

#include <Xm/DrawnB.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/agent_port.h"
#include "model/connection_list.h"

using namespace qz::ui::mainwin;

namespace {

int g_iconsShown = 0;

std::vector<Widget> g_iconButtons;

void IconActivateCB(Widget w, XtPointer, XtPointer) {
    int top = 0;
    XtVaGetValues(R()->listConnectionsDesc, XmNtopItemPosition, &top, nullptr);
    auto it = std::find(g_iconButtons.begin(), g_iconButtons.end(), w);
    if (it == g_iconButtons.end()) return;
    int pos = top + int(it - g_iconButtons.begin());
    SelectListItem(pos, false);
    R()->selectedAgentItem = pos;
    g_agentPort.AgentActivate(pos);
}

Widget MakeIconButton(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "appIcon%d", index + 1);
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNpushButtonEnabled, True), ++n;
    XtSetArg(args[n], XmNlabelType, XmPIXMAP), ++n;
    if (!g_iconButtons.empty()) {
        Dimension w = 0, h = 0;
        XtVaGetValues(g_iconButtons[0], XmNwidth, &w, XmNheight, &h, nullptr);
        XtSetArg(args[n], XmNwidth, w), ++n;
        XtSetArg(args[n], XmNheight, h), ++n;
        XtSetArg(args[n], XmNrecomputeSize, False), ++n;
    }
    Widget b = XtCreateWidget(name, xmDrawnButtonWidgetClass, R()->rowcolumnIconList, args, n);
    XtAddCallback(b, XmNactivateCallback, IconActivateCB, nullptr);
    SetUpDownArrowControl(b);
    SetTabControl(b);
    g_iconButtons.push_back(b);
    return b;
}

short g_originalMargin = -1;
// The list's row pitch and where the first row's button starts, both in
// pixels, as SetListSpacing measured them last.
int g_pitch = 0;
int g_columnOffset = 0;

} // namespace

namespace qz::ui::mainwin {

bool IsIcon(Widget w) { return std::find(g_iconButtons.begin(), g_iconButtons.end(), w) != g_iconButtons.end(); }

Widget IconButton(int index) {
    return index >= 0 && index < int(g_iconButtons.size()) ? g_iconButtons[index] : nullptr;
}

} // namespace qz::ui::mainwin

extern "C" {

int SetListSpacing(bool agentView) {
    if (!Built()) return 0;
    Widget lists[] = {R()->listConnectionsDesc, R()->listConnectionsServ};
    if (!agentView) {
        for (Widget l : lists) {
            if (g_originalMargin >= 0) XtVaSetValues(l, XmNlistMarginHeight, Dimension(g_originalMargin), nullptr);
            XtVaSetValues(l, XmNlistSpacing, Dimension(0), nullptr);
        }
        return 0;
    }
    Widget desc = lists[0];
    if (g_originalMargin < 0) {
        Dimension m = 0;
        XtVaGetValues(desc, XmNlistMarginHeight, &m, nullptr);
        g_originalMargin = short(m);
    }
    // Rows as high as an icon button: its 32-pixel picture with a little room.
    if (!IconButton(0)) MakeIconButton(0);
    XmFontList fonts = nullptr;
    Dimension height = 0, margin = 0, shadow = 0, highlight = 0;
    XtVaGetValues(desc, XmNfontList, &fonts, XmNheight, &height, XmNlistMarginHeight, &margin, XmNshadowThickness,
                  &shadow, XmNhighlightThickness, &highlight, nullptr);
    XmString sample = XmStringCreateLocalized(const_cast<char *>("Ag"));
    const int textHeight = fonts ? int(XmStringHeight(fonts, sample)) : 16;
    XmStringFree(sample);
    const int rowHeight = textHeight + 2 * int(highlight);
    const int target = std::max(40, rowHeight + 4);
    int top = 0, items = 0;
    XtVaGetValues(desc, XmNtopItemPosition, &top, XmNitemCount, &items, nullptr);
    int pitch = target, firstCentre = int(margin) + int(shadow) + rowHeight / 2;
    // The list adds room of its own to each row: what it really draws is
    // read back from two visible rows, and the spacing corrected once.
    auto measure = [&](int spacing) {
        for (Widget l : lists) XtVaSetValues(l, XmNlistSpacing, Dimension(spacing), nullptr);
        pitch = rowHeight + spacing;
        Position x = 0, y1 = 0, y2 = 0;
        Dimension w = 0, h1 = 0, h2 = 0;
        if (XtIsRealized(desc) && items >= top + 1 && XmListPosToBounds(desc, top, &x, &y1, &w, &h1) &&
            XmListPosToBounds(desc, top + 1, &x, &y2, &w, &h2) && y2 > y1) {
            pitch = int(y2) - int(y1);
            firstCentre = int(y1) + int(h1) / 2;
        }
    };
    int spacing = std::max(1, target - rowHeight);
    measure(spacing);
    if (pitch != target && spacing + target - pitch >= 1) {
        spacing += target - pitch;
        measure(spacing);
    }
    g_pitch = pitch;
    // The icon column moves so that each button's centre is its row's
    // centre; it may start above the list's top, beside the heading.
    Position lx = 0, ly = 0, fx = 0, fy = 0;
    int offset = 0;
    Widget form = R()->iconListForm;
    if (XtIsRealized(desc) && XtIsRealized(form)) {
        int currentOffset = 0;
        XtVaGetValues(form, XmNtopOffset, &currentOffset, nullptr);
        XtTranslateCoords(desc, 0, 0, &lx, &ly);
        XtTranslateCoords(form, 0, 0, &fx, &fy);
        offset = int(ly) + firstCentre - pitch / 2 - (int(fy) - currentOffset);
    } else {
        offset = firstCentre - pitch / 2;
    }
    g_columnOffset = offset;
    const int inner = int(height) - 2 * (int(margin) + int(shadow) + int(highlight));
    if (pitch <= 0 || inner <= 0) return 0;
    int rows = inner / pitch;
    // A last row showing at least 80 per cent of itself counts.
    if ((inner % pitch) * 5 >= pitch * 4) ++rows;
    return rows;
}

void ShowApplicationIcons(int count) {
    if (!Built()) return;
    int top = 0, items = 0;
    XtVaGetValues(R()->listConnectionsDesc, XmNtopItemPosition, &top, XmNitemCount, &items, nullptr);
    int shown = std::clamp(std::min(count, items - top + 1), 0, 100000);
    if (g_pitch > 0) {
        XtVaSetValues(R()->rowcolumnIconList, XmNmarginHeight, Dimension(std::max(0, g_columnOffset)), XmNspacing,
                      Dimension(0), nullptr);
        XtVaSetValues(R()->iconListForm, XmNtopOffset, std::min(0, g_columnOffset), nullptr);
    }
    for (int i = 0; i < shown; ++i) {
        Widget b = IconButton(i) ? IconButton(i) : MakeIconButton(i);
        ConnListNode *node = DoesItemExist(lmalistHead, top - 1 + i, nullptr);
        Pixmap picture = None;
        if (node) {
            if (node->tag == -1)
                picture = pxDownFolder;
            else if (node->tag == -2)
                picture = pxUpFolder;
            else
                picture = AgentIconPixmap(b, g_agentPort.AgentIconText(node));
        }
        if (picture == None) picture = pxDownFolder;
        Pixmap before = None;
        XtVaGetValues(b, XmNlabelPixmap, &before, nullptr);
        XtVaSetValues(b, XmNlabelPixmap, picture, nullptr);
        // A drawn button paints its picture only when exposed.
        if (before != picture && XtIsRealized(b)) XClearArea(XtDisplay(b), XtWindow(b), 0, 0, 0, 0, True);
        // Every button exactly one row high, whatever its picture.
        if (g_pitch > 0) XtVaSetValues(b, XmNrecomputeSize, False, XmNheight, Dimension(g_pitch), nullptr);
        XtManageChild(b);
    }
    for (int i = shown; i < int(g_iconButtons.size()); ++i) XtUnmanageChild(g_iconButtons[i]);
    g_iconsShown = shown;
}

void RelayoutAgentIcons(void) {
    if (MainAgentViewShown()) ShowApplicationIcons(SetListSpacing(true));
}
} // extern "C"
