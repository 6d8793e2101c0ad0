// A layer of the socket chain: a type record of operations with a name, and
// an instance that points at the layer below it.
//
// Every layer answers the twelve operations of a SocketInterface. A slot the
// type leaves null passes the call, unchanged, to the layer below; a layer
// therefore fills only the operations it changes (the proxy layer routes
// connect, bind and the traffic of proxied sockets; the SSL layer wraps the
// traffic of its sockets). The chain as the browse code and the IPSTACK entry
// points see it stays the twelve-slot SocketInterface: each layer publishes
// entry points that call into its instance.
//
// Contracts, written once for every layer:
// - socket: creates a handle of the given family, type and protocol; -1 and
//   an error number on failure. The handle stays a plain descriptor number.
// - connect, bind: Berkeley semantics; 0 or -1 with an error number.
// - send, sendto, recv, recvfrom: bytes moved, 0 at the end of a stream, or
//   -1 with an error number. A layer may answer sendto for a stream socket
//   as send.
// - closesocket: releases the handle and whatever the layer keeps for it;
//   0 or -1.
// - gethostbyname: a host entry that stays valid until the next lookup, or
//   null with the resolver error set.
// - FakeOrReal: the name behind a fake address issued by this layer, else
//   the answer of the layer below (each layer owns its own range).
// - GetRealSocket: the operating-system descriptor carrying the handle now.
// - select: the operating system's select over real descriptors.
// A layer that calls the layer below does so through the SocketLayer calls
// (SocketLayerConnect(layer->next, ...)), never through its own entry
// points, so that the chain is walked once, downwards.
// Errors go into errno and, through setsocketerror, the last-error cell.
#pragma once

#include "common/socket_interface.h"

#include <sys/select.h>

extern "C" {

struct SocketLayer;

struct SocketLayerType {
    const char *name;
    int (*socket)(SocketLayer *layer, int family, int type, int protocol);
    int (*connect)(SocketLayer *layer, int handle, const struct sockaddr *address, int addressLength);
    int (*bind)(SocketLayer *layer, int handle, const struct sockaddr *address, int addressLength);
    int (*send)(SocketLayer *layer, int handle, const void *data, int length, int flags);
    int (*sendto)(SocketLayer *layer, int handle, const void *data, int length, int flags,
                  const struct sockaddr *address, int addressLength);
    int (*recv)(SocketLayer *layer, int handle, void *buffer, int size, int flags);
    int (*recvfrom)(SocketLayer *layer, int handle, void *buffer, int size, int flags, struct sockaddr *source,
                    int *inOutAddressLength);
    int (*closesocket)(SocketLayer *layer, int handle);
    struct hostent *(*gethostbyname)(SocketLayer *layer, const char *name);
    const char *(*FakeOrReal)(SocketLayer *layer, const void *address);
    int (*GetRealSocket)(SocketLayer *layer, int handle);
    int (*select)(SocketLayer *layer, int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                  struct timeval *timeout);
};

struct SocketLayer {
    const SocketLayerType *type;
    SocketLayer *next;   // the layer below; null only under the bottom layer
};

// The layer's operation, or the pass-through to the layer below when the
// type leaves the slot null. A chain that ends without the operation answers
// as the operating system does for a handle it does not know (88, -1; null
// for lookups; the handle itself for GetRealSocket).
int SocketLayerSocket(SocketLayer *layer, int family, int type, int protocol);
int SocketLayerConnect(SocketLayer *layer, int handle, const struct sockaddr *address, int addressLength);
int SocketLayerBind(SocketLayer *layer, int handle, const struct sockaddr *address, int addressLength);
int SocketLayerSend(SocketLayer *layer, int handle, const void *data, int length, int flags);
int SocketLayerSendTo(SocketLayer *layer, int handle, const void *data, int length, int flags,
                      const struct sockaddr *address, int addressLength);
int SocketLayerRecv(SocketLayer *layer, int handle, void *buffer, int size, int flags);
int SocketLayerRecvFrom(SocketLayer *layer, int handle, void *buffer, int size, int flags, struct sockaddr *source,
                        int *inOutAddressLength);
int SocketLayerClose(SocketLayer *layer, int handle);
struct hostent *SocketLayerGetHostByName(SocketLayer *layer, const char *name);
const char *SocketLayerFakeOrReal(SocketLayer *layer, const void *address);
int SocketLayerGetRealSocket(SocketLayer *layer, int handle);
int SocketLayerSelect(SocketLayer *layer, int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                      struct timeval *timeout);

// A bottom layer over a twelve-slot table (a copy is kept): how a layer is
// given the chain below it. A null slot of the table answers as a missing
// operation (see above).
struct SocketTableLayer {
    SocketLayer layer;
    SocketInterface table;
};
void SocketTableLayerInit(SocketTableLayer *out, const SocketInterface *table);

} // extern "C"
