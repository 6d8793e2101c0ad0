// The proxy keys of the settings and of an entry: their rows in the records'
// field tables, and reading them, kept apart here because one shared reader
// of proxy settings is to take over the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/proxy_cfg_data.h"

#include "model/field_table.h"

struct ClientSettingsData;
struct ConnData;

namespace qz::model {

// The proxy record's rows and the older SOCKS keys' rows, for a record R
// with the members proxy and socks* (the settings and the entry). guard: the
// offset of a flag that leaves the proxy out of change detection (-1: none);
// compareAll: the bypass list and the proxy's flags are compared too.
template <typename R> void AddProxyRows(FieldTable *t, uint8_t section, int guard, bool compareAll) {
    using namespace rows;
    using K = FieldKind;
    const size_t p = offsetof(R, proxy);
    const uint16_t other = compareAll ? kCustom : kCustom | kNoCompare;
    FieldTable proxy = {
        Number(K::I32, "ProxyType", "proxy.type", p + offsetof(ProxyCfgData, type), PROXY_TYPE_NONE, kCustom),
        Number(K::I32, "ProxyTimeout", "proxy.timeout", p + offsetof(ProxyCfgData, timeout), 30000, kCustom),
        Text("ProxyHost", "proxy.host", p + offsetof(ProxyCfgData, host), sizeof ProxyCfgData::host, nullptr, kCustom),
        Number(K::I32, nullptr, "proxy.port", p + offsetof(ProxyCfgData, port), 0, kCustom),
        Key("ProxyPort", kCustom),
        Text("ProxyUsername", "proxy.userName", p + offsetof(ProxyCfgData, userName), sizeof ProxyCfgData::userName,
             nullptr, kCustom),
        Secret("ProxyPassword", "proxy.password", p + offsetof(ProxyCfgData, password), sizeof ProxyCfgData::password,
               kCustom),
        Text(nullptr, "proxy.scriptURL", p + offsetof(ProxyCfgData, scriptURL), sizeof ProxyCfgData::scriptURL, nullptr,
             kCustom),
        Text(nullptr, "proxy.bypassList", p + offsetof(ProxyCfgData, bypassList), sizeof ProxyCfgData::bypassList,
             nullptr, other),
        Flag(nullptr, "proxy.favorBrowserConnectionSetting", p + offsetof(ProxyCfgData, favorBrowserConnectionSetting),
             nullptr, nullptr, 0, other),
        Flag(nullptr, "proxy.useFQDN", p + offsetof(ProxyCfgData, useFQDN), nullptr, nullptr, 0, other),
        Flag(nullptr, "proxy.fallback", p + offsetof(ProxyCfgData, fallback), nullptr, nullptr, 0, other),
        Number(K::I32, "YRASOCKSProtocolVersion", "socksProtocolVersion", offsetof(R, socksProtocolVersion), -1,
               kCustom),
        Text("YRASOCKSProxyHost", "socksProxyHost", offsetof(R, socksProxyHost), sizeof R::socksProxyHost, nullptr,
             kCustom),
        Number(K::U32, "YRASOCKSProxyPortNumber", "socksProxyPort", offsetof(R, socksProxyPort), 1080, kCustom),
        Text("YRASOCKSrfc1929UserName", "socksUserName", offsetof(R, socksUserName), sizeof R::socksUserName, nullptr,
             kCustom),
        Secret("YRASOCKSrfc1929Password", "socksPassword", offsetof(R, socksPassword), sizeof R::socksPassword,
               kCustom),
        Number(K::U32, "YRASOCKSTimeout", "socksTimeout", offsetof(R, socksTimeout), 5000, kCustom),
    };
    for (FieldRow &r : proxy) {
        r.section = section;
        // The older keys are compared whatever the guard says.
        if (r.offset >= p && r.offset < p + sizeof(ProxyCfgData)) r.guard = guard;
    }
    t->insert(t->end(), proxy.begin(), proxy.end());
}

// "host:port" into the two fields; no ":" leaves port 0.
void SplitHostPort(const char *text, char *host, size_t hostSize, int32_t *port);
std::string JoinHostPort(const char *host, int32_t port);
// Reads ProxyType and, when it is given, ProxyHost into proxy; false when
// the body names no type.
bool ReadProxyTypeAndHost(const char *body, ProxyCfgData *proxy);
// The older SOCKS-only settings as the proxy they name.
void ProxyFromSocks(ProxyCfgData *proxy, const char *host, uint32_t port, const char *user, const char *password);

// The proxy keys of the merged QZClient section into the settings.
void ReadSettingsProxy(const char *body, ClientSettingsData *s);
// An entry's proxy keys; what the entry leaves empty comes from the
// client-wide proxy of ClientSettings.
void ReadEntryProxy(const char *body, ConnData *d);

} // namespace qz::model
