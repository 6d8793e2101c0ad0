/*
 * Fills proxy records in place and translates between type numbers, names and default ports.
 * ProxyCfgDataInit has to run first on a fresh record, because the other setters change just their
 * own fields and leave the rest as they find it. ProxyCfgDataFromSocksInfo maps the older settings
 * onto a record by way of the custom-proxy and credential setters.
 */
#include "proxycfg/proxy_cfg_setters.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// N comes from the array itself, so a plain pointer does not compile. At most N - 1 characters are
// kept and the result is always terminated. The text must not overlap the field, since snprintf
// does not allow that.
template <size_t N> void copyCut(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text ? text : "");
}

// The order is the type number less one; the lookups in both directions depend on it.
const char *const kTypeNames[] = {"None", "Secure", "SocksV4", "SocksV5", "Auto", "Script", "Socks"};

} // namespace

extern "C" {

void ProxyCfgDataInit(ProxyCfgData *record, int32_t type) {
    if (!record) return;
    std::memset(record, 0, sizeof *record);
    record->type = type;
}

void ProxyCfgDataSetCustomProxy(ProxyCfgData *record, int32_t type, const char *host, int32_t port,
                                const char *bypassList) {
    if (!record) return;
    record->type = type;
    copyCut(record->host, host);
    // An unusable port such as 70000 is stored as 0, which ProxyCfgDataCandidates later replaces
    // with the type's default port.
    record->port = port < 0 || port > 65535 ? 0 : port;
    copyCut(record->bypassList, bypassList);
}

void ProxyCfgDataSetTimeout(ProxyCfgData *record, int32_t timeout) {
    if (record) record->timeout = timeout;
}

void ProxyCfgDataSetPacScript(ProxyCfgData *record, const char *url) {
    if (!record) return;
    record->type = PROXY_TYPE_SCRIPT;
    copyCut(record->scriptURL, url);
}

void ProxyCfgDataSetAutoDetect(ProxyCfgData *record) {
    if (record) record->type = PROXY_TYPE_AUTO;
}

void ProxyCfgDataSetDirect(ProxyCfgData *record) {
    if (record) record->type = PROXY_TYPE_NONE;
}

void ProxyCfgDataSetUserNamePassword(ProxyCfgData *record, const char *userName, const char *password) {
    if (!record) return;
    copyCut(record->userName, userName);
    copyCut(record->password, password);
}

void ProxyCfgDataSetProxyUseIEConnectionSetting(ProxyCfgData *record, bool use) {
    if (record) record->favorBrowserConnectionSetting = use ? 1 : 0;
}

void ProxyCfgDataSetProxyUseFQDN(ProxyCfgData *record, bool use) {
    if (record) record->useFQDN = use ? 1 : 0;
}

void ProxyCfgDataFromSocksInfo(ProxyCfgData *record, const ProxySocksInfo *socks) {
    // Returning early keeps the type and credentials already in the record.
    if (!record || !socks || !socks->host[0] || socks->version == -1) return;
    int32_t type = socks->version == 4 ? PROXY_TYPE_SOCKS_V4 : socks->version == 5 ? PROXY_TYPE_SOCKS_V5 : PROXY_TYPE_SOCKS;
    ProxyCfgDataSetCustomProxy(record, type, socks->host, socks->port, nullptr);
    ProxyCfgDataSetUserNamePassword(record, socks->userName, socks->password);
    record->timeout = socks->timeout;
}

const char *ProxyTypeNameA(int32_t type) {
    return type >= 1 && type <= 7 ? kTypeNames[type - 1] : "";
}

const char *ProxyTypeDescName(int32_t type) {
    static const char *const kDesc[] = {"*** NOT SET ***", "Direct", "Secure (HTTP Connect method)", "SOCKS Version 4",
                                        "SOCKS Version 5", "Auto-detected", ".PAC script", "SOCKS [version unknown]"};
    return type >= 0 && type <= 7 ? kDesc[type] : "*** UNKNOWN ***";
}

int32_t ProxyIniGetProxyTypeA(const char *name) {
    if (!name) return 0;
    // Index i stands for type i + 1: "socksv4" matches index 2 and gives 3.
    for (int32_t i = 0; i < 7; ++i)
        if (strcasecmp(name, kTypeNames[i]) == 0) return i + 1;
    return 0;
}

int32_t ProxyDefaultPortForType(int32_t type) { return type == PROXY_TYPE_SECURE ? 8080 : 1080; }

} // extern "C"
