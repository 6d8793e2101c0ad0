// The proxy layer of the socket chain: a record per socket created while a
// proxy is configured, the choice of proxies for a destination, trying them
// in order, and the fake addresses that let a proxy resolve names.
//
// Unproxied sockets and the layer's lookups pass to the layer below; the
// proxy kinds talk to the operating system directly on the socket's own
// descriptor (their traffic is the proxy protocol, not the caller's).
#include "net/proxy_layer.h"

#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/proxy_bypass.h"
#include "net/proxy_impl.h"
#include "net/socket_layer.h"
#include "proxycfg/proxy_script.h"
#include "proxycfg/proxy_sources.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// ----- layer state -----

ProxyCfgData g_global{};
// Reinitialised in place and never moved, because g_layer points at its layer member for good.
SocketTableLayer g_downstream{};
// None means the table is not filled in yet and layer() does it on first use. Given marks a table
// from PROXYSetDownstream, which holds until PROXYSetCfg or a reset.
enum class Downstream { None, Base, Given } g_downstreamState = Downstream::None;
// Owns the records, newest first. layerClose and PROXYLayerReset are the two places that take one
// out and delete it.
ProxySocket *g_sockets = nullptr;

// Fake addresses 0.0.0.129 to 0.0.0.255, never reused in a process.
constexpr int kFirstFake = 129, kLastFake = 255;
std::vector<std::string> g_fakeNames;   // index n - kFirstFake

// A name with the real addresses the system gave for it. It answers repeated lookups and lets
// ProxyHostname turn an address back into the name that bypass lists and scripts are asked about.
struct Registered {
    std::string name;
    std::vector<uint32_t> addresses;   // network order, at most 15
};
std::vector<Registered> g_registry;    // at most 32
constexpr size_t kRegistryNames = 32, kRegistryAddresses = 15;

// The one host entry answered for registered and fake names.
struct {
    char name[66];
    char *aliases[1];
    uint32_t addresses[kRegistryAddresses];
    char *addressList[kRegistryAddresses + 1];
    hostent entry;
} g_hostAnswer;

int layerSocket(SocketLayer *, int family, int type, int protocol);
int layerConnect(SocketLayer *, int handle, const sockaddr *address, int length);
int layerBind(SocketLayer *, int handle, const sockaddr *address, int length);
int layerSend(SocketLayer *, int handle, const void *data, int length, int flags);
int layerSendTo(SocketLayer *, int handle, const void *data, int length, int flags, const sockaddr *address,
                int addressLength);
int layerRecv(SocketLayer *, int handle, void *buffer, int size, int flags);
int layerRecvFrom(SocketLayer *, int handle, void *buffer, int size, int flags, sockaddr *source, int *inOutLength);
int layerClose(SocketLayer *, int handle);
hostent *layerGetHostByName(SocketLayer *, const char *name);
const char *layerFakeOrReal(SocketLayer *, const void *address);

// The proxy layer overrides everything but GetRealSocket (handles stay the
// caller's descriptors) and select.
const SocketLayerType kProxyLayerType = {
    "proxy",      layerSocket,  layerConnect,  layerBind,          layerSend,       layerSendTo, layerRecv,
    layerRecvFrom, layerClose, layerGetHostByName, layerFakeOrReal, nullptr,       nullptr,
};
// The calls of the PROXY functions enter here; each slot gets this layer as self and reaches the
// layer below through self->next.
SocketLayer g_layer{&kProxyLayerType, &g_downstream.layer};

// Fills the downstream table with the base interface, replacing whatever table was there,
// including one given by PROXYSetDownstream.
void useBase() {
    SocketInterface base;
    getBaseSocketInterface(&base);
    SocketTableLayerInit(&g_downstream, &base);
    g_downstreamState = Downstream::Base;
}

SocketLayer *layer() {
    if (g_downstreamState == Downstream::None) useBase();
    return &g_layer;
}

// Monotonic time, so that a change of the system clock neither shortens nor stretches a deadline.
int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Zero for a null, short or non-IPv4 address. Zero lies outside the fake range, so callers treat
// such an address as a real one and pass it down.
uint32_t addressOf(const sockaddr *address, int length) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) return 0;
    return reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
}

// Null means the socket is not proxied: it was created while no proxy was configured, or its
// record is gone. Callers then use the layer below.
ProxySocket *findSocket(int handle) {
    for (ProxySocket *s = g_sockets; s; s = s->next)
        if (s->caller == handle || s->current == handle) return s;
    return nullptr;
}

// ----- configuration -----

std::string text(const char *field, size_t width) { return std::string(field, strnlen(field, width)); }

// The active pointer refers into the list, so both must go together.
void cfgFreeList(ProxyCfg &cfg) {
    cfg.active = nullptr;
    ProxyListFree(cfg.list);
    cfg.list = nullptr;
}

