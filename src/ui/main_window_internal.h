// Between the main window's files: the builder, the callbacks, the agent
// view's icon column and the keyboard navigation.
#pragma once

#include <X11/Intrinsic.h>

struct YraDialog;
struct ConnListNode;

namespace qz::ui::mainwin {

// The main window's record (yraDialog), and whether its window exists.
YraDialog *R();
bool Built();
// The remembered position of the view shown.
int &Remembered();
// The position (in the list of the view shown) of the selected row, 0 when
// none.
int SelectedRow();
// The current entry follows a selected position (connection view).
void NoteSelectedEntry(int position);

// The filter above the lists (main_window_filter.cpp). FillLists fills both
// lists from head (count nodes), narrowed by the filter when it holds text,
// and gives the number of rows shown; rows and positions (both 1-based)
// translate through it, 0 when a position is not shown.
void BuildFilter(YraDialog *r);
void AddFilterFocusKeys(Widget w);
bool FilterActive();
int FillLists(ConnListNode *head, int count);
int RowToPosition(int row);
int PositionToRow(int position);
int ShownRows();

// The agent view's icon column (main_window_icons.cpp): whether w is one of
// its buttons, and the button at a 0-based row of the visible list (null
// when not made yet).
bool IsIcon(Widget w);
Widget IconButton(int index);

// Keyboard navigation (main_window_keys.cpp): forget the queued arrow moves
// (a view switch); whether the traversal may stop at w.
void ClearArrowMoves();
bool Focusable(Widget w);

void EntryNewCB(Widget, XtPointer, XtPointer);
void EntryCopyCB(Widget, XtPointer, XtPointer);
void EntryDeleteCB(Widget, XtPointer, XtPointer);
void EntryPropertiesCB(Widget, XtPointer, XtPointer);
void EntryConnectCB(Widget, XtPointer, XtPointer);
void EntryLogoffCB(Widget, XtPointer, XtPointer);
void EntryDisconnectCB(Widget, XtPointer, XtPointer);
void EntryReconnectCB(Widget, XtPointer, XtPointer);
void EntryExitCB(Widget, XtPointer, XtPointer);
void ConnectionViewCB(Widget, XtPointer, XtPointer);
void LMAViewCB(Widget, XtPointer, XtPointer);
void RefreshAppsCB(Widget, XtPointer, XtPointer);
void SettingsCB(Widget, XtPointer, XtPointer);
void ToolsCCCB(Widget, XtPointer, XtPointer);
void ToolsClipsnapCB(Widget, XtPointer, XtPointer);
void HelpAboutCB(Widget, XtPointer, XtPointer);
void HelpDiagCB(Widget, XtPointer, XtPointer);
void HelpVelmarCB(Widget, XtPointer, XtPointer);
void YraNewIconCB(Widget, XtPointer, XtPointer);
void YraCopyIconCB(Widget, XtPointer, XtPointer);
void YraDeleteIconCB(Widget, XtPointer, XtPointer);
void YraEditIconCB(Widget, XtPointer, XtPointer);
void YraConnectIconCB(Widget, XtPointer, XtPointer);
void YraUpFolderIconCB(Widget, XtPointer, XtPointer);
void ListConnectionsSingSelCB(Widget, XtPointer, XtPointer);

// After the tree exists: navigation, scroll bar, boxes, icon, title, pictures.
void FinishMainWindow(Widget shell, YraDialog *r);

} // namespace qz::ui::mainwin
