// One candidate proxy for a destination, and lists of them. The proxy
// configuration sources and the auto-configuration script produce these
// lists; the proxy layer walks them in order until one proxy accepts.
//
// Contract: every text is owned by its entry (null when empty); a list is
// owned by whoever holds its head and is released with ProxyListFree.
#pragma once

#include <cstdint>

extern "C" {

struct ProxyDesc {
    int32_t type;       // a ProxyType (common/proxy_cfg_data.h); 1 is a direct entry
    char *host;
    uint16_t port;
    char *bypassList;
    char *reserved;     // always null
    char *userName;
    char *password;
    ProxyDesc *next;
};

// A new entry with copies of the texts (null or empty texts stay null), or
// null when memory runs out.
ProxyDesc *ProxyDescAlloc(int32_t type, const char *host, uint16_t port, const char *bypassList,
                          const char *userName, const char *password);
// Appends entry (and whatever follows it) to the list at *head.
void ProxyListAppend(ProxyDesc **head, ProxyDesc *entry);
// Frees every entry of the list with its texts; the password is wiped first.
void ProxyListFree(ProxyDesc *head);

} // extern "C"
