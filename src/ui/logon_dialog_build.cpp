// The widget tree of the agent's logon dialog and of its NDS context browse
// dialog. Labels come from the app-defaults file by widget name.
#include "ui/logon_dialog_internal.h"

#include "conncenter/wm_utils.h"
#include "ui/dialog_kit.h"
#include "ui/images.h"
#include "ui/main_window.h"
#include "ui/tooltips.h"

#include <Xm/Container.h>
#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

namespace qz::ui::logon {

// The one set of widgets and the one run state, shared by building and running. There is a single
// dialog, so runs cannot overlap; functions that may be called before Build test w.dialog first.
Widgets w;
State st;

namespace {

using namespace qz::ui::kit;

constexpr int kRowHeight = 34; // one field row, so the labels line up with the fields

// Stacks the labels in one column, right-aligned against kLabelRight. Spacing and margin are 0, so
// label i starts at i * kRowHeight, which is where Field and Password count their rows from.
Widget Labels(Widget form, const char *const *names, int count) {
    Widget rc = XtVaCreateManagedWidget("labelRowColumn", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL,
                                        XmNpacking, XmPACK_COLUMN, XmNnumColumns, 1, XmNspacing, 0,
                                        XmNmarginHeight, 0, XmNentryAlignment, XmALIGNMENT_END, XmNtopAttachment,
                                        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                        XmATTACH_POSITION, XmNrightPosition, kLabelRight, nullptr);
    // Without XmNrecomputeSize False a label would shrink to its text, and the rows would drift
    // away from the fields.
    for (int i = 0; i < count; ++i)
        XtVaCreateManagedWidget(names[i], xmLabelWidgetClass, rc, XmNheight, kRowHeight, XmNrecomputeSize, False,
                                nullptr);
    return rc;
}

// Places a field by row number, 2 pixels into its row: row 2 starts at 2 * 34 + 2 = 70. The sides
// are percentages of the form's width, so fields grow with the dialog; right is lowered where
// something else has to fit beside the field.
Widget Field(Widget form, const char *name, int row, int maxLength, int right = 98) {
    Widget t = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, form, XmNmaxLength, maxLength, XmNcolumns, 24,
                                       XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, row * kRowHeight + 2,
                                       XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, kFieldLeft,
                                       XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, right, nullptr);
    return t;
}

// Lays the field out like Field does, but through an argument list, since PasswordFieldCreate
// makes the widget. Seven of the eight slots are used; args has to grow before more than one is
// added.
Widget Password(Widget form, PasswordField *pf, PasswordField *other, const char *name, int row) {
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNcolumns, 24), ++n;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNtopOffset, row * kRowHeight + 2), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_POSITION), ++n;
    XtSetArg(args[n], XmNleftPosition, kFieldLeft), ++n;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_POSITION), ++n;
    XtSetArg(args[n], XmNrightPosition, 98), ++n;
    Widget f = PasswordFieldCreate(pf, form, name, args, static_cast<Cardinal>(n));
    pf->changed = PasswordChanged;
    // Each field is given the other as closure, and PasswordChanged copies the text across. Both
    // live in the global w, so the pointers hold for the whole run, even though the Windows field
    // is built before the NDS one exists.
    pf->closure = other;
    return f;
}

