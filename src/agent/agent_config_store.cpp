// The agent configuration's registry copy and its fetch from the server.
#include "agent/agent_config.h"

#include "agent/http_client.h"
#include "agent/registry_store.h"
#include "config/text_convert.h"

#include <cstring>
#include <strings.h>

namespace {

// The field is assigned only when the query succeeds, so a missing value leaves whatever the
// caller put there: the cleaned default in Cfgenum_RegReadConfiguration, or an empty string in
// Cfgenum_RegReadConfigurationURL.
void ReadString(HKEY key, const char *name, std::string *field) {
    char buf[300];
    uint32_t size = sizeof buf;
    if (RegQueryValueEx(key, name, nullptr, nullptr, buf, &size) == 0) *field = buf;
}

// The value goes through a local so that a failed query leaves the optional as it was. Callers
// that need "absent" to mean "not set" reset it first.
void ReadDword(HKEY key, const char *name, std::optional<int32_t> *field) {
    int32_t v = 0;
    uint32_t size = 4;
    if (RegQueryValueEx(key, name, nullptr, nullptr, &v, &size) == 0) *field = v;
}

// Variant for plain integer fields, which cannot express absence: a missing value keeps the number
// already in the field.
void ReadDword(HKEY key, const char *name, int32_t *field) {
    int32_t v = 0;
    uint32_t size = 4;
    if (RegQueryValueEx(key, name, nullptr, nullptr, &v, &size) == 0) *field = v;
}

// An empty text means "not set", so its value is deleted instead of stored, and a later read finds
// nothing. The stored size counts the terminating NUL: "abc" is written as 4 bytes.
void SaveString(HKEY key, const char *name, const std::string &text) {
    if (text.empty())
        RegDeleteValue(key, name);
    else
        RegSetValueEx(key, name, 0, REG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Deleting the value for an empty optional keeps "not set" distinct from a stored 0, which
// ReadDword would bring back as a set value.
void SaveDword(HKEY key, const char *name, const std::optional<int32_t> &v) {
    if (!v) {
        RegDeleteValue(key, name);
        return;
    }
    const int32_t n = *v;
    RegSetValueEx(key, name, 0, REG_DWORD, &n, 4);
}

// Pairs a registry value name with a member of the record, so one table drives both reading and
// saving and the two cannot drift apart.
struct StringValue {
    const char *name;
    std::string AgentConfig::*field;
};
// A new text setting persists in both directions once it has a row here. Renaming a value orphans
// what existing registries hold under the old name.
const StringValue kStrings[] = {
    {"Config URL", &AgentConfig::configLocation},
    {"Enum URL", &AgentConfig::enumLocation},
    {"Enum_Smartcard URL", &AgentConfig::enumSmartcardLocation},
    {"Launch URL", &AgentConfig::resourceLocation},
    {"Launch_Smartcard URL", &AgentConfig::resourceSmartcardLocation},
    {"Reconnect URL", &AgentConfig::reconnectLocation},
    {"Reconnect_Smartcard URL", &AgentConfig::reconnectSmartcardLocation},
    {"StartMenu Root", &AgentConfig::startMenuRoot},
    {"Desktop Icon Name", &AgentConfig::desktopIconName},
    {"Desktop Icon Location", &AgentConfig::desktopIconLocation},
};

struct DwordValue {
    const char *name;
    std::optional<int32_t> AgentConfig::*field;
};
// Only optional settings fit this table. "Program Folder" is a plain integer in the record and is
// therefore read and saved separately.
const DwordValue kDwords[] = {
    {"Display StartMenu", &AgentConfig::startMenuEnabled},
    {"Display Desktop", &AgentConfig::desktopEnabled},
    {"Display SystemTray", &AgentConfig::systemTrayEnabled},
    {"Application Startup Refresh", &AgentConfig::refreshOnStart},
    {"Launch Refresh", &AgentConfig::refreshOnResourceRequest},
    {"Hourset Poll", &AgentConfig::pollEnabled},
    {"Refresh Interval Hours", &AgentConfig::pollPeriod},
    {"Login Option", &AgentConfig::loginOption},
    {"Reconnect Logon Discon", &AgentConfig::reconnectLogonDisconnected},
    {"Reconnect Logon Active", &AgentConfig::reconnectLogonActive},
    {"Reconnect Button Discon", &AgentConfig::reconnectButtonDisconnected},
    {"Reconnect Button Active", &AgentConfig::reconnectButtonActive},
};

// State of one fetch, carried as the HTTP callback's user data and reused across redirects.
// Cfgenum_GetConfigurationFile allocates it; EndFetch frees it, or the starter itself when the
// first request cannot start.
struct FetchContext {
    CfgenumController *controller;
    bool replace;
    void *completionData;
    CfgenumCompletion completion;
    MemPoolHandle memoryContext;
    ThrdRecord *thread;
    // These two serve only a failed first start, which puts the controller's ready flag back to
    // its earlier value.
    bool restoreReady;
    uint8_t savedReady;
    std::string url; // the location being fetched
    std::vector<std::string> visited;
};

// On false the context still belongs to the caller, which must free it or end the fetch.
bool StartFetch(FetchContext *f) {
    HttpHandle *h = nullptr;
    if (Http_create(f->thread, f->memoryContext, &h) != 0) return false;
    // A failed start has released the handle already.
    return Http_get(h, f->url.c_str(), f, Cfgenum_HttpCallback) == 0;
}

// Ends a started fetch and frees f, so the caller must return without touching it. The merged
// record is saved before the completion runs.
void EndFetch(FetchContext *f, bool ok) {
    if (f->controller && !f->controller->optionsDialogOpen) f->controller->ready = 1;
    if (ok && f->controller && f->controller->inUse) Cfgenum_RegSaveConfiguration(f->controller->inUse);
    // Copied out because f is deleted before the call. Running the completion last lets it start
    // another fetch with the ready flag already settled.
    CfgenumCompletion completion = f->completion;
    void *data = f->completionData;
    delete f;
    if (completion) completion(data, ok);
}

// Ignores case, so a location differing only in letter case counts as already fetched and cannot
// keep a redirect loop alive.
bool Visited(const FetchContext *f, const std::string &url) {
    for (const std::string &v : f->visited)
        if (::strcasecmp(v.c_str(), url.c_str()) == 0) return true;
    return false;
}

} // namespace

void Cfgenum_RegReadConfiguration(AgentConfig *config) {
    if (!config) return;
    // Cleaning comes before the key is opened, so a missing key yields a cleaned record and not
    // stale settings.
    Config_Cleanup(config);
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return;
    for (const StringValue &v : kStrings) ReadString(key, v.name, &(config->*v.field));
    if (!config->configLocation.empty()) Cfgenum_SetDefaultConfigurationPath(&config->configLocation);
    for (const DwordValue &v : kDwords) ReadDword(key, v.name, &(config->*v.field));
    ReadDword(key, "Program Folder", &config->startMenuRootIsPrograms);
    RegCloseKey(key);
}

bool Cfgenum_RegSaveConfiguration(const AgentConfig *c) {
    if (!c) return false;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return false;
    for (const StringValue &v : kStrings) SaveString(key, v.name, c->*v.field);
    for (const DwordValue &v : kDwords) SaveDword(key, v.name, c->*v.field);
    SaveDword(key, "Program Folder", c->startMenuRootIsPrograms);
    // All four choices are first written as 0, then overwritten where a selection exists, so a
    // choice dropped since the last save does not survive. "Window Percent" and its siblings may
    // keep old numbers; they are read only when "Window Size" names their kind.
    for (const char *name : {"Window Size", "Color Depth", "Audio Quality", "Keyboard Mapping"})
        SaveDword(key, name, 0);
    if (c->yraOptions) {
        const YraOptions &o = *c->yraOptions;
        if (o.colorDepth && o.colorDepth->selection) SaveDword(key, "Color Depth", o.colorDepth->selection);
        if (o.audio && o.audio->selection) SaveDword(key, "Audio Quality", o.audio->selection);
        if (o.keyPassthrough && o.keyPassthrough->selection)
            SaveDword(key, "Keyboard Mapping", o.keyPassthrough->selection);
        if (o.displaySize && o.displaySize->selection) {
            const YraDisplaySelection &s = *o.displaySize->selection;
            SaveDword(key, "Window Size", s.kind);
            if (s.kind == 1) SaveDword(key, "Window Percent", s.a);
            if (s.kind == 2) {
                SaveDword(key, "Window Height", s.b);
                SaveDword(key, "Window Width", s.a);
            }
            if (s.kind == 3) SaveDword(key, "Window Mode", s.a);
        }
    }
    return RegCloseKey(key) == 0;
}

void Cfgenum_RegReadYRAConfiguration(AgentConfig *c) {
    if (!c || !c->yraOptions) return;
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return;
    YraOptions &o = *c->yraOptions;
    // Only lists already present in the options are filled. The reset makes a missing registry
    // value mean "no choice" instead of keeping the selection from the document.
    auto chosen = [&](std::optional<YraOptionList> &l, const char *name) {
        if (!l) return;
        l->selection.reset();
        ReadDword(key, name, &l->selection);
    };
    chosen(o.colorDepth, "Color Depth");
    chosen(o.audio, "Audio Quality");
    chosen(o.keyPassthrough, "Keyboard Mapping");
    if (o.displaySize) {
        std::optional<int32_t> kind, a, b;
        ReadDword(key, "Window Size", &kind);
        o.displaySize->selection.reset();
        // An empty optional compares unequal to any number, so without a stored "Window Size" none
        // of the three branches reads anything.
        if (kind == 1) ReadDword(key, "Window Percent", &a);
        if (kind == 2) {
            ReadDword(key, "Window Width", &a);
            ReadDword(key, "Window Height", &b);
        }
        if (kind == 3) ReadDword(key, "Window Mode", &a);
        // The selection is set only when complete. Kind 1 with 75 gives {1, 75, 0}; kind 2 with a
        // width of 1024 but no height stays unselected, as does kind 0.
        if (kind && *kind >= 1 && *kind <= 3 && a && (*kind != 2 || b))
            o.displaySize->selection = YraDisplaySelection{*kind, *a, b.value_or(0)};
    }
    RegCloseKey(key);
    Cfgenum_CheckYraOptions(c);
}

bool Cfgenum_RegReadConfigurationURL(std::string *out) {
    if (!out) return false;
    // The user's own key wins over the machine's. A missing key or an empty URL moves on to the
    // next root.
    for (const char *root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        if (RegOpenKey(root, LMA_AGENT_KEY, &key) != 0) continue;
        std::string url;
        ReadString(key, "Config URL", &url);
        RegCloseKey(key);
        if (!url.empty()) {
            *out = url;
            return true;
        }
    }
    return false;
}

bool Cfgenum_RegSetConfigurationURL(const std::string &url) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return false;
    const int32_t rc = RegSetValueEx(key, "Config URL", 0, REG_SZ, url.c_str(), static_cast<uint32_t>(url.size() + 1));
    // The close is the first operand so that the key is released even when the write failed.
    return RegCloseKey(key) == 0 && rc == 0;
}

bool Cfgenum_GetConfigurationFile(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url,
                                  CfgenumController *controller, void *completionData,
                                  CfgenumCompletion completion, bool ask, bool replace) {
    std::string target;
    if (url && *url) {
        target = url;
    } else {
        // Asking for the server is the options dialog's: without a stored
        // URL (or when asked to ask) there is nothing to fetch here.
        if (ask || !Cfgenum_RegReadConfigurationURL(&target)) return false;
        Cfgenum_SetDefaultConfigurationPath(&target);
    }
    auto *f = new FetchContext{controller, replace, completionData, completion, memoryContext, thread,
                               false,      0,       target,         {}};
    // With the options dialog open the ready flag is left alone, here and in EndFetch.
    if (controller && !controller->optionsDialogOpen) {
        f->restoreReady = true;
        f->savedReady = controller->ready;
        controller->ready = 0;
    }
    // Gives the record a location when it has none, which the callback later compares with the
    // merged one to detect a redirect.
    if (controller && controller->inUse && controller->inUse->configLocation.empty())
        controller->inUse->configLocation = target;
    f->visited.push_back(target);
    if (!StartFetch(f)) {
        if (f->restoreReady) controller->ready = f->savedReady;
        delete f;
        return false;
    }
    return true;
}

void Cfgenum_HttpCallback(void *context, HttpPacket *packet) {
    auto *f = static_cast<FetchContext *>(context);
    HttpHandle *http = packet ? packet->http : nullptr;
    bool ok = false;
    AgentConfig fresh;
    if (packet && packet->statusCode == 200 && packet->content) {
        // The parser needs a writable buffer in the local character set, hence the named copy. It
        // also detaches the text from the packet before the handle is destroyed.
        std::string text = qz::config::Utf8ToLocalOrRaw(std::string(packet->content, packet->contentLength));
        Config_ReadDocument(text.data(), &fresh);
        ok = fresh.valid;
    }
    Http_destroy(http);
    AgentConfig *inUse = f->controller ? f->controller->inUse : nullptr;
    if (!ok || !inUse) {
        EndFetch(f, ok && inUse);
        return;
    }
    // Both are taken before the merge, which moves values out of fresh and may overwrite the
    // location in use.
    const bool redirect = fresh.configRedirectNow != 0;
    const std::string previous = inUse->configLocation;
    Cfgenum_CopyNewConfig(inUse, &fresh, f->replace ? f->url.c_str() : nullptr);
    // The merge may refuse the new location, so the record in use decides: an unchanged location
    // means no redirect. visited already holds the first URL, so sizes 1 to 5 pass, which allows
    // five redirects and at most six entries.
    if (redirect && inUse->configRedirectNow && !inUse->configLocation.empty() &&
        ::strcasecmp(previous.c_str(), inUse->configLocation.c_str()) != 0 && !Visited(f, inUse->configLocation) &&
        f->visited.size() <= CFGENUM_REDIRECT_LIMIT) {
        // The chain ends with the last valid document when a fetch cannot start.
        f->url = inUse->configLocation;
        f->visited.push_back(f->url);
        // Once started, f belongs to the next callback and must not be touched here.
        if (StartFetch(f)) return;
        EndFetch(f, false);
        return;
    }
    EndFetch(f, true);
}
