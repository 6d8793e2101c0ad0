// The agent's configuration: the record, the configuration document read
// into it, the merge of a fetched document into the configuration in use
// (under each setting's forcedefault and modifiable flags), the rewrite of
// server locations, the registry copy, and the fetch itself.
//
// Settings that may be absent are std::optional (absent = not set), texts
// are std::string (empty = not set); the record copies and moves as a value,
// so a backup is a plain copy.
#pragma once

#include "platform/dispatcher.h"
#include "platform/memory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpPacket;
struct XmlParseContext;

// Session options offered by the configuration, and the user's choice.
struct YraDisplaySelection {
    int32_t kind = 0; // 1 percent a, 2 width a and height b, 3 mode a (1 seamless, 2 fullscreen)
    int32_t a = 0;
    int32_t b = 0;
    bool operator==(const YraDisplaySelection &) const = default;
};
struct YraDisplaySize {
    std::optional<YraDisplaySelection> selection;
    std::vector<int32_t> percents;
    std::vector<std::pair<int32_t, int32_t>> dimensions;
    std::vector<int32_t> modes;
};
struct YraOptionList {
    std::optional<int32_t> selection;
    std::vector<int32_t> offered; // codes in document order
};
struct YraOptions {
    std::optional<YraDisplaySize> displaySize;
    std::optional<YraOptionList> colorDepth;     // 1 "1", 2 "2", 3 "4", 4 "8"
    std::optional<YraOptionList> audio;          // 1 off, 2 low, 3 medium, 4 high
    std::string templateFile;
    std::optional<YraOptionList> keyPassthrough; // 1 local, 2 remote, 3 fullscreenonly
};

enum LogonMethod : int32_t {
    LOGON_PROMPT = 0,
    LOGON_ANONYMOUS = 1,
    LOGON_SSON = 2,
    LOGON_SMARTCARD_PROMPT = 3,
    LOGON_SMARTCARD_SSON = 4,
    LOGON_NT_SSON = 5,
};

struct AgentConfig {
    std::optional<int32_t> startMenuEnabled;
    int32_t startMenuEnabledForce = 0, startMenuEnabledModifiable = 0;
    std::string startMenuRoot;
    int32_t startMenuRootForce = 0, startMenuRootModifiable = 0;
    int32_t startMenuRootIsPrograms = 0;
    std::optional<int32_t> desktopEnabled;
    int32_t desktopEnabledForce = 0, desktopEnabledModifiable = 0;
    std::string desktopIconName;
    int32_t desktopIconNameForce = 0, desktopIconNameModifiable = 0;
    int32_t desktopIconReplaceServer = 0;
    std::string desktopIconLocation;
    std::optional<int32_t> systemTrayEnabled;
    int32_t systemTrayEnabledForce = 0, systemTrayEnabledModifiable = 0;
    int32_t startMenuIntegration = 0, desktopIntegration = 0; // 1 ignore, 2 replace
    int32_t configRedirectNow = 0;
    int32_t configLocationForce = 0, configLocationModifiable = 0, configLocationReplaceServer = 0;
    std::string configLocation;
    int32_t configPollEnabled = 0, configPollPeriod = 0;
    int32_t enumReplaceServer = 0;
    std::string enumLocation;
    int32_t enumSmartcardReplaceServer = 0;
    std::string enumSmartcardLocation;
    std::optional<int32_t> refreshOnResourceRequest;
    int32_t refreshOnResourceRequestForce = 0, refreshOnResourceRequestModifiable = 0;
    std::optional<int32_t> refreshOnStart;
    int32_t refreshOnStartForce = 0, refreshOnStartModifiable = 0;
    std::optional<int32_t> pollEnabled;
    int32_t pollForce = 0, pollModifiable = 0;
    std::optional<int32_t> pollPeriod;
    int32_t resourceReplaceServer = 0;
    std::string resourceLocation;
    int32_t resourceSmartcardReplaceServer = 0;
    std::string resourceSmartcardLocation;
    int32_t reconnectReplaceServer = 0;
    std::string reconnectLocation;
    int32_t reconnectSmartcardReplaceServer = 0;
    std::string reconnectSmartcardLocation;
    std::optional<int32_t> loginOption;
    int32_t defaultLogonMethod = 0;
    int32_t allowPrompt = 0, allowAnonymous = 0, allowSson = 0, allowNtSson = 0, allowSmartcardPrompt = 0,
            allowSmartcardSson = 0;
    int32_t enableSavePassword = 0;
    int32_t supportNds = 0;
    int32_t logonForce = 0, logonModifiable = 0;
    std::string ndsDefaultTree; // at most 255 bytes
    int32_t showServerSettings = 0, showFolderDisplaySettings = 0, showRefreshSettings = 0,
            showReconnectSettings = 0;
    uint8_t cleanupOnLogoff = 0, cleanupOnExit = 0;
    std::optional<YraOptions> yraOptions;
    int32_t reconnectFromLogonForce = 0, reconnectFromLogonModifiable = 0;
    std::optional<int32_t> reconnectLogonDisconnected, reconnectLogonActive;
    int32_t reconnectFromButtonForce = 0, reconnectFromButtonModifiable = 0;
    std::optional<int32_t> reconnectButtonDisconnected, reconnectButtonActive;
    std::string userName;  // at most 256 bytes
    std::string domain;    // at most 256 bytes
    std::string password;  // the "vlm1" form, at most 256 bytes
    int32_t domainType = 0; // 0 NT, 1 UNIX, 2 NDS
    uint8_t valid = 0;
};

