/*
 * Moves one connection entry between a ConnData record and its named section of an ini file.
 * EntryTable is the shared description of the fields: defaults, reading, writing and comparison
 * run over its rows, and hand-written helpers deal with values that depend on several keys or
 * fields. ReadConnEntry fills a record from a section body, while saves take CurrentConnData
 * through WriteEntry, which updates the list of entries and the entry's section together under one
 * lock. originalConnData supplies the previous name for a rename and the values that
 * ConnectionDataHasChanged compares against. The dialog's pending server addresses are held apart
 * and are used in that comparison.
 */
#include "model/connection_entry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_lock.h"
#include "config/password_encoding.h"
#include "config/profile_section.h"
#include "config/text_convert.h"
#include "model/client_settings.h"
#include "model/file_types.h"
#include "model/field_table.h"
#include "model/ini_snapshot.h"
#include "model/proxy_keys.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/memory.h"
#include "platform/report.h"

// The shared reading and writing helpers.
using namespace qz::model;

extern "C" {
// Both records own heap memory, the description and the file type list, so one is copied into
// another with CopyConnData and emptied with FreeConnData, not by plain assignment.
ConnData CurrentConnData;
ConnData originalConnData;
bool g_currentConnIsCopy = false;
}

namespace {

constexpr const char kClient[] = "QZClient";
constexpr const char kServers[] = "ApplicationServers";
// Longest joined FileType value in bytes, without the terminator; JoinFileTypes stops before
// passing it.
constexpr int kFileTypeLimit = 267;
// What the list shows and what a copy's name is cut to.
constexpr int kListedLimit = 40;

// The dialog's server-location texts not yet moved into the entry.
std::string g_pendingTcp, g_pendingHttp;
// The flags tell "nothing pending" from "pending and empty": an address the user has cleared still
// has to count as a change.
bool g_havePendingTcp = false, g_havePendingHttp = false;

// Turns the record's colour index into the number stored in the file: index 3 gives 4 and index 4
// gives 8, while 0 and values above 4 come back as they are.
long StoredColorFromIndex(uint16_t index) {
    static const long kStored[] = {0, 1, 2, 4, 8};
    // Another stored value was kept as it was read: write it back unchanged.
    return index >= 1 && index <= 4 ? kStored[index] : index;
}

// Null is copied as empty text. The result belongs to the caller and is released with HostFree; it
// is null when the allocation fails.
char *DupText(const char *text) {
    size_t n = text ? std::strlen(text) : 0;
    char *copy = static_cast<char *>(HostMalloc(n + 1, 2));
    if (copy && n) std::memcpy(copy, text, n);
    return copy;
}

// CD expands to two arguments, offset and size, for text fields whose length the table must know.
// CDN gives the offset alone, for numbers and flags.
#define CD(member) offsetof(ConnData, member), sizeof(ConnData::member)
#define CDN(member) offsetof(ConnData, member)

// Every field of the entry, in the order a save sets its key (new keys go
// to the front of the section, so a fresh entry lists them the other way up).
FieldTable BuildEntryTable() {
    using namespace qz::model::rows;
    using K = FieldKind;
    // A row with a null key is a field without a line of its own, such as windowSizeMode, which is
    // worked out from several keys. A Key row is the reverse, a key without a field. Guarded ties
    // a value to the flag that says the default is used instead, as useDefaultColors does for
    // desiredColor. A new field needs its row here to take part in defaults and comparison; a
    // custom one also needs its reading and writing code below.
    FieldTable t = {
        Text("Address", "address", CD(address)),
        Text("Username", "username", CD(username), nullptr, kOrRemove),
        Text("Domain", "domain", CD(domain), nullptr, kOrRemove),
        Secret("Password", "password", CD(password), kCustom),
        Text("InitialProgram", "initialProgram", CD(initialProgram), nullptr, kOrRemove),
        Text("WorkDirectory", "workDirectory", CD(workDirectory), nullptr, kOrRemove),
        Number(K::U16, "DesiredHRES", "desiredHRes", CDN(desiredHRes), 640, kCustom),
        Number(K::U16, "DesiredVRES", "desiredVRes", CDN(desiredVRes), 480, kCustom),
        Number(K::U32, "ScreenPercent", "screenPercent", CDN(screenPercent), 75, kCustom),
        Number(K::U16, nullptr, "windowSizeMode", CDN(windowSizeMode), 4, kCustom),
        Key("UseFullScreen", kCustom),
        Key("NoWindowManager", kCustom),
        Key("TWIMode", kCustom),
        Flag(nullptr, "useDefaultColors", CDN(useDefaultColors), nullptr, nullptr, 1, kCustom),
        Guarded(Number(K::U16, "DesiredColor", "desiredColor", CDN(desiredColor), 0, kCustom), CDN(useDefaultColors)),
        Number(K::U32, "ZLKeyboardMode", "zlKeyboardMode", CDN(zlKeyboardMode), 0),
        Number(K::U32, "ZLMouseMode", "zlMouseMode", CDN(zlMouseMode), 2),
        Flag("UseDefaultSettingForColormap", "useDefaultColormap", CDN(useDefaultColormap), "Yes", "No", 1),
        Guarded(Flag("ApproximateColors", "approximateColors", CDN(approximateColors), "On", "Off", 0, kCustomWrite),
                CDN(useDefaultColormap)),
        Key("ClientPrinter", kRemoved),
        Key("ClientDrive", kRemoved),
        Flag("PersistentCacheEnabled", "persistentCacheEnabled", CDN(persistentCacheEnabled), "On", nullptr, 0),
        // Its default is the client-wide setting's.
        Flag("MouseSendsControlV", "mouseSendsControlV", CDN(mouseSendsControlV), "On", "Off", 0),
        Flag("ClientAudio", "clientAudio", CDN(clientAudio), "On", "Off", 1),
        Number(K::I16, "AudioBandwidthLimit", "audioBandwidthLimit", CDN(audioBandwidthLimit), 1),
        Flag("EnableAudioInput", "enableAudioInput", CDN(enableAudioInput), "Yes", "No", 1),
        Flag("Compress", "compress", CDN(compress), "On", "Off", 1),
        Flag("ProxyUseDefault", "proxyUseDefault", CDN(proxyUseDefault), "On", "Off", 1),
    };
    // The list is split in two so that the proxy rows land between proxyUseDefault and the
    // reconnect rows; row order is the order in which a save sets keys.
    qz::model::AddProxyRows<ConnData>(&t, 0, static_cast<int>(CDN(proxyUseDefault)), false);
    FieldTable rest = {
        Flag("TransportReconnectDefault", "transportReconnectDefault", CDN(transportReconnectDefault), "True", "False",
             1),
        Flag("TransportReconnectEnabled", "transportReconnectEnabled", CDN(transportReconnectEnabled), "True", "False",
             1, kCustomWrite),
        Number(K::U32, "TransportReconnectRetries", "transportReconnectRetries", CDN(transportReconnectRetries), 3,
               kCustomWrite),
        Number(K::U32, "TransportReconnectDelay", "transportReconnectDelay", CDN(transportReconnectDelay), 30,
               kCustomWrite),
        Number(K::I32, "EncryptionLevelSession", "encryptionLevel", CDN(encryptionLevel), 1, kCustom),
        Text(nullptr, "keptEncryptionLevel", CD(keptEncryptionLevel), nullptr, kCustom),
        Guarded(Number(K::I32, "BrowserProtocol", "browserProtocolType", CDN(browserProtocolType), -1, kCustom),
                CDN(useDefaultBrowserProtocol)),
        Flag(nullptr, "useDefaultBrowserProtocol", CDN(useDefaultBrowserProtocol), nullptr, nullptr, 1, kCustom),
        Flag("SSLEnable", "sslEnable", CDN(sslEnable), "On", "Off", 0, kCustomWrite),
        Text("LocTcpBrowserAddress", "locTcpBrowserAddress", CD(locTcpBrowserAddress), nullptr,
             kOrRemove | kTrimCompare),
        Text("LocHttpBrowserAddress", "locHttpBrowserAddress", CD(locHttpBrowserAddress), nullptr,
             kOrRemove | kTrimCompare),
        Flag("DoNotUseDefaultCSL", "useDefaultServerLocation", CDN(useDefaultServerLocation), "On", "Off", 1,
             kInverse | kCustomWrite),
        Flag("DisableCtrlAltDel", "allowSmartCardLogon", CDN(allowSmartCardLogon), "On", "Off", 0, kInverse),
        Key("FileType", kCustom),
        Key("TransportDriver", kConst, "TCP/IP"),
        Key("WinStationDriver", kConst, "YRA 3.0"),
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

#undef CD
#undef CDN

// Derives the window mode from whichever keys are present, the first match winning: TWIMode, full
// screen, ScreenPercent, fixed size, then 4 for none of them. With ScreenPercent=80 and
// DesiredHRES=1024 the result is mode 1 at 80, and the size stays at 640 by 480.
void ReadWindowSize(const char *b, ConnData *d) {
    d->desiredHRes = 640;
    d->desiredVRes = 480;
    d->screenPercent = 75;
    // TWIMode counts only for a program whose name begins with "#", so initialProgram must have
    // been read before this is called.
    if (d->initialProgram[0] == '#' && bGetPrivateProfileBool(b, "TWIMode", false)) {
        d->windowSizeMode = 3;
        return;
    }
    // Both keys are needed; UseFullScreen alone falls through to the size keys.
    if (bGetPrivateProfileBool(b, "UseFullScreen", false) && bGetPrivateProfileBool(b, "NoWindowManager", false)) {
        d->windowSizeMode = 2;
        return;
    }
    // -1 stands for a missing key, so a stored -1 is also taken as missing. Other negative values
    // are clamped to 0 and still select mode 1.
    long percent = bGetPrivateProfileLong(b, "ScreenPercent", -1);
    if (percent != -1) {
        d->windowSizeMode = 1;
        d->screenPercent = static_cast<uint32_t>(ClampLong(percent, 0, UINT32_MAX));
        return;
    }
    long h = ReadLong(b, "DesiredHRES", 0, 0, 65535), v = ReadLong(b, "DesiredVRES", 0, 0, 65535);
    // One nonzero side is enough: 800 across with 0 down gives mode 0 and a size of 800 by 0,
    // replacing both defaults.
    if (h || v) {
        d->windowSizeMode = 0;
        d->desiredHRes = static_cast<uint16_t>(h);
        d->desiredVRes = static_cast<uint16_t>(v);
    } else {
        d->windowSizeMode = 4;
    }
}

// Rebuilds the record's type list from the comma- or semicolon-separated FileType value. The value
// "a, b;;c" is cut into "a", " b", an empty piece and "c", so "a", "b" and "c" go on to
// FileTypeFromText; a piece it turns into empty text is not added.
void ReadFileTypes(const char *b, ConnData *d) {
    char value[INI_VALUE_BUFFER * 4];
    qz::model::ClearFileTypes(d);
    ReadText(b, "FileType", "", value);
    for (char *p = value; *p;) {
        size_t n = std::strcspn(p, ",;");
        std::string token(p, n);
        p += n;
        // Steps over the separator but not over the terminator, which has to stay in place to end
        // the loop.
        if (*p) ++p;
        // Blanks around a name and empty names between separators are not types.
        size_t first = token.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        token = token.substr(first, token.find_last_not_of(" \t") - first + 1);
        char type[INI_VALUE_BUFFER];
        qz::model::FileTypeFromText(token.c_str(), type, sizeof type);
        if (type[0]) qz::model::AddFileType(d, type);
    }
}

// Writes the keys of the chosen mode and removes the rest of the six. Leftovers would change the
// mode on the next read: UseFullScreen and NoWindowManager still in the section would win over a
// new ScreenPercent.
void WriteWindowSize(SectionEdit &e, const ConnData &d) {
    static const char *const kKeys[6] = {"DesiredHRES", "DesiredVRES", "UseFullScreen",
                                         "NoWindowManager", "ScreenPercent", "TWIMode"};
    bool keep[6] = {};
    switch (d.windowSizeMode) {
    case 0:
        e.Unsigned("DesiredHRES", d.desiredHRes);
        e.Unsigned("DesiredVRES", d.desiredVRes);
        keep[0] = keep[1] = true;
        break;
    case 1:
        e.Unsigned("ScreenPercent", d.screenPercent);
        keep[4] = true;
        break;
    case 2:
        e.Text("UseFullScreen", "Yes");
        e.Text("NoWindowManager", "True");
        keep[2] = keep[3] = true;
        break;
    case 3:
        e.Text("TWIMode", "On");
        keep[5] = true;
        break;
    // Mode 4, and a mode not listed here, keeps nothing, so all six keys are removed and the entry
    // reads back as mode 4.
    default: break;
    }
    for (int i = 0; i < 6; ++i)
        if (!keep[i]) e.Remove(kKeys[i]);
}

// Writes the proxy keys that depend on the type and on proxyUseDefault. The two are tested
// separately, because the record still holds a type while the default is in use.
void WriteProxy(SectionEdit &e, const ConnData &d) {
    const ProxyCfgData &p = d.proxy;
    bool ownNone = p.type == PROXY_TYPE_NONE || p.type == PROXY_TYPE_AUTO;
    if (d.proxyUseDefault) {
        e.Remove("ProxyType");
    } else if (const char *name = qz::model::ProxyTypeSaveName(p.type)) {
        e.Text("ProxyType", name);
    }
    if (ownNone) {
        e.Remove("ProxyHost");
        e.Remove("ProxyPort");
    } else if (p.type != PROXY_TYPE_SCRIPT && p.type != PROXY_TYPE_NOT_SET) {
        // A script proxy, or a stored type this program does not know, keeps its lines.
        if (p.host[0]) {
            // Host and port go into the one ProxyHost value.
            e.Text("ProxyHost", qz::model::JoinHostPort(p.host, p.port).c_str());
        } else {
            e.Remove("ProxyHost");
            e.Remove("ProxyPort");
        }
    }
    // A user name and password make sense only with a proxy of the entry's own, so they go when
    // the default is used or the type is none or automatic.
    if (d.proxyUseDefault || ownNone) {
        e.Remove("ProxyUsername");
        e.Remove("ProxyPassword");
    }
    // The SOCKS lines are the entry's own overrides and are dropped as a group when the
    // client-wide proxy applies.
    if (d.proxyUseDefault) {
        for (const char *k : {"YRASOCKSProtocolVersion", "YRASOCKSProxyHost", "YRASOCKSProxyPortNumber",
                              "YRASOCKSrfc1929UserName", "YRASOCKSrfc1929Password", "YRASOCKSTimeout"})
            e.Remove(k);
    }
}

// Stores the password in encoded form, or removes the key when it is empty, so that no line is
// left for an entry without a password.
void WritePassword(SectionEdit &e, const ConnData &d) {
    if (!d.password[0]) {
        e.Remove("Password");
        return;
    }
    // The scrambler works in place: encode a copy, the record keeps the clear text.
    unsigned char clear[sizeof d.password];
    // The length is bounded by the field size less one, so the copy stays inside both buffers even
    // if the field has no terminator.
    int n = static_cast<int>(strnlen(d.password, sizeof d.password - 1));
    std::memcpy(clear, d.password, static_cast<size_t>(n));
    char encoded[2 * sizeof d.password + 8];
    // A result of 0 or less counts as failure. It is recorded in the edit's error, which makes
    // WriteEntry pass it to FinishSave, and an error already there is kept because the first one
    // is reported.
    if (EncryptToAscii(clear, n, encoded, sizeof encoded) > 0) e.Text("Password", encoded);
    else if (!e.error) e.error = E_INTERNAL_ERROR;
    std::memset(clear, 0, sizeof clear);
}

// Writes the encryption level and the browser protocol. Text kept by ReadConnEntry comes before
// the number, so a level name the program does not know is written back instead of becoming level
// 0.
void WriteBrowsing(SectionEdit &e, const ConnData &d) {
    const char *level = d.keptEncryptionLevel[0] ? d.keptEncryptionLevel
                                                 : InternalEncryptionLevelStringFromNumeric(d.encryptionLevel);
    // A level outside 0..5 has an empty name; the stored line is then left alone.
    if (*level) e.Text("EncryptionLevelSession", level);
    // Type 1 is written as UDP and 16 as HTTPonTCP. For other types, or with the default in use,
    // BrowserProtocol is removed, which ReadConnEntry reads back as -1 and the default. SSLEnable
    // is written only beside an own protocol; otherwise its line is not touched.
    bool ownProtocol = !d.useDefaultBrowserProtocol && (d.browserProtocolType == 1 || d.browserProtocolType == 16);
    if (ownProtocol) {
        e.Text("BrowserProtocol", d.browserProtocolType == 1 ? "UDP" : "HTTPonTCP");
        e.Flag("SSLEnable", d.sslEnable, "On", "Off");
    } else {
        e.Remove("BrowserProtocol");
    }
}

// Sets every key of the entry's section the way the session engine reads it.
void WriteEntryKeys(SectionEdit &e, const ConnData &d) {
    // One row can write a whole group: DesiredHRES stands for the six window keys, ProxyType for
    // the proxy, TransportReconnectEnabled for the three reconnect keys and EncryptionLevelSession
    // for the browsing keys. Other rows of these groups that arrive here match no branch and do
    // nothing, so renaming one of the leading keys in the table would silently stop its group from
    // being saved.
    WriteRows(qz::model::EntryTable(), 0, e, &d, [&](const FieldRow &row) {
        // Rows without a key carry null, which a string_view must not be built from; the empty key
        // matches no branch.
        std::string_view key = row.key ? row.key : "";
        if (key == "Password") {
            WritePassword(e, d);
        } else if (key == "DesiredHRES") {
            WriteWindowSize(e, d);
        } else if (key == "DesiredColor") {
            if (d.useDefaultColors) e.Remove("DesiredColor");
            else e.Number("DesiredColor", StoredColorFromIndex(d.desiredColor));
        } else if (key == "ApproximateColors") {
            if (d.useDefaultColormap) e.Remove("ApproximateColors");
            else e.Flag("ApproximateColors", d.approximateColors, "On", "Off");
        } else if (key == "ProxyType") {
            WriteProxy(e, d);
        } else if (key == "TransportReconnectEnabled") {
            // With the client-wide default chosen, all three lines go, so that no old retry count
            // or delay stays behind in the entry.
            if (d.transportReconnectDefault) {
                e.Remove("TransportReconnectEnabled");
                e.Remove("TransportReconnectRetries");
                e.Remove("TransportReconnectDelay");
            } else {
                e.Flag("TransportReconnectEnabled", d.transportReconnectEnabled, "True", "False");
                e.Unsigned("TransportReconnectRetries", d.transportReconnectRetries);
                e.Unsigned("TransportReconnectDelay", d.transportReconnectDelay);
            }
        } else if (key == "EncryptionLevelSession") {
            WriteBrowsing(e, d);
        } else if (key == "DoNotUseDefaultCSL") {
            // The key is the inverse of the field. "On" means the entry has its own server
            // location, "Off" is written only when addresses are kept although the default is
            // used, and with no address the line is removed.
            if (!d.useDefaultServerLocation) e.Text("DoNotUseDefaultCSL", "On");
            else if (d.locTcpBrowserAddress[0] || d.locHttpBrowserAddress[0]) e.Text("DoNotUseDefaultCSL", "Off");
            else e.Remove("DoNotUseDefaultCSL");
        } else if (key == "FileType") {
            char types[kFileTypeLimit + 1];
            qz::model::JoinFileTypes(&d, types, sizeof types);
            e.TextOrRemove("FileType", types);
        }
    });
}

// One rewrite: QZClient's Version, the entry's ApplicationServers key (and
// the removal of previous's when the name changes), the entry's section,
// started from previous's section so that keys this program does not own
// stay.
bool WriteEntry(const char *path, const char *description, const char *previous, bool checkUnique) {
    // The file is made first, since the snapshot loaded below needs something to read.
    if (qz::model::EnsureIniFileExists(path) != 0) return false;
    qz::config::IniFileLock lock(path); // from the read to the last rewrite
    if (!lock.Held()) return false;
    qz::model::IniSnapshot file;
    // A file that cannot be read as text ends the save here, before anything in it is replaced.
    if (!file.Load(path)) {
        host_error(E_CSM_OPEN_ORIGINAL_INI_FAILED, REPORT_FATAL | REPORT_OK, path, "not a readable text file");
        return false;
    }
    if (checkUnique) {
        // Another entry of that name (in any letter case) would be overwritten.
        std::string wanted = qz::config::LocalToUtf8OrRaw(description);
        std::string own = previous ? qz::config::LocalToUtf8OrRaw(previous) : std::string();
        bool taken = false;
        qz::model::ForEachKey(file.Body(kServers), [&](std::string_view key, std::string_view) {
            // The entry's own old name does not count as taken, so "Mail" can be saved as "MAIL".
            // taken is overwritten at each key, so the walk has to stop at the first match;
            // otherwise a later key would reset it.
            taken = qz::config::EqualsNoCase(key, wanted) && !(previous && qz::config::EqualsNoCase(key, own));
            return !taken;
        });
        if (taken) {
            host_error(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, description, nullptr);
            return false;
        }
    }
    // A rename needs a previous name that differs by more than letter case and has a section in
    // the file. "Mail" to "MAIL" is therefore an update in place, which matters because removing
    // the old section afterwards would hit the one just written.
    bool renamed = previous && *previous && strcasecmp(previous, description) != 0 && file.Body(previous);
    IniSection *client = file.Section(kClient);
    IniSection *servers = file.Section(kServers);
    IniSection *entry = nullptr;
    if (renamed) {
        const char *body = file.Body(previous);
        // The body is a run of NUL-ended lines closed by one more NUL; taking one off the length
        // drops that closing byte. A result of a single byte holds no line and is cleared.
        std::string lines(body, static_cast<size_t>(bGetSectionLength(body)) - 1);
        if (lines.size() == 1) lines.clear();
        entry = qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(description), lines);
    } else {
        entry = file.Section(description);
    }
    bool ok = client && servers && entry;
    // If one of the three sections could not be made, no edit is tried, and the memory error is
    // passed to FinishSave.
    int error = ok ? 0 : E_MEMORY;
    if (ok) {
        SectionEdit c(client), s(servers), e(entry);
        c.Text("Version", "1");
        if (renamed) s.Remove(previous);
        // The entry is listed by a key with an empty value; its settings are in the section of the
        // same name.
        s.Text(description, "");
        WriteEntryKeys(e, CurrentConnData);
        // The first error found is the one passed on, looked for in the order client, list, entry.
        error = c.error ? c.error : s.error ? s.error : e.error;
    }
    IniSection *all[3] = {client, servers, entry};
    // A renamed entry is always written: its section moves.
    const char *read[3] = {file.Body(kClient), file.Body(kServers), renamed ? nullptr : file.Body(description)};
    ok = qz::model::FinishSave(path, error, description, all, read, 3);
    FreeSection(client);
    FreeSection(servers);
    FreeSection(entry);
    // The entry is safe under its new name; now the old section can go.
    if (ok && renamed) DeleteSectionofIniFile(path, previous);
    return ok;
}

// Null and empty text count as equal.
bool Differs(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") != 0; }

// Strips spaces at both ends but not tabs, and gives empty text when there is nothing but spaces.
std::string Trimmed(const char *text) {
    std::string t(text ? text : "");
    size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

// The comparison follows list order, so the same types in a different order count as a change.
bool FileTypesDiffer(const ConnData &a, const ConnData &b) {
    if (a.fileTypeCount != b.fileTypeCount) return true;
    const FileTypeElement *x = a.fileTypes, *y = b.fileTypes;
    for (; x && y; x = x->next, y = y->next)
        if (Differs(x->typeName, y->typeName) || Differs(x->description, y->description)) return true;
    return x || y;
}

// The trimmed description the entry would be saved under, or an error.
int PrepareDescription(std::string *why) {
    // The validator turns a missing description into the same "empty" error as blank text.
    if (!CurrentConnData.description) return qz::model::ValidateConnDescription(nullptr, why);
    // "]" would end the section header early.
    char *w = CurrentConnData.description;
    // Closes the gaps in place: "a]b" becomes "ab". The write position never passes the read
    // position, so no unread character is lost.
    for (const char *r = w; *r; ++r)
        if (*r != ']') *w++ = *r;
    *w = '\0';
    // Trailing spaces must go first. EatTrailingSpaces leaves one space of an all-blank text, and
    // EatLeadingSpaces then removes it, so the validator sees empty text.
    EatTrailingSpaces(CurrentConnData.description);
    EatLeadingSpaces(CurrentConnData.description);
    return qz::model::ValidateConnDescription(CurrentConnData.description, why);
}

// Saves CurrentConnData to the user's connection file after tidying and checking its description,
// which may be changed in place. previous is the name the entry was saved under, or null for a new
// entry.
bool SaveCurrent(const char *previous) {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) {
        host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, "appsrv.ini", nullptr);
        return false;
    }
    std::string why;
    if (int rc = PrepareDescription(&why)) {
        host_error(rc, REPORT_OK, path, why.c_str());
        return false;
    }
    return WriteEntry(path, CurrentConnData.description, previous, true);
}

} // namespace

namespace qz::model {

// Built on the first call and shared from then on; callers may keep references into it.
const FieldTable &EntryTable() {
    static const FieldTable table = BuildEntryTable();
    return table;
}

// Runs the same key writing as a real save on a private copy of the lines, without touching the
// file. A null or empty body starts an empty section. The caller owns the result, which is null
// when the section cannot be made.
IniSection *EntryAsSaved(const ConnData *data, const char *body) {
    const char *name = data->description ? data->description : "";
    std::string lines;
    if (body) {
        // Copies each line with its NUL and stops at the empty string that closes the body.
        for (const char *p = body; *p; p += std::strlen(p) + 1) lines.append(p).push_back('\0');
    }
    IniSection *section = lines.empty() ? CreateEmptyIniSection(name)
                                        : qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(name), lines);
    if (!section) return nullptr;
    SectionEdit e(section);
    WriteEntryKeys(e, *data);
    return section;
}

// Releases only what the record owns and leaves the other fields alone. Clearing the pointer keeps
// a second call from freeing the same text again.
void FreeConnData(ConnData *data) {
    if (!data) return;
    HostFree(data->description);
    data->description = nullptr;
    ClearFileTypes(data);
}

bool SetConnDescription(ConnData *data, const char *text) {
    // Copies before freeing, so text may point into the present description, and a failed
    // allocation leaves the old one in place.
    char *copy = DupText(text);
    if (!copy) return false;
    HostFree(data->description);
    data->description = copy;
    return true;
}

bool CopyConnData(const ConnData *src, ConnData *dst) {
    // The same record twice is already a copy and gives true, as do two nulls; a single null gives
    // false. Going on with equal pointers would free the source's own data.
    if (!src || !dst || src == dst) return src == dst;
    FreeConnData(dst);
    std::memcpy(dst, src, sizeof *dst);
    // The memory copy brought over src's pointers. They must be dropped before the setters run, or
    // those would free or extend memory that src owns.
    dst->description = nullptr;
    dst->fileTypes = nullptr;
    dst->fileTypeCount = 0;
    bool ok = SetConnDescription(dst, src->description ? src->description : "");
    // AddFileType stands to the left of && so that the remaining types are still copied after one
    // has failed; the result then reports the failure.
    for (const FileTypeElement *e = src->fileTypes; e; e = e->next) ok = AddFileType(dst, e->typeName) && ok;
    return ok;
}

// Replaces the whole record from section body b. d must be zeroed or hold a valid entry, because
// its memory is freed first; for the same reason name must not be d's own description.
void ReadConnEntry(const char *b, const char *name, ConnData *d) {
    FreeConnData(d);
    std::memset(d, 0, sizeof *d);
    ApplyDefaults(EntryTable(), d);
    // Set between the defaults and ReadRows, so the client-wide value replaces the table's default
    // but a line in the entry still wins.
    d->mouseSendsControlV = ClientSettings.mouseSendsControlV;
    ReadRows(EntryTable(), 0, b, d);
    char encoded[2 * sizeof d->password + 16];
    int length = bGetPrivateProfileString(b, "Password", "", encoded, sizeof encoded);
    if (length > 0) {
        unsigned char clear[sizeof d->password];
        int n = DecryptFromAscii(encoded, length, clear, sizeof clear);
        // A failed decode, or one that leaves no room for the terminator, gives an empty password
        // instead of a cut one.
        if (n < 0 || n >= static_cast<int>(sizeof d->password)) n = 0;
        std::memcpy(d->password, clear, static_cast<size_t>(n));
        d->password[n] = '\0';
        std::memset(clear, 0, sizeof clear);
    }
    // A negative bandwidth limit switches audio off, whatever ClientAudio says.
    if (d->audioBandwidthLimit < 0) d->clientAudio = 0;
    // Comes after ReadRows because the TWIMode test looks at initialProgram.
    ReadWindowSize(b, d);

    char text[64];
    ReadText(b, "BrowserProtocol", "", text);
    // The match is exact in letter case: "udp" is not known, gives -1 and so means the default
    // protocol.
    d->browserProtocolType = std::strcmp(text, "UDP") == 0 ? 1 : std::strcmp(text, "HTTPonTCP") == 0 ? 16 : -1;
    d->useDefaultBrowserProtocol = d->browserProtocolType == -1;

    ReadText(b, "EncryptionLevelSession", "Basic", d->keptEncryptionLevel);
    // An unknown name also gives level 0. Comparing the text with that level's name tells the two
    // apart: a match clears the kept text, and a mismatch leaves it for WriteBrowsing to put back.
    d->encryptionLevel = NumericEncryptionLevelFromInternalString(d->keptEncryptionLevel);
    // Only a name this program does not know is kept as text.
    if (std::strncmp(d->keptEncryptionLevel, InternalEncryptionLevelStringFromNumeric(d->encryptionLevel), 37) == 0)
        d->keptEncryptionLevel[0] = '\0';

    d->desiredColor = ColorIndexFromStored(bGetPrivateProfileLong(b, "DesiredColor", 0));
    // This flag has no line of its own; it follows from colour index 0.
    d->useDefaultColors = d->desiredColor == 0;
    ReadEntryProxy(b, d);
    ReadFileTypes(b, d);
    SetConnDescription(d, name);
}

// Returns 0 for a usable description, otherwise an error code with the reason in why, which may be
// null. The description serves as both a key in the list and a section header, so it must not hold
// characters that would end either, or start like a header or comment line.
int ValidateConnDescription(const char *description, std::string *why) {
    std::string unused;
    if (!why) why = &unused;
    if (!description || !*description || std::strspn(description, " \t") == std::strlen(description)) {
        *why = "the description is empty";
        return E_INI_KEY_SYNTAX;
    }
    size_t n = std::strlen(description);
    std::string quoted = std::string("\"") + description + "\"";
    // The limit is counted in bytes, so accented letters in a multibyte character set use up more
    // than one.
    if (n > kDescriptionMaxBytes) {
        *why = quoted + " is too long (at most " + std::to_string(kDescriptionMaxBytes) + " characters)";
        return E_INI_KEY_SYNTAX;
    }
    if (description[0] == '[' || description[0] == ';' || description[0] == '#') {
        *why = quoted + " cannot begin with \"" + std::string(1, description[0]) + "\"";
        return E_INI_KEY_SYNTAX;
    }
    // Read as unsigned, since with a signed char the bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(description); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f) {
            *why = "the description holds a control character";
            return E_INI_KEY_SYNTAX;
        }
        if (*p == '=' || *p == ']') {
            *why = quoted + " cannot hold \"" + std::string(1, static_cast<char>(*p)) + "\"";
            return E_INI_KEY_SYNTAX;
        }
    }
    return 0;
}

