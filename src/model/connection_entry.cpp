#include "model/connection_entry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_lock.h"
#include "config/password_encoding.h"
#include "config/profile_section.h"
#include "config/text_convert.h"
#include "model/client_settings.h"
#include "model/file_types.h"
#include "model/ini_snapshot.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/memory.h"
#include "platform/report.h"

// The shared reading and writing helpers.
using namespace qz::model;

extern "C" {
ConnData CurrentConnData;
ConnData originalConnData;
bool g_currentConnIsCopy = false;
}

namespace {

constexpr const char kClient[] = "QZClient";
constexpr const char kServers[] = "ApplicationServers";
constexpr int kFileTypeLimit = 267;
constexpr int kDescriptionLimit = 40;

// The dialog's server-location texts not yet moved into the entry.
std::string g_pendingTcp, g_pendingHttp;
bool g_havePendingTcp = false, g_havePendingHttp = false;

long StoredColorFromIndex(uint16_t index) {
    static const long kStored[] = {0, 1, 2, 4, 8};
    // Another stored value was kept as it was read: write it back unchanged.
    return index >= 1 && index <= 4 ? kStored[index] : index;
}

char *DupText(const char *text) {
    size_t n = text ? std::strlen(text) : 0;
    char *copy = static_cast<char *>(HostMalloc(n + 1, 2));
    if (copy && n) std::memcpy(copy, text, n);
    return copy;
}

void TakeClientProxy(ConnData *d) {
    const ProxyCfgData &c = ClientSettings.proxy;
    d->proxy.type = c.type ? c.type : PROXY_TYPE_NONE;
    CopyField(d->proxy.host, c.host);
    d->proxy.port = c.port;
    CopyField(d->proxy.userName, c.userName);
    CopyField(d->proxy.password, c.password);
}

void ReadProxy(const char *b, ConnData *d) {
    const ClientSettingsData &cs = ClientSettings;
    d->proxy.timeout = cs.proxy.timeout;
    bool typeGiven = qz::model::ReadProxyTypeAndHost(b, &d->proxy);
    if (typeGiven) {
        if (!d->proxy.host[0]) {
            CopyField(d->proxy.host, cs.proxy.host);
            d->proxy.port = cs.proxy.port;
        }
        ReadText(b, "ProxyUsername", cs.proxy.userName, d->proxy.userName);
        ReadText(b, "ProxyPassword", cs.proxy.password, d->proxy.password);
    }
    d->socksProtocolVersion = ReadClamped<int32_t>(b, "YRASOCKSProtocolVersion", -1);
    ReadText(b, "YRASOCKSProxyHost", cs.socksProxyHost, d->socksProxyHost);
    d->socksProxyPort = ReadClamped<uint32_t>(b, "YRASOCKSProxyPortNumber", 1080);
    ReadText(b, "YRASOCKSrfc1929UserName", cs.socksUserName, d->socksUserName);
    ReadText(b, "YRASOCKSrfc1929Password", cs.socksPassword, d->socksPassword);
    d->socksTimeout = ReadClamped<uint32_t>(b, "YRASOCKSTimeout", 5000);
    if (typeGiven) return;
    // The older SOCKS-only form; without a host it names no proxy of its own.
    if (d->socksProtocolVersion == -1 || !d->socksProxyHost[0]) {
        TakeClientProxy(d);
        return;
    }
    qz::model::ProxyFromSocks(&d->proxy, d->socksProxyHost, d->socksProxyPort, d->socksUserName, d->socksPassword);
}

void ReadWindowSize(const char *b, ConnData *d) {
    d->desiredHRes = 640;
    d->desiredVRes = 480;
    d->screenPercent = 75;
    if (d->initialProgram[0] == '#' && bGetPrivateProfileBool(b, "TWIMode", false)) {
        d->windowSizeMode = 3;
        return;
    }
    if (bGetPrivateProfileBool(b, "UseFullScreen", false) && bGetPrivateProfileBool(b, "NoWindowManager", false)) {
        d->windowSizeMode = 2;
        return;
    }
    long percent = bGetPrivateProfileLong(b, "ScreenPercent", -1);
    if (percent != -1) {
        d->windowSizeMode = 1;
        d->screenPercent = static_cast<uint32_t>(ClampLong(percent, 0, UINT32_MAX));
        return;
    }
    long h = ReadLong(b, "DesiredHRES", 0, 0, 65535), v = ReadLong(b, "DesiredVRES", 0, 0, 65535);
    if (h || v) {
        d->windowSizeMode = 0;
        d->desiredHRes = static_cast<uint16_t>(h);
        d->desiredVRes = static_cast<uint16_t>(v);
    } else {
        d->windowSizeMode = 4;
    }
}

void ReadFileTypes(const char *b, ConnData *d) {
    char value[INI_VALUE_BUFFER * 4];
    qz::model::ClearFileTypes(d);
    ReadText(b, "FileType", "", value);
    for (char *p = value; *p;) {
        size_t n = std::strcspn(p, ",;");
        std::string token(p, n);
        p += n;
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
    default: break;
    }
    for (int i = 0; i < 6; ++i)
        if (!keep[i]) e.Remove(kKeys[i]);
}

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
            e.Text("ProxyHost", qz::model::JoinHostPort(p.host, p.port).c_str());
        } else {
            e.Remove("ProxyHost");
            e.Remove("ProxyPort");
        }
    }
    if (d.proxyUseDefault || ownNone) {
        e.Remove("ProxyUsername");
        e.Remove("ProxyPassword");
    }
    if (d.proxyUseDefault) {
        for (const char *k : {"YRASOCKSProtocolVersion", "YRASOCKSProxyHost", "YRASOCKSProxyPortNumber",
                              "YRASOCKSrfc1929UserName", "YRASOCKSrfc1929Password", "YRASOCKSTimeout"})
            e.Remove(k);
    }
}

