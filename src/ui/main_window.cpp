// The main window's behaviour: filling and selecting the two lists, the
// commands of the menus and toolbar, and the view switch. The agent view's
// icon column and the keyboard navigation have files of their own.
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/window_records.h"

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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "conncenter/cc_window.h"
#include "launch/content_redirection.h"
#include "launch/session_launcher.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "ui/messages.h"
#include "ui/props_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/tooltips.h"

namespace qz::ui::mainwin {

// Runs the main window once its widgets exist: two parallel Motif lists show either the saved
// connections or the agent's entries, and the record behind R() holds the current view and a
// remembered position for each view. Positions count entries of the linked list from 1, while rows
// count what the list widgets display under the filter, so code that crosses between them goes
// through RowToPosition or PositionToRow. A command on a saved connection turns the selection into
// a description, reads the connections again, acts, and then refreshes through UpdateConnectList.
// MakeViewLMA switches views by changing the agentView flag, on which most of the other functions
// branch.
YraDialog *R() { return yraDialog; }
// CreateyraDialog stores mainWindow before it makes the child widgets, so true here does not yet
// mean that the lists and buttons exist.
bool Built() { return R() && R()->mainWindow; }

// Returns a reference, so an assignment through it updates the remembered position of the view now
// shown.
int &Remembered() { return R()->agentView ? R()->selectedAgentItem : R()->selectedConnection; }

// Despite the name, the result is a position in the full list, not a widget row. With no
// selection, row 0 goes through RowToPosition, and callers treat a result below 1 as nothing
// selected.
int SelectedRow() {
    int *positions = nullptr, count = 0;
    int pos = 0;
    if (XmListGetSelectedPos(R()->listConnectionsDesc, &positions, &count) && count > 0) pos = positions[0];
    // XmListGetSelectedPos allocates the array and the caller owns it. When there is no selection
    // the pointer stays null, which XtFree accepts.
    XtFree(reinterpret_cast<char *>(positions));
    return RowToPosition(pos);
}

// Takes a 1-based position, while DoesItemExist counts from 0, hence the minus one. In the agent
// view CurrentConnData is left alone, since its description belongs to a saved connection.
void NoteSelectedEntry(int position) {
    char d[41];
    if (!R()->agentView && DoesItemExist(connlistHead, position - 1, d))
        qz::model::SetConnDescription(&CurrentConnData, d);
}

} // namespace qz::ui::mainwin

using namespace qz::ui::mainwin;

