// The SSL layer's program side over the real libvlmssl.so: start-up and the
// policy, the gateway and common-name rules, fake addresses, bounded waits
// against peers that stall, the error display's mapping, and the library's
// own answers for trust anchors and names.
#include "common/error_codes.h"
#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/ssl_layer.h"
#include "net/ssl_layer_impl.h"
#include "platform/csm_config.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A root holding the built library and a key store with one certificate,
// shared by the process (the library opens its key store once).
struct Root {
    fs::path dir;
    std::string anchor;
    // Holds the directory as a writable string because the global configuration points into its
    // buffer, so it must live as long as the root is in use.
    std::string text;
    std::string key, certificate;
    bool haveCertificate = false;
    Root() {
        char tmpl[] = "/tmp/qz-ssl-test-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        dir = mkdtemp(tmpl);
        fs::create_symlink(std::getenv("QZ_VLMSSL"), dir / "libvlmssl.so");
        fs::create_directories(dir / "keystore" / "cacerts");
        anchor = (dir / "anchor").string();
        text = dir.string();
        CSMconfig.installationRoot = text.data();
        // The self-signed certificate does two jobs: it is the one anchor in the library's key
        // store, and the stalling server test presents it. Its key stays outside the cacerts
        // directory.
        fs::path store = dir / "keystore" / "cacerts" / "any.pem";
        key = (dir / "any.key").string();
        certificate = store.string();
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                              key + " -out " + certificate + " -days 1 -subj /CN=any >/dev/null 2>&1";
        // Both a zero exit status and the file itself are required; without them the fixture skips
        // its tests instead of failing them.
        haveCertificate = std::system(command.c_str()) == 0 && fs::exists(store);
    }
    ~Root() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and removed at process exit, so every test sees the same directory and
// key store.
Root &SharedRoot() {
    static Root root;
    return root;
}

// Adds up the requested milliseconds and returns at once, so a test can check a thirty-second wait
// without sitting through it.
uint32_t g_delayed = 0;
void CountingDelay(uint32_t ms) { g_delayed += ms; }

// A listener that accepts and then never reads or writes.
struct SilentPeer {
    int fd;
    sockaddr_in address{};
    // The port is left at zero, so bind picks a free one and getsockname writes it back into
    // address for the caller. The kernel completes connections into the listen queue by itself, so
    // a client's connect succeeds although accept is never called here.
    SilentPeer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t n = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &n);
        ::listen(fd, 4);
    }
    // A test that closes the descriptor itself sets it to -1, which prevents a second close of a
    // number that may since belong to something else.
    ~SilentPeer() {
        if (fd >= 0) ::close(fd);
    }
};

// Starts from an all-zero structure, so caCount stays 0 and caNames null unless a test fills them
// in. snprintf cuts an overlong name to the field and still terminates it.
SSLconfig DirectConfig(const char *commonName) {
    SSLconfig c{};
    c.useSSL = 1;
    std::snprintf(c.relayHost, sizeof c.relayHost, "!");
    c.relayPort = 443;
    std::snprintf(c.commonName, sizeof c.commonName, "%s", commonName);
    c.cipherSuite = 2;
    c.protocolVersion = 3;
    return c;
}

} // namespace

class SslLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QZ_VLMSSL")) GTEST_SKIP() << "QZ_VLMSSL names the built library";
        NetLayersReset();
        // The counter is global, so without this the delays of an earlier test would count towards
        // the bounds checked in the next.
        g_delayed = 0;
        // Set again for each test because the missing-library test points it at a local string
        // that is gone when that test returns.
        CSMconfig.installationRoot = SharedRoot().text.data();
        if (!SharedRoot().haveCertificate) GTEST_SKIP() << "openssl could not make a certificate";
    }
    Root &root = SharedRoot();
};

TEST_F(SslLayer, GatewayAndCommonNameRules) {
    // An empty host is stored as "*", which does not count as a distinct gateway, so the common
    // name is then the one given to SSLSetCommonName.
    SSLSetGateway("", 0, 0);
    EXPECT_STREQ(SSLGetGateway(), "*");
    EXPECT_FALSE(SSLIsDistinctGateway());
    // The 3 is a verdict on the form of the name and not a refusal to store it: the address reads
    // back on the next line. A name without a dot gets the same answer.
    EXPECT_EQ(SSLSetCommonName("10.1.2.3"), 3);
    EXPECT_STREQ(SSLGetCommonName(), "10.1.2.3");
    EXPECT_EQ(SSLSetCommonName("nodot"), 3);
    EXPECT_EQ(SSLSetCommonName("srv.example"), 0);
    SSLSetGateway("relay.example", 8443, 1);
    EXPECT_TRUE(SSLIsDistinctGateway());
    // With a distinct gateway the peer to be verified is the gateway, so its host hides the
    // "srv.example" stored just before.
    EXPECT_STREQ(SSLGetCommonName(), "relay.example");
    // A distinct gateway set by configuration is not replaced by the browse code.
    SSLSetGateway("*", 443, 0);
    EXPECT_STREQ(SSLGetGateway(), "relay.example");
    // Results become client codes by adding 1200, so 6 gives 1206.
    EXPECT_EQ(SSLtoclienterror(6), 1206);
}

