// Filling a ProxyCfgData record, the proxy type names, and the older
// SOCKS-only settings record.
//
// Contract: every setter takes a record the caller owns; absent texts become
// empty; texts longer than their field are cut. Nothing here allocates.
#pragma once

#include "common/proxy_cfg_data.h"

#include <cstdint>

extern "C" {

// The settings of the older SOCKS-only keys. version -1 means not set.
struct ProxySocksInfo {
    int32_t version;
    char host[4096];
    uint16_t port;
    char userName[4096];
    char password[4096];
    int32_t timeout; // milliseconds
};

// Clears everything and sets the type.
void ProxyCfgDataInit(ProxyCfgData *record, int32_t type);
void ProxyCfgDataSetCustomProxy(ProxyCfgData *record, int32_t type, const char *host, int32_t port,
                                const char *bypassList);
void ProxyCfgDataSetTimeout(ProxyCfgData *record, int32_t timeout);
void ProxyCfgDataSetPacScript(ProxyCfgData *record, const char *url); // type Script
void ProxyCfgDataSetAutoDetect(ProxyCfgData *record);                 // type Auto
void ProxyCfgDataSetDirect(ProxyCfgData *record);                     // type None
void ProxyCfgDataSetUserNamePassword(ProxyCfgData *record, const char *userName, const char *password);
void ProxyCfgDataSetProxyUseIEConnectionSetting(ProxyCfgData *record, bool use);
void ProxyCfgDataSetProxyUseFQDN(ProxyCfgData *record, bool use);
// Nothing changes when the host is empty or the version is -1; otherwise
// version 4 gives SocksV4, 5 SocksV5 and any other Socks, with the host,
// port, user name, password and timeout, and no bypass list.
void ProxyCfgDataFromSocksInfo(ProxyCfgData *record, const ProxySocksInfo *socks);

// "None" .. "Socks" for types 1 to 7; the empty text for other values.
const char *ProxyTypeNameA(int32_t type);
// A description for people ("Direct", ".PAC script", ...).
const char *ProxyTypeDescName(int32_t type);
// The type named (any letter case), 0 when the name is not a type name.
int32_t ProxyIniGetProxyTypeA(const char *name);
// The port a proxy of that type listens on when none is configured.
int32_t ProxyDefaultPortForType(int32_t type);

} // extern "C"