namespace {

ConnListNode *CurrentHead() { return R()->agentView ? lmalistHead : connlistHead; }

// The description of the selected saved connection; false when none.
bool SelectedDescription(char out[41]) {
    // Leaves an empty string in the buffer on the paths that return before the lookup.
    out[0] = '\0';
    // A row selected in the widget wins. The remembered position stands in for it only while no
    // filter is active, because under a filter it may name an entry the user cannot see.
    int pos = SelectedRow();
    // With the filter showing nothing, nothing is chosen.
    if (pos <= 0 && !FilterActive()) pos = R()->selectedConnection;
    if (pos <= 0) return false;
    return DoesItemExist(connlistHead, pos - 1, out) != nullptr;
}

int TopOf(Widget list) {
    int top = 0;
    XtVaGetValues(list, XmNtopItemPosition, &top, nullptr);
    return top;
}

// Shows the same top row in `to` as in `from`.
void SyncTop(Widget from, Widget to) {
    int top = TopOf(from), count = 0;
    XtVaGetValues(to, XmNitemCount, &count, nullptr);
    // Skips a top row the target does not have, and does nothing when both lists are already
    // level. With the source at top row 7 and 5 items in the target, the target stays where it is.
    if (top >= 1 && top <= count && TopOf(to) != top) XmListSetPos(to, top);
}

void SyncServerTop() { SyncTop(R()->listConnectionsDesc, R()->listConnectionsServ); }

// A null description reloads the list without asking for an entry, and found may be null when the
// caller does not need the answer.
void ReloadConnections(const char *description, bool *found) {
    bool f = false;
    ReadConnections(description, &f);
    if (found) *found = f;
}

// Reloads the entry by description and starts it; the lists follow the file.
void StartConnection(const char *description) {
    // The copy keeps the name usable even if the reload replaces the storage that the caller's
    // pointer refers to.
    std::string d = description;
    bool found = false;
    ReloadConnections(d.c_str(), &found);
    if (found)
        MakeConnection(d.c_str(), false, nullptr);
    else
        host_error(E_CSM_CONNECTION_NOTFOUND, REPORT_OK, d.c_str(), nullptr);
    // Runs after success and failure alike, so an entry that has gone from the file also leaves
    // the lists.
    UpdateConnectList();
}

// The entry named by the selection, read into CurrentConnData.
bool ReloadSelected(std::string *description) {
    // Returns false silently when nothing is selected, but reports an entry that has vanished
    // since the list was shown and refreshes the lists. The output string is written only on
    // success.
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

// Changes the remembered position only; the widgets follow at the next UpdateConnectList. An
// unknown description leaves the position as it was.
void SelectByDescription(const char *description) {
    int index = ItemIndex(connlistHead, description);
    if (index >= 0) R()->selectedConnection = index + 1;
}

// A copy saved the way the properties dialog's OK saves it.
void SaveCopyWithoutDialog() {
    const char *name = CurrentConnData.description ? CurrentConnData.description : "";
    // A description already in use is refused before anything is written, because entries are
    // looked up by description.
    if (ItemIndex(connlistHead, name) >= 0) {
        host_error(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, name, nullptr);
        return;
    }
    // The name is kept apart from CurrentConnData, since it is needed again after the write and
    // the reload.
    std::string saved = name;
    if (!WriteConnData()) return;
    // The order matters: the reload brings the new entry into connlistHead, SelectByDescription
    // can then find its index, and UpdateConnectList selects that position in the widgets.
    ReloadConnections(nullptr, nullptr);
    SelectByDescription(saved.c_str());
    UpdateConnectList();
}

// Looks the text up among the application shell's resources, with the same string as resource name
// and class. The fallback serves as the resource's default and again if the lookup yields null.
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
    // The label keeps its own copy of the compound string, so this one must be released here.
    XmStringFree(xs);
}

void Show(Widget w, bool on) {
    if (!w) return;
    if (on)
        XtManageChild(w);
    else
        XtUnmanageChild(w);
}




// Either list's scroll bar moved (the description list's own is hidden:
// the server list's, at the right, serves both; the wheel over either list
// moves that list's bar): the other list follows.
void ScrollBarCB(Widget, XtPointer client, XtPointer) {
    // The client value tells which bar moved: null for the description list's, non-null for the
    // server list's, as AddCallbackToConnectionsScrollBar registers them.
    if (client)
        SyncTop(R()->listConnectionsServ, R()->listConnectionsDesc);
    else
        SyncServerTop();
    // The icon column is not part of either list, so it has to be laid out again whenever the top
    // row changes.
    if (R()->agentView) ShowApplicationIcons(SetListSpacing(true));
}

void AddScrollCallbacks(Widget bar, XtPointer client) {
    if (!bar) return;
    // Motif falls back to the value-changed callback for a step, page or end movement only when
    // that movement has no callback of its own. Registering each reason catches the movement in
    // either case.
    const char *reasons[] = {XmNvalueChangedCallback, XmNdragCallback, XmNincrementCallback,
                             XmNdecrementCallback, XmNpageIncrementCallback, XmNpageDecrementCallback,
                             XmNtoTopCallback, XmNtoBottomCallback};
    for (const char *reason : reasons) XtAddCallback(bar, reason, ScrollBarCB, client);
}

// True until the first MakeViewLMA call that finds the window built. That first call neither
// stores a focus widget nor reads an empty list.
bool g_firstView = true;

} // namespace