void ProxyCfgFromData(ProxyCfg &cfg) {
    // Detection runs when the first socket record needs it, and its result replaces the global
    // configuration. Later sockets find a concrete type and do not detect again.
    if (g_global.type == PROXY_TYPE_AUTO) {
        ProxyCfgData detected = g_global;
        if (ProxyAutoDetect(&detected) == 0) {
            g_global = detected;
        } else {
            // No browser settings: direct from now on, for this and later sockets.
            g_global = ProxyCfgData{};
            g_global.type = PROXY_TYPE_NONE;
            g_global.timeout = 30000;
        }
    }
    cfg.type = g_global.type;
    // A port outside 0 to 65535 becomes 0, which SimpleProxyEvaluate replaces by the kind's
    // default: 70000 with a SOCKS type ends up as 1080.
    cfg.port = static_cast<uint16_t>(g_global.port < 0 || g_global.port > 65535 ? 0 : g_global.port);
    cfg.timeout = g_global.timeout < 1000 ? 1000 : g_global.timeout;
    // The fields have a fixed width and are read with that bound, so one filled to its last byte
    // needs no terminator.
    cfg.host = text(g_global.host, sizeof g_global.host);
    cfg.scriptURL = text(g_global.scriptURL, sizeof g_global.scriptURL);
    cfg.bypassList = text(g_global.bypassList, sizeof g_global.bypassList);
    cfg.userName = text(g_global.userName, sizeof g_global.userName);
    cfg.password = text(g_global.password, sizeof g_global.password);
    cfg.fallback = g_global.fallback != 0;
    cfg.useFQDN = g_global.useFQDN != 0;
}

int ProxyDefaultPort(int type) { return type == PROXY_TYPE_SECURE ? 8080 : 1080; }

// An empty setting is passed on as null. The pointer is valid only as long as the string is
// unchanged.
const char *orNull(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

} // namespace

// Produces a list of exactly one entry on success, which the caller then owns; on failure the list
// stays null.
int SimpleProxyEvaluate(ProxyDesc **list, const char *destination, int type, const char *host, uint16_t port,
                        const char *bypassList, const char *user, const char *password) {
    *list = nullptr;
    ProxyDesc *entry = nullptr;
    if (type == PROXY_TYPE_NONE) {
        entry = ProxyDescAlloc(PROXY_TYPE_NONE, nullptr, 0, nullptr, nullptr, nullptr);
    } else if (type == PROXY_TYPE_SECURE || type == PROXY_TYPE_SOCKS_V4 || type == PROXY_TYPE_SOCKS_V5 ||
               type == PROXY_TYPE_SOCKS) {
        // A missing host is an error even for a destination that the bypass list would have sent
        // direct.
        if (!host || !*host) return PROXYRES_NO_PROXY_HOST;
        if (bypassList && *bypassList && ProxyHostInBypassList(destination, bypassList))
            entry = ProxyDescAlloc(PROXY_TYPE_NONE, nullptr, 0, nullptr, nullptr, nullptr);
        else
            entry = ProxyDescAlloc(type, host, port ? port : static_cast<uint16_t>(ProxyDefaultPort(type)),
                                   bypassList, user, password);
    } else {
        return PROXYRES_UNKNOWN_TYPE;
    }
    if (!entry) return PROXYRES_NO_MEMORY;
    *list = entry;
    return PROXYRES_OK;
}

int ProxyCfgEvaluate(ProxyCfg &cfg, const char *name) {
    // Frees the entries of the previous destination, so no pointer to one may be kept across this
    // call. An attached table must be released first, as ProxyEvaluateForDest does.
    cfgFreeList(cfg);
    int result;
    ProxyDesc *list = nullptr;
    switch (cfg.type) {
    case PROXY_TYPE_NONE:
    case PROXY_TYPE_SECURE:
    case PROXY_TYPE_SOCKS_V4:
    case PROXY_TYPE_SOCKS_V5:
    case PROXY_TYPE_SOCKS:
        result = SimpleProxyEvaluate(&list, name, cfg.type, cfg.host.c_str(), cfg.port, cfg.bypassList.c_str(),
                                     orNull(cfg.userName), orNull(cfg.password));
        break;
    case PROXY_TYPE_SCRIPT:
        result = ProxyScriptEvaluate(&list, name, cfg.scriptURL.c_str(), orNull(cfg.userName), orNull(cfg.password));
        break;
    default:
        result = PROXYRES_UNKNOWN_TYPE;
        break;
    }
    // Whatever a failed evaluation left behind is dropped, so that the steps below start from an
    // empty list.
    if (result != PROXYRES_OK) {
        ProxyListFree(list);
        list = nullptr;
    }
    // The direct entry goes last and is tried after every proxy. It is added even when the
    // evaluation failed, and then turns that failure into a direct connection.
    if (cfg.fallback && cfg.type != PROXY_TYPE_NONE) {
        ProxyDesc *direct = ProxyDescAlloc(PROXY_TYPE_NONE, nullptr, 0, nullptr, nullptr, nullptr);
        if (direct) ProxyListAppend(&list, direct);
    }
    // SOCKS of unknown version: version 5 first, then version 4.
    for (ProxyDesc *p = list; p; p = p->next) {
        // A list of SOCKS and direct becomes version 5, version 4 and direct. Stepping p to the
        // new entry keeps the loop from visiting it again.
        if (p->type != PROXY_TYPE_SOCKS) continue;
        ProxyDesc *v4 = ProxyDescAlloc(PROXY_TYPE_SOCKS_V4, p->host, p->port, p->bypassList, p->userName, p->password);
        if (v4) {
            p->type = PROXY_TYPE_SOCKS_V5;
            v4->next = p->next;
            p->next = v4;
            p = v4;
        } else {
            // Without memory for a second entry only version 4 is tried.
            p->type = PROXY_TYPE_SOCKS_V4;
        }
    }
    // A list that holds an entry counts as success whatever the evaluation returned, which is how
    // the fallback entry takes effect.
    if (list) {
        cfg.list = list;
        return PROXYRES_OK;
    }
    // The list still gets a direct entry, but the failure is returned with it, and
    // ProxyEvaluateForDest then stops before any candidate is tried.
    cfg.list = ProxyDescAlloc(PROXY_TYPE_NONE, nullptr, 0, nullptr, nullptr, nullptr);
    return result;
}

