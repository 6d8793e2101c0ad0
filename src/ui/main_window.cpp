// The main window's behaviour: filling and selecting the two lists, the
// commands of the menus and toolbar, the view switch and keyboard navigation.
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/window_records.h"

#include <Xm/DrawnB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "launch/session_launcher.h"
#include "model/client_settings.h"
#include "ui/settings_dialog.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "platform/report.h"
#include "ui/messages.h"

namespace {

bool NoProperties(int) { return false; }
void Nothing() {}
bool NoURL(const char *) { return false; }
void NoExit(int status) { std::exit(status); }
void NoActivate(int) {}
const char *TopFolder() { return "/"; }
void NoViewSetting(bool) {}
Pixmap NoIcon(ConnListNode *, Widget) { return None; }

YraDialog *R() { return yraDialog; }
bool Built() { return R() && R()->mainWindow; }

ConnListNode *CurrentHead() { return R()->agentView ? lmalistHead : connlistHead; }

int &Remembered() { return R()->agentView ? R()->selectedAgentItem : R()->selectedConnection; }

// The selected row of the description list, 0 when none.
int SelectedRow() {
    int *positions = nullptr, count = 0;
    int pos = 0;
    if (XmListGetSelectedPos(R()->listConnectionsDesc, &positions, &count) && count > 0) pos = positions[0];
    XtFree(reinterpret_cast<char *>(positions));
    return pos;
}

// The description of the selected saved connection; false when none.
bool SelectedDescription(char out[41]) {
    out[0] = '\0';
    int pos = SelectedRow();
    if (pos <= 0) pos = R()->selectedConnection;
    return DoesItemExist(connlistHead, pos - 1, out) != nullptr;
}

void SyncServerTop() {
    int top = 0;
    XtVaGetValues(R()->listConnectionsDesc, XmNtopItemPosition, &top, nullptr);
    int count = 0;
    XtVaGetValues(R()->listConnectionsServ, XmNitemCount, &count, nullptr);
    if (top >= 1 && top <= count) XmListSetPos(R()->listConnectionsServ, top);
}

void ReloadConnections(const char *description, bool *found) {
    bool f = false;
    ReadConnections(description, &f);
    if (found) *found = f;
}

// Reloads the entry by description and starts it; the lists follow the file.
void StartConnection(const char *description) {
    std::string d = description;
    bool found = false;
    ReloadConnections(d.c_str(), &found);
    if (found)
        MakeConnection(d.c_str(), false, nullptr);
    else
        host_error(E_CSM_CONNECTION_NOTFOUND, REPORT_OK, d.c_str(), nullptr);
    UpdateConnectList();
}

// The entry named by the selection, read into CurrentConnData.
bool ReloadSelected(std::string *description) {
    char d[41];
    if (!SelectedDescription(d)) return false;
    bool found = false;
    ReloadConnections(d, &found);
    if (!found) {
        host_error(E_CSM_CONNECTION_NOTFOUND, REPORT_OK, d, nullptr);
        UpdateConnectList();
        return false;
    }
    *description = d;
    return true;
}

void SelectByDescription(const char *description) {
    int index = ItemIndex(connlistHead, description);
    if (index >= 0) R()->selectedConnection = index + 1;
}

// A copy saved the way the properties dialog's OK saves it.
void SaveCopyWithoutDialog() {
    const char *name = CurrentConnData.description ? CurrentConnData.description : "";
    if (ItemIndex(connlistHead, name) >= 0) {
        host_error(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, name, nullptr);
        return;
    }
    std::string saved = name;
    if (!WriteConnData()) return;
    ReloadConnections(nullptr, nullptr);
    SelectByDescription(saved.c_str());
    UpdateConnectList();
}

std::string AppResource(const char *name, const char *fallback) {
    XtResource res = {const_cast<char *>(name), const_cast<char *>(name), XtRString, sizeof(String), 0, XtRString,
                      const_cast<char *>(fallback)};
    String value = nullptr;
    XtGetApplicationResources(R()->shell, &value, &res, 1, nullptr, 0);
    return value ? value : fallback;
}

void SetLabel(Widget w, const std::string &text) {
    XmString xs = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XtVaSetValues(w, XmNlabelString, xs, nullptr);
    XmStringFree(xs);
}

void Show(Widget w, bool on) {
    if (!w) return;
    if (on)
        XtManageChild(w);
    else
        XtUnmanageChild(w);
}

// ---- arrow keys on the agent view's icons

std::deque<int> g_arrowMoves; // -1 up, +1 down

Widget IconButton(int index);
int g_iconsShown = 0;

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

bool IsIcon(Widget w);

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

bool Focusable(Widget w) { return w && XtIsManaged(w) && XtIsSensitive(w); }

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

// ---- the icon column

std::vector<Widget> g_iconButtons;

bool IsIcon(Widget w) { return std::find(g_iconButtons.begin(), g_iconButtons.end(), w) != g_iconButtons.end(); }

Widget IconButton(int index) {
    return index >= 0 && index < int(g_iconButtons.size()) ? g_iconButtons[index] : nullptr;
}

void IconActivateCB(Widget w, XtPointer, XtPointer) {
    int top = 0;
    XtVaGetValues(R()->listConnectionsDesc, XmNtopItemPosition, &top, nullptr);
    auto it = std::find(g_iconButtons.begin(), g_iconButtons.end(), w);
    if (it == g_iconButtons.end()) return;
    int pos = top + int(it - g_iconButtons.begin());
    SelectListItem(pos, false);
    R()->selectedAgentItem = pos;
    g_mainWindowHooks.AgentActivate(pos);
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

void ScrollBarCB(Widget, XtPointer, XtPointer) {
    SyncServerTop();
    if (R()->agentView) ShowApplicationIcons(SetListSpacing(true));
}

short g_originalMargin = -1;

bool g_firstView = true;

} // namespace

MainWindowHooks g_mainWindowHooks = {
    NoProperties, Nothing, NoURL,   Nothing, NoExit,  Nothing,   Nothing,       Nothing, Nothing,
    NoActivate,   Nothing, Nothing, Nothing, Nothing, TopFolder, NoViewSetting, NoIcon,
};

extern "C" {

Widget CSMCreateMainWindow(Widget shell) { return CreateyraDialog(shell, yraDialog); }

int MainSelectedPosition(int view) {
    if (!R()) return 1;
    return view ? R()->selectedAgentItem : R()->selectedConnection;
}

void SetMainSelectedPosition(int view, int position) {
    if (!R()) return;
    (view ? R()->selectedAgentItem : R()->selectedConnection) = position;
}

bool MainAgentViewShown(void) { return Built() && R()->agentView; }

void ConnectListToMotif(Widget descList, Widget servList, ConnListNode *head, int count) {
    std::vector<XmString> desc, serv;
    desc.reserve(size_t(std::max(count, 0)));
    serv.reserve(size_t(std::max(count, 0)));
    for (ConnListNode *n = head; n && int(desc.size()) < count; n = n->next) {
        desc.push_back(XmStringCreateLocalized(n->description));
        serv.push_back(XmStringCreateLocalized(n->address));
    }
    XtVaSetValues(descList, XmNitems, desc.data(), XmNitemCount, int(desc.size()), nullptr);
    XtVaSetValues(servList, XmNitems, serv.data(), XmNitemCount, int(serv.size()), nullptr);
    for (XmString s : desc) XmStringFree(s);
    for (XmString s : serv) XmStringFree(s);
}

void SelectListItem(int position, bool notify) {
    if (!Built()) return;
    Widget desc = R()->listConnectionsDesc;
    int count = 0, top = 0, visible = 0;
    XtVaGetValues(desc, XmNitemCount, &count, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    if (position < 1 || position > count) return;
    if (position < top)
        XmListSetPos(desc, position);
    else if (visible > 0 && position >= top + visible)
        XmListSetBottomPos(desc, position);
    XmListSelectPos(R()->listConnectionsServ, position, False);
    XmListSelectPos(desc, position, notify ? True : False);
    SyncServerTop();
}

void ShowList(ConnListNode *head) {
    if (!Built()) return;
    YraDialog *r = R();
    int count = SizeOfConnList(head);
    ConnectListToMotif(r->listConnectionsDesc, r->listConnectionsServ, head, count);
    XtSetSensitive(r->entryConn2, count > 0);
    XtSetSensitive(r->yraConnectIcon, count > 0);
    int &pos = Remembered();
    if (pos < 1) pos = 1;
    if (count > 0) {
        if (pos > count) pos = count;
        SelectListItem(pos, false);
        char d[41];
        // The current entry follows the selection in the connection view only.
        if (!r->agentView && DoesItemExist(head, pos - 1, d)) qz::model::SetConnDescription(&CurrentConnData, d);
    }
    if (r->agentView) ShowApplicationIcons(SetListSpacing(true));
}

void UpdateConnectList(void) {
    if (!Built()) return;
    int count = SizeOfConnList(connlistHead);
    YraDialog *r = R();
    r->selectedConnection = std::clamp(r->selectedConnection, 1, std::max(count, 1));
    SensitiveMenus();
    if (!r->agentView) ShowList(connlistHead);
}

void SensitiveMenus(void) {
    if (!Built()) return;
    YraDialog *r = R();
    if (r->agentView) {
        bool any = SizeOfConnList(lmalistHead) > 0;
        Widget off[] = {r->yraNewIcon, r->yracopyIcon, r->yraDeleteIcon, r->yraEditIcon};
        for (Widget w : off) XtSetSensitive(w, False);
        XtSetSensitive(r->yraConnectIcon, any);
        XtSetSensitive(r->entryConn2, any);
        return;
    }
    bool any = SizeOfConnList(connlistHead) > 0;
    XtSetSensitive(r->entryNew, True);
    XtSetSensitive(r->yraNewIcon, True);
    Widget follow[] = {r->entryCopy, r->entryDelete, r->entryProp, r->entryConn2,
                       r->yracopyIcon, r->yraDeleteIcon, r->yraEditIcon, r->yraConnectIcon};
    for (Widget w : follow) XtSetSensitive(w, any);
}

void SetMainWindowSensitive(bool on) {
    if (Built()) XtSetSensitive(R()->mainWindow, on);
}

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
    // Rows as high as the icon buttons beside them.
    Widget first = IconButton(0) ? IconButton(0) : MakeIconButton(0);
    Dimension buttonHeight = 0;
    XtVaGetValues(first, XmNheight, &buttonHeight, nullptr);
    XmFontList fonts = nullptr;
    XtVaGetValues(desc, XmNfontList, &fonts, nullptr);
    XmString sample = XmStringCreateLocalized(const_cast<char *>("Ag"));
    Dimension textHeight = fonts ? XmStringHeight(fonts, sample) : 16;
    XmStringFree(sample);
    int spacing = std::max(1, int(buttonHeight) - int(textHeight));
    for (Widget l : lists) XtVaSetValues(l, XmNlistSpacing, Dimension(spacing), nullptr);
    Dimension height = 0, margin = 0, shadow = 0, highlight = 0;
    XtVaGetValues(desc, XmNheight, &height, XmNlistMarginHeight, &margin, XmNshadowThickness, &shadow,
                  XmNhighlightThickness, &highlight, nullptr);
    int inner = int(height) - 2 * (int(margin) + int(shadow) + int(highlight));
    int pitch = int(textHeight) + spacing;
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
                picture = g_mainWindowHooks.AgentIconPixmap(node, b);
        }
        if (picture == None) picture = pxDownFolder;
        XtVaSetValues(b, XmNlabelPixmap, picture, nullptr);
        XtManageChild(b);
    }
    for (int i = shown; i < int(g_iconButtons.size()); ++i) XtUnmanageChild(g_iconButtons[i]);
    g_iconsShown = shown;
}

