// The flat proxy configuration record, copied whole between the settings,
// the browse front end and the proxy layer. Texts are terminated within
// their width; longer input is cut.
#pragma once

#include <cstdint>

extern "C" {

enum ProxyType : int32_t {
    PROXY_TYPE_NOT_SET = 0,
    PROXY_TYPE_NONE = 1,
    PROXY_TYPE_SECURE = 2,
    PROXY_TYPE_SOCKS_V4 = 3,
    PROXY_TYPE_SOCKS_V5 = 4,
    PROXY_TYPE_AUTO = 5,
    PROXY_TYPE_SCRIPT = 6,
    PROXY_TYPE_SOCKS = 7,
};

struct ProxyCfgData {
    int32_t type;
    int32_t port;      // 0: the type's default
    int32_t timeout;   // milliseconds
    char host[4096];
    char scriptURL[4096];
    char bypassList[4097];
    char userName[64];
    char password[64];
    uint8_t favorBrowserConnectionSetting;
    uint8_t useFQDN;
    uint8_t fallback;
};

} // extern "C"
