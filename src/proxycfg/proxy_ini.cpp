// Reading the proxy keys. One reader serves a file, the in-memory settings
// and a section body, so every caller gets the same rules.
#include "proxycfg/proxy_sources.h"

#include "config/profile_file.h"
#include "config/profile_memory.h"
#include "config/profile_section.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Says where keys are read: a section body if set, else a file, else the in-memory settings. The
// section name plays no part for a body. The pointers are borrowed, so the texts must outlive the
// object.
struct KeySource {
    const char *file = nullptr; // a file
    const char *body = nullptr; // a section body
    const char *section = nullptr;

    // The buffer is zeroed and one byte longer than the size given to the reader, so the text ends
    // properly even if all of that size is filled.
    std::string text(const char *key, const char *def, int size = 4096) const {
        std::vector<char> out(static_cast<size_t>(size) + 1, 0);
        if (body) bGetPrivateProfileString(body, key, def, out.data(), size);
        else if (file) GetPrivateProfileString(section, key, def, out.data(), size, file);
        else miGetPrivateProfileString(section, key, def, out.data(), size);
        return out.data();
    }
    int number(const char *key, int def) const {
        if (body) return bGetPrivateProfileInt(body, key, def);
        if (file) return GetPrivateProfileInt(section, key, def, file);
        return miGetPrivateProfileInt(section, key, def);
    }
    bool flag(const char *key, bool def) const {
        if (body) return bGetPrivateProfileBool(body, key, def);
        if (file) return GetPrivateProfileBool(section, key, def, file);
        return miGetPrivateProfileBool(section, key, def);
    }
};

// The section of the proxy keys when the caller names none.
const char *defaultSection(const char *file) {
    // The choice is itself a setting, read from "Server" in the same source; when the key is
    // absent, "QZClient" is used.
    KeySource server;
    server.file = file;
    server.section = "Server";
    return server.flag("ProxyUseDefault", true) ? "QZClient" : "Server";
}

// Reads leading digits and ignores what follows; text without a number gives 0. Values beyond 32
// bits are clamped, not wrapped: "99999999999" becomes INT32_MAX.
int32_t decimal(const std::string &text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void readSocks(const KeySource &keys, ProxySocksInfo *socks) {
    *socks = ProxySocksInfo{};
    std::snprintf(socks->host, sizeof socks->host, "%s", keys.text("YRASOCKSProxyHost", "").c_str());
    // An absent port gives 1080, while one out of range gives 0 so that the cast cannot wrap it
    // into another valid port.
    int port = keys.number("YRASOCKSProxyPortNumber", 1080);
    socks->port = static_cast<uint16_t>(port < 0 || port > 65535 ? 0 : port);
    // An absent version stays -1, which makes ProxyCfgDataFromSocksInfo ignore these settings even
    // when a host is present.
    socks->version = keys.number("YRASOCKSProtocolVersion", -1);
    socks->timeout = decimal(keys.text("YRASOCKSTimeout", ""));
    std::snprintf(socks->userName, sizeof socks->userName, "%s", keys.text("YRASOCKSrfc1929UserName", "").c_str());
    std::snprintf(socks->password, sizeof socks->password, "%s", keys.text("YRASOCKSrfc1929Password", "").c_str());
}

// Keeps a timeout that already reaches the minimum. Otherwise ProxyTimeout counts first, then the
// older SOCKS key, then the minimum itself. With a minimum of 1000, "5000" is taken as it is and
// "250" is raised to 1000.
void timeoutFrom(const KeySource &keys, ProxyCfgData *record, int32_t minimum) {
    if (record->timeout >= minimum) return;
    std::string text = keys.text("ProxyTimeout", "");
    if (text.empty()) text = keys.text("YRASOCKSTimeout", "");
    record->timeout = text.empty() ? minimum : decimal(text);
    if (record->timeout < minimum) record->timeout = minimum;
}

// socksKeys: where the older SOCKS keys are read when no type is named.
int parse(const KeySource &keys, const KeySource &socksKeys, ProxyCfgData *record, int32_t defaultType) {
    if (!record) return 9;
    // This starting type is what remains when a later step returns 0 early for an unknown type
    // name, a script without a URL or a missing host. A default type other than Auto counts as
    // None.
    ProxyCfgDataInit(record, defaultType == PROXY_TYPE_AUTO ? PROXY_TYPE_AUTO : PROXY_TYPE_NONE);
    std::string typeName = keys.text("ProxyType", "");
    // With no type named, the older SOCKS keys decide alone: the fallback, FQDN and ProxyTimeout
    // keys are not read, and the SOCKS timeout is taken without a minimum.
    if (typeName.empty()) {
        ProxySocksInfo socks;
        readSocks(socksKeys, &socks);
        ProxyCfgDataFromSocksInfo(record, &socks);
        return 0;
    }
    int32_t type = ProxyIniGetProxyTypeA(typeName.c_str());
    switch (type) {
    case 0: return 0;
    case PROXY_TYPE_NONE: ProxyCfgDataSetDirect(record); break;
    case PROXY_TYPE_AUTO:
        ProxyCfgDataSetAutoDetect(record);
        ProxyCfgDataSetProxyUseIEConnectionSetting(record, keys.flag("ProxyFavorIEConnectionSetting", false));
        break;
    case PROXY_TYPE_SCRIPT: {
        std::string url = keys.text("ProxyAutoConfigURL", "");
        if (url.empty()) return 0;
        ProxyCfgDataSetPacScript(record, url.c_str());
        break;
    }
    // Secure and the SOCKS types share these keys.
    default: {
        std::string host = keys.text("ProxyHost", "");
        if (host.empty()) return 0;
        int32_t port = 0;
        // The port is part of the host key: "proxy:3128" gives host "proxy" and port 3128. Without
        // a colon the port stays 0, which leaves the choice to the type's default.
        size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = decimal(host.substr(colon + 1));
            host.resize(colon);
        }
        ProxyCfgDataSetCustomProxy(record, type, host.c_str(), port, keys.text("ProxyBypassList", "", 4097).c_str());
        break;
    }
    }
    // Stored as the settings hold them; the proxy layer decodes nothing.
    ProxyCfgDataSetUserNamePassword(record, keys.text("ProxyUsername", "", 64).c_str(),
                                    keys.text("ProxyPassword", "", 64).c_str());
    ProxyCfgDataSetProxyUseFQDN(record, keys.flag("ProxyUseFQDN", false));
    // Auto always gets the fallback; the other types get it only when the key asks for it.
    record->fallback = record->type == PROXY_TYPE_AUTO || keys.flag("ProxyFallback", false) ? 1 : 0;
    // Init left the timeout at 0, so the settings are always consulted here and the result is at
    // least 1000.
    timeoutFrom(keys, record, 1000);
    return 0;
}