void RelayoutAgentIcons(void) {
    if (MainAgentViewShown()) ShowApplicationIcons(SetListSpacing(true));
}

void MakeViewLMA(int view) {
    if (!Built()) return;
    YraDialog *r = R();
    bool agent = view != 0;
    bool startup = g_firstView;
    g_firstView = false;
    ClientSettings.lmaLastView = agent ? 1 : 0;
    g_mainWindowHooks.SetViewRegSetting(agent);
    Widget focus = XmGetFocusWidget(r->mainWindow);
    if (focus && !startup) (r->agentView ? r->focusAgentView : r->focusConnectionView) = focus;
    g_arrowMoves.clear();
    r->agentView = agent;

    Widget connectionOnly[] = {r->entryNew, r->entryCopy, r->entryDelete, r->entryProp, r->entrySep1};
    Widget agentOnly[] = {r->refreshButton, r->viewmenuSeparator, r->entryLogoffLMA, r->entryDisconnectLMA,
                          r->entryReconnectLMA, r->entrySep2};
    for (Widget w : connectionOnly) Show(w, !agent);
    for (Widget w : agentOnly) Show(w, agent);
    const char *folder = agent ? g_mainWindowHooks.AgentFolder() : "/";
    bool folderBar = agent && folder && std::strcmp(folder, "/") != 0;
    if (folderBar) SetLabel(r->yraLMAFolder, folder);
    Show(r->folderForm, folderBar);
    Show(r->iconListForm, agent);
    Widget above = folderBar ? r->folderForm : r->toolbarForm;
    XtVaSetValues(r->listDescLabel, XmNtopWidget, above, nullptr);
    XtVaSetValues(r->listServLabel, XmNtopWidget, above, nullptr);
    if (agent) {
        XtVaSetValues(r->scrolledWindow, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r->iconListForm,
                      nullptr);
        XtVaSetValues(r->listDescLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r->iconListForm, nullptr);
        g_mainWindowHooks.AgentSetLoggedInState();
        if (!lmalistHead && !startup) g_mainWindowHooks.AgentReadConfiguration();
        ShowList(lmalistHead);
    } else {
        XtVaSetValues(r->scrolledWindow, XmNleftAttachment, XmATTACH_FORM, nullptr);
        XtVaSetValues(r->listDescLabel, XmNleftAttachment, XmATTACH_FORM, nullptr);
        SetListSpacing(false);
        if (!connlistHead && !startup) ReloadConnections(nullptr, nullptr);
        ShowList(connlistHead);
    }

    int visibleDesc = 0, visibleServ = 0;
    XtVaGetValues(r->listConnectionsDesc, XmNvisibleItemCount, &visibleDesc, nullptr);
    XtVaGetValues(r->listConnectionsServ, XmNvisibleItemCount, &visibleServ, nullptr);
    int visible = std::max(visibleDesc, visibleServ);
    if (visible > 0) {
        XtVaSetValues(r->listConnectionsDesc, XmNvisibleItemCount, visible, nullptr);
        XtVaSetValues(r->listConnectionsServ, XmNvisibleItemCount, visible, nullptr);
    }

    XmString entry = nullptr;
    std::string label = agent ? AppResource("LMAViewString", "Entry") : AppResource("connectionsString", "Entry");
    std::string mnemonic = agent ? AppResource("LMAViewMnemonic", "E") : AppResource("connectionsMnemonic", "E");
    entry = XmStringCreateLocalized(const_cast<char *>(label.c_str()));
    XtVaSetValues(r->entryMenu, XmNlabelString, entry, XmNmnemonic,
                  mnemonic.empty() ? NoSymbol : XStringToKeysym(mnemonic.substr(0, 1).c_str()), nullptr);
    XmStringFree(entry);
    SetLabel(r->listDescLabel, agent ? AppResource("LMAViewDescription", "Description")
                                     : AppResource("connectionsDescription", "Description"));
    SetLabel(r->listServLabel,
             agent ? AppResource("LMAViewServer", "Server") : AppResource("connectionsServer", "Server"));

    SensitiveMenus();
    XmToggleButtonSetState(r->connectionViewButton, !agent, False);
    XmToggleButtonSetState(r->lMAViewButton, agent, False);
    // A small nudge makes the scrolled window lay its list out again.
    Dimension w = 0;
    XtVaGetValues(r->scrolledWindow, XmNwidth, &w, nullptr);
    if (w > 1) {
        XtVaSetValues(r->scrolledWindow, XmNwidth, Dimension(w - 1), nullptr);
        XtVaSetValues(r->scrolledWindow, XmNwidth, w, nullptr);
    }
    Widget back = agent ? r->focusAgentView : r->focusConnectionView;
    if (Focusable(back)) XmProcessTraversal(back, XmTRAVERSE_CURRENT);
}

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

