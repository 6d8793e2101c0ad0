// The browser's proxy preferences. Preference files are JavaScript calls,
// one a line: pref("name", value); or user_pref("name", value); only the
// names in the table matter, and only their plain values are read.
#include "proxycfg/browser_prefs.h"

#include "config/ini_file.h"
#include "config/profile_memory.h"
#include "config/profile_section.h"
#include "platform/config_paths.h"
#include "platform/host.h"
#include "proxycfg/proxy_cfg_setters.h"
#include "proxycfg/proxy_sources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

// SameAsDefault records that a file named the preference with its default value; the getters then
// answer from the table's default fields. With No they return false.
enum class Seen { No, SameAsDefault, Value };

// The first four fields are fixed; the last three hold what the files gave and are cleared by
// NSPrefsReset.
struct NSPref {
    const char *name;
    NSPrefKind kind;
    int defaultNumber; // integers and booleans
    const char *defaultText;
    Seen seen;
    int number;
    std::string text;
};

// A default applies once a file has named the preference with that value, not when it is absent:
// without network.proxy.type in the files, effectiveInt gives 0 and not 3.
NSPref NSPrefs[] = {
    {"network.enablePad", NSPREF_BOOLEAN, 0, "", Seen::No, 0, {}},
    {"network.hosts.socks_conf", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.hosts.socks_server", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.hosts.socks_serverport", NSPREF_INTEGER, 1080, "", Seen::No, 0, {}},
    {"network.padPacURL", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.proxy.autoconfig_url", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.proxy.http", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.proxy.http_port", NSPREF_INTEGER, 80, "", Seen::No, 0, {}},
    {"network.proxy.no_proxies_on", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.proxy.socks", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.proxy.socks_port", NSPREF_INTEGER, 1080, "", Seen::No, 0, {}},
    {"network.proxy.socks_version", NSPREF_INTEGER, 5, "", Seen::No, 0, {}},
    {"network.proxy.ssl", NSPREF_TEXT, 0, "", Seen::No, 0, {}},
    {"network.proxy.ssl_port", NSPREF_INTEGER, 443, "", Seen::No, 0, {}},
    {"network.proxy.type", NSPREF_INTEGER, 3, "", Seen::No, 0, {}},
};

// Only this much of a line is looked at; longer lines are read whole so that
// their rest is never taken for a line of its own.
constexpr size_t kLineLimit = 255;

NSPref *findPref(const std::string &name) {
    for (NSPref &p : NSPrefs)
        if (strcasecmp(p.name, name.c_str()) == 0) return &p;
    return nullptr;
}

bool isNameDelimiter(char c) {
    return c == ' ' || c == '(' || c == ')' || c == '"' || c == ',' || c == '\n' || c == ';';
}

// A later line replaces an earlier one, so the order in which files are read decides between them.
// On SameAsDefault the old number or text stays in place, but the getters do not use it.
void store(NSPref *pref, const std::string &value) {
    switch (pref->kind) {
    case NSPREF_INTEGER: {
        // strtol stops at the first character that is not part of the number and gives 0 for text
        // without one.
        int number = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        if (number == pref->defaultNumber) {
            pref->seen = Seen::SameAsDefault;
        } else {
            pref->seen = Seen::Value;
            pref->number = number;
        }
        return;
    }
    case NSPREF_TEXT:
        if (strcasecmp(value.c_str(), pref->defaultText) == 0) {
            pref->seen = Seen::SameAsDefault;
        } else {
            pref->seen = Seen::Value;
            pref->text = value;
        }
        return;
    case NSPREF_BOOLEAN: {
        int number;
        if (strcasecmp(value.c_str(), "true") == 0) number = 1;
        else if (strcasecmp(value.c_str(), "false") == 0) number = 0;
        else return;
        if (number == pref->defaultNumber) {
            pref->seen = Seen::SameAsDefault;
        } else {
            pref->seen = Seen::Value;
            pref->number = number;
        }
        return;
    }
    }
}

// Reads one call. In user_pref("network.proxy.http_port", 8080); the scan starts at 9, skips the
// bracket and quote, takes the name, drops the closing quote, skips the comma and space, and takes
// 8080 up to the bracket.
void parseLine(std::string line) {
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // strspn counts leading characters out of a set: pref( gives 4 and user_pref( gives 9. Lines
    // that start with a slash or a space give 0 and are ignored.
    size_t run = strspn(line.c_str(), "pref");
    size_t userRun = strspn(line.c_str(), "user_pref");
    if (run != 4 && userRun != 9) return;
    size_t at = run == 4 ? run : userRun;
    // The name: the next token between delimiters; the one delimiter that
    // ends it is consumed with it.
    while (at < line.size() && isNameDelimiter(line[at])) ++at;
    size_t nameStart = at;
    while (at < line.size() && !isNameDelimiter(line[at])) ++at;
    if (at == nameStart) return;
    std::string name = line.substr(nameStart, at - nameStart);
    if (at < line.size()) ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == ',' || line[at] == '\t')) ++at;
    if (at >= line.size()) return;
    std::string value;
    if (line[at] == '"') {
        size_t close = line.find('"', at + 1);
        // Backslashes have no special meaning. Without a closing quote, as when the line was cut,
        // the value runs to the line's end.
        value = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    } else {
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != ')') ++end;
        value = line.substr(at, end - at);
    }
    if (NSPref *pref = findPref(name)) store(pref, value);
}

