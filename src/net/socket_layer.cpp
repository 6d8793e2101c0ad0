// Dispatch through a chain of socket layers, with pass-through defaults.
#include "net/socket_layer.h"

#include <cerrno>
#include <cstddef>

namespace {

// Routes each socket operation to the first layer in a linked chain that implements it. The
// SocketLayer functions use provider to walk down from the given layer, then call the slot found
// with the layer that owns it. A table layer, set up by SocketTableLayerInit, normally ends the
// chain and turns such calls into calls through a plain SocketInterface. Where nobody implements
// an operation, most calls fail with -1 and ENOTSOCK, while the two address and handle queries
// fall back to a neutral answer.
int missing() {
    errno = ENOTSOCK;
    return -1;
}

// The first layer from here down whose type fills the slot.
template <typename Slot>
SocketLayer *provider(SocketLayer *layer, Slot SocketLayerType::*slot) {
    while (layer && !(layer->type && layer->type->*slot)) layer = layer->next;
    // Null when the chain is empty or no layer fills the slot. Layers without a type are skipped.
    return layer;
}

int tableSocket(SocketLayer *l, int family, int type, int protocol) {
    // The cast needs the layer to sit at the very start of SocketTableLayer. It holds because
    // kTableLayerType is attached only to such objects, by SocketTableLayerInit.
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.socket ? t.socket(family, type, protocol) : missing();
}
int tableConnect(SocketLayer *l, int h, const sockaddr *a, int n) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.connect ? t.connect(h, a, n) : missing();
}
int tableBind(SocketLayer *l, int h, const sockaddr *a, int n) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.bind ? t.bind(h, a, n) : missing();
}
int tableSend(SocketLayer *l, int h, const void *d, int n, int f) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.send ? t.send(h, d, n, f) : missing();
}
int tableSendTo(SocketLayer *l, int h, const void *d, int n, int f, const sockaddr *a, int an) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.sendto ? t.sendto(h, d, n, f, a, an) : missing();
}
int tableRecv(SocketLayer *l, int h, void *b, int n, int f) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.recv ? t.recv(h, b, n, f) : missing();
}
int tableRecvFrom(SocketLayer *l, int h, void *b, int n, int f, sockaddr *s, int *sn) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.recvfrom ? t.recvfrom(h, b, n, f, s, sn) : missing();
}
int tableClose(SocketLayer *l, int h) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.closesocket ? t.closesocket(h) : missing();
}
hostent *tableGetHostByName(SocketLayer *l, const char *name) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    if (t.gethostbyname) return t.gethostbyname(name);
    // Called for errno alone; its -1 does not fit a pointer result.
    missing();
    return nullptr;
}
// An empty slot is not an error here: null says that the address has no name, and errno is left
// alone.
const char *tableFakeOrReal(SocketLayer *l, const void *a) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.FakeOrReal ? t.FakeOrReal(a) : nullptr;
}
int tableGetRealSocket(SocketLayer *l, int h) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    // Without an entry the handle counts as the real socket, matching the base table's behaviour.
    return t.GetRealSocket ? t.GetRealSocket(h) : h;
}
int tableSelect(SocketLayer *l, int c, fd_set *r, fd_set *w, fd_set *e, timeval *tv) {
    auto &t = reinterpret_cast<SocketTableLayer *>(l)->table;
    return t.select ? t.select(c, r, w, e, tv) : missing();
}

// Positional, so the order must follow the members of SocketLayerType. No slot is null, so a walk
// always stops at a table layer, even if its table lacks the function; layers linked below it are
// not reached.
const SocketLayerType kTableLayerType = {
    "table",       tableSocket,        tableConnect,    tableBind,          tableSend,
    tableSendTo,   tableRecv,          tableRecvFrom,   tableClose,         tableGetHostByName,
    tableFakeOrReal, tableGetRealSocket, tableSelect,
};

} // namespace

