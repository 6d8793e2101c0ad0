// The SSL transport driver "SSLSOCKS": a driver stacked on a lower one
// (normally "TCP") that runs the SSL library over the lower driver's bytes.
// Its library table is its own, open from the first object to the process's
// end. The handshake runs when the lower driver reports the connection and
// is bounded; reads never wait: an empty lower read is "nothing yet".
#include "net/ssl_layer_impl.h"
#include "net/transport_driver.h"

#include "platform/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>

using namespace qz::net::ssl;

// Presents an encrypted connection as a transport object while a lower object moves the bytes. The
// owner first names the lower driver through setInfo, then connects; the lower driver's connected
// delivery triggers the handshake, and only its success is passed on as connected. Afterwards
// reads and writes call the library, which fetches and stores plain and encrypted data through the
// four data functions, each given the SslDriver as user pointer. Table and policy are shared by
// all objects, whereas the context belongs to one connection. Since an owner may destroy the
// object inside a delivery, release is put off until the outermost delivery returns.
extern "C" hostent *sslGetHostByName(const char *name);

namespace {

constexpr uint32_t kHandshakeLimitMs = 30000;
// Longest single wait during the handshake, so the 30-second limit is tested again at least about
// every 50 ms while nothing arrives.
constexpr int kRetryMs = 50;

// Handed out as a TdoObject by a plain cast, and callers reach the operations through that type,
// so the leading fields must keep its layout.
struct SslDriver {
    const TdoObjectOps *ops;
    const TdoAddressOps *address;
    ThrdRecord *thread;
    TdoDeliveryFn deliver;
    void *userData;
    TdoObject *lower;
    void *context;
    SslSocksAddress target;
    bool connecting;
    bool connected;
    bool handshaking;
    bool timedOut;
    // Shared by read and disconnect, so that the closing message goes out from only one of them.
    bool closeSent;
    uint32_t handshakeStart;
    std::string plain;        // decrypted, not yet read
    const void *pending;      // the write being encrypted
    int32_t pendingLength;
    // Set once the library has copied the write; further requests for data during the same send
    // then get 0 bytes.
    bool pendingTaken;
    // Depth of owner callbacks now running, which can nest; the object may be freed only at 0.
    int inDelivery;
    bool destroyPending;
};

void **g_table = nullptr;
void *g_policy = nullptr;
bool g_opened = false;
// Starts as failure and changes only at the end of a complete open, so each early return leaves
// the driver unusable.
int g_openResult = 1;

// Private copy of the last lookup (the library copies it at once).
hostent *g_hostCopy = nullptr;
std::string g_hostName;
in_addr g_hostAddresses[16];
// One entry more than the addresses, for the closing null.
char *g_hostList[17];

template <typename F> F S(int slot) { return Slot<F>(g_table, slot); }

int credentialsNone(void) { return 0; }

char **lookupCallback(const char *name) {
    hostent *h = sslGetHostByName(name);
    return h ? h->h_addr_list : nullptr;
}

SslDriver *Of(TdoObject *o) { return reinterpret_cast<SslDriver *>(o); }

void Free(SslDriver *d) {
    if (d->lower) d->lower->ops->destroy(d->lower);
    d->lower = nullptr;
    if (d->context) {
        auto destroy = S<SslDestroyContextFn>(SSL_SLOT_DESTROY_CONTEXT);
        if (destroy) destroy(&d->context);
    }
    // The object was built by placement new in calloc memory, so the destructor is called by hand
    // to release the string, and the block goes back with free, not delete.
    d->~SslDriver();
    std::free(d);
}

// Passes a delivery to the owner; false when the owner destroyed us in it.
bool Forward(SslDriver *d, TdoDelivery *in, int32_t kind, int32_t status) {
    // Without a callback nobody can destroy the object here, so it counts as still alive.
    if (!d->deliver) return true;
    TdoDelivery out{};
    // Starts from the incoming delivery so that its other fields reach the owner; object, kind and
    // status are then replaced.
    if (in) out = *in;
    out.object = reinterpret_cast<TdoObject *>(d);
    out.kind = kind;
    out.status = status;
    ++d->inDelivery;
    d->deliver(d->userData, &out);
    --d->inDelivery;
    // With two nested deliveries, a destroy in the inner one only sets the flag: the depth falls
    // from 2 to 1 and the inner call returns true. The outer call reaches 0, frees the object and
    // returns false. After false the caller must not touch d again.
    if (d->destroyPending && d->inDelivery == 0) {
        Free(d);
        return false;
    }
    return true;
}

// ---- data functions for the library ----

int receiveDataFromNetwork(void *buffer, int size, int *received, void *user) {
    auto *d = static_cast<SslDriver *>(user);
    *received = 0;
    if (!d->lower) return SSLRES_IO;
    // Loops only during the handshake, which needs the peer's answer before it can go on. Poll's
    // result is not needed, as the next read shows whether data, an error or nothing came.
    for (;;) {
        int32_t got = 0;
        int32_t rc = d->lower->ops->read(d->lower, buffer, size, &got);
        if (rc == 0 && got > 0) {
            *received = got;
            return 0;
        }
        // 3 is the lower driver's "nothing yet". Any other code, and also a success with 0 bytes,
        // is treated as a broken line.
        if (rc != 3) return SSLRES_IO;
        if (!d->handshaking) return 0;   // the next data delivery resumes
        // Measured from the start of the handshake and not from this call, so a peer that sends a
        // few bytes at a time cannot extend the limit.
        if (host_getmsec() - d->handshakeStart >= kHandshakeLimitMs) {
            // Lets SSLSOCKS_deliver report a time-out instead of a plain failure.
            d->timedOut = true;
            return SSLRES_IO;
        }
        // Wait for the lower descriptor rather than sleeping blindly.
        pollfd p{d->lower->descriptor, POLLIN, 0};
        ::poll(&p, 1, kRetryMs);
    }
}

int sendDataToNetwork(const void *data, int length, void *user) {
    auto *d = static_cast<SslDriver *>(user);
    if (!d->lower) return SSLRES_IO;
    int32_t written = 0;
    // 3: the lower driver took the data and sends the rest itself.
    int32_t rc = d->lower->ops->write(d->lower, data, length, &written, 0);
    return rc == 0 || rc == 3 ? 0 : SSLRES_IO;
}

int receiveDataFromUser(void *buffer, int size, int *got, void *user) {
    auto *d = static_cast<SslDriver *>(user);
    *got = 0;
    if (d->pendingTaken || !d->pending) return 0;
    // The write is handed over whole or not at all. pendingTaken stays false here, so the data is
    // still available if the library asks again with a larger buffer.
    if (size < d->pendingLength) return SSLRES_BUFFER_TOO_SMALL;
    std::memcpy(buffer, d->pending, static_cast<size_t>(d->pendingLength));
    *got = d->pendingLength;
    d->pendingTaken = true;
    return 0;
}

int sendDataToUser(const void *data, int length, void *user) {
    auto *d = static_cast<SslDriver *>(user);
    // Collects whatever the library decrypts, whatever its size; SSLSOCKS_read then hands it out
    // in pieces that fit the owner's buffer.
    if (length > 0) d->plain.append(static_cast<const char *>(data), static_cast<size_t>(length));
    return 0;
}

// ---- the handshake, on the lower driver's "connected" ----

int32_t Handshake(SslDriver *d) {
    auto create = S<SslCreateContextFn>(SSL_SLOT_CREATE_CONTEXT);
    if (!create || create(&d->context) != 0) return SSLRES_NO_MEMORY;
    SSLDoSeeding(g_table, d->context);
    auto name = S<SslCommonNameFn>(SSL_SLOT_COMMON_NAME);
    // The expected name is that of the host the lower driver connected to: the relay if one is
    // used, otherwise the target. The policy is shared, so this is set anew for each handshake,
    // before the policy is attached.
    if (name) name(g_policy, 0, d->target.useRelay ? d->target.relayHost : d->target.targetHost);
    auto version = S<SslProtocolVersionFn>(SSL_SLOT_PROTOCOL_VERSION);
    if (version) version(g_policy, SSLGetProtocolVersion(), 0);
    auto target = S<SslSetTargetFn>(SSL_SLOT_SET_TARGET);
    if (target) target(d->context, 0, d->target.targetPort);
    auto attach = S<SslAttachPolicyFn>(SSL_SLOT_ATTACH_POLICY);
    int rc = attach ? attach(d->context, g_policy) : 0;
    // 0 and 73 both let the handshake go on; other codes end it before any handshake data is
    // exchanged.
    if (rc != 0 && rc != 73) return rc;
    // Switches receiveDataFromNetwork from returning empty to waiting. It must be cleared once the
    // handshake call returns, or ordinary reads would wait too.
    d->handshaking = true;
    d->handshakeStart = host_getmsec();
    if (d->target.useRelay) {
        auto relay = S<SslRelayHandshakeFn>(SSL_SLOT_RELAY_HANDSHAKE);
        // The relay variant also gets the final target, since the lower connection leads only to
        // the relay.
        rc = relay ? relay(d->context, receiveDataFromNetwork, sendDataToNetwork, d, d->target.targetHost,
                           d->target.targetPort)
                   : SSLRES_GENERIC;
    } else {
        auto plain = S<SslHandshakeFn>(SSL_SLOT_HANDSHAKE);
        rc = plain ? plain(d->context, receiveDataFromNetwork, sendDataToNetwork, d) : SSLRES_GENERIC;
    }
    d->handshaking = false;
    return rc;
}

void SSLSOCKS_deliver(void *user, TdoDelivery *delivery) {
    auto *d = static_cast<SslDriver *>(user);
    if (!d || !delivery) return;
    // connecting is cleared at once, so a second connected report does not start another handshake
    // on this object.
    if (delivery->kind == TDO_KIND_CONNECTION && delivery->status == TDO_CONNECTED && d->connecting) {
        d->connecting = false;
        int rc = Handshake(d);
        if (rc != 0) {
            showSSLError(g_table, rc);
            // connected is still false here, so reads and writes after a failed handshake answer
            // 4. Nothing may use d after this call, as the owner may have destroyed it.
            Forward(d, delivery, TDO_KIND_CONNECTION, d->timedOut ? TDO_TIMED_OUT : TDO_FAILED);
            return;
        }
        d->connected = true;
        // The owner may destroy the object on hearing that it is connected, so the buffered data
        // may be looked at only when Forward returns true.
        if (!Forward(d, delivery, TDO_KIND_CONNECTION, TDO_CONNECTED)) return;
        // Application data that came with the last handshake flight.
        if (!d->plain.empty()) Forward(d, delivery, TDO_KIND_DATA, 0);
        return;
    }
    // The lower write completions are ours: the owner heard of its write at once.
    if (delivery->kind == TDO_KIND_WRITE_DONE) return;
    if (delivery->kind == TDO_KIND_CONNECTION && delivery->status != TDO_CONNECTED) d->connecting = false;
    Forward(d, delivery, delivery->kind, delivery->status);
}

// ---- object operations ----

int32_t SSLSOCKS_schedualDestroy(TdoObject *o) {
    if (!o) return 0;
    SslDriver *d = Of(o);
    // The owner is inside one of our callbacks, and the functions below it on the stack still use
    // the object; Forward frees it on the way out.
    if (d->inDelivery > 0) {
        d->destroyPending = true;
        return 0;
    }
    Free(d);
    return 0;
}

int32_t SSLSOCKS_connect(TdoObject *o, const void *local, const void *remote) {
    if (!o || !remote) return 9;
    SslDriver *d = Of(o);
    const auto *a = static_cast<const SslSocksAddress *>(remote);
    if (!a->targetHost[0] || a->targetPort == 0) return 9;
    if (a->useRelay && (!a->relayHost[0] || a->relayPort == 0)) return 9;
    // A lower driver must have been chosen through setInfo code 11 before connecting.
    if (!d->lower) return 14;
    // Copied because the handshake reads the address later, when the lower driver reports, and the
    // caller's structure may be gone by then.
    d->target = *a;
    d->target.targetHost[sizeof d->target.targetHost - 1] = '\0';
    d->target.relayHost[sizeof d->target.relayHost - 1] = '\0';
    char hostPort[300];
    if (a->useRelay)
        std::snprintf(hostPort, sizeof hostPort, "%s:%u", d->target.relayHost, d->target.relayPort);
    else
        std::snprintf(hostPort, sizeof hostPort, "%s:%u", d->target.targetHost, d->target.targetPort);
    // Set before the lower connect, so that a connected delivery made from inside that call is
    // already recognised. Results 0 and 3 leave it set, and others take it back.
    d->connecting = true;
    int32_t rc = d->lower->ops->connect(d->lower, local, hostPort);
    if (rc != 0 && rc != 3) d->connecting = false;
    return rc;
}

int32_t SSLSOCKS_disconnect(TdoObject *o) {
    if (!o) return 4;
    SslDriver *d = Of(o);
    // The closing message travels through the lower driver's write, so it has to go out before the
    // lower disconnect.
    if (d->connected && d->context && !d->closeSent) {
        d->closeSent = true;
        auto close = S<SslCloseFn>(SSL_SLOT_CLOSE);
        if (close) close(d->context, sendDataToNetwork, d);
    }
    d->connected = false;
    return d->lower ? d->lower->ops->disconnect(d->lower) : 14;
}

int32_t SSLSOCKS_read(TdoObject *o, void *buffer, int32_t size, int32_t *got) {
    if (got) *got = 0;
    if (!o || !buffer || size < 0) return 2;
    SslDriver *d = Of(o);
    if (!d->connected) return 4;
    // The library is asked only when nothing is left over. If it decrypts 4000 bytes and size is
    // 1024, this call returns 1024 and later reads take the other 2976 without calling it.
    if (d->plain.empty()) {
        auto recv = S<SslRecvFn>(SSL_SLOT_RECV);
        int rc = recv ? recv(d->context, receiveDataFromNetwork, sendDataToUser, d) : SSLRES_GENERIC;
        // Outside the handshake an empty lower read is passed to the library as 0 bytes, and its
        // would-block answer becomes our own "nothing yet", 3.
        if (rc == SSLRES_WOULD_BLOCK) return 3;
        if (rc == SSLRES_CLOSED) {
            // Answered in kind, so a peer that waits for it closes the line
            // and the lower driver reports the end.
            if (!d->closeSent) {
                d->closeSent = true;
                auto close = S<SslCloseFn>(SSL_SLOT_CLOSE);
                if (close) close(d->context, sendDataToNetwork, d);
            }
            return 4;
        }
        if (rc != 0) return 1;
    }
    size_t n = d->plain.size() < static_cast<size_t>(size) ? d->plain.size() : static_cast<size_t>(size);
    std::memcpy(buffer, d->plain.data(), n);
    d->plain.erase(0, n);
    if (got) *got = static_cast<int32_t>(n);
    return 0;
}

int32_t SSLSOCKS_write(TdoObject *o, const void *data, int32_t length, int32_t *written, intptr_t value) {
    if (written) *written = 0;
    if (!o || (length > 0 && !data) || length < 0) return 2;
    SslDriver *d = Of(o);
    if (!d->connected) return 4;
    // Only the pointer is kept, for the length of the send call below; receiveDataFromUser copies
    // from it, and it is cleared straight afterwards because the buffer belongs to the caller.
    d->pending = data;
    d->pendingLength = length;
    d->pendingTaken = false;
    auto send = S<SslSendFn>(SSL_SLOT_SEND);
    int rc = send ? send(d->context, receiveDataFromUser, sendDataToNetwork, d) : SSLRES_GENERIC;
    d->pending = nullptr;
    TdoDelivery done{o, TDO_KIND_WRITE_DONE, rc == 0 ? TDO_WRITE_DONE : TDO_WRITE_FAILED, value, data, length};
    if (rc != 0) showSSLError(g_table, rc);
    // The owner learns the outcome before this function returns and may destroy the object in that
    // callback. The result is then formed from the local rc alone, and written stays 0.
    if (!Forward(d, &done, TDO_KIND_WRITE_DONE, done.status)) return rc == 0 ? 0 : 2;
    if (rc != 0) return 2;
    if (written) *written = length;
    return 0;
}

int32_t SSLSOCKS_cancelWrite(TdoObject *o) {
    if (!o) return 14;
    SslDriver *d = Of(o);
    return d->lower ? d->lower->ops->cancelWrite(d->lower) : 14;
}

int32_t SSLSOCKS_getInfo(TdoObject *o, int32_t code, void *value, int32_t *length) {
    if (!o) return 14;
    SslDriver *d = Of(o);
    return d->lower ? d->lower->ops->getInfo(d->lower, code, value, length) : 14;
}

int32_t SSLSOCKS_setInfo(TdoObject *o, int32_t code, const void *value, int32_t length) {
    if (!o) return 14;
    SslDriver *d = Of(o);
    if (code == 11) {
        // The lower driver can be chosen only once, and a value must be given.
        if (d->lower || !value || length <= 0) return 1;
        char name[32];
        // Leaves room for the terminator: a length of 40 copies 31 bytes, a length of 3 copies 3.
        size_t n = static_cast<size_t>(length) < sizeof name ? static_cast<size_t>(length) : sizeof name - 1;
        std::memcpy(name, value, n);
        name[n] = '\0';
        // Refuses to stack the driver on itself.
        if (std::strcmp(name, "SSLSOCKS") == 0) return 1;
        // The lower driver gets this object as its user data, which is how SSLSOCKS_deliver finds
        // its way back.
        return VPTDO_create(name, d->thread, d, SSLSOCKS_deliver, &d->lower);
    }
    return d->lower ? d->lower->ops->setInfo(d->lower, code, value, length) : 14;
}

void *SSLSOCKS_getUserData(TdoObject *o) { return o ? Of(o)->userData : nullptr; }

void SSLSOCKS_setUserData(TdoObject *o, void *userData) {
    if (o) Of(o)->userData = userData;
}

int32_t ResolveThroughLower(TdoObject *o, const char *text, struct sockaddr_in *out, int32_t *length) {
    SslDriver *d = o ? Of(o) : nullptr;
    return IP_ResolveAddress(d ? d->lower : nullptr, text, out, length);
}

int32_t AddressOfLower(TdoObject *o, char *out, size_t size) {
    SslDriver *d = o ? Of(o) : nullptr;
    if (!d || !d->lower) return 1;
    return IP_GetAddress(d->lower, out, size);
}

const TdoObjectOps kOps = {SSLSOCKS_schedualDestroy, SSLSOCKS_connect,  SSLSOCKS_disconnect,
                           SSLSOCKS_read,            SSLSOCKS_write,    SSLSOCKS_cancelWrite,
                           SSLSOCKS_getInfo,         SSLSOCKS_setInfo,  SSLSOCKS_getUserData,
                           SSLSOCKS_setUserData};
const TdoAddressOps kAddress = {ResolveThroughLower, AddressOfLower};

} // namespace