KeySource fileKeys(const char *section, const char *file) {
    KeySource keys;
    // An empty file name counts as none, which sends the reads to the in-memory settings.
    keys.file = file && *file ? file : nullptr;
    keys.section = section;
    return keys;
}

KeySource bodyKeys(const char *body) {
    KeySource keys;
    // The pointer must not stay null: KeySource would then take the keys from the in-memory
    // settings instead of a body.
    keys.body = body ? body : "\0";
    return keys;
}

} // namespace

extern "C" {

int ProxyCfgDataIniParse(ProxyCfgData *record, int32_t defaultType, const char *section, const char *file) {
    const char *chosen = section && *section ? section : defaultSection(file);
    // A section named by the caller applies to the newer keys only; the older SOCKS keys still
    // come from the default section.
    return parse(fileKeys(chosen, file), fileKeys(defaultSection(file), file), record, defaultType);
}

int ProxyCfgDataSectionParse(ProxyCfgData *record, int32_t defaultType, const char *body) {
    KeySource keys = bodyKeys(body);
    // A body holds a single section, so both generations of keys are read from it.
    return parse(keys, keys, record, defaultType);
}

int ProxySocksIniParse(ProxySocksInfo *socks, const char *, const char *file) {
    if (!socks) return 9;
    // The default section is read whatever section the caller passes.
    readSocks(fileKeys(defaultSection(file), file), socks);
    return 0;
}

int ProxySocksSectionParse(ProxySocksInfo *socks, const char *body) {
    if (!socks) return 9;
    readSocks(bodyKeys(body), socks);
    return 0;
}

// The record must be initialized beforehand, since its present timeout decides whether any key is
// read.
int ProxyCfgDataTimeoutFromIni(ProxyCfgData *record, int32_t minimum, const char *section, const char *file) {
    if (!record) return 9;
    timeoutFrom(fileKeys(section && *section ? section : defaultSection(file), file), record, minimum);
    return 0;
}

int ProxyCfgDataTimeoutFromSection(ProxyCfgData *record, int32_t minimum, const char *body) {
    if (!record) return 9;
    // A null body still works and yields the minimum when the record's timeout is below it.
    timeoutFrom(bodyKeys(body), record, minimum);
    return 0;
}

} // extern "C"
