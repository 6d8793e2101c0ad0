// The socket library ("VLMASOCK"): Berkeley-like entry points over two
// chains of socket layers, one for stream traffic and one for datagrams.
//
// Contract: every IPSTACK entry point except construct and the two error
// calls starts by clearing the library's error cell (and the resolver error)
// and making it the last-error cell, so IPSTACKGetLastError() after a call
// tells only what that call's layers recorded. Error numbers share one space:
// operating-system errno values, 1 for "host not found", 1000000 + an SSL
// library result, 1100000..1100004 for the SSL layer, 1200000 + a proxy error.
// The chains are process-wide and unlocked: one thread at a time.
#pragma once

#include "common/proxy_cfg_data.h"
#include "common/socket_interface.h"
#include "common/ssl_config.h"

#include <cstdint>

extern "C" {

// Interface tables.
SocketInterface *clearSocketInterface(SocketInterface *table);
SocketInterface *getBaseSocketInterface(SocketInterface *table);
// Non-null slots of upper replace those of lower; the result is in lower.
SocketInterface *chainSocketInterfaces(SocketInterface *lower, const SocketInterface *upper);

// The base layer's own slots that are not plain system calls.
struct hostent *host_gethostbyname(const char *name);
const char *nullfakeorreal(const void *address);
int nullgetrealsocket(int handle);

// Error model.
int WSAGetLastError(void);
void WSASetLastError(int error);
void setlasterrorptr(int *cell);
int *getlasterrorptr(void);
enum { SOCKERR_TO_CELL = 1, SOCKERR_TO_SOCKET = 2 };
void setsocketerror(int handle, int error, int flags);
int getlastsocketerror(void);
int ASOCKgetlastsocketerror(void);

// Builds both chains from a connection's proxy and SSL settings: 0, an SSL
// start-up failure as 1200 + the SSL result, or 1034 for a distinct SSL relay
// without a common name. The anchor path is a file in the installation root;
// the SSL key store is the "keystore" directory beside it.
int IPSTACKconstruct(const ProxyCfgData *proxy, const SSLconfig *ssl, const void *reserved, const char *anchorPath);

// Stream chain.
int IPSTACKsocket(int family, int type, int protocol);
int IPSTACKconnect(int handle, const struct sockaddr *address, int addressLength);
int IPSTACKbind(int handle, const struct sockaddr *address, int addressLength);
int IPSTACKsend(int handle, const void *data, int length, int flags);
int IPSTACKsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                  int addressLength);
int IPSTACKrecv(int handle, void *buffer, int size, int flags);
int IPSTACKrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source, int *inOutAddressLength);
int IPSTACKclosesocket(int handle);
struct hostent *IPSTACKgethostbyname(const char *name);
const char *IPSTACKFakeOrReal(const void *address);
int IPSTACKGetRealSocket(int handle);

// Datagram chain (never passes the SSL layer).
int IPSTACKUDPsocket(int family, int type, int protocol);
int IPSTACKUDPconnect(int handle, const struct sockaddr *address, int addressLength);
int IPSTACKUDPbind(int handle, const struct sockaddr *address, int addressLength);
int IPSTACKUDPsend(int handle, const void *data, int length, int flags);
int IPSTACKUDPsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                     int addressLength);
int IPSTACKUDPrecv(int handle, void *buffer, int size, int flags);
int IPSTACKUDPrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source,
                       int *inOutAddressLength);
int IPSTACKUDPclosesocket(int handle);

// The library's cell if non-zero, else errno.
int IPSTACKGetLastError(void);
int IPSTACKSetLastError(int error);

// Test view of the chains as they stand.
void IPSTACKGetChains(SocketInterface *tcp, SocketInterface *udp);

// Every net layer back to the state of a fresh process: empty chains, no
// last-error cell, the proxy and SSL layers reset (tests).
void NetLayersReset(void);

// The module table handed out by AsockLoad, in its fixed order.
struct VlmAsockCallTable {
    SockSocketFn PROXYsocket;
    SockConnectFn PROXYconnect;
    SockBindFn PROXYbind;
    SockSendFn PROXYsend;
    SockSendToFn PROXYsendto;
    SockRecvFn PROXYrecv;
    SockRecvFromFn PROXYrecvfrom;
    SockCloseFn PROXYclosesocket;
    SockGetHostByNameFn PROXYgethostbyname;
    SockFakeOrRealFn PROXYHostnameFromFakeIP;
    SockGetRealSocketFn PROXYGetCurrentSocket;
    int (*PROXYSetCfg)(const ProxyCfgData *configuration);
    int (*PROXYGetCfg)(ProxyCfgData *destination);
    int (*PROXYTestSocket)(int family, int type, int protocol);
    int (*PROXYSetDownstream)(const SocketInterface *table);
    SocketInterface *(*PROXYGetSocketInterface)(SocketInterface *table);
    SockSocketFn IPSTACKsocket;
    SockConnectFn IPSTACKconnect;
    SockBindFn IPSTACKbind;
    SockSendFn IPSTACKsend;
    SockSendToFn IPSTACKsendto;
    SockRecvFn IPSTACKrecv;
    SockRecvFromFn IPSTACKrecvfrom;
    SockCloseFn IPSTACKclosesocket;
    SockGetHostByNameFn IPSTACKgethostbyname;
    SockFakeOrRealFn IPSTACKFakeOrReal;
    SockGetRealSocketFn IPSTACKGetRealSocket;
    SockSocketFn IPSTACKUDPsocket;
    SockConnectFn IPSTACKUDPconnect;
    SockBindFn IPSTACKUDPbind;
    SockSendFn IPSTACKUDPsend;
    SockSendToFn IPSTACKUDPsendto;
    SockRecvFn IPSTACKUDPrecv;
    SockRecvFromFn IPSTACKUDPrecvfrom;
    SockCloseFn IPSTACKUDPclosesocket;
    int (*IPSTACKconstruct)(const ProxyCfgData *proxy, const SSLconfig *ssl, const void *reserved,
                            const char *anchorPath);
    int (*IPSTACKGetLastError)(void);
    int (*IPSTACKSetLastError)(int error);
    int (*SSLGetStrengthRange)(void);
    const char *(*SSLGetCommonName)(void);
    int (*SSLSetCommonName)(const char *name);
    int (*SSLIsDistinctGateway)(void);
    int (*SSLSetGateway)(const char *host, uint16_t port, int setByConfiguration);
};

enum { VLMASOCK_ENTRIES = 43 };

int AsockLoad(const VlmAsockCallTable **out);

} // extern "C"