// What the configuration fetch needs of the controller's state.
struct CfgenumController {
    AgentConfig *inUse;
    uint8_t ready;             // no request under way
    uint8_t optionsDialogOpen;
    uint8_t askingForServer;
};

typedef void (*CfgenumCompletion)(void *data, bool ok);

// The default root folder, and the desktop folder icon's default name
// (the agent's message 98 once its catalogue is installed).
extern const char *const kDefaultRootFolder;
extern const char *const kDefaultDesktopIconName;
// Redirects followed for one fetch, at most.
enum { CFGENUM_REDIRECT_LIMIT = 5 };

// Reading and merging.
void Config_Cleanup(AgentConfig *config);
void Config_PerformBackup(AgentConfig *copy, const AgentConfig *source);
// Reads a document (local character set, writable) into a cleaned record;
// valid tells the result. Config_XML_Parse is the walker's entry point:
// the context's userData is the AgentConfig.
void Config_ReadDocument(char *document, AgentConfig *out);
int Config_XML_Parse(XmlParseContext *context);
void Config_LoadDefaultIconName(std::string *field);
void Config_LoadDefaultRootFolder(std::string *field);
// Moves new's values into current as the flags allow; new must be cleaned
// after. fetchedFrom, when given, is the URL the document came from: each
// location marked replaceServerLocation gets that URL's server part.
void Cfgenum_CopyNewConfig(AgentConfig *current, AgentConfig *fresh, const char *fetchedFrom);
void Cfgenum_CheckYraOptions(AgentConfig *config);

// Locations. The scheme is a case-insensitive "http://" or "https://" prefix.
void Cfgenum_FindServerNameInURL(const std::string &url, size_t *serverStart, size_t *pathStart);
void Cfgenum_ReplaceServerLocationWithClientLocation(std::string *field, const std::string &url);
void Cfgenum_ReplaceServerUrl(AgentConfig *config, const std::string &url);
void Cfgenum_SetDefaultConfigurationPath(std::string *url);
const char *pc_ConfigurationFile_Location(const AgentConfig *inUse);

// Registry (key "SOFTWARE\VELMAR\Lumesh Agent" of the current user).
void Cfgenum_RegReadConfiguration(AgentConfig *config);
bool Cfgenum_RegSaveConfiguration(const AgentConfig *config);
bool Cfgenum_RegReadConfigurationURL(std::string *out);
bool Cfgenum_RegSetConfigurationURL(const std::string &url);
void Cfgenum_RegReadYRAConfiguration(AgentConfig *config);

// Fetching: true when a fetch is under way (completion will come once, with
// ok true when a valid document was merged and saved). Without a URL the
// stored "Config URL" is used; with none stored there is nothing to fetch
// (asking the user for the server belongs to the options dialog).
bool Cfgenum_GetConfigurationFile(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url,
                                  CfgenumController *controller, void *completionData,
                                  CfgenumCompletion completion, bool ask, bool replace);
void Cfgenum_HttpCallback(void *fetchContext, HttpPacket *packet);

// The merged record as "key=value" lines in a stable order.
std::vector<std::pair<std::string, std::string>> Config_Describe(const AgentConfig &config);

// The desktop folder icon. The fetch stores the icon in the application
// cache and records it as "Cached Icon Location"; a transient failure (no
// answer, a time-out, a 5xx, a failed write) keeps the icon cached before,
// any other refusal clears it. False (after clearing) when no fetch starts.
bool Cfgenum_GetDesktopIcon(void *owner, MemPoolHandle memoryContext, const char *url);
void Cfgenum_HttpIconCallback(void *userData, HttpPacket *packet);
void Cfgenum_SetDesktopIcon(const char *path);
bool Cfgenum_GetDesktopIconLocation(std::string *out);
// The application cache directory ("Application Cache" or the default
// $HOME/.YRAClient/cache/Velmar/LMAgent/AppCache), made when missing.
bool Cfgenum_AppCacheDirectory(std::string *out);

// The chosen session options as the "YRA_Options" element of a request:
// DisplaySize (Value holding Percent, Dimension with Width and Height, or
// Mode), ColorDepth (Value), Audio, TransparentKeyPassthrough and
// YRA_TemplateFile, each only when chosen; the element is written even when
// empty. The size is an upper bound without the NUL; the writer answers 1
// (and the size needed) when *size is smaller, else 0.
size_t YRAOptions_calculateBuffersize(const YraOptions *options);
int YRAOptions_writeValueData(const YraOptions *options, char *buffer, size_t *size);