void AddCallbackToConnectionsScrollBar(void) {
    Widget bar = nullptr;
    XtVaGetValues(R()->scrolledWindow, XmNverticalScrollBar, &bar, nullptr);
    if (!bar) return;
    const char *reasons[] = {XmNvalueChangedCallback, XmNdragCallback, XmNincrementCallback,
                             XmNdecrementCallback, XmNpageIncrementCallback, XmNpageDecrementCallback,
                             XmNtoTopCallback, XmNtoBottomCallback};
    for (const char *reason : reasons) XtAddCallback(bar, reason, ScrollBarCB, nullptr);
}

void RegisterCloseHandler(Widget shell, XtCallbackProc callback, XtPointer closure) {
    if (!shell || !callback) return;
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell, del, callback, closure);
}

} // extern "C"

namespace {

void PopupButtonEH(Widget button, XtPointer closure, XEvent *event, Boolean *) {
    Widget menu = static_cast<Widget>(closure);
    if (event->type == ButtonPress) {
        unsigned int post = 0;
        // The menu's posting button, as its own resource says.
        String which = nullptr;
        XtVaGetValues(menu, XmNmenuPost, &which, nullptr);
        post = which && std::strstr(which, "Btn1") ? Button1 : which && std::strstr(which, "Btn2") ? Button2 : Button3;
        if (event->xbutton.button != post) return;
        XmMenuPosition(menu, &event->xbutton);
        XtManageChild(menu);
    } else if (event->type == KeyPress && XLookupKeysym(&event->xkey, 0) == XK_space) {
        Position x = 0, y = 0;
        XtTranslateCoords(button, 0, 0, &x, &y);
        XButtonPressedEvent at{};
        at.type = ButtonPress;
        at.x_root = x + 20;
        at.y_root = y + 18;
        XmMenuPosition(menu, &at);
        XtManageChild(menu);
    }
}

} // namespace

