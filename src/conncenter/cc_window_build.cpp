// Widget trees of the Connection Center, its warning box and the session
// properties window. Texts come from the resource files; the defaults below
// only fill what they leave out.
#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"
#include "conncenter/dialog_mnemonics.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Separator.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>

#include <string>

CCWindowWidgets ccWin;

namespace {

// Each real newline ends one entry. In ccWarningBox.messageString the doubled backslash leaves a
// \n in the text, which Xrm turns into a line break inside the value. The names must match those
// given to the widget creation calls below; an entry that matches no widget is silently unused.
const char kDefaultResources[] =
    "*ccTopLevelShell.title: Connection Center\n"
    "*ccClientListHeading.labelString: Client\n"
    "*ccServerListHeading.labelString: Session\n"
    "*ccTimeListHeading.labelString: Started\n"
    "*ccCounters.labelString: \n"
    "*ccCutNote.labelString: The lists are too long: only the first %d rows are shown.\n"
    "*ccLogoffButton.labelString: Log off\n"
    "*ccRefreshButton.labelString: Refresh\n"
    "*ccPropertiesButton.labelString: Properties...\n"
    "*ccDisconnectButton.labelString: Disconnect\n"
    "*ccTerminateButton.labelString: Terminate\n"
    "*ccIconifyButton.labelString: Minimize\n"
    "*ccRestoreButton.labelString: Restore\n"
    "*ccOkPushButton.labelString: Close\n"
    "*ccWarningTopLevelShell.title: Connection Center\n"
    "*ccWarningBox.messageString: The session does not answer.\\n"
    "Press Retry to wait for it again, Remove to take it off the list.\n"
    "*ccWarningBox.okLabelString: Retry\n"
    "*ccWarningBox.cancelLabelString: Remove\n"
    "*ccWarningBox.helpLabelString: Close\n"
    "*ccPropTopLevelShell.title: Session Properties\n"
    "*serverCaption.labelString: Server:\n"
    "*userCaption.labelString: User:\n"
    "*encryptionCaption.labelString: Encryption:\n"
    "*clientVersionCaption.labelString: Client version:\n"
    "*zLCCaption.labelString: Latency reduction:\n"
    "*countersHeading.labelString: \n"
    "*inHeading.labelString: Incoming\n"
    "*outHeading.labelString: Outgoing\n"
    "*framesCaption.labelString: Frames:\n"
    "*bytesCaption.labelString: Bytes:\n"
    "*bpfCaption.labelString: Bytes per frame:\n"
    "*frameECaption.labelString: Frame errors:\n"
    "*ccPropForm2*XmLabel.alignment: alignment_beginning\n"
    "*ccPropReset.labelString: Reset counters\n"
    "*ccPropOK.labelString: Close\n";

// Sets no text itself: labelString comes from the resource database, and Motif falls back to the
// widget's name. A value label such as "server", which has no default entry, shows its name until
// a text is set.
Widget label(Widget parent, const char *name) {
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, nullptr);
}

Widget button(Widget parent, const char *name, XtCallbackProc cb) {
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, nullptr);
    XtAddCallback(b, XmNactivateCallback, cb, nullptr);
    return b;
}

// One column of the session table: a heading above a list.
Widget column(Widget parent, const char *heading, const char *name, Widget *listOut) {
    Widget form = XtVaCreateManagedWidget(heading, xmFormWidgetClass, parent, nullptr);
    // The list's name gives the label's: "ccClientList" becomes "ccClientListHeading", the name
    // used in the default resources. The parameter heading names the surrounding form instead.
    std::string headingName = std::string(name) + "Heading";
    Widget h = XtVaCreateManagedWidget(headingName.c_str(), xmLabelWidgetClass, form, XmNtopAttachment,
                                       XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                       XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT); ++n;
    XtSetArg(args[n], XmNvisibleItemCount, 10); ++n;
    // XmSTATIC keeps the vertical scroll bar in place even when all rows fit, so the width left
    // for text does not change with the number of rows.
    XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC); ++n;
    Widget list = XmCreateScrolledList(form, const_cast<char *>(name), args, n);
    // XmCreateScrolledList returns the list, but the form's child is the scrolled window around
    // it. The attachments have to go on that parent; set on the list they would not place it in
    // the form.
    XtVaSetValues(XtParent(list), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, h, XmNleftAttachment,
                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtAddCallback(list, XmNbrowseSelectionCallback, ccItemSelectedCB, nullptr);
    XtAddCallback(list, XmNdefaultActionCallback, ccItemSelectedCB, nullptr);
    XtManageChild(list);
    *listOut = list;
    return form;
}

