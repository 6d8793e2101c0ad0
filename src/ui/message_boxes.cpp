/*
 * Shows error, information and yes/no boxes modally and turns the button that closed them into an
 * answer. Each kind has a slot with a reusable box; BoxFor picks it, or builds a temporary one
 * while it is up, the caller sets text and buttons, and RunBox runs the modal loop until a
 * callback sets done in the box's DialogState. The widget's destroy callback frees that state,
 * unless a loop is still reading it. Slots are filled at startup or on demand, which needs the top
 * shell to be set first. Reparent requests made while a box is up wait until the loops have ended.
 */
#include "ui/message_boxes.h"

#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/error_codes.h"
#include "platform/message_format.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "ui/main_window.h"
#include "ui/message_texts.h"
#include "ui/modal_loop.h"

namespace {

constexpr size_t kWrapColumn = 60;

// Outlives the widget: Xt may still deliver to a box whose destruction is pending.
struct DialogState {
    // XDialogEventLoop clears this on entry, so the value left by the previous message does not
    // close a reused box at once.
    bool done = false;
    // 0 for OK or yes, 1 for Cancel or no.
    int answer = 0;
    // The buttons the current message offers. Escape and the window manager's close go by these
    // two flags, so they must be set again for each message.
    bool okShown = false;
    bool cancelShown = false;
    bool running = false;  // a modal loop is reading done
    bool orphaned = false; // the box was destroyed while it was up
};

// Copies share the state pointer and do not own it. A null box marks an empty slot; busy is set
// while RunBox shows the box.
struct Box {
    Widget box = nullptr;
    DialogState *state = nullptr;
    bool busy = false;
};

// The addresses of these slots are client data of ForgetBoxCB, so a slot has to stay where it is
// for as long as its widget lives.
Box g_errorBox;
Box g_infoBox;
Box g_yesNoBox;
Widget g_topShell = nullptr;
// One request is remembered; a later one overwrites it, so the last parent wins.
Widget g_deferredParent = nullptr;

bool TestHooks() {
    const char *v = std::getenv("QZCMGR_TEST_HOOKS");
    return v && std::strcmp(v, "1") == 0;
}

// The property lives on the shell's window, so an unrealized shell is left alone. The length
// excludes the terminating null.
void SetMessageProperty(Widget shell, const char *what) {
    if (!TestHooks() || !XtIsRealized(shell)) return;
    Display *d = XtDisplay(shell);
    Atom atom = XInternAtom(d, "_QZCMGR_MESSAGE", False);
    XChangeProperty(d, XtWindow(shell), atom, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(what), int(std::strlen(what)));
}

void ClearMessageProperty(Widget shell) {
    if (!TestHooks() || !XtIsRealized(shell)) return;
    Display *d = XtDisplay(shell);
    XDeleteProperty(d, XtWindow(shell), XInternAtom(d, "_QZCMGR_MESSAGE", False));
}

void OkCB(Widget, XtPointer client, XtPointer) {
    auto *st = static_cast<DialogState *>(client);
    st->answer = 0;
    st->done = true;
}

void CancelCB(Widget, XtPointer client, XtPointer) {
    auto *st = static_cast<DialogState *>(client);
    st->answer = 1;
    st->done = true;
}

// Ends the program from inside the callback, so no answer is recorded for this button.
void QuitCB(Widget, XtPointer, XtPointer) { CSMexit(1); }

// Escape answers Cancel, or OK where OK is the only answer (a message box's
// own Escape goes to its Cancel button, hidden then).
void EscapeEH(Widget, XtPointer client, XEvent *event, Boolean *cont) {
    // Index 0 looks up the unshifted keysym, so Escape is recognised whatever modifiers are held.
    if (event->type != KeyPress || XLookupKeysym(&event->xkey, 0) != XK_Escape) return;
    auto *st = static_cast<DialogState *>(client);
    // Cancel is tested first, so a box with both buttons takes Escape as a refusal. Once answered,
    // cont is cleared and the remaining handlers do not see the key; with neither button the event
    // goes on as usual.
    if (st->cancelShown)
        CancelCB(nullptr, st, nullptr);
    else if (st->okShown)
        OkCB(nullptr, st, nullptr);
    else
        return;
    *cont = False;
}

// The window manager's close counts as Cancel, else as OK; a box that only
// offers the exit stays up.
void CloseCB(Widget, XtPointer client, XtPointer) {
    auto *st = static_cast<DialogState *>(client);
    if (st->cancelShown) CancelCB(nullptr, client, nullptr);
    else if (st->okShown) OkCB(nullptr, client, nullptr);
}

// Empties the slot when its widget dies with its parent, so BoxFor builds a new box instead of
// using a dead one. The comparison leaves a slot alone that already holds another widget.
void ForgetBoxCB(Widget w, XtPointer client, XtPointer) {
    auto *b = static_cast<Box *>(client);
    if (b->box == w) {
        b->box = nullptr;
        b->busy = false;
    }
}

// Decides who frees the state. While RunBox is in its loop it still reads the state, so it is
// marked orphaned here and RunBox deletes it; otherwise nobody else needs it and it goes now.
void FreeStateCB(Widget, XtPointer client, XtPointer) {
    auto *st = static_cast<DialogState *>(client);
    st->done = true;
    if (st->running) st->orphaned = true;
    else delete st;
}

// The parent's shell gives the visual, depth and colormap a child dialog needs.
void ShellVisual(Widget parent, Visual **visual, int *depth, Colormap *colormap) {
    Widget shell = parent;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    if (!shell) shell = parent;
    Visual *v = nullptr;
    Cardinal d = 0;
    Colormap c = 0;
    XtVaGetValues(shell, XmNvisual, &v, XmNdepth, &d, XmNcolormap, &c, nullptr);
    // A shell whose visual is CopyFromParent reports null; the screen's default visual stands in
    // for it.
    if (!v) v = DefaultVisualOfScreen(XtScreen(shell));
    *visual = v;
    *depth = int(d);
    *colormap = c;
}

enum class Kind { Error, Information, Question };

// Creates the dialog with its shell, state and callbacks, but does not show it. With a null visual
// both visual and depth come from the parent and the depth argument is ignored.
Box BuildBox(Widget parent, Visual *visual, int depth, Kind kind) {
    Visual *pv = nullptr;
    int pd = 0;
    Colormap pc = 0;
    ShellVisual(parent, &pv, &pd, &pc);
    if (!visual) {
        visual = pv;
        depth = pd;
    }
    Arg args[10];
    Cardinal n = 0;
    XtSetArg(args[n], XmNvisual, visual), ++n;
    XtSetArg(args[n], XmNdepth, depth), ++n;
    // A colormap belongs to one visual, and X refuses a window that combines it with another. The
    // parent's colormap is therefore passed on only when the visuals are the same.
    if (visual == pv) XtSetArg(args[n], XmNcolormap, pc), ++n;
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), ++n;
    XtSetArg(args[n], XmNnoResize, True), ++n;
    // The modal loop takes the box down itself once done is set; Motif must not unmanage it on a
    // button press before that.
    XtSetArg(args[n], XmNautoUnmanage, False), ++n;
    // XMCenterDialog sets the position, which Motif's default placement would otherwise override.
    XtSetArg(args[n], XmNdefaultPosition, False), ++n;
    // Leaves the close request to CloseCB, so the shell is not unmapped or destroyed underneath
    // the running loop.
    XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), ++n;

    Box b;
    switch (kind) {
    case Kind::Error: b.box = XmCreateErrorDialog(parent, const_cast<char *>("EDialog"), args, n); break;
    case Kind::Information: b.box = XmCreateInformationDialog(parent, const_cast<char *>("IDialog"), args, n); break;
    case Kind::Question: b.box = XmCreateQuestionDialog(parent, const_cast<char *>("YesNoDialog"), args, n); break;
    }
    b.state = new DialogState();
    XtAddCallback(b.box, XmNokCallback, OkCB, b.state);
    XtAddCallback(b.box, XmNcancelCallback, CancelCB, b.state);
    // The Help button serves as the exit button of reports. A question has no exit, so its Help
    // button is hidden once, here.
    if (kind == Kind::Question) XtUnmanageChild(XmMessageBoxGetChild(b.box, XmDIALOG_HELP_BUTTON));
    else XtAddCallback(b.box, XmNhelpCallback, QuitCB, b.state);
    XtAddCallback(b.box, XmNdestroyCallback, FreeStateCB, b.state);
    // The buttons are gadgets: their keys reach the box.
    XtInsertEventHandler(b.box, KeyPressMask, False, EscapeEH, b.state, XtListHead);

    // The Motif create functions return the message box, whose parent is the dialog shell; window
    // manager protocols belong to the shell.
    Widget shell = XtParent(b.box);
    Atom wmDelete = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell, wmDelete, CloseCB, b.state);
    return b;
}

