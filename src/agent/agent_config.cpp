// The agent's configuration document: reading, merging, locations.
#include "agent/agent_config.h"

#include "agent/xml_reader.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// These two names stand in when the document gives no folder or icon name, or one made of white
// space only.
const char *const kDefaultRootFolder = "Velmar";
const char *const kDefaultDesktopIconName = "Velmar Applications";

namespace {

const char *const kRoot = "LMAgent_Configuration";
// Each entry of a list is looked up from the document's start, so a list
// is capped well above any real offer to keep a hostile document cheap.
const int kListLimit = 64;

// Looks up values by a path below the root element. In a path ' separates elements, # leads to an
// attribute, and [ marks the repeated element that the index selects.
struct Reader {
    char *doc;
    // P("Logon") gives the root's name, a ' and "Logon", so callers never write the root
    // themselves.
    std::string P(const char *path) const { return std::string(kRoot) + "'" + path; }

    // Trimmed text of at most 255 characters; empty when absent or longer.
    std::string Text(const char *path, int index = 0) const {
        char v[256];
        size_t size = sizeof v;
        if (!XML_Parse_GetString(doc, P(path).c_str(), index, v, &size, nullptr)) return {};
        return v;
    }
    bool Has(const char *path, int index = 0) const { return !Text(path, index).empty(); }
    // Boolean: "true" any case; absent keeps the default.
    int32_t Bool(const char *path, int32_t fallback) const {
        uint8_t b = 0;
        return XML_Parse_GetBool(doc, P(path).c_str(), 0, &b) ? b : fallback;
    }
    // Keeps "absent" apart from "false", which Bool cannot do. The merge needs the difference: an
    // absent value counts as not set, a false one as a choice.
    std::optional<int32_t> OptBool(const char *path) const {
        uint8_t b = 0;
        if (XML_Parse_GetBool(doc, P(path).c_str(), 0, &b)) return b;
        return std::nullopt;
    }
    std::optional<int32_t> Integer(const char *path, int index = 0) const {
        int32_t n = 0;
        if (XML_Parse_GetInteger(doc, P(path).c_str(), index, &n, nullptr)) return n;
        return std::nullopt;
    }
    // Compares the exact text, so "TRUE" gives 0 here although Bool would accept it.
    int32_t ExactTrue(const char *path) const { return Text(path) == "true"; }
    // forcedefault (false) and modifiable (true) of an element.
    void Flags(const std::string &path, int32_t *force, int32_t *modifiable) const {
        *force = Bool((path + "#forcedefault").c_str(), 0);
        *modifiable = Bool((path + "#modifiable").c_str(), 1);
    }
};

// Keyword lists read from index 0 up to the first missing or unknown entry.
template <class Map> std::vector<int32_t> ReadList(const Reader &r, const char *path, Map map) {
    std::vector<int32_t> out;
    for (int i = 0; i < kListLimit; ++i) {
        std::string v = r.Text(path, i);
        // Code 0 means both "no more entries" and "unknown word", so a map must number its known
        // words from 1. For audio, the entries "low", "loud", "high" give {2}: "loud" ends the
        // list and "high" is never looked at.
        int32_t code = v.empty() ? 0 : map(v);
        if (code == 0) break;
        out.push_back(code);
    }
    return out;
}

// Collects what the document offers for each option into a local object and stores it at the end.
// An option with no usable entry stays unset, so later code can tell "not offered" from a list.
void ReadYraOptions(const Reader &r, AgentConfig *c) {
    // Stored only when the document has the element (it may offer nothing).
    if (!GotoQualifiedTag(r.doc, r.P("YRA_Options").c_str(), 0)) return;
    YraOptions o;
    YraDisplaySize d;
    for (int i = 0; i < kListLimit; ++i) {
        std::optional<int32_t> p = r.Integer("YRA_Options'DisplaySize'Options'Percent[", i);
        if (!p) break;
        d.percents.push_back(*p);
    }
    for (int i = 0; i < kListLimit; ++i) {
        // The loop ends when the element itself is missing, not when a number is. An entry without
        // a usable Width or Height is therefore skipped and the next one still read: 640x480, one
        // with a width only, then 800x600 give two pairs.
        if (!GotoQualifiedTag(r.doc, r.P("YRA_Options'DisplaySize'Options'Dimension[").c_str(), i)) break;
        auto w = r.Integer("YRA_Options'DisplaySize'Options'Dimension['Width", i);
        auto h = r.Integer("YRA_Options'DisplaySize'Options'Dimension['Height", i);
        if (w && h) d.dimensions.emplace_back(*w, *h);
    }
    d.modes = ReadList(r, "YRA_Options'DisplaySize'Options'Mode[", [](const std::string &v) {
        return v == "seamless" ? 1 : v == "fullscreen" ? 2 : 0;
    });
    // One of the three kinds of size is enough; with none of them displaySize stays unset.
    if (!d.percents.empty() || !d.dimensions.empty() || !d.modes.empty()) o.displaySize = d;
    // Wraps ReadList for the options that are plain lists, and turns an empty list into an unset
    // option.
    auto list = [&](const char *path, auto map) -> std::optional<YraOptionList> {
        YraOptionList l;
        l.offered = ReadList(r, path, map);
        if (l.offered.empty()) return std::nullopt;
        return l;
    };
    // The stored code is the position among the known values and not the number in the text: "4"
    // is stored as 3 and "8" as 4.
    o.colorDepth = list("YRA_Options'ColorDepth'Options[", [](const std::string &v) {
        return v == "1" ? 1 : v == "2" ? 2 : v == "4" ? 3 : v == "8" ? 4 : 0;
    });
    o.audio = list("YRA_Options'Audio'Options[", [](const std::string &v) {
        return v == "off" ? 1 : v == "low" ? 2 : v == "medium" ? 3 : v == "high" ? 4 : 0;
    });
    o.templateFile = r.Text("YRA_Options'YRA_TemplateFile");
    // Letter case is ignored for these words, whereas the audio and mode words must match exactly.
    o.keyPassthrough = list("YRA_Options'TransparentKeyPassthrough'Options[", [](const std::string &v) {
        return ::strcasecmp(v.c_str(), "local") == 0            ? 1
               : ::strcasecmp(v.c_str(), "remote") == 0         ? 2
               : ::strcasecmp(v.c_str(), "fullscreenonly") == 0 ? 3
                                                                : 0;
    });
    c->yraOptions = o;
}

// Reads two values, Disconnected and Active, for each of logon and button. Each pair shares the
// one set of flags found on its parent element.
void ReadReconnect(const Reader &r, AgentConfig *c) {
    r.Flags("ReconnectOptions'ReconnectFromLogon", &c->reconnectFromLogonForce, &c->reconnectFromLogonModifiable);
    c->reconnectLogonDisconnected = r.OptBool("ReconnectOptions'ReconnectFromLogon'Disconnected");
    // Without a Disconnected value the pair is marked not modifiable. Cfgenum_CopyNewConfig then
    // takes both values from the document, so a choice the user made earlier for Disconnected
    // becomes unset.
    if (!c->reconnectLogonDisconnected) c->reconnectFromLogonModifiable = 0;
    c->reconnectLogonActive = r.OptBool("ReconnectOptions'ReconnectFromLogon'Active");
    r.Flags("ReconnectOptions'ReconnectFromButton", &c->reconnectFromButtonForce, &c->reconnectFromButtonModifiable);
    c->reconnectButtonDisconnected = r.OptBool("ReconnectOptions'ReconnectFromButton'Disconnected");
    if (!c->reconnectButtonDisconnected) c->reconnectFromButtonModifiable = 0;
    c->reconnectButtonActive = r.OptBool("ReconnectOptions'ReconnectFromButton'Active");
}

// The position in the table is the method's code, so the order must agree with the LOGON_
// constants that AllowFlag switches on. Empty or unknown text gives -1, which ends the reading of
// the method list.
int32_t LogonCode(const std::string &v) {
    static const char *const names[] = {"prompt", "anonymous", "sson", "smartcard_prompt", "smartcard_sson", "NT_sson"};
    for (int i = 0; i < 6; ++i)
        if (::strcasecmp(v.c_str(), names[i]) == 0) return i;
    return -1;
}

// Maps a method code to its allow flag in c. It returns a pointer so that ReadDocument can set the
// flag and Allowed can test it; a code outside the known methods gives null.
int32_t *AllowFlag(AgentConfig *c, int32_t method) {
    switch (method) {
    case LOGON_PROMPT: return &c->allowPrompt;
    case LOGON_ANONYMOUS: return &c->allowAnonymous;
    case LOGON_SSON: return &c->allowSson;
    case LOGON_SMARTCARD_PROMPT: return &c->allowSmartcardPrompt;
    case LOGON_SMARTCARD_SSON: return &c->allowSmartcardSson;
    case LOGON_NT_SSON: return &c->allowNtSson;
    default: return nullptr;
    }
}

// Fills c from the document, starting from a cleaned state so that nothing of an earlier document
// remains. valid is set once the root is found whole and is taken back at the end when a required
// location is missing.
void ReadDocument(char *doc, AgentConfig *c) {
    Config_Cleanup(c);
    Reader r{doc};
    char *root = GotoQualifiedTag(doc, kRoot, 0);
    if (!root || !GotoMatchingEndTag(root)) return; // no root or no end tag: not valid
    c->valid = 1;

    // FolderDisplay.
    c->startMenuEnabled = r.Bool("FolderDisplay'StartMenuDisplay'Enabled", 1);
    r.Flags("FolderDisplay'StartMenuDisplay'Enabled", &c->startMenuEnabledForce, &c->startMenuEnabledModifiable);
    c->startMenuRoot = r.Text("FolderDisplay'StartMenuDisplay'RootFolder");
    // Any other text in the attribute, or none, gives 0; the comparison minds letter case.
    c->startMenuRootIsPrograms = r.Text("FolderDisplay'StartMenuDisplay'RootFolder#root") == "programs";
    r.Flags("FolderDisplay'StartMenuDisplay'RootFolder", &c->startMenuRootForce, &c->startMenuRootModifiable);
    c->desktopEnabled = r.Bool("FolderDisplay'DesktopDisplay'Enabled", 0);
    r.Flags("FolderDisplay'DesktopDisplay'Enabled", &c->desktopEnabledForce, &c->desktopEnabledModifiable);
    c->desktopIconName = r.Text("FolderDisplay'DesktopDisplay'Icon'Name");
    r.Flags("FolderDisplay'DesktopDisplay'Icon'Name", &c->desktopIconNameForce, &c->desktopIconNameModifiable);
    c->desktopIconLocation = r.Text("FolderDisplay'DesktopDisplay'Icon'Location");
    c->desktopIconReplaceServer = r.Bool("FolderDisplay'DesktopDisplay'Icon'Location#replaceServerLocation", 0);
    c->systemTrayEnabled = r.Bool("FolderDisplay'SystemTrayMenuDisplay'Enabled", 1);
    r.Flags("FolderDisplay'SystemTrayMenuDisplay'Enabled", &c->systemTrayEnabledForce,
            &c->systemTrayEnabledModifiable);
    // Done after reading, so a document that passed the root check always brings a folder and an
    // icon name. In a merge, these defaults therefore count as the document's values.
    Config_LoadDefaultRootFolder(&c->startMenuRoot);
    Config_LoadDefaultIconName(&c->desktopIconName);

    // DesktopIntegration.
    auto integration = [&](const char *path) {
        std::string v = r.Text(path);
        // An absent or unknown word gives 0, so it cannot be told from a document that says
        // nothing about integration.
        return v == "ignore" ? 1 : v == "replace" ? 2 : 0;
    };
    c->startMenuIntegration = integration("DesktopIntegration'StartMenu");
    c->desktopIntegration = integration("DesktopIntegration'Desktop");

    // ConfigurationFile.
    c->configLocation = r.Text("ConfigurationFile'Location");
    r.Flags("ConfigurationFile'Location", &c->configLocationForce, &c->configLocationModifiable);
    c->configLocationReplaceServer = r.Bool("ConfigurationFile'Location#replaceServerLocation", 0);
    c->configRedirectNow = r.Bool("ConfigurationFile'Location#RedirectNow", 0);
    c->configPollEnabled = r.Bool("ConfigurationFile'Refresh'Poll'Enabled", 0);
    c->configPollPeriod = r.Integer("ConfigurationFile'Refresh'Poll'Period").value_or(0);

    // Request.
    c->enumLocation = r.Text("Request'Enumeration'Location");
    c->enumReplaceServer = r.Bool("Request'Enumeration'Location#replaceServerLocation", 0);
    c->enumSmartcardLocation = r.Text("Request'Enumeration'Smartcard_Location");
    c->enumSmartcardReplaceServer = r.Bool("Request'Enumeration'Smartcard_Location#replaceServerLocation", 0);
    c->refreshOnStart = r.Bool("Request'Enumeration'Refresh'OnApplicationStart", 1);
    r.Flags("Request'Enumeration'Refresh'OnApplicationStart", &c->refreshOnStartForce, &c->refreshOnStartModifiable);
    c->refreshOnResourceRequest = r.Bool("Request'Enumeration'Refresh'OnResourceRequest", 1);
    r.Flags("Request'Enumeration'Refresh'OnResourceRequest", &c->refreshOnResourceRequestForce,
            &c->refreshOnResourceRequestModifiable);
    // The flags sit on Poll itself and not on Enabled, because they govern the period as well; the
    // merge treats the two together.
    r.Flags("Request'Enumeration'Refresh'Poll", &c->pollForce, &c->pollModifiable);
    c->pollEnabled = r.Bool("Request'Enumeration'Refresh'Poll'Enabled", 0);
    c->pollPeriod = r.Integer("Request'Enumeration'Refresh'Poll'Period").value_or(0);
    c->resourceLocation = r.Text("Request'Resource'Location");
    c->resourceReplaceServer = r.Bool("Request'Resource'Location#replaceServerLocation", 0);
    c->resourceSmartcardLocation = r.Text("Request'Resource'Smartcard_Location");
    c->resourceSmartcardReplaceServer = r.Bool("Request'Resource'Smartcard_Location#replaceServerLocation", 0);
    c->reconnectLocation = r.Text("Request'Reconnect'Location");
    c->reconnectReplaceServer = r.Bool("Request'Reconnect'Location#replaceServerLocation", 0);
    c->reconnectSmartcardLocation = r.Text("Request'Reconnect'Smartcard_Location");
    c->reconnectSmartcardReplaceServer = r.Bool("Request'Reconnect'Smartcard_Location#replaceServerLocation", 0);

    // Logon.
    r.Flags("Logon", &c->logonForce, &c->logonModifiable);
    // Stays true until a known method has been read. The first one becomes the default, so the
    // order in the document matters: "sson" followed by "prompt" allows both and makes sson the
    // default.
    bool first = true;
    for (int i = 0; i < 16; ++i) {
        int32_t code = LogonCode(r.Text("Logon'LogonMethod[", i));
        // Ends the list at the first missing or unknown method. It also keeps a negative code from
        // AllowFlag, whose null answer would be dereferenced on the next line.
        if (code < 0) break;
        *AllowFlag(c, code) = 1;
        if (first) c->defaultLogonMethod = code;
        first = false;
    }
    // A document that names no known method still has to let the user log on, so prompting is
    // allowed and made the default.
    if (first) {
        c->allowPrompt = 1;
        c->defaultLogonMethod = LOGON_PROMPT;
    }
    // loginOption is the method in use, which starts as the default. The merge may keep the user's
    // own loginOption while defaultLogonMethod follows the document.
    c->loginOption = c->defaultLogonMethod;
    c->enableSavePassword = r.Bool("Logon'EnableSavePassword", 0);
    c->supportNds = r.Bool("Logon'SupportNDS", 0);
    if (c->supportNds) c->ndsDefaultTree = r.Text("Logon'NDS_Settings'DefaultTree");

    // UserInterface and FileCleanup.
    c->showServerSettings = r.ExactTrue("UserInterface'ServerSettings");
    c->showFolderDisplaySettings = r.ExactTrue("UserInterface'FolderDisplaySettings");
    c->showRefreshSettings = r.ExactTrue("UserInterface'RefreshSettings");
    c->showReconnectSettings = r.ExactTrue("UserInterface'ReconnectSettings");
    c->cleanupOnLogoff = static_cast<uint8_t>(r.Bool("FileCleanup'Logoff", 0));
    c->cleanupOnExit = static_cast<uint8_t>(r.Bool("FileCleanup'Exit", 0));

    // These three locations are required. When one is empty the fields read so far stay filled,
    // but the display and reconnect options are not read and valid is 0, so callers must look at
    // valid before using the rest.
    if (c->configLocation.empty() || c->enumLocation.empty() || c->resourceLocation.empty()) {
        c->valid = 0;
        return;
    }
    ReadYraOptions(r, c);
    ReadReconnect(r, c);
}

// Handler for the root element in kConfigTable. userData must point to an AgentConfig, as the cast
// cannot check it.
void ConfigEnumerate(XmlParseContext *context, const char *) {
    ReadDocument(context->document, static_cast<AgentConfig *>(context->userData));
}

// A single entry is enough, because ReadDocument finds everything below the root by path.
const XmlStartTableEntry kConfigTable[] = {{kRoot, nullptr, ConfigEnumerate, nullptr, 0, kRoot}};

// Tells whether a value is set, not whether it is true: a stored 0 counts as set, so a user who
// switched something off keeps that through a merge.
bool Has(const std::optional<int32_t> &v) { return v.has_value(); }
bool Has(const std::string &v) { return !v.empty(); }

// The governed-setting rule: the flags come from the new document; its
// value replaces the user's when forced, not modifiable, or nothing is set.
template <class T> bool Governed(T *current, T *fresh, int32_t *curForce, int32_t *curModifiable, int32_t force,
                                 int32_t modifiable) {
    *curForce = force;
    *curModifiable = modifiable;
    // With force 0 and modifiable 1, a user's "Apps" stays when the document says "Work", while an
    // empty name becomes "Work". With force 1, or modifiable 0, "Work" replaces "Apps" as well.
    // The flags above are updated in both cases.
    if (force || !modifiable || !Has(*current)) {
        *current = std::move(*fresh);
        // Tells the caller that the document's value was taken, so that a value belonging to it
        // can be taken too. fresh has been moved from by then.
        return true;
    }
    return false;
}

std::string Trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

size_t SchemeLength(const std::string &url) {
    if (::strncasecmp(url.c_str(), "http://", 7) == 0) return 7;
    if (::strncasecmp(url.c_str(), "https://", 8) == 0) return 8;
    return 0;
}

// The const_cast lets AllowFlag serve here as well; the flag is only read. A code without a flag
// counts as not allowed.
bool Allowed(const AgentConfig &c, int32_t method) {
    int32_t *flag = AllowFlag(const_cast<AgentConfig *>(&c), method);
    return flag && *flag;
}

} // namespace