extern "C" {

Widget CSMCreateMainWindow(Widget shell) { return CreateyraDialog(shell, yraDialog); }

int MainSelectedPosition(int view) {
    if (!R()) return 1;
    return view ? R()->selectedAgentItem : R()->selectedConnection;
}

// Stores the number unchecked; ShowList brings it into range when it next shows that view.
void SetMainSelectedPosition(int view, int position) {
    if (!R()) return;
    (view ? R()->selectedAgentItem : R()->selectedConnection) = position;
}

bool MainAgentViewShown(void) { return Built() && R()->agentView; }

// Count is an upper limit, so a shorter linked list ends the loop early, and zero or a negative
// count empties both widgets. Both lists get the same number of items, which keeps each
// description level with its address.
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
    // The list widgets copy their items when the resources are set, so the originals are freed
    // here.
    for (XmString s : desc) XmStringFree(s);
    for (XmString s : serv) XmStringFree(s);
}

// Selects an entry in both lists and scrolls only as far as needed to show it. A position that the
// filter hides has no row, and the call then changes nothing.
void SelectListItem(int position, bool notify) {
    if (!Built()) return;
    Widget desc = R()->listConnectionsDesc;
    int count = 0, top = 0, visible = 0;
    XtVaGetValues(desc, XmNitemCount, &count, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    int row = PositionToRow(position);
    if (row < 1 || row > count) return;
    // With top row 5 and 10 visible rows, rows 5 to 14 are in view. Row 15 satisfies 15 >= 5 + 10
    // and becomes the bottom row, while row 3 would become the top one.
    if (row < top)
        XmListSetPos(desc, row);
    else if (visible > 0 && row >= top + visible)
        XmListSetBottomPos(desc, row);
    // The server list is selected without notification, so a notifying call runs the selection
    // callback once, from the description list. That callback calls back here with notify off,
    // which ends the chain.
    XmListSelectPos(R()->listConnectionsServ, row, False);
    XmListSelectPos(desc, row, notify ? True : False);
    // The scrolling above moved only the description list.
    SyncServerTop();
}

// The head must be the list of the view now shown, because Remembered() picks the position by
// agentView and not by the list passed in.
void ShowList(ConnListNode *head) {
    if (!Built()) return;
    YraDialog *r = R();
    int count = SizeOfConnList(head);
    int shown = FillLists(head, count);
    XtSetSensitive(r->entryConn2, shown > 0);
    XtSetSensitive(r->yraConnectIcon, shown > 0);
    // Being a reference, pos writes each correction below back to the record. The limit is the
    // full count, not the filtered one: with 5 entries a remembered 9 becomes 5, and if entry 5 is
    // filtered out, the first shown entry replaces it.
    int &pos = Remembered();
    if (pos < 1) pos = 1;
    if (shown > 0) {
        if (pos > count) pos = count;
        // The remembered entry filtered out: the first one shown instead.
        if (PositionToRow(pos) == 0) pos = RowToPosition(1);
        // Selecting without notification means the selection callback does not run, so
        // CurrentConnData is brought up to date by hand below.
        SelectListItem(pos, false);
        char d[41];
        // The current entry follows the selection in the connection view only.
        if (!r->agentView && DoesItemExist(head, pos - 1, d)) qz::model::SetConnDescription(&CurrentConnData, d);
    }
    // Also runs when the list is empty, so the icon column is brought up to date in that case too.
    if (r->agentView) ShowApplicationIcons(SetListSpacing(true));
}

// Works in either view. In the agent view it corrects the remembered connection and the menus but
// leaves the list widgets alone, since they hold the agent's entries.
void UpdateConnectList(void) {
    if (!Built()) return;
    int count = SizeOfConnList(connlistHead);
    YraDialog *r = R();
    // An empty list gives the range 1 to 1, so the position does not drop to 0.
    r->selectedConnection = std::clamp(r->selectedConnection, 1, std::max(count, 1));
    SensitiveMenus();
    if (!r->agentView) ShowList(connlistHead);
}

void SensitiveMenus(void) {
    if (!Built()) return;
    YraDialog *r = R();
    if (r->agentView) {
        bool any = SizeOfConnList(lmalistHead) > 0;
        // Only the toolbar buttons are greyed here; the matching menu entries are hidden by
        // MakeViewLMA in this view.
        Widget off[] = {r->yraNewIcon, r->yracopyIcon, r->yraDeleteIcon, r->yraEditIcon};
        for (Widget w : off) XtSetSensitive(w, False);
        XtSetSensitive(r->yraConnectIcon, any);
        XtSetSensitive(r->entryConn2, any);
        return;
    }
    // Commands on an entry need at least one visible row, so a filter that matches nothing
    // disables them even when connections exist. New needs no entry and stays enabled.
    bool any = SizeOfConnList(connlistHead) > 0 && (!FilterActive() || ShownRows() > 0);
    XtSetSensitive(r->entryNew, True);
    XtSetSensitive(r->yraNewIcon, True);
    Widget follow[] = {r->entryCopy, r->entryDelete, r->entryProp, r->entryConn2,
                       r->yracopyIcon, r->yraDeleteIcon, r->yraEditIcon, r->yraConnectIcon};
    for (Widget w : follow) XtSetSensitive(w, any);
}

void SetMainWindowSensitive(bool on) {
    if (Built()) XtSetSensitive(R()->mainWindow, on);
}

// The position is stored before the refresh because ShowList selects whatever is remembered. A
// description that is not in the list still refreshes it but moves no selection.
void MainShowSavedEntry(const char *description) {
    int index = ItemIndex(connlistHead, description);
    if (index >= 0) SetMainSelectedPosition(0, index + 1);
    UpdateConnectList();
    if (index >= 0) SelectListItem(index + 1, false);
}

void MainReselectRemembered(void) { SelectListItem(MainSelectedPosition(0), false); }

void IconifyMainWindow(void) {
    // XIconifyWindow needs an existing X window, which the shell has only once it is realized.
    if (!R() || !R()->shell || !XtIsRealized(R()->shell)) return;
    Display *dpy = XtDisplay(R()->shell);
    XIconifyWindow(dpy, XtWindow(R()->shell), DefaultScreen(dpy));
}

// Switches the one set of widgets between the two views. The steps run in order: keep the old
// view's focus, change the flag, show and attach the bars, fill the lists, set the texts and
// menus, and give the focus back.
void MakeViewLMA(int view) {
    if (!Built()) return;
    YraDialog *r = R();
    bool agent = view != 0;
    bool startup = g_firstView;
    g_firstView = false;
    ClientSettings.lmaLastView = agent ? 1 : 0;
    g_agentPort.SetViewRegSetting(agent);
    Widget focus = XmGetFocusWidget(r->mainWindow);
    // Must come before agentView changes, because the focus widget found here belongs to the view
    // being left.
    if (focus && !startup) (r->agentView ? r->focusAgentView : r->focusConnectionView) = focus;
    ClearArrowMoves();
    r->agentView = agent;

    Widget connectionOnly[] = {r->entryNew, r->entryCopy, r->entryDelete, r->entryProp, r->entrySep1};
    Widget agentOnly[] = {r->refreshButton, r->viewmenuSeparator, r->entryLogoffLMA, r->entryDisconnectLMA,
                          r->entryReconnectLMA, r->entrySep2};
    for (Widget w : connectionOnly) Show(w, !agent);
    for (Widget w : agentOnly) Show(w, agent);
    const char *folder = agent ? g_agentPort.AgentFolder() : "/";
    // The folder bar appears only below the top folder; a null folder counts as the top.
    bool folderBar = agent && folder && std::strcmp(folder, "/") != 0;
    if (folderBar) SetLabel(r->yraLMAFolder, folder);
    Show(r->folderForm, folderBar);
    Show(r->iconListForm, agent);
    Show(r->filterForm, !agent);
    // Picks the lowest bar shown above the lists: the folder bar inside a folder, otherwise the
    // toolbar in the agent view or the filter in the connection view. Both column labels must hang
    // from the same widget to stay level.
    Widget above = folderBar ? r->folderForm : agent ? r->toolbarForm : r->filterForm;
    XtVaSetValues(r->listDescLabel, XmNtopWidget, above, nullptr);
    XtVaSetValues(r->listServLabel, XmNtopWidget, above, nullptr);
    if (agent) {
        // The icon column takes the left edge, so the description list and its label are attached
        // to its right side. The other branch returns both to the form's edge.
        XtVaSetValues(r->scrolledWindow, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r->iconListForm,
                      nullptr);
        XtVaSetValues(r->listDescLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r->iconListForm, nullptr);
        g_agentPort.AgentSetLoggedInState();
        // Reads the configuration on entering the view only while the agent list is empty, and not
        // on the first call.
        if (!lmalistHead && !startup) g_agentPort.AgentReadConfiguration();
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
    // The lists scroll together by top row, so both need the same number of visible rows to stay
    // level down to the end. With 12 and 10 visible, both are set to 12.
    int visible = std::max(visibleDesc, visibleServ);
    if (visible > 0) {
        XtVaSetValues(r->listConnectionsDesc, XmNvisibleItemCount, visible, nullptr);
        XtVaSetValues(r->listConnectionsServ, XmNvisibleItemCount, visible, nullptr);
    }

    XmString entry = nullptr;
    std::string label = agent ? AppResource("LMAViewString", "Entry") : AppResource("connectionsString", "Entry");
    std::string mnemonic = agent ? AppResource("LMAViewMnemonic", "E") : AppResource("connectionsMnemonic", "E");
    entry = XmStringCreateLocalized(const_cast<char *>(label.c_str()));
    // Only the first character of the resource is used as the mnemonic; an empty one becomes
    // NoSymbol, which means no mnemonic.
    XtVaSetValues(r->entryMenu, XmNlabelString, entry, XmNmnemonic,
                  mnemonic.empty() ? NoSymbol : XStringToKeysym(mnemonic.substr(0, 1).c_str()), nullptr);
    XmStringFree(entry);
    SetLabel(r->listDescLabel, agent ? AppResource("LMAViewDescription", "Description")
                                     : AppResource("connectionsDescription", "Description"));
    SetLabel(r->listServLabel,
             agent ? AppResource("LMAViewServer", "Server") : AppResource("connectionsServer", "Server"));

    SensitiveMenus();
    // Both toggles are set without notification, so their callbacks do not start another view
    // switch.
    XmToggleButtonSetState(r->connectionViewButton, !agent, False);
    XmToggleButtonSetState(r->lMAViewButton, agent, False);
    // A small nudge makes the scrolled window lay its list out again.
    Dimension w = 0;
    XtVaGetValues(r->scrolledWindow, XmNwidth, &w, nullptr);
    // Dimension is unsigned and a widget needs a width above 0, so a width of 1 is not reduced.
    if (w > 1) {
        XtVaSetValues(r->scrolledWindow, XmNwidth, Dimension(w - 1), nullptr);
        XtVaSetValues(r->scrolledWindow, XmNwidth, w, nullptr);
    }
    Widget back = agent ? r->focusAgentView : r->focusConnectionView;
    // The stored widget may no longer be able to take the focus, hence the check first.
    if (Focusable(back)) XmProcessTraversal(back, XmTRAVERSE_CURRENT);
}

void AddCallbackToConnectionsScrollBar(void) {
    Widget bar = nullptr, servBar = nullptr;
    XtVaGetValues(R()->scrolledWindow, XmNverticalScrollBar, &bar, nullptr);
    if (R()->scrolledWindowServ) XtVaGetValues(R()->scrolledWindowServ, XmNverticalScrollBar, &servBar, nullptr);
    // The client value is only a flag for ScrollBarCB, not a pointer to anything: null marks the
    // description list's bar, 1 the server list's.
    AddScrollCallbacks(bar, nullptr);
    AddScrollCallbacks(servBar, reinterpret_cast<XtPointer>(1));
}

// Adds a callback for the window manager's close request. The shell's XmNdeleteResponse is left as
// it is and still decides what Motif itself does with the window.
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
        // Searches the resource text for the button's name; a missing text, or one naming neither
        // Btn1 nor Btn2, means button 3.
        post = which && std::strstr(which, "Btn1") ? Button1 : which && std::strstr(which, "Btn2") ? Button2 : Button3;
        if (event->xbutton.button != post) return;
        // The position must be set before the menu is managed, because managing a popup menu posts
        // it.
        XmMenuPosition(menu, &event->xbutton);
        XtManageChild(menu);
    } else if (event->type == KeyPress && XLookupKeysym(&event->xkey, 0) == XK_space) {
        Position x = 0, y = 0;
        XtTranslateCoords(button, 0, 0, &x, &y);
        // XmMenuPosition takes its place from a button event, so a key press needs a made-up one
        // with root coordinates. For a button at 100, 200 on the screen the menu opens at 120,
        // 218.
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
    PropOpen(PROP_MODE_NEW);
}
void YraNewIconCB(Widget w, XtPointer c, XtPointer d) { EntryNewCB(w, c, d); }

void EntryCopyCB(Widget, XtPointer, XtPointer) {
    std::string description;
    // ReloadSelected has to come first, since the copy is made from the CurrentConnData it fills.
    // If the entry has vanished, the user has already been told and nothing is copied.
    if (R()->agentView || !ReloadSelected(&description)) return;
    if (!qz::model::MakeCopyOfCurrentConnection()) return;
    if (!PropOpen(PROP_MODE_COPY)) SaveCopyWithoutDialog();
}
void YraCopyIconCB(Widget w, XtPointer c, XtPointer d) { EntryCopyCB(w, c, d); }

void EntryDeleteCB(Widget, XtPointer, XtPointer) {
    char d[41];
    if (R()->agentView || !SelectedDescription(d)) return;
    if (!XYesNoConfirm("DoYouWantToDeleteSection", d, nullptr)) return;
    DeleteConnection(d);
    ReloadConnections(nullptr, nullptr);
    // Brings the remembered position back into range: a remembered 5 with four entries left
    // becomes 4.
    UpdateConnectList();
}
void YraDeleteIconCB(Widget w, XtPointer c, XtPointer d) { EntryDeleteCB(w, c, d); }

void EntryPropertiesCB(Widget, XtPointer, XtPointer) {
    std::string description;
    if (R()->agentView || !ReloadSelected(&description)) return;
    PropOpen(PROP_MODE_EDIT);
}
void YraEditIconCB(Widget w, XtPointer c, XtPointer d) { EntryPropertiesCB(w, c, d); }

// The agent view passes on the selected position and does nothing without a selection. The
// connection view passes on the description, which StartConnection looks up again after a reload.
void EntryConnectCB(Widget, XtPointer, XtPointer) {
    if (R()->agentView) {
        int pos = SelectedRow();
        if (pos > 0) g_agentPort.AgentActivate(pos);
        return;
    }
    char d[41];
    if (SelectedDescription(d)) StartConnection(d);
}
void YraConnectIconCB(Widget w, XtPointer c, XtPointer d) { EntryConnectCB(w, c, d); }

void EntryLogoffCB(Widget, XtPointer, XtPointer) { g_agentPort.AgentLogoff(); }
void EntryDisconnectCB(Widget, XtPointer, XtPointer) { g_agentPort.AgentDisconnect(); }
void EntryReconnectCB(Widget, XtPointer, XtPointer) { g_agentPort.AgentReconnect(); }

void EntryExitCB(Widget, XtPointer, XtPointer) {
    DestroyTT();
    CSMexit(0);
}

void ConnectionViewCB(Widget, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call);
    // The radio pair reports both toggles on a switch, and the one turned off arrives with set
    // false and is ignored. Choosing the view already shown is ignored as well.
    if (cbs && cbs->set && R()->agentView) MakeViewLMA(0);
}

