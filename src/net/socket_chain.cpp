// The base socket interface and the chaining of layers over it.
#include "net/ipstack.h"

#include <cerrno>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Wraps the system's socket calls in functions with int lengths and gathers them in one table of
// function pointers. getBaseSocketInterface fills that table on first use and hands out copies,
// and chainSocketInterfaces then lays another table's entries over such a copy. Callers therefore
// go through the topmost entry of each slot, down to these wrappers if nothing replaced them.
int osSocket(int family, int type, int protocol) {
    // Handles are plain descriptors; none of them may leak into children.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}
int osConnect(int handle, const struct sockaddr *address, int length) {
    return ::connect(handle, address, static_cast<socklen_t>(length));
}
int osBind(int handle, const struct sockaddr *address, int length) {
    return ::bind(handle, address, static_cast<socklen_t>(length));
}
int osSend(int handle, const void *data, int length, int flags) {
    // Checked before the cast, which would turn -1 into the largest size_t.
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::send(handle, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}
int osSendTo(int handle, const void *data, int length, int flags, const struct sockaddr *address, int addressLength) {
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::sendto(handle, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL, address,
                                     static_cast<socklen_t>(addressLength)));
}
int osRecv(int handle, void *buffer, int size, int flags) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::recv(handle, buffer, static_cast<size_t>(size), flags));
}
// On input *inOutLength is the room at source, on success the length of the address. A failed call
// leaves it as it was.
int osRecvFrom(int handle, void *buffer, int size, int flags, struct sockaddr *source, int *inOutLength) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    // A null pointer or a length of zero or less means that no address is wanted, and the system
    // is then given nulls for both.
    socklen_t length = inOutLength && *inOutLength > 0 ? static_cast<socklen_t>(*inOutLength) : 0;
    ssize_t n = ::recvfrom(handle, buffer, static_cast<size_t>(size), flags, length ? source : nullptr,
                           length ? &length : nullptr);
    // For an IPv4 sender, a room of 128 comes back as 16. A negative length comes back as 0.
    if (n >= 0 && inOutLength) *inOutLength = static_cast<int>(length);
    return static_cast<int>(n);
}
int osClose(int handle) { return ::close(handle); }
int osSelect(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, struct timeval *timeout) {
    return ::select(count, readSet, writeSet, exceptSet, timeout);
}

SocketInterface g_baseTable;
bool g_baseBuilt = false;

} // namespace

extern "C" {

// A successful lookup need not reset h_errno, so an old error is cleared here. The entry lies in
// static storage that a later lookup may overwrite, so callers must copy what they keep.
struct hostent *host_gethostbyname(const char *name) {
    struct hostent *entry = ::gethostbyname(name);
    if (entry) h_errno = 0;
    return entry;
}

// Null means that the address stands for no name; at this level none does.
const char *nullfakeorreal(const void *) { return nullptr; }

// Nothing wraps descriptors at this level, so a handle is already the real socket.
int nullgetrealsocket(int handle) { return handle; }

SocketInterface *clearSocketInterface(SocketInterface *table) {
    if (table) *table = SocketInterface{};
    return table;
}

// A null table still builds the shared one and returns null.
SocketInterface *getBaseSocketInterface(SocketInterface *table) {
    if (!g_baseBuilt) {
        g_baseTable.socket = osSocket;
        g_baseTable.connect = osConnect;
        g_baseTable.bind = osBind;
        g_baseTable.send = osSend;
        g_baseTable.sendto = osSendTo;
        g_baseTable.recv = osRecv;
        g_baseTable.recvfrom = osRecvFrom;
        g_baseTable.closesocket = osClose;
        g_baseTable.gethostbyname = host_gethostbyname;
        g_baseTable.FakeOrReal = nullfakeorreal;
        g_baseTable.GetRealSocket = nullgetrealsocket;
        g_baseTable.select = osSelect;
        g_baseBuilt = true;
    }
    // Handing out a copy means that chaining over it does not alter the shared base table.
    if (table) *table = g_baseTable;
    return table;
}

// Changes lower in place. A null slot in upper keeps the lower entry, as with the select that
// PROXYGetSocketInterface leaves empty. Replaced entries are lost here, so an upper layer that
// calls down needs its own copy of lower before chaining.
SocketInterface *chainSocketInterfaces(SocketInterface *lower, const SocketInterface *upper) {
    if (!lower || !upper) return lower;
    if (upper->socket) lower->socket = upper->socket;
    if (upper->connect) lower->connect = upper->connect;
    if (upper->bind) lower->bind = upper->bind;
    if (upper->send) lower->send = upper->send;
    if (upper->sendto) lower->sendto = upper->sendto;
    if (upper->recv) lower->recv = upper->recv;
    if (upper->recvfrom) lower->recvfrom = upper->recvfrom;
    if (upper->closesocket) lower->closesocket = upper->closesocket;
    if (upper->gethostbyname) lower->gethostbyname = upper->gethostbyname;
    if (upper->FakeOrReal) lower->FakeOrReal = upper->FakeOrReal;
    if (upper->GetRealSocket) lower->GetRealSocket = upper->GetRealSocket;
    if (upper->select) lower->select = upper->select;
    return lower;
}

} // extern "C"
