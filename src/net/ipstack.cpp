// The IPSTACK entry points, the construction of the two chains and the error
// model shared by every layer.
#include "net/ipstack.h"

#include "net/net_results.h"
#include "net/proxy_layer.h"
#include "net/ssl_layer.h"
#include "platform/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// Function tables behind the IPSTACK calls. IPSTACKconstruct fills both, and NetLayersReset
// empties them; in between they are shared by every socket, so rebuilding them also changes the
// path of sockets already open.
SocketInterface g_tcpChain;
SocketInterface g_udpChain;
int g_ipstackError = 0;
// Where setsocketerror and getlastsocketerror keep the current error. It may be null, before the
// first call or after a reset, so it is tested before use.
int *g_lastErrorCell = nullptr;

// The socket slot stands for the whole table. Other slots may be null in a chain that is in use,
// which is why the entry points test their own slot.
bool chainEmpty(const SocketInterface &chain) { return chain.socket == nullptr; }

// Each call starts with a clean slate so the cell tells only this call's story.
// The resolver error is cleared too: it is otherwise reset only by a lookup
// that succeeds, and a stale "host not found" would colour every later error.
void beginCall() {
    g_ipstackError = 0;
    // This also undoes a redirection: a cell given to setlasterrorptr holds until the next call
    // that passes through here.
    g_lastErrorCell = &g_ipstackError;
    h_errno = 0;
}

// A chain whose slot is missing answers as the operating system would for a
// socket it does not know.
int missingSlot() {
    // The handle of -1 and the flag keep this away from any real socket; the error goes to the
    // cell and errno.
    setsocketerror(-1, ENOTSOCK, SOCKERR_TO_CELL);
    return -1;
}

} // namespace