void LMAViewCB(Widget, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call);
    if (cbs && cbs->set && !R()->agentView) MakeViewLMA(1);
}

void RefreshAppsCB(Widget, XtPointer, XtPointer) { g_agentPort.AgentRefresh(); }
void SettingsCB(Widget, XtPointer, XtPointer) { SettingsDialogOpen(); }
void ToolsCCCB(Widget, XtPointer, XtPointer) { ccOpen(); }
void ToolsClipsnapCB(Widget, XtPointer, XtPointer) { LaunchClipsnap(); }
void HelpAboutCB(Widget, XtPointer, XtPointer) { CSMAboutPopup(); }
void HelpDiagCB(Widget, XtPointer, XtPointer) { CSMDiagPopup(); }
void HelpVelmarCB(Widget, XtPointer, XtPointer) { LaunchBrowserWithURL(host_language_string(L_VELMAR_URL)); }
void YraUpFolderIconCB(Widget, XtPointer, XtPointer) {
    if (R()->agentView) g_agentPort.AgentUpFolder();
}

// Serves both lists for browse, single selection and default action, with the reason field telling
// a plain selection from an activation.
void ListConnectionsSingSelCB(Widget w, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmListCallbackStruct *>(call);
    if (!cbs || !Built()) return;
    YraDialog *r = R();
    int pos = RowToPosition(cbs->item_position);
    char d[41];
    ConnListNode *node = DoesItemExist(CurrentHead(), pos - 1, d);
    // A row without a matching node means that the widgets no longer agree with the list in
    // memory, so the data is read again and the lists are refilled instead of acting on the row.
    if (!node) {
        host_error(E_CSM_CONNECTLIST_INVALID, REPORT_OK, nullptr, nullptr);
        ReloadConnections(nullptr, nullptr);
        if (r->agentView) g_agentPort.AgentRebuildList();
        ShowList(CurrentHead());
        SensitiveMenus();
        return;
    }
    // Copies the selection to the other list. Notification is off, so this callback is not entered
    // again.
    SelectListItem(pos, false);
    if (r->agentView) ShowApplicationIcons(SetListSpacing(true));
    Remembered() = pos;
    // A click in the server list hands the keyboard focus to the description list, the one that
    // FinishMainWindow equips with arrow and Tab handling.
    if (w == r->listConnectionsServ) XmProcessTraversal(r->listConnectionsDesc, XmTRAVERSE_CURRENT);
    // A double click or the activation key starts the entry. StartConnection reads it again by
    // description, so CurrentConnData need not be set here first.
    if (cbs->reason == XmCR_DEFAULT_ACTION) {
        if (r->agentView)
            g_agentPort.AgentActivate(pos);
        else
            StartConnection(d);
        return;
    }
    if (!r->agentView) qz::model::SetConnDescription(&CurrentConnData, d);
}

