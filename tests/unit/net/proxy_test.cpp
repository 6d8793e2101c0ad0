// The proxy layer's choices and messages, and proxies that misbehave:
// scripted peers on loopback written from the wire formats.
#include "net/http_tunnel_reply.h"
#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/proxy_auth.h"
#include "net/proxy_bypass.h"
#include "net/proxy_credentials_port.h"
#include "net/proxy_impl.h"
#include "net/proxy_layer.h"
#include "net/proxy_ntlm.h"
#include "net/socks_wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Reads two digits at a time and stops at the first incomplete pair, so an odd last digit is
// dropped. "0502" gives the bytes 5 and 2, and 19 digits give nine bytes, which one of the bad UDP
// headers below relies on.
std::vector<uint8_t> hex(const char *text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

// Writes lower-case digits, high half of the byte first, so the expected strings in the tests have
// to be lower case too. 0x1f becomes "1f".
std::string toHex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// A loopback peer that runs one script per accepted connection, in order.
class ScriptedPeer {
  public:
    using Script = std::function<void(int fd)>;
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns, even if accept has not been called yet. Errors of the socket calls are
    // not reported here.
    explicit ScriptedPeer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address still has port 0, which makes the kernel pick a free port. getsockname below
        // reads back which one it was.
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener_, 8);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Connection k runs script k. The descriptor is closed when the script returns, so a
        // script that ends early is how a test makes the peer hang up. After the last script no
        // further connection is accepted.
        thread_ = std::thread([this] {
            for (auto &script : scripts_) {
                int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                // Counted before the script runs, so a client that has received a script's answer
                // can rely on its connection being included.
                ++accepted_;
                script(fd);
                close(fd);
            }
        });
    }
    // The shutdown wakes a thread still waiting in accept, which then fails and ends the loop.
    // Without it the join could wait forever when a test uses fewer connections than it has
    // scripts. Whatever a script captures by reference must be declared before the peer, so that
    // it outlives the thread.
    ~ScriptedPeer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }

  private:
    std::vector<Script> scripts_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Written by the peer's thread and read by the test's thread, hence atomic.
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Takes one byte per call so that nothing after the blank line is consumed. If the client closes
// first, the part read so far is returned.
std::string readHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head += c;
    return head;
}

// Sends by size, so zero bytes inside the text go out as well. MSG_NOSIGNAL keeps a client that
// has already closed from ending the test process with SIGPIPE.
void sendText(int fd, const std::string &text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Loops because a stream may deliver the bytes in pieces. A close or an error ends it quietly, and
// the script then goes on with its next step.
void readN(int fd, size_t n) {
    std::vector<char> b(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, b.data() + got, n - got, 0);
        if (r <= 0) return;
        got += static_cast<size_t>(r);
    }
}

// Starts from a zeroed structure, so the user name and password are empty unless a test fills them
// in afterwards.
ProxyCfgData proxyAt(int type, uint16_t port) {
    ProxyCfgData p{};
    p.type = type;
    p.port = port;
    p.timeout = 5000;
    std::snprintf(p.host, sizeof p.host, "127.0.0.1");
    return p;
}

// Connects a stream through the chain built for the configuration; the
// result and the error number.
std::pair<int, int> connectThrough(const ProxyCfgData &proxy, uint16_t destinationPort = 9) {
    // The chain is built anew on each call, so one test can go through several proxies in turn.
    // The destination is only named to the proxy: the scripted peers answer by themselves and
    // forward nothing.
    SSLconfig ssl{};
    IPSTACKconstruct(&proxy, &ssl, nullptr, "");
    int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(destinationPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&to), sizeof to);
    // Read before the socket is closed, because the next call into the stack starts with a clean
    // error and would wipe it.
    int error = IPSTACKGetLastError();
    IPSTACKclosesocket(h);
    return {rc, rc == 0 ? 0 : error};
}

int g_prompts = 0;
// Hands out a pair that no configuration in these tests contains, so bob:typed on the wire proves
// that it came from a prompt. The counter shows how often the user would have been asked.
int countingPrompt(const char *, int, const char *, char *user, int userSize, char *password, int passwordSize) {
    ++g_prompts;
    std::snprintf(user, static_cast<size_t>(userSize), "bob");
    std::snprintf(password, static_cast<size_t>(passwordSize), "typed");
    return 1;
}
const ProxyCredentialsPort kCountingPort = {countingPrompt};

// The layers and the credentials port are state of the whole process. They are reset both before
// and after each test, so that neither an earlier test nor this one leaves credentials, names or a
// prompt behind.
class ProxyLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        NetLayersReset();
        g_prompts = 0;
    }
    void TearDown() override {
        ProxySetCredentialsPort(nullptr);
        NetLayersReset();
    }
};

