/*
 * Checks the tables of socket calls, how they are stacked into chains, and the error value that
 * the layers share. A chain starts as the base table, and upper tables replace the slots they set.
 * IPSTACKconstruct builds one chain for TCP and one for UDP, and the IPSTACK calls then run
 * through them. Chains, error pointer and gateway name belong to the whole process and no fixture
 * resets them, so the traffic tests construct their chain first and the error tests set the state
 * they read. Traffic runs against sockets on loopback.
 */
#include "net/ipstack.h"
#include "net/ssl_layer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <string>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Slot values compared as raw pointers, so a test can tell tables apart.
std::array<void *, SOCKET_INTERFACE_SLOTS> slots(const SocketInterface &t) {
    // The copy is valid because the structure consists of pointers alone, without padding. The
    // assertion stops the build if a member is added without raising the slot count.
    std::array<void *, SOCKET_INTERFACE_SLOTS> out{};
    static_assert(sizeof(SocketInterface) == SOCKET_INTERFACE_SLOTS * sizeof(void *));
    std::memcpy(out.data(), &t, sizeof t);
    return out;
}

// Serves as a recognisable address for the connect slot. The test compares the pointer and does
// not call it.
int fakeConnect(int, const sockaddr *, int) { return 42; }

// The kernel gives out the lowest free descriptor. Getting the same number before and after a call
// therefore shows that the call left no descriptor open.
int nextDescriptor() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Tells which port the kernel chose after a bind to port 0, or after a first send from an unbound
// socket.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return ntohs(a.sin_port);
}

ProxyCfgData directProxy() {
    ProxyCfgData p{};
    p.type = PROXY_TYPE_NONE;
    return p;
}

} // namespace

TEST(SocketChain, ChainingReplacesOnlyTheSlotsTheUpperTableSets) {
    SocketInterface base, combined, empty;
    getBaseSocketInterface(&base);
    for (void *slot : slots(base)) EXPECT_NE(slot, nullptr);

    combined = base;
    clearSocketInterface(&empty);
    // An empty slot means that the table below keeps its function, so chaining a table of empty
    // slots changes nothing.
    chainSocketInterfaces(&combined, &empty);
    EXPECT_EQ(slots(combined), slots(base));

    SocketInterface onlyConnect;
    clearSocketInterface(&onlyConnect);
    onlyConnect.connect = fakeConnect;
    chainSocketInterfaces(&combined, &onlyConnect);
    auto before = slots(base), after = slots(combined);
    for (int i = 0; i < SOCKET_INTERFACE_SLOTS; ++i) {
        // The connect slot has index 1. The message counts from one, so it would call that one
        // slot 2.
        if (i == 1)
            EXPECT_EQ(after[i], reinterpret_cast<void *>(fakeConnect));
        else
            EXPECT_EQ(after[i], before[i]) << "slot " << i + 1;
    }
    // The cached base table is not touched by chaining a copy of it.
    SocketInterface again;
    getBaseSocketInterface(&again);
    EXPECT_EQ(slots(again), slots(base));
}

TEST(SocketChain, BaseSlotsThatAreNotSystemCalls) {
    SocketInterface base;
    getBaseSocketInterface(&base);
    uint32_t address = htonl(0x00000081);
    EXPECT_EQ(base.FakeOrReal(&address), nullptr);
    EXPECT_EQ(base.GetRealSocket(17), 17);
}

TEST(SocketChain, ConstructWithoutSslMakesUdpChainEqualTcpAndGatewayPlaintext) {
    ProxyCfgData proxy = directProxy();
    SSLconfig ssl{};
    ASSERT_EQ(IPSTACKconstruct(&proxy, &ssl, nullptr, "/opt/root/xxx"), 0);
    SocketInterface tcp, udp;
    IPSTACKGetChains(&tcp, &udp);
    EXPECT_EQ(slots(tcp), slots(udp));
    EXPECT_STREQ(SSLGetGateway(), "PLAINTEXT");
    for (int i = 0; i < 11; ++i) EXPECT_NE(slots(tcp)[i], nullptr);
}