namespace {

// Chooses the candidates for a destination, judged by name and not by address, since scripts and
// bypass lists work on names.
int ProxyEvaluateForDest(ProxySocket *s, const sockaddr *address) {
    std::string name = address ? ProxyHostname(address) : std::string();
    // The same destination keeps its list and its active entry, so a repeated call stays with the
    // proxy that accepted. The port plays no part in the comparison.
    if (s->evaluated && s->destination == name) return 0;
    // The table goes before its entry is freed by the new evaluation.
    if (s->impl) {
        s->impl->release(s->impl);
        s->impl = nullptr;
    }
    int result = ProxyCfgEvaluate(s->cfg, name.c_str());
    if (result != PROXYRES_OK) return ProxyFail(ProxyResultToProxyError(result));
    s->destination = name;
    s->evaluated = true;
    return 0;
}

// Gives the table back through its own release, because only the kind knows whether it is shared
// or a copy for this socket. Clearing the pointer makes a second call harmless.
void detach(ProxySocket *s) {
    if (s->impl) {
        s->impl->release(s->impl);
        s->impl = nullptr;
    }
}

// Binds the socket to one candidate. For a proxy kind attach already connects to the proxy server,
// so this can take as long as the connect time-out; on failure walk detaches again.
int ProxySocketAttach(ProxySocket *s, ProxyDesc *p) {
    detach(s);
    s->impl = ProxySocketImpl(p->type, s->type);
    if (!s->impl) return ProxyFail(PROXYERR_SOCKTYPE_UNSUPPORTED);
    return s->impl->attach(s->impl, p, s);
}

// A port other than zero means the system has already given the descriptor a local end, and a
// second bind on it would fail.
bool locallyBound(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0 && a.sin_port != 0;
}

// Walks the candidates until one accepts: connect (fresh descriptor before
// every entry but the first) or bind (fresh only when an attempt bound it).
int walk(ProxySocket *s, const sockaddr *address, int length, bool isBind) {
    // These values stand only for an empty list; after an attempt the error is that of the last
    // candidate.
    int result = -1;
    int error = PROXYERR_INTERNAL_ERROR;
    bool first = true;
    for (ProxyDesc *p = s->cfg.list; p; p = p->next) {
        // The first candidate uses the caller's own descriptor. Later ones need a fresh one,
        // because a failed connect or a half-finished proxy exchange leaves the old one unusable.
        if (!first && (!isBind || locallyBound(s->current))) {
            if (ProxySocketReallocDownstreamSocket(s) != 0) return -1;
        }
        first = false;
        if (ProxySocketAttach(s, p) == 0) {
            auto op = isBind ? s->impl->bind : s->impl->connect;
            // A kind without the operation counts as a failed candidate, and the next one gets its
            // turn.
            result = op ? op(s->impl, p, s, address, length) : ProxyFail(EOPNOTSUPP);
            if (result == 0) {
                // Set only here, on success. The other slots take it as the sign that traffic goes
                // through the kind's table.
                s->cfg.active = p;
                return 0;
            }
        }
        // Read before detach, since release may change errno.
        error = errno;
        detach(s);
    }
    return ProxyFail(error);
}

// ----- slots -----

int layerSocket(SocketLayer *self, int family, int type, int protocol) {
    int fd = SocketLayerSocket(self->next, family, type, protocol);
    // No record is made while no proxy is configured, so such a socket stays direct for life, even
    // if a proxy is set later.
    if (fd < 0 || g_global.type == PROXY_TYPE_NONE) return fd;
    auto *s = new (std::nothrow) ProxySocket;
    if (!s) {
        // The descriptor is closed again, because the caller gets -1 and could not close it.
        SocketLayerClose(self->next, fd);
        return ProxyFail(PROXYERR_ALLOC_FAILURE);
    }
    s->current = s->caller = fd;
    s->family = family;
    s->type = type;
    s->protocol = protocol;
    // The record gets its own copy of the settings. A later PROXYSetCfg therefore affects new
    // sockets only.
    ProxyCfgFromData(s->cfg);
    s->next = g_sockets;
    g_sockets = s;
    return fd;
}

int layerConnect(SocketLayer *self, int handle, const sockaddr *address, int length) {
    ProxySocket *s = findSocket(handle);
    if (!s) {
        // A fake address stands for a name only a proxy can resolve; without one there is no host
        // to connect to.
        if (ProxyIsFakeAddress(addressOf(address, length))) return ProxyFail(NETERR_HOST_NOT_FOUND);
        return SocketLayerConnect(self->next, handle, address, length);
    }
    if (ProxyEvaluateForDest(s, address) != 0) return -1;
    // The destination has not changed and a candidate already accepted, so the same one is used
    // again instead of walking the list anew.
    if (s->cfg.active && s->impl) return s->impl->connect(s->impl, s->cfg.active, s, address, length);
    return walk(s, address, length, false);
}

int layerBind(SocketLayer *self, int handle, const sockaddr *address, int length) {
    ProxySocket *s = findSocket(handle);
    // A stream is routed when it connects; binding its local end is the system's.
    if (!s || s->type == SOCK_STREAM) return SocketLayerBind(self->next, handle, address, length);
    // For a datagram socket the local address takes the place of the destination in choosing the
    // candidates.
    if (ProxyEvaluateForDest(s, address) != 0) return -1;
    if (s->cfg.active && s->impl && s->impl->bind) return s->impl->bind(s->impl, s->cfg.active, s, address, length);
    return walk(s, address, length, true);
}

// Until a candidate has accepted, data goes to the layer below. Afterwards the kind's own
// operation is used, and a missing one gives EOPNOTSUPP instead of a silent detour around the
// proxy.
int layerSend(SocketLayer *self, int handle, const void *data, int length, int flags) {
    ProxySocket *s = findSocket(handle);
    if (s && s->cfg.active && s->impl)
        return s->impl->send ? s->impl->send(s->impl, s->cfg.active, s, data, length, flags) : ProxyFail(EOPNOTSUPP);
    return SocketLayerSend(self->next, s ? s->current : handle, data, length, flags);
}

int layerRecv(SocketLayer *self, int handle, void *buffer, int size, int flags) {
    ProxySocket *s = findSocket(handle);
    if (s && s->cfg.active && s->impl)
        return s->impl->recv ? s->impl->recv(s->impl, s->cfg.active, s, buffer, size, flags) : ProxyFail(EOPNOTSUPP);
    return SocketLayerRecv(self->next, s ? s->current : handle, buffer, size, flags);
}

int layerSendTo(SocketLayer *self, int handle, const void *data, int length, int flags, const sockaddr *address,
                int addressLength) {
    ProxySocket *s = findSocket(handle);
    if (!s) {
        if (ProxyIsFakeAddress(addressOf(address, addressLength))) return ProxyFail(NETERR_HOST_NOT_FOUND);
        return SocketLayerSendTo(self->next, handle, data, length, flags, address, addressLength);
    }
    // On a stream the connection fixes the peer, so the address is ignored and the call is a plain
    // send.
    if (s->type == SOCK_STREAM) return layerSend(self, handle, data, length, flags);
    if (s->cfg.active && s->impl && s->impl->sendto)
        return s->impl->sendto(s->impl, s->cfg.active, s, data, length, flags, address, addressLength);
    return SocketLayerSendTo(self->next, s->current, data, length, flags, address, addressLength);
}

int layerRecvFrom(SocketLayer *self, int handle, void *buffer, int size, int flags, sockaddr *source,
                  int *inOutLength) {
    ProxySocket *s = findSocket(handle);
    if (!s) return SocketLayerRecvFrom(self->next, handle, buffer, size, flags, source, inOutLength);
    // A stream has no source per message; source and inOutLength are left untouched.
    if (s->type == SOCK_STREAM) return layerRecv(self, handle, buffer, size, flags);
    if (s->cfg.active && s->impl && s->impl->recvfrom)
        return s->impl->recvfrom(s->impl, s->cfg.active, s, buffer, size, flags, source, inOutLength);
    return SocketLayerRecvFrom(self->next, s->current, buffer, size, flags, source, inOutLength);
}

int layerClose(SocketLayer *self, int handle) {
    ProxySocket *s = findSocket(handle);
    if (!s) return SocketLayerClose(self->next, handle);
    int result;
    // The kind closes the descriptor itself when it has an operation for it; otherwise the layer
    // below does.
    if (s->cfg.active && s->impl && s->impl->closesocket)
        result = s->impl->closesocket(s->impl, s->cfg.active, s);
    else
        result = SocketLayerClose(self->next, s->current);
    // The result and errno of the close belong to the caller, so errno is kept over the cleanup
    // and put back at the end.
    int saved = errno;
    // The two numbers normally agree. Should they differ, the close above took only current, and
    // the caller's handle would leak.
    if (s->caller != s->current) ::close(s->caller);
    for (ProxySocket **p = &g_sockets; *p; p = &(*p)->next) {
        if (*p == s) {
            *p = s->next;
            break;
        }
    }
    // Only now, because the kind's closesocket above still needed the table and the active entry.
    detach(s);
    cfgFreeList(s->cfg);
    delete s;
    errno = saved;
    return result;
}

// Builds the answer in static storage, as gethostbyname does: the next call overwrites it, so a
// caller must copy what it wants to keep. Names longer than 65 characters are cut.
hostent *answerFor(const std::string &name, const std::vector<uint32_t> &addresses) {
    auto &a = g_hostAnswer;
    std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
    a.aliases[0] = nullptr;
    size_t n = addresses.size() < kRegistryAddresses ? addresses.size() : kRegistryAddresses;
    for (size_t i = 0; i < n; ++i) {
        a.addresses[i] = addresses[i];
        a.addressList[i] = reinterpret_cast<char *>(&a.addresses[i]);
    }
    // The list ends with a null pointer, for which addressList has one slot more than addresses.
    a.addressList[n] = nullptr;
    a.entry.h_name = a.name;
    a.entry.h_aliases = a.aliases;
    a.entry.h_addrtype = AF_INET;
    a.entry.h_length = 4;
    a.entry.h_addr_list = a.addressList;
    return &a.entry;
}

// Remembers a system answer. The first answer for a name stays until the reset; once 32 names are
// held, further ones are not recorded and are simply looked up again each time.
void ProxyRegisterHostnameForRealIP(const char *name, const hostent *entry) {
    if (g_registry.size() >= kRegistryNames || !entry || entry->h_addrtype != AF_INET || entry->h_length != 4) return;
    for (auto &r : g_registry)
        if (r.name == name) return;
    Registered r;
    r.name = name;
    for (int i = 0; entry->h_addr_list && entry->h_addr_list[i] && r.addresses.size() < kRegistryAddresses; ++i) {
        uint32_t a;
        // Copied bytewise because the entry hands out plain char pointers with no promise of
        // alignment.
        std::memcpy(&a, entry->h_addr_list[i], 4);
        r.addresses.push_back(a);
    }
    g_registry.push_back(std::move(r));
}

// 0 when every fake address is taken.
uint32_t ProxyAssignNextFakeIPAddr(const char *name) {
    // A name asked for again gets the address it already has, so repeated lookups do not use up
    // the range. The comparison is exact, including case.
    for (size_t i = 0; i < g_fakeNames.size(); ++i)
        if (g_fakeNames[i] == name) return htonl(static_cast<uint32_t>(kFirstFake + static_cast<int>(i)));
    // 255 - 129 + 1 gives room for 127 names.
    if (g_fakeNames.size() >= static_cast<size_t>(kLastFake - kFirstFake + 1)) return 0;
    g_fakeNames.push_back(name);
    // The name is already in the list, hence the minus one: the first has size 1 and gets 129 + 1
    // - 1 = 129.
    return htonl(static_cast<uint32_t>(kFirstFake + static_cast<int>(g_fakeNames.size()) - 1));
}

// Tries three sources in turn: names already registered, the layer below, and at last a fake
// address that leaves the resolving to the proxy.
hostent *layerGetHostByName(SocketLayer *self, const char *name) {
    if (!name) {
        ProxyFail(NETERR_HOST_NOT_FOUND);
        return nullptr;
    }
    for (auto &r : g_registry)
        if (r.name == name) return answerFor(r.name, r.addresses);
    // With useFQDN the system is not asked at all, so the name reaches the proxy unresolved.
    if (!g_global.useFQDN) {
        hostent *entry = SocketLayerGetHostByName(self->next, name);
        if (entry) {
            ProxyRegisterHostnameForRealIP(name, entry);
            return entry;
        }
        // Without a proxy nobody could resolve the name behind a fake address, so the lookup fails
        // here.
        if (g_global.type == PROXY_TYPE_NONE) {
            ProxyFail(NETERR_HOST_NOT_FOUND);
            return nullptr;
        }
    }
    uint32_t fake = ProxyAssignNextFakeIPAddr(name);
    if (!fake) {
        ProxyFail(NETERR_HOST_NOT_FOUND);
        return nullptr;
    }
    // Clears what a failed system lookup may have left, since the fake answer is a success to the
    // caller.
    h_errno = 0;
    return answerFor(name, {fake});
}

const char *layerFakeOrReal(SocketLayer *self, const void *address) {
    if (!address) return nullptr;
    uint32_t a;
    std::memcpy(&a, address, 4);
    if (ProxyIsFakeAddress(a)) return ProxyFakeName(a);
    return SocketLayerFakeOrReal(self->next, address);
}

// Carries over the status flags such as non-blocking. Options set with setsockopt are not part of
// them and do not follow to the new descriptor.
void setFlagsLike(int from, int to) {
    int flags = fcntl(from, F_GETFL);
    if (flags >= 0) fcntl(to, F_SETFL, flags);
}

} // namespace