extern "C" {

int SocketLayerSocket(SocketLayer *layer, int family, int type, int protocol) {
    SocketLayer *p = provider(layer, &SocketLayerType::socket);
    // Passes p, the layer that was found, rather than the one the caller gave, so the function can
    // reach its own data and the layers below it.
    return p ? p->type->socket(p, family, type, protocol) : missing();
}

int SocketLayerConnect(SocketLayer *layer, int handle, const struct sockaddr *address, int addressLength) {
    SocketLayer *p = provider(layer, &SocketLayerType::connect);
    return p ? p->type->connect(p, handle, address, addressLength) : missing();
}

int SocketLayerBind(SocketLayer *layer, int handle, const struct sockaddr *address, int addressLength) {
    SocketLayer *p = provider(layer, &SocketLayerType::bind);
    return p ? p->type->bind(p, handle, address, addressLength) : missing();
}

int SocketLayerSend(SocketLayer *layer, int handle, const void *data, int length, int flags) {
    SocketLayer *p = provider(layer, &SocketLayerType::send);
    return p ? p->type->send(p, handle, data, length, flags) : missing();
}

int SocketLayerSendTo(SocketLayer *layer, int handle, const void *data, int length, int flags,
                      const struct sockaddr *address, int addressLength) {
    // Slots are looked up one by one, so a layer may fill sendto and leave send to a layer further
    // down.
    SocketLayer *p = provider(layer, &SocketLayerType::sendto);
    return p ? p->type->sendto(p, handle, data, length, flags, address, addressLength) : missing();
}

int SocketLayerRecv(SocketLayer *layer, int handle, void *buffer, int size, int flags) {
    SocketLayer *p = provider(layer, &SocketLayerType::recv);
    return p ? p->type->recv(p, handle, buffer, size, flags) : missing();
}

int SocketLayerRecvFrom(SocketLayer *layer, int handle, void *buffer, int size, int flags, struct sockaddr *source,
                        int *inOutAddressLength) {
    SocketLayer *p = provider(layer, &SocketLayerType::recvfrom);
    // The source and length pointers go through unchecked; handling null is up to the layer that
    // is found.
    return p ? p->type->recvfrom(p, handle, buffer, size, flags, source, inOutAddressLength) : missing();
}

int SocketLayerClose(SocketLayer *layer, int handle) {
    SocketLayer *p = provider(layer, &SocketLayerType::closesocket);
    return p ? p->type->closesocket(p, handle) : missing();
}

// Fails with null and ENOTSOCK in errno. h_errno is not set on that path, so it says nothing about
// this failure.
struct hostent *SocketLayerGetHostByName(SocketLayer *layer, const char *name) {
    SocketLayer *p = provider(layer, &SocketLayerType::gethostbyname);
    if (p) return p->type->gethostbyname(p, name);
    missing();
    return nullptr;
}

// Null has two readings the caller cannot tell apart: no layer answers the question, or one did
// and knows no name.
const char *SocketLayerFakeOrReal(SocketLayer *layer, const void *address) {
    SocketLayer *p = provider(layer, &SocketLayerType::FakeOrReal);
    return p ? p->type->FakeOrReal(p, address) : nullptr;
}

// Falls back to the handle itself, so the result is usable even with an empty chain.
int SocketLayerGetRealSocket(SocketLayer *layer, int handle) {
    SocketLayer *p = provider(layer, &SocketLayerType::GetRealSocket);
    return p ? p->type->GetRealSocket(p, handle) : handle;
}

int SocketLayerSelect(SocketLayer *layer, int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                      struct timeval *timeout) {
    // One layer handles the whole call, whatever sockets the sets contain.
    SocketLayer *p = provider(layer, &SocketLayerType::select);
    return p ? p->type->select(p, count, readSet, writeSet, exceptSet, timeout) : missing();
}

// Prepares out as the bottom of a chain. The table is copied, so later changes to the caller's
// table have no effect here. A null table leaves the slots empty: socket calls then fail with
// ENOTSOCK, while the name query gives null and the handle query the handle.
void SocketTableLayerInit(SocketTableLayer *out, const SocketInterface *table) {
    if (!out) return;
    out->layer.type = &kTableLayerType;
    // Cuts any earlier link, so a layer meant to go below has to be attached after this call.
    out->layer.next = nullptr;
    if (table)
        out->table = *table;
    else
        out->table = SocketInterface{};
}

} // extern "C"
