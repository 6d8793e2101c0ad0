// The proxy credentials dialog.
#include "ui/proxy_auth_dialog.h"

#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/password_field.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include <cstdio>
#include <cstring>

namespace {

// Counts bytes in copyOut and in the buffers here, which add one for the final NUL and so are 64
// bytes long. The text fields get it as XmNmaxLength.
constexpr int kFieldMax = 63;

// One dialog serves all calls, so its widgets and the result of the current run live here. The
// button callbacks set ok, then done, whose address the modal loop is given.
struct {
    Widget dialog = nullptr;
    Widget proxyFld = nullptr;
    Widget realmFld = nullptr;
    Widget usernameFld = nullptr;
    Widget okButton = nullptr;
    qz::ui::PasswordField password;
    bool done = false;
    bool ok = false;
    bool decorated = false;
} g;

void setLabel(Widget label, const char *text) {
    // The text is the proxy's or the settings': data, never a format.
    XmString s = XmStringCreateLocalized(const_cast<char *>(text ? text : ""));
    // The label widget keeps its own copy of the compound string, so s is freed right after.
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

void OKButtonACCB(Widget, XtPointer, XtPointer) {
    g.ok = true;
    g.done = true;
}

void CancelButtonACCB(Widget, XtPointer, XtPointer) {
    g.ok = false;
    g.done = true;
}

// Cut at the field limit without splitting a character of the locale.
void copyOut(char *out, const std::string &text) {
    size_t n = 0;
    for (uint8_t size : qz::ui::CharacterSizes(text.data(), text.size())) {
        // Sizes are added one whole character at a time: with 62 bytes taken, a two-byte character
        // would make 64 and is left out together with the rest.
        if (n + size > static_cast<size_t>(kFieldMax)) break;
        n += size;
    }
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Fits the dialog to callers with buffers of other sizes. NCSXProxyAuth may write 64 bytes into
// each argument, so it works on local arrays, and the results are cut to userSize and passwordSize
// on the way back. After Cancel the caller's buffers keep what they held.
int askThroughDialog(const char *host, int port, const char *label, char *user, int userSize, char *password,
                     int passwordSize) {
    char u[kFieldMax + 1] = {0}, p[kFieldMax + 1] = {0};
    std::snprintf(u, sizeof u, "%s", user ? user : "");
    std::snprintf(p, sizeof p, "%s", password ? password : "");
    int ok = NCSXProxyAuth(host, port, label, u, p);
    if (ok) {
        std::snprintf(user, static_cast<size_t>(userSize), "%s", u);
        std::snprintf(password, static_cast<size_t>(passwordSize), "%s", p);
    }
    // Writing through a volatile pointer keeps the compiler from dropping these stores, which it
    // could otherwise do as p is not read again.
    volatile char *wipe = p;
    for (size_t i = 0; i < sizeof p; ++i) wipe[i] = 0;
    return ok;
}

const ProxyCredentialsPort kPort = {askThroughDialog};

} // namespace

extern "C" {

void NCSXProxyAuthInit(Widget shell) {
    // A repeated call returns here and leaves the first dialog in place.
    if (g.dialog || !shell) return;
    Arg args[2];
    // With the default, True, Motif would unmanage the dialog itself on a button press; here the
    // end of the run is signalled through done.
    XtSetArg(args[0], XmNautoUnmanage, False);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    g.dialog = XmCreateFormDialog(shell, const_cast<char *>("ProxyAuthDialog"), args, 2);

    // Four rows of a label and its field, cells of one size.
    Widget rows = XtVaCreateManagedWidget(
        "labelRowColumn", xmRowColumnWidgetClass, g.dialog, XmNorientation, XmHORIZONTAL, XmNpacking, XmPACK_COLUMN,
        XmNnumColumns, 4, XmNentryAlignment, XmALIGNMENT_BEGINNING, XmNisAligned, True, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    XtVaCreateManagedWidget("proxyLabel", xmLabelWidgetClass, rows, nullptr);
    g.proxyFld = XtVaCreateManagedWidget("proxyFld", xmLabelWidgetClass, rows, nullptr);
    XtVaCreateManagedWidget("realmLabel", xmLabelWidgetClass, rows, nullptr);
    g.realmFld = XtVaCreateManagedWidget("realmFld", xmLabelWidgetClass, rows, nullptr);
    XtVaCreateManagedWidget("usernameLabel", xmLabelWidgetClass, rows, nullptr);
    g.usernameFld = XtVaCreateManagedWidget("usernameFld", xmTextFieldWidgetClass, rows, XmNmaxLength, kFieldMax,
                                            XmNcolumns, 24, nullptr);
    XtVaCreateManagedWidget("passwordLabel", xmLabelWidgetClass, rows, nullptr);
    Arg pwArgs[2];
    XtSetArg(pwArgs[0], XmNmaxLength, kFieldMax);
    XtSetArg(pwArgs[1], XmNcolumns, 24);
    XtManageChild(qz::ui::PasswordFieldCreate(&g.password, rows, "passwordFld", pwArgs, 2));

    g.okButton = XtVaCreateManagedWidget("OKButton", xmPushButtonWidgetClass, g.dialog, XmNtopAttachment,
                                         XmATTACH_WIDGET, XmNtopWidget, rows, XmNtopOffset, 10, XmNleftAttachment,
                                         XmATTACH_POSITION, XmNleftPosition, 15, XmNrightAttachment,
                                         XmATTACH_POSITION, XmNrightPosition, 45, XmNbottomAttachment, XmATTACH_FORM,
                                         XmNbottomOffset, 10, nullptr);
    Widget cancel = XtVaCreateManagedWidget(
        "cancelButton", xmPushButtonWidgetClass, g.dialog, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, rows,
        XmNtopOffset, 10, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 55, XmNrightAttachment,
        XmATTACH_POSITION, XmNrightPosition, 85, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10, nullptr);
    XtAddCallback(g.okButton, XmNactivateCallback, OKButtonACCB, nullptr);
    XtAddCallback(cancel, XmNactivateCallback, CancelButtonACCB, nullptr);
    // Return in the user name field moves on; in the password field it is OK.
    XtAddCallback(g.password.field, XmNactivateCallback, OKButtonACCB, nullptr);
    XtVaSetValues(g.dialog, XmNdefaultButton, g.okButton, XmNcancelButton, cancel, XmNinitialFocus, g.usernameFld,
                  nullptr);
}

int NCSXProxyAuth(const char *host, int port, const char *label, char *user, char *password) {
    if (!g.dialog || !user || !password) return 0;
    // The shell is decorated on the first showing and not at startup; the flag keeps later calls
    // from repeating it.
    if (!g.decorated) {
        CSMDecorateShell(XtParent(g.dialog));
        g.decorated = true;
    }
    char proxy[4200];
    std::snprintf(proxy, sizeof proxy, "%s:%d", host ? host : "", port);
    setLabel(g.proxyFld, proxy);
    setLabel(g.realmFld, label);
    char shown[kFieldMax + 1];
    // XmNmaxLength limits typing but not XmTextFieldSetString, so the name filled in is cut to 63
    // bytes here.
    std::snprintf(shown, sizeof shown, "%s", user);
    XmTextFieldSetString(g.usernameFld, shown);
    qz::ui::PasswordFieldSet(&g.password, password);
    XmProcessTraversal(g.usernameFld, XmTRAVERSE_CURRENT);

    // Cleared before the loop so that an OK from an earlier run cannot count for this one.
    g.ok = false;
    XDialogEventLoop(g.dialog, &g.done, nullptr, false);

    if (g.ok) {
        char *typed = XmTextFieldGetString(g.usernameFld);
        // The std::string made for the call holds a copy, and copyOut is finished with it before
        // typed is freed.
        copyOut(user, typed ? typed : "");
        XtFree(typed);
        copyOut(password, g.password.text.Text());
    }
    // Both fields are emptied after OK and after Cancel alike, so that the hidden dialog does not
    // hold the credentials until its next use. This has to follow the copying above, which reads
    // the same fields.
    qz::ui::PasswordFieldSet(&g.password, "");
    XmTextFieldSetString(g.usernameFld, const_cast<char *>(""));
    return g.ok ? 1 : 0;
}

const ProxyCredentialsPort *NCSXProxyAuthPort(void) { return &kPort; }

} // extern "C"
