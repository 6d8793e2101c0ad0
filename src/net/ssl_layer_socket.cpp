// The SSL socket layer: stream sockets whose traffic goes through the SSL
// library, chained over the proxy layer. Every wait is bounded: the handshake
// and a peer that does not read by the handshake time-out, reads by the
// caller's own polling (an empty read is "would block").
#include "net/ssl_layer_impl.h"

#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/socket_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace qz::net::ssl;

namespace {

// How far the conversation has come. PutData and GetData move a record forward one step at a time
// as they see traffic pass; no step leads back.
enum Phase { kNone = 0, kHelloSent = 1, kServerSeen = 2, kDataSent = 3, kDataReceived = 4 };

// The state of one SSL socket. Operations hold it through a shared pointer of their own, so the
// raw pointer given to the library's callbacks stays valid during the call even when the map
// entries go.
struct Record {
    int handle = -1;       // the caller's handle, as the layer below knows it
    int descriptor = -1;   // the operating-system descriptor carrying it
    int family = 0, type = 0, protocol = 0;
    void *context = nullptr;
    std::vector<uint8_t> plain;   // decrypted, not yet handed out
    // The bytes of plain from here on are unread; readPos equal to the size means nothing is
    // buffered.
    size_t readPos = 0;
    bool handshakeStarted = false;
    bool connected = false;
    bool endOfStream = false;
    // Set when the layer below reports the end of the stream. It turns a failed handshake into a
    // connection error and keeps LayerClose from calling the library's close.
    bool peerClosed = false;
    int phase = kNone;
    // Empty reads in a row during the handshake, each worth 10 ms.
    uint32_t waits = 0;
    // The caller's handle once connect has found the traffic on another descriptor; -1 until then.
    int aliasOf = -1;
};

SocketTableLayer g_lower{};
std::map<int, std::shared_ptr<Record>> g_records;   // by handle, and by descriptor when they differ

// Fake addresses 0.0.0.2 to 0.0.0.127 for the names the layer has seen.
std::vector<std::string> g_fakeNames;
// One static host entry serves the fake answers, so each one overwrites the answer before it.
hostent g_entry{};
in_addr g_entryAddress{};
char *g_entryList[2] = {nullptr, nullptr};
char g_entryName[66];

SocketLayer *Below() { return &g_lower.layer; }

std::shared_ptr<Record> Find(int handle) {
    auto it = g_records.find(handle);
    return it == g_records.end() ? nullptr : it->second;
}

// Takes the record out under every number it is filed by, then destroys its context; the socket
// itself stays open. The argument must not refer to a map element, since erasing that element
// would destroy it. A second call for the same record does nothing, because the context is null by
// then.
void Forget(const std::shared_ptr<Record> &r) {
    for (auto it = g_records.begin(); it != g_records.end();) {
        if (it->second == r) it = g_records.erase(it);
        else ++it;
    }
    if (r->context) {
        auto destroy = Slot<SslDestroyContextFn>(Table(), SSL_SLOT_DESTROY_CONTEXT);
        if (destroy) destroy(&r->context);
        r->context = nullptr;
    }
}

int Fail(int error) {
    setsocketerror(-1, error, SOCKERR_TO_CELL);
    return -1;
}

// The library's failure, with its details kept for the error display.
int LibraryFail(int result) {
    SslErrorFetchDetails(Table());
    return Fail(NETERR_SSL_LIBRARY_BASE + result);
}

const char *FakeName(uint32_t networkAddress) {
    uint32_t a = ntohl(networkAddress);
    if (a < 2 || a > 127) return nullptr;
    size_t index = a - 2;
    return index < g_fakeNames.size() ? g_fakeNames[index].c_str() : nullptr;
}

bool LocalName(const char *name) {
    // The zeroed buffer and the size less one keep the text terminated even if the host name is
    // cut.
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0 && std::strcmp(host, name) == 0) return true;
    return std::strcmp(name, "localhost") == 0;
}

