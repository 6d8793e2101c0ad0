// Between the main window's builder and its callbacks.
#pragma once

#include <X11/Intrinsic.h>

struct YraDialog;

namespace qz::ui::mainwin {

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