extern "C" {

// Plain errno under the Winsock name; it does not consult the error cell, as getlastsocketerror
// does.
int WSAGetLastError(void) { return errno; }

void WSASetLastError(int error) { errno = error; }

void setlasterrorptr(int *cell) { g_lastErrorCell = cell; }

int *getlasterrorptr(void) { return g_lastErrorCell; }

void setsocketerror(int handle, int error, int flags) {
    // The two flags act independently. errno is restored because the setsockopt attempt may change
    // it, and a caller asking for the socket alone expects it untouched.
    if ((flags & SOCKERR_TO_SOCKET) && handle >= 0) {
        // Linux does not let SO_ERROR be set; the attempt is kept for layers
        // that read it back on systems that do.
        int saved = errno;
        (void)::setsockopt(handle, SOL_SOCKET, SO_ERROR, &error, sizeof error);
        errno = saved;
    }
    if (flags & SOCKERR_TO_CELL) {
        // The cell and errno get the same value, so readers of either one agree. Without a cell,
        // errno alone carries the error.
        if (g_lastErrorCell) *g_lastErrorCell = error;
        errno = error;
    }
}

// Merges three sources. A non-zero cell other than EAGAIN wins, so ECONNREFUSED there is returned
// whatever errno holds; with an empty cell errno is returned, after a pending resolver error has
// turned it into 1.
int getlastsocketerror(void) {
    if (h_errno >= 1 && h_errno <= 4) errno = 1;
    int cell = g_lastErrorCell ? *g_lastErrorCell : 0;
    if (cell == 0) return errno;
    // EAGAIN in the cell gives way to a non-zero errno. That value is stored in the cell, so
    // asking again gives the same answer unless it was EAGAIN itself.
    if (cell == EAGAIN) {
        if (errno != 0) {
            *g_lastErrorCell = errno;
            return errno;
        }
        return EAGAIN;
    }
    return cell;
}

int ASOCKgetlastsocketerror(void) { return getlastsocketerror(); }

// Builds the chains from the bottom up: base sockets, then the proxy layer, then SSL for TCP if
// asked for. The order of the steps decides which layer each chain contains. Returns 0, a client
// error translated from the SSL layer, or IPSTACK_RELAY_WITHOUT_COMMON_NAME.
int IPSTACKconstruct(const ProxyCfgData *proxy, const SSLconfig *ssl, const void *, const char *anchorPath) {
    setlasterrorptr(&g_ipstackError);

    ProxyCfgData direct{};
    direct.type = PROXY_TYPE_NONE;
    // Without a proxy record the layer is given an explicit PROXY_TYPE_NONE, so this call always
    // configures it.
    PROXYSetCfg(proxy ? proxy : &direct);

    getBaseSocketInterface(&g_tcpChain);
    // The proxy layer's downstream is a copy of the base functions, made before its own table is
    // chained in. Taken later, it would lead the proxy layer back into itself.
    SocketInterface downstream = g_tcpChain;
    PROXYSetDownstream(&downstream);
    SocketInterface proxyTable;
    clearSocketInterface(&proxyTable);
    PROXYGetSocketInterface(&proxyTable);
    proxyTable.select = nullptr;
    chainSocketInterfaces(&g_tcpChain, &proxyTable);

    // Copied after the proxy layer is in and before SSL is added, so UDP calls never reach the SSL
    // functions. Moving this line below the SSL part would change that.
    g_udpChain = g_tcpChain;

    // Just the value 1 turns SSL on. Otherwise the gateway is recorded as "PLAINTEXT", with port
    // 443 if there is no SSL record, and the chains stay as they are.
    if (!ssl || ssl->useSSL != 1) {
        SSLSetGateway("PLAINTEXT", ssl ? ssl->relayPort : 443, 1);
        return 0;
    }

    // The key store is the "keystore" directory beside the anchor file.
    char keyStore[4096] = "keystore";
    if (anchorPath && *anchorPath) {
        const char *slash = std::strrchr(anchorPath, '/');
        if (slash) {
            // "/opt/app/anchors" gives "/opt/app/keystore" and "/anchors" gives "/keystore"; a
            // name without a slash keeps the relative "keystore".
            int dirLength = static_cast<int>(slash - anchorPath);
            std::snprintf(keyStore, sizeof keyStore, "%.*s/keystore", dirLength, anchorPath);
        }
    }
    uint32_t timeout = proxy && proxy->timeout > 0 ? static_cast<uint32_t>(proxy->timeout) : 0;
    // The steps run until one fails, and the first failing code is the one translated below. The
    // SSL layer receives the address of g_ipstackError, the same cell the IPSTACK calls clear and
    // read.
    int result = SSLEnsureStarted(&g_ipstackError, keyStore, timeout, Os_Delay);
    if (result == 0) result = SSLSetCipherSuites(ssl->cipherSuite);
    if (result == 0) result = SSLSetProtocolVersion(ssl->protocolVersion);
    if (result == 0) result = SSLSetCAs(ssl->caCount ? ssl->caNames : nullptr, ssl->caCount);
    if (result == 0) result = SSLSetRevocationPolicy(ssl->revocationPolicy);
    if (result != 0) return SSLtoclienterror(result);

    // The lower interface is handed over while the chain ends at the proxy layer, so SSL runs on
    // top of the proxy. It has to precede the chaining of the SSL table.
    SSLSetLowerInterface(&g_tcpChain);
    SocketInterface sslTable;
    clearSocketInterface(&sslTable);
    SSLGetInterface(&sslTable);
    // SSL offers no bind or select of its own to the chain, so these two slots are cleared before
    // chaining.
    sslTable.bind = nullptr;
    sslTable.select = nullptr;
    chainSocketInterfaces(&g_tcpChain, &sslTable);

    SSLSetGateway(ssl->relayHost, ssl->relayPort, 1);
    if (SSLIsDistinctGateway() && ssl->commonName[0]) SSLSetCommonName(ssl->commonName);
    SSLSetCredentials(ssl->userName, ssl->password);
    // Asks the layer for the name instead of testing ssl->commonName, because the name is passed
    // on just when it is non-empty and the gateway is distinct.
    if (SSLIsDistinctGateway() && SSLGetCommonName() == nullptr) return IPSTACK_RELAY_WITHOUT_COMMON_NAME;
    return 0;
}

int IPSTACKsocket(int family, int type, int protocol) {
    beginCall();
    // Sockets can be opened before IPSTACKconstruct: an empty chain gets the base functions,
    // without proxy or SSL. The socket calls alone do this; the other entry points report a
    // missing slot.
    if (chainEmpty(g_tcpChain)) getBaseSocketInterface(&g_tcpChain);
    return g_tcpChain.socket(family, type, protocol);
}

// The pattern of the calls below: clear the last error, go through the chain's slot, or fail with
// -1 and ENOTSOCK if there is none.
int IPSTACKconnect(int handle, const struct sockaddr *address, int addressLength) {
    beginCall();
    return g_tcpChain.connect ? g_tcpChain.connect(handle, address, addressLength) : missingSlot();
}

int IPSTACKbind(int handle, const struct sockaddr *address, int addressLength) {
    beginCall();
    return g_tcpChain.bind ? g_tcpChain.bind(handle, address, addressLength) : missingSlot();
}

int IPSTACKsend(int handle, const void *data, int length, int flags) {
    beginCall();
    return g_tcpChain.send ? g_tcpChain.send(handle, data, length, flags) : missingSlot();
}

int IPSTACKsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                  int addressLength) {
    beginCall();
    return g_tcpChain.sendto ? g_tcpChain.sendto(handle, data, length, flags, address, addressLength) : missingSlot();
}