// Puts a fresh box into a permanent slot and destroys the old one. The forget callback is removed
// first because Xt may delay the destruction until after the slot has been refilled. FreeStateCB
// stays registered and frees the old state.
void ReplaceBox(Box &slot, Box fresh) {
    if (slot.box) {
        XtRemoveCallback(slot.box, XmNdestroyCallback, ForgetBoxCB, &slot);
        XtDestroyWidget(XtParent(slot.box));
    }
    slot = fresh;
    XtAddCallback(slot.box, XmNdestroyCallback, ForgetBoxCB, &slot);
}

// Shows the wanted buttons and records OK and Cancel for Escape and the close request. The exit
// button is not recorded, so neither of them can trigger it.
void ShowButtons(Widget box, DialogState *st, bool ok, bool cancel, bool quit) {
    struct {
        unsigned char child;
        bool shown;
    } buttons[] = {{XmDIALOG_OK_BUTTON, ok}, {XmDIALOG_CANCEL_BUTTON, cancel}, {XmDIALOG_HELP_BUTTON, quit}};
    for (auto &b : buttons) {
        Widget w = XmMessageBoxGetChild(box, b.child);
        if (b.shown) XtManageChild(w);
        else XtUnmanageChild(w);
    }
    st->okShown = ok;
    st->cancelShown = cancel;
}

