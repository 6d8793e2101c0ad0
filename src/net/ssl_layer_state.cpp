// The SSL layer's process-wide state: the library table and policy of the
// socket layer, the gateway, the expected common name and the credentials;
// loading the library and starting it.
#include "net/ssl_layer_impl.h"

#include "net/ipstack.h"
#include "platform/csm_config.h"

#include <netdb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Records SSL settings in globals and forwards those the library takes through a table of numbered
// function slots. A setting may arrive before the library runs; it is then stored, and
// SSLEnsureStarted hands over the common name once there is a policy. The start fills a fresh
// table, creates the policy and opens the key store before it publishes table and policy together.
// Setters that reach the library test both the policy and their slot, so the library call is left
// out when either is absent.
void **g_table = nullptr;
void *g_policy = nullptr;
uint32_t g_timeout = 30000;
SSLDelayFn g_delay = nullptr;

std::string g_gateway = "*";
uint16_t g_gatewayPort = 443;
bool g_gatewayByConfiguration = false;
std::string g_commonName;
// Kept apart from the string because an empty name differs from no name: SSLSetCommonName("")
// leaves this true, while a null pointer leaves it false and the library is then given null.
bool g_haveCommonName = false;
std::string g_user;
std::string g_password;
int g_cipherSuite = 2;
int g_protocolVersion = 3;
int g_revocationPolicy = 0;
int g_strength = -1;

using namespace qz::net::ssl;

bool distinct() { return g_gateway != "*"; }

bool isDottedAddress(const char *name) {
    unsigned a, b, c, d;
    char tail;
    return std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4;
}

void applyCommonName() {
    auto fn = Slot<SslCommonNameFn>(g_table, SSL_SLOT_COMMON_NAME);
    if (g_policy && fn) fn(g_policy, 0, g_haveCommonName ? g_commonName.c_str() : nullptr);
}

// The host name resolved through the layer below, as the library asks for it.
char **lowerLookup(const char *name) {
    hostent *entry = name ? SSLLowerGetHostByName(name) : nullptr;
    // Only 4-byte IPv4 entries pass; a failed lookup or another address length becomes null. The
    // list still belongs to the lower layer's entry.
    return entry && entry->h_length == 4 ? entry->h_addr_list : nullptr;
}

int noCredentials(void) { return 0; }

} // namespace

namespace qz::net::ssl {

void **Table() { return g_table; }
void *Policy() { return g_policy; }
uint32_t HandshakeTimeout() { return g_timeout; }
void Delay(uint32_t milliseconds) {
    if (g_delay) g_delay(milliseconds);
    else usleep(milliseconds * 1000);
}
const char *Gateway() { return g_gateway.c_str(); }
uint16_t GatewayPort() { return g_gatewayPort; }

} // namespace qz::net::ssl