// Adapts a close request from the window manager to a button callback: client carries the function
// to run, which is called with null client data, just as button() registers it. One function can
// thus serve both a button and the window frame.
void closeWindowCB(Widget w, XtPointer client, XtPointer call) {
    reinterpret_cast<XtCallbackProc>(client)(w, nullptr, call);
}

void onClose(Widget shell, XtCallbackProc cb) {
    Atom deleteWindow = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    // XmDO_NOTHING stops Motif from unmapping or destroying the shell by itself, so cb alone
    // decides what closing means. defaultShell sets it already, but a shell from another
    // CCCreateShellFn may not.
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XmAddWMProtocolCallback(shell, deleteWindow, closeWindowCB, reinterpret_cast<XtPointer>(cb));
}

// Used when CCBuildWindows gets no shell function. A Motif dialog shell pops up when the form or
// box inside it is managed; XmNallowShellResize lets it follow that child when its contents grow.
Widget defaultShell(Widget parent, const char *name) {
    Widget shell = XtVaCreatePopupShell(name, xmDialogShellWidgetClass, parent, XmNdeleteResponse, XmDO_NOTHING,
                                        XmNallowShellResize, True, nullptr);
    return shell;
}

} // namespace

// Has to run before the widgets that need these texts are created, because they read the database
// at creation and do not look again.
void CCInstallDefaultResources(Display *display) {
    // The combine step below destroys this database after merging it, so there is nothing to free
    // here.
    XrmDatabase defaults = XrmGetStringDatabase(kDefaultResources);
    XrmDatabase target = XtDatabase(display);
    // False: what the resource files already say stays.
    XrmCombineDatabase(defaults, &target, False);
}