// ----- helpers shared with the kinds -----

int ProxyFail(int error) {
    setsocketerror(-1, error, SOCKERR_TO_CELL);
    // Written after the last-error cell, so that errno holds the error whatever the call above did
    // to it.
    errno = error;
    return -1;
}

int ProxySocketReallocDownstreamSocket(ProxySocket *s) {
    int saved = errno;
    int fresh = ::socket(s->family, s->type | SOCK_CLOEXEC, s->protocol);
    if (fresh < 0) return -1;
    // The flags must be copied before dup3, which closes the old socket that holds them.
    setFlagsLike(s->caller, fresh);
    // Puts the new socket under the old number in one step. With caller 7 and fresh 9, number 7
    // becomes the new socket and its old connection is closed; 9 is then only a spare and is
    // closed too. The close-on-exec flag has to be given again, because a duplicate does not
    // inherit it.
    if (dup3(fresh, s->caller, O_CLOEXEC) < 0) {
        int e = errno;
        ::close(fresh);
        errno = e;
        return -1;
    }
    ::close(fresh);
    s->current = s->caller;
    // Success leaves errno as it was, so a caller can replace the descriptor and still report an
    // earlier error.
    errno = saved;
    return 0;
}

// Stricter than the system's parsers: exactly four parts of one to three decimal digits. A leading
// zero does not mean octal, so 010 is ten; short forms such as 10.1 are refused.
bool ProxyIsDQaddr(const char *textIn, uint32_t *addressOut) {
    if (!textIn) return false;
    uint32_t value = 0;
    const char *p = textIn;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9') return false;
        unsigned n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + static_cast<unsigned>(*p - '0');
            if (++digits > 3 || n > 255) return false;
            ++p;
        }
        value = (value << 8) | n;
        if (part < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    // Text after the fourth part makes it a name and not an address.
    if (*p) return false;
    if (addressOut) *addressOut = htonl(value);
    return true;
}