TEST_F(SslLayer, StartsOnceAndRefusesAWiderTrust) {
    SSLconfig c = DirectConfig("srv.example");
    char name[] = "Nobody";
    char *names[] = {name};
    c.caCount = 1;
    c.caNames = names;
    // Only named anchors are trusted, and this one is not in the store.
    EXPECT_EQ(IPSTACKconstruct(nullptr, &c, nullptr, root.anchor.c_str()), 1200 + static_cast<int>(SSLRES_NO_CERTIFICATES));
    // The function table was loaded before the anchors were refused, so it is still there after
    // the failed start.
    EXPECT_NE(SSLGetFnTable(), nullptr);
    EXPECT_NE(SSLGetStrengthRange(), 0);
    // Never a null list with a count.
    EXPECT_EQ(SSLSetCAs(nullptr, 2), 9);
}

TEST_F(SslLayer, LibraryMissingIsSix) {
    // This directory exists but holds no library, so the failure comes from the load and not from
    // a bad root.
    std::string empty = (root.dir / "keystore").string();
    CSMconfig.installationRoot = empty.data();
    void *table[SSL_TABLE_SLOTS] = {};
    EXPECT_EQ(SSLInitialiseFunctionTable(table, SSL_TABLE_SIZE_ARGUMENT), 6);
}

TEST_F(SslLayer, SameNameSameFakeAddressAndBackAgain) {
    SocketInterface below;
    getBaseSocketInterface(&below);
    // The layer is given the base sockets as its lower interface before its own table is fetched
    // and called.
    SSLSetLowerInterface(&below);
    SocketInterface table{};
    SSLGetInterface(&table);
    hostent *a = table.gethostbyname("farm.example");
    ASSERT_NE(a, nullptr);
    uint32_t first;
    // Each address is copied out before the next lookup, since a gethostbyname result may be
    // overwritten by a later call.
    std::memcpy(&first, a->h_addr_list[0], 4);
    hostent *b = table.gethostbyname("other.example");
    ASSERT_NE(b, nullptr);
    uint32_t second;
    std::memcpy(&second, b->h_addr_list[0], 4);
    hostent *again = table.gethostbyname("farm.example");
    uint32_t third;
    std::memcpy(&third, again->h_addr_list[0], 4);
    EXPECT_EQ(ntohl(first), 2u);
    EXPECT_EQ(ntohl(second), 3u);
    EXPECT_EQ(first, third);
    // The reverse lookup turns a fake address back into its name; null marks an address that the
    // layer did not hand out.
    EXPECT_STREQ(table.FakeOrReal(&first), "farm.example");
    uint32_t real = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(table.FakeOrReal(&real), nullptr);
    // Only stream sockets pass the layer.
    EXPECT_EQ(table.socket(AF_INET, SOCK_DGRAM, 0), -1);
    EXPECT_EQ(errno, ESOCKTNOSUPPORT);
}

TEST_F(SslLayer, HandshakeWithASilentPeerEndsAtTheTimeOut) {
    SSLconfig c = DirectConfig("localhost");
    ProxyCfgData direct{};
    direct.type = PROXY_TYPE_NONE;
    ASSERT_EQ(IPSTACKconstruct(&direct, &c, nullptr, root.anchor.c_str()), 0);
    // The delay function the chain was given is Os_Delay; a counting one
    // replaces it so the thirty seconds pass at once.
    ASSERT_EQ(SSLEnsureStarted(nullptr, nullptr, 30000, CountingDelay), 0);
    SilentPeer peer;
    int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_GE(h, 0);
    // The TCP connection itself succeeds, because the peer's listen queue takes it. The -1
    // therefore comes from the handshake waiting for an answer.
    EXPECT_EQ(IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&peer.address), sizeof peer.address), -1);
    EXPECT_EQ(IPSTACKGetLastError(), 1000000 + static_cast<int>(SSLRES_IO));
    // The wait advances in delay steps, so the sum may pass the limit by a little: at least 30000
    // and at most 100 more.
    EXPECT_GE(g_delayed, 30000u);
    EXPECT_LE(g_delayed, 30100u);
    EXPECT_EQ(IPSTACKclosesocket(h), 0);
}