extern "C" {

hostent *sslGetHostByName(const char *name) {
    if (!name) return nullptr;
    hostent *h = ::gethostbyname(name);
    if (!h || h->h_length != 4) return nullptr;
    g_hostName = h->h_name ? h->h_name : name;
    int n = 0;
    // Addresses are copied out because gethostbyname reuses its own storage. At most 16 are kept,
    // and further ones are dropped.
    for (; h->h_addr_list[n] && n < 16; ++n) {
        std::memcpy(&g_hostAddresses[n], h->h_addr_list[n], 4);
        g_hostList[n] = reinterpret_cast<char *>(&g_hostAddresses[n]);
    }
    g_hostList[n] = nullptr;
    static hostent copy;
    copy = hostent{};
    copy.h_name = g_hostName.data();
    // Points at the null that ends the address list, which serves as an empty alias list.
    copy.h_aliases = &g_hostList[n];
    copy.h_addrtype = AF_INET;
    copy.h_length = 4;
    copy.h_addr_list = g_hostList;
    g_hostCopy = &copy;
    // One static entry serves all lookups, so a result is good only until the next call.
    return g_hostCopy;
}

int32_t SSLSOCKSPDO_open(void) {
    if (g_opened) return g_openResult;
    // Set before the work, so the open is tried once per process: later calls get the stored
    // result, even after a failure.
    g_opened = true;
    void **table = static_cast<void **>(std::calloc(SSL_TABLE_SLOTS, sizeof(void *)));
    if (!table) return 1;
    if (SSLInitialiseFunctionTable(table, SSL_TABLE_SIZE_ARGUMENT) != 0) {
        std::free(table);
        return 1;
    }
    // Must come before the first S call, which takes its slots from this global.
    g_table = table;
    auto start = S<SslStartFn>(SSL_SLOT_START);
    auto create = S<SslCreatePolicyFn>(SSL_SLOT_CREATE_POLICY);
    if (!start || start() != 0 || !create || !(g_policy = create())) return 1;
    // Without YRAROOT no key store is opened and the open carries on.
    if (const char *root = std::getenv("YRAROOT"); root && *root) {
        std::string store = std::string(root) + "/keystore";
        auto open = S<SslOpenKeyStoreFn>(SSL_SLOT_OPEN_KEY_STORE);
        int rc = open ? open(store.c_str()) : 0;
        if (rc != 0 && rc != SSLRES_KEYSTORE_OPEN) return 1;
    }
    auto lookup = S<SslSetHostLookupFn>(SSL_SLOT_HOST_LOOKUP);
    if (lookup && lookup(lookupCallback) != 0) return 1;
    auto credentials = S<SslSetCredentialsFn>(SSL_SLOT_CREDENTIALS);
    if (credentials && credentials(credentialsNone) != 0) return 1;
    // The whole key store is trusted; an empty one fails each handshake
    // with its own message rather than the driver as a whole.
    auto cas = S<SslTrustedCAsFn>(SSL_SLOT_TRUSTED_CAS);
    if (cas) cas(g_policy, 0, nullptr);
    auto strength = S<SslStrengthRangeFn>(SSL_SLOT_STRENGTH_RANGE);
    // A strength of 0 makes the whole driver unavailable, although everything before it succeeded.
    if (strength && strength() == 0) return 1;
    g_openResult = 0;
    return 0;
}

int32_t SSLSOCKS_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out) {
    if (out) *out = nullptr;
    if (!out) return 1;
    if (SSLSOCKSPDO_open() != 0) return 1;
    void *block = std::calloc(1, sizeof(SslDriver));
    if (!block) return 5;
    // The std::string member needs a real constructor call, which calloc alone does not give.
    // lower stays null until the owner names a driver.
    auto *d = new (block) SslDriver{};
    d->ops = &kOps;
    d->address = &kAddress;
    d->thread = thread;
    d->deliver = deliver;
    d->userData = userData;
    *out = reinterpret_cast<TdoObject *>(d);
    return 0;
}

} // extern "C"