// Sets every key of the entry's section the way the session engine reads it.
void WriteEntryKeys(SectionEdit &e, const ConnData &d) {
    e.Text("Address", d.address);
    e.TextOrRemove("Username", d.username);
    e.TextOrRemove("Domain", d.domain);
    if (d.password[0]) {
        // The scrambler works in place: encode a copy, the record keeps the clear text.
        unsigned char clear[sizeof d.password];
        int n = static_cast<int>(strnlen(d.password, sizeof d.password - 1));
        std::memcpy(clear, d.password, static_cast<size_t>(n));
        char encoded[2 * sizeof d.password + 8];
        if (EncryptToAscii(clear, n, encoded, sizeof encoded) > 0) e.Text("Password", encoded);
        else if (!e.error) e.error = E_INTERNAL_ERROR;
        std::memset(clear, 0, sizeof clear);
    } else {
        e.Remove("Password");
    }
    e.TextOrRemove("InitialProgram", d.initialProgram);
    e.TextOrRemove("WorkDirectory", d.workDirectory);
    WriteWindowSize(e, d);
    if (d.useDefaultColors) e.Remove("DesiredColor");
    else e.Number("DesiredColor", StoredColorFromIndex(d.desiredColor));
    e.Unsigned("ZLKeyboardMode", d.zlKeyboardMode);
    e.Unsigned("ZLMouseMode", d.zlMouseMode);
    e.Flag("UseDefaultSettingForColormap", d.useDefaultColormap, "Yes", "No");
    if (d.useDefaultColormap) e.Remove("ApproximateColors");
    else e.Flag("ApproximateColors", d.approximateColors, "On", "Off");
    e.Remove("ClientPrinter");
    e.Remove("ClientDrive");
    if (d.persistentCacheEnabled) e.Text("PersistentCacheEnabled", "On");
    else e.Remove("PersistentCacheEnabled");
    e.Flag("MouseSendsControlV", d.mouseSendsControlV, "On", "Off");
    e.Flag("ClientAudio", d.clientAudio, "On", "Off");
    e.Number("AudioBandwidthLimit", d.audioBandwidthLimit);
    e.Flag("EnableAudioInput", d.enableAudioInput, "Yes", "No");
    e.Flag("Compress", d.compress, "On", "Off");
    e.Flag("ProxyUseDefault", d.proxyUseDefault, "On", "Off");
    WriteProxy(e, d);
    e.Flag("TransportReconnectDefault", d.transportReconnectDefault, "True", "False");
    if (d.transportReconnectDefault) {
        e.Remove("TransportReconnectEnabled");
        e.Remove("TransportReconnectRetries");
        e.Remove("TransportReconnectDelay");
    } else {
        e.Flag("TransportReconnectEnabled", d.transportReconnectEnabled, "True", "False");
        e.Unsigned("TransportReconnectRetries", d.transportReconnectRetries);
        e.Unsigned("TransportReconnectDelay", d.transportReconnectDelay);
    }
    const char *level = d.keptEncryptionLevel[0] ? d.keptEncryptionLevel
                                                 : InternalEncryptionLevelStringFromNumeric(d.encryptionLevel);
    if (*level) e.Text("EncryptionLevelSession", level);
    bool ownProtocol = !d.useDefaultBrowserProtocol && (d.browserProtocolType == 1 || d.browserProtocolType == 16);
    if (ownProtocol) {
        e.Text("BrowserProtocol", d.browserProtocolType == 1 ? "UDP" : "HTTPonTCP");
        e.Flag("SSLEnable", d.sslEnable, "On", "Off");
    } else {
        e.Remove("BrowserProtocol");
    }
    e.TextOrRemove("LocTcpBrowserAddress", d.locTcpBrowserAddress);
    e.TextOrRemove("LocHttpBrowserAddress", d.locHttpBrowserAddress);
    if (!d.useDefaultServerLocation) e.Text("DoNotUseDefaultCSL", "On");
    else if (d.locTcpBrowserAddress[0] || d.locHttpBrowserAddress[0]) e.Text("DoNotUseDefaultCSL", "Off");
    else e.Remove("DoNotUseDefaultCSL");
    e.Text("DisableCtrlAltDel", d.allowSmartCardLogon ? "Off" : "On");
    char types[kFileTypeLimit + 1];
    qz::model::JoinFileTypes(&d, types, sizeof types);
    e.TextOrRemove("FileType", types);
    e.Text("TransportDriver", "TCP/IP");
    e.Text("WinStationDriver", "YRA 3.0");
}

