// Proxy auto-configuration: which proxies serve a destination according to a
// script, fetched from its URL and run by the evaluator installed beside the
// program.
//
// Contract: 0 with *list set to the candidates in the script's order (owned
// by the caller, ProxyListFree), or a proxy result (3 bad URL, 4 empty
// script, 5 script error, 6 bad result, 7 scripts not supported, 9 internal
// failure, 1 out of memory, 15 no HTTP support, 16 script server not
// reachable, 17 script not found, 18 fetch failed) with *list null.
#pragma once

#include "common/proxy_desc.h"

extern "C" {

int ProxyScriptEvaluate(ProxyDesc **list, const char *destinationHost, const char *scriptURL,
                        const char *userName, const char *password);

} // extern "C"
