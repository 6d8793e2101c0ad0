// The browse front end: lists the servers or published applications of a
// connection, over the UDP browser protocol or the HTTP browse module.
#pragma once

#include <cstdint>

extern "C" {

// Runs one browse for the connection whose settings are the section body
// (NUL-terminated lines ended by an empty one). On success *result points to
// the names in the local encoding, each terminated, ended by an empty name,
// and 0 is returned; the list stays valid until the next call. Otherwise a
// browse result code (see browse/browse_module.h) and *result is null.
// Runs synchronously; waits are bounded by the connection's time-outs.
int EnumerateServers(const char *section, char **result, void *reserved1, void *reserved2, void *reserved3);

// Browser error numbers (1 to 52) to error-code names; others unchanged.
int translateBrowserError(int code);

// Any code EnumerateServers returns, as the error code to show: the browser
// numbers through translateBrowserError, the front end's own codes to the
// nearest named error. Never answers a code without a text.
int BrowseResultToErrorCode(int code);

// Set by the connection properties dialog for the next browses; each applies
// only when set.
extern int connectionBrowserProtocol;      // 1 UDP, 16 HTTP, -1 not set
extern char connectionServLoc[65];         // empty: not set
extern int connectionProxyType;            // 0: not set
extern char connectionProxyHost[4096];     // empty: not set
extern int connectionProxyPort;            // 0: not set
extern char connectionProxyUsername[64];   // empty: not set
extern char connectionProxyPassword[64];   // empty: not set
extern bool G_fEnumAppsOnly;               // list published applications

// Called with the texts' list freed: forgets the last result.
void EnumerateServersReset(void);

} // extern "C"