// One rewrite: QZClient's Version, the entry's ApplicationServers key (and
// the removal of previous's when the name changes), the entry's section,
// started from previous's section so that keys this program does not own
// stay.
bool WriteEntry(const char *path, const char *description, const char *previous, bool checkUnique) {
    if (qz::model::EnsureIniFileExists(path) != 0) return false;
    qz::config::IniFileLock lock(path); // from the read to the last rewrite
    if (!lock.Held()) return false;
    qz::model::IniSnapshot file;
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
            taken = qz::config::EqualsNoCase(key, wanted) && !(previous && qz::config::EqualsNoCase(key, own));
            return !taken;
        });
        if (taken) {
            host_error(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, description, nullptr);
            return false;
        }
    }
    bool renamed = previous && *previous && strcasecmp(previous, description) != 0 && file.Body(previous);
    IniSection *client = file.Section(kClient);
    IniSection *servers = file.Section(kServers);
    IniSection *entry = nullptr;
    if (renamed) {
        const char *body = file.Body(previous);
        std::string lines(body, static_cast<size_t>(bGetSectionLength(body)) - 1);
        if (lines.size() == 1) lines.clear();
        entry = qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(description), lines);
    } else {
        entry = file.Section(description);
    }
    bool ok = client && servers && entry;
    int error = ok ? 0 : E_MEMORY;
    if (ok) {
        SectionEdit c(client), s(servers), e(entry);
        c.Text("Version", "1");
        if (renamed) s.Remove(previous);
        s.Text(description, "");
        WriteEntryKeys(e, CurrentConnData);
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

bool Differs(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") != 0; }
bool FlagDiffers(uint8_t a, uint8_t b) { return (a != 0) != (b != 0); }

std::string Trimmed(const char *text) {
    std::string t(text ? text : "");
    size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

bool FileTypesDiffer(const ConnData &a, const ConnData &b) {
    if (a.fileTypeCount != b.fileTypeCount) return true;
    const FileTypeElement *x = a.fileTypes, *y = b.fileTypes;
    for (; x && y; x = x->next, y = y->next)
        if (Differs(x->typeName, y->typeName) || Differs(x->description, y->description)) return true;
    return x || y;
}

bool ProxyDiffers(const ProxyCfgData &a, const ProxyCfgData &b) {
    return a.type != b.type || a.port != b.port || a.timeout != b.timeout || Differs(a.host, b.host) ||
           Differs(a.scriptURL, b.scriptURL) || Differs(a.userName, b.userName) || Differs(a.password, b.password);
}

// The trimmed description the entry would be saved under, or an error.
int PrepareDescription() {
    if (!CurrentConnData.description) return E_INI_KEY_SYNTAX;
    // "]" would end the section header early.
    char *w = CurrentConnData.description;
    for (const char *r = w; *r; ++r)
        if (*r != ']') *w++ = *r;
    *w = '\0';
    EatTrailingSpaces(CurrentConnData.description);
    EatLeadingSpaces(CurrentConnData.description);
    return qz::model::ValidateConnDescription(CurrentConnData.description);
}

bool SaveCurrent(const char *previous) {
    int rc = PrepareDescription();
    if (rc) {
        host_error(rc, REPORT_OK, CurrentConnData.description ? CurrentConnData.description : "", nullptr);
        return false;
    }
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) {
        host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, "appsrv.ini", nullptr);
        return false;
    }
    return WriteEntry(path, CurrentConnData.description, previous, true);
}

} // namespace