// Last step of CreateyraDialog: it attaches handlers to widgets that must all exist by then.
void FinishMainWindow(Widget shell, YraDialog *r) {
    SetUpDownArrowControl(r->yraNewIcon);
    SetUpDownArrowControl(r->yraConnectIcon);
    SetUpDownArrowControl(r->listConnectionsDesc);
    SetTabControl(r->yraNewIcon);
    SetTabControl(r->yraConnectIcon);
    SetTabControl(r->listConnectionsDesc);
    Widget takeFilterKeys[] = {r->listConnectionsDesc, r->listConnectionsServ, r->yraNewIcon, r->yracopyIcon,
                               r->yraDeleteIcon, r->yraEditIcon, r->yraConnectIcon};
    for (Widget w : takeFilterKeys) AddFilterFocusKeys(w);
    AddCallbackToConnectionsScrollBar();
    // One vertical scroll bar for both lists, at the right: the description
    // list keeps its own (it still carries that list's scrolling, and the
    // wheel over it) but neither shows it nor gives it room.
    Widget vbar = nullptr;
    XtVaGetValues(r->scrolledWindow, XmNverticalScrollBar, &vbar, nullptr);
    // Unmapped but still managed, the bar goes on working for its list and reports scrolling to
    // ScrollBarCB. A width of 1 keeps the space it takes small.
    if (vbar) XtVaSetValues(vbar, XmNmappedWhenManaged, False, XmNwidth, Dimension(1), nullptr);
    Dimension spacing = 0;
    XtVaGetValues(r->scrolledWindowServ, XmNspacing, &spacing, nullptr);
    // Equal spacing keeps the frames of the two scrolled windows alike, and with them the height
    // at which their rows appear.
    XtVaSetValues(r->scrolledWindow, XmNspacing, spacing, nullptr);
    CSMAboutInit(shell);
    CSMDiagInit(shell);
    CSMDecorateShell(shell);
    CSMGlorifyButtons();
    SensitiveMenus();
}

} // namespace qz::ui::mainwin