// A preference of another kind counts as unseen, so a getter cannot read the wrong field.
const NSPref *seenPref(const char *name, NSPrefKind kind) {
    const NSPref *pref = name ? findPref(name) : nullptr;
    if (!pref || pref->kind != kind || pref->seen == Seen::No) return nullptr;
    return pref;
}

int effectiveInt(const char *name) {
    int value = 0;
    NSPrefGetInt(name, &value);
    return value;
}

// Returns a copy, because NSPrefGetText points into the table.
std::string effectiveText(const char *name) {
    const char *value = "";
    NSPrefGetText(name, &value);
    return value;
}

std::string join(const std::string &dir, const char *name) { return dir + "/" + name; }

bool isDirectory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first directory in dir whose name matches pattern, in name order.
std::string firstMatchingDirectory(const std::string &dir, const char *pattern) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (fnmatch(pattern, e->d_name, 0) == 0 && isDirectory(join(dir, e->d_name))) names.push_back(e->d_name);
        }
        closedir(d);
    }
    if (names.empty()) return {};
    // readdir gives no fixed order; sorting makes the choice repeatable.
    std::sort(names.begin(), names.end());
    return join(dir, names.front().c_str());
}

// The Firefox profile directory: the default profile of profiles.ini, else
// the first "*.default" directory. Empty when there is none.
std::string firefoxProfile(const std::string &firefox) {
    std::string ini = join(firefox, "profiles.ini");
    // Stays true if the General section cannot be loaded. When the file sets it to 0, the profile
    // list is skipped and the name pattern decides.
    bool startWithLast = true;
    if (IniSection *general = LoadINIFileSection(ini.c_str(), "General", 0)) {
        startWithLast = bGetPrivateProfileInt(general->body, "StartWithLastProfile", 1) != 0;
        FreeSection(general);
    }
    if (startWithLast) {
        // Sections are read from Profile0 upward until one is missing, so Profile2 is not reached
        // without Profile1.
        for (int i = 0;; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Profile%d", i);
            IniSection *profile = LoadINIFileSection(ini.c_str(), name, 0);
            if (!profile) break;
            char profileName[4096], path[4096];
            bGetPrivateProfileString(profile->body, "Name", "", profileName, sizeof profileName);
            bGetPrivateProfileString(profile->body, "Path", "", path, sizeof path);
            bool relative = bGetPrivateProfileInt(profile->body, "IsRelative", 0) != 0;
            bool isDefault = bGetPrivateProfileInt(profile->body, "Default", 0) != 0;
            FreeSection(profile);
            // An entry without a name or path ends the search, and the name pattern below decides.
            if (!profileName[0] || !path[0]) break;
            // With IsRelative set, a path of abc.default means that directory inside the firefox
            // directory; otherwise the path is taken as it stands.
            if (isDefault) return relative ? join(firefox, path) : std::string(path);
        }
    }
    return firstMatchingDirectory(firefox, "*.default");
}

