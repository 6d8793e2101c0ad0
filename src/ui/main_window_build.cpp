// The main window's widget tree. Texts, mnemonics, accelerators and most
// geometry come from the app-defaults file; what is set here is structure
// and the attachments the two views switch between.
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/window_records.h"
#include "ui/dialog_kit.h"

#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MainW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

namespace {

// Creates the main window's widgets and stores each in the record passed in, from which the rest
// of the main window code works. CreateyraDialog runs the builders from top to bottom: menus,
// toolbar, folder bar, filter and lists. After the menus that order is required, because form
// attachments name widgets made earlier. Parts that belong to one view are built here regardless
// of the view and are shown or hidden later by MakeViewLMA. Small helpers create the repeated
// kinds of button and connect their callbacks.
Widget Push(Widget menu, const char *name, XtCallbackProc cb) {
    Widget w = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, menu, nullptr);
    if (cb) XtAddCallback(w, XmNactivateCallback, cb, nullptr);
    return w;
}

Widget Separator(Widget menu, const char *name) {
    return XtVaCreateManagedWidget(name, xmSeparatorWidgetClass, menu, nullptr);
}

// Motif expects the pulldown to have been created with the same menu bar as its parent, as the
// calls in BuildMenus do.
Widget Cascade(Widget bar, const char *name, Widget pulldown) {
    return XtVaCreateManagedWidget(name, xmCascadeButtonWidgetClass, bar, XmNsubMenuId, pulldown, nullptr);
}

// The leftOf widget is the neighbour on the left, which must already exist; null places the button
// at the form's left edge. The push-button setting makes the drawn button look pressed while the
// mouse button is held on it.
Widget Tool(Widget form, const char *name, Widget leftOf, XtCallbackProc cb) {
    Widget w = XtVaCreateManagedWidget(
        name, xmDrawnButtonWidgetClass, form, XmNpushButtonEnabled, True, XmNshadowType, XmSHADOW_OUT,
        XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, leftOf ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget,
        leftOf, XmNtraversalOn, True, nullptr);
    if (cb) XtAddCallback(w, XmNactivateCallback, cb, nullptr);
    return w;
}

