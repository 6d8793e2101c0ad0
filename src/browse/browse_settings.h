// What a browse needs from a connection's settings: the browse keys, the
// proxy configuration and the SSL configuration, read from the section body
// that EnumerateServers is given (the entry's lines, then the client-wide ones).
#pragma once

#include "browse/browse_module.h"
#include "common/proxy_cfg_data.h"
#include "common/ssl_config.h"

#include <string>
#include <vector>

struct BrowseSettings {
    bool udp = true;                       // else the HTTP module
    BrowseOpenParams open{};               // addresses, retry, timeout, flags (pointers unset)
    ProxyCfgData proxy{};
    SSLconfig ssl{};
    std::vector<std::string> caNames;      // backing store of ssl.caNames
    std::vector<char *> caPointers;
    std::string anchorPath;
};

// Fills settings from the section body, then applies the properties dialog's
// overrides (connectionBrowserProtocol and its kin). Result: 0, or 1001 when
// a CA entry is empty (the CA list is then empty, as the SSL setting reader does).
int ReadBrowseSettings(const char *section, BrowseSettings *settings);
