// The connection properties dialog: edits CurrentConnData in place, page by
// page, and saves it into appsrv.ini as a whole on OK or Apply. Built once at
// startup and popped up by the main window for New, Copy and Properties.
// Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Builds the dialog shell "propertiestopLevelShell" (a dialog shell under
// parent whose window-manager close runs PropCancelButtCB) with the whole
// form, the encryption menu and the two selection boxes. Call once, from the
// window building of startup, after the main window exists.
void BuildPropertiesDialog(Widget parent);
// When file types are associated dynamically, the file-type page is left out.
void PropHideFileTypePage(void);

// Opening: each clears the typed password, fills every control from the
// entry, shows the Network page, makes the main window insensitive and pops
// the dialog up. New starts from InitializeNewUnixConnection; Copy reloads
// the entry named (null: the current entry's) and renames it; Edit reloads
// the entry named. False, after reporting E_CSM_CONNECTION_NOTFOUND, when
// the entry is not in appsrv.ini; nothing opens then.
bool PropOpenNew(void);
// Opens on CurrentConnData as the caller left it (mode 1 new, 2 copy, 4 edit):
// the main window's New, Copy and Properties. False when the dialog is not
// built or already up.
bool PropOpen(int mode);
bool PropOpenCopy(const char *description);
bool PropOpenEdit(const char *description);
// True while the dialog is up.
bool PropDialogIsUp(void);

// The dialog's three buttons (also reachable from the window manager's close).
void PropOkButtCB(Widget w, XtPointer client, XtPointer call);
void PropApplyButtCB(Widget w, XtPointer client, XtPointer call);
void PropCancelButtCB(Widget w, XtPointer client, XtPointer call);

} // extern "C"

// Widget names of our own choosing, used by the resource file and tests:
//   encryption buttons encryptLevel1 .. encryptLevel5 (by level), encryptLevelSSL,
//   encryptLevelNone (shown only for an entry of level 0);
//   the proxy radio box propConnProxyRadioBox.