// Passes the client's bytes to the server, and of the server's only the
// first piece (its hello), then holds the rest back.
struct StallAfterHello {
    SilentPeer front;
    sockaddr_in server;
    std::thread thread;
    // Writing one byte to this pipe wakes the relay's poll, so the destructor does not have to
    // wait for the poll to time out.
    int stop[2];
    // The thread starts in the body, after the pipe exists. Started from the initialiser list it
    // could poll stop before it was filled, since stop is declared after thread.
    explicit StallAfterHello(const sockaddr_in &to) : server(to) {
        if (::pipe(stop) != 0) std::abort();
        thread = std::thread([this] { Run(); });
    }
    // The order matters: wake the thread, join it, and only then close the descriptors it polls.
    ~StallAfterHello() {
        if (::write(stop[1], "x", 1) != 1) std::abort();
        thread.join();
        ::close(stop[0]);
        ::close(stop[1]);
    }
    void Run() {
        int client = ::accept(front.fd, nullptr, nullptr);
        int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0 || ::connect(upstream, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0) return;
        bool helloPassed = false;
        char buffer[65536];
        // Whatever the server does after its hello, the client hears nothing more.
        for (;;) {
            // poll ignores entries with a negative descriptor, so the loop goes on serving the
            // client after upstream has been set to -1.
            pollfd p[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(p, 3, 10000) <= 0 || p[2].revents) break;
            if (p[0].revents) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                // Once the server is gone the client's bytes are still read, then dropped.
                if (upstream >= 0) (void)::send(upstream, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (p[1].revents) {
                ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(upstream);
                    // The client's connection is kept open on purpose: closing it would show the
                    // client an end of stream instead of a stall.
                    upstream = -1;
                    continue;
                }
                // Only the first piece read from the server is forwarded. Later pieces are still
                // received, so they do not keep waking the poll, but they are thrown away.
                if (!helloPassed && ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
                helloPassed = true;
            }
        }
        ::close(client);
        if (upstream >= 0) ::close(upstream);
    }
};

TEST_F(SslLayer, ServerThatStallsAfterItsHelloEndsAtTheTimeOut) {
    // The listener exists only to obtain a free port. It is closed before the server starts so
    // that the server can bind the same number.
    SilentPeer reserve;   // a free port for the server
    const int port = ntohs(reserve.address.sin_port);
    ::close(reserve.fd);
    reserve.fd = -1;
    pid_t server = ::fork();
    // If the exec fails, the child leaves through _exit, which skips static destructors; a normal
    // exit would remove the shared directory while the parent still uses it.
    if (server == 0) {
        std::string accept = "127.0.0.1:" + std::to_string(port);
        ::execlp("openssl", "openssl", "s_server", "-quiet", "-tls1_2", "-accept", accept.c_str(), "-cert",
                 root.certificate.c_str(), "-key", root.key.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(server, 0);
    sockaddr_in to = reserve.address;
    bool listening = false;
    // Waits for the server by connecting to it, up to 200 times with 20 ms between tries, about
    // four seconds. Each try takes a new socket, since one whose connect failed is not reliably
    // reusable.
    for (int i = 0; i < 200 && !listening; ++i) {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        listening = ::connect(probe, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
        ::close(probe);
        if (!listening) ::usleep(20000);
    }
    if (!listening) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
        GTEST_SKIP() << "openssl s_server did not start";
    }
    {
        // The inner block ends the relay and joins its thread before the server is stopped.
        StallAfterHello stall(to);
        // "any" is the common name in the generated certificate, so a name mismatch cannot be what
        // ends the handshake.
        SSLconfig c = DirectConfig("any");
        ASSERT_EQ(IPSTACKconstruct(nullptr, &c, nullptr, root.anchor.c_str()), 0);
        ASSERT_EQ(SSLEnsureStarted(nullptr, nullptr, 30000, CountingDelay), 0);
        int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&stall.front.address), sizeof stall.front.address),
                  -1);
        EXPECT_EQ(IPSTACKGetLastError(), 1000000 + static_cast<int>(SSLRES_IO));
        EXPECT_GE(g_delayed, 30000u);
        IPSTACKclosesocket(h);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
}

TEST_F(SslLayer, RefusedConnectIsTheLayersOwnCode) {
    SSLconfig c = DirectConfig("localhost");
    ASSERT_EQ(IPSTACKconstruct(nullptr, &c, nullptr, root.anchor.c_str()), 0);
    sockaddr_in closed;
    {
        // The address is copied out before the listener's destructor closes it, which leaves a
        // loopback port that refuses connections.
        SilentPeer gone;
        closed = gone.address;
    }
    int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&closed), sizeof closed), -1);
    // A failure below the handshake reports the bare base, with no library result added to it.
    EXPECT_EQ(IPSTACKGetLastError(), NETERR_SSL_LAYER_BASE);
    IPSTACKclosesocket(h);
}

