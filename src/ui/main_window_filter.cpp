// The filter above the main window's lists: typing narrows both lists to the
// saved connections whose description or server holds the text. Only the
// lists shown change; the file, the connection list and its order do not.
// The remembered positions stay positions in the connection list; rows and
// positions are translated here.
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/window_records.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/connection_list.h"
#include "ui/list_filter.h"

using namespace qz::ui::mainwin;

namespace {

qz::ui::ListFilter g_filter;
bool g_stale = true;              // the list changed since the filter read it
std::vector<XmString> g_desc, g_serv; // one per node, made when the filter reads the list
std::vector<int> g_rows;          // 0-based positions shown, when filtered
bool g_filtered = false;
bool g_typing = false;            // a refill caused by the filter text itself

void FreeStrings() {
    for (XmString s : g_desc) XmStringFree(s);
    for (XmString s : g_serv) XmStringFree(s);
    g_desc.clear();
    g_serv.clear();
}

void ReadList(ConnListNode *head) {
    FreeStrings();
    std::vector<std::pair<std::string, std::string>> rows;
    for (ConnListNode *n = head; n; n = n->next) {
        rows.emplace_back(n->description, n->address);
        g_desc.push_back(XmStringCreateLocalized(n->description));
        g_serv.push_back(XmStringCreateLocalized(n->address));
    }
    g_filter.Reset(rows);
    g_stale = false;
}

std::string FilterText() {
    if (!R()->listFilterText) return std::string();
    char *t = XmTextFieldGetString(R()->listFilterText);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
}

void FilterChangedCB(Widget, XtPointer, XtPointer) {
    if (!Built() || R()->agentView) return;
    g_typing = true;
    ShowList(connlistHead);
    g_typing = false;
    SensitiveMenus();
}

void FilterActivateCB(Widget w, XtPointer c, XtPointer d) {
    if (SelectedRow() > 0) EntryConnectCB(w, c, d);
}

void MoveRow(int delta) {
    Widget desc = R()->listConnectionsDesc;
    int count = 0;
    XtVaGetValues(desc, XmNitemCount, &count, nullptr);
    int *positions = nullptr, n = 0;
    int row = 0;
    if (XmListGetSelectedPos(desc, &positions, &n) && n > 0) row = positions[0];
    XtFree(reinterpret_cast<char *>(positions));
    int next = std::clamp(row + delta, 1, std::max(count, 1));
    if (count == 0 || next == row) return;
    int pos = RowToPosition(next);
    SelectListItem(pos, false);
    Remembered() = pos;
    NoteSelectedEntry(pos);
}

// In the field: Escape empties it (and, empty, gives the keys back to the
// list), Up and Down move the list's selection, Tab goes to the list.
void FieldKeyEH(Widget, XtPointer, XEvent *event, Boolean *cont) {
    if (event->type != KeyPress) return;
    KeySym sym = XLookupKeysym(&event->xkey, 0);
    Widget field = R()->listFilterText;
    switch (sym) {
    case XK_Escape: {
        char *t = XmTextFieldGetString(field);
        bool empty = !t || !*t;
        XtFree(t);
        if (empty)
            XmProcessTraversal(R()->listConnectionsDesc, XmTRAVERSE_CURRENT);
        else
            XmTextFieldSetString(field, const_cast<char *>(""));
        break;
    }
    case XK_Up:
    case XK_KP_Up: MoveRow(-1); break;
    case XK_Down:
    case XK_KP_Down: MoveRow(1); break;
    case XK_Tab:
    case XK_ISO_Left_Tab: XmProcessTraversal(R()->listConnectionsDesc, XmTRAVERSE_CURRENT); break;
    default: return;
    }
    *cont = False;
}

// Ctrl+F, or "/" outside the field, takes the focus to the field.
void FocusKeyEH(Widget, XtPointer, XEvent *event, Boolean *cont) {
    if (event->type != KeyPress || !Built() || R()->agentView) return;
    KeySym sym = XLookupKeysym(&event->xkey, 0);
    bool ctrl = (event->xkey.state & ControlMask) != 0;
    if ((sym == XK_f && ctrl) || (sym == XK_slash && !ctrl) || sym == XK_KP_Divide) {
        XmProcessTraversal(R()->listFilterText, XmTRAVERSE_CURRENT);
        *cont = False;
    }
}

} // namespace

