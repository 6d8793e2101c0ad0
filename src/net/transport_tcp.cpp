// The TCP driver and the driver registry.
#include "net/transport_driver.h"
#include "net/transport_socket.h"

#include <cerrno>
#include <cstring>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qz::net;

namespace {

// Starts a non-blocking connect, binding to the local address first when one is given. A failure
// here is told by the answer alone: the state stays as it was, nothing is watched and no delivery
// follows.
int32_t TcpConnect(TdoObject *o, const void *local, const void *remote) {
    if (!o || !remote) return 9;
    if (o->descriptor < 0) return 4;
    if (local) {
        sockaddr_in l{};
        int32_t rc = IP_ResolveAddress(o, static_cast<const char *>(local), &l, nullptr);
        if (rc != 0) return rc;
        if (::bind(o->descriptor, reinterpret_cast<sockaddr *>(&l), sizeof l) != 0) {
            o->lastError = errno;
            return 2;
        }
    }
    sockaddr_in r{};
    int32_t rc = IP_ResolveAddress(o, static_cast<const char *>(remote), &r, nullptr);
    if (rc != 0) return rc;
    int result = ::connect(o->descriptor, reinterpret_cast<sockaddr *>(&r), sizeof r);
    // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final.
    if (result != 0 && errno != EINPROGRESS) {
        o->lastError = errno;
        return 4;
    }
    // Even an immediate success is reported by the next pass, as a delivery.
    o->state = TDO_CONNECTING;
    // The end of a connect shows as the socket becoming writable; SOCK_processDelivery drops the
    // write watch once connected.
    WatchRead(o, true);
    WatchWrite(o, true);
    return result == 0 ? 0 : 3;
}

// Takes what is waiting, up to size, without blocking; 3 means try again after the next data
// delivery.
int32_t TcpRead(TdoObject *o, void *buffer, int32_t size, int32_t *got) {
    if (got) *got = 0;
    if (!o || !buffer || size < 0) return 2;
    if (o->descriptor < 0) return 4;
    ssize_t n = ::recv(o->descriptor, buffer, static_cast<size_t>(size), 0);
    if (n > 0) {
        if (got) *got = static_cast<int32_t>(n);
        return 0;
    }
    if (n == 0) {
        // Puts the object on the path by which SOCK_processDelivery reports TDO_PEER_CLOSED.
        o->state = TDO_CLOSED_BY_PEER;
        o->lastError = ENOTCONN; // 107
        return 4;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == EINTR) return 3;
    o->lastError = errno;
    return 2;
}

// Code 7, the maximum segment size, exists for TCP only; other codes go to the shared handler.
int32_t TcpGetInfo(TdoObject *o, int32_t code, void *value, int32_t *len) {
    if (code == 7) return SockOption(o, false, IPPROTO_TCP, TCP_MAXSEG, value, len);
    return SockCommonGetInfo(o, code, value, len);
}

int32_t TcpSetInfo(TdoObject *o, int32_t code, const void *value, int32_t len) {
    if (code == 7) {
        // Checked here because SockOption gets a null length and would skip its own test. The cast
        // is harmless, as setting only reads the value.
        if (len < 4) return 1;
        return SockOption(o, true, IPPROTO_TCP, TCP_MAXSEG, const_cast<void *>(value), nullptr);
    }
    return SockCommonSetInfo(o, code, value, len);
}

// Filled by position, so the order must follow the members of TdoObjectOps.
const TdoObjectOps kTcpOps = {SockDestroy,  TcpConnect, SOCK_disconnect, TcpRead,         SockWrite,
                              SockCancelWrite, TcpGetInfo, TcpSetInfo,     SockGetUserData, SockSetUserData};

struct DriverRow {
    const char *name;
    TdoCreateFn create; // known once loaded
};
// The create pointers start empty and are filled by VPTDO_create on first use of each name.
DriverRow g_protocols[] = {{"TCP", nullptr}, {"UDP", nullptr}, {"MULTICAST", nullptr}, {"SSLSOCKS", nullptr}};

} // namespace

extern "C" {

int32_t TCP_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out) {
    return MakeObject(thread, deliver, userData, SOCK_STREAM, &kTcpOps, out);
}

// Names must match in exact case, unlike in VPTDO_GetDLLName.
int32_t SOCK_GetLibrary(const char *name, TdoCreateFn *out) {
    if (!name || !out) return 1;
    if (std::strcmp(name, "TCP") == 0)
        *out = TCP_create;
    else if (std::strcmp(name, "UDP") == 0)
        *out = UDP_create;
    else if (std::strcmp(name, "MULTICAST") == 0)
        *out = MULTCAST_create;
    else if (std::strcmp(name, "SSLSOCKS") == 0)
        *out = SSLSOCKS_create;
    else
        return 1;
    return 0;
}

const char *VPTDO_GetDLLName(const char *driverName) {
    if (driverName && ::strcasecmp(driverName, "SSLSOCKS") == 0) return "SSLSOCKS";
    return "vlmtdo.dll";
}

// An unknown name such as "tcp" answers 10. Note the argument order: userData comes before deliver
// here, but after it in the create functions.
int32_t VPTDO_create(const char *name, ThrdRecord *thread, void *userData, TdoDeliveryFn deliver, TdoObject **out) {
    if (out) *out = nullptr;
    if (!name || !out) return 10;
    for (DriverRow &row : g_protocols) {
        if (std::strcmp(row.name, name) != 0) continue;
        // Both library names select tables built into the program.
        if (!row.create && SOCK_GetLibrary(row.name, &row.create) != 0) return 1;
        // The driver's own answer is passed on unchanged.
        return row.create(thread, deliver, userData, out);
    }
    return 10;
}

} // extern "C"
