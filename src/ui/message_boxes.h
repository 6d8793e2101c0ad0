// Message boxes: the error, information and yes/no dialogs every report and
// question is shown in. Main thread only.
//
// With QZCMGR_TEST_HOOKS=1 the shell window of a box that is up carries the
// property _QZCMGR_MESSAGE (STRING) naming what it shows: the error name, the
// question's resource name, or the title of a free-text box.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

extern "C" {

// The application shell: boxes are built under it until a reparent, and
// questions read their texts from its resources.
void XMSetTopShell(Widget shell);
Widget XMTopShell(void);

// Builds the error (information) box under parent with the given visual and
// depth (visual null: the parent's) and makes it the one reports use.
Widget XMBuildErrorOrInfoTree(Widget parent, Visual *visual, int depth, bool information);
// Rebuilds both boxes under parent; while a box is up this waits until it closes.
void XMErrorInfoReparent(Widget parent);

// Shows one report and waits until a button closes it: 0 OK, 1 Cancel; the
// exit button ends the program with status 1. A report made while the box is
// already up gets a box of its own, above the first.
int XMErrorInfoReport(int code, int flags, const char *text1, const char *text2, bool information);

// A free text with title as window and box title, wrapped at 60 characters.
// flags: 2 the error box (else information); 1, 0x10 or 0x20 an OK button;
// 0x10 adds Cancel, 0x20 the exit button. True when Cancel closed it.
bool MessageBox(const char *title, const char *text, int flags);

// The question dialog: the resource name (default "Unspecified Warning")
// formatted with the two texts. True for yes.
void NCSXMYesNoInit(Widget parent);
bool XYesNoConfirm(const char *name, const char *text1, const char *text2);

} // extern "C"
