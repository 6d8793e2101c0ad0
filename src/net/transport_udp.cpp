// The UDP and MULTICAST drivers: one datagram per read and write.
#include "net/transport_driver.h"
#include "net/transport_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

using namespace qz::net;

namespace {

// Nothing is sent and the socket is not connected in the system's sense: remote is only resolved
// into o->peer, and the socket is bound to local. A resolver's nonzero code is passed on
// unchanged.
int32_t UdpConnect(TdoObject *o, const void *local, const void *remote) {
    if (!o || !remote) return 9;
    if (o->descriptor < 0) return 4;
    sockaddr_in l{};
    l.sin_family = AF_INET;
    if (local) {
        int32_t rc = IP_ResolveAddress(o, static_cast<const char *>(local), &l, nullptr);
        if (rc != 0) return rc;
    }
    int32_t rc = IP_ResolveAddress(o, static_cast<const char *>(remote), &o->peer, nullptr);
    if (rc != 0) return rc;
    // Without a local address l is zero apart from its family, so the system binds every interface
    // and picks a free port.
    if (::bind(o->descriptor, reinterpret_cast<sockaddr *>(&l), sizeof l) != 0) {
        o->lastError = errno;
        return 2;
    }
    o->state = TDO_STATE_CONNECTED;
    WatchRead(o, true);
    return 0;
}

// Returns 0 with the byte count in *got, 3 when there is nothing to read now, 2 for an error and 4
// without a descriptor. An empty datagram is a success with *got 0, not an end of stream. A
// datagram longer than size is cut and its rest is lost.
int32_t UdpRead(TdoObject *o, void *buffer, int32_t size, int32_t *got) {
    if (got) *got = 0;
    if (!o || !buffer || size < 0) return 2;
    if (o->descriptor < 0) return 4;
    socklen_t l = sizeof o->source;
    ssize_t n = ::recvfrom(o->descriptor, buffer, static_cast<size_t>(size), 0,
                           reinterpret_cast<sockaddr *>(&o->source), &l);
    if (n >= 0) {
        if (got) *got = static_cast<int32_t>(n);
        return 0;
    }
    // ECONNREFUSED reports that an earlier datagram was turned away, so it counts as nothing to
    // read and leaves lastError alone.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == EINTR) return 3;
    o->lastError = errno;
    return 2;
}

int32_t UdpGetInfo(TdoObject *o, int32_t code, void *value, int32_t *len) {
    if (code == 10) return SockOption(o, false, SOL_SOCKET, SO_BROADCAST, value, len);
    return SockCommonGetInfo(o, code, value, len);
}

int32_t UdpSetInfo(TdoObject *o, int32_t code, const void *value, int32_t len) {
    if (code == 10) {
        if (len < 4) return 1;
        return SockOption(o, true, SOL_SOCKET, SO_BROADCAST, const_cast<void *>(value), nullptr);
    }
    return SockCommonSetInfo(o, code, value, len);
}

// Here remote is the group with its port and local only names the interface. Both are resolved and
// the group is checked before the socket is touched, so a bad address changes nothing.
int32_t McastConnect(TdoObject *o, const void *local, const void *remote) {
    if (!o || !remote) return 9;
    if (o->descriptor < 0) return 4;
    sockaddr_in iface{};
    iface.sin_addr.s_addr = htonl(INADDR_ANY);
    if (local) {
        int32_t rc = IP_ResolveAddress(o, static_cast<const char *>(local), &iface, nullptr);
        if (rc != 0) return rc;
    }
    sockaddr_in group{};
    int32_t rc = IP_ResolveAddress(o, static_cast<const char *>(remote), &group, nullptr);
    if (rc != 0) return rc;
    const uint32_t first = ntohl(group.sin_addr.s_addr) >> 24;
    if (first < 224 || first > 239) return 9;
    // Must come before bind to have an effect; it lets several sockets on this host share the
    // group's port.
    int on = 1;
    ::setsockopt(o->descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_port = group.sin_port;
    // Binding to the interface's own address could keep out datagrams addressed to the group.
    bindTo.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(o->descriptor, reinterpret_cast<sockaddr *>(&bindTo), sizeof bindTo) != 0) {
        o->lastError = errno;
        return 2;
    }
    o->membership.imr_multiaddr = group.sin_addr;
    o->membership.imr_interface = iface.sin_addr;
    if (::setsockopt(o->descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &o->membership, sizeof o->membership) != 0) {
        o->lastError = errno;
        return 2;
    }
    // Set as soon as the join succeeds, so that after a failure below McastDisconnect or
    // McastDestroy still leaves the group.
    o->joined = 1;
    if (local &&
        ::setsockopt(o->descriptor, IPPROTO_IP, IP_MULTICAST_IF, &iface.sin_addr, sizeof iface.sin_addr) != 0) {
        o->lastError = errno;
        return 2;
    }
    // Writes go to the group.
    o->peer = group;
    o->state = TDO_STATE_CONNECTED;
    WatchRead(o, true);
    return 0;
}

// Leaves the group with the same stored pair of addresses that joined it, and clears joined so
// that a later McastDestroy does not leave twice.
int32_t McastDisconnect(TdoObject *o) {
    if (!o) return 1;
    if (o->joined && o->descriptor >= 0)
        ::setsockopt(o->descriptor, IPPROTO_IP, IP_DROP_MEMBERSHIP, &o->membership, sizeof o->membership);
    o->joined = 0;
    return SOCK_disconnect(o);
}

// While inDelivery is set, the membership and joined stay as they are and the call goes straight
// to SockDestroy.
int32_t McastDestroy(TdoObject *o) {
    if (o && !o->inDelivery && o->joined && o->descriptor >= 0) {
        ::setsockopt(o->descriptor, IPPROTO_IP, IP_DROP_MEMBERSHIP, &o->membership, sizeof o->membership);
        o->joined = 0;
    }
    return SockDestroy(o);
}

// Codes 5 and 6 are handled here; UdpGetInfo takes 10 and hands the rest to SockCommonGetInfo.
int32_t McastGetInfo(TdoObject *o, int32_t code, void *value, int32_t *len) {
    if (code == 5) return SockOption(o, false, IPPROTO_IP, IP_MULTICAST_TTL, value, len);
    if (code == 6) return SockOption(o, false, IPPROTO_IP, IP_MULTICAST_LOOP, value, len);
    return UdpGetInfo(o, code, value, len);
}

int32_t McastSetInfo(TdoObject *o, int32_t code, const void *value, int32_t len) {
    if (code == 5 || code == 6) {
        if (len < 4) return 1;
        return SockOption(o, true, IPPROTO_IP, code == 5 ? IP_MULTICAST_TTL : IP_MULTICAST_LOOP,
                          const_cast<void *>(value), nullptr);
    }
    return UdpSetInfo(o, code, value, len);
}

const TdoObjectOps kUdpOps = {SockDestroy,     UdpConnect, SOCK_disconnect, UdpRead,         SockWrite,
                              SockCancelWrite, UdpGetInfo, UdpSetInfo,      SockGetUserData, SockSetUserData};
const TdoObjectOps kMcastOps = {McastDestroy,    McastConnect, McastDisconnect, UdpRead,         SockWrite,
                                SockCancelWrite, McastGetInfo, McastSetInfo,    SockGetUserData, SockSetUserData};

} // namespace

extern "C" {

int32_t UDP_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out) {
    return MakeObject(thread, deliver, userData, SOCK_DGRAM, &kUdpOps, out);
}

int32_t MULTCAST_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out) {
    return MakeObject(thread, deliver, userData, SOCK_DGRAM, &kMcastOps, out);
}

} // extern "C"