// The answer is HTTP/1.0 without keep-alive, and the scripts that send it return at once. Each
// retry therefore needs a new connection, and so a new script. The body "abc" has the three bytes
// that Content-Length announces.
std::string basic407() {
    return "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"R\"\r\n"
           "Content-Length: 3\r\n\r\nabc";
}

} // namespace

TEST(ProxyBypass, ItemsPatternsAndLetterCase) {
    struct Case { const char *list, *host; bool match; };
    const Case cases[] = {
        {"*.example.com;<local>", "srv.example.com", true},
        {"*.example.com;<local>", "server", true},
        {"*.example.com;<local>", "srv.other.com", false},
        {"*.example.com;<local>", "SRV.EXAMPLE.COM", true},
        {"*.example.com", "Srv.Example.com", true},
        {"x", "x", true},
        {"x, 10.0.0.?", "10.0.0.7", true},
        {" \t10.0.0.?;", "10.0.0.17", false},
        {"", "server", false},
        {"*", "", false},
    };
    for (const Case &c : cases) EXPECT_EQ(ProxyHostInBypassList(c.host, c.list), c.match) << c.list << " / " << c.host;
    // The matcher itself skips blanks around the pattern but compares letters exactly, as the next
    // check shows. Ignoring letter case is therefore the work of the list function above it.
    EXPECT_TRUE(ProxyHostPatternMatch("  a*b?c  ", "aXXbYc"));
    EXPECT_FALSE(ProxyHostPatternMatch("a*b?c", "AXXbYc"));
    // Many stars against a long host stays quick (no backtracking blow-up).
    std::string pattern(2000, '*'), host(4000, 'a');
    // The final "b" occurs nowhere in the host, so the match has to fail after the stars have been
    // tried. That is the worst case for a matcher that retries every star.
    pattern += "b";
    EXPECT_FALSE(ProxyHostPatternMatch(pattern.c_str(), host.c_str()));
}

TEST(ProxyEvaluate, CandidatesForEachConfiguration) {
    ProxyCfg cfg;
    cfg.type = PROXY_TYPE_SOCKS;
    cfg.host = "p.example";
    cfg.fallback = true;
    ASSERT_EQ(ProxyCfgEvaluate(cfg, "dest"), 0);
    std::vector<int> types;
    for (ProxyDesc *p = cfg.list; p; p = p->next) types.push_back(p->type);
    // The general SOCKS type expands to version 5, then version 4, and the fallback flag adds the
    // direct connection at the end. The order is the order of preference.
    EXPECT_EQ(types, (std::vector<int>{PROXY_TYPE_SOCKS_V5, PROXY_TYPE_SOCKS_V4, PROXY_TYPE_NONE}));
    // No port was configured, so the candidate gets the usual SOCKS port.
    EXPECT_EQ(cfg.list->port, 1080);

    ProxyCfg secure;
    secure.type = PROXY_TYPE_SECURE;
    // A missing host is reported as an error, yet the list still holds a direct entry. A nonzero
    // result therefore does not mean that there is nothing to free.
    EXPECT_EQ(ProxyCfgEvaluate(secure, "dest"), PROXYRES_NO_PROXY_HOST);
    ASSERT_NE(secure.list, nullptr);
    EXPECT_EQ(secure.list->type, PROXY_TYPE_NONE);

    // A script that cannot be run still leaves the direct fallback.
    ProxyCfg script;
    script.type = PROXY_TYPE_SCRIPT;
    script.scriptURL = "http://127.0.0.1/p.pac";
    script.fallback = true;
    EXPECT_EQ(ProxyCfgEvaluate(script, "dest"), 0);
    EXPECT_EQ(script.list->type, PROXY_TYPE_NONE);
    EXPECT_EQ(script.list->next, nullptr);
    // The lists belong to the caller, including the one from the evaluation that returned an
    // error.
    for (ProxyCfg *c : {&cfg, &secure, &script}) ProxyListFree(c->list);
}

TEST_F(ProxyLayer, FakeAddressesStandForNamesAndRunOut) {
    ProxyCfgData p = proxyAt(PROXY_TYPE_SOCKS_V5, 1080);
    p.useFQDN = 1;
    IPSTACKconstruct(&p, nullptr, nullptr, "");
    hostent *e = IPSTACKgethostbyname("server");
    ASSERT_NE(e, nullptr);
    uint32_t first;
    // Copied out at once, because the next lookup may reuse the returned structure.
    std::memcpy(&first, e->h_addr_list[0], 4);
    EXPECT_EQ(ntohl(first), 129u);
    e = IPSTACKgethostbyname("server");
    uint32_t again;
    std::memcpy(&again, e->h_addr_list[0], 4);
    EXPECT_EQ(again, first);
    EXPECT_STREQ(IPSTACKFakeOrReal(&first), "server");
    // "server" already holds one entry and this loop adds h1 to h126, which makes 127 names. The
    // next new name finds no room and fails like an unknown host.
    for (int i = 1; i < 127; ++i) ASSERT_NE(IPSTACKgethostbyname(("h" + std::to_string(i)).c_str()), nullptr) << i;
    EXPECT_EQ(IPSTACKgethostbyname("one-too-many"), nullptr);
    EXPECT_EQ(IPSTACKGetLastError(), NETERR_HOST_NOT_FOUND);

    // Without a proxy a fake address reaches nobody.
    ProxyCfgData none{};
    none.type = PROXY_TYPE_NONE;
    IPSTACKconstruct(&none, nullptr, nullptr, "");
    int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = first;
    to.sin_port = htons(80);
    EXPECT_EQ(IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&to), sizeof to), -1);
    EXPECT_EQ(IPSTACKGetLastError(), NETERR_HOST_NOT_FOUND);
    IPSTACKclosesocket(h);
}