// Each pulldown is created unmanaged and stays so, since its cascade button posts it on demand.
// Only the bar itself is managed here.
void BuildMenus(YraDialog *r) {
    using namespace qz::ui::mainwin;
    r->menuBar = XmCreateMenuBar(r->mainWindow, const_cast<char *>("menuBar"), nullptr, 0);
    XtManageChild(r->menuBar);

    r->entryPulldownMenu = XmCreatePulldownMenu(r->menuBar, const_cast<char *>("entryPulldownMenu"), nullptr, 0);
    // Entries appear in the order they are created. Those of both views are made together, and
    // MakeViewLMA then manages the set that fits, which is why separators are kept in the record
    // too.
    r->entryNew = Push(r->entryPulldownMenu, "entryNew", EntryNewCB);
    r->entryCopy = Push(r->entryPulldownMenu, "entryCopy", EntryCopyCB);
    r->entryDelete = Push(r->entryPulldownMenu, "entryDelete", EntryDeleteCB);
    r->entryProp = Push(r->entryPulldownMenu, "entryProp", EntryPropertiesCB);
    r->entrySep1 = Separator(r->entryPulldownMenu, "entrySep1");
    r->entryConn2 = Push(r->entryPulldownMenu, "entryConn2", EntryConnectCB);
    r->entrySep2 = Separator(r->entryPulldownMenu, "entrySep2");
    r->entryLogoffLMA = Push(r->entryPulldownMenu, "entryLogoffLMA", EntryLogoffCB);
    r->entryDisconnectLMA = Push(r->entryPulldownMenu, "entryDisconnectLMA", EntryDisconnectCB);
    r->entryReconnectLMA = Push(r->entryPulldownMenu, "entryReconnectLMA", EntryReconnectCB);
    r->entrySep3 = Separator(r->entryPulldownMenu, "entrySep3");
    r->entryExit = Push(r->entryPulldownMenu, "entryExit", EntryExitCB);
    // The label and mnemonic of this cascade change with the view, so MakeViewLMA sets them again
    // at every switch.
    r->entryMenu = Cascade(r->menuBar, "entryMenu", r->entryPulldownMenu);

    r->optionsPulldownMenu = XmCreatePulldownMenu(r->menuBar, const_cast<char *>("optionsPulldownMenu"), nullptr, 0);
    // A pulldown menu has no radio behaviour by default. With it, turning one view on turns the
    // other off, and the always-one setting keeps a second click on the current view from leaving
    // neither set.
    XtVaSetValues(r->optionsPulldownMenu, XmNradioBehavior, True, XmNradioAlwaysOne, True, nullptr);
    r->connectionViewButton =
        XtVaCreateManagedWidget("connectionViewButton", xmToggleButtonWidgetClass, r->optionsPulldownMenu,
                                XmNindicatorType, XmONE_OF_MANY, XmNvisibleWhenOff, True, nullptr);
    // Switching calls the callbacks of both toggles, and each handler acts only when its own
    // toggle has been turned on.
    XtAddCallback(r->connectionViewButton, XmNvalueChangedCallback, ConnectionViewCB, nullptr);
    r->lMAViewButton = XtVaCreateManagedWidget("lMAViewButton", xmToggleButtonWidgetClass, r->optionsPulldownMenu,
                                               XmNindicatorType, XmONE_OF_MANY, XmNvisibleWhenOff, True, nullptr);
    XtAddCallback(r->lMAViewButton, XmNvalueChangedCallback, LMAViewCB, nullptr);
    r->viewmenuSeparator = Separator(r->optionsPulldownMenu, "viewmenuSeparator");
    r->refreshButton = Push(r->optionsPulldownMenu, "refreshButton", RefreshAppsCB);
    r->viewMenu = Cascade(r->menuBar, "viewMenu", r->optionsPulldownMenu);

    r->toolsPulldownMenu = XmCreatePulldownMenu(r->menuBar, const_cast<char *>("toolsPulldownMenu"), nullptr, 0);
    r->settingsButton = Push(r->toolsPulldownMenu, "settingsButton", SettingsCB);
    r->toolsCCbutton = Push(r->toolsPulldownMenu, "toolsCCbutton", ToolsCCCB);
    r->toolsClipsnap = Push(r->toolsPulldownMenu, "toolsClipsnap", ToolsClipsnapCB);
    r->toolsMenu = Cascade(r->menuBar, "toolsMenu", r->toolsPulldownMenu);

    r->helpPulldownMenu = XmCreatePulldownMenu(r->menuBar, const_cast<char *>("helpPulldownMenu"), nullptr, 0);
    r->helpAbout = Push(r->helpPulldownMenu, "helpAbout", HelpAboutCB);
    r->helpDiag = Push(r->helpPulldownMenu, "helpDiag", HelpDiagCB);
    r->helpVelmar = Push(r->helpPulldownMenu, "helpVelmar", HelpVelmarCB);
    r->helpMenu1 = Cascade(r->menuBar, "helpMenu1", r->helpPulldownMenu);
    // Motif places the menu named here at the far end of the bar, apart from the others.
    XtVaSetValues(r->menuBar, XmNmenuHelpWidget, r->helpMenu1, nullptr);
}

void BuildToolbar(YraDialog *r) {
    using namespace qz::ui::mainwin;
    r->toolbarForm = XtVaCreateManagedWidget("toolbarForm", xmFormWidgetClass, r->mainWinForm, XmNtopAttachment,
                                             XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                             XmATTACH_FORM, nullptr);
    // New starts at the form's edge, and each following button is attached to the one made just
    // before it. A button put in between therefore needs its right neighbour's argument changed as
    // well.
    r->yraNewIcon = Tool(r->toolbarForm, "yraNewIcon", nullptr, YraNewIconCB);
    r->yracopyIcon = Tool(r->toolbarForm, "yracopyIcon", r->yraNewIcon, YraCopyIconCB);
    r->yraDeleteIcon = Tool(r->toolbarForm, "yraDeleteIcon", r->yracopyIcon, YraDeleteIconCB);
    r->yraEditIcon = Tool(r->toolbarForm, "yraEditIcon", r->yraDeleteIcon, YraEditIconCB);
    r->yraConnectIcon = Tool(r->toolbarForm, "yraConnectIcon", r->yraEditIcon, YraConnectIconCB);
    // The logo keeps its 32 by 32 size because the drawing area may not resize itself. It is
    // attached at the right, away from the chain of buttons, and keyboard traversal skips it.
    r->yraLogoIcon = XtVaCreateManagedWidget("yraLogoIcon", xmDrawingAreaWidgetClass, r->toolbarForm, XmNwidth, 32,
                                             XmNheight, 32, XmNresizePolicy, XmRESIZE_NONE, XmNtopAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNtraversalOn, False,
                                             nullptr);
    // Hangs below the New button and reaches the form's bottom, so it closes the toolbar along its
    // whole width.
    r->separator4 = XtVaCreateManagedWidget("separator4", xmSeparatorWidgetClass, r->toolbarForm, XmNtopAttachment,
                                            XmATTACH_WIDGET, XmNtopWidget, r->yraNewIcon, XmNleftAttachment,
                                            XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                            XmATTACH_FORM, nullptr);
}

