// The agent port: what the model, the launcher and the main window ask of the
// application agent, which sits above all three. One table, owned here
// because the model is the lowest layer that asks. Every slot starts with the
// answer of a program without an agent; the composition root lets the agent
// fill the slots it answers, once at start (LMAConnectPort, agent/agent.h).
// Main thread only.
#pragma once

#include <cstdint>

struct ConnListNode;
struct AgentConfig;
struct _WidgetRec; // a Widget

extern "C" {

struct AgentPort {
    // ---- Client settings: the agent's registry values and its pending
    // option copy. Each getter returns true when its value was found.
    bool (*GetViewRegSetting)(bool *lastView);
    bool (*GetLoginOptionRegSetting)(uint32_t *option);
    bool (*Cfgdlg_GetSavePasswordSetting)(bool *on);
    bool (*GetLMAFolderRegSetting)(char *out, int size);
    bool (*GetLogoffTQAppsRegSetting)(bool *on);
    bool (*TempLMAConfigHasChanged)(void);
    void (*CommitTempCopyOfLMAConfig)(void);

    // ---- The file launch.
    // An agent is built into the program (false: agent files cannot be launched).
    bool (*Present)(void);
    bool (*LoggedIn)(void); // ui_LoggedIn
    void (*SetDropFlag)(bool on);
    // Asks the main loop to log the agent on again for a launch (bytes 0 and 2
    // of retryInfo).
    void (*RequestLaunchLogon)(void);
    // 0 when the agent launched the saved application file.
    int (*LMALaunchFile)(const char *path);
    // The published application for the file type of a content address: 0
    // found (its in-name in inName), 1 none matches, 2 no application has file
    // types, other: the address has no extension.
    int (*find_matching_fta)(const char *contentAddress, char *inName, int size);
    // Launches a published application by in-name with file as its
    // parameter of the given kind (1: "-fileparam"); 0 on success.
    int (*LaunchApplicationUsingInName)(const char *inName, int parameterKind, const char *file);
    // Hands a launch to an already running, logged-on instance; true when it
    // took it.
    bool (*UDT_try_indirect)(const char *agentFile);
    bool (*UDT_try_indirect_application)(const char *inName, const char *file);
    // Reads a saved application file: its in-name and whether extension
    // (with its ".", or null) is one of the application's. False when the
    // file cannot be read.
    bool (*Appcln_FileExtensionInFile)(const char *agentFile, const char *extension, char *inName, int size,
                                       bool *isApplicationExtension);
    // pc_ConfigurationFile_Location, or null/"" when the agent has none.
    const char *(*ConfigurationLocation)(void);

    // ---- The main window's agent view.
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
    // The icon text of an application node (null: none; the ui decodes it
    // and shows the default picture for text it cannot read).
    const char *(*AgentIconText)(ConnListNode *node);

    // ---- The settings dialog's agent page.
    // Copies of the configuration for the page to edit (when it is valid).
    void (*TakeTempCopyOfLMAConfig)(void);
    // Cancel: the configuration in use as it was when the copies were taken.
    void (*RestoreUneditedLMAConfig)(void);
    void (*SetInConfigDlg)(bool open);
    // The working copy the page edits (null without an agent).
    AgentConfig *(*EditConfig)(void);
    // The page's Refresh, and the fetch from an address the user typed.
    void (*RefreshConfig)(void);
    void (*GetNewConfig)(const char *typed);
    // The configuration location that last failed ("" none).
    const char *(*InvalidLocation)(void);
};

extern AgentPort g_agentPort;

// The answers of a program without an agent, as g_agentPort starts.
extern const AgentPort kNoAgentPort;

} // extern "C"