// Assigning a fresh object resets each field to its initial value and drops the old strings and
// lists; null is accepted.
void Config_Cleanup(AgentConfig *config) {
    if (config) *config = AgentConfig{};
}

void Config_PerformBackup(AgentConfig *copy, const AgentConfig *source) {
    if (copy && source && copy != source) *copy = *source;
}

// Trims the field in place before testing it, so "  Apps " becomes "Apps" and a name of blanks
// gets the default.
void Config_LoadDefaultIconName(std::string *field) {
    *field = Trim(*field);
    if (field->empty()) *field = kDefaultDesktopIconName;
}

void Config_LoadDefaultRootFolder(std::string *field) {
    *field = Trim(*field);
    if (field->empty()) *field = kDefaultRootFolder;
}

// Clears out before looking at the document, so a null document, or one in which the parser never
// reaches the root handler, leaves a default configuration and not the previous one.
void Config_ReadDocument(char *document, AgentConfig *out) {
    Config_Cleanup(out);
    if (!document) return;
    XmlParseContext context{};
    context.document = document;
    context.path = kRoot;
    context.userData = out;
    XML_Parse(&context, kConfigTable, 1);
}

int Config_XML_Parse(XmlParseContext *context) {
    if (!context) return 0;
    // Works on a copy so that the caller's path is left alone. The caller's userData goes through
    // to ConfigEnumerate and must be an AgentConfig.
    XmlParseContext c = *context;
    c.path = kRoot;
    return XML_Parse(&c, kConfigTable, 1);
}