TEST(SocksWire, RequestsAndTheChecksOfAnswers) {
    uint32_t a = htonl(0x7f000001);
    uint16_t port = htons(8080);
    EXPECT_EQ(toHex(Socks4Request(a, port, "").data(), 9), "04011f907f00000100");
    auto v4a = Socks4Request(a, port, "srv");
    EXPECT_EQ(toHex(v4a.data(), v4a.size()), "04011f9000000001007372760" "0");
    // 5a means granted. 5b is a well-formed refusal and gives a different result from an answer
    // that is too short to judge.
    EXPECT_EQ(Socks4CheckReply(hex("005a000000000000").data(), 8), 0);
    EXPECT_EQ(Socks4CheckReply(hex("005b000000000000").data(), 8), PROXYRES_PROXY_FAILED);
    EXPECT_EQ(Socks4CheckReply(hex("005a0000").data(), 4), PROXYRES_PROTOCOL_ERROR);

    int method = -1;
    EXPECT_EQ(Socks5CheckMethodReply(hex("0502").data(), 2, &method), 0);
    EXPECT_EQ(method, 2);
    // Method 1 is a valid choice in the protocol but not one this client can carry out, so it
    // counts as a refusal. A wrong version byte is a protocol error instead.
    EXPECT_EQ(Socks5CheckMethodReply(hex("0501").data(), 2, &method), PROXYRES_PROXY_REFUSED);
    EXPECT_EQ(Socks5CheckMethodReply(hex("0400").data(), 2, &method), PROXYRES_PROTOCOL_ERROR);

    // Version, two length bytes and twice 63 characters make 129 bytes. 63 is the longest value
    // accepted for either part: one more yields an empty request, which is how these builders
    // report input they cannot encode.
    EXPECT_EQ(Socks5AuthRequest(std::string(63, 'u'), std::string(63, 'p')).size(), 129u);
    EXPECT_TRUE(Socks5AuthRequest(std::string(64, 'u'), std::string(63, 'p')).empty());
    // The name's length travels in one byte, so 256 characters cannot be expressed.
    EXPECT_TRUE(Socks5Request(1, 0, port, std::string(256, 'n')).empty());
    EXPECT_TRUE(Socks5Request(1, 0, port, "bad name").empty());
    auto named = Socks5Request(1, 0, port, "srv");
    // Address type 3 is followed by the length 3, the name and the port. Unlike version 4, no
    // closing zero is sent.
    EXPECT_EQ(toHex(named.data(), named.size()), "050100030373727" "61f90");

    size_t total = 0;
    // Five bytes are enough to know the full length. For a name it is four fixed bytes, the length
    // byte, five characters and two port bytes, 12 in total. An unknown address type such as 9
    // leaves the length undecidable.
    EXPECT_EQ(Socks5ReplyLength(hex("0500000305").data(), 5, &total), 0);
    EXPECT_EQ(total, 12u);
    EXPECT_EQ(Socks5ReplyLength(hex("0500000905").data(), 5, &total), PROXYRES_PROTOCOL_ERROR);
    uint32_t bound = 0;
    uint16_t boundPort = 0;
    EXPECT_EQ(Socks5CheckReply(hex("050000017f0000010438").data(), 10, &bound, &boundPort), 0);
    // 0x0438 is 1080, delivered in network order like the ports passed in.
    EXPECT_EQ(ntohs(boundPort), 1080);
    EXPECT_EQ(Socks5CheckReply(hex("050500017f0000010438").data(), 10, &bound, &boundPort), PROXYRES_PROXY_FAILED);
    EXPECT_EQ(Socks5CheckReply(hex("050000017f000001").data(), 8, &bound, &boundPort), PROXYRES_PROTOCOL_ERROR);

    size_t header = 0;
    int fragment = -1;
    // Two reserved bytes, the fragment number, the address type, four address bytes and two port
    // bytes make a header of 10. The trailing ff is the first byte of payload.
    EXPECT_EQ(Socks5ParseUdpHeader(hex("000000017f0000010438ff").data(), 11, &header, &bound, &boundPort, &fragment), 0);
    EXPECT_EQ(header, 10u);
    // In turn: cut after the first address byte, one byte short of the port, a nonzero reserved
    // field, and a name whose length byte claims 127 characters when five bytes remain.
    for (const char *bad : {"0000000100", "000000017f000001043", "010000017f0000010438", "000000037f0000010438"}) {
        auto b = hex(bad);
        EXPECT_EQ(Socks5ParseUdpHeader(b.data(), b.size(), &header, &bound, &boundPort, &fragment),
                  PROXYRES_PROTOCOL_ERROR) << bad;
    }
}