extern "C" void AddEventHandlersToPopupMenuButtons(Widget button, Widget menu) {
    if (button && menu) XtAddEventHandler(button, ButtonPressMask | KeyPressMask, False, PopupButtonEH, menu);
}

namespace qz::ui::mainwin {

void EntryNewCB(Widget, XtPointer, XtPointer) {
    InitializeNewUnixConnection();
    g_mainWindowHooks.OpenProperties(PROP_MODE_NEW);
}
void YraNewIconCB(Widget w, XtPointer c, XtPointer d) { EntryNewCB(w, c, d); }

void EntryCopyCB(Widget, XtPointer, XtPointer) {
    std::string description;
    if (R()->agentView || !ReloadSelected(&description)) return;
    if (!qz::model::MakeCopyOfCurrentConnection()) return;
    if (!g_mainWindowHooks.OpenProperties(PROP_MODE_COPY)) SaveCopyWithoutDialog();
}
void YraCopyIconCB(Widget w, XtPointer c, XtPointer d) { EntryCopyCB(w, c, d); }

void EntryDeleteCB(Widget, XtPointer, XtPointer) {
    char d[41];
    if (R()->agentView || !SelectedDescription(d)) return;
    if (!XYesNoConfirm("DoYouWantToDeleteSection", d, nullptr)) return;
    DeleteConnection(d);
    ReloadConnections(nullptr, nullptr);
    UpdateConnectList();
}
void YraDeleteIconCB(Widget w, XtPointer c, XtPointer d) { EntryDeleteCB(w, c, d); }

void EntryPropertiesCB(Widget, XtPointer, XtPointer) {
    std::string description;
    if (R()->agentView || !ReloadSelected(&description)) return;
    g_mainWindowHooks.OpenProperties(PROP_MODE_EDIT);
}
void YraEditIconCB(Widget w, XtPointer c, XtPointer d) { EntryPropertiesCB(w, c, d); }

void EntryConnectCB(Widget, XtPointer, XtPointer) {
    if (R()->agentView) {
        int pos = SelectedRow();
        if (pos > 0) g_mainWindowHooks.AgentActivate(pos);
        return;
    }
    char d[41];
    if (SelectedDescription(d)) StartConnection(d);
}
void YraConnectIconCB(Widget w, XtPointer c, XtPointer d) { EntryConnectCB(w, c, d); }

void EntryLogoffCB(Widget, XtPointer, XtPointer) { g_mainWindowHooks.AgentLogoff(); }
void EntryDisconnectCB(Widget, XtPointer, XtPointer) { g_mainWindowHooks.AgentDisconnect(); }
void EntryReconnectCB(Widget, XtPointer, XtPointer) { g_mainWindowHooks.AgentReconnect(); }

void EntryExitCB(Widget, XtPointer, XtPointer) {
    g_mainWindowHooks.DestroyTT();
    g_mainWindowHooks.Exit(0);
}

void ConnectionViewCB(Widget, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call);
    if (cbs && cbs->set && R()->agentView) MakeViewLMA(0);
}