// Merges a newly read document into the configuration in use. Settings the user may change follow
// the rule in Governed; the others are simply taken over. Strings are moved out of nw, so it must
// not be used as a configuration afterwards.
void Cfgenum_CopyNewConfig(AgentConfig *cur, AgentConfig *nw, const char *fetchedFrom) {
    if (!cur || !nw) return;
    // Folder display.
    Governed(&cur->startMenuEnabled, &nw->startMenuEnabled, &cur->startMenuEnabledForce,
             &cur->startMenuEnabledModifiable, nw->startMenuEnabledForce, nw->startMenuEnabledModifiable);
    // Whether the folder lies under the programs menu belongs to the folder name, so it changes
    // only when the name does. Otherwise a name kept from the user would be combined with the
    // document's placement.
    if (Governed(&cur->startMenuRoot, &nw->startMenuRoot, &cur->startMenuRootForce, &cur->startMenuRootModifiable,
                 nw->startMenuRootForce, nw->startMenuRootModifiable))
        cur->startMenuRootIsPrograms = nw->startMenuRootIsPrograms;
    Governed(&cur->desktopEnabled, &nw->desktopEnabled, &cur->desktopEnabledForce, &cur->desktopEnabledModifiable,
             nw->desktopEnabledForce, nw->desktopEnabledModifiable);
    Governed(&cur->desktopIconName, &nw->desktopIconName, &cur->desktopIconNameForce,
             &cur->desktopIconNameModifiable, nw->desktopIconNameForce, nw->desktopIconNameModifiable);
    // The icon's location has no force or modifiable flags, so the document's value always wins,
    // even when it is empty.
    cur->desktopIconLocation = std::move(nw->desktopIconLocation);
    cur->desktopIconReplaceServer = nw->desktopIconReplaceServer;
    Governed(&cur->systemTrayEnabled, &nw->systemTrayEnabled, &cur->systemTrayEnabledForce,
             &cur->systemTrayEnabledModifiable, nw->systemTrayEnabledForce, nw->systemTrayEnabledModifiable);
    cur->startMenuIntegration = nw->startMenuIntegration;
    cur->desktopIntegration = nw->desktopIntegration;

    // Configuration file.
    cur->configRedirectNow = nw->configRedirectNow;
    cur->configLocationForce = nw->configLocationForce;
    cur->configLocationModifiable = nw->configLocationModifiable;
    cur->configLocationReplaceServer = nw->configLocationReplaceServer;
    // The rule of Governed, written out because a redirect is one more reason to take the
    // document's location: configRedirectNow moves the client even when the user has a location
    // that may be modified.
    if (nw->configRedirectNow || nw->configLocationForce || !nw->configLocationModifiable ||
        cur->configLocation.empty())
        cur->configLocation = std::move(nw->configLocation);
    cur->configPollEnabled = nw->configPollEnabled;
    cur->configPollPeriod = nw->configPollPeriod;

    // Requests.
    cur->enumLocation = std::move(nw->enumLocation);
    cur->enumSmartcardLocation = std::move(nw->enumSmartcardLocation);
    cur->resourceLocation = std::move(nw->resourceLocation);
    cur->resourceSmartcardLocation = std::move(nw->resourceSmartcardLocation);
    cur->reconnectLocation = std::move(nw->reconnectLocation);
    cur->reconnectSmartcardLocation = std::move(nw->reconnectSmartcardLocation);
    cur->enumReplaceServer = nw->enumReplaceServer;
    cur->enumSmartcardReplaceServer = nw->enumSmartcardReplaceServer;
    cur->resourceReplaceServer = nw->resourceReplaceServer;
    cur->resourceSmartcardReplaceServer = nw->resourceSmartcardReplaceServer;
    cur->reconnectReplaceServer = nw->reconnectReplaceServer;
    cur->reconnectSmartcardReplaceServer = nw->reconnectSmartcardReplaceServer;
    Governed(&cur->refreshOnResourceRequest, &nw->refreshOnResourceRequest, &cur->refreshOnResourceRequestForce,
             &cur->refreshOnResourceRequestModifiable, nw->refreshOnResourceRequestForce,
             nw->refreshOnResourceRequestModifiable);
    Governed(&cur->refreshOnStart, &nw->refreshOnStart, &cur->refreshOnStartForce, &cur->refreshOnStartModifiable,
             nw->refreshOnStartForce, nw->refreshOnStartModifiable);
    // Worked out before the Governed call, which fills cur->pollEnabled: afterwards it could no
    // longer be seen that nothing had been set. The condition must stay the same as the one in
    // Governed.
    const bool pollTaken = nw->pollForce || !nw->pollModifiable || !cur->pollEnabled;
    Governed(&cur->pollEnabled, &nw->pollEnabled, &cur->pollForce, &cur->pollModifiable, nw->pollForce,
             nw->pollModifiable);
    // The period goes with the switch: if the document's polling setting was taken, so is its
    // period. A user who keeps an own setting keeps the period too, unless there is none.
    if (pollTaken || !cur->pollPeriod) cur->pollPeriod = nw->pollPeriod;

    // Logon.
    cur->logonForce = nw->logonForce;
    cur->logonModifiable = nw->logonModifiable;
    cur->defaultLogonMethod = nw->defaultLogonMethod;
    cur->allowPrompt = nw->allowPrompt;
    cur->allowAnonymous = nw->allowAnonymous;
    cur->allowSson = nw->allowSson;
    cur->allowNtSson = nw->allowNtSson;
    cur->allowSmartcardPrompt = nw->allowSmartcardPrompt;
    cur->allowSmartcardSson = nw->allowSmartcardSson;
    cur->enableSavePassword = nw->enableSavePassword;
    cur->supportNds = nw->supportNds;
    // Without NDS support the tree is emptied, so that one from an earlier document does not
    // linger.
    cur->ndsDefaultTree = nw->supportNds ? nw->ndsDefaultTree : std::string();
    // The user's method survives only when the document leaves it open and still allows it.
    // Allowed looks at cur, so the allow flags have to be copied before this. A user on sson (2)
    // meeting a document that allows prompt alone goes to loginOption 0.
    const bool keepLogin = !nw->logonForce && nw->logonModifiable && cur->loginOption && *cur->loginOption >= 0 &&
                           *cur->loginOption <= 5 && Allowed(*cur, *cur->loginOption);
    if (!keepLogin) cur->loginOption = nw->loginOption;

    cur->showServerSettings = nw->showServerSettings;
    cur->showFolderDisplaySettings = nw->showFolderDisplaySettings;
    cur->showRefreshSettings = nw->showRefreshSettings;
    cur->showReconnectSettings = nw->showReconnectSettings;

    // Reconnect options.
    int32_t f = nw->reconnectFromLogonForce, m = nw->reconnectFromLogonModifiable;
    // Both values of the pair get the same f and m, since one set of flags governs them; the
    // second call writes the same flags again. Each value is still judged alone, so a set
    // Disconnected can stay while an unset Active is filled.
    Governed(&cur->reconnectLogonDisconnected, &nw->reconnectLogonDisconnected, &cur->reconnectFromLogonForce,
             &cur->reconnectFromLogonModifiable, f, m);
    Governed(&cur->reconnectLogonActive, &nw->reconnectLogonActive, &cur->reconnectFromLogonForce,
             &cur->reconnectFromLogonModifiable, f, m);
    f = nw->reconnectFromButtonForce;
    m = nw->reconnectFromButtonModifiable;
    Governed(&cur->reconnectButtonDisconnected, &nw->reconnectButtonDisconnected, &cur->reconnectFromButtonForce,
             &cur->reconnectFromButtonModifiable, f, m);
    Governed(&cur->reconnectButtonActive, &nw->reconnectButtonActive, &cur->reconnectFromButtonForce,
             &cur->reconnectFromButtonModifiable, f, m);

    // Comes after the locations and their replace flags have been merged, because it edits the
    // strings in cur. A configuration location kept from the user is changed too when its flag is
    // set.
    if (fetchedFrom && *fetchedFrom) Cfgenum_ReplaceServerUrl(cur, Trim(fetchedFrom));

    cur->cleanupOnLogoff = nw->cleanupOnLogoff;
    cur->cleanupOnExit = nw->cleanupOnExit;
    cur->valid = nw->valid;
    // The option set is replaced as a whole, including the selections in it; nothing is merged
    // item by item.
    cur->yraOptions = nw->yraOptions;
}