// Builds the name for a copy from a translated pattern and cuts it to the listed length. A pattern
// that is missing, has another conversion or does not have exactly one "%.*s" is replaced by the
// built-in one.
void MakeCopyDescription(const char *source, char *out, int size) {
    static const char kBuiltIn[] = "Copy of %.*s";
    const char *format = host_language_string(L_COPY_OF);
    // The text comes from resources: take it as a format only when its one
    // conversion is the precision-taking string.
    bool usable = format != nullptr;
    int conversions = 0;
    for (const char *p = format; usable && *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            // "%%" prints a plain per cent sign; both characters are skipped so that the second is
            // not taken for a new conversion.
            ++p;
        } else if (std::strncmp(p, "%.*s", 4) == 0) {
            ++conversions;
            p += 3;
        } else {
            usable = false;
        }
    }
    if (!usable || conversions != 1) format = kBuiltIn;
    // 44 is the listed limit of 40 plus the 4 characters of "%.*s", which do not appear in the
    // result. "Copy of %.*s" is 12 long, so 32 bytes of the source name are used, and with the 8
    // of "Copy of " that makes 40.
    int precision = 44 - static_cast<int>(std::strlen(format));
    if (precision < 0) precision = 0;
    char name[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(name, sizeof name, format, precision, source ? source : "");
#pragma GCC diagnostic pop
    // Needed for long patterns: once the precision has reached 0, the pattern's own text can still
    // exceed 40.
    if (std::strlen(name) > kListedLimit) name[kListedLimit] = '\0';
    CopyField(out, static_cast<size_t>(size > 0 ? size : 0), name);
}