// The children are created in the order their attachments need, since an XmATTACH_WIDGET target
// must exist already. The command column comes first, the Close button hangs below it, the
// counters and the note end at that button, and the table takes the space left over. The form is
// returned unmanaged, so nothing is shown yet.
Widget CreateCCMainForm(Widget shell) {
    // With XmNautoUnmanage left on, pressing a button in the form, Refresh for instance, would
    // take the whole window down.
    Widget form = XtVaCreateWidget("ccMainForm", xmFormWidgetClass, shell, XmNautoUnmanage, False,
                                   XmNhorizontalSpacing, 6, XmNverticalSpacing, 6, XmNdialogStyle,
                                   XmDIALOG_MODELESS, nullptr);
    Widget buttons = XtVaCreateManagedWidget("ccButtonColumn", xmRowColumnWidgetClass, form, XmNorientation,
                                             XmVERTICAL, XmNpacking, XmPACK_COLUMN, XmNtopAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    ccWin.logoff = button(buttons, "ccLogoffButton", ccLogoffCB);
    ccWin.disconnect = button(buttons, "ccDisconnectButton", ccDisconnectCB);
    ccWin.terminate = button(buttons, "ccTerminateButton", ccTerminateCB);
    ccWin.iconify = button(buttons, "ccIconifyButton", ccIconifyCB);
    ccWin.restore = button(buttons, "ccRestoreButton", ccRestoreCB);
    ccWin.properties = button(buttons, "ccPropertiesButton", ccPropertiesCB);
    ccWin.refresh = button(buttons, "ccRefreshButton", ccRefreshCB);

    // Below the command column, so that a taller column (larger text) never
    // covers it.
    ccWin.ok = XtVaCreateManagedWidget("ccOkPushButton", xmPushButtonWidgetClass, form, XmNbottomAttachment,
                                       XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, buttons, nullptr);
    XtAddCallback(ccWin.ok, XmNactivateCallback, ccOkButtonCB, nullptr);
    // Enter (outside the lists) and Escape close the window.
    XtVaSetValues(form, XmNdefaultButton, ccWin.ok, XmNcancelButton, ccWin.ok, nullptr);
    ccWin.counters = XtVaCreateManagedWidget("ccCounters", xmLabelWidgetClass, form, XmNbottomAttachment,
                                             XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                             XmATTACH_WIDGET, XmNrightWidget, ccWin.ok, XmNalignment,
                                             XmALIGNMENT_BEGINNING, nullptr);

    // Empty unless the lists were cut; its text is the pattern then.
    ccWin.cutNote = XtVaCreateManagedWidget("ccCutNote", xmLabelWidgetClass, form, XmNbottomAttachment,
                                            XmATTACH_WIDGET, XmNbottomWidget, ccWin.counters, XmNleftAttachment,
                                            XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
                                            ccWin.ok, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    // Has to come before anything else sets the label's text, while it still holds what the
    // resources gave it.
    ccKeepCutNotePattern();

    // Three columns of one table, side by side, evenly shared.
    Widget table = XtVaCreateManagedWidget("ccTable", xmFormWidgetClass, form, XmNfractionBase, 3,
                                           XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                           XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, buttons,
                                           XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, ccWin.cutNote,
                                           XmNwidth, 520, nullptr);
    Widget columns[3];
    columns[0] = column(table, "ccClientColumn", "ccClientList", &ccWin.clientList);
    columns[1] = column(table, "ccServerColumn", "ccServerList", &ccWin.serverList);
    columns[2] = column(table, "ccTimeColumn", "ccTimeList", &ccWin.timeList);
    // Position i is i/3 of the table's width, as XmNfractionBase is 3. At a width of 520 the
    // middle column runs from about 173 to about 347. A fourth column would need a new base as
    // well as a larger array and loop.
    for (int i = 0; i < 3; ++i)
        XtVaSetValues(columns[i], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, i, XmNrightAttachment,
                      XmATTACH_POSITION, XmNrightPosition, i + 1, nullptr);
    ccWin.form = form;
    return form;
}

// Index 0 of XLookupKeysym is the unshifted symbol, so Shift+Escape counts as well. Other keys
// return with *cont untouched and go on to Motif as usual.
void warningEscapeEH(Widget, XtPointer, XEvent *event, Boolean *cont) {
    if (event->type != KeyPress || XLookupKeysym(&event->xkey, 0) != XK_Escape) return;
    // After this *cont is cleared, which ends the dispatch of the key. Motif would otherwise act
    // on Escape too and press the Cancel button, which here is Remove.
    ccWarningCancelCB(nullptr, nullptr, nullptr);
    *cont = False;
}

Widget CreateccWarningBox(Widget shell) {
    Arg args[2];
    int n = 0;
    XtSetArg(args[n], XmNdialogType, XmDIALOG_WARNING); ++n;
    XtSetArg(args[n], XmNautoUnmanage, False); ++n;
    Widget box = XmCreateMessageBox(shell, const_cast<char *>("ccWarningBox"), args, n);
    // The three stock buttons get new meanings: OK is Retry, Cancel is Remove and Help is Close.
    // The label entries in kDefaultResources follow the same mapping, so a change here needs one
    // there.
    XtAddCallback(box, XmNokCallback, ccWarningRetryCB, nullptr);
    XtAddCallback(box, XmNcancelCallback, ccWarningRemoveCB, nullptr);
    XtAddCallback(box, XmNhelpCallback, ccWarningCancelCB, nullptr);
    // Escape closes the box; it never removes the session.
    // The buttons are gadgets: their keys reach the box.
    XtInsertEventHandler(box, KeyPressMask, False, warningEscapeEH, nullptr, XtListHead);
    ccWin.warningBox = box;
    return box;
}

Widget CreateccPropForm(Widget shell) {
    Widget form = XtVaCreateWidget("ccPropForm2", xmFormWidgetClass, shell, XmNautoUnmanage, False,
                                   XmNhorizontalSpacing, 8, XmNverticalSpacing, 6, nullptr);
    ccWin.logo = XtVaCreateManagedWidget("ccPropLogo", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, nullptr);
    // Read once, while the form is built; this function does not pick up a logo set in ccData
    // later.
    if (ccData.logoPixmap != None)
        XtVaSetValues(ccWin.logo, XmNlabelType, XmPIXMAP, XmNlabelPixmap, ccData.logoPixmap, nullptr);

    // Captions and values, row by row.
    Widget info = XtVaCreateManagedWidget("ccPropInfo", xmRowColumnWidgetClass, form, XmNorientation, XmHORIZONTAL,
                                          XmNpacking, XmPACK_COLUMN, XmNnumColumns, 5, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                                          ccWin.logo, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // In a horizontal RowColumn with XmPACK_COLUMN, XmNnumColumns counts rows: ten labels in 5
    // rows make two per row, a caption and its value. A new pair needs the count raised to 6, and
    // captions and values must keep alternating.
    label(info, "serverCaption");
    ccWin.server = label(info, "server");
    label(info, "userCaption");
    ccWin.user = label(info, "user");
    label(info, "encryptionCaption");
    ccWin.encryption = label(info, "encryption");
    label(info, "clientVersionCaption");
    ccWin.clientVersion = label(info, "clientVersion");
    label(info, "zLCCaption");
    ccWin.zlc = label(info, "zLCStatuslabel");

    Widget sep = XtVaCreateManagedWidget("ccPropSeparator", xmSeparatorWidgetClass, form, XmNtopAttachment,
                                         XmATTACH_WIDGET, XmNtopWidget, info, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
    Widget counters = XtVaCreateManagedWidget("ccPropCounters", xmRowColumnWidgetClass, form, XmNorientation,
                                              XmHORIZONTAL, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 5,
                                              XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sep,
                                              XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                              nullptr);
    // Fifteen labels in 5 rows make three per row: caption, incoming, outgoing. This first label
    // has an empty default text and fills the corner; without it the labels after it would shift
    // by one cell.
    label(counters, "countersHeading");
    label(counters, "inHeading");
    label(counters, "outHeading");
    label(counters, "framesCaption");
    ccWin.framesI = label(counters, "framesI");
    ccWin.framesO = label(counters, "framesO");
    label(counters, "bytesCaption");
    ccWin.bytesI = label(counters, "bytesI");
    ccWin.bytesO = label(counters, "bytesO");
    label(counters, "bpfCaption");
    ccWin.bpfI = label(counters, "bpfI");
    ccWin.bpfO = label(counters, "bpfO");
    label(counters, "frameECaption");
    ccWin.frameEI = label(counters, "frameEI");
    ccWin.frameEO = label(counters, "frameEO");

    Widget row = XtVaCreateManagedWidget("ccPropButtons", xmRowColumnWidgetClass, form, XmNorientation,
                                         XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, counters,
                                         XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                         nullptr);
    ccWin.propReset = button(row, "ccPropReset", ccPropResetCB);
    ccWin.propOK = button(row, "ccPropOK", ccPropOKCB);
    XtVaSetValues(form, XmNdefaultButton, ccWin.propOK, XmNcancelButton, ccWin.propOK, nullptr);
    ccWin.propForm = form;
    return form;
}

void CCBuildWindows(Widget topShell, CCCreateShellFn createShell) {
    if (!createShell) createShell = defaultShell;
    Display *display = XtDisplay(topShell);
    CCInstallDefaultResources(display);
    // These three are filled only where still unset, so values already put there win. The root
    // window taken is that of screen 0.
    if (!ccData.display) ccData.display = display;
    if (!ccData.appContext) ccData.appContext = XtWidgetToApplicationContext(topShell);
    if (!ccData.rootWindow) ccData.rootWindow = RootWindow(display, 0);
    ccWin.topShell = topShell;

    // The main shell comes first because it is the parent of the warning and properties shells.
    ccWin.shell = createShell(topShell, "ccTopLevelShell");
    CreateCCMainForm(ccWin.shell);
    ccWin.warningShell = createShell(ccWin.shell, "ccWarningTopLevelShell");
    CreateccWarningBox(ccWin.warningShell);
    ccWin.propShell = createShell(ccWin.shell, "ccPropTopLevelShell");
    CreateccPropForm(ccWin.propShell);

    // The walk finds just the buttons that exist and have a mnemonic now, so it has to follow the
    // building of both trees. The warning box is left out; its buttons are gadgets, which the walk
    // does not collect.
    InstallDialogMnemonics(ccWin.form);
    InstallDialogMnemonics(ccWin.propForm);
    // Closing from the window frame does what each window's Close button does. For the warning box
    // that is the Help button's callback, not Remove.
    onClose(ccWin.shell, ccOkButtonCB);
    onClose(ccWin.propShell, ccPropOKCB);
    onClose(ccWin.warningShell, ccWarningCancelCB);
    ccAddScrollbarCallbacks();
}