struct Candidate {
    std::string directory; // empty: this candidate is not there
    std::string file;
};

// The order matters to GetNetscapePrefs, which takes the first existing directory when
// UseMRUBrowserPrefs is off.
std::vector<Candidate> userCandidates() {
    std::string home = GetHomeDir();
    std::string mozilla = join(home, ".mozilla");
    std::vector<Candidate> list;
    std::string profile = firefoxProfile(join(mozilla, "firefox"));
    list.push_back({profile, profile.empty() ? std::string() : join(profile, "prefs.js")});
    char login[256];
    const char *user = GetUserName(login, sizeof login) ? login : "";
    // An empty owner, as when the user name is unknown, gives an empty candidate instead of a
    // search of .mozilla itself.
    for (const char *owner : {user, "default", "Default User"}) {
        std::string slt = *owner ? firstMatchingDirectory(join(mozilla, owner), "*.slt") : std::string();
        list.push_back({slt, slt.empty() ? std::string() : join(slt, "prefs.js")});
    }
    std::string netscape = join(home, ".netscape");
    list.push_back({netscape, join(netscape, "preferences.js")});
    return list;
}

// True means that the file could be opened, even if it held no known preference.
bool readFile(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    ParseNetscapePrefs(f);
    std::fclose(f);
    return true;
}

} // namespace

