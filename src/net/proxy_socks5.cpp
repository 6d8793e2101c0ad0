// SOCKS 5 over TCP and UDP, with user name and password authentication.
//
// The user name and password request that a proxy accepted is kept for that
// proxy (host and port) only, complemented in memory, and offered again to
// it when an entry carries no user name.
#include "net/net_results.h"
#include "net/proxy_impl.h"
#include "net/socks_wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries TCP connections and UDP datagrams through a proxy, with one heap-allocated table and
// Socks5Instance per socket. Attaching connects to the proxy and runs negotiate; for TCP,
// connectTcp then sends its request on that same connection. For UDP the negotiation runs on a
// separate control connection, and bindUdp must succeed before sendtoUdp, because it learns the
// relay address. Accepted credentials are shared between sockets through this map, keyed by
// proxyKey. Failures return -1 with the reason in errno.
std::map<std::string, std::vector<uint8_t>> g_keptRequests;

// The attach functions fill in port 1080 before this is called, so an entry with port 0 and one
// with port 1080 on the same host share a key.
std::string proxyKey(const ProxyDesc *p) { return std::string(p->host ? p->host : "") + ":" + std::to_string(p->port); }

// Its own inverse: 0x05 becomes 0xFA and then 0x05 again, so one function serves both storing and
// reading back. It works on a copy and leaves the argument's bytes as they were.
std::vector<uint8_t> complemented(std::vector<uint8_t> bytes) {
    for (auto &b : bytes) b = static_cast<uint8_t>(~b);
    return bytes;
}

