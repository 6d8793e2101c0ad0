// The numbers the network layers answer with, by name.
//
// Proxy results (0 to 20) are what the proxy configuration, its sources and
// the auto-configuration script answer inside the program; the proxy layer
// turns them into proxy error numbers (1200000 + an index) before they reach
// errno and the last-error cell.
#pragma once

extern "C" {

enum ProxyResult {
    PROXYRES_OK = 0,
    PROXYRES_NO_MEMORY = 1,
    PROXYRES_NO_BROWSER_SETTINGS = 2,
    PROXYRES_SCRIPT_BAD_URL = 3,
    PROXYRES_SCRIPT_EMPTY = 4,
    PROXYRES_SCRIPT_ERROR = 5,
    PROXYRES_SCRIPT_BAD_RESULT = 6,
    PROXYRES_SCRIPT_NO_SUPPORT = 7,
    PROXYRES_NO_PROXY_HOST = 8,
    PROXYRES_UNKNOWN_TYPE = 9,
    PROXYRES_PROXY_FAILED = 10,
    PROXYRES_AUTH_FAILED = 11,
    PROXYRES_UNSUPPORTED_AUTH = 12,
    PROXYRES_SOCKTYPE_UNSUPPORTED = 13,
    PROXYRES_SCRIPT_UNKNOWN_HOST = 14,
    PROXYRES_SCRIPT_NO_HTTP = 15,
    PROXYRES_SCRIPT_UNREACHABLE = 16,
    PROXYRES_SCRIPT_NOT_FOUND = 17,
    PROXYRES_SCRIPT_FETCH_FAILED = 18,
    PROXYRES_PROTOCOL_ERROR = 19,
    PROXYRES_PROXY_REFUSED = 20,
    PROXYRES_COUNT = 21,
};

// Proxy error numbers, in the order of the user-visible error names
// E_PROXY_CONNERR_HOST_MISSING ... E_PROXY_DTCTERR_SCRIPT_BAD_RESULT.
enum ProxyErrorNumber {
    PROXYERR_BASE = 1200000,
    PROXYERR_HOST_MISSING = 1200000,
    PROXYERR_SOCKTYPE_UNSUPPORTED = 1200001,
    PROXYERR_ALLOC_FAILURE = 1200002,
    PROXYERR_NOT_ACCEPTED = 1200003,
    PROXYERR_NO_ANSWER = 1200004,
    PROXYERR_NET_UNREACHABLE = 1200005,
    PROXYERR_HOST_UNREACHABLE = 1200006,
    PROXYERR_HOST_NOT_FOUND = 1200007,
    PROXYERR_PROTOCOL_ERROR = 1200008,
    PROXYERR_AUTH_FAILED = 1200009,
    PROXYERR_UNSUPPORTED_AUTH_SCHEME = 1200010,
    PROXYERR_PROXY_REFUSED = 1200011,
    PROXYERR_PROXY_FAILED = 1200012,
    PROXYERR_INTERNAL_ERROR = 1200013,
    PROXYERR_DTCT_ALLOC_FAILURE = 1200014,
    PROXYERR_DTCT_NO_BROWSER_SETTINGS = 1200015,
    PROXYERR_SCRIPT_BAD_URL = 1200016,
    PROXYERR_SCRIPT_UNKNOWN_HOST = 1200017,
    PROXYERR_SCRIPT_NO_HTTPLIB = 1200018,
    PROXYERR_SCRIPT_CONNECT_FAILURE = 1200019,
    PROXYERR_SCRIPT_NOTFOUND = 1200020,
    PROXYERR_SCRIPT_GENERAL_FAILURE = 1200021,
    PROXYERR_SCRIPT_EMPTY = 1200022,
    PROXYERR_SCRIPT_NO_SUPPORT = 1200023,
    PROXYERR_SCRIPT_ERROR = 1200024,
    PROXYERR_SCRIPT_BAD_RESULT = 1200025,
    PROXYERR_LAST = 1200025,
};

// The error number for a proxy result (0 for success, the internal error
// for a result outside the table).
int ProxyResultToProxyError(int result);
// The name of a proxy error number ("E_PROXY_CONNERR_AUTH_FAILED"), or null.
const char *ProxyErrorName(int error);

// What IPSTACKconstruct answers besides 0.
enum IpstackConstructResult {
    IPSTACK_SSL_RESULT_BASE = 1200,        // + the SSL layer's start-up result
    IPSTACK_RELAY_WITHOUT_COMMON_NAME = 1034,
};

// Operating-system error numbers the layers give a meaning of their own.
enum NetErrorNumber {
    NETERR_HOST_NOT_FOUND = 1,             // a name lookup failed
    NETERR_SSL_LIBRARY_BASE = 1000000,     // + an SSL library result
    NETERR_SSL_LAYER_BASE = 1100000,       // 1100000..1100004
};

} // extern "C"