int IPSTACKrecv(int handle, void *buffer, int size, int flags) {
    beginCall();
    return g_tcpChain.recv ? g_tcpChain.recv(handle, buffer, size, flags) : missingSlot();
}

int IPSTACKrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source, int *inOutAddressLength) {
    beginCall();
    return g_tcpChain.recvfrom ? g_tcpChain.recvfrom(handle, buffer, size, flags, source, inOutAddressLength)
                               : missingSlot();
}

int IPSTACKclosesocket(int handle) {
    beginCall();
    return g_tcpChain.closesocket ? g_tcpChain.closesocket(handle) : missingSlot();
}

struct hostent *IPSTACKgethostbyname(const char *name) {
    beginCall();
    if (!g_tcpChain.gethostbyname) {
        missingSlot();
        return nullptr;
    }
    return g_tcpChain.gethostbyname(name);
}

// A missing slot gives null without recording an error, unlike the socket calls.
const char *IPSTACKFakeOrReal(const void *address) {
    beginCall();
    return g_tcpChain.FakeOrReal ? g_tcpChain.FakeOrReal(address) : nullptr;
}

int IPSTACKGetRealSocket(int handle) {
    beginCall();
    // Without a layer that maps handles, the handle is already the real one.
    return g_tcpChain.GetRealSocket ? g_tcpChain.GetRealSocket(handle) : handle;
}

int IPSTACKUDPsocket(int family, int type, int protocol) {
    beginCall();
    // The protocol must be named: 0, which the system would accept for a datagram socket, is
    // refused. The error goes to the cell alone, which IPSTACKGetLastError reads before errno.
    if (protocol != IPPROTO_UDP) {
        g_ipstackError = ESOCKTNOSUPPORT;
        return -1;
    }
    if (chainEmpty(g_udpChain)) getBaseSocketInterface(&g_udpChain);
    return g_udpChain.socket(family, type, protocol);
}

// The UDP calls mirror the TCP ones over g_udpChain.
int IPSTACKUDPconnect(int handle, const struct sockaddr *address, int addressLength) {
    beginCall();
    return g_udpChain.connect ? g_udpChain.connect(handle, address, addressLength) : missingSlot();
}

int IPSTACKUDPbind(int handle, const struct sockaddr *address, int addressLength) {
    beginCall();
    return g_udpChain.bind ? g_udpChain.bind(handle, address, addressLength) : missingSlot();
}