// The form is created unmanaged, as is the NDS form; ShowForm decides which of the two is seen.
void BuildWindowsForm(Widget parent, Widget above) {
    w.winForm = XtVaCreateWidget("lmaWinAuthForm", xmFormWidgetClass, parent, nullptr);
    PlaceBelow(w.winForm, above);
    LeftForm(w.winForm);
    RightForm(w.winForm);
    w.serverLabel = XtVaCreateManagedWidget("serverLabel", xmLabelWidgetClass, w.winForm, XmNalignment,
                                            XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_FORM,
                                            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                            nullptr);
    // The fields get a form of their own below the server label, because rows are counted from the
    // top of the form they are in. Placed straight in winForm, row 0 would cover the label.
    Widget body = XtVaCreateManagedWidget("lmaWinAuthFields", xmFormWidgetClass, w.winForm, XmNtopAttachment,
                                          XmATTACH_WIDGET, XmNtopWidget, w.serverLabel, XmNtopOffset, kGap,
                                          XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                          XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // The order has to match the row numbers given to the fields below: 0 user, 1 password, 2
    // domain.
    static const char *const labels[] = {"usernameLabel", "passwordLabel", "domainLabel"};
    Labels(body, labels, 3);
    w.winUser = Field(body, "winUsernameFld", 0, 256);
    Password(body, &w.winPassword, &w.ndsPassword, "winPasswordFld", 1);
    w.winDomain = Field(body, "winDomainFld", 2, 256);
}

// Has no server label above its fields, so the rows are counted from the form's own top edge.
void BuildNdsForm(Widget parent, Widget above) {
    w.ndsForm = XtVaCreateWidget("lmaNDSAuthForm", xmFormWidgetClass, parent, nullptr);
    PlaceBelow(w.ndsForm, above);
    LeftForm(w.ndsForm);
    RightForm(w.ndsForm);
    static const char *const labels[] = {"usernameLabel", "passwordLabel", "treeLabel", "contextLabel"};
    Labels(w.ndsForm, labels, 4);
    w.ndsUser = Field(w.ndsForm, "ndsUsernameFld", 0, 256);
    Password(w.ndsForm, &w.ndsPassword, &w.winPassword, "ndsPasswordFld", 1);
    w.ndsTree = Field(w.ndsForm, "ndsTreeFld", 2, 255);
    // Ends at 84 percent instead of 98 to leave room for the browse button on the same row.
    w.ndsContext = Field(w.ndsForm, "ndsContextFld", 3, 256, 84);
    // Attached to the context field on two sides: its top is level with the field's top, and it
    // starts 4 pixels after the field's right edge. The field therefore has to be created first.
    w.contextButton = XtVaCreateManagedWidget(
        "ndsContextButton", xmDrawnButtonWidgetClass, w.ndsForm, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, w.ndsContext, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, w.ndsContext, XmNleftOffset,
        4, XmNpushButtonEnabled, True, XmNshadowType, XmSHADOW_OUT, nullptr);
    XtAddCallback(w.contextButton, XmNactivateCallback, ContextButtonACCB, nullptr);
}

// Gives the browse button its picture and turns its label text into a tooltip. It needs the
// button, so it runs after BuildNdsForm.
void ContextPicture() {
    Display *d = XtDisplay(w.contextButton);
    const int screen = XScreenNumberOfScreen(XtScreen(w.contextButton));
    // The picture is made for the button's own background pixel, so the colour is read from the
    // widget after the resources have set it.
    Pixel background = 0;
    XtVaGetValues(w.contextButton, XmNbackground, &background, nullptr);
    PPMXInfo *info = PPMCreateXInfo(&ContextPPM, d, screen, DefaultVisual(d, screen), DefaultColormap(d, screen),
                                    RootWindow(d, screen), DefaultDepth(d, screen), false, background, 0, true);
    // Without a picture the button goes on showing its text. With one, the button keeps using the
    // pixmap after this returns, so it must not be released here.
    if (info) XtVaSetValues(w.contextButton, XmNlabelType, XmPIXMAP, XmNlabelPixmap, info->pixmap, nullptr);
    // Its label text is the tooltip.
    XmString label = nullptr;
    // The label string is still there after the switch to a pixmap. The value read is a copy: it
    // goes back with XmStringFree, and the text made from it with XtFree.
    XtVaGetValues(w.contextButton, XmNlabelString, &label, nullptr);
    char *text = nullptr;
    if (label) text = static_cast<char *>(XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                          XmOUTPUT_ALL));
    InstallTT(w.contextButton, text ? text : "");
    if (text) XtFree(text);
    if (label) XmStringFree(label);
}

