/*
 * Supplies the agent table used when no agent fills it: actions do nothing, getters report "not
 * found", launches report failure. Callers therefore take the same path with or without an agent
 * and need no separate test for its absence. The table exists twice, as the constant kNoAgentPort
 * and as g_agentPort, the changeable copy that callers go through.
 */
#include "model/agent_port.h"

namespace {

// Returns false without writing through the pointer, so a caller must use its variable only after
// a true result, as ReadAgentOptions does.
bool notFound(bool *) { return false; }
bool noOption(uint32_t *) { return false; }
bool noFolder(char *, int) { return false; }
bool no() { return false; }
void nothing() {}
void ignoreFlag(bool) {}
int cannotLaunch(const char *) { return 1; }
int noFileTypes(const char *, char *, int) { return 2; }
int cannotLaunchApp(const char *, int, const char *) { return 1; }
bool noInstance(const char *) { return false; }
bool noInstanceApp(const char *, const char *) { return false; }
bool cannotRead(const char *, const char *, char *, int, bool *) { return false; }
// Null makes EngineArguments leave out -TQ and its value.
const char *noLocation() { return nullptr; }
void noActivate(int) {}
// The top folder rather than an empty text, so the caller has a valid folder to show.
const char *topFolder() { return "/"; }
const char *noIcon(ConnListNode *) { return nullptr; }
AgentConfig *noConfig() { return nullptr; }
void noTyped(const char *) {}
const char *noText() { return ""; }

} // namespace

extern "C" {

// Filled by position, so a new slot must be inserted here at the same place as in the struct. Many
// slots share a signature, and the compiler will not notice two of them swapped. The extern
// declaration in the header gives this constant external linkage, which constexpr alone would not.
constexpr AgentPort kNoAgentPort = {
    notFound,        // GetViewRegSetting
    noOption,        // GetLoginOptionRegSetting
    notFound,        // Cfgdlg_GetSavePasswordSetting
    noFolder,        // GetLMAFolderRegSetting
    notFound,        // GetLogoffTQAppsRegSetting
    no,              // TempLMAConfigHasChanged
    nothing,         // CommitTempCopyOfLMAConfig
    no,              // Present
    no,              // LoggedIn
    ignoreFlag,      // SetDropFlag
    nothing,         // RequestLaunchLogon
    cannotLaunch,    // LMALaunchFile
    noFileTypes,     // find_matching_fta
    cannotLaunchApp, // LaunchApplicationUsingInName
    noInstance,      // UDT_try_indirect
    noInstanceApp,   // UDT_try_indirect_application
    cannotRead,      // Appcln_FileExtensionInFile
    noLocation,      // ConfigurationLocation
    nothing,         // AgentLogoff
    nothing,         // AgentDisconnect
    nothing,         // AgentReconnect
    nothing,         // AgentRefresh
    noActivate,      // AgentActivate
    nothing,         // AgentUpFolder
    nothing,         // AgentSetLoggedInState
    nothing,         // AgentReadConfiguration
    nothing,         // AgentRebuildList
    topFolder,       // AgentFolder
    ignoreFlag,      // SetViewRegSetting
    noIcon,          // AgentIconText
    nothing,         // TakeTempCopyOfLMAConfig
    nothing,         // RestoreUneditedLMAConfig
    ignoreFlag,      // SetInConfigDlg
    noConfig,        // EditConfig
    nothing,         // RefreshConfig
    noTyped,         // GetNewConfig
    noText,          // InvalidLocation
};

// Copied from a constexpr table, so it is initialised before any constructor or other run-time
// initialiser could call through it.
AgentPort g_agentPort = kNoAgentPort;

} // extern "C"
