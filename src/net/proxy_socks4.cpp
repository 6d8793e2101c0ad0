// SOCKS 4 (4a for a destination known only by name): stream sockets.
#include "net/net_results.h"
#include "net/proxy_impl.h"
#include "net/socks_wire.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Opens a stream connection through a proxy in two steps: attach connects to the proxy itself,
// then connectSocks4 sends one request on that connection and checks a fixed-length reply. After
// that the plain functions move data on the same descriptor. The implementation keeps no state per
// socket, so one static table serves them and releasing it does nothing.
void release(ProxySocketImplTable *) {}

int attach(ProxySocketImplTable *, ProxyDesc *p, ProxySocket *s) {
    // Written back into the description, so later users of it see the port really used.
    if (!p->port) p->port = 1080;
    return ProxyConnectHelper(s, p->host, p->port);
}

int connectSocks4(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const sockaddr *address, int length) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return ProxyFail(EAFNOSUPPORT);
    const auto *to = reinterpret_cast<const sockaddr_in *>(address);
    std::string name;
    // A name is found only for an address that stands in for one; otherwise name stays empty and
    // the numeric address is what counts.
    if (const char *fake = ProxyFakeName(to->sin_addr.s_addr)) {
        name = fake;
        if (!SocksNameIsSendable(name)) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    }
    std::vector<uint8_t> request = Socks4Request(to->sin_addr.s_addr, to->sin_port, name);
    if (ProxySendAll(s->current, request.data(), request.size(), ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    int ready = ProxyWaitReadable(s->current, ProxyAnswerTimeout(s));
    if (ready <= 0) return ProxyFail(PROXYERR_PROXY_FAILED);
    uint8_t reply[SOCKS4_REPLY_LENGTH];
    if (ProxyRecvExact(s->current, reply, sizeof reply, ProxyAnswerTimeout(s)) != 0)
        return ProxyFail(errno == ETIMEDOUT ? PROXYERR_PROXY_FAILED : PROXYERR_PROTOCOL_ERROR);
    int result = Socks4CheckReply(reply, sizeof reply);
    return result == PROXYRES_OK ? 0 : ProxyFail(ProxyResultToProxyError(result));
}

int sendPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const void *data, int length, int flags) {
    // A negative length would turn into a huge size_t in the cast below.
    if (length < 0) return ProxyFail(EINVAL);
    return static_cast<int>(::send(s->current, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}
int recvPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, void *buffer, int size, int flags) {
    if (size < 0) return ProxyFail(EINVAL);
    return static_cast<int>(::recv(s->current, buffer, static_cast<size_t>(size), flags));
}
int bindPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const sockaddr *address, int length) {
    return ::bind(s->current, address, static_cast<socklen_t>(length));
}
int closePlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s) { return ::close(s->current); }

ProxySocketImplTable g_socks4 = {nullptr,  "SOCKS v4a (TCP)", release, attach,  connectSocks4, bindPlain,
                                 sendPlain, nullptr,          recvPlain, nullptr, closePlain};

} // namespace

// Null tells the caller that this protocol has no implementation for other socket types.
ProxySocketImplTable *ProxySocks4SocketImpl(int socketType) {
    return socketType == SOCK_STREAM ? &g_socks4 : nullptr;
}
