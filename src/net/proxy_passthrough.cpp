// The proxy layer as a pass-through: every slot hands the call to the
// downstream interface unchanged, so a configured proxy is recorded but
// traffic goes direct. Its own implementation replaces this file.
#include "net/ipstack.h"
#include "net/proxy_layer.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ProxyCfgData g_proxyCfg{};
SocketInterface g_downstream{};
bool g_haveDownstream = false;

const SocketInterface &down() {
    if (!g_haveDownstream) {
        getBaseSocketInterface(&g_downstream);
        g_haveDownstream = true;
    }
    return g_downstream;
}

} // namespace

extern "C" {

int PROXYsocket(int family, int type, int protocol) { return down().socket(family, type, protocol); }

int PROXYconnect(int handle, const struct sockaddr *address, int addressLength) {
    return down().connect(handle, address, addressLength);
}

int PROXYbind(int handle, const struct sockaddr *address, int addressLength) {
    return down().bind(handle, address, addressLength);
}

int PROXYsend(int handle, const void *data, int length, int flags) { return down().send(handle, data, length, flags); }

int PROXYsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                int addressLength) {
    return down().sendto(handle, data, length, flags, address, addressLength);
}

int PROXYrecv(int handle, void *buffer, int size, int flags) { return down().recv(handle, buffer, size, flags); }

int PROXYrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source, int *inOutAddressLength) {
    return down().recvfrom(handle, buffer, size, flags, source, inOutAddressLength);
}

int PROXYclosesocket(int handle) { return down().closesocket(handle); }

struct hostent *PROXYgethostbyname(const char *name) { return down().gethostbyname(name); }

const char *PROXYHostnameFromFakeIP(const void *address) {
    return down().FakeOrReal ? down().FakeOrReal(address) : nullptr;
}

int PROXYGetCurrentSocket(int handle) { return down().GetRealSocket ? down().GetRealSocket(handle) : handle; }

int PROXYSetCfg(const ProxyCfgData *configuration) {
    if (!configuration) return 1;
    g_proxyCfg = *configuration;
    if (g_proxyCfg.type == PROXY_TYPE_NOT_SET) g_proxyCfg.type = PROXY_TYPE_NONE;
    if (g_proxyCfg.timeout == 0) g_proxyCfg.timeout = 30000;
    getBaseSocketInterface(&g_downstream);
    g_haveDownstream = true;
    return 0;
}

int PROXYGetCfg(ProxyCfgData *destination) {
    if (!destination) return 1;
    *destination = g_proxyCfg;
    return 0;
}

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

int PROXYSetDownstream(const SocketInterface *table) {
    if (!table) return 1;
    if (!g_haveDownstream) {
        g_downstream = *table;
        g_haveDownstream = true;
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
    table->select = nullptr;
    return table;
}

} // extern "C"
