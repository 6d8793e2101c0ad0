// The socket interface: twelve operation pointers in a fixed slot order, the
// shape shared by every layer of the socket chain (plain IP, proxy, SSL).
//
// Contract: handles are plain signed integers (-1 is failure) that stay valid
// descriptor numbers; a null slot means "this layer does not provide the
// operation" and, when chained, leaves the layer below in charge. Errors are
// reported through errno and the last-error cell (net/ipstack.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/select.h>
#include <sys/types.h>

struct sockaddr;
struct hostent;

extern "C" {

typedef int (*SockSocketFn)(int family, int type, int protocol);
typedef int (*SockConnectFn)(int handle, const struct sockaddr *address, int addressLength);
typedef int (*SockBindFn)(int handle, const struct sockaddr *address, int addressLength);
typedef int (*SockSendFn)(int handle, const void *data, int length, int flags);
typedef int (*SockSendToFn)(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                            int addressLength);
typedef int (*SockRecvFn)(int handle, void *buffer, int size, int flags);
typedef int (*SockRecvFromFn)(int handle, void *buffer, int size, int flags, struct sockaddr *source,
                              int *inOutAddressLength);
typedef int (*SockCloseFn)(int handle);
typedef struct hostent *(*SockGetHostByNameFn)(const char *name);
// Answers the host name behind a fake IPv4 address (4 bytes, network order)
// issued by a layer, or null when the address is real.
typedef const char *(*SockFakeOrRealFn)(const void *address);
// The operating-system descriptor that currently carries a handle.
typedef int (*SockGetRealSocketFn)(int handle);
typedef int (*SockSelectFn)(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, struct timeval *timeout);

struct SocketInterface {
    SockSocketFn socket;                 // 1
    SockConnectFn connect;               // 2
    SockBindFn bind;                     // 3
    SockSendFn send;                     // 4
    SockSendToFn sendto;                 // 5
    SockRecvFn recv;                     // 6
    SockRecvFromFn recvfrom;             // 7
    SockCloseFn closesocket;             // 8
    SockGetHostByNameFn gethostbyname;   // 9
    SockFakeOrRealFn FakeOrReal;         // 10
    SockGetRealSocketFn GetRealSocket;   // 11
    SockSelectFn select;                 // 12
};

enum { SOCKET_INTERFACE_SLOTS = 12 };

} // extern "C"