// XmStringCreateLtoR turns each newline into a separator, which is how the line breaks made by
// WrapText become visible. The widget keeps its own copy, so the string is freed here.
void SetMessage(Widget box, const char *text) {
    XmString s = XmStringCreateLtoR(const_cast<char *>(text), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(box, XmNmessageString, s, nullptr);
    XmStringFree(s);
}

void ApplyDeferredReparent() {
    if (XDialogLoopDepth() > 0 || !g_deferredParent) return;
    Widget parent = g_deferredParent;
    // Cleared before the call, because XMErrorInfoReparent may find a box still busy and store the
    // request again.
    g_deferredParent = nullptr;
    XMErrorInfoReparent(parent);
}

// Shows box modally and gives the answer; a temporary box is destroyed after.
int RunBox(Box &b, const char *what, bool temporary) {
    Widget shell = XtParent(b.box);
    // The test property needs a window, so the shell is realized before the loop pops it up.
    XtRealizeWidget(shell);
    CSMDecorateShell(shell);
    SetMessageProperty(shell, what);
    // From here on a report raised inside the loop finds the slot taken and gets a temporary box.
    b.busy = true;
    // Kept in a local, since the box may be destroyed during the loop and the state must still be
    // reachable afterwards.
    DialogState *st = b.state;
    st->running = true;
    XDialogEventLoop(b.box, &st->done, nullptr, false);
    st->running = false;
    // Read before the state can go away, either through the delete below or through FreeStateCB
    // when a temporary shell is destroyed.
    int answer = st->answer;
    // The widget is gone, so the shell is not touched. ForgetBoxCB has already reset the slot of a
    // permanent box.
    if (st->orphaned) {
        delete st;
    } else if (temporary) {
        XtDestroyWidget(shell);
    } else if (b.box) {
        b.busy = false;
        ClearMessageProperty(shell);
    }
    // Comes after busy is cleared; a box still marked busy would make XMErrorInfoReparent postpone
    // the request once more.
    ApplyDeferredReparent();
    return answer;
}

// The permanent box, or a temporary one above it while it is up.
Box *BoxFor(Box &slot, Kind kind, Box &temporary) {
    if (!slot.box) {
        // Without a slot box and without a top shell there is nothing to build under, and the
        // caller has to manage without a box.
        if (!g_topShell) return nullptr;
        ReplaceBox(slot, BuildBox(g_topShell, nullptr, 0, kind));
    }
    if (!slot.busy) return &slot;
    // The new shell becomes a child of the busy box's shell, which places it above that box.
    // Callers compare the returned pointer with their own temporary to learn which kind they got,
    // so that variable must live until RunBox returns.
    temporary = BuildBox(XtParent(slot.box), nullptr, 0, kind);
    return &temporary;
}

// A space met once a line holds 60 characters becomes a line break.
std::string WrapText(const char *text) {
    std::string out;
    std::mbstate_t state{};
    size_t length = std::strlen(text);
    // Counts characters, not bytes, so multibyte text wraps at the same width as plain text.
    size_t column = 0;
    for (size_t i = 0; i < length;) {
        size_t n = std::mbrlen(text + i, length - i, &state);
        // An invalid or incomplete sequence is passed through as a single byte with a fresh
        // conversion state, so the loop always advances.
        if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            n = 1;
            state = std::mbstate_t{};
        }
        char c = text[i];
        if (n == 1 && c == '\n') {
            out += c;
            column = 0;
        } else if (n == 1 && c == ' ' && column >= kWrapColumn) {
            // Words are not split, so a line can exceed 60 characters. With nine-letter words and
            // single spaces, the space at column 59 is kept, the next word runs to column 69, and
            // the space there becomes the break.
            out += '\n';
            column = 0;
        } else {
            out.append(text + i, n);
            ++column;
        }
        i += n;
    }
    return out;
}

} // namespace

