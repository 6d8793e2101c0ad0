// The Connection Center window and the session properties window: the
// sessions on the display with their applications, live counters, and the
// commands sent to the session engines.
//
// The window acts on property changes only while it is open; the program's
// event loop hands them in through ccIccCommandRet, ccRefresh,
// ccPopulateLists and ccSessionStatus.
#pragma once

#include "conncenter/cc_protocol.h"

#include <X11/Intrinsic.h>

#include <vector>

struct CCWindowWidgets {
    Widget topShell;  // the main window's shell: reports go back over it
    Widget shell, form;
    Widget clientList, serverList, timeList, counters;
    Widget logoff, refresh, properties, disconnect, terminate, iconify, restore, ok;
    Widget warningShell, warningBox;
    Widget propShell, propForm;
    Widget server, user, encryption, clientVersion, zlc;
    Widget framesI, bytesI, bpfI, frameEI, framesO, bytesO, bpfO, frameEO;
    Widget logo, propReset, propOK;
    Widget cutNote;  // says that the lists were too long to show whole
};
extern CCWindowWidgets ccWin;

// A dialog shell whose window-manager close does nothing by itself.
typedef Widget (*CCCreateShellFn)(Widget parent, const char *name);

// Builds "ccTopLevelShell" with the Connection Center form and, inside it,
// "ccWarningTopLevelShell" with the warning box and "ccPropTopLevelShell"
// with the session properties form; installs their close handlers and the
// lists' scroll-bar coupling. Called once while the windows are built.
void CCBuildWindows(Widget topShell, CCCreateShellFn createShell);
// The widget builders (CCBuildWindows calls them).
Widget CreateCCMainForm(Widget shell);
Widget CreateccWarningBox(Widget shell);
Widget CreateccPropForm(Widget shell);
// Default label texts, below anything the resource files say.
void CCInstallDefaultResources(Display *display);

// Opens the Connection Center (the Tools menu).
void ccOpen();
bool ccIsActive();
void ClearCommandPending();

// Refresh: clears the shared properties so that every engine publishes
// again, and returns; their property changes rebuild the table.
void ccRefreshCB();
// The lists changed: the table is rebuilt once the burst of changes is over
// (a short timer), not once per change. ccPopulateLists fills the window from
// the table, and does nothing while a rebuild is pending (it fills it then).
void ccRefresh();
void ccPopulateLists();
// What the window reads and shows at most; beyond that the lists are cut and
// the window says so.
enum : size_t { CC_LIST_READ_BYTES = 256u << 10, CC_MAX_SHOWN_ROWS = 1000 };
// True when the table shown is the head of longer lists.
bool ccListsCut();
void ccIccCommandRet();
void ccSessionStatus();

// Callbacks (Motif signature).
void ToolsCCCB(Widget, XtPointer, XtPointer);
void ccOkButtonCB(Widget, XtPointer, XtPointer);
void ccRefreshCB(Widget, XtPointer, XtPointer);
void ccLogoffCB(Widget, XtPointer, XtPointer);
void ccDisconnectCB(Widget, XtPointer, XtPointer);
void ccTerminateCB(Widget, XtPointer, XtPointer);
void ccIconifyCB(Widget, XtPointer, XtPointer);
void ccRestoreCB(Widget, XtPointer, XtPointer);
void ccPropertiesCB(Widget, XtPointer, XtPointer);
void ccItemSelectedCB(Widget, XtPointer, XtPointer);
void ccWarningRemoveCB(Widget, XtPointer, XtPointer);
void ccWarningCancelCB(Widget, XtPointer, XtPointer);
void ccWarningRetryCB(Widget, XtPointer, XtPointer);
void ccPropResetCB(Widget, XtPointer, XtPointer);
void ccPropOKCB(Widget, XtPointer, XtPointer);
void ccAddScrollbarCallbacks();

// What the window shows, for the program's own checks and tests.
const std::vector<CCSession> &ccSessionTable();
// The store the window works on (the root window of its display).
CCPropertyStore *ccStore();
// Internal to the Connection Center: the properties window's part.
void ccPropShowRecord();
void ccPropClose();
bool ccPropShowsSession(const CCSessionKey &key);
void ccPropSetShownSession(const CCSession &session);
const CCSession *ccPropShownSession();
void ccStatusRefreshStop();
// Writes a session command, marks it pending and starts its time-out.
void ccSendCommandWithTimeout(const CCSessionKey &key, int code);
// Names of the window's addresses arrived: shown with the next fill,
// keeping the selection.
void ccNamesArrived();
// Takes the cut note's text from its widget as the pattern and empties it.
void ccKeepCutNotePattern();
// Name lookups off the interface thread; names arrive by a later refresh.
std::string ccLookupHostName(const uint8_t address[4]);
void ccForgetHostNames();