// Turns the current entry into an unsaved copy in memory. If the new name cannot be stored, the
// file types and the copy flag stay as they were.
bool MakeCopyOfCurrentConnection(void) {
    char name[kListedLimit + 1];
    MakeCopyDescription(CurrentConnData.description, name, sizeof name);
    if (!SetConnDescription(&CurrentConnData, name)) return false;
    // The copy starts without file types, so the associations stay with the entry it was made
    // from.
    ClearFileTypes(&CurrentConnData);
    g_currentConnIsCopy = true;
    return true;
}

// Joins whole type names with commas and stops at the first that does not fit, so a name is never
// cut to meet the limit; shorter ones after it are not tried.
void JoinFileTypes(const ConnData *data, char *out, int size) {
    std::string joined;
    for (const FileTypeElement *e = data->fileTypes; e; e = e->next) {
        // Counts the comma in front of all but the first name. With 260 bytes joined, a name of 6
        // adds 7 and just fits at 267, while one of 7 ends the loop.
        size_t add = std::strlen(e->typeName) + (joined.empty() ? 0 : 1);
        if (joined.size() + add > kFileTypeLimit) break;
        if (!joined.empty()) joined.push_back(',');
        joined.append(e->typeName);
    }
    CopyField(out, static_cast<size_t>(size > 0 ? size : 0), joined.c_str());
}

} // namespace qz::model