namespace qz::model {

void FreeConnData(ConnData *data) {
    if (!data) return;
    HostFree(data->description);
    data->description = nullptr;
    ClearFileTypes(data);
}

bool SetConnDescription(ConnData *data, const char *text) {
    char *copy = DupText(text);
    if (!copy) return false;
    HostFree(data->description);
    data->description = copy;
    return true;
}

bool CopyConnData(const ConnData *src, ConnData *dst) {
    if (!src || !dst || src == dst) return src == dst;
    FreeConnData(dst);
    std::memcpy(dst, src, sizeof *dst);
    dst->description = nullptr;
    dst->fileTypes = nullptr;
    dst->fileTypeCount = 0;
    bool ok = SetConnDescription(dst, src->description ? src->description : "");
    for (const FileTypeElement *e = src->fileTypes; e; e = e->next) ok = AddFileType(dst, e->typeName) && ok;
    return ok;
}

void ReadConnEntry(const char *b, const char *name, ConnData *d) {
    const ClientSettingsData &cs = ClientSettings;
    FreeConnData(d);
    std::memset(d, 0, sizeof *d);
    ReadText(b, "Address", "", d->address);
    ReadText(b, "Username", "", d->username);
    ReadText(b, "Domain", "", d->domain);
    char encoded[2 * sizeof d->password + 16];
    int length = bGetPrivateProfileString(b, "Password", "", encoded, sizeof encoded);
    if (length > 0) {
        unsigned char clear[sizeof d->password];
        int n = DecryptFromAscii(encoded, length, clear, sizeof clear);
        if (n < 0 || n >= static_cast<int>(sizeof d->password)) n = 0;
        std::memcpy(d->password, clear, static_cast<size_t>(n));
        d->password[n] = '\0';
        std::memset(clear, 0, sizeof clear);
    }
    d->persistentCacheEnabled = bGetPrivateProfileBool(b, "PersistentCacheEnabled", false);
    d->mouseSendsControlV = bGetPrivateProfileBool(b, "MouseSendsControlV", cs.mouseSendsControlV);
    d->clientAudio = bGetPrivateProfileBool(b, "ClientAudio", true);
    d->audioBandwidthLimit = ReadClamped<int16_t>(b, "AudioBandwidthLimit", 1);
    if (d->audioBandwidthLimit < 0) d->clientAudio = 0;
    d->enableAudioInput = bGetPrivateProfileBool(b, "EnableAudioInput", true);
    d->compress = bGetPrivateProfileBool(b, "Compress", true);
    ReadText(b, "InitialProgram", "", d->initialProgram);
    ReadText(b, "WorkDirectory", "", d->workDirectory);
    ReadWindowSize(b, d);

    char text[64];
    ReadText(b, "BrowserProtocol", "", text);
    d->browserProtocolType = std::strcmp(text, "UDP") == 0 ? 1 : std::strcmp(text, "HTTPonTCP") == 0 ? 16 : -1;
    d->useDefaultBrowserProtocol = d->browserProtocolType == -1;
    d->sslEnable = bGetPrivateProfileBool(b, "SSLEnable", false);
    d->useDefaultServerLocation = !bGetPrivateProfileBool(b, "DoNotUseDefaultCSL", false);
    ReadText(b, "LocTcpBrowserAddress", "", d->locTcpBrowserAddress);
    ReadText(b, "LocHttpBrowserAddress", "", d->locHttpBrowserAddress);

    ReadText(b, "EncryptionLevelSession", "Basic", d->keptEncryptionLevel);
    d->encryptionLevel = NumericEncryptionLevelFromInternalString(d->keptEncryptionLevel);
    // Only a name this program does not know is kept as text.
    if (std::strncmp(d->keptEncryptionLevel, InternalEncryptionLevelStringFromNumeric(d->encryptionLevel), 37) == 0)
        d->keptEncryptionLevel[0] = '\0';

    d->desiredColor = ColorIndexFromStored(bGetPrivateProfileLong(b, "DesiredColor", 0));
    d->useDefaultColors = d->desiredColor == 0;
    d->zlKeyboardMode = ReadClamped<uint32_t>(b, "ZLKeyboardMode", 0);
    d->zlMouseMode = ReadClamped<uint32_t>(b, "ZLMouseMode", 2);
    d->useDefaultColormap = bGetPrivateProfileBool(b, "UseDefaultSettingForColormap", true);
    d->approximateColors = bGetPrivateProfileBool(b, "ApproximateColors", false);
    d->proxyUseDefault = bGetPrivateProfileBool(b, "ProxyUseDefault", true);
    ReadProxy(b, d);

    d->transportReconnectDefault = bGetPrivateProfileBool(b, "TransportReconnectDefault", true);
    d->transportReconnectEnabled = bGetPrivateProfileBool(b, "TransportReconnectEnabled", true);
    d->transportReconnectRetries = ReadClamped<uint32_t>(b, "TransportReconnectRetries", 3);
    d->transportReconnectDelay = ReadClamped<uint32_t>(b, "TransportReconnectDelay", 30);
    d->allowSmartCardLogon = !bGetPrivateProfileBool(b, "DisableCtrlAltDel", true);
    ReadFileTypes(b, d);
    SetConnDescription(d, name);
}

int ValidateConnDescription(const char *description) {
    if (!description) return E_INI_KEY_SYNTAX;
    size_t n = std::strlen(description);
    if (n == 0 || n > kDescriptionLimit) return E_INI_KEY_SYNTAX;
    if (std::strspn(description, " \t") == n) return E_INI_KEY_SYNTAX;
    if (description[0] == '[' || description[0] == ';' || description[0] == '#') return E_INI_KEY_SYNTAX;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(description); *p; ++p)
        if (*p < 0x20 || *p == 0x7f || *p == '=' || *p == ']') return E_INI_KEY_SYNTAX;
    return 0;
}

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
            ++p;
        } else if (std::strncmp(p, "%.*s", 4) == 0) {
            ++conversions;
            p += 3;
        } else {
            usable = false;
        }
    }
    if (!usable || conversions != 1) format = kBuiltIn;
    int precision = 44 - static_cast<int>(std::strlen(format));
    if (precision < 0) precision = 0;
    char name[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(name, sizeof name, format, precision, source ? source : "");
#pragma GCC diagnostic pop
    if (std::strlen(name) > kDescriptionLimit) name[kDescriptionLimit] = '\0';
    CopyField(out, static_cast<size_t>(size > 0 ? size : 0), name);
}

