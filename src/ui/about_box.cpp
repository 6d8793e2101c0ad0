// The About and diagnostics boxes, and the icon and title every shell gets.
#include "ui/main_window.h"
#include "ui/window_records.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <string>

#include "conncenter/dialog_mnemonics.h"
#include "common/error_codes.h"
#include "conncenter/cc_state.h"
#include "conncenter/wm_utils.h"
#include "platform/csm_config.h"
#include "platform/report.h"
#include "ui/messages.h"

namespace {

constexpr const char *kVersion = "9.0.0";

// One modal box: its form, the label that is refilled at each popup, and the flag through which
// the callbacks tell the running event loop to stop.
struct Box {
    Widget dialog = nullptr;
    Widget text = nullptr;
    bool done = false;
};

// Both must stay at fixed addresses: the callbacks hold pointers to them for as long as the
// widgets exist.
Box g_about;
Box g_diag;

// Serves the button and the window manager's close alike; the closure is the Box whose loop is to
// end. Nothing is unmanaged here.
void CloseCB(Widget, XtPointer closure, XtPointer) { static_cast<Box *>(closure)->done = true; }

// Limits the length in bytes, not in characters. A null text becomes an empty one.
std::string Cut(const char *text, size_t max) {
    std::string s = text ? text : "";
    if (s.size() > max) s.resize(max);
    return s;
}

void SetText(Widget label, const std::string &text) {
    XmString xs = XmStringGenerate(const_cast<char *>(text.c_str()), nullptr, XmCHARSET_TEXT, nullptr);
    XtVaSetValues(label, XmNlabelString, xs, nullptr);
    // The label keeps its own copy of the string, so ours is released at once.
    XmStringFree(xs);
}

// A form dialog with a frame, a form, a picture or text label and a button.
Box Build(Widget parent, const char *dialog, const char *frame, const char *form, const char *picture,
          const char *text, const char *okay, Box *self) {
    // Filled locally and returned by value, while the callbacks below get self. They must not get
    // the address of b, which is gone after the return; the caller stores the result in the Box
    // that self points to.
    Box b;
    b.dialog = XmCreateFormDialog(parent, const_cast<char *>(dialog), nullptr, 0);
    // Without this Motif would take the form down by itself when a button in it is pressed; here
    // the end of the dialog is left to the done flag.
    XtVaSetValues(b.dialog, XmNautoUnmanage, False, XmNnoResize, True, XmNdialogStyle,
                  XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    Widget f = XtVaCreateManagedWidget(frame, xmFrameWidgetClass, b.dialog, XmNtopAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                       XmNtopOffset, 8, XmNleftOffset, 8, XmNrightOffset, 8, nullptr);
    Widget inner = XtVaCreateManagedWidget(form, xmFormWidgetClass, f, nullptr);
    Widget left = nullptr;
    // The diagnostics box passes null and gets no picture. With a name but no logo pixmap, the
    // label stays a text label.
    if (picture) {
        left = XtVaCreateManagedWidget(picture, xmLabelWidgetClass, inner, XmNtopAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNtopOffset, 8, XmNleftOffset, 8,
                                       nullptr);
        if (ccData.logoPixmap != None)
            XtVaSetValues(left, XmNlabelType, XmPIXMAP, XmNlabelPixmap, ccData.logoPixmap, nullptr);
    }
    // The text starts beside the picture if there is one, else at the form's left edge. The
    // resource for the left widget is then null and has no effect.
    b.text = XtVaCreateManagedWidget(text, xmLabelWidgetClass, inner, XmNalignment, XmALIGNMENT_BEGINNING,
                                     XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 8, XmNbottomAttachment,
                                     XmATTACH_FORM, XmNbottomOffset, 8, XmNleftAttachment,
                                     left ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget, left, XmNleftOffset,
                                     12, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 12, nullptr);
    // Positions are hundredths of the form's width: from 38 to 62 the button takes 24 percent and
    // sits in the middle at any width.
    Widget ok = XtVaCreateManagedWidget(okay, xmPushButtonWidgetClass, b.dialog, XmNtopAttachment,
                                        XmATTACH_WIDGET, XmNtopWidget, f, XmNtopOffset, 8, XmNbottomAttachment,
                                        XmATTACH_FORM, XmNbottomOffset, 8, XmNleftAttachment, XmATTACH_POSITION,
                                        XmNleftPosition, 38, XmNrightAttachment, XmATTACH_POSITION,
                                        XmNrightPosition, 62, nullptr);
    XtAddCallback(ok, XmNactivateCallback, CloseCB, self);
    // Makes Return and Escape both press the one button, so they end the box in the same way as a
    // click.
    XtVaSetValues(b.dialog, XmNdefaultButton, ok, XmNcancelButton, ok, nullptr);
    InstallDialogMnemonics(b.dialog);
    // XmCreateFormDialog makes a dialog shell around the form. Closing, icon and title belong to
    // that shell, not to the form that is returned.
    Widget shell = XtParent(b.dialog);
    RegisterCloseHandler(shell, CloseCB, self);
    CSMDecorateShell(shell);
    return b;
}

// Hands the loop the address of the flag, not its value, since a callback changes it while the
// loop is running.
void Run(Box *b) {
    if (!b->dialog) return;
    XDialogEventLoop(b->dialog, &b->done, nullptr, false);
}

} // namespace

extern "C" {

// Must run before CSMAboutPopup, which does nothing while the dialog is null.
void CSMAboutInit(Widget parent) {
    g_about = Build(parent, "AboutFormDialog", "AboutFrame", "AboutForm", "AboutYRA", "AboutCredits", "AboutOkay",
                    &g_about);
}

// The text is put together at each popup: the product line, then the version text followed by
// "9.0.0. " and the SSL note, an empty line, and the rights text.
void CSMAboutPopup(void) {
    if (!g_about.dialog) return;
    std::string text = Cut(host_language_string(L_COPYRIGHT_VER_PRODUCTNAME), 80);
    text += "\n";
    text += Cut(host_language_string(L_COPYRIGHT_VERSION), 39);
    text += " ";
    text += kVersion;
    text += ". ";
    text += host_language_string(L_SSL_INCLUDED);
    text += "\n\n";
    text += host_language_string(L_COPYRIGHT_RIGHTS);
    SetText(g_about.text, text);
    Run(&g_about);
}

void CSMDiagInit(Widget parent) {
    g_diag = Build(parent, "DiagFormDialog", "DiagFrame", "DiagForm", nullptr, "DiagLocation", "DiagOkay", &g_diag);
}

void CSMDiagPopup(void) {
    if (!g_diag.dialog) return;
    std::string text = "YRAROOT = ";
    text += CSMconfig.installationRoot ? CSMconfig.installationRoot : "";
    // An empty path leaves out the whole second line, its label included.
    if (AbsExecPath[0]) {
        text += "\nqzcmgr   = ";
        text += AbsExecPath;
    }
    // Caps the label at 1024 bytes, since both paths can be of any length.
    if (text.size() > 1024) text.resize(1024);
    SetText(g_diag.text, text);
    Run(&g_diag);
}

} // extern "C"

namespace {

// SetWMTitle needs the window: it runs again each time the shell maps.
void TitleOnMapEH(Widget shell, XtPointer, XEvent *event, Boolean *) {
    // The event mask also brings moves, resizes and unmapping, for which the title need not be set
    // again.
    if (event->type == MapNotify) SetWMTitle(shell);
}

} // namespace

// Sets icon and title at once and again at each mapping. Meant to be called once per shell; a null
// shell is ignored.
extern "C" void CSMDecorateShell(Widget shell) {
    if (!shell) return;
    csmSetupIcon(shell);
    SetWMTitle(shell);
    XtAddEventHandler(shell, StructureNotifyMask, False, TitleOnMapEH, nullptr);
}