extern "C" {

// Prepares CurrentConnData for a new entry: table defaults first, then the client-wide settings
// laid over them as starting values for mouse, audio input and proxy.
void InitializeNewUnixConnection(void) {
    const ClientSettingsData &cs = ClientSettings;
    ConnData *d = &CurrentConnData;
    qz::model::FreeConnData(d);
    std::memset(d, 0, sizeof *d);
    qz::model::ApplyDefaults(qz::model::EntryTable(), d);
    qz::model::SetConnDescription(d, "");
    d->mouseSendsControlV = cs.mouseSendsControlV;
    d->enableAudioInput = cs.allowAudioInput;
    std::memcpy(&d->proxy, &cs.proxy, sizeof d->proxy);
    // A client-wide proxy that was never set becomes "none", so that the new entry starts with a
    // definite type.
    if (!d->proxy.type) d->proxy.type = PROXY_TYPE_NONE;
    d->socksProtocolVersion = cs.socksProtocolVersion;
    CopyField(d->socksProxyHost, cs.socksProxyHost);
    d->socksProxyPort = cs.socksProxyPort;
    CopyField(d->socksUserName, cs.socksUserName);
    CopyField(d->socksPassword, cs.socksPassword);
    d->socksTimeout = cs.socksTimeout;
    // With an empty original name, WriteEditedConnData has no earlier entry to rename or to exempt
    // from the uniqueness check.
    qz::model::SetConnDescription(&originalConnData, "");
    g_currentConnIsCopy = false;
}

// With no previous name, a listed entry of the same name, in any letter case, makes the save fail.
bool WriteConnData(void) { return SaveCurrent(nullptr); }

bool WriteEditedConnData(void) {
    std::string previous = originalConnData.description ? originalConnData.description : "";
    return SaveCurrent(previous.c_str());
}

// Saves CurrentConnData under the given name without the uniqueness check, so an entry already
// there is updated. The name is used as passed, without the tidying and checking that SaveCurrent
// does.
bool SaveUnixConnectionData(const char *path, const char *description) {
    if (!path || !description) return false;
    return WriteEntry(path, description, nullptr, false);
}

// Like WriteEditedConnData but with the file and the previous name given by the caller; the
// description is used as it stands.
bool SaveEditedConnection(const char *path, const char *previous) {
    if (!path || !CurrentConnData.description) return false;
    return WriteEntry(path, CurrentConnData.description, previous, true);
}

// Deletes the entry called description: first its key in the list, then its section. When the file
// has no list, only the section is removed.
bool SaveChangedConnectionData(const char *path, const char *description) {
    if (!path || !description || !*description) return false;
    qz::config::IniFileLock lock(path); // from the read to the last rewrite
    if (!lock.Held()) return false;
    IniSection *servers = LoadINIFileSection(path, kServers, 0);
    if (servers) {
        DeleteSectionKey(servers, description);
        bool ok = WriteSectionsToIniFile(path, &servers, 1);
        FreeSection(servers);
        // With its key still listed the entry must keep its section, or the
        // list would stop reading there.
        if (!ok) return false;
    }
    return DeleteSectionofIniFile(path, description);
}

// Deletes the named entry, or the current one when no name is given, from the user's connection
// file. The records in memory are left unchanged.
bool DeleteConnection(const char *description) {
    std::string name = description && *description ? description
                       : CurrentConnData.description ? CurrentConnData.description
                                                     : "";
    if (name.empty()) return false;
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) return false;
    return SaveChangedConnectionData(path, name.c_str());
}

