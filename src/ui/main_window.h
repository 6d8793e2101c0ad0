// The main window: its two views (saved connections, the agent's
// applications), the menus and toolbar, keyboard navigation, the splash,
// About and diagnostics boxes. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

struct ConnListNode;

extern "C" {

// Modes of the properties dialog as the main window opens it.
enum { PROP_MODE_NEW = 1, PROP_MODE_COPY = 2, PROP_MODE_AFTER_DELETE = 3, PROP_MODE_EDIT = 4, PROP_MODE_CONNECT = 5 };

// What the main window asks of the windows and the agent built after it.
// Every slot has a default standing for "not there yet".
struct MainWindowHooks {
    // Opens the properties dialog on CurrentConnData; false when there is no
    // dialog (then a copy is saved at once, as the dialog's OK would).
    bool (*OpenProperties)(int mode);
    void (*OpenConnectionCenter)(void);
    // Opens a web page; false when it could not be started.
    bool (*OpenURL)(const char *url);
    void (*DestroyTT)(void);
    // Ends the process (CSMexit); must not return.
    void (*Exit)(int status);

    // The agent view.
    void (*AgentLogoff)(void);
    void (*AgentDisconnect)(void);
    void (*AgentReconnect)(void);
    void (*AgentRefresh)(void);
    // Launches the application, or opens the folder, at the 1-based position
    // of the agent list.
    void (*AgentActivate)(int position);
    void (*AgentUpFolder)(void);
    void (*AgentSetLoggedInState)(void);
    // The agent list is empty: read the agent configuration.
    void (*AgentReadConfiguration)(void);
    // Rebuilds lmalistHead from the agent's records.
    void (*AgentRebuildList)(void);
    // The folder shown ("/" at the top).
    const char *(*AgentFolder)(void);
    void (*SetViewRegSetting)(bool agentView);
    // The picture of an application node (None: the default picture).
    Pixmap (*AgentIconPixmap)(ConnListNode *node, Widget button);
};
extern MainWindowHooks g_mainWindowHooks;

// Builds the main window under the application shell (record: yraDialog),
// its navigation handlers, About and diagnostics boxes, the top-level shell's
// icon and title, and the toolbar pictures. Returns the main window, not yet
// managed.
Widget CreateyraDialog(Widget parent, struct YraDialog *record);
// The startup hook: CreateyraDialog(shell, yraDialog).
Widget CSMCreateMainWindow(Widget shell);

void ShowList(ConnListNode *head);
void ConnectListToMotif(Widget descList, Widget servList, ConnListNode *head, int count);
void SelectListItem(int position, bool notify);
void UpdateConnectList(void);
void SensitiveMenus(void);
// 0 the connection view, 1 the agent view.
void MakeViewLMA(int view);
void ShowApplicationIcons(int count);
int SetListSpacing(bool agentView);
void SetUpDownArrowControl(Widget widget);
void SetTabControl(Widget widget);
// Replays one queued arrow move; true while moves are queued.
bool PendingArrowEvents(void);
void AddCallbackToConnectionsScrollBar(void);
void RegisterCloseHandler(Widget shell, XtCallbackProc callback, XtPointer closure);
// The button posts menu on a press of the menu's posting mouse button, and
// on the space key at 20, 18 pixels from its top-left corner.
void AddEventHandlersToPopupMenuButtons(Widget button, Widget menu);
// While the properties or settings dialog is open the main window is
// insensitive.
void SetMainWindowSensitive(bool on);

// The selected 1-based position of a view (0 connections, 1 agent).
int MainSelectedPosition(int view);
void SetMainSelectedPosition(int view, int position);
bool MainAgentViewShown(void);
// The icon layout after a change of the shell's height.
void RelayoutAgentIcons(void);

void CSMAboutInit(Widget parent);
void CSMAboutPopup(void);
void CSMDiagInit(Widget parent);
void CSMDiagPopup(void);

// Icon and title for a shell, the title again once the shell is mapped (the
// window manager reads the UTF-8 name from the window).
void CSMDecorateShell(Widget shell);

// The toolbar pictures, the logo background and the menus' sensitivity.
void CSMGlorifyButtons(void);
// The logo pixmap for the Connection Center and the window icons (ccData).
void CreateCSMXResources(Widget shell);
// The pictures of the drive access states: pixmaps[column][state], column 0
// read, 1 write; null before LoadCDMButtonDecorations.
void LoadCDMButtonDecorations(void);
Pixmap CDMButtonPixmap(int column, int state);
// Toolbar folder pictures of the agent view.
extern Pixmap pxUpFolder;
extern Pixmap pxDownFolder;

} // extern "C"
