// The SSL layer's gateway and policy state without an SSL library behind it:
// the gateway, common name and credentials are kept as the chain sets them,
// and starting SSL fails as "library not loadable", so a connection that asks
// for SSL never goes out in the clear. As a socket layer its type overrides
// nothing: once chained, every call passes to the layer below. Its own
// implementation replaces this.
#include "net/ssl_layer.h"

#include "net/socket_layer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the gateway, common name and credentials in globals and exposes a socket table whose
// functions all hand their arguments to one static layer. SSLSetLowerInterface fills the lower end
// of that layer, and SSLGetInterface then gives callers the table that leads into it. Data passes
// through unchanged. The setters follow the same rules for defaults and precedence as the
// library-backed state, but no value goes on to a library.
std::string g_gateway = "*";
uint16_t g_gatewayPort = 443;
bool g_gatewayByConfiguration = false;
std::string g_commonName;
bool g_haveCommonName = false;
std::string g_user;
std::string g_password;
int g_cipherSuite = 2;
int g_protocolVersion = 3;
int g_revocationPolicy = 0;

// With a name and no functions of its own, the type leaves each call to the layer linked beneath
// it.
const SocketLayerType kPassThrough = {"ssl (pass-through)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
SocketTableLayer g_lower{};
// Linked by address to the layer inside g_lower, so refilling or resetting g_lower takes effect
// without linking again.
SocketLayer g_layer{&kPassThrough, &g_lower.layer};

// Entries of a socket table carry no layer argument, so this wrapper and those below supply
// g_layer as the starting point.
int sslSocket(int family, int type, int protocol) { return SocketLayerSocket(&g_layer, family, type, protocol); }
int sslConnect(int h, const sockaddr *a, int n) { return SocketLayerConnect(&g_layer, h, a, n); }
int sslSend(int h, const void *d, int n, int f) { return SocketLayerSend(&g_layer, h, d, n, f); }
int sslSendTo(int h, const void *d, int n, int f, const sockaddr *a, int an) {
    return SocketLayerSendTo(&g_layer, h, d, n, f, a, an);
}
int sslRecv(int h, void *b, int n, int f) { return SocketLayerRecv(&g_layer, h, b, n, f); }
int sslRecvFrom(int h, void *b, int n, int f, sockaddr *s, int *sn) {
    return SocketLayerRecvFrom(&g_layer, h, b, n, f, s, sn);
}
int sslClose(int h) { return SocketLayerClose(&g_layer, h); }
hostent *sslGetHostByName(const char *name) { return SocketLayerGetHostByName(&g_layer, name); }
const char *sslFakeOrReal(const void *a) { return SocketLayerFakeOrReal(&g_layer, a); }
int sslGetRealSocket(int h) { return SocketLayerGetRealSocket(&g_layer, h); }

bool distinct() { return g_gateway != "*"; }

bool isDottedAddress(const char *name) {
    unsigned a, b, c, d;
    char tail;
    return std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4;
}

} // namespace

extern "C" {

int SSLEnsureStarted(int *, const char *, uint32_t, SSLDelayFn) {
    g_revocationPolicy = 1;
    g_user.clear();
    g_password.clear();
    // The same code a failed library load gives. The revocation value and the cleared credentials
    // above match what a failed start leaves behind.
    return 6;
}

int SSLSetCipherSuites(int selector) {
    // 0, 1 and 2 are kept; anything else, such as -1 or 9, is stored as 3.
    g_cipherSuite = selector >= 0 && selector <= 2 ? selector : 3;
    return 0;
}

int SSLSetProtocolVersion(int selector) {
    // Only the low two bits count, so 5 is stored as 1.
    g_protocolVersion = selector & 3;
    return 0;
}

int SSLSetCAs(char **, uint16_t) { return 0; }

int SSLSetRevocationPolicy(int value) {
    g_revocationPolicy = value;
    return 0;
}

int SSLSetCommonName(const char *name) {
    int answer = 0;
    // The answer does not decide what is stored: a dotted address or a name without a dot gives 3
    // and is still kept.
    if (!name || isDottedAddress(name) || !std::strchr(name, '.')) answer = 3;
    g_haveCommonName = name != nullptr;
    g_commonName = name ? std::string(name).substr(0, 511) : std::string();
    return answer;
}

const char *SSLGetCommonName(void) { return g_haveCommonName ? g_commonName.c_str() : nullptr; }

int SSLSetGateway(const char *host, uint16_t port, int setByConfiguration) {
    // A real host from configuration wins over later calls that do not come from configuration;
    // they report success and change nothing.
    if (g_gatewayByConfiguration && distinct() && !setByConfiguration) return 0;
    g_gateway = host && *host ? std::string(host).substr(0, 511) : std::string("*");
    // Port 0 asks for the default, 443.
    g_gatewayPort = port ? port : 443;
    g_gatewayByConfiguration = setByConfiguration != 0;
    if (distinct()) SSLSetCommonName(g_gateway.c_str());
    return 0;
}

int SSLIsDistinctGateway(void) {
    if (g_gateway.empty()) g_gateway.push_back('*');
    return distinct() ? 1 : 0;
}

int SSLSetCredentials(const char *user, const char *password) {
    g_user = user ? user : "";
    g_password = password ? password : "";
    return 0;
}

// 0 is also what the library-backed version answers before it has started.
int SSLGetStrengthRange(void) { return 0; }

int SSLtoclienterror(int result) { return result + 1200; }

int SSLSetLowerInterface(const SocketInterface *table) {
    SocketTableLayerInit(&g_lower, table);
    return 0;
}

SocketInterface *SSLGetInterface(SocketInterface *table) {
    // A null table is handed straight back. Otherwise only the entries assigned below change; the
    // rest of the caller's table stays as it was.
    if (!table) return table;
    table->socket = sslSocket;
    table->connect = sslConnect;
    table->send = sslSend;
    table->sendto = sslSendTo;
    table->recv = sslRecv;
    table->recvfrom = sslRecvFrom;
    table->closesocket = sslClose;
    table->gethostbyname = sslGetHostByName;
    table->FakeOrReal = sslFakeOrReal;
    table->GetRealSocket = sslGetRealSocket;
    return table;
}

void SSLLayerReset(void) {
    // Drops the lower table as well, so SSLSetLowerInterface has to be called again before the
    // chain is used.
    g_lower = SocketTableLayer{};
    g_gateway = "*";
    g_gatewayPort = 443;
    g_gatewayByConfiguration = false;
    g_commonName.clear();
    g_haveCommonName = false;
    g_user.clear();
    g_password.clear();
    g_cipherSuite = 2;
    g_protocolVersion = 3;
    g_revocationPolicy = 0;
}

const char *SSLGetGateway(void) { return g_gateway.c_str(); }

} // extern "C"
