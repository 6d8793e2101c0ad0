// The direct kind: the socket's own connection, without a proxy. Fake
// addresses stand for names only a proxy can resolve, so they are refused.
#include "net/net_results.h"
#include "net/proxy_impl.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries out socket operations without a proxy by passing each one to the system call on the
// socket's current descriptor. Connect and sendto first use this test to refuse fake addresses
// with NETERR_HOST_NOT_FOUND, before anything reaches the network. Only a complete IPv4 address
// can be fake: null, a short length or another family counts as real. The functions are reached
// through one static table that holds no data per socket.
bool fake(const sockaddr *address, int length) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) return false;
    return ProxyIsFakeAddress(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
}

// The table is static, so there is nothing to free.
void release(ProxySocketImplTable *) {}
int attach(ProxySocketImplTable *, ProxyDesc *, ProxySocket *) { return 0; }

int connectDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const sockaddr *address, int length) {
    if (fake(address, length)) return ProxyFail(NETERR_HOST_NOT_FOUND);
    return ::connect(s->current, address, static_cast<socklen_t>(length));
}
int bindDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const sockaddr *address, int length) {
    return ::bind(s->current, address, static_cast<socklen_t>(length));
}
int sendDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const void *data, int length, int flags) {
    // A negative length cast to size_t would become a huge count, so it is refused first; the
    // other transfer functions do the same.
    if (length < 0) return ProxyFail(EINVAL);
    // MSG_NOSIGNAL turns a write to a closed stream into an EPIPE error instead of a SIGPIPE,
    // which would by default end the process.
    return static_cast<int>(::send(s->current, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}
int sendtoDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const void *data, int length, int flags,
                 const sockaddr *address, int addressLength) {
    if (length < 0) return ProxyFail(EINVAL);
    // A null address passes this test, so sendto on a connected socket still works without a
    // destination.
    if (fake(address, addressLength)) return ProxyFail(NETERR_HOST_NOT_FOUND);
    return static_cast<int>(::sendto(s->current, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL, address,
                                     static_cast<socklen_t>(addressLength)));
}
int recvDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, void *buffer, int size, int flags) {
    if (size < 0) return ProxyFail(EINVAL);
    return static_cast<int>(::recv(s->current, buffer, static_cast<size_t>(size), flags));
}
int recvfromDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, void *buffer, int size, int flags,
                   sockaddr *source, int *inOutLength) {
    if (size < 0) return ProxyFail(EINVAL);
    // With no length, or one of zero or less, n is 0 and the source address is not asked for.
    socklen_t n = inOutLength && *inOutLength > 0 ? static_cast<socklen_t>(*inOutLength) : 0;
    ssize_t got = ::recvfrom(s->current, buffer, static_cast<size_t>(size), flags, n ? source : nullptr,
                             n ? &n : nullptr);
    // Updated on success only; a caller's length of -4 comes back as 0.
    if (got >= 0 && inOutLength) *inOutLength = static_cast<int>(n);
    return static_cast<int>(got);
}
int closeDirect(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s) { return ::close(s->current); }

// The entries are matched by position, so their order must follow the fields of
// ProxySocketImplTable.
ProxySocketImplTable g_direct = {nullptr,      "Direct",   release,        attach,     connectDirect, bindDirect,
                                 sendDirect,   sendtoDirect, recvDirect, recvfromDirect, closeDirect};

} // namespace

// Every caller gets the same table, so it must not be freed, and a change to it reaches all its
// users.
ProxySocketImplTable *ProxyNullSocketImpl() { return &g_direct; }