TEST(SocketChain, SslThatCannotStartFailsConstructAndLeavesBasePlusProxy) {
    ProxyCfgData proxy = directProxy();
    SSLconfig ssl{};
    ssl.useSSL = 1;
    std::strcpy(ssl.relayHost, "*");
    ssl.relayPort = 443;
    // No SSL library in this build: "library not loadable" plus 1200.
    EXPECT_EQ(IPSTACKconstruct(&proxy, &ssl, nullptr, "/opt/root/xxx"), 1206);
    // The failed construct still leaves chains that can be fetched, and UDP equals TCP just as it
    // does without SSL.
    SocketInterface tcp, udp;
    IPSTACKGetChains(&tcp, &udp);
    EXPECT_EQ(slots(tcp), slots(udp));
}

TEST(SocketChain, UdpSocketRefusesOtherProtocolsWithoutMakingADescriptor) {
    int expected = nextDescriptor();
    EXPECT_EQ(IPSTACKUDPsocket(AF_INET, SOCK_DGRAM, IPPROTO_TCP), -1);
    // On Linux 94 is ESOCKTNOSUPPORT. The refusal comes before a descriptor is made, which the
    // last line confirms.
    EXPECT_EQ(IPSTACKGetLastError(), 94);
    EXPECT_EQ(nextDescriptor(), expected);
}

