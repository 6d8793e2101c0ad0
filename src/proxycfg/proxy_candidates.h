// The proxies a configuration names for one destination, in the order they
// are tried: the configured proxy (or the script's answer), then a direct
// connection when the configuration falls back to one.
//
// Contract: 0 with *list (owned by the caller, ProxyListFree), or a proxy
// result with *list null: 8 no proxy host, 9 a type that names no proxies
// (Auto must be detected first), 1 out of memory, or the script's result.
// A failed script with the fallback set gives just the direct entry and its
// result in *scriptResult (0 otherwise). SOCKS of unknown version (type
// Socks) stays one entry: the proxy layer tries it as version 5, then 4.
#pragma once

#include "common/proxy_cfg_data.h"
#include "common/proxy_desc.h"

extern "C" {

int ProxyCfgDataCandidates(const ProxyCfgData *record, const char *destination, ProxyDesc **list,
                           int *scriptResult);

// True when host is one of the bypass list's items: "<local>" for names
// without a dot, or a pattern with "*" and "?" (letter case ignored).
bool ProxyCfgBypassMatches(const char *host, const char *bypassList);

} // extern "C"