extern "C" {

// The table outlives a reading, so without this, values from an earlier one would show through.
void NSPrefsReset(void) {
    for (NSPref &p : NSPrefs) {
        p.seen = Seen::No;
        p.number = 0;
        p.text.clear();
    }
}

// Cuts the text at newlines; a last line without one runs to the end of the text.
void ParseNetscapePrefsText(const char *text, size_t size) {
    if (!text) return;
    size_t start = 0;
    while (start < size) {
        const void *nl = std::memchr(text + start, '\n', size - start);
        size_t end = nl ? static_cast<size_t>(static_cast<const char *>(nl) - text) + 1 : size;
        std::string line(text + start, end - start);
        // A NUL ends the line's text, as it would for a C reader.
        line.resize(std::strlen(line.c_str()));
        parseLine(line);
        start = end;
    }
}

// Reads from the current position to the end and leaves the file open. The text is gathered whole,
// so a line that crosses two buffers is not split.
void ParseNetscapePrefs(FILE *file) {
    if (!file) return;
    std::string text;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    ParseNetscapePrefsText(text.data(), text.size());
}

// Returns false and leaves *out alone when no integer of that name was seen; a null out just tests
// for it.
bool NSPrefGetInt(const char *name, int *out) {
    const NSPref *p = seenPref(name, NSPREF_INTEGER);
    if (!p) return false;
    if (out) *out = p->seen == Seen::SameAsDefault ? p->defaultNumber : p->number;
    return true;
}

// The pointer leads into the table and holds until the preference is stored again or NSPrefsReset
// runs.
bool NSPrefGetText(const char *name, const char **out) {
    const NSPref *p = seenPref(name, NSPREF_TEXT);
    if (!p) return false;
    if (out) *out = p->seen == Seen::SameAsDefault ? p->defaultText : p->text.c_str();
    return true;
}

bool NSPrefGetBool(const char *name, bool *out) {
    const NSPref *p = seenPref(name, NSPREF_BOOLEAN);
    if (!p) return false;
    if (out) *out = (p->seen == Seen::SameAsDefault ? p->defaultNumber : p->number) != 0;
    return true;
}

// Reads the installation's files first and then at most one user file, so the user's values win.
// Returns whether any file could be opened.
bool GetNetscapePrefs(void) {
    NSPrefsReset();
    bool mru = miGetPrivateProfileBool("Server", "UseMRUBrowserPrefs", true);
    bool readAny = false;
    const char *install = std::getenv("MOZILLA_HOME");
    if (!install || !*install) install = std::getenv("MOZILLA_DIR");
    if (install && *install) {
        std::string greprefs = join(install, "greprefs");
        // The |= operator evaluates its right side even when readAny is already true, so both
        // files are read.
        readAny |= readFile(join(greprefs, "all.js"));
        readAny |= readFile(join(greprefs, "all-proxy.js"));
    }
    std::vector<Candidate> candidates = userCandidates();
    if (!mru) {
        for (const Candidate &c : candidates) {
            // The first existing directory ends the search, even if its file cannot be opened.
            if (c.directory.empty() || !isDirectory(c.directory)) continue;
            readAny |= readFile(c.file);
            break;
        }
        return readAny;
    }
    // The most recently modified file wins; on a tie the earlier candidate.
    const Candidate *newest = nullptr;
    struct timespec newestTime = {0, 0};
    for (const Candidate &c : candidates) {
        struct stat st;
        if (c.file.empty() || stat(c.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!newest || st.st_mtim.tv_sec > newestTime.tv_sec ||
            (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec > newestTime.tv_nsec)) {
            newest = &c;
            newestTime = st.st_mtim;
        }
    }
    if (newest) readAny |= readFile(newest->file);
    return readAny;
}

// Turns the preferences into one proxy record. Returns 9 for a null record, 2 when no file could
// be read, leaving the record untouched, and 0 otherwise.
int ProxyCfgDataFromNetscape(ProxyCfgData *record) {
    if (!record) return 9;
    if (!GetNetscapePrefs()) return 2;
    // Set first, so that a type other than 1 or 2, or a missing host or script address, leaves
    // this setting in place.
    ProxyCfgDataSetDirect(record);
    int type = effectiveInt("network.proxy.type");
    if (type == 1) {
        std::string bypass = effectiveText("network.proxy.no_proxies_on");
        std::string socks = effectiveText("network.proxy.socks");
        if (!socks.empty()) {
            int version = effectiveInt("network.proxy.socks_version");
            // An unseen version reads as 0 and gives PROXY_TYPE_SOCKS, as does a value other than
            // 4 or 5.
            int32_t kind = version == 4 ? PROXY_TYPE_SOCKS_V4 : version == 5 ? PROXY_TYPE_SOCKS_V5 : PROXY_TYPE_SOCKS;
            ProxyCfgDataSetCustomProxy(record, kind, socks.c_str(), effectiveInt("network.proxy.socks_port"),
                                       bypass.c_str());
            return 0;
        }
        const struct {
            const char *host, *port;
            int32_t type;
        } rest[] = {{"network.hosts.socks_server", "network.hosts.socks_serverport", PROXY_TYPE_SOCKS},
                    {"network.proxy.ssl", "network.proxy.ssl_port", PROXY_TYPE_SECURE},
                    {"network.proxy.http", "network.proxy.http_port", PROXY_TYPE_SECURE}};
        // Reached when network.proxy.socks is empty. The first entry with a host wins: with both
        // the ssl and http hosts set, the ssl one is stored.
        for (const auto &r : rest) {
            std::string host = effectiveText(r.host);
            if (host.empty()) continue;
            ProxyCfgDataSetCustomProxy(record, r.type, host.c_str(), effectiveInt(r.port), bypass.c_str());
            return 0;
        }
        return 0;
    }
    if (type == 2) {
        std::string url = effectiveText("network.proxy.autoconfig_url");
        if (!url.empty()) ProxyCfgDataSetPacScript(record, url.c_str());
    }
    return 0;
}

// The browser's preferences are the one source tried here.
int ProxyAutoDetect(ProxyCfgData *record) { return ProxyCfgDataFromNetscape(record); }

} // extern "C"