// Clears each selection that is not among the offered values. The offers themselves are left as
// they are, and an option without a selection is passed over.
void Cfgenum_CheckYraOptions(AgentConfig *c) {
    if (!c || !c->yraOptions) return;
    YraOptions &o = *c->yraOptions;
    if (o.displaySize && o.displaySize->selection) {
        const YraDisplaySize &d = *o.displaySize;
        const YraDisplaySelection s = *d.selection;
        bool offered = false;
        // The kind says which list to search: 1 the percentages, 2 the dimensions, where width and
        // height must both match, and 3 the modes. Another kind matches nothing, so its selection
        // is cleared.
        if (s.kind == 1)
            for (int32_t p : d.percents) offered |= p == s.a;
        if (s.kind == 2)
            for (const auto &wh : d.dimensions) offered |= wh.first == s.a && wh.second == s.b;
        if (s.kind == 3)
            for (int32_t mode : d.modes) offered |= mode == s.a;
        if (!offered) o.displaySize->selection.reset();
    }
    // These three options have the same form, so one loop serves them. With audio offers {1, 2}, a
    // selection of 4 is reset and one of 2 stays.
    for (std::optional<YraOptionList> *l : {&o.colorDepth, &o.audio, &o.keyPassthrough}) {
        if (!*l || !(*l)->selection) continue;
        bool offered = false;
        for (int32_t v : (*l)->offered) offered |= v == *(*l)->selection;
        if (!offered) (*l)->selection.reset();
    }
}