TEST(TunnelReply, HeadersAreReadWithinBounds) {
    std::string head = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                       "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n"
                       "Proxy-Authenticate: Basic realm=\"" + std::string(400, 'r') + "\"\r\n"
                       "Connection: keep-alive\r\nContent-Length: 99999999999999999999999\r\n\r\n";
    TunnelReply r;
    ASSERT_EQ(HttpTunnelParseHead(head.data(), head.size(), &r), 0);
    EXPECT_EQ(r.status, 407);
    EXPECT_EQ(r.schemes, (std::vector<std::string>{"Negotiate", "NTLM", "Basic"}));
    // The 400 characters of the realm are cut to 255 and the head is still accepted. A
    // Content-Length too large to represent is likewise no failure: it reads as -1.
    EXPECT_EQ(r.realm.size(), 255u);
    EXPECT_TRUE(r.keepAlive);
    EXPECT_EQ(r.contentLength, -1);

    std::string many = "HTTP/1.0 407 x\r\n";
    // Names and separators would need 350 bytes: ten names of 7 characters, thirty of 8, and one
    // byte more for each. The cap of 256 means that the last schemes are dropped while the parse
    // still succeeds.
    for (int i = 0; i < 40; ++i) many += "Proxy-Authenticate: Scheme" + std::to_string(i) + "\r\n";
    ASSERT_EQ(HttpTunnelParseHead(many.data(), many.size(), &r), 0);
    size_t bytes = 0;
    for (auto &s : r.schemes) bytes += s.size() + 1;
    EXPECT_LE(bytes, 256u);
    // An empty head, a status line without a code, a protocol that is not HTTP, and a code of two
    // digits.
    for (const char *bad : {"", "HTTP/1.0\r\n\r\n", "SOCKS 200\r\n\r\n", "HTTP/1.0 20\r\n\r\n"})
        EXPECT_EQ(HttpTunnelParseHead(bad, std::strlen(bad), &r), PROXYRES_PROXY_FAILED) << bad;
}

TEST(ProxyAuth, SchemesBase64AndUserTexts) {
    // On success the chosen scheme has been moved to the front of the list, so the front is read
    // only then. The list is taken by value because the function reorders it.
    auto pick = [](std::vector<std::string> offered) {
        return NegotiateAuthenticationMethods(&offered, G_pszPrefConst) ? offered.front() : std::string("none");
    };
    EXPECT_EQ(pick({"Basic", "NTLM"}), "NTLM");
    // Negotiate is passed over although the proxy named it first, and NTLM beats Basic above. The
    // client's own preference decides, not the order of the offer.
    EXPECT_EQ(pick({"Negotiate", "Basic"}), "Basic");
    EXPECT_EQ(pick({"Digest"}), "none");

    const uint8_t data[] = "alice:s3cret";
    // Twelve leaves out the closing zero of the array.
    EXPECT_EQ(uuencode(data, 12), "YWxpY2U6czNjcmV0");
    // Decoding skips the blanks in front and stops at the first character outside the alphabet, so
    // "!junk" adds nothing.
    auto back = uudecode(" \tYWxpY2U6czNjcmV0!junk");
    EXPECT_EQ(std::string(back.begin(), back.end()), "alice:s3cret");

    std::string user, domain;
    EXPECT_EQ(CrackUserAndDomain("DOM\\bob", &user, &domain), 0);
    EXPECT_EQ(user + "@" + domain, "bob@DOM");
    EXPECT_EQ(CrackUserAndDomain("bob", &user, &domain), 0);
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    // A name without a backslash gets this machine's host name as its domain.
    EXPECT_EQ(domain, host);
    // 22 is EINVAL on Linux. An empty user name is refused, and so is a slash in the domain part.
    EXPECT_EQ(CrackUserAndDomain("DOM\\", &user, &domain), 22);
    EXPECT_EQ(CrackUserAndDomain("DOM/\\bob", &user, &domain), 22);
}