void wipe(std::vector<uint8_t> &bytes) {
    // The volatile pointer keeps the compiler from dropping the zeroing as writes nobody reads. It
    // has to come before clear(), after which size() is 0.
    volatile uint8_t *p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

// State of one socket, created by the factory and freed by release(). A control of -1 means that
// no control connection is open.
struct Socks5Instance {
    int method = 0;
    int control = -1;           // UDP: the TCP control connection
    sockaddr_in relay{};        // UDP: where datagrams go
    bool haveRelay = false;
};

Socks5Instance *inst(ProxySocketImplTable *self) { return static_cast<Socks5Instance *>(self->instance); }

// Leaves fd open on failure; attachUdp does the closing.
int connectControl(int fd, ProxyDesc *p, ProxySocket *s) {
    sockaddr_in to;
    if (ProxyResolveProxyHost(p->host, p->port, &to) != 0) return -1;
    return ProxyConnectDescriptor(fd, to, ProxyConnectTimeout(s));
}

// Greeting and method answer on fd: 0 with the method, or -1 with an error.
int greet(int fd, ProxySocket *s, int *method) {
    std::vector<uint8_t> greeting = Socks5Greeting();
    if (ProxySendAll(fd, greeting.data(), greeting.size(), ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    // Waiting separately lets a silent proxy be reported as failed rather than as a protocol
    // error.
    if (ProxyWaitReadable(fd, ProxyAnswerTimeout(s)) <= 0) return ProxyFail(PROXYERR_PROXY_FAILED);
    uint8_t reply[2];
    if (ProxyRecvExact(fd, reply, sizeof reply, ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(errno == ETIMEDOUT ? PROXYERR_PROXY_FAILED : PROXYERR_PROTOCOL_ERROR);
    int result = Socks5CheckMethodReply(reply, sizeof reply, method);
    return result == PROXYRES_OK ? 0 : ProxyFail(ProxyResultToProxyError(result));
}

// One authentication request: 0 accepted, or -1 with 1200009 or 1200008.
int sendAuth(int fd, ProxySocket *s, const std::vector<uint8_t> &request) {
    if (ProxySendAll(fd, request.data(), request.size(), ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    uint8_t reply[2];
    // Here even a timeout is a protocol error, so negotiate can take PROXYERR_AUTH_FAILED to mean
    // a refusal and nothing else.
    if (ProxyRecvExact(fd, reply, sizeof reply, ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    int result = Socks5CheckAuthReply(reply, sizeof reply);
    return result == PROXYRES_OK ? 0 : ProxyFail(ProxyResultToProxyError(result));
}

// Missing credentials are encoded as empty strings. An empty result means that there is nothing to
// send, and negotiate checks for that.
std::vector<uint8_t> requestFor(const ProxyDesc *p) {
    return Socks5AuthRequest(p->userName ? p->userName : "", p->password ? p->password : "");
}

// Negotiation on *fd (the socket's descriptor or the control connection);
// reconnect gives *fd a fresh connection to the proxy, because a proxy
// closes the connection after refusing credentials.
template <typename Reconnect>
int negotiate(ProxyDesc *p, ProxySocket *s, int *fd, Reconnect reconnect) {
    // Tries known credentials first and asks the user at most once. A refusal of the answer given
    // there is final for this call.
    int method = 0;
    if (greet(*fd, s, &method) != 0) return -1;
    // Method 0 needs no credentials, so nothing is sent, asked for or kept.
    if (method == 0) return 0;

    std::vector<uint8_t> request;
    bool sent = false;
    // A user name in the entry takes precedence over a kept request, even when one exists for this
    // proxy.
    if (p->userName) {
        request = requestFor(p);
    } else {
        auto kept = g_keptRequests.find(proxyKey(p));
        if (kept != g_keptRequests.end()) request = complemented(kept->second);
    }
    if (!request.empty()) {
        sent = true;
        if (sendAuth(*fd, s, request) == 0) {
            g_keptRequests[proxyKey(p)] = complemented(request);
            wipe(request);
            return 0;
        }
        // Asking for new credentials helps only after a refusal. Any other error ends the
        // negotiation, with errno still describing it.
        if (errno != PROXYERR_AUTH_FAILED) {
            wipe(request);
            return -1;
        }
    }
    wipe(request);
    // Fills the description p, from which requestFor builds the second request below.
    if (ProxyGetUserNameAndPassword(p, "SOCKS") != 0) return ProxyFail(PROXYERR_AUTH_FAILED);
    // If nothing was sent, the proxy is still waiting for credentials on the current connection,
    // and a new one is not needed.
    if (sent) {
        if (reconnect() != 0) return -1;
        if (greet(*fd, s, &method) != 0) return -1;
        // The new greeting is a new choice by the proxy, which may now ask for no authentication.
        if (method == 0) return 0;
    }
    request = requestFor(p);
    if (request.empty()) return ProxyFail(PROXYERR_AUTH_FAILED);
    int rc = sendAuth(*fd, s, request);
    // Stored only after acceptance, and before the wipe that empties the request.
    if (rc == 0) g_keptRequests[proxyKey(p)] = complemented(request);
    wipe(request);
    return rc;
}

// The request and the whole reply, read exactly; any failure is 1200008.
int requestAndReply(int fd, ProxySocket *s, const std::vector<uint8_t> &request, uint32_t *address, uint16_t *port) {
    // The request builders signal input they cannot encode with an empty vector.
    if (request.empty()) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    if (ProxySendAll(fd, request.data(), request.size(), ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    // Sized for the longest reply: 4 fixed bytes, a length byte, a name of 255 bytes and a 2-byte
    // port, 262 in total.
    uint8_t reply[4 + 1 + 255 + 2];
    // Five bytes are enough to work out the full length, because the fifth is the length byte when
    // the address is a name. An IPv4 reply is 10 bytes, so 5 more follow; a name of 11 bytes makes
    // 18, so 13 more. Reading past the reply would swallow the first bytes of the tunnelled data.
    if (ProxyRecvExact(fd, reply, 5, ProxyAnswerTimeout(s)) != 0) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    size_t total = 0;
    // The size check must come before the second read, which writes total - 5 bytes into the fixed
    // buffer.
    if (Socks5ReplyLength(reply, 5, &total) != PROXYRES_OK || total > sizeof reply)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    if (ProxyRecvExact(fd, reply + 5, total - 5, ProxyAnswerTimeout(s)) != 0) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    if (Socks5CheckReply(reply, total, address, port) != PROXYRES_OK) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    return 0;
}

// An empty string means an ordinary address, which the request builders then send in numeric form.
std::string destinationName(uint32_t address) {
    const char *fake = ProxyFakeName(address);
    return fake ? fake : "";
}

// Frees the table itself, so self must not be used afterwards. closeUdp sets control to -1, which
// keeps the descriptor from being closed twice. The socket's own descriptor is left to the close
// functions.
void release(ProxySocketImplTable *self) {
    Socks5Instance *i = inst(self);
    if (i && i->control >= 0) ::close(i->control);
    delete i;
    delete self;
}

// ----- TCP -----

int attachTcp(ProxySocketImplTable *self, ProxyDesc *p, ProxySocket *s) {
    // Must precede negotiate, which uses the port in the key for kept requests.
    if (!p->port) p->port = 1080;
    if (ProxyConnectHelper(s, p->host, p->port) != 0) return -1;
    int fd = s->current;
    int rc = negotiate(p, s, &fd, [&] {
        if (ProxySocketReallocDownstreamSocket(s) != 0) return -1;
        return ProxyConnectHelper(s, p->host, p->port);
    });
    inst(self)->method = rc == 0 ? 2 : 0;
    return rc;
}

int connectTcp(ProxySocketImplTable *, ProxyDesc *p, ProxySocket *s, const sockaddr *address, int length) {
    (void)p;
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return ProxyFail(EAFNOSUPPORT);
    const auto *to = reinterpret_cast<const sockaddr_in *>(address);
    // Command 1 is CONNECT. Address and port are handed on in network byte order, as the sockaddr
    // holds them.
    std::vector<uint8_t> request = Socks5Request(1, to->sin_addr.s_addr, to->sin_port, destinationName(to->sin_addr.s_addr));
    // The address in the reply is not needed for TCP, hence the two nulls.
    return requestAndReply(s->current, s, request, nullptr, nullptr);
}

int bindPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const sockaddr *address, int length) {
    return ::bind(s->current, address, static_cast<socklen_t>(length));
}
int sendPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const void *data, int length, int flags) {
    if (length < 0) return ProxyFail(EINVAL);
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    return static_cast<int>(::send(s->current, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}
int recvPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, void *buffer, int size, int flags) {
    if (size < 0) return ProxyFail(EINVAL);
    return static_cast<int>(::recv(s->current, buffer, static_cast<size_t>(size), flags));
}
int closePlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s) { return ::close(s->current); }

// ----- UDP -----

int attachUdp(ProxySocketImplTable *self, ProxyDesc *p, ProxySocket *s) {
    if (!p->port) p->port = 1080;
    Socks5Instance *i = inst(self);
    // The datagram socket cannot carry the negotiation, so a TCP connection is opened beside it.
    // It has to stay open as long as the relay is used, because the association ends with it.
    i->control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (i->control < 0) return ProxyFail(PROXYERR_ALLOC_FAILURE);
    int rc = connectControl(i->control, p, s);
    if (rc == 0)
        rc = negotiate(p, s, &i->control, [&] {
            // Opened before the old one is closed: if this fails, control still names a valid
            // descriptor for the cleanup below.
            int fresh = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fresh < 0) return ProxyFail(PROXYERR_ALLOC_FAILURE);
            ::close(i->control);
            // negotiate holds a pointer to control, so this assignment also gives it the new
            // descriptor.
            i->control = fresh;
            return connectControl(i->control, p, s);
        });
    if (rc != 0) {
        // close() may overwrite errno, so the reason is saved first and set again by ProxyFail.
        int e = errno;
        ::close(i->control);
        i->control = -1;
        return ProxyFail(e);
    }
    return 0;
}

// Succeeds without recording the destination; that is why sendUdp, which has no address to use,
// fails with EDESTADDRREQ.
int connectUdp(ProxySocketImplTable *, ProxyDesc *, ProxySocket *, const sockaddr *, int) { return 0; }

// Binds locally, then asks the proxy for a relay over the control connection. A failure after the
// bind returns -1 but leaves the socket bound.
int bindUdp(ProxySocketImplTable *self, ProxyDesc *p, ProxySocket *s, const sockaddr *address, int length) {
    Socks5Instance *i = inst(self);
    if (::bind(s->current, address, static_cast<socklen_t>(length)) != 0) return -1;
    sockaddr_in local{};
    socklen_t n = sizeof local;
    // Reads back the real port, since a bind to port 0 lets the system choose one and the proxy
    // has to be told which.
    if (getsockname(s->current, reinterpret_cast<sockaddr *>(&local), &n) != 0) return -1;
    uint32_t relayAddress = 0;
    uint16_t relayPort = 0;
    // Command 3 is UDP ASSOCIATE, sent with the local address and port.
    std::vector<uint8_t> request = Socks5Request(3, local.sin_addr.s_addr, local.sin_port, "");
    if (requestAndReply(i->control, s, request, &relayAddress, &relayPort) != 0) return -1;
    if (relayAddress == 0) {
        // "Any address": the relay listens where the proxy does.
        sockaddr_in proxy;
        if (ProxyResolveProxyHost(p->host, p->port, &proxy) != 0) return -1;
        relayAddress = proxy.sin_addr.s_addr;
    }
    i->relay = sockaddr_in{};
    i->relay.sin_family = AF_INET;
    i->relay.sin_addr.s_addr = relayAddress;
    i->relay.sin_port = relayPort;
    // Set last, so that after a failed first bind sendtoUdp reports ENOTCONN instead of sending to
    // an empty address.
    i->haveRelay = true;
    return 0;
}

int sendUdp(ProxySocketImplTable *, ProxyDesc *, ProxySocket *, const void *, int, int) { return ProxyFail(EDESTADDRREQ); }

// Puts the SOCKS header, which names the real destination, in front of the data and sends both to
// the relay as one datagram.
int sendtoUdp(ProxySocketImplTable *self, ProxyDesc *, ProxySocket *s, const void *data, int length, int flags,
              const sockaddr *address, int addressLength) {
    Socks5Instance *i = inst(self);
    if (length < 0) return ProxyFail(EINVAL);
    if (!i->haveRelay) return ProxyFail(ENOTCONN);
    if (!address || addressLength < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return ProxyFail(EAFNOSUPPORT);
    const auto *to = reinterpret_cast<const sockaddr_in *>(address);
    std::vector<uint8_t> packet = Socks5UdpHeader(to->sin_addr.s_addr, to->sin_port, destinationName(to->sin_addr.s_addr));
    if (packet.empty()) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    size_t header = packet.size();
    packet.insert(packet.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    ssize_t n = ::sendto(s->current, packet.data(), packet.size(), flags | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr *>(&i->relay), sizeof i->relay);
    if (n < 0) return -1;
    // The caller counts payload bytes only. With a 10-byte header and 100 bytes of data, 110 bytes
    // sent are returned as 100.
    return n >= static_cast<ssize_t>(header) ? static_cast<int>(n - static_cast<ssize_t>(header)) : 0;
}

int recvfromUdp(ProxySocketImplTable *self, ProxyDesc *, ProxySocket *s, void *buffer, int size, int flags,
                sockaddr *source, int *inOutLength) {
    Socks5Instance *i = inst(self);
    if (size < 0) return ProxyFail(EINVAL);
    // The extra room keeps the usual 10-byte header from cutting into the payload; a size of 1500
    // gives a buffer of 1755 bytes.
    std::vector<uint8_t> packet(static_cast<size_t>(size) + 255);
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = ::recvfrom(s->current, packet.data(), packet.size(), flags, reinterpret_cast<sockaddr *>(&from),
                           &fromLength);
    if (n < 0) return -1;
    // Writes the sender only when both pointers are given and there is room for a whole
    // sockaddr_in; otherwise both stay untouched. recvUdp relies on this when it passes nulls.
    auto report = [&](const sockaddr_in &who) {
        if (source && inOutLength && *inOutLength >= static_cast<int>(sizeof who)) {
            std::memcpy(source, &who, sizeof who);
            *inOutLength = sizeof who;
        }
    };
    // Both address and port must match. Before bindUdp the relay is all zeros, so datagrams are
    // treated as direct.
    bool fromRelay = from.sin_addr.s_addr == i->relay.sin_addr.s_addr && from.sin_port == i->relay.sin_port;
    if (!fromRelay) {
        // A direct datagram has no header to strip. Longer ones are cut to the buffer: 1600 bytes
        // received with a size of 1500 yield 1500.
        size_t take = static_cast<size_t>(n) < static_cast<size_t>(size) ? static_cast<size_t>(n) : static_cast<size_t>(size);
        std::memcpy(buffer, packet.data(), take);
        report(from);
        return static_cast<int>(take);
    }
    size_t header = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    int fragment = 0;
    if (Socks5ParseUdpHeader(packet.data(), static_cast<size_t>(n), &header, &address, &port, &fragment) != PROXYRES_OK)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    // Fragments are not put together. The result is 0, the same as for an empty payload, and
    // neither the buffer nor the source is written.
    if (fragment != 0) return 0;
    size_t payload = static_cast<size_t>(n) - header;
    // With 110 bytes received, a 10-byte header and a size of 64, the payload of 100 is cut to 64.
    if (payload > static_cast<size_t>(size)) payload = static_cast<size_t>(size);
    std::memcpy(buffer, packet.data() + header, payload);
    // The caller sees the sender named in the header, not the relay that delivered the datagram.
    sockaddr_in who{};
    who.sin_family = AF_INET;
    who.sin_addr.s_addr = address;
    who.sin_port = port;
    report(who);
    return static_cast<int>(payload);
}

int recvUdp(ProxySocketImplTable *self, ProxyDesc *p, ProxySocket *s, void *buffer, int size, int flags) {
    return recvfromUdp(self, p, s, buffer, size, flags, nullptr, nullptr);
}

// Closes the control connection too, which ends the association at the proxy. The result is that
// of closing the datagram socket.
int closeUdp(ProxySocketImplTable *self, ProxyDesc *, ProxySocket *s) {
    Socks5Instance *i = inst(self);
    if (i->control >= 0) ::close(i->control);
    i->control = -1;
    return ::close(s->current);
}

// Templates that the factory copies. The two nulls mark the datagram operations, which a stream
// socket does not offer.
const ProxySocketImplTable kTcp = {nullptr,   "SOCKS v5 (TCP)", release, attachTcp, connectTcp, bindPlain,
                                   sendPlain, nullptr,          recvPlain, nullptr, closePlain};
const ProxySocketImplTable kUdp = {nullptr, "SOCKS v5 (UDP)", release,   attachUdp,   connectUdp, bindUdp,
                                   sendUdp, sendtoUdp,        recvUdp,   recvfromUdp, closeUdp};

} // namespace

// Copies a template so that each socket gets its own instance pointer. Types other than
// SOCK_STREAM get the UDP table. If either allocation fails, the result is null and nothing stays
// allocated; otherwise release() frees both parts.
ProxySocketImplTable *ProxySocks5SocketImpl(int socketType) {
    auto *table = new (std::nothrow) ProxySocketImplTable(socketType == SOCK_STREAM ? kTcp : kUdp);
    if (!table) return nullptr;
    table->instance = new (std::nothrow) Socks5Instance;
    if (!table->instance) {
        delete table;
        return nullptr;
    }
    return table;
}

void ProxySocks5ForgetKeptRequests() {
    // Wiped before the map is cleared, since freeing memory does not overwrite it.
    for (auto &kept : g_keptRequests) wipe(kept.second);
    g_keptRequests.clear();
}