int IPSTACKUDPsend(int handle, const void *data, int length, int flags) {
    beginCall();
    return g_udpChain.send ? g_udpChain.send(handle, data, length, flags) : missingSlot();
}

int IPSTACKUDPsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                     int addressLength) {
    beginCall();
    return g_udpChain.sendto ? g_udpChain.sendto(handle, data, length, flags, address, addressLength) : missingSlot();
}

int IPSTACKUDPrecv(int handle, void *buffer, int size, int flags) {
    beginCall();
    return g_udpChain.recv ? g_udpChain.recv(handle, buffer, size, flags) : missingSlot();
}

int IPSTACKUDPrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source,
                       int *inOutAddressLength) {
    beginCall();
    return g_udpChain.recvfrom ? g_udpChain.recvfrom(handle, buffer, size, flags, source, inOutAddressLength)
                               : missingSlot();
}

int IPSTACKUDPclosesocket(int handle) {
    beginCall();
    return g_udpChain.closesocket ? g_udpChain.closesocket(handle) : missingSlot();
}

// Reads g_ipstackError directly, so it ignores a cell set through setlasterrorptr and has none of
// the resolver or EAGAIN handling of getlastsocketerror.
int IPSTACKGetLastError(void) { return g_ipstackError != 0 ? g_ipstackError : errno; }

int IPSTACKSetLastError(int error) {
    // errno is not touched; storing 0 makes IPSTACKGetLastError return errno again.
    g_ipstackError = error;
    return error;
}

// The caller gets copies, which don't follow a later construct or reset; either pointer may be
// null.
void IPSTACKGetChains(SocketInterface *tcp, SocketInterface *udp) {
    if (tcp) *tcp = g_tcpChain;
    if (udp) *udp = g_udpChain;
}

void NetLayersReset(void) {
    clearSocketInterface(&g_tcpChain);
    clearSocketInterface(&g_udpChain);
    g_ipstackError = 0;
    // Until the next IPSTACK call or construct sets the cell again, setsocketerror can record
    // errors in errno alone.
    g_lastErrorCell = nullptr;
    PROXYLayerReset();
    SSLLayerReset();
}

int AsockLoad(const VlmAsockCallTable **out) {
    // The entries are matched to the members of VlmAsockCallTable by position, so the order must
    // follow the struct; two swapped functions of the same type would still compile. The table is
    // static, so the caller never frees it.
    static const VlmAsockCallTable table = {
        PROXYsocket,         PROXYconnect,        PROXYbind,
        PROXYsend,           PROXYsendto,         PROXYrecv,
        PROXYrecvfrom,       PROXYclosesocket,    PROXYgethostbyname,
        PROXYHostnameFromFakeIP, PROXYGetCurrentSocket, PROXYSetCfg,
        PROXYGetCfg,         PROXYTestSocket,     PROXYSetDownstream,
        PROXYGetSocketInterface, IPSTACKsocket,   IPSTACKconnect,
        IPSTACKbind,         IPSTACKsend,         IPSTACKsendto,
        IPSTACKrecv,         IPSTACKrecvfrom,     IPSTACKclosesocket,
        IPSTACKgethostbyname, IPSTACKFakeOrReal,  IPSTACKGetRealSocket,
        IPSTACKUDPsocket,    IPSTACKUDPconnect,   IPSTACKUDPbind,
        IPSTACKUDPsend,      IPSTACKUDPsendto,    IPSTACKUDPrecv,
        IPSTACKUDPrecvfrom,  IPSTACKUDPclosesocket, IPSTACKconstruct,
        IPSTACKGetLastError, IPSTACKSetLastError, SSLGetStrengthRange,
        SSLGetCommonName,    SSLSetCommonName,    SSLIsDistinctGateway,
        SSLSetGateway,
    };
    if (!out) return 3;
    *out = &table;
    return 0;
}

} // extern "C"