TEST(Ntlm, PublishedVectorsAndMessageBounds) {
    // The hashes below need the crypto library, so it has to be loaded before the first of them.
    ASSERT_EQ(SSLload(), 0) << "the crypto library is part of the test dependencies";
    const auto challenge = hex("0123456789abcdef");
    uint8_t hash[16];
    ASSERT_TRUE(NtlmNtHash("Password", hash));
    EXPECT_EQ(toHex(hash, 16), "a4f49c406510bdcab6824ee7c30fd852");
    uint8_t lm[24], nt[24];
    ASSERT_TRUE(calc_ntlm_resp("Password", challenge.data(), lm, nt));
    EXPECT_EQ(toHex(lm, 24), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    EXPECT_EQ(toHex(nt, 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");

    const auto nonce = hex("aaaaaaaaaaaaaaaa");
    const int64_t epochOfFiletimeZero = -11644473600LL;
    // A v2 response contains a random client nonce and the current time. Fixing both makes the
    // result repeatable. The chosen second is 1 January 1601, where the Windows file time counts
    // from, so the time field becomes zero.
    NtlmSetTestNonceAndTime(nonce.data(), &epochOfFiletimeZero);
    // A list of target information in little-endian form: type 2 with 12 bytes holding "Domain" in
    // UTF-16, type 1 with 12 bytes holding "Server", and a closing entry of type 0 and length 0.
    // That makes 36 bytes.
    const auto info = hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
    uint8_t lmv2[24];
    std::vector<uint8_t> ntv2;
    ASSERT_TRUE(calc_ntlmv2_resp("Password", "User", "Domain", challenge.data(), info.data(), info.size(), lmv2, &ntv2));
    // The last eight bytes of the LMv2 response are the client nonce itself, which is why the
    // string ends in a run of "aa".
    EXPECT_EQ(toHex(lmv2, 24), "a364ead07e87f76bef07b555d8564bb3aaaaaaaaaaaaaaaa");
    EXPECT_EQ(toHex(ntv2.data(), 16), "9dee77a61159fe187cb72a714b564c01");
    // 16 bytes of proof, 28 of fixed fields, the 36 bytes of target information and four closing
    // bytes make 84.
    EXPECT_EQ(ntv2.size(), 16u + 28u + info.size() + 4u);

    auto t1 = WriteType1Msg();
    EXPECT_EQ(uuencode(t1.data(), t1.size()), "TlRMTVNTUAABAAAABQIIAAAAAAAAAAAAAAAAAAAAAAA=");

    // A type 2 whose target information lies outside the message is taken
    // without it; one shorter than its fixed part is refused.
    std::vector<uint8_t> t2(48, 0);
    std::memcpy(t2.data(), "NTLMSSP", 8);
    t2[8] = 2;
    t2[20] = 0x05;
    t2[22] = 0x08;   // the v2 flag
    std::memcpy(t2.data() + 24, challenge.data(), 8);
    t2[40] = 0xff;   // length 255 ...
    t2[44] = 40;     // ... at offset 40 of a 48-byte message
    NtlmChallenge parsed;
    ASSERT_TRUE(CheckType2Msg(t2.data(), t2.size(), &parsed));
    EXPECT_TRUE(parsed.targetInfo.empty());
    // The challenge occupies bytes 24 to 31, so a message of 31 bytes cuts off its last byte.
    EXPECT_FALSE(CheckType2Msg(t2.data(), 31, &parsed));
    std::vector<uint8_t> t3;
    ASSERT_TRUE(WriteType3Msg(parsed, "user", "dom", "pw", &t3));
    // v2: names upper-cased; NT response 16 + 28 + 0 + 4 bytes.
    EXPECT_EQ(t3[20], 48);
    // The fixed part is 64 bytes long and the domain is the first text after it. The length is
    // given explicitly because UTF-16 text contains zero bytes, which would end a plain literal.
    EXPECT_EQ(std::string(t3.begin() + 64, t3.begin() + 70), std::string("D\0O\0M\0", 6));
    // Goes back to a real nonce and clock. Otherwise later tests in the same process would still
    // use the fixed ones.
    NtlmSetTestNonceAndTime(nullptr, nullptr);
}

TEST_F(ProxyLayer, MisbehavingSocksAnswersFailClearly) {
    struct Case { int type; std::string answer; int error; };
    // Lengths are spelled out because the answers contain zero bytes. For version 5 the first two
    // bytes answer the greeting and the rest answers the connect request.
    const Case cases[] = {
        {PROXY_TYPE_SOCKS_V5, std::string("\x05", 1), PROXYERR_PROTOCOL_ERROR},                // truncated method answer
        {PROXY_TYPE_SOCKS_V5, std::string("\x04\x00", 2), PROXYERR_PROTOCOL_ERROR},            // wrong version
        {PROXY_TYPE_SOCKS_V5, std::string("\x05\x01", 2), PROXYERR_PROXY_REFUSED},             // GSSAPI
        {PROXY_TYPE_SOCKS_V5, std::string("\x05\x00\x05\x00\x00\x01\x7f", 7), PROXYERR_PROTOCOL_ERROR},  // cut reply
        {PROXY_TYPE_SOCKS_V5, std::string("\x05\x00\x05\x05\x00\x01\x7f\0\0\1\0\0", 12), PROXYERR_PROTOCOL_ERROR},
        {PROXY_TYPE_SOCKS_V4, std::string("\x00\x5a\0\0", 4), PROXYERR_PROTOCOL_ERROR},
        {PROXY_TYPE_SOCKS_V4, std::string("\x00\x5b\0\0\0\0\0\0", 8), PROXYERR_PROXY_FAILED},
    };
    for (const Case &c : cases) {
        ScriptedPeer peer({[&](int fd) {
            char greeting[4];
            if (c.type == PROXY_TYPE_SOCKS_V5) {
                // The greeting is the version, the number of methods and two methods.
                readN(fd, 4);
                sendText(fd, c.answer.substr(0, 2));
                if (c.answer.size() > 2) {
                    // An IPv4 request has ten bytes: four fixed, four of address and two of port.
                    // The second part of the answer waits for it, so that the client meets each
                    // flaw at the step it belongs to. Returning then closes the connection, so a
                    // short answer ends at once instead of running into the timeout.
                    readN(fd, 10);
                    sendText(fd, c.answer.substr(2));
                }
            } else {
                // A version 4 request with an empty user name is nine bytes long.
                readN(fd, 9);
                sendText(fd, c.answer);
            }
            (void)greeting;
        }});
        auto [rc, error] = connectThrough(proxyAt(c.type, peer.port()));
        EXPECT_EQ(rc, -1) << c.answer.size();
        EXPECT_EQ(error, c.error) << ProxyErrorName(error);
    }
}

TEST_F(ProxyLayer, RejectedSocksCredentialsArePromptedOnAFreshConnection) {
    // The server closes after refusing (RFC 1929); the typed values go on a new connection.
    std::string second;
    // The first script asks for a user name and password, reads alice and wrong with their three
    // framing bytes, and answers with a nonzero status. The second accepts what it gets and
    // completes the connect.
    ScriptedPeer peer({[](int fd) {
                           readN(fd, 4);
                           sendText(fd, std::string("\x05\x02", 2));
                           readN(fd, 3 + 5 + 5);
                           sendText(fd, std::string("\x01\x01", 2));
                       },
                       [&](int fd) {
                           readN(fd, 4);
                           sendText(fd, std::string("\x05\x02", 2));
                           char b[64] = {0};
                           ssize_t n = recv(fd, b, sizeof b, 0);
                           second.assign(b, n > 0 ? static_cast<size_t>(n) : 0);
                           sendText(fd, std::string("\x01\x00", 2));
                           readN(fd, 10);
                           sendText(fd, std::string("\x05\x00\x00\x01\x7f\0\0\1\0\0", 10));
                       }});
    ProxySetCredentialsPort(&kCountingPort);
    ProxyCfgData p = proxyAt(PROXY_TYPE_SOCKS_V5, peer.port());
    std::snprintf(p.userName, sizeof p.userName, "alice");
    std::snprintf(p.password, sizeof p.password, "wrong");
    auto [rc, error] = connectThrough(p);
    EXPECT_EQ(rc, 0) << ProxyErrorName(error);
    // The configured pair is tried without asking, so its refusal leads to a single prompt.
    EXPECT_EQ(g_prompts, 1);
    // Version 1, then each text with its length in front. The literal is split after \x03 because
    // the "b" of "bob" is a hexadecimal digit and would be taken into the escape.
    EXPECT_EQ(second, std::string("\x01\x03" "bob" "\x05" "typed", 11));
}

TEST_F(ProxyLayer, BasicRetriesPromptThenGiveUpAfterFourRefusals) {
    std::vector<std::string> authorizations;
    std::vector<ScriptedPeer::Script> scripts;
    // Two scripts more than the four requests expected, so a client that went on trying would show
    // up as extra entries in the list.
    for (int i = 0; i < 6; ++i)
        scripts.push_back([&](int fd) {
            std::string head = readHead(fd);
            size_t at = head.find("Proxy-Authorization: ");
            // 27 skips "Proxy-Authorization: " (21 characters) and "Basic " (6), leaving the
            // encoded pair alone.
            authorizations.push_back(at == std::string::npos ? "" : head.substr(at + 27, head.find("\r\n", at) - at - 27));
            sendText(fd, basic407());
        });
    ScriptedPeer peer(scripts);
    ProxySetCredentialsPort(&kCountingPort);
    auto [rc, error] = connectThrough(proxyAt(PROXY_TYPE_SECURE, peer.port()));
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, PROXYERR_AUTH_FAILED);
    // No request yet, then the empty pair, then prompts on tries 2 and 3.
    ASSERT_EQ(authorizations.size(), 4u);
    EXPECT_EQ(authorizations[0], "");
    EXPECT_EQ(authorizations[1], uuencode(reinterpret_cast<const uint8_t *>(":"), 1));
    EXPECT_EQ(authorizations[2], uuencode(reinterpret_cast<const uint8_t *>("bob:typed"), 9));
    EXPECT_EQ(g_prompts, 2);
}

TEST_F(ProxyLayer, TypedCredentialsAreKeptForThatProxyOnly) {
    // Both proxies accept only bob:typed, which no setting holds.
    const std::string good = "Proxy-Authorization: Basic " + uuencode(reinterpret_cast<const uint8_t *>("bob:typed"), 9);
    // Builds the scripts for one proxy, which logs the full header of each request into its own
    // list. It opens the tunnel only for the exact expected header and answers anything else with
    // a challenge.
    auto proxy = [&good](std::vector<std::string> *seen) {
        std::vector<ScriptedPeer::Script> scripts;
        for (int i = 0; i < 6; ++i)
            scripts.push_back([&good, seen](int fd) {
                std::string head = readHead(fd);
                size_t at = head.find("Proxy-Authorization: ");
                seen->push_back(at == std::string::npos ? "" : head.substr(at, head.find("\r\n", at) - at));
                sendText(fd, seen->back() == good ? "HTTP/1.0 200 OK\r\n\r\n" : basic407());
            });
        return scripts;
    };
    std::vector<std::string> firstSeen, otherSeen;
    ScriptedPeer first(proxy(&firstSeen));
    ScriptedPeer other(proxy(&otherSeen));
    ProxySetCredentialsPort(&kCountingPort);
    EXPECT_EQ(connectThrough(proxyAt(PROXY_TYPE_SECURE, first.port())).first, 0);
    EXPECT_EQ(g_prompts, 1);
    // One request without credentials, one with the empty pair and one with the typed pair.
    ASSERT_EQ(firstSeen.size(), 3u);
    EXPECT_EQ(firstSeen[2], good);

    // A later tunnel through the same proxy answers its challenge with the kept pair.
    EXPECT_EQ(connectThrough(proxyAt(PROXY_TYPE_SECURE, first.port())).first, 0);
    EXPECT_EQ(g_prompts, 1);
    // The second tunnel adds just two requests: one without credentials and one with the kept
    // pair. It skips the empty pair and asks nobody.
    ASSERT_EQ(firstSeen.size(), 5u);
    EXPECT_EQ(firstSeen[4], good);

    // Another proxy never receives it unasked: its first answer is the empty pair.
    ProxySetCredentialsPort(nullptr);
    EXPECT_EQ(connectThrough(proxyAt(PROXY_TYPE_SECURE, other.port())).first, -1);
    // With no prompt installed there is nothing left to try after the empty pair, so the attempt
    // ends after two requests.
    ASSERT_EQ(otherSeen.size(), 2u);
    EXPECT_EQ(otherSeen[1], "Proxy-Authorization: Basic " + uuencode(reinterpret_cast<const uint8_t *>(":"), 1));
}

TEST_F(ProxyLayer, TunnelAnswersOutOfBoundsOrRefusalsFail) {
    struct Case { std::string answer; int error; };
    // 403 and 502 count as a refusal by the proxy, while 503 counts as a failure of the proxy
    // itself. A challenge that offers only Digest leaves no usable scheme and surfaces as the
    // system error EACCES, not as one of the proxy codes.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\n" + std::string(9000, 'x'), PROXYERR_PROXY_FAILED},   // a head too long
        {"HTTP/1.0 200 OK\r\nVia: x", PROXYERR_PROXY_FAILED},                        // closed inside the head
        {"HTTP/1.0 403 Forbidden\r\n\r\n", PROXYERR_PROXY_REFUSED},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\n", PROXYERR_PROXY_REFUSED},
        {"HTTP/1.0 503 Unavailable\r\n\r\n", PROXYERR_PROXY_FAILED},
        {"SOCKS/5 200\r\n\r\n", PROXYERR_PROXY_FAILED},
        {"HTTP/1.0 407 x\r\nProxy-Authenticate: Digest realm=\"r\"\r\n\r\n", EACCES},
    };
    for (const Case &c : cases) {
        ScriptedPeer peer({[&](int fd) {
            readHead(fd);
            sendText(fd, c.answer);
        }});
        auto [rc, error] = connectThrough(proxyAt(PROXY_TYPE_SECURE, peer.port()));
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(error, c.error) << c.answer.substr(0, 30);
    }
}

TEST_F(ProxyLayer, BytesAfterTheTunnelHeadBelongToTheTunnel) {
    ScriptedPeer peer({[](int fd) {
        readHead(fd);
        // Head and payload leave in one send, so the client may well receive both in one read.
        // Whatever it has read past the blank line must then come out of the first receive calls.
        sendText(fd, "HTTP/1.0 200 Connection established\r\n\r\nfirst bytes");
        // Holds the connection open until the client sends its byte after the checks on the data.
        readN(fd, 1);
    }});
    ProxyCfgData p = proxyAt(PROXY_TYPE_SECURE, peer.port());
    IPSTACKconstruct(&p, nullptr, nullptr, "");
    int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    char b[32] = {0};
    std::string got;
    // The bytes may arrive in pieces, so the loop runs until all 11 characters are there or the
    // stream ends.
    while (got.size() < 11) {
        int n = IPSTACKrecv(h, b, sizeof b, 0);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "first bytes");
    IPSTACKsend(h, "x", 1, 0);
    int type = 0, port = 0;
    char host[64];
    ASSERT_EQ(PROXYActiveProxy(h, &type, host, sizeof host, &port), 1);
    EXPECT_EQ(type, PROXY_TYPE_SECURE);
    EXPECT_EQ(port, peer.port());
    IPSTACKclosesocket(h);
}

TEST_F(ProxyLayer, NtlmRunsThreeRequestsOnOneKeptAliveConnection) {
    // A minimal type 2 message: the signature, type 2 at offset 8 and the flags at offset 20. Byte
    // 22 stays zero, so the flag that selects v2 is missing and the client has to answer with v1.
    std::vector<uint8_t> t2(48, 0);
    std::memcpy(t2.data(), "NTLMSSP", 8);
    t2[8] = 2;
    t2[20] = 0x05;
    t2[21] = 0x02;
    const std::string challenge = "Proxy-Authenticate: NTLM " + uuencode(t2.data(), t2.size()) + "\r\n";
    std::vector<std::string> tokens;
    auto token = [](const std::string &head) {
        size_t at = head.find("Proxy-Authorization: NTLM ");
        // 26 is the 21 characters of the header name with colon and blank, plus five for "NTLM ".
        return at == std::string::npos ? std::string() : head.substr(at + 26, head.find("\r\n", at) - at - 26);
    };
    ScriptedPeer peer({[&](int fd) {
        // NTLM authenticates the connection, not the single request, so all three requests have to
        // arrive on one socket. Keep-alive together with an empty body tells the client that it
        // may send the next one right away.
        const std::string keep = "Connection: keep-alive\r\nContent-Length: 0\r\n";
        tokens.push_back(token(readHead(fd)));
        sendText(fd, "HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"r\"\r\n" + keep + "\r\n");
        tokens.push_back(token(readHead(fd)));
        sendText(fd, "HTTP/1.1 407 x\r\n" + challenge + keep + "\r\n");
        tokens.push_back(token(readHead(fd)));
        sendText(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    }});
    ProxyCfgData p = proxyAt(PROXY_TYPE_SECURE, peer.port());
    std::snprintf(p.userName, sizeof p.userName, "DOM\\alice");
    std::snprintf(p.password, sizeof p.password, "pw");
    auto [rc, error] = connectThrough(p);
    EXPECT_EQ(rc, 0) << ProxyErrorName(error);
    EXPECT_EQ(peer.accepted(), 1);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], "");
    // The same type 1 message that the message test above expects. It carries no user data.
    EXPECT_EQ(tokens[1], "TlRMTVNTUAABAAAABQIIAAAAAAAAAAAAAAAAAAAAAAA=");
    auto t3 = uudecode(tokens[2]);
    // Guards the fixed part before its fields are read by offset.
    ASSERT_GE(t3.size(), 64u);
    EXPECT_EQ(t3[8], 3);
    // Offset 20 holds the length of the NT response: 24 bytes in v1, against at least 48 for the
    // v2 form.
    EXPECT_EQ(t3[20], 24) << "NTLMv1 response without the extended-security flag";
    // The user name as typed (v1 keeps its case), after the domain "DOM".
    EXPECT_EQ(std::string(t3.begin() + 70, t3.begin() + 80), std::string("a\0l\0i\0c\0e\0", 10));
}