// ---- data functions handed to the library ----

int GetData(void *buffer, int size, int *received, void *user) {
    auto *r = static_cast<Record *>(user);
    *received = 0;
    // Reads by the caller's handle, the number the layer below knows, even when the bytes travel
    // on another descriptor.
    int n = SocketLayerRecv(Below(), r->handle, buffer, size, 0);
    if (n > 0) {
        *received = n;
        if (r->phase == kHelloSent) r->phase = kServerSeen;
        else if (r->phase == kDataSent) r->phase = kDataReceived;
        // Any data restarts the count, so the time-out limits silence, not the whole handshake.
        r->waits = 0;
        return 0;
    }
    if (n == 0) {
        r->peerClosed = true;
        return SSLRES_IO;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return SSLRES_IO;
    // Once the session is up an empty read is the caller's to wait for.
    if (r->connected) return 0;
    ++r->waits;
    // With a time-out of 30000 ms the 3001st empty read in a row fails, after 3000 delays of 10
    // ms. The wider type keeps the product from wrapping.
    if (static_cast<uint64_t>(r->waits) * 10 > HandshakeTimeout()) return SSLRES_IO;
    Delay(10);
    return 0;
}

int PutData(const void *data, int length, void *user) {
    auto *r = static_cast<Record *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    // Two bytes are needed to see a record's content type and major version: 22 with version 3 is
    // a handshake record, 23 application data. Only the start of each block is looked at.
    if (length >= 2) {
        if (r->phase == kNone && p[0] == 22 && p[1] == 3) r->phase = kHelloSent;
        else if (r->phase == kServerSeen && p[0] == 23) r->phase = kDataSent;
    }
    uint32_t waited = 0;
    // The library gets success only when the whole block has gone down, so partial sends are
    // continued here. A send that moves 0 bytes is treated like "would block".
    while (length > 0) {
        int n = SocketLayerSend(Below(), r->handle, p, length, 0);
        if (n > 0) {
            p += n;
            length -= n;
            // Progress restarts the wait: a slow reader is tolerated as long as it takes something
            // within each time-out.
            waited = 0;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return SSLRES_IO;
        // A peer that never reads gets the handshake time-out, then the link fails.
        waited += 10;
        if (waited > HandshakeTimeout()) return SSLRES_IO;
        Delay(10);
    }
    return 0;
}

int BufPutData(const void *data, int length, void *user) {
    auto *r = static_cast<Record *>(user);
    if (length <= 0) return 0;
    // The buffer is emptied only when all of it has been read; otherwise new text goes behind the
    // unread bytes and the order of the stream is kept.
    if (r->readPos == r->plain.size()) {
        r->plain.clear();
        r->readPos = 0;
    }
    const auto *p = static_cast<const uint8_t *>(data);
    r->plain.insert(r->plain.end(), p, p + length);
    return 0;
}

// The caller's data for one send. It is handed over once; after that BufGetData reports zero
// bytes, which marks the end of the data.
struct Source {
    const uint8_t *data;
    int length;
    bool taken;
};

int BufGetData(void *buffer, int size, int *got, void *user) {
    auto *s = static_cast<Source *>(user);
    *got = 0;
    if (s->taken) return 0;
    // All or nothing: on a buffer that is too small nothing is copied and taken stays false, so
    // the data is still there for another call.
    if (size < s->length) return SSLRES_BUFFER_TOO_SMALL;
    std::memcpy(buffer, s->data, static_cast<size_t>(s->length));
    *got = s->length;
    s->taken = true;
    return 0;
}

// The library's put-data for a send, bound to a record.
struct SendUser {
    // The library passes one user pointer to both callbacks of a send. SendSource picks the data
    // out of it, SendPut the record.
    Source source;
    Record *record;
};
int SendSource(void *buffer, int size, int *got, void *user) {
    return BufGetData(buffer, size, got, &static_cast<SendUser *>(user)->source);
}
int SendPut(const void *data, int length, void *user) {
    return PutData(data, length, static_cast<SendUser *>(user)->record);
}

// ---- the layer's operations ----

int LayerSocket(SocketLayer *layer, int family, int type, int protocol) {
    // The mask drops flags that may be combined with the type, such as SOCK_NONBLOCK, so a stream
    // socket with flags is still accepted.
    if ((type & 0xff) != SOCK_STREAM) return Fail(ESOCKTNOSUPPORT);
    void **table = Table();
    auto r = std::make_shared<Record>();
    r->family = family;
    r->type = type;
    r->protocol = protocol;
    // Context and seeding come before the socket, so a failure in either leaves no handle to
    // close. While SSL is not started the table is null, the slot reads as null and the call ends
    // in ENOBUFS.
    auto create = Slot<SslCreateContextFn>(table, SSL_SLOT_CREATE_CONTEXT);
    if (!create || create(&r->context) != 0 || !r->context) return Fail(ENOBUFS);
    int seeded = SSLDoSeeding(table, r->context);
    if (seeded != 0) {
        Forget(r);
        return Fail(seeded);
    }
    int handle = SocketLayerSocket(layer->next, family, type, protocol);
    if (handle < 0) {
        // Destroying the context may change errno, so the error of the layer below is kept across
        // it.
        int saved = errno;
        Forget(r);
        errno = saved;
        return -1;
    }
    r->handle = handle;
    r->descriptor = handle;
    // The layer below has just issued this number, so a record still filed under it belongs to a
    // socket that is gone. Left in place, its context would never be destroyed.
    if (auto stale = Find(handle)) Forget(stale);
    g_records[handle] = r;
    return handle;
}

// Three common connect errors become the SSL layer's own numbers, which the error display can
// show; others, proxy errors among them, pass unchanged.
int ConnectError(int error) {
    switch (error) {
    case ECONNREFUSED: return NETERR_SSL_LAYER_BASE;
    case ENETUNREACH: return NETERR_SSL_LAYER_BASE + 1;
    case ETIMEDOUT: return NETERR_SSL_LAYER_BASE + 2;
    default: return error;
    }
}

// A name's address through the layer below: 0, or the error already set.
int ResolveBelow(const char *name, in_addr *out) {
    // Asking this layer instead would only give back a fake address. The answer must be IPv4, as
    // four bytes are copied from it.
    hostent *entry = SocketLayerGetHostByName(Below(), name);
    if (!entry || entry->h_length != 4 || !entry->h_addr_list || !entry->h_addr_list[0]) {
        std::string text = std::string("SSL Error 40:  Host not found ") + name;
        SslErrorSetParameters(text.c_str(), nullptr, nullptr, nullptr);
        Fail(NETERR_SSL_LIBRARY_BASE + static_cast<int>(SSLRES_HOST_NOT_FOUND));
        return -1;
    }
    std::memcpy(out, entry->h_addr_list[0], 4);
    return 0;
}

// Chooses the TCP peer, prepares the context, connects below and runs the handshake before it
// returns. Gateway "!" means SSL straight to the destination; otherwise the relay handshake names
// the destination to the peer. With "*", gateway port 4433 and the fake address of "host.example"
// with port 443, TCP goes to the resolved address on 4433 and the relay is told "host.example" and
// 443.
int LayerConnect(SocketLayer *layer, int handle, const sockaddr *address, int addressLength) {
    std::shared_ptr<Record> r = Find(handle);
    if (!r) return Fail(ENOTSOCK);
    if (!address || addressLength < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return Fail(EAFNOSUPPORT);
    sockaddr_in destination;
    std::memcpy(&destination, address, sizeof destination);
    const char *fake = FakeName(destination.sin_addr.s_addr);
    // Copied at once, because inet_ntoa answers from a static buffer that its next call
    // overwrites.
    std::string targetName = fake ? fake : std::string(inet_ntoa(destination.sin_addr));
    const std::string gateway = Gateway();
    const bool direct = gateway == "!";

    sockaddr_in tcp = destination;
    if (fake && ResolveBelow(fake, &tcp.sin_addr) != 0) return -1;
    if (gateway == "*") {
        tcp.sin_port = htons(GatewayPort());
    } else if (!direct) {
        in_addr relay{};
        // A dotted address is used as it is; only other gateway texts cost a lookup.
        if (inet_pton(AF_INET, gateway.c_str(), &relay) != 1 && ResolveBelow(gateway.c_str(), &relay) != 0)
            return -1;
        tcp.sin_addr = relay;
        tcp.sin_port = htons(GatewayPort());
    }

    void **table = Table();
    auto version = Slot<SslProtocolVersionFn>(table, SSL_SLOT_PROTOCOL_VERSION);
    // The policy is shared by the sockets of this layer, so the current protocol selector is
    // written into it anew at each connect, before it is attached.
    if (version) version(Policy(), SSLGetProtocolVersion(), 0);
    auto attach = Slot<SslAttachPolicyFn>(table, SSL_SLOT_ATTACH_POLICY);
    int rc = attach ? attach(r->context, Policy()) : 0;
    if (rc != 0 && rc != 73) return LibraryFail(rc);
    auto target = Slot<SslSetTargetFn>(table, SSL_SLOT_SET_TARGET);
    // The library is given the TCP peer, which may be the relay, in host byte order.
    if (target) target(r->context, ntohl(tcp.sin_addr.s_addr), ntohs(tcp.sin_port));

    // A connect still in progress is no failure: the callbacks' bounded waits cover the time until
    // the link is up.
    if (SocketLayerConnect(layer->next, handle, reinterpret_cast<const sockaddr *>(&tcp), sizeof tcp) != 0 &&
        errno != EINPROGRESS && errno != EWOULDBLOCK) {
        int error = errno;
        int *cell = getlasterrorptr();
        // A proxy error in the cell says more than errno, which has no number for it, and so takes
        // precedence.
        if (cell && *cell >= PROXYERR_BASE) error = *cell;
        return Fail(ConnectError(error));
    }
    int real = SocketLayerGetRealSocket(layer->next, handle);
    if (real >= 0 && real != handle) {
        // The layer below carries the handle on another descriptor now: the
        // record answers to both numbers and leaves with both.
        if (auto stale = Find(real); stale && stale != r) Forget(stale);
        r->descriptor = real;
        r->aliasOf = handle;
        g_records[real] = r;
    }
    // The descriptor must not block: GetData and PutData count their waits between calls, and a
    // blocking read or send would sit in the operating system beyond the time-out.
    int flags = ::fcntl(r->descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(r->descriptor, F_SETFL, flags | O_NONBLOCK);

    r->handshakeStarted = true;
    r->waits = 0;
    if (direct) {
        auto handshake = Slot<SslHandshakeFn>(table, SSL_SLOT_HANDSHAKE);
        rc = handshake ? handshake(r->context, GetData, PutData, r.get()) : SSLRES_GENERIC;
    } else {
        auto handshake = Slot<SslRelayHandshakeFn>(table, SSL_SLOT_RELAY_HANDSHAKE);
        rc = handshake ? handshake(r->context, GetData, PutData, r.get(), targetName.c_str(),
                                   ntohs(destination.sin_port))
                       : SSLRES_GENERIC;
    }
    if (rc != 0) {
        SslErrorFetchDetails(table);
        // A peer that hangs up during the handshake is reported like a refused connection. The
        // record stays filed but not connected, so sends and reads answer ENOTCONN until the
        // handle is closed.
        return Fail(r->peerClosed ? NETERR_SSL_LAYER_BASE : NETERR_SSL_LIBRARY_BASE + rc);
    }
    // From here on GetData returns from an empty read at once instead of waiting, so this may be
    // set only after the handshake.
    r->connected = true;
    return 0;
}

// Sends everything or fails: the answer is the full length or -1, never a partial count. The flags
// are not used.
int LayerSend(SocketLayer *, int handle, const void *data, int length, int) {
    std::shared_ptr<Record> r = Find(handle);
    if (!r) return Fail(ENOTSOCK);
    if (!r->connected) return Fail(ENOTCONN);
    if (length < 0 || (length > 0 && !data)) return Fail(EINVAL);
    if (length == 0) return 0;
    auto send = Slot<SslSendFn>(Table(), SSL_SLOT_SEND);
    SendUser user{{static_cast<const uint8_t *>(data), length, false}, r.get()};
    int rc = send ? send(r->context, SendSource, SendPut, &user) : SSLRES_GENERIC;
    if (rc != 0) return LibraryFail(rc);
    return length;
}

int LayerSendTo(SocketLayer *layer, int handle, const void *data, int length, int flags, const sockaddr *,
                int) {
    return LayerSend(layer, handle, data, length, flags);
}

int LayerRecv(SocketLayer *, int handle, void *buffer, int size, int flags) {
    std::shared_ptr<Record> r = Find(handle);
    if (!r) return Fail(ENOTSOCK);
    if (!r->connected) return Fail(ENOTCONN);
    if (size < 0 || (size > 0 && !buffer)) return Fail(EINVAL);
    // The library is asked only when nothing is buffered. If it delivers 100 bytes and the caller
    // takes 40, the other 60 serve the next calls without it.
    if (r->readPos == r->plain.size() && !r->endOfStream) {
        auto recv = Slot<SslRecvFn>(Table(), SSL_SLOT_RECV);
        int rc = recv ? recv(r->context, GetData, BufPutData, r.get()) : SSLRES_GENERIC;
        // The end is only noted here: text delivered by the same call is handed out first, and 0
        // follows once the buffer is empty.
        if (rc == SSLRES_CLOSED) {
            r->endOfStream = true;
        } else if (rc == SSLRES_WOULD_BLOCK) {
            // Text that arrived before the library ran dry is still returned; EAGAIN is for a call
            // that brought none.
            if (r->readPos == r->plain.size()) return Fail(EAGAIN);
        } else if (rc != 0) {
            return LibraryFail(rc);
        }
    }
    size_t available = r->plain.size() - r->readPos;
    if (available == 0) return 0;   // the session ended
    size_t n = available < static_cast<size_t>(size) ? available : static_cast<size_t>(size);
    std::memcpy(buffer, r->plain.data() + r->readPos, n);
    // A peek leaves the position alone, so the next read returns the same bytes.
    if (!(flags & MSG_PEEK)) r->readPos += n;
    return static_cast<int>(n);
}

int LayerRecvFrom(SocketLayer *layer, int handle, void *buffer, int size, int flags, sockaddr *, int *) {
    return LayerRecv(layer, handle, buffer, size, flags);
}

int LayerClose(SocketLayer *layer, int handle) {
    std::shared_ptr<Record> r = Find(handle);
    // Handles without a record, such as sockets this layer did not create, are closed by the layer
    // below.
    if (!r) return SocketLayerClose(layer->next, handle);
    // The library's close is run only for a session that came up and has not ended. It writes
    // through PutData and so needs the handle still open below.
    if (r->connected && !r->endOfStream && !r->peerClosed) {
        auto close = Slot<SslCloseFn>(Table(), SSL_SLOT_CLOSE);
        // A peer that does not read is not waited for at close.
        r->connected = false;
        if (close) close(r->context, PutData, r.get());
    }
    int caller = r->aliasOf >= 0 ? r->aliasOf : r->handle;
    // The record leaves before the number is released; otherwise a new socket given the same
    // number could meet the old record.
    Forget(r);
    return SocketLayerClose(layer->next, caller);
}

hostent *LayerGetHostByName(SocketLayer *layer, const char *name) {
    if (!name) return nullptr;
    if (LocalName(name)) return SocketLayerGetHostByName(layer->next, name);
    size_t index = g_fakeNames.size();
    for (size_t i = 0; i < g_fakeNames.size(); ++i)
        if (g_fakeNames[i] == name) index = i;
    if (index == g_fakeNames.size()) {
        if (g_fakeNames.size() >= 126) {
            h_errno = HOST_NOT_FOUND;
            return nullptr;
        }
        g_fakeNames.emplace_back(name);
    }
    std::memset(g_entryName, 0, sizeof g_entryName);
    // The entry shows at most 65 characters of the name; the list keeps it whole, and connect uses
    // the list.
    std::strncpy(g_entryName, name, sizeof g_entryName - 1);
    g_entryAddress.s_addr = htonl(static_cast<uint32_t>(index + 2));
    g_entryList[0] = reinterpret_cast<char *>(&g_entryAddress);
    g_entryList[1] = nullptr;
    g_entry.h_name = g_entryName;
    // Points at the closing null of the address list, which serves as an empty alias list.
    g_entry.h_aliases = &g_entryList[1];
    g_entry.h_addrtype = AF_INET;
    g_entry.h_length = 4;
    g_entry.h_addr_list = g_entryList;
    return &g_entry;
}

const char *LayerFakeOrReal(SocketLayer *layer, const void *address) {
    if (!address) return nullptr;
    uint32_t a;
    std::memcpy(&a, address, 4);
    uint32_t host = ntohl(a);
    if (host >= 1 && host <= 127) return FakeName(a);
    return SocketLayerFakeOrReal(layer->next, address);
}

int LayerGetRealSocket(SocketLayer *layer, int handle) {
    std::shared_ptr<Record> r = Find(handle);
    // Either number finds the record, but the layer below is asked by the caller's handle, the one
    // it issued.
    if (r) return SocketLayerGetRealSocket(layer->next, r->aliasOf >= 0 ? r->aliasOf : r->handle);
    return SocketLayerGetRealSocket(layer->next, handle);
}

const SocketLayerType kSslLayer = {"ssl",        LayerSocket,        LayerConnect,    nullptr,
                                   LayerSend,    LayerSendTo,        LayerRecv,       LayerRecvFrom,
                                   LayerClose,   LayerGetHostByName, LayerFakeOrReal, LayerGetRealSocket,
                                   nullptr};
// The link to g_lower is fixed; SSLSetLowerInterface changes what g_lower holds, so the chain
// below can be set later without touching this layer.
SocketLayer g_layer{&kSslLayer, &g_lower.layer};

// The slots of a SocketInterface carry no layer argument, so these entry points supply g_layer.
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

} // namespace

namespace qz::net::ssl {

// The records are copied out first because Forget erases from the map being walked. One filed
// under two numbers appears twice, which Forget tolerates. Contexts are destroyed through Table(),
// so this has to run while the table is still set. The sockets are not closed.
void ResetSockets() {
    std::vector<std::shared_ptr<Record>> all;
    for (auto &entry : g_records) all.push_back(entry.second);
    for (auto &r : all) Forget(r);
    g_records.clear();
    g_fakeNames.clear();
    g_lower = SocketTableLayer{};
}

} // namespace qz::net::ssl

extern "C" {

// Goes around this layer, so the caller gets the address from below and not a fake one.
hostent *SSLLowerGetHostByName(const char *name) { return SocketLayerGetHostByName(Below(), name); }

// Takes effect at once for open sockets too, since their callbacks reach the layer below through
// g_lower.
int SSLSetLowerInterface(const SocketInterface *table) {
    SocketTableLayerInit(&g_lower, table);
    return 0;
}

// The bind and select slots keep what the caller's table held, so they have to be filled
// elsewhere.
SocketInterface *SSLGetInterface(SocketInterface *table) {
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

} // extern "C"
