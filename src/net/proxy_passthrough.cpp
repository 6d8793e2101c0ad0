// The proxy layer as a pass-through: its type overrides no operation, so
// every call goes to the downstream layer unchanged and a configured proxy
// is recorded but traffic goes direct. Its own implementation replaces this.
#include "net/ipstack.h"
#include "net/proxy_layer.h"
#include "net/socket_layer.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Forwards socket calls to whichever table sits below. The PROXY functions fetch the chain through
// layer(), which installs the base table on first use; the dispatchers then skip this type's null
// slots and land on g_downstream. The configuration and the downstream table are shared globals.
// PROXYSetCfg puts the base table back, so a caller's own table has to be given after it, not
// before.
const SocketLayerType kPassThrough = {"proxy (pass-through)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

ProxyCfgData g_proxyCfg{};
SocketTableLayer g_downstream{};
// The base interface stands in until the chain hands over its own table;
// an explicitly given table is kept until the next configuration.
enum class Downstream { None, Base, Given } g_downstreamState = Downstream::None;
// Linked once to the address of g_downstream.layer, so g_downstream must be refilled in place;
// refilling needs no relinking.
SocketLayer g_layer{&kPassThrough, &g_downstream.layer};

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

} // namespace

extern "C" {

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

int PROXYGetCurrentSocket(int handle) { return SocketLayerGetRealSocket(layer(), handle); }

// Stores a copy with defaults filled in: a timeout of 0 becomes 30000, and a type that is not set
// becomes PROXY_TYPE_NONE. Null returns 1 and changes nothing.
int PROXYSetCfg(const ProxyCfgData *configuration) {
    if (!configuration) return 1;
    g_proxyCfg = *configuration;
    if (g_proxyCfg.type == PROXY_TYPE_NOT_SET) g_proxyCfg.type = PROXY_TYPE_NONE;
    if (g_proxyCfg.timeout == 0) g_proxyCfg.timeout = 30000;
    // Drops a table given earlier and lets the next PROXYSetDownstream take effect again.
    useBase();
    return 0;
}

int PROXYGetCfg(ProxyCfgData *destination) {
    if (!destination) return 1;
    *destination = g_proxyCfg;
    return 0;
}

// Probes by opening a socket and closing it at once. errno is put back on both paths, so the
// answer is in the return value alone.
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

// The first table given after a configuration wins; a later one is ignored but still returns 0.
// The table must lead to the layer below: one filled by PROXYGetSocketInterface would make its
// calls re-enter themselves.
int PROXYSetDownstream(const SocketInterface *table) {
    if (!table) return 1;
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
    // Left null so that chainSocketInterfaces keeps the select of the table underneath.
    table->select = nullptr;
    return table;
}

void PROXYLayerReset(void) {
    g_proxyCfg = ProxyCfgData{};
    g_downstream = SocketTableLayer{};
    // With the state back at None, the next PROXY call reinstalls the base table through layer().
    g_downstreamState = Downstream::None;
}

} // extern "C"
