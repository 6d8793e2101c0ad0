// Proxy auto-configuration: which proxies serve a destination according to a
// script, fetched from its URL and run by the evaluator installed beside the
// program.
//
// Contract: 0 with *list set to the candidates in the script's order (owned
// by the caller, ProxyListFree), or a proxy result (3 bad URL, 4 empty
// script, 5 script error, 6 bad result, 7 scripts not supported, 9 internal
// failure, 1 out of memory, 15 no HTTP support, 16 script server not
// reachable, 17 script not found, 18 fetch failed) with *list null.
//
// Scripts come over plain HTTP or from a file; an "https" URL answers 15
// until the script can be fetched over a verified TLS connection (a script
// that routes all traffic must not travel unauthenticated). Every wait is
// bounded: the fetch (connect and read together) and the evaluator's run.
// Main thread only; the evaluator is reaped by its own pid, and SIGCHLD is
// held back meanwhile and delivered once afterwards, so the program's
// child-exit handler sees every other child that ended.
#pragma once

#include "common/proxy_desc.h"

#include <cstddef>

extern "C" {

int ProxyScriptEvaluate(ProxyDesc **list, const char *destinationHost, const char *scriptURL,
                        const char *userName, const char *password);

// The script's answer as the evaluator printed it (its line end removed),
// owned by the caller (free), or a result as above with *answer null.
int ProxyScriptAnswer(char **answer, const char *destinationHost, const char *scriptURL);

// An answer ("PROXY host:port; SOCKS host:port; DIRECT") as a list in its
// order, each proxy entry with the user name and password: 0, 6 when an
// entry is not one of those forms or there are none, 1 out of memory.
int ProxyParseScriptAnswer(const char *answer, size_t length, const char *userName, const char *password,
                           ProxyDesc **list);
// One entry: "DIRECT", "PROXY host:port" (type Secure) or "SOCKS host:port"
// (type Socks); null for anything else.
ProxyDesc *ParseProxy(const char *entry, const char *userName, const char *password);

// 1 with *host and *path (malloc'd) for "http", "https" and "file" URLs
// (file URLs have no host), 0 for anything else.
int ParseUrl(const char *url, char **host, char **path, int *isHttps, int *port, int *isHttp);

// The script fetches: 0 with *script (malloc'd, NUL-terminated) and
// *length (with the NUL), or a result.
int ProxyHttpGetFile(const char *host, int port, const char *path, char **script, size_t *length);
int ProxyFileGetFile(const char *path, char **script, size_t *length);
// What those two call, with the outputs already cleared.
int Host_ProxyHttpGetFile(const char *host, int port, const char *path, char **script, size_t *length);
int Host_ProxyFileGetFile(const char *path, char **script, size_t *length);

// 0 when the evaluator and its support script are installed, else 7.
int PacScriptEng_Initialize(void);
void PacScriptEng_UnInitialize(void);
// Runs the script for url and host; 0 with *answer (malloc'd), 5 when the
// script failed or ran too long, 6 for an answer over the size limit,
// 9 when the evaluator could not run, 1 out of memory.
int PacScriptEng_FindProxyForURL(const char *script, const char *host, const char *url, char **answer);

// The bounds of a fetch and of a run, in milliseconds (0 leaves one as it
// is). Defaults: 30000 and 10000; the evaluator stops a script itself after
// 5 seconds.
void ProxyScriptSetTimeLimits(int fetchMs, int runMs);

} // extern "C"