TEST(SslErrors, NumbersToClientCodesToMessages) {
    // The range picks the new base and the remainder is kept: 1000061 becomes 1200 + 61, 1100002
    // becomes 1300 + 2 and 1200009 becomes 1400 + 9. A number below these ranges, such as 1034,
    // passes through unchanged.
    EXPECT_EQ(SSLErrorToClientCode(1000061), 1261);
    EXPECT_EQ(SSLErrorToClientCode(1100002), 1302);
    EXPECT_EQ(SSLErrorToClientCode(1200009), 1409);
    EXPECT_EQ(SSLErrorToClientCode(1034), 1034);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1259), E_SSLSDK_INVALID_COMMON_NAME);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1270), E_SSLSDK_X509ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1272), E_SSLSDK_FAILED_TO_LOAD_ANY_CERTIFICATES);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1273), E_SSLSDK_FAILED_TO_LOAD_ALL_CERTIFICATES);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1274), E_SSLSDK_AUTHENTICATION_FAILURE);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1303), E_SSL_ILLEGAL_COMMONNAME);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1409), E_PROXY_CONNERR_AUTH_FAILED);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1071), E_CSM_NO_MASTER_BROWSER);
    EXPECT_EQ(SSLClientCodeToErrorIndex(1276), 0);
    // Without a row nothing is shown and the caller falls back.
    EXPECT_EQ(SSLErrorDialogue(1000076, 2), 0);
}

TEST(SslLibrary, TrustAnchorsAndNamesFailClosed) {
    const char *path = std::getenv("QZ_VLMSSL");
    if (!path) GTEST_SKIP();
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto init = reinterpret_cast<SslInitialiseTableFn>(dlsym(lib, "initialiseBufferedSSLSDKFunctionTable"));
    ASSERT_NE(init, nullptr);
    void *table[SSL_TABLE_SLOTS];
    EXPECT_NE(init(table, 100), 0);   // the size is the table's, in its own units
    ASSERT_EQ(init(table, SSL_TABLE_SIZE_ARGUMENT), 0);
    // A successful fill still leaves this slot null, so callers cannot assume that every entry is
    // callable.
    EXPECT_EQ(table[4], nullptr);
    using namespace qz::net::ssl;
    auto createPolicy = Slot<SslCreatePolicyFn>(table, SSL_SLOT_CREATE_POLICY);
    auto cas = Slot<SslTrustedCAsFn>(table, SSL_SLOT_TRUSTED_CAS);
    auto createContext = Slot<SslCreateContextFn>(table, SSL_SLOT_CREATE_CONTEXT);
    auto attach = Slot<SslAttachPolicyFn>(table, SSL_SLOT_ATTACH_POLICY);
    auto handshake = Slot<SslHandshakeFn>(table, SSL_SLOT_HANDSHAKE);
    auto destroy = Slot<SslDestroyContextFn>(table, SSL_SLOT_DESTROY_CONTEXT);
    auto detail = Slot<SslErrorDetailFn>(table, SSL_SLOT_ERROR_DETAIL);
    void *policy = createPolicy();
    ASSERT_NE(policy, nullptr);
    char name[] = "Nobody";
    char *names[] = {name};
    // The only name asked for is not in the store, so the policy ends up without an anchor; it can
    // still be attached to a context below.
    EXPECT_EQ(cas(policy, 1, names), SSLRES_NO_CERTIFICATES);
    void *context = nullptr;
    ASSERT_EQ(createContext(&context), 0);
    ASSERT_EQ(attach(context, policy), 0);
    // These callbacks stand in for the network. Had the handshake tried to read, this one would
    // have reported SSLRES_IO, so SSLRES_BAD_NAME shows that the name check came first.
    auto never = [](void *, int, int *got, void *) -> int {
        *got = 0;
        return SSLRES_IO;
    };
    auto discard = [](const void *, int, void *) -> int { return 0; };
    // No expected name: refused before a byte is sent.
    EXPECT_EQ(handshake(context, never, discard, nullptr), SSLRES_BAD_NAME);
    EXPECT_NE(detail(1), nullptr);
    EXPECT_EQ(detail(5), nullptr);
    // Takes the address of the pointer and sets it to null. The context goes before the policy
    // attached to it.
    destroy(&context);
    EXPECT_EQ(context, nullptr);
    Slot<SslDestroyPolicyFn>(table, SSL_SLOT_DESTROY_POLICY)(policy);
}