bool ProxyIsFakeAddress(uint32_t networkAddress) {
    uint32_t a = ntohl(networkAddress);
    return a >= 128 && a <= 255;
}

const char *ProxyFakeName(uint32_t networkAddress) {
    uint32_t a = ntohl(networkAddress);
    if (a < static_cast<uint32_t>(kFirstFake) || a > static_cast<uint32_t>(kLastFake)) return nullptr;
    size_t index = a - kFirstFake;
    return index < g_fakeNames.size() ? g_fakeNames[index].c_str() : nullptr;
}

std::string ProxyHostname(const sockaddr *address) {
    if (!address || address->sa_family != AF_INET) return std::string();
    uint32_t a = reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
    if (const char *fake = ProxyFakeName(a)) return fake;
    // If several registered names share an address, the one looked up first wins.
    for (auto &r : g_registry)
        for (uint32_t x : r.addresses)
            if (x == a) return r.name;
    char dotted[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    return dotted;
}

// Fixed at 30 seconds; the configured time-out governs connecting, not the answers.
int ProxyAnswerTimeout(const ProxySocket *) { return 30000; }

int ProxyWaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // A hang-up or an error on the descriptor also counts as readable; the read that follows
        // reports it.
        return n > 0 ? 1 : 0;
    }
}

int ProxySendAll(int fd, const void *data, size_t length, int timeoutMs) {
    const char *p = static_cast<const char *>(data);
    // One deadline covers the whole buffer, so a peer that takes a few bytes at a time cannot
    // extend it.
    int64_t deadline = nowMs() + timeoutMs;
    while (length > 0) {
        // MSG_DONTWAIT makes this one call non-blocking even on a blocking descriptor, so the
        // waiting happens in poll, where the deadline applies.
        ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        int64_t left = deadline - nowMs();
        pollfd w{fd, POLLOUT, 0};
        // A poll that was interrupted is no time-out; the loop tries to send again and works out
        // the remaining time afresh.
        if (left <= 0 || poll(&w, 1, static_cast<int>(left)) == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
    return 0;
}

// Never reads beyond length, which lets the kinds stop exactly where a proxy answer ends and leave
// the caller's first bytes in the socket.
int ProxyRecvExact(int fd, void *buffer, size_t length, int timeoutMs) {
    char *p = static_cast<char *>(buffer);
    int64_t deadline = nowMs() + timeoutMs;
    while (length > 0) {
        ssize_t n = ::recv(fd, p, length, MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        // The peer closed before all bytes came. This is an error here, even if part of the buffer
        // has been filled.
        if (n == 0) {
            errno = ECONNRESET;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        int64_t left = deadline - nowMs();
        if (left <= 0 || ProxyWaitReadable(fd, static_cast<int>(left)) == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
    return 0;
}

namespace {

// Connect within the deadline whatever the descriptor's mode; leaves the
// mode as it was. 0 or -1 with errno.
int connectWithin(int fd, const sockaddr_in &to, int timeoutMs) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // Saved at once, because the fcntl that restores the mode may overwrite errno.
    int error = rc == 0 ? 0 : errno;
    // Only a connect in progress is waited for. Other errors, EISCONN among them, go straight
    // back, and ProxyConnectHelper acts on that one.
    if (rc != 0 && error == EINPROGRESS) {
        pollfd w{fd, POLLOUT, 0};
        int n;
        do n = poll(&w, 1, timeoutMs);
        while (n < 0 && errno == EINTR);
        if (n == 0) {
            error = ETIMEDOUT;
        } else {
            socklen_t len = sizeof error;
            // Writable only says that the attempt has ended; SO_ERROR tells how, with 0 for a
            // connection, and replaces the EINPROGRESS held in error.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        }
    }
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}

// Turns the four usual connect failures into the layer's own numbers; other errors pass through
// unchanged.
int mapConnectError(int e) {
    switch (e) {
    case ENETUNREACH: return PROXYERR_NET_UNREACHABLE;
    case ETIMEDOUT: return PROXYERR_NO_ANSWER;
    case ECONNREFUSED: return PROXYERR_NOT_ACCEPTED;
    case EHOSTUNREACH: return PROXYERR_HOST_UNREACHABLE;
    default: return e;
    }
}

} // namespace

int ProxyResolveProxyHost(const char *host, uint16_t port, sockaddr_in *to) {
    *to = sockaddr_in{};
    to->sin_family = AF_INET;
    to->sin_port = htons(port);
    // A dotted quad needs no lookup, so the resolver is asked only for names.
    if (ProxyIsDQaddr(host, &to->sin_addr.s_addr)) return 0;
    // Asks the operating system and not this layer, so the proxy's own name can never come back as
    // a fake address.
    hostent *entry = host && *host ? ::gethostbyname(host) : nullptr;
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) return ProxyFail(PROXYERR_HOST_NOT_FOUND);
    std::memcpy(&to->sin_addr, entry->h_addr_list[0], 4);
    return 0;
}

// The configured time-out can only lengthen the wait: 5000 gives 30000, while 60000 stays 60000.
int ProxyConnectTimeout(const ProxySocket *s) {
    // A black-holed proxy must not hold the caller for the system's two minutes.
    return s->cfg.timeout > 30000 ? s->cfg.timeout : 30000;
}

int ProxyConnectDescriptor(int fd, const sockaddr_in &to, int timeoutMs) {
    if (connectWithin(fd, to, timeoutMs) == 0) return 0;
    return ProxyFail(mapConnectError(errno));
}

int ProxyConnectHelper(ProxySocket *s, const char *host, uint16_t port) {
    sockaddr_in to;
    if (ProxyResolveProxyHost(host, port, &to) != 0) return -1;
    int timeout = ProxyConnectTimeout(s);
    if (connectWithin(s->current, to, timeout) == 0) return 0;
    // The descriptor still carries an earlier connection, for instance from a previous exchange
    // with a proxy. It is replaced and the connect tried once more.
    if (errno == EISCONN) {
        if (ProxySocketReallocDownstreamSocket(s) != 0) return -1;
        if (connectWithin(s->current, to, timeout) == 0) return 0;
    }
    return ProxyFail(mapConnectError(errno));
}

// Plain PROXY_TYPE_SOCKS has no case because ProxyCfgEvaluate has already split it into versions 5
// and 4. Null makes the candidate fail as an unsupported socket type.
ProxySocketImplTable *ProxySocketImpl(int proxyType, int socketType) {
    switch (proxyType) {
    case PROXY_TYPE_NONE: return ProxyNullSocketImpl();
    case PROXY_TYPE_SOCKS_V4: return ProxySocks4SocketImpl(socketType);
    case PROXY_TYPE_SOCKS_V5: return ProxySocks5SocketImpl(socketType);
    case PROXY_TYPE_SECURE: return ProxyTunnelSocketImpl(socketType);
    default: return nullptr;
    }
}

extern "C" {

// Like the calls below it, goes through layer(), which makes sure that a downstream table is in
// place before the first slot runs.
int PROXYsocket(int family, int type, int protocol) { return SocketLayerSocket(layer(), family, type, protocol); }

int PROXYconnect(int handle, const struct sockaddr *address, int addressLength) {
    return SocketLayerConnect(layer(), handle, address, addressLength);
}

int PROXYbind(int handle, const struct sockaddr *address, int addressLength) {
    return SocketLayerBind(layer(), handle, address, addressLength);
}

int PROXYsend(int handle, const void *data, int length, int flags) {
    return SocketLayerSend(layer(), handle, data, length, flags);
}

int PROXYsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                int addressLength) {
    return SocketLayerSendTo(layer(), handle, data, length, flags, address, addressLength);
}

int PROXYrecv(int handle, void *buffer, int size, int flags) {
    return SocketLayerRecv(layer(), handle, buffer, size, flags);
}

int PROXYrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source, int *inOutAddressLength) {
    return SocketLayerRecvFrom(layer(), handle, buffer, size, flags, source, inOutAddressLength);
}

int PROXYclosesocket(int handle) { return SocketLayerClose(layer(), handle); }

struct hostent *PROXYgethostbyname(const char *name) { return SocketLayerGetHostByName(layer(), name); }

const char *PROXYHostnameFromFakeIP(const void *address) { return SocketLayerFakeOrReal(layer(), address); }

// The handle itself comes back for a socket without a record.
int PROXYGetCurrentSocket(int handle) {
    ProxySocket *s = findSocket(handle);
    return s ? s->current : handle;
}

// Replaces the configuration for sockets created from now on and returns 1 for null. An unset type
// means no proxy, and a time-out of 0 means 30 seconds.
int PROXYSetCfg(const ProxyCfgData *configuration) {
    if (!configuration) return 1;
    g_global = *configuration;
    if (g_global.type == PROXY_TYPE_NOT_SET) g_global.type = PROXY_TYPE_NONE;
    if (g_global.timeout == 0) g_global.timeout = 30000;
    // Puts the base interface back below the layer, so PROXYSetDownstream has to be called after
    // this function, not before it.
    useBase();
    return 0;
}

// Once a socket has triggered automatic detection, this gives the detected settings and not the
// AUTO type that was set.
int PROXYGetCfg(ProxyCfgData *destination) {
    if (!destination) return 1;
    *destination = g_global;
    return 0;
}

// Tells whether the system can create such a socket: 1 or 0. It asks the system directly, makes no
// record and leaves errno alone.
int PROXYTestSocket(int family, int type, int protocol) {
    int saved = errno;
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        errno = saved;
        return 0;
    }
    ::close(fd);
    errno = saved;
    return 1;
}

int PROXYSetDownstream(const SocketInterface *table) {
    if (!table) return 1;
    // The first table given stays; a later one is ignored, though the call still returns 0.
    if (g_downstreamState != Downstream::Given) {
        SocketTableLayerInit(&g_downstream, table);
        g_downstreamState = Downstream::Given;
    }
    return 0;
}

SocketInterface *PROXYGetSocketInterface(SocketInterface *table) {
    if (!table) return table;
    table->socket = PROXYsocket;
    table->connect = PROXYconnect;
    table->bind = PROXYbind;
    table->send = PROXYsend;
    table->sendto = PROXYsendto;
    table->recv = PROXYrecv;
    table->recvfrom = PROXYrecvfrom;
    table->closesocket = PROXYclosesocket;
    table->gethostbyname = PROXYgethostbyname;
    table->FakeOrReal = PROXYHostnameFromFakeIP;
    table->GetRealSocket = PROXYGetCurrentSocket;
    // The layer offers no select of its own, just as its slot table has none.
    table->select = nullptr;
    return table;
}

// Returns the layer to its initial state. Records are freed but their descriptors stay open; such
// a handle then counts as unproxied, and the caller still has to close it.
void PROXYLayerReset(void) {
    while (g_sockets) {
        ProxySocket *s = g_sockets;
        g_sockets = s->next;
        detach(s);
        cfgFreeList(s->cfg);
        delete s;
    }
    g_global = ProxyCfgData{};
    g_downstream = SocketTableLayer{};
    g_downstreamState = Downstream::None;
    g_fakeNames.clear();
    g_registry.clear();
    ProxyForgetAllCredentials();
    ProxySocks5ForgetKeptRequests();
    ProxyTunnelReset();
}

// Null until a candidate has accepted. The text belongs to the kind's table and is not for the
// caller to free.
const char *PROXYActiveProxyName(int handle) {
    ProxySocket *s = findSocket(handle);
    if (!s || !s->impl || !s->cfg.active) return nullptr;
    return s->impl->name;
}

// Returns 1 and fills the outputs that are not null, or 0 with all of them untouched while no
// candidate has accepted.
int PROXYActiveProxy(int handle, int *type, char *host, int hostSize, int *port) {
    ProxySocket *s = findSocket(handle);
    if (!s || !s->cfg.active) return 0;
    if (type) *type = s->cfg.active->type;
    // The host is cut to fit hostSize and always terminated; an entry without a host, such as a
    // direct one, gives an empty text.
    if (host && hostSize > 0) std::snprintf(host, static_cast<size_t>(hostSize), "%s", s->cfg.active->host ? s->cfg.active->host : "");
    if (port) *port = s->cfg.active->port;
    return 1;
}

} // extern "C"
