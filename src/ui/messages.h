// Message boxes: the error, information and yes/no dialogs, the texts they
// show (X resources named after the codes, see common/error_codes.h), the
// modal dialog loop, and the X error handler.
//
// With QZCMGR_TEST_HOOKS=1 the shell window of a box that is up carries the
// property _QZCMGR_MESSAGE (STRING) naming what it shows: the error name, the
// question's resource name, or the title of a free-text box.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

extern "C" {

// Error texts, respectively language texts, have been loaded.
extern bool XMErrorReady;
extern bool NCSXMLanguageReady;

// The message machinery of the startup sequence, in order: language texts,
// error texts, the error box, the information box, the yes/no box. Also
// installs the X error handler. Exits with status 1 when the app-defaults
// file is missing or out of date.
void CSMMessagesInit(Widget shell);

// One application-resource request for every named code (language text);
// from then on reports are shown in boxes and texts come from the resources.
void NCSXMErrorInit(Widget widget);
void NCSXMLanguageInit(Widget widget);

// Builds the error (information) box under parent with the given visual and
// depth (visual null: the parent's) and makes it the one reports use.
Widget XMBuildErrorOrInfoTree(Widget parent, Visual *visual, int depth, bool information);
// Rebuilds both boxes under parent; while a box is up this waits until it closes.
void XMErrorInfoReparent(Widget parent);

// Shows one report and waits until a button closes it: 0 OK, 1 Cancel; the
// exit button ends the program with status 1. A report made while the box is
// already up gets a box of its own, above the first.
int XMErrorInfoReport(int code, int flags, const char *text1, const char *text2, bool information);

// Formats the text of code with the two arguments into out (1024 bytes).
// False, with the code in decimal in out, when the texts are not loaded or
// the code has no text.
bool XMGetErrorMessage(int code, const char *text1, const char *text2, char *out);
// The loaded text of code, or null.
const char *XMGetErrorString(int code);

// A free text with title as window and box title, wrapped at 60 characters.
// flags: 2 the error box (else information); 1, 0x10 or 0x20 an OK button;
// 0x10 adds Cancel, 0x20 the exit button. True when Cancel closed it.
bool MessageBox(const char *title, const char *text, int flags);

// The question dialog: the resource name (default "Unspecified Warning")
// formatted with the two texts. True for yes.
void NCSXMYesNoInit(Widget parent);
bool XYesNoConfirm(const char *name, const char *text1, const char *text2);

// Runs dialog (a child of a dialog shell) modally until *done is set by its
// callbacks: X events, Xt timers and inputs are processed, never a
// dispatcher pass. callback is not used by the loop.
void XDialogEventLoop(Widget dialog, bool *done, XtCallbackProc callback, bool resizable);
// Centres dialog over its parent when that is realized, otherwise over the screen.
void XMCenterDialog(Widget dialog);
// Dispatches every pending X event and returns.
void NCSXEventProcess(void);

// Called with each box's shell once it is realized, before it is shown:
// the window-manager utilities set the icon and title through it.
typedef void (*XMDialogDecorateFn)(Widget shell);
void XMSetDialogDecorateHook(XMDialogDecorateFn fn);

// X errors no longer end the program. Between XMTrapXErrors and
// XMUntrapXErrors (which syncs) errors are only recorded: the result is the
// first error code seen, 0 for none. Traps nest. Errors outside a trap are
// queued; XMReportPendingXErrors shows them as E_XERROR (from the main loop,
// never from inside X) and returns how many it showed.
void XMInstallXErrorHandler(void);
void XMTrapXErrors(Display *display);
int XMUntrapXErrors(Display *display);
int XMReportPendingXErrors(Display *display);

} // extern "C"