void Cfgenum_FindServerNameInURL(const std::string &url, size_t *serverStart, size_t *pathStart) {
    const size_t start = SchemeLength(url);
    size_t slash = url.find('/', start);
    if (serverStart) *serverStart = start;
    if (pathStart) *pathStart = slash == std::string::npos ? url.size() : slash;
}

void Cfgenum_ReplaceServerLocationWithClientLocation(std::string *field, const std::string &url) {
    if (!field || field->empty()) return;
    std::string location = Trim(*field);
    const std::string from = Trim(url);
    size_t ls = 0, lp = 0, us = 0, up = 0;
    Cfgenum_FindServerNameInURL(location, &ls, &lp);
    Cfgenum_FindServerNameInURL(from, &us, &up);
    if (up <= us) return; // no server to take
    *field = location.substr(0, ls) + from.substr(us, up - us) + location.substr(lp);
}

void Cfgenum_ReplaceServerUrl(AgentConfig *c, const std::string &url) {
    if (!c) return;
    // Pairs each location with the flag that asks for the replacement. A new location of this sort
    // needs a row here, or its flag has no effect.
    struct {
        int32_t flag;
        std::string *field;
    } rows[] = {{c->desktopIconReplaceServer, &c->desktopIconLocation},
                {c->configLocationReplaceServer, &c->configLocation},
                {c->resourceReplaceServer, &c->resourceLocation},
                {c->enumReplaceServer, &c->enumLocation},
                {c->reconnectReplaceServer, &c->reconnectLocation},
                {c->resourceSmartcardReplaceServer, &c->resourceSmartcardLocation},
                {c->enumSmartcardReplaceServer, &c->enumSmartcardLocation},
                {c->reconnectSmartcardReplaceServer, &c->reconnectSmartcardLocation}};
    for (auto &row : rows)
        if (row.flag) Cfgenum_ReplaceServerLocationWithClientLocation(row.field, url);
}