bool MakeCopyOfCurrentConnection(void) {
    char name[kDescriptionLimit + 1];
    MakeCopyDescription(CurrentConnData.description, name, sizeof name);
    if (!SetConnDescription(&CurrentConnData, name)) return false;
    ClearFileTypes(&CurrentConnData);
    g_currentConnIsCopy = true;
    return true;
}

void JoinFileTypes(const ConnData *data, char *out, int size) {
    std::string joined;
    for (const FileTypeElement *e = data->fileTypes; e; e = e->next) {
        size_t add = std::strlen(e->typeName) + (joined.empty() ? 0 : 1);
        if (joined.size() + add > kFileTypeLimit) break;
        if (!joined.empty()) joined.push_back(',');
        joined.append(e->typeName);
    }
    CopyField(out, static_cast<size_t>(size > 0 ? size : 0), joined.c_str());
}

} // namespace qz::model

extern "C" {

void InitializeNewUnixConnection(void) {
    const ClientSettingsData &cs = ClientSettings;
    ConnData *d = &CurrentConnData;
    qz::model::FreeConnData(d);
    std::memset(d, 0, sizeof *d);
    qz::model::SetConnDescription(d, "");
    d->windowSizeMode = 4;
    d->desiredHRes = 640;
    d->desiredVRes = 480;
    d->screenPercent = 75;
    d->useDefaultColors = 1;
    d->useDefaultColormap = 1;
    d->mouseSendsControlV = cs.mouseSendsControlV;
    d->clientAudio = 1;
    d->audioBandwidthLimit = 1;
    d->enableAudioInput = cs.allowAudioInput;
    d->compress = 1;
    d->encryptionLevel = 1;
    d->zlMouseMode = 2;
    d->browserProtocolType = -1;
    d->useDefaultBrowserProtocol = 1;
    d->useDefaultServerLocation = 1;
    d->proxyUseDefault = 1;
    std::memcpy(&d->proxy, &cs.proxy, sizeof d->proxy);
    if (!d->proxy.type) d->proxy.type = PROXY_TYPE_NONE;
    d->socksProtocolVersion = cs.socksProtocolVersion;
    CopyField(d->socksProxyHost, cs.socksProxyHost);
    d->socksProxyPort = cs.socksProxyPort;
    CopyField(d->socksUserName, cs.socksUserName);
    CopyField(d->socksPassword, cs.socksPassword);
    d->socksTimeout = cs.socksTimeout;
    d->transportReconnectDefault = 1;
    d->transportReconnectEnabled = 1;
    d->transportReconnectRetries = 3;
    d->transportReconnectDelay = 30;
    qz::model::SetConnDescription(&originalConnData, "");
    g_currentConnIsCopy = false;
}

bool WriteConnData(void) { return SaveCurrent(nullptr); }

bool WriteEditedConnData(void) {
    std::string previous = originalConnData.description ? originalConnData.description : "";
    return SaveCurrent(previous.c_str());
}

bool SaveUnixConnectionData(const char *path, const char *description) {
    if (!path || !description) return false;
    return WriteEntry(path, description, nullptr, false);
}

bool SaveEditedConnection(const char *path, const char *previous) {
    if (!path || !CurrentConnData.description) return false;
    return WriteEntry(path, CurrentConnData.description, previous, true);
}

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

bool DeleteConnection(const char *description) {
    std::string name = description && *description ? description
                       : CurrentConnData.description ? CurrentConnData.description
                                                     : "";
    if (name.empty()) return false;
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) return false;
    return SaveChangedConnectionData(path, name.c_str());
}