void BuildFolderBar(YraDialog *r) {
    using namespace qz::ui::mainwin;
    // Created unmanaged, because the bar is shown only in the agent view below the top folder. Its
    // children are managed already, so managing the form brings them all up together.
    r->folderForm = XtVaCreateWidget("folderForm", xmFormWidgetClass, r->mainWinForm, XmNtopAttachment,
                                     XmATTACH_WIDGET, XmNtopWidget, r->toolbarForm, XmNleftAttachment, XmATTACH_FORM,
                                     XmNrightAttachment, XmATTACH_FORM, nullptr);
    r->yraUpFolderIcon = XtVaCreateManagedWidget("yraUpFolderIcon", xmDrawnButtonWidgetClass, r->folderForm,
                                                 XmNpushButtonEnabled, True, XmNshadowType, XmSHADOW_OUT,
                                                 XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                                 XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtAddCallback(r->yraUpFolderIcon, XmNactivateCallback, YraUpFolderIconCB, nullptr);
    r->yraLMAFolderLabel = XtVaCreateManagedWidget(
        "yraLMAFolderLabel", xmLabelWidgetClass, r->folderForm, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r->yraUpFolderIcon, nullptr);
    // The folder text takes the rest of the row up to the right edge, left-aligned. MakeViewLMA
    // fills it in before it shows the bar.
    r->yraLMAFolder = XtVaCreateManagedWidget("yraLMAFolder", xmLabelWidgetClass, r->folderForm, XmNtopAttachment,
                                              XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                              XmATTACH_WIDGET, XmNleftWidget, r->yraLMAFolderLabel,
                                              XmNrightAttachment, XmATTACH_FORM, XmNalignment,
                                              XmALIGNMENT_BEGINNING, nullptr);
}

void BuildLists(YraDialog *r) {
    using namespace qz::ui::mainwin;
    // The right edge is at position 62 of the form, which is 62 percent with the default fraction
    // base of 100. The scrolled window below uses the same number, and the two must change
    // together to keep the heading over its column. The top and left attachments here are just the
    // connection view's; MakeViewLMA changes them.
    r->listDescLabel = XtVaCreateManagedWidget("listDescLabel", xmLabelWidgetClass, r->mainWinForm, XmNalignment,
                                               XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_WIDGET,
                                               XmNtopWidget, r->filterForm, XmNleftAttachment, XmATTACH_FORM,
                                               XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 62, nullptr);
    // Starts where the description label ends, so it moves along with the split between the
    // columns.
    r->listServLabel = XtVaCreateManagedWidget("listServLabel", xmLabelWidgetClass, r->mainWinForm, XmNalignment,
                                               XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_WIDGET,
                                               XmNtopWidget, r->filterForm, XmNleftAttachment, XmATTACH_WIDGET,
                                               XmNleftWidget, r->listDescLabel, XmNrightAttachment, XmATTACH_FORM,
                                               nullptr);

    // Stays unmanaged in the connection view. In the agent view MakeViewLMA manages it and
    // attaches the description column to its right side.
    r->iconListForm = XtVaCreateWidget("iconListForm", xmFormWidgetClass, r->mainWinForm, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, r->listDescLabel, XmNleftAttachment,
                                       XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // Without margins or stretching, the first picture starts at the very top of the column,
    // beside the first list row.
    r->rowcolumnIconList = XtVaCreateManagedWidget(
        "rowcolumnIconList", xmRowColumnWidgetClass, r->iconListForm, XmNorientation, XmVERTICAL, XmNpacking,
        XmPACK_TIGHT, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);

    // With application-defined scrolling the list inside supplies and drives its own scroll bars.
    // The static display policy keeps them in place even when all the items fit, so the visible
    // area does not change with the content.
    r->scrolledWindow = XtVaCreateManagedWidget(
        "scrolledWindow", xmScrolledWindowWidgetClass, r->mainWinForm, XmNscrollingPolicy, XmAPPLICATION_DEFINED,
        XmNvisualPolicy, XmVARIABLE, XmNscrollBarDisplayPolicy, XmSTATIC, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, r->listDescLabel, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_POSITION,
        XmNrightPosition, 62, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // The constant size policy stops a long description from widening the list; the horizontal bar
    // reaches the rest of the text instead.
    r->listConnectionsDesc = XtVaCreateManagedWidget("listConnectionsDesc", xmListWidgetClass, r->scrolledWindow,
                                                     XmNselectionPolicy, XmBROWSE_SELECT, XmNlistSizePolicy,
                                                     XmCONSTANT, XmNscrollBarDisplayPolicy, XmSTATIC, nullptr);
    // The server list has a scrolled window of its own so that it scrolls
    // sideways like the description list; the two windows have the same
    // frame, so both lists show their rows at the same height.
    r->scrolledWindowServ = XtVaCreateManagedWidget(
        "scrolledWindowServ", xmScrolledWindowWidgetClass, r->mainWinForm, XmNscrollingPolicy, XmAPPLICATION_DEFINED,
        XmNvisualPolicy, XmVARIABLE, XmNscrollBarDisplayPolicy, XmSTATIC, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, r->scrolledWindow, XmNtopOffset, 0, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
        r->scrolledWindow,
        XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // Uses the same selection, size and scroll bar settings as the description list, because the
    // two are shown as one table.
    r->listConnectionsServ = XtVaCreateManagedWidget("listConnectionsServ", xmListWidgetClass, r->scrolledWindowServ,
                                                     XmNselectionPolicy, XmBROWSE_SELECT, XmNlistSizePolicy,
                                                     XmCONSTANT, XmNscrollBarDisplayPolicy, XmSTATIC, nullptr);
    Widget lists[] = {r->listConnectionsDesc, r->listConnectionsServ};
    for (Widget l : lists) {
        // Browse selection is what this selection policy reports on a click, and default action
        // comes from a double click or the activation key. One handler takes them all and tells
        // them apart by the reason in the call data.
        XtAddCallback(l, XmNbrowseSelectionCallback, ListConnectionsSingSelCB, nullptr);
        XtAddCallback(l, XmNsingleSelectionCallback, ListConnectionsSingSelCB, nullptr);
        XtAddCallback(l, XmNdefaultActionCallback, ListConnectionsSingSelCB, nullptr);
    }
}

} // namespace

// Fills the record and returns the main window unmanaged, so the caller decides when it appears.
// The record must outlive the widgets' use, as the callbacks reach the widgets through it.
extern "C" Widget CreateyraDialog(Widget parent, YraDialog *r) {
    r->mainWindow = XtVaCreateWidget("mainWindow", xmMainWindowWidgetClass, parent, nullptr);
    BuildMenus(r);
    r->mainWinForm = XtVaCreateManagedWidget("mainWinForm", xmFormWidgetClass, r->mainWindow, nullptr);
    BuildToolbar(r);
    BuildFolderBar(r);
    // Must come between the folder bar and the lists, because BuildLists attaches both column
    // labels to filterForm.
    qz::ui::mainwin::BuildFilter(r);
    BuildLists(r);
    // The empty arguments are the command area and the two scroll bars, which this window does
    // without; the form is the work area.
    XmMainWindowSetAreas(r->mainWindow, r->menuBar, nullptr, nullptr, nullptr, r->mainWinForm);
    // The width the app-defaults file gives is for 96 dots per inch.
    Dimension width = 0;
    XtVaGetValues(r->mainWinForm, XmNwidth, &width, nullptr);
    // A width of 0 means that none is set yet, and the form then keeps the size its children ask
    // for.
    if (width > 0) XtVaSetValues(r->mainWinForm, XmNwidth, Dimension(qz::ui::kit::ScaleForDpi(parent, width)), nullptr);
    // Positions count from 1, so each view starts on its first entry.
    r->selectedConnection = 1;
    r->selectedAgentItem = 1;
    // Both views share the description list, so it is the first focus target of each until
    // MakeViewLMA stores another widget.
    r->focusConnectionView = r->listConnectionsDesc;
    r->focusAgentView = r->listConnectionsDesc;
    // Comes last because it works on the buttons, lists and scrolled windows created above.
    qz::ui::mainwin::FinishMainWindow(parent, r);
    return r->mainWindow;
}