void Cfgenum_SetDefaultConfigurationPath(std::string *url) {
    if (!url) return;
    *url = Trim(*url);
    if (url->empty()) return;
    if (SchemeLength(*url) == 0) *url = "http://" + *url;
    const size_t slash = url->find('/', SchemeLength(*url));
    if (slash == std::string::npos)
        *url += "/Velmar/LMAgent/config.xml";
    else if (slash + 1 == url->size())
        *url += "Velmar/LMAgent/config.xml";
}

// The pointer leads into inUse's own string, so it holds only until that configuration is changed
// or destroyed. Null means that there is no location or no configuration.
const char *pc_ConfigurationFile_Location(const AgentConfig *inUse) {
    return inUse && !inUse->configLocation.empty() ? inUse->configLocation.c_str() : nullptr;
}

// Lists the configuration as name and text pairs in a fixed order, with repeated values joined
// into one string. The names are written out by hand, so a new field appears only once a line is
// added here.
std::vector<std::pair<std::string, std::string>> Config_Describe(const AgentConfig &c) {
    std::vector<std::pair<std::string, std::string>> out;
    auto num = [&](const char *k, int64_t v) { out.emplace_back(k, std::to_string(v)); };
    // An unset value becomes empty text, which keeps it apart from a stored 0, written as "0".
    auto opt = [&](const char *k, const std::optional<int32_t> &v) {
        out.emplace_back(k, v ? std::to_string(*v) : std::string());
    };
    auto text = [&](const char *k, const std::string &v) { out.emplace_back(k, v); };
    // Joins with commas and no blanks: {1, 3} gives "1,3", and an empty list gives empty text.
    auto list = [](const std::vector<int32_t> &v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
        return s;
    };
    opt("startMenuEnabled", c.startMenuEnabled);
    num("startMenuEnabledForce", c.startMenuEnabledForce);
    num("startMenuEnabledModifiable", c.startMenuEnabledModifiable);
    text("startMenuRoot", c.startMenuRoot);
    num("startMenuRootForce", c.startMenuRootForce);
    num("startMenuRootModifiable", c.startMenuRootModifiable);
    num("startMenuRootIsPrograms", c.startMenuRootIsPrograms);
    opt("desktopEnabled", c.desktopEnabled);
    num("desktopEnabledForce", c.desktopEnabledForce);
    num("desktopEnabledModifiable", c.desktopEnabledModifiable);
    text("desktopIconName", c.desktopIconName);
    num("desktopIconNameForce", c.desktopIconNameForce);
    num("desktopIconNameModifiable", c.desktopIconNameModifiable);
    num("desktopIconReplaceServer", c.desktopIconReplaceServer);
    text("desktopIconLocation", c.desktopIconLocation);
    opt("systemTrayEnabled", c.systemTrayEnabled);
    num("systemTrayEnabledForce", c.systemTrayEnabledForce);
    num("systemTrayEnabledModifiable", c.systemTrayEnabledModifiable);
    num("startMenuIntegration", c.startMenuIntegration);
    num("desktopIntegration", c.desktopIntegration);
    num("configRedirectNow", c.configRedirectNow);
    num("configLocationForce", c.configLocationForce);
    num("configLocationModifiable", c.configLocationModifiable);
    num("configLocationReplaceServer", c.configLocationReplaceServer);
    text("configLocation", c.configLocation);
    num("configPollEnabled", c.configPollEnabled);
    num("configPollPeriod", c.configPollPeriod);
    num("enumReplaceServer", c.enumReplaceServer);
    text("enumLocation", c.enumLocation);
    num("enumSmartcardReplaceServer", c.enumSmartcardReplaceServer);
    text("enumSmartcardLocation", c.enumSmartcardLocation);
    opt("refreshOnResourceRequest", c.refreshOnResourceRequest);
    num("refreshOnResourceRequestForce", c.refreshOnResourceRequestForce);
    num("refreshOnResourceRequestModifiable", c.refreshOnResourceRequestModifiable);
    opt("refreshOnStart", c.refreshOnStart);
    num("refreshOnStartForce", c.refreshOnStartForce);
    num("refreshOnStartModifiable", c.refreshOnStartModifiable);
    opt("pollEnabled", c.pollEnabled);
    num("pollForce", c.pollForce);
    num("pollModifiable", c.pollModifiable);
    opt("pollPeriod", c.pollPeriod);
    num("resourceReplaceServer", c.resourceReplaceServer);
    text("resourceLocation", c.resourceLocation);
    num("resourceSmartcardReplaceServer", c.resourceSmartcardReplaceServer);
    text("resourceSmartcardLocation", c.resourceSmartcardLocation);
    num("reconnectReplaceServer", c.reconnectReplaceServer);
    text("reconnectLocation", c.reconnectLocation);
    num("reconnectSmartcardReplaceServer", c.reconnectSmartcardReplaceServer);
    text("reconnectSmartcardLocation", c.reconnectSmartcardLocation);
    opt("loginOption", c.loginOption);
    num("defaultLogonMethod", c.defaultLogonMethod);
    num("allowPrompt", c.allowPrompt);
    num("allowAnonymous", c.allowAnonymous);
    num("allowSson", c.allowSson);
    num("allowNtSson", c.allowNtSson);
    num("allowSmartcardPrompt", c.allowSmartcardPrompt);
    num("allowSmartcardSson", c.allowSmartcardSson);
    num("enableSavePassword", c.enableSavePassword);
    num("supportNds", c.supportNds);
    num("logonForce", c.logonForce);
    num("logonModifiable", c.logonModifiable);
    text("ndsDefaultTree", c.ndsDefaultTree);
    num("showServerSettings", c.showServerSettings);
    num("showFolderDisplaySettings", c.showFolderDisplaySettings);
    num("showRefreshSettings", c.showRefreshSettings);
    num("showReconnectSettings", c.showReconnectSettings);
    num("cleanupOnLogoff", c.cleanupOnLogoff);
    num("cleanupOnExit", c.cleanupOnExit);
    num("reconnectFromLogonForce", c.reconnectFromLogonForce);
    num("reconnectFromLogonModifiable", c.reconnectFromLogonModifiable);
    opt("reconnectLogonDisconnected", c.reconnectLogonDisconnected);
    opt("reconnectLogonActive", c.reconnectLogonActive);
    num("reconnectFromButtonForce", c.reconnectFromButtonForce);
    num("reconnectFromButtonModifiable", c.reconnectFromButtonModifiable);
    opt("reconnectButtonDisconnected", c.reconnectButtonDisconnected);
    opt("reconnectButtonActive", c.reconnectButtonActive);
    num("yraOptions", c.yraOptions.has_value());
    // The detailed names appear only when the document had the options element; the count above
    // says 0 or 1 either way. An option that is not offered is listed with empty text, and
    // selections are not listed.
    if (c.yraOptions) {
        const YraOptions &o = *c.yraOptions;
        std::string percents, dims, modes;
        if (o.displaySize) {
            percents = list(o.displaySize->percents);
            // Each pair is written as width, "x", height, so two sizes read "640x480,800x600".
            for (size_t i = 0; i < o.displaySize->dimensions.size(); ++i)
                dims += (i ? "," : "") + std::to_string(o.displaySize->dimensions[i].first) + "x" +
                        std::to_string(o.displaySize->dimensions[i].second);
            modes = list(o.displaySize->modes);
        }
        text("yraOptions.displaySize.percents", percents);
        text("yraOptions.displaySize.dimensions", dims);
        text("yraOptions.displaySize.modes", modes);
        text("yraOptions.colorDepth", o.colorDepth ? list(o.colorDepth->offered) : std::string());
        text("yraOptions.audio", o.audio ? list(o.audio->offered) : std::string());
        text("yraOptions.templateFile", o.templateFile);
        text("yraOptions.keyPassthrough", o.keyPassthrough ? list(o.keyPassthrough->offered) : std::string());
    }
    num("valid", c.valid);
    return out;
}