// Builds the browse dialog once and leaves it down; ContextButtonACCB runs it and fills the
// container when needed.
void BuildBrowse(Widget parent) {
    w.browse = XmCreateFormDialog(parent, const_cast<char *>("LmaContextBrowse"), nullptr, 0);
    // By default Motif takes a form dialog down when one of its buttons is pressed. That is turned
    // off here, since the callbacks end the dialog by setting st.browseDone.
    XtVaSetValues(w.browse, XmNautoUnmanage, False, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    w.browseOk = XtVaCreateManagedWidget("OKBrowseButton", xmPushButtonWidgetClass, w.browse, XmNbottomAttachment,
                                         XmATTACH_FORM, XmNbottomOffset, kGap, XmNleftAttachment, XmATTACH_POSITION,
                                         XmNleftPosition, 10, XmNrightAttachment, XmATTACH_POSITION,
                                         XmNrightPosition, 45, nullptr);
    w.browseCancel = XtVaCreateManagedWidget(
        "cancelBrowseButton", xmPushButtonWidgetClass, w.browse, XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, kGap, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 55, XmNrightAttachment,
        XmATTACH_POSITION, XmNrightPosition, 90, nullptr);
    // Takes all the height above the buttons. It hangs on browseOk, which is why the buttons are
    // created first although they sit at the bottom.
    w.browseScrolled = XtVaCreateManagedWidget(
        "LmaBrowseScrolled", xmScrolledWindowWidgetClass, w.browse, XmNscrollingPolicy, XmAUTOMATIC, XmNwidth, 320,
        XmNheight, 260, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, kGap, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, kGap, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, kGap, XmNbottomAttachment,
        XmATTACH_WIDGET, XmNbottomWidget, w.browseOk, XmNbottomOffset, kGap, nullptr);
    // Single selection is what lets BrowseOkACCB look at the first selected object only.
    w.container = XtVaCreateManagedWidget("LmaBrowseContainer", xmContainerWidgetClass, w.browseScrolled,
                                          XmNlayoutType, XmOUTLINE, XmNselectionPolicy, XmSINGLE_SELECT,
                                          XmNentryViewType, XmSMALL_ICON, nullptr);
    // Both ways of opening an entry, the outline button and the default action, end in Expand.
    XtAddCallback(w.container, XmNoutlineChangedCallback, BrowseOutlineCB, nullptr);
    XtAddCallback(w.container, XmNdefaultActionCallback, BrowseDefaultActionCB, nullptr);
    XtAddCallback(w.browseOk, XmNactivateCallback, BrowseOkACCB, nullptr);
    XtAddCallback(w.browseCancel, XmNactivateCallback, BrowseCancelACCB, nullptr);
    XtVaSetValues(w.browse, XmNdefaultButton, w.browseOk, XmNcancelButton, w.browseCancel, nullptr);
    Widget shell = XtParent(w.browse);
    // Closing the window counts as cancel; otherwise st.browseDone would stay false and the loop
    // would go on waiting.
    RegisterCloseHandler(shell, BrowseCancelACCB, nullptr);
    csmSetupIcon(shell);
}

} // namespace

