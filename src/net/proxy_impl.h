// Inside the proxy layer: the per-socket record, the per-socket
// configuration and the table of operations of one proxy kind (direct,
// SOCKS 4, SOCKS 5, HTTP tunnel), one file per kind.
//
// Contract of an implementation table: attach connects the socket to the
// proxy server and prepares it (0 or -1 with an error number); connect,
// bind, send, sendto, recv, recvfrom and closesocket then work as the
// Berkeley calls on the proxied socket. Operations take the record rather
// than a bare descriptor, because a kind may have to reconnect (a fresh
// descriptor under the caller's handle). release frees what the table keeps
// for the socket (a per-socket copy frees itself); it never closes the
// socket. A null sendto or recvfrom means the kind carries streams only.
#pragma once

#include "common/proxy_cfg_data.h"
#include "common/proxy_desc.h"

#include <cstdint>
#include <string>

struct sockaddr;
struct sockaddr_in;

struct ProxyCfg {
    int32_t type = PROXY_TYPE_NONE;
    uint16_t port = 0;
    int32_t timeout = 30000;
    std::string host, scriptURL, bypassList, userName, password;
    bool fallback = false;
    bool useFQDN = false;
    ProxyDesc *list = nullptr;     // candidates for the last evaluated destination
    ProxyDesc *active = nullptr;   // the entry that accepted, or null
};

struct ProxySocket;

struct ProxySocketImplTable {
    void *instance;
    const char *name;
    void (*release)(ProxySocketImplTable *self);
    int (*attach)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket);
    int (*connect)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket, const sockaddr *address,
                   int length);
    int (*bind)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket, const sockaddr *address,
                int length);
    int (*send)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket, const void *data, int length,
                int flags);
    int (*sendto)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket, const void *data, int length,
                  int flags, const sockaddr *address, int addressLength);
    int (*recv)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket, void *buffer, int size,
                int flags);
    int (*recvfrom)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket, void *buffer, int size,
                    int flags, sockaddr *source, int *inOutLength);
    int (*closesocket)(ProxySocketImplTable *self, ProxyDesc *proxy, ProxySocket *socket);
};

struct ProxySocket {
    int current = -1;   // the descriptor carrying the traffic: always the caller's handle (a fresh
    int caller = -1;    // descriptor is moved under that number), kept apart for clarity
    int family = 0, type = 0, protocol = 0;
    ProxyCfg cfg;
    std::string destination;     // the name last evaluated
    bool evaluated = false;
    ProxySocketImplTable *impl = nullptr;
    ProxySocket *next = nullptr;
};

// The table of a proxy kind for a socket type, or null when the kind does
// not serve that socket type. Shared tables are static; SOCKS 5 gives a copy
// per socket.
ProxySocketImplTable *ProxySocketImpl(int proxyType, int socketType);
ProxySocketImplTable *ProxyNullSocketImpl();
ProxySocketImplTable *ProxySocks4SocketImpl(int socketType);
ProxySocketImplTable *ProxySocks5SocketImpl(int socketType);
ProxySocketImplTable *ProxyTunnelSocketImpl(int socketType);

// Shared helpers of the kinds (proxy_layer.cpp).

// errno (and the last-error cell) := error; answers -1.
int ProxyFail(int error);
// A fresh descriptor of the socket's family, type and protocol under the
// caller's handle (flags such as non-blocking carried over); keeps errno.
// 0, or -1 with errno set.
int ProxySocketReallocDownstreamSocket(ProxySocket *socket);
// Connects the socket to a proxy server (dotted quad or a name resolved by
// the operating system) within the configuration's time-out, with a fresh
// descriptor when the current one was already connected. 0, or -1 with
// 1200003 refused, 1200004 no answer, 1200005 net unreachable, 1200006 host
// unreachable, 1200007 proxy host not found, or another errno.
int ProxyConnectHelper(ProxySocket *socket, const char *host, uint16_t port);
// The proxy server's address (a dotted quad, or a name the operating system
// resolves): 0, or -1 with 1200007.
int ProxyResolveProxyHost(const char *host, uint16_t port, struct sockaddr_in *to);
// Connects another descriptor (a control connection) within the time-out,
// errors mapped as above.
int ProxyConnectDescriptor(int fd, const struct sockaddr_in &to, int timeoutMs);
int ProxyConnectTimeout(const ProxySocket *socket);
// Dotted quad with four decimal parts below 256.
bool ProxyIsDQaddr(const char *text, uint32_t *addressOut);
// The name behind a fake address, or the name a real address was registered
// under, or the dotted address.
std::string ProxyHostname(const sockaddr *address);
// The name behind a fake address (0.0.0.128 to 0.0.0.255), or null.
const char *ProxyFakeName(uint32_t networkAddress);
bool ProxyIsFakeAddress(uint32_t networkAddress);
// The time-out for one proxy answer in milliseconds.
int ProxyAnswerTimeout(const ProxySocket *socket);

// Whole reads and writes under a deadline, whatever the descriptor's
// blocking mode: 0 when all bytes moved; -1 with errno (110 time-out, 104
// the peer closed, or the operating system's error).
int ProxySendAll(int fd, const void *data, size_t length, int timeoutMs);
int ProxyRecvExact(int fd, void *buffer, size_t length, int timeoutMs);
// Waits until the descriptor is readable: 1 readable, 0 time-out, -1 error.
int ProxyWaitReadable(int fd, int timeoutMs);

// The credentials kept for one proxy (host and port): the last that the
// proxy accepted, or typed for it. Both null when none are kept.
void ProxyRememberCredentials(const char *host, uint16_t port, const char *user, const char *password);
bool ProxyRecallCredentials(const char *host, uint16_t port, std::string *user, std::string *password);
void ProxyForgetAllCredentials();

// Asks the user for the proxy's credentials, showing the entry's own first
// (each cut at 63 characters); OK stores the non-empty answers in the entry.
// 0 on OK, 11 on cancel or when no prompt can be shown.
int ProxyGetUserNameAndPassword(ProxyDesc *proxy, const char *label);

// Evaluation of a destination (proxy_layer.cpp): the candidates of the
// configuration for the destination name in cfg.list, a proxy result.
int ProxyCfgEvaluate(ProxyCfg &cfg, const char *name);
int SimpleProxyEvaluate(ProxyDesc **list, const char *destination, int type, const char *host, uint16_t port,
                        const char *bypassList, const char *user, const char *password);

// What the kinds keep for the process, dropped by the layer's reset.
void ProxySocks5ForgetKeptRequests();
void ProxyTunnelReset();

// The CONNECT exchange on a socket connected to the proxy: 0, or -1 with
// 1200009 (authentication failed or cancelled), 1200011 (refused: 403, 502),
// 1200012 (any other answer, or the proxy closed), 1200013 (reconnecting
// failed), 13 (no acceptable scheme), 22 (a malformed domain and user).
int HttpTunnelConnect(ProxyDesc *proxy, ProxySocket *socket, const std::string &host, uint16_t port);
