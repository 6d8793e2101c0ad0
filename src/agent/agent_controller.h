// The agent's controller: the state machine that decides when the
// configuration is fetched, when the user is logged on, when applications
// are enumerated and sessions reconnected, with its two periodic timers and
// the small message-window and timer emulation the agent is written against.
// Everything runs on the primary thread; `ready` is the only guard against
// overlapping exchanges.
#pragma once

#include "agent/agent_config.h"
#include "agent/agent_protocol.h"
#include "platform/dispatcher.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// ------------------------------------------------- message windows, timers

struct MessageWindow;
typedef long (*MessageProc)(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second);

struct QueuedMessage {
    MessageWindow *window;
    unsigned message;
    uintptr_t first, second;
};

struct MessageWindow {
    MessageProc procedure;
    std::deque<QueuedMessage> queue;
    TObject *event;
};

enum : unsigned { WM_TIMER = 1, DPUI_MSG_ENUMERATE = 102, DPUI_MSG_CONFIG_DONE = 106, DPUI_MSG_RECONNECT = 110 };
enum : int { DPUI_TIMER_ENUM = 0, DPUI_TIMER_CONFIG = 1 };

struct WinTimerSlot {
    MessageWindow *window;
    int id;
    TmrTimer *timer;
};

// The window and its delivery event on the primary thread; false (and
// *out unset) when the event cannot be made.
bool CreateMessageWindow(MessageProc procedure, MessageWindow **out);
void DestroyMessageWindow(MessageWindow **window);
// A direct call of the procedure; 0 when the window or procedure is missing.
long SendMessage(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second);
// Queued: delivered by the window's event on a later dispatcher pass, so
// that a message sent from inside an HTTP callback runs after it unwound.
bool PostMessage(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second);
// ids 0 and 1 only; the slot must be free or owned by window.
WinTimerSlot *SetTimer(MessageWindow *window, int id, uint32_t milliseconds);
bool KillTimer(MessageWindow *window, int id);
void ProcessWinTimer(void *slot, TmrTimer *timer);
// Test view of a slot.
const WinTimerSlot *WinTimer(int id);

// Hours to milliseconds for the dispatcher's 32-bit timers: periods beyond
// what its tick comparison can tell apart are cut to that limit.
uint32_t DPUI_HoursToMs(int32_t hours);

// -------------------------------------------------------------- the record

// A farm node: the set's cookie and publisher, and the in-names that came
// with it.
struct DPUIFarm {
    FarmInfo info;
    std::vector<std::string> inNames;
};

struct DPUI {
    MessageWindow *window = nullptr;
    MessageWindow *dialogWindow = nullptr;
    MessageWindow *serverPromptWindow = nullptr;
    AgentConfig config;
    AgentConfig editConfig;
    AgentConfig uneditedConfig;
    AgentConfig backupConfig;
    std::string invalidLocation;
    // ready (no fetch, enumeration or reconnect under way), the options
    // dialog's open flag and the asking-for-the-server flag, as the
    // configuration fetch reads and restores them.
    CfgenumController cfgState{nullptr, 1, 0, 0};
    uint8_t configured = 0;
    uint8_t refreshing = 0;
    uint8_t copiesTaken = 0;
    // The farm nodes of the last enumeration; each application's farmInfo
    // points at one of them.
    std::vector<std::unique_ptr<DPUIFarm>> farmList;
    uint8_t loggedOn = 0;
    uint8_t configOnly = 1;
    uint8_t reconnectAfterEnum = 0;
    uint8_t reconnectFromLogon = 0;
    uint8_t dropLaunch = 0;
    uint8_t enumStarted = 0;
    uint8_t enumReportedError = 0;
    std::vector<SessionData> reconnectList; // newest first
    uint8_t reconnectError = 0;             // an error was reported during the reconnect
    std::vector<std::shared_ptr<AppData>> appList; // newest first
    // The list shown before the enumeration under way; back when it fails.
    std::vector<std::shared_ptr<AppData>> previousApps;
    std::vector<std::string> cleanupList, newCleanupList;
    int32_t armedHours[2] = {0, 0};
};

extern DPUI g_dpui;
extern int nAppsToReconnect;
extern uint8_t bNeedDelayOnReconnect;

// Agent message-box flags: 3/11 error + OK, 5/13 information + OK,
// 18 error + OK + Cancel, 34 error + OK + exit.
bool Cfgdlg_StatusBox(void *instance, void *parent, int title, int text, int flags);

long DPUI_SystemTrayProc(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second);
void DPUI_ReadConfiguration(DPUI *controller, bool ask, bool exitButton);
void DPUI_ConfigurationRequestStartup(void *controller, bool ok);
void DPUI_ConfigurationRequestRefresh(void *controller, bool ok);
void DPUI_SetEnumTimer(DPUI *controller, bool enable);
void DPUI_PerformTimers(DPUI *controller, int id);
void DPUI_EnumerateApps(DPUI *controller);
void DPUI_AppEnumCallback(void *controller, void *item, XmlErrorInfo *error);
void DPUI_CacheAppEnumCallback(void *controller, void *item, XmlErrorInfo *error);
void DPUI_AppEnumCompleteCallBack(void *controller);
void *DPUI_AddFarmInfoCallback(void *controller, FarmInfo *info, int reserved);
void DPUI_ReconnectSessions(DPUI *controller);
void DPUI_SessionReconnectCallback(void *controller, void *item, XmlErrorInfo *error);
void DPUI_SessionReconnectCompleteCallBack(void *controller);
void DPUI_DoSessionReconnect(DPUI *controller);
void DPUI_HandleEnumCallbackError(DPUI *controller, const XmlErrorInfo *error, bool isEnumeration);
void DPUI_ResetLoggedInUI(DPUI *controller, bool loggedOn);
void DPUI_PerformOverallDesktopClean(DPUI *controller);
void DPUI_ClearFarmInfoList(DPUI *controller);
void DPUI_ClearApplicationList(DPUI *controller);
// The first farm node whose in-names hold inName, or null.
const FarmInfo *DPUI_GetFarmInfo(const DPUI *controller, const char *inName);

// Entry points of the agent beside agent.h.
void LMAEnumerateApplications(void);
void LMA_LogOffCommand(void);
void LMA_ReconnectCommand(void);
void LMA_DisconnectCommand(void);
void LMA_LogoffSessions(void);
bool ui_LoggedIn(void);
bool ui_InLMAView(void);
const char *pc_InvalidLocation(void);

// The item-kind labels: [0] content, [1] application, [2] folder.
extern char g_itemKindLabels[3][65];

// The agent view (agent_view.cpp): rebuilds lmalistHead from the
// controller's applications for the current folder and shows it.
void DisplayAllApps(void);
// Launches an application of the view (null: the one launched last).
void LMALaunch(const AppData *application);
void LMA_ResetLoggedInUI(bool loggedOn);
// Opens the item at the 1-based position of the agent list.
void LMAActivateItem(int position);
void LMAUpFolder(void);
// The application behind an agent list node, or null.
const AppData *LMAAppOfNode(const struct ConnListNode *node);

// Resets the controller to its state at load (tests).
void DPUI_ResetForTests(void);