// Tells whether the current entry differs from the original. It trims the spaces around the
// current description in place, so surrounding blanks alone are not a change. The description and
// the file types sit behind pointers and are compared apart from the table's rows.
bool ConnectionDataHasChanged(void) {
    ConnData &a = CurrentConnData;
    const ConnData &b = originalConnData;
    if (a.description) {
        EatTrailingSpaces(a.description);
        EatLeadingSpaces(a.description);
    }
    if (Differs(a.description, b.description) || RecordsDiffer(qz::model::EntryTable(), &a, &b)) return true;
    // A pending text counts only while its flag is set, and both sides are trimmed, so added
    // spaces do not look like an edit.
    if (g_havePendingTcp && Trimmed(g_pendingTcp.c_str()) != Trimmed(b.locTcpBrowserAddress)) return true;
    if (g_havePendingHttp && Trimmed(g_pendingHttp.c_str()) != Trimmed(b.locHttpBrowserAddress)) return true;
    return FileTypesDiffer(a, b);
}

// Null withdraws a pending text; an empty string is itself pending and differs from a saved
// address that is not blank.
void SetPendingServerLocations(const char *tcp, const char *http) {
    g_havePendingTcp = tcp != nullptr;
    g_pendingTcp = tcp ? tcp : "";
    g_havePendingHttp = http != nullptr;
    g_pendingHttp = http ? http : "";
}

char *EatLeadingSpaces(char *text) {
    if (!text) return text;
    size_t skip = std::strspn(text, " ");
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

// Trims in place but never below one character, so a text of three spaces becomes a single space.
// Callers run EatLeadingSpaces afterwards to remove that last one.
char *EatTrailingSpaces(char *text) {
    if (!text || !*text) return text;
    size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    return text;
}

} // extern "C"