TEST(SocketChain, StreamTrafficThroughTheChainOnLoopback) {
    ProxyCfgData proxy = directProxy();
    SSLconfig ssl{};
    ASSERT_EQ(IPSTACKconstruct(&proxy, &ssl, nullptr, ""), 0);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The port is known only after the bind, so the address for the client is built here.
    sockaddr_in server = loopback(boundPort(listener));

    int handle = IPSTACKsocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(fcntl(handle, F_GETFD) & FD_CLOEXEC);
    // No layer wraps the handle in this configuration, so it is the descriptor itself and fcntl
    // above can work on it.
    EXPECT_EQ(IPSTACKGetRealSocket(handle), handle);
    ASSERT_EQ(IPSTACKconnect(handle, reinterpret_cast<sockaddr *>(&server), sizeof server), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(IPSTACKsend(handle, "ping", 4, 0), 4);
    char buffer[8] = {};
    EXPECT_EQ(recv(peer, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(send(peer, "pong!", 5, 0), 5);
    EXPECT_EQ(IPSTACKrecv(handle, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");
    close(peer);
    // The peer has closed and all its data was read, so the receive reports the end of the stream
    // with 0, not an error.
    EXPECT_EQ(IPSTACKrecv(handle, buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(IPSTACKclosesocket(handle), 0);
    // Closing the listener frees the port that the next connect has to find unused.
    close(listener);

    // Nobody listens on the port any more: refused, as the operating system says it.
    handle = IPSTACKsocket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(IPSTACKconnect(handle, reinterpret_cast<sockaddr *>(&server), sizeof server), -1);
    EXPECT_EQ(IPSTACKGetLastError(), ECONNREFUSED);
    IPSTACKclosesocket(handle);
}

TEST(SocketChain, DatagramTrafficThroughTheUdpChain) {
    ProxyCfgData proxy = directProxy();
    SSLconfig ssl{};
    ASSERT_EQ(IPSTACKconstruct(&proxy, &ssl, nullptr, ""), 0);
    int a = IPSTACKUDPsocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int b = IPSTACKUDPsocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    sockaddr_in any = loopback(0);
    ASSERT_EQ(IPSTACKUDPbind(b, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
    sockaddr_in to = loopback(boundPort(b));
    EXPECT_EQ(IPSTACKUDPsendto(a, "hello", 5, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 5);
    char buffer[16];
    sockaddr_in from{};
    // Must hold the size of the buffer before the call, as with the system's recvfrom.
    int fromLength = sizeof from;
    EXPECT_EQ(IPSTACKUDPrecvfrom(b, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength), 5);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The sender was never bound explicitly. Its first send gave it a port, which has to match the
    // one the receiver saw.
    EXPECT_EQ(ntohs(from.sin_port), boundPort(a));
    EXPECT_EQ(IPSTACKUDPclosesocket(a), 0);
    EXPECT_EQ(IPSTACKUDPclosesocket(b), 0);
}

TEST(SocketErrors, LastSocketErrorRules) {
    // Every entry point starts with a clean cell, pointed at by the last-error pointer.
    IPSTACKSetLastError(5);
    // Any call into the stack will do: it points the pointer at the cell and clears the 5 stored
    // above.
    IPSTACKGetRealSocket(3);
    ASSERT_NE(getlasterrorptr(), nullptr);
    EXPECT_EQ(*getlasterrorptr(), 0);

    // An empty cell answers errno.
    errno = 104;
    EXPECT_EQ(getlastsocketerror(), 104);

    // Would-block in the cell gives way to the real error, which is kept.
    *getlasterrorptr() = EAGAIN;
    errno = ECONNREFUSED;
    EXPECT_EQ(getlastsocketerror(), ECONNREFUSED);
    EXPECT_EQ(*getlasterrorptr(), ECONNREFUSED);
    *getlasterrorptr() = EAGAIN;
    errno = 0;
    // With errno at 0 there is no better error to offer, so would-block stands.
    EXPECT_EQ(getlastsocketerror(), EAGAIN);

    // A failed name lookup reads as 1, host not found...
    *getlasterrorptr() = 0;
    h_errno = HOST_NOT_FOUND;
    EXPECT_EQ(ASOCKgetlastsocketerror(), 1);
    // ...but only for the call that made it.
    IPSTACKGetRealSocket(3);
    errno = 0;
    EXPECT_EQ(getlastsocketerror(), 0);

    // A layer's error goes to the cell and errno.
    setsocketerror(-1, 1200005, SOCKERR_TO_CELL);
    EXPECT_EQ(*getlasterrorptr(), 1200005);
    EXPECT_EQ(errno, 1200005);
    // Reading the error does not clear it, unlike the other entry points.
    EXPECT_EQ(IPSTACKGetLastError(), 1200005);
    // Without a cell errno is the sole source, so the 1200005 left in the cell no longer shows.
    setlasterrorptr(nullptr);
    errno = 7;
    EXPECT_EQ(getlastsocketerror(), 7);
}

TEST(SocketErrors, WsaErrorIsErrno) {
    WSASetLastError(ECONNRESET);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(WSAGetLastError(), ECONNRESET);
}

TEST(AsockTable, EntriesSitInTheirFixedPlaces) {
    const VlmAsockCallTable *table = nullptr;
    ASSERT_EQ(AsockLoad(&table), 0);
    // Callers find the functions by position, so the table has to be plain pointers without gaps.
    // The indexes below count from zero, and moving an entry would make a caller reach the wrong
    // function.
    static_assert(sizeof(VlmAsockCallTable) == VLMASOCK_ENTRIES * sizeof(void *));
    void *entries[VLMASOCK_ENTRIES];
    std::memcpy(entries, table, sizeof entries);
    EXPECT_EQ(entries[16], reinterpret_cast<void *>(IPSTACKsocket));
    EXPECT_EQ(entries[27], reinterpret_cast<void *>(IPSTACKUDPsocket));
    EXPECT_EQ(entries[35], reinterpret_cast<void *>(IPSTACKconstruct));
    EXPECT_EQ(entries[37], reinterpret_cast<void *>(IPSTACKSetLastError));
    EXPECT_EQ(entries[42], reinterpret_cast<void *>(SSLSetGateway));
    for (void *entry : entries) EXPECT_NE(entry, nullptr);
}

TEST(SslGateway, DistinctRelayBecomesTheCommonName) {
    // An empty relay name becomes "*", which does not count as a distinct gateway even though the
    // last argument marks it as configured.
    SSLSetGateway("", 0, 1);
    EXPECT_STREQ(SSLGetGateway(), "*");
    EXPECT_EQ(SSLIsDistinctGateway(), 0);
    SSLSetGateway("relay.example.test", 8443, 1);
    EXPECT_EQ(SSLIsDistinctGateway(), 1);
    EXPECT_STREQ(SSLGetCommonName(), "relay.example.test");
    // A gateway set by configuration is not replaced by one that is not.
    SSLSetGateway("*", 443, 0);
    EXPECT_STREQ(SSLGetGateway(), "relay.example.test");
    // 3 is returned for a numeric address, although the name is stored all the same, as the next
    // line shows. A name without a dot also gives 3, and a dotted host name gives 0.
    EXPECT_EQ(SSLSetCommonName("10.1.2.3"), 3);
    EXPECT_STREQ(SSLGetCommonName(), "10.1.2.3");
    EXPECT_EQ(SSLSetCommonName("host.example.test"), 0);
    EXPECT_EQ(SSLSetCommonName("nodots"), 3);
}