extern "C" {

void XMSetTopShell(Widget shell) { g_topShell = shell; }
Widget XMTopShell(void) { return g_topShell; }

// Destroys the box the slot held before. The returned widget is the message box, not its shell,
// and the slot keeps it.
Widget XMBuildErrorOrInfoTree(Widget parent, Visual *visual, int depth, bool information) {
    Box &slot = information ? g_infoBox : g_errorBox;
    ReplaceBox(slot, BuildBox(parent, visual, depth, information ? Kind::Information : Kind::Error));
    return slot.box;
}

void XMErrorInfoReparent(Widget parent) {
    if (!parent) return;
    // Rebuilding destroys the current boxes, so it waits for any running modal loop, the
    // question's included. RunBox applies the stored parent when it ends outside all loops.
    if (g_errorBox.busy || g_infoBox.busy || XDialogLoopDepth() > 0) {
        g_deferredParent = parent;
        return;
    }
    XMBuildErrorOrInfoTree(parent, nullptr, 0, false);
    XMBuildErrorOrInfoTree(parent, nullptr, 0, true);
}

int XMErrorInfoReport(int code, int flags, const char *text1, const char *text2, bool information) {
    char text[XM_MESSAGE_SIZE];
    // On failure text holds the code in decimal, and that becomes the argument of the
    // E_BAD_ERROR_CODE message: code -5 is reported with "-5". The nested call is made only if
    // that message has a text, so it goes one level deep.
    if (!XMGetErrorMessage(code, text1, text2, text)) {
        // Shown with the caller's flags: an unknown code is no reason to end the program.
        if (code != E_BAD_ERROR_CODE && XMGetErrorString(E_BAD_ERROR_CODE))
            return XMErrorInfoReport(E_BAD_ERROR_CODE, flags, text, nullptr, information);
        if (host_console_report(code, flags)) CSMexit(code);
        return 0;
    }
    Box temporary;
    Box *b = BoxFor(information ? g_infoBox : g_errorBox, information ? Kind::Information : Kind::Error, temporary);
    // With no shell to show a box under, the report goes to the console, and its result decides
    // whether the program ends with the code as status.
    if (!b) {
        if (host_console_report(code, flags)) CSMexit(code);
        return 0;
    }
    bool ok = flags & REPORT_OK;
    bool cancel = flags & REPORT_CANCEL;
    bool quit = flags & REPORT_FATAL;
    if (!ok && !cancel && !quit) ok = true; // a box without buttons could never close
    SetMessage(b->box, text);
    ShowButtons(b->box, b->state, ok, cancel, quit);
    const char *name = qz::ErrorCodeName(code);
    return RunBox(*b, name ? name : "(null)", b == &temporary);
}

bool MessageBox(const char *title, const char *text, int flags) {
    bool error = flags & 2;
    Box temporary;
    Box *b = BoxFor(error ? g_errorBox : g_infoBox, error ? Kind::Error : Kind::Information, temporary);
    if (!b) return false;
    bool ok = flags & (0x1 | 0x10 | 0x20);
    bool cancel = flags & 0x10;
    bool quit = flags & 0x20;
    // Flag 2 selects only the box, so flags 2 alone has no button yet and gets OK here, while 0x12
    // is an error box with OK and Cancel.
    if (!ok && !cancel && !quit) ok = true;
    std::string wrapped = WrapText(text ? text : "");
    SetMessage(b->box, wrapped.c_str());
    ShowButtons(b->box, b->state, ok, cancel, quit);

    const char *t = title ? title : "";
    Widget shell = XtParent(b->box);
    XmString savedTitle = nullptr;
    // Motif hands out a copy of the title, which is freed at the end. It is saved because the
    // permanent box is shared with reports, which do not set a title of their own.
    XtVaGetValues(b->box, XmNdialogTitle, &savedTitle, nullptr);
    XmString xt = XmStringCreateLocalized(const_cast<char *>(t));
    XtVaSetValues(b->box, XmNdialogTitle, xt, nullptr);
    XtVaSetValues(shell, XmNtitle, t, nullptr);
    XmStringFree(xt);
    bool temp = b == &temporary;
    Widget box = b->box;
    int answer = RunBox(*b, t, temp);
    // The slot may hold another widget by now, if the box was destroyed in the loop or RunBox
    // applied a deferred reparent; the old title belongs only on the same box.
    if (!temp && box == b->box && savedTitle) XtVaSetValues(box, XmNdialogTitle, savedTitle, nullptr);
    if (savedTitle) XmStringFree(savedTitle);
    return answer == 1;
}

void NCSXMYesNoInit(Widget parent) {
    // A top shell set earlier is kept; parent is only the fallback.
    if (!g_topShell) g_topShell = parent;
    ReplaceBox(g_yesNoBox, BuildBox(parent, nullptr, 0, Kind::Question));
}

bool XYesNoConfirm(const char *name, const char *text1, const char *text2) {
    if (!g_topShell || !name) return false;
    // The resource is described with offset 0, so Xt stores the text pointer straight into this
    // variable.
    String format = nullptr;
    XtResource r = {const_cast<char *>(name), const_cast<char *>(name), const_cast<char *>(XtRString),
                    sizeof(String), 0, const_cast<char *>(XtRString), const_cast<char *>("Unspecified Warning")};
    XtGetApplicationResources(g_topShell, &format, &r, 1, nullptr, 0);
    char text[XM_MESSAGE_SIZE];
    const char *args[] = {text1, text2};
    qz::FormatMessageText(format, args, {}, text, sizeof text);

    Box temporary;
    Box *b = BoxFor(g_yesNoBox, Kind::Question, temporary);
    if (!b) return false;
    SetMessage(b->box, text);
    // Questions do not go through ShowButtons, so the flags are set by hand; without them Escape
    // and the close request would be ignored.
    b->state->okShown = true;
    b->state->cancelShown = true;
    // A question whose yes destroys something answers No to Enter.
    bool destroys = std::strcmp(name, "DoYouWantToDeleteSection") == 0 || std::strcmp(name, "DoYouWantToClearCache") == 0;
    // Set for every question, because the reused box would otherwise keep the default button of
    // the one before.
    XtVaSetValues(b->box, XmNdefaultButtonType, destroys ? XmDIALOG_CANCEL_BUTTON : XmDIALOG_OK_BUTTON, nullptr);
    return RunBox(*b, name, b == &temporary) == 0;
}

} // extern "C"