namespace qz::ui::mainwin {

void BuildFilter(YraDialog *r) {
    r->filterForm = XtVaCreateManagedWidget("filterForm", xmFormWidgetClass, r->mainWinForm, XmNtopAttachment,
                                            XmATTACH_WIDGET, XmNtopWidget, r->toolbarForm, XmNleftAttachment,
                                            XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    r->listFilterLabel = XtVaCreateManagedWidget("listFilterLabel", xmLabelWidgetClass, r->filterForm,
                                                 XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                                 XmNleftAttachment, XmATTACH_FORM, nullptr);
    r->listFilterText = XtVaCreateManagedWidget(
        "listFilterText", xmTextFieldWidgetClass, r->filterForm, XmNtopAttachment, XmATTACH_FORM,
        XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r->listFilterLabel,
        XmNrightAttachment, XmATTACH_FORM, XmNmaxLength, 64, XmNtraversalOn, True, nullptr);
    XtAddCallback(r->listFilterText, XmNvalueChangedCallback, FilterChangedCB, nullptr);
    XtAddCallback(r->listFilterText, XmNactivateCallback, FilterActivateCB, nullptr);
    XtInsertEventHandler(r->listFilterText, KeyPressMask, False, FieldKeyEH, nullptr, XtListHead);
}

void AddFilterFocusKeys(Widget w) {
    if (w) XtInsertEventHandler(w, KeyPressMask, False, FocusKeyEH, nullptr, XtListHead);
}

bool FilterActive() { return Built() && !R()->agentView && !FilterText().empty(); }

int FillLists(ConnListNode *head, int count) {
    YraDialog *r = R();
    if (!g_typing) g_stale = true;
    if (r->agentView) {
        g_filtered = false;
        g_rows.clear();
        ConnectListToMotif(r->listConnectionsDesc, r->listConnectionsServ, head, count);
        return count;
    }
    // The strings and folded texts are made once per list read, whether the
    // filter is in use or not, so that no key press pays for them.
    if (g_stale) ReadList(head);
    g_filtered = FilterActive();
    if (g_filtered) {
        g_rows = g_filter.Match(FilterText());
    } else {
        g_rows.resize(std::min(size_t(std::max(count, 0)), g_desc.size()));
        for (size_t i = 0; i < g_rows.size(); ++i) g_rows[i] = int(i);
    }
    std::vector<XmString> desc, serv;
    desc.reserve(g_rows.size());
    serv.reserve(g_rows.size());
    for (int i : g_rows) {
        desc.push_back(g_desc[size_t(i)]);
        serv.push_back(g_serv[size_t(i)]);
    }
    XtVaSetValues(r->listConnectionsDesc, XmNitems, desc.data(), XmNitemCount, int(desc.size()), nullptr);
    XtVaSetValues(r->listConnectionsServ, XmNitems, serv.data(), XmNitemCount, int(serv.size()), nullptr);
    int shown = int(g_rows.size());
    if (!g_filtered) g_rows.clear();
    return shown;
}

int RowToPosition(int row) {
    if (!g_filtered) return row;
    if (row < 1 || row > int(g_rows.size())) return 0;
    return g_rows[size_t(row - 1)] + 1;
}

int PositionToRow(int position) {
    if (!g_filtered) return position;
    auto at = std::lower_bound(g_rows.begin(), g_rows.end(), position - 1);
    if (at == g_rows.end() || *at != position - 1) return 0;
    return int(at - g_rows.begin()) + 1;
}

int ShownRows() {
    if (g_filtered) return int(g_rows.size());
    return SizeOfConnList(R()->agentView ? lmalistHead : connlistHead);
}

} // namespace qz::ui::mainwin
