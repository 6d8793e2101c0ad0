/*
 * Reads proxy keys from a section body into the client settings or a connection entry. Both
 * readers try ProxyType first and read the older SOCKS keys either way; those keys become the
 * proxy just when no type is given and they hold a version and a host. An entry takes missing
 * values from the global ClientSettings, so the settings have to be read before any entry.
 */
#include "model/proxy_keys.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/section_edit.h"

namespace {

using namespace qz::model;

constexpr int kDefaultProxyTimeout = 30000;

// When neither form names a proxy, proxy.type is set and the other proxy fields keep what the
// caller had in them.
void ReadSettingsProxyKeys(const char *c, ClientSettingsData *s) {
    bool typeGiven = qz::model::ReadProxyTypeAndHost(c, &s->proxy);
    if (typeGiven) {
        ReadText(c, "ProxyUsername", "", s->proxy.userName);
        s->proxy.timeout = ReadClamped<int32_t>(c, "ProxyTimeout", kDefaultProxyTimeout);
        ReadText(c, "ProxyPassword", "", s->proxy.password);
    }
    s->socksProtocolVersion = ReadClamped<int32_t>(c, "YRASOCKSProtocolVersion", -1);
    s->socksTimeout = ReadClamped<uint32_t>(c, "YRASOCKSTimeout", 5000);
    ReadText(c, "YRASOCKSProxyHost", "", s->socksProxyHost);
    s->socksProxyPort = ReadClamped<uint32_t>(c, "YRASOCKSProxyPortNumber", 1080);
    ReadText(c, "YRASOCKSrfc1929UserName", "", s->socksUserName);
    ReadText(c, "YRASOCKSrfc1929Password", "", s->socksPassword);
    // The SOCKS fields are filled before this return because ReadEntryProxyKeys uses the settings'
    // SOCKS host, user and password as an entry's defaults, even when ProxyType decides here.
    if (typeGiven) return;
    // The older SOCKS-only form; without a host it names no proxy at all.
    if (s->socksProtocolVersion == -1 || !s->socksProxyHost[0]) {
        s->proxy.type = PROXY_TYPE_NONE;
        return;
    }
    qz::model::ProxyFromSocks(&s->proxy, s->socksProxyHost, s->socksProxyPort, s->socksUserName, s->socksPassword);
    // socksTimeout is unsigned and can exceed the signed field: 3000000000 becomes 2147483647
    // instead of a negative number.
    s->proxy.timeout = static_cast<int32_t>(ClampLong(s->socksTimeout, 0, 2147483647L));
}

// The timeout is not copied here because ReadEntryProxyKeys has already taken it from the client
// settings. A type of 0 is stored as PROXY_TYPE_NONE.
void TakeClientProxy(ConnData *d) {
    const ProxyCfgData &c = ClientSettings.proxy;
    d->proxy.type = c.type ? c.type : PROXY_TYPE_NONE;
    CopyField(d->proxy.host, c.host);
    d->proxy.port = c.port;
    CopyField(d->proxy.userName, c.userName);
    CopyField(d->proxy.password, c.password);
}

void ReadEntryProxyKeys(const char *b, ConnData *d) {
    const ClientSettingsData &cs = ClientSettings;
    d->proxy.timeout = cs.proxy.timeout;
    bool typeGiven = qz::model::ReadProxyTypeAndHost(b, &d->proxy);
    if (typeGiven) {
        // Host and port are inherited as a pair, so a port without a host is not kept: ":8080"
        // splits into an empty host and 8080, and both are then replaced by the client-wide
        // values.
        if (!d->proxy.host[0]) {
            CopyField(d->proxy.host, cs.proxy.host);
            d->proxy.port = cs.proxy.port;
        }
        ReadText(b, "ProxyUsername", cs.proxy.userName, d->proxy.userName);
        ReadText(b, "ProxyPassword", cs.proxy.password, d->proxy.password);
    }
    // The version is not inherited. An entry without its own version key gets -1 and, lacking a
    // ProxyType, falls through to TakeClientProxy even if the SOCKS host below came from the
    // settings.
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

} // namespace

namespace qz::model {

// Splits at the first colon: "proxy:8080" gives "proxy" and 8080, "proxy:99999" gives port 65535,
// and "proxy:abc" gives port 0 because strtol finds no digits.
void SplitHostPort(const char *text, char *host, size_t hostSize, int32_t *port) {
    const char *colon = std::strchr(text, ':');
    *port = 0;
    if (!colon) {
        CopyField(host, hostSize, text);
        return;
    }
    std::string before(text, static_cast<size_t>(colon - text));
    CopyField(host, hostSize, before.c_str());
    *port = static_cast<int32_t>(ClampLong(std::strtol(colon + 1, nullptr, 10), 0, 65535));
}

std::string JoinHostPort(const char *host, int32_t port) { return std::string(host) + ":" + std::to_string(port); }

// Without a type, proxy is left untouched. With one, host and port are overwritten even if
// ProxyHost is missing, which is how ReadEntryProxyKeys notices that it must inherit them.
bool ReadProxyTypeAndHost(const char *body, ProxyCfgData *proxy) {
    char type[64];
    ReadText(body, "ProxyType", "", type);
    if (!type[0]) return false;
    proxy->type = ProxyTypeFromName(type);
    char hostPort[4096 + 16];
    ReadText(body, "ProxyHost", "", hostPort);
    SplitHostPort(hostPort, proxy->host, sizeof proxy->host, &proxy->port);
    return true;
}

void ProxyFromSocks(ProxyCfgData *proxy, const char *host, uint32_t port, const char *user, const char *password) {
    proxy->type = PROXY_TYPE_SOCKS;
    CopyField(proxy->host, host);
    proxy->port = static_cast<int32_t>(ClampLong(port, 0, 65535));
    CopyField(proxy->userName, user);
    CopyField(proxy->password, password);
}


void ReadSettingsProxy(const char *body, ClientSettingsData *s) { ReadSettingsProxyKeys(body, s); }

void ReadEntryProxy(const char *body, ConnData *d) { ReadEntryProxyKeys(body, d); }

} // namespace qz::model