extern "C" {

int SSLInitialiseFunctionTable(void **table, int size) {
    const char *root = CSMconfig.installationRoot;
    std::string path = std::string(root && *root ? root : ".") + "/libvlmssl.so";
    // RTLD_NOW makes unresolved symbols fail here, as result 6, instead of at some later call.
    // Result 7 means the image loaded but its table could not be filled.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return 6;
    auto init = reinterpret_cast<SslInitialiseTableFn>(dlsym(library, "initialiseBufferedSSLSDKFunctionTable"));
    // The image stays loaded for the process: its tables may be in use.
    if (!init) return 7;
    return init(table, size) == 0 ? 0 : 7;
}

int SSLDoSeeding(void **table, void *context) {
    auto check = Slot<SslSeedCheckFn>(table, SSL_SLOT_SEED_CHECK);
    int scratch = 0;
    // A non-zero answer skips the seeding and counts as success; without a check function the
    // seeding goes ahead.
    if (check && check(&scratch) != 0) return 0;
    uint8_t bytes[16];
    int fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 8;
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    // A short read is a failure, so the library is never handed a partly filled seed buffer.
    if (n != static_cast<ssize_t>(sizeof bytes)) return 8;
    auto seed = Slot<SslSeedFn>(table, SSL_SLOT_SEED);
    if (seed) seed(context, bytes, sizeof bytes);
    return 0;
}

void **SSLGetFnTable(void) { return g_table; }

int SSLEnsureStarted(int *errorCell, const char *keyStoreDirectory, uint32_t timeout, SSLDelayFn delay) {
    // 30000 ms is the floor: 5000 becomes 30000 and 45000 stays. Timeout and delay are taken over
    // even when the library is already running.
    g_timeout = timeout < 30000 ? 30000 : timeout;
    g_delay = delay;
    int result = 0;
    if (g_table) {
        if (errorCell) setlasterrorptr(errorCell);
        return 0;
    }
    // Zeroed memory leaves slots the library does not fill null, which the tests for absent
    // functions below depend on.
    void **table = static_cast<void **>(std::calloc(SSL_TABLE_SLOTS, sizeof(void *)));
    void *policy = nullptr;
    if (!table) result = 9;
    if (result == 0) result = SSLInitialiseFunctionTable(table, SSL_TABLE_SIZE_ARGUMENT);
    if (result == 0) {
        auto start = Slot<SslStartFn>(table, SSL_SLOT_START);
        if (!start || start() != 0) result = 9;
    }
    if (result == 0) {
        auto create = Slot<SslCreatePolicyFn>(table, SSL_SLOT_CREATE_POLICY);
        policy = create ? create() : nullptr;
        if (!policy) result = 9;
    }
    if (result == 0) {
        auto open = Slot<SslOpenKeyStoreFn>(table, SSL_SLOT_OPEN_KEY_STORE);
        int rc = open ? open(keyStoreDirectory ? keyStoreDirectory : "keystore") : 0;
        // SSLRES_KEYSTORE_OPEN is accepted like success; any other non-zero code ends the start
        // with 9.
        if (rc != 0 && rc != SSLRES_KEYSTORE_OPEN) result = 9;
    }
    if (result == 0) {
        g_table = table;
        g_policy = policy;
        // Must follow the two assignments, because it reads both globals; it delivers a name that
        // was set before the start.
        applyCommonName();
    }
    // Runs after a failed start too: the value is then stored, but with no policy published
    // nothing reaches the library.
    SSLSetRevocationPolicy(1);
    g_user.clear();
    g_password.clear();
    if (result == 0) {
        auto credentials = Slot<SslSetCredentialsFn>(table, SSL_SLOT_CREDENTIALS);
        if (credentials && credentials(noCredentials) != 0) result = 9;
        auto lookup = Slot<SslSetHostLookupFn>(table, SSL_SLOT_HOST_LOOKUP);
        if (result == 0 && lookup && lookup(lowerLookup) != 0) result = 9;
    }
    if (result == 0) {
        if (errorCell) setlasterrorptr(errorCell);
        return 0;
    }
    auto destroy = Slot<SslDestroyPolicyFn>(table, SSL_SLOT_DESTROY_POLICY);
    if (policy && destroy) destroy(policy);
    // Late failures come here with the globals already published, so they are cleared before the
    // table they point to is freed. A later call can then start afresh.
    g_table = nullptr;
    g_policy = nullptr;
    std::free(table);
    return result;
}

int SSLSetCipherSuites(int selector) {
    // Selectors outside 0 to 2 become 3, which keeps the index inside names: 1 picks "GOV", -1 and
    // 7 both pick the last "ALL".
    g_cipherSuite = selector >= 0 && selector <= 2 ? selector : 3;
    static const char *const names[] = {"COM", "GOV", "ALL", "ALL"};
    auto fn = Slot<SslCipherSuitesFn>(g_table, SSL_SLOT_CIPHER_SUITES);
    if (g_policy && fn) return fn(g_policy, names[g_cipherSuite]);
    return 0;
}

int SSLSetProtocolVersion(int selector) {
    g_protocolVersion = selector & 3;
    return 0;
}

int SSLGetProtocolVersion(void) { return g_protocolVersion; }

int SSLSetCAs(char **names, uint16_t count) {
    // Never a null list with a count: that would widen the trust to the whole store.
    if (count > 0 && !names) return 9;
    auto fn = Slot<SslTrustedCAsFn>(g_table, SSL_SLOT_TRUSTED_CAS);
    if (!g_policy || !fn) return 0;
    int rc = fn(g_policy, count, names);
    return rc == SSLRES_SOME_CERTIFICATES ? 0 : rc;
}

int SSLSetRevocationPolicy(int value) {
    g_revocationPolicy = value;
    auto fn = Slot<SslRevocationFn>(g_table, SSL_SLOT_REVOCATION);
    if (g_policy && fn) fn(g_policy, value);
    return 0;
}

int SSLSetCommonName(const char *name) {
    int answer = 0;
    // 3 is only advice to the caller: "localhost" has no dot and is answered with 3, yet it is
    // stored and applied like any other name.
    if (!name || isDottedAddress(name) || !std::strchr(name, '.')) answer = 3;
    g_haveCommonName = name != nullptr;
    g_commonName = name ? std::string(name).substr(0, 511) : std::string();
    applyCommonName();
    return answer;
}

const char *SSLGetCommonName(void) { return g_haveCommonName ? g_commonName.c_str() : nullptr; }

int SSLSetGateway(const char *host, uint16_t port, int setByConfiguration) {
    // A real host set by configuration can be replaced only by another configuration call; a
    // configured "*" does not block later callers.
    if (g_gatewayByConfiguration && distinct() && !setByConfiguration) return 0;
    g_gateway = host && *host ? std::string(host).substr(0, 511) : std::string("*");
    g_gatewayPort = port ? port : 443;
    g_gatewayByConfiguration = setByConfiguration != 0;
    // "*" stands for no particular gateway, so it never becomes the common name, and the previous
    // name stays.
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

int SSLGetStrengthRange(void) {
    auto fn = Slot<SslStrengthRangeFn>(g_table, SSL_SLOT_STRENGTH_RANGE);
    if (fn) g_strength = fn();
    // 0 means not started, 1 means started but without this function; otherwise the library's own
    // answer is returned.
    return g_table ? (fn ? g_strength : 1) : 0;
}

int SSLtoclienterror(int result) { return result + 1200; }

void SSLLayerReset(void) {
    ResetSockets();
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
    g_strength = -1;
    // The library stays started, as in a process that browsed before; its
    // policy keeps nothing of the last connection once the setters run.
    if (g_table) applyCommonName();
}

// The pointer refers to the live string, so it must not be kept across SSLSetGateway or
// SSLLayerReset.
const char *SSLGetGateway(void) { return g_gateway.c_str(); }

} // extern "C"