// Builds from the bottom edge up and then from the title down, as a widget can only be attached to
// one that exists. Setting w.dialog comes first, and NCSXLmaAuthInit tests it to build only once.
void Build(Widget parent) {
    w.dialog = XmCreateFormDialog(parent, const_cast<char *>("LmaAuthDialog"), nullptr, 0);
    // As in the browse dialog, the buttons must not take the dialog down: NCSXLmaAuth still reads
    // the fields after the loop and unmanages it itself.
    XtVaSetValues(w.dialog, XmNautoUnmanage, False, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    w.ok = XtVaCreateManagedWidget("OKButton", xmPushButtonWidgetClass, w.dialog, XmNbottomAttachment, XmATTACH_FORM,
                                   XmNbottomOffset, kGap, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 12,
                                   XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 40, nullptr);
    // Fills the gap between the buttons, from 40 to 60 percent, so the bottom row reads 12-40,
    // 40-60 and 60-88.
    w.spacer = XtVaCreateManagedWidget("spacerLabel", xmLabelWidgetClass, w.dialog, XmNbottomAttachment,
                                       XmATTACH_FORM, XmNbottomOffset, kGap, XmNleftAttachment, XmATTACH_POSITION,
                                       XmNleftPosition, 40, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition,
                                       60, nullptr);
    w.cancel = XtVaCreateManagedWidget("cancelButton", xmPushButtonWidgetClass, w.dialog, XmNbottomAttachment,
                                       XmATTACH_FORM, XmNbottomOffset, kGap, XmNleftAttachment, XmATTACH_POSITION,
                                       XmNleftPosition, 60, XmNrightAttachment, XmATTACH_POSITION,
                                       XmNrightPosition, 88, nullptr);
    w.form = XtVaCreateManagedWidget("lmaAuthForm", xmFormWidgetClass, w.dialog, XmNtopAttachment, XmATTACH_FORM,
                                     XmNtopOffset, kGap, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, kGap,
                                     XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, kGap, XmNbottomAttachment,
                                     XmATTACH_WIDGET, XmNbottomWidget, w.ok, XmNbottomOffset, kGap, nullptr);
    w.title = XtVaCreateManagedWidget("lmaAuthTitle", xmLabelWidgetClass, w.form, XmNalignment,
                                      XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                      XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    w.optionForm = XtVaCreateManagedWidget("lmaAuthOptionForm", xmFormWidgetClass, w.form, nullptr);
    PlaceBelow(w.optionForm, w.title);
    LeftForm(w.optionForm);
    RightForm(w.optionForm);
    // The order counts: FormSelectACCB takes the value 1 for NDS, and the two buttons are picked
    // up below in this same order for ShowForm's menu history.
    static const char *const kinds[] = {"lmaWinAuthButton", "lmaNDSAuthButton"};
    Widget buttons[2];
    w.menu = OptionMenu(w.optionForm, "lMAFrameSelectMenu", "lmaAuthPulldownMenu", kinds, 2, FormSelectACCB, buttons,
                        &w.pulldown);
    w.winButton = buttons[0];
    w.ndsButton = buttons[1];
    BuildWindowsForm(w.form, w.optionForm);
    BuildNdsForm(w.form, w.optionForm);
    w.persist = XtVaCreateManagedWidget("persistPasswordButton", xmToggleButtonWidgetClass, w.form, nullptr);
    // Below whichever form shows: both forms sit in the same place.
    PlaceBelow(w.persist, w.ndsForm);
    // Lines the toggle up with the fields, not with their labels.
    LeftAt(w.persist, kFieldLeft);
    XtVaSetValues(w.persist, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtAddCallback(w.ok, XmNactivateCallback, OkACCB, nullptr);
    XtAddCallback(w.cancel, XmNactivateCallback, CancelACCB, nullptr);
    XtVaSetValues(w.dialog, XmNdefaultButton, w.ok, XmNcancelButton, w.cancel, XmNinitialFocus, w.form, nullptr);
    // Only a starting value: NCSXLmaAuth sets the focus anew for the form it shows.
    XtVaSetValues(w.form, XmNinitialFocus, w.winForm, nullptr);
    Widget shell = XtParent(w.dialog);
    RegisterCloseHandler(shell, CancelACCB, nullptr);
    csmSetupIcon(shell);
    ContextPicture();
    BuildBrowse(parent);
    // Comes last, since it touches both forms, the toggle, the menu and its buttons. It leaves the
    // dialog with the Windows form in place, still not shown.
    ShowForm(false);
}

} // namespace qz::ui::logon

// A null parent or a second call does nothing, so the callbacks are never added twice.
extern "C" void NCSXLmaAuthInit(Widget parent) {
    if (!parent || qz::ui::logon::w.dialog) return;
    qz::ui::logon::Build(parent);
}