void LMAViewCB(Widget, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call);
    if (cbs && cbs->set && !R()->agentView) MakeViewLMA(1);
}

void RefreshAppsCB(Widget, XtPointer, XtPointer) { g_mainWindowHooks.AgentRefresh(); }
void SettingsCB(Widget, XtPointer, XtPointer) { SettingsDialogOpen(); }
void ToolsCCCB(Widget, XtPointer, XtPointer) { g_mainWindowHooks.OpenConnectionCenter(); }
void ToolsClipsnapCB(Widget, XtPointer, XtPointer) { LaunchClipsnap(); }
void HelpAboutCB(Widget, XtPointer, XtPointer) { CSMAboutPopup(); }
void HelpDiagCB(Widget, XtPointer, XtPointer) { CSMDiagPopup(); }
void HelpVelmarCB(Widget, XtPointer, XtPointer) { g_mainWindowHooks.OpenURL(host_language_string(L_VELMAR_URL)); }
void YraUpFolderIconCB(Widget, XtPointer, XtPointer) {
    if (R()->agentView) g_mainWindowHooks.AgentUpFolder();
}

void ListConnectionsSingSelCB(Widget w, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmListCallbackStruct *>(call);
    if (!cbs || !Built()) return;
    YraDialog *r = R();
    int pos = cbs->item_position;
    char d[41];
    ConnListNode *node = DoesItemExist(CurrentHead(), pos - 1, d);
    if (!node) {
        host_error(E_CSM_CONNECTLIST_INVALID, REPORT_OK, nullptr, nullptr);
        ReloadConnections(nullptr, nullptr);
        if (r->agentView) g_mainWindowHooks.AgentRebuildList();
        ShowList(CurrentHead());
        SensitiveMenus();
        return;
    }
    SelectListItem(pos, false);
    if (r->agentView) ShowApplicationIcons(SetListSpacing(true));
    Remembered() = pos;
    if (w == r->listConnectionsServ) XmProcessTraversal(r->listConnectionsDesc, XmTRAVERSE_CURRENT);
    if (cbs->reason == XmCR_DEFAULT_ACTION) {
        if (r->agentView)
            g_mainWindowHooks.AgentActivate(pos);
        else
            StartConnection(d);
        return;
    }
    if (!r->agentView) qz::model::SetConnDescription(&CurrentConnData, d);
}

void FinishMainWindow(Widget shell, YraDialog *r) {
    SetUpDownArrowControl(r->yraNewIcon);
    SetUpDownArrowControl(r->yraConnectIcon);
    SetUpDownArrowControl(r->listConnectionsDesc);
    SetTabControl(r->yraNewIcon);
    SetTabControl(r->yraConnectIcon);
    SetTabControl(r->listConnectionsDesc);
    AddCallbackToConnectionsScrollBar();
    // The server list ends where the description list does, above its
    // horizontal scroll bar, so that both show the same rows.
    Widget hbar = nullptr;
    Dimension spacing = 0;
    XtVaGetValues(r->scrolledWindow, XmNhorizontalScrollBar, &hbar, XmNspacing, &spacing, nullptr);
    if (hbar) {
        Dimension h = 0;
        XtVaGetValues(hbar, XmNheight, &h, nullptr);
        XtVaSetValues(r->listConnectionsServ, XmNbottomOffset, int(h) + int(spacing), nullptr);
    }
    CSMAboutInit(shell);
    CSMDiagInit(shell);
    CSMDecorateShell(shell);
    CSMGlorifyButtons();
    SensitiveMenus();
}

} // namespace qz::ui::mainwin