bool ConnectionDataHasChanged(void) {
    ConnData &a = CurrentConnData;
    const ConnData &b = originalConnData;
    if (a.description) {
        EatTrailingSpaces(a.description);
        EatLeadingSpaces(a.description);
    }
    if (Differs(a.description, b.description) || Differs(a.address, b.address) || Differs(a.username, b.username) ||
        Differs(a.domain, b.domain) || Differs(a.password, b.password) ||
        Differs(a.initialProgram, b.initialProgram) || Differs(a.workDirectory, b.workDirectory))
        return true;
    if (a.desiredHRes != b.desiredHRes || a.desiredVRes != b.desiredVRes || a.screenPercent != b.screenPercent ||
        a.windowSizeMode != b.windowSizeMode)
        return true;
    if (FlagDiffers(a.useDefaultColors, b.useDefaultColors) || (!a.useDefaultColors && a.desiredColor != b.desiredColor))
        return true;
    if (FlagDiffers(a.useDefaultColormap, b.useDefaultColormap) ||
        (!a.useDefaultColormap && FlagDiffers(a.approximateColors, b.approximateColors)))
        return true;
    if (FlagDiffers(a.persistentCacheEnabled, b.persistentCacheEnabled) ||
        FlagDiffers(a.mouseSendsControlV, b.mouseSendsControlV) || FlagDiffers(a.clientAudio, b.clientAudio) ||
        FlagDiffers(a.enableAudioInput, b.enableAudioInput) || a.audioBandwidthLimit != b.audioBandwidthLimit ||
        FlagDiffers(a.compress, b.compress))
        return true;
    if (FlagDiffers(a.proxyUseDefault, b.proxyUseDefault) || (!a.proxyUseDefault && ProxyDiffers(a.proxy, b.proxy)))
        return true;
    if (a.socksProtocolVersion != b.socksProtocolVersion || Differs(a.socksProxyHost, b.socksProxyHost) ||
        a.socksProxyPort != b.socksProxyPort || Differs(a.socksUserName, b.socksUserName) ||
        Differs(a.socksPassword, b.socksPassword) || a.socksTimeout != b.socksTimeout)
        return true;
    if (a.encryptionLevel != b.encryptionLevel || Differs(a.keptEncryptionLevel, b.keptEncryptionLevel)) return true;
    if (FlagDiffers(a.useDefaultBrowserProtocol, b.useDefaultBrowserProtocol) ||
        (!a.useDefaultBrowserProtocol && a.browserProtocolType != b.browserProtocolType))
        return true;
    if (FlagDiffers(a.sslEnable, b.sslEnable) || FlagDiffers(a.useDefaultServerLocation, b.useDefaultServerLocation))
        return true;
    if (Trimmed(a.locTcpBrowserAddress) != Trimmed(b.locTcpBrowserAddress) ||
        Trimmed(a.locHttpBrowserAddress) != Trimmed(b.locHttpBrowserAddress))
        return true;
    if (g_havePendingTcp && Trimmed(g_pendingTcp.c_str()) != Trimmed(b.locTcpBrowserAddress)) return true;
    if (g_havePendingHttp && Trimmed(g_pendingHttp.c_str()) != Trimmed(b.locHttpBrowserAddress)) return true;
    if (a.zlKeyboardMode != b.zlKeyboardMode || a.zlMouseMode != b.zlMouseMode) return true;
    if (FlagDiffers(a.transportReconnectDefault, b.transportReconnectDefault) ||
        FlagDiffers(a.transportReconnectEnabled, b.transportReconnectEnabled) ||
        a.transportReconnectRetries != b.transportReconnectRetries ||
        a.transportReconnectDelay != b.transportReconnectDelay)
        return true;
    if (FlagDiffers(a.allowSmartCardLogon, b.allowSmartCardLogon)) return true;
    return FileTypesDiffer(a, b);
}

void SetPendingServerLocations(const char *tcp, const char *http) {
    g_havePendingTcp = tcp != nullptr;
    g_pendingTcp = tcp ? tcp : "";
    g_havePendingHttp = http != nullptr;
    g_pendingHttp = http ? http : "";
}

char *EatLeadingSpaces(char *text) {
    if (!text) return text;
    size_t skip = std::strspn(text, " ");
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char *EatTrailingSpaces(char *text) {
    if (!text || !*text) return text;
    size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    return text;
}

} // extern "C"