TEST_F(ProxyLayer, SocksOfUnknownVersionFallsBackToVersion4OnAFreshConnection) {
    std::string v4request;
    ScriptedPeer peer({[](int fd) {
                           readN(fd, 4);
                           sendText(fd, std::string("\x05\xff", 2));   // no acceptable method
                       },
                       [&](int fd) {
                           char b[9];
                           readN(fd, 0);
                           // MSG_WAITALL waits for the full nine bytes, even if they arrive in
                           // pieces.
                           ssize_t n = recv(fd, b, sizeof b, MSG_WAITALL);
                           v4request.assign(b, n > 0 ? static_cast<size_t>(n) : 0);
                           sendText(fd, std::string("\x00\x5a\0\0\0\0\0\0", 8));
                       }});
    // The general SOCKS type stands for version 5 followed by version 4, so the refused greeting
    // moves on to the second candidate, which needs its own connection and script.
    auto [rc, error] = connectThrough(proxyAt(PROXY_TYPE_SOCKS, peer.port()), 4242);
    EXPECT_EQ(rc, 0) << ProxyErrorName(error);
    EXPECT_EQ(peer.accepted(), 2);
    EXPECT_EQ(toHex(reinterpret_cast<const uint8_t *>(v4request.data()), v4request.size()), "040110927f00000100");
}
