/*
 * Runs the UDP browse module against a fake master browser on loopback and checks the lists, error
 * codes and waiting times it gives. Most browse tests start a FakeBrowserProcess and hand its port
 * to runModule, which loads the module, opens it, enumerates, frees the buffer and closes it
 * again. The port, the interface source and the dialog's overrides are process-wide state, so they
 * are put back after use. The later tests need no fake: they check the datagram parser on byte
 * buffers, and the reading of settings on section texts made in memory.
 */
#include "browse/browse_module.h"
#include "browse/enumerate_servers.h"
#include "browse/udp_browse.h"
#include "browse/udp_wire.h"
#include "common/error_codes.h"
#include "fake_browser_process.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

// One made-up interface whose "broadcast" is loopback, so a fall-back to
// broadcast in these tests reaches the fake and nothing else.
IfInfo *loopbackInterfaces() {
    // Static because the module gets a pointer to it, which has to stay valid after this function
    // returns. The initializer runs once, on the first call.
    static IfInfo one = [] {
        IfInfo i{};
        std::strcpy(i.name, "lo-test");
        i.flags = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
        i.address.sin_family = AF_INET;
        i.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        i.broadcast = i.address;
        return i;
    }();
    return &one;
}

// Encodes one code point in one to four bytes. U+03A9 takes the two-byte form: 0xC0 | 0x0E is CE
// and 0x80 | 0x29 is A9, the omega in kServerFormat. Surrogate pairs have to be joined before the
// call, as decodeList does.
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2713 splits into 0x2, 0x1C and 0x13 and becomes E2
        // 9C 93, the check mark in kAppFormat.
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// A list of terminated names ended by an empty one, in 8-bit or UTF-16LE units.
std::vector<std::string> decodeList(const uint8_t *data, uint32_t size, bool unicode) {
    std::vector<std::string> names;
    std::string current;
    if (unicode) {
        // An odd size is recorded as a test failure but does not stop the decoding; the loop
        // condition then leaves the last lone byte unread.
        EXPECT_EQ(size % 2, 0u);
        for (uint32_t i = 0; i + 1 < size; i += 2) {
            // The units are little-endian, so the low byte comes first whatever the byte order of
            // the host.
            uint32_t unit = data[i] | (data[i + 1] << 8);
            if (unit == 0) {
                // A terminator with nothing collected before it is the empty name that ends the
                // list. An empty list is thus one lone terminator, and whatever follows the end is
                // not looked at.
                if (current.empty()) return names;
                names.push_back(current);
                current.clear();
                continue;
            }
            // A high surrogate is joined with the unit after it. For D83D DE00 this gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips the low half, which
            // would otherwise be decoded again as a character of its own.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
                uint32_t low = data[i + 2] | (data[i + 3] << 8);
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            current += utf8(unit);
        }
    } else {
        for (uint32_t i = 0; i < size; ++i) {
            if (data[i] == 0) {
                if (current.empty()) return names;
                names.push_back(current);
                current.clear();
            } else {
                current += static_cast<char>(data[i]);
            }
        }
    }
    // Reached when the buffer runs out before the empty name, which includes a size of zero. The
    // failure is not fatal, so the names read so far still go back for the comparison.
    ADD_FAILURE() << "list not ended by an empty name";
    return names;
}

// Builds the names the fake is expected to serve, numbered from 0. The format must take exactly
// one int, and a count of 0 gives an empty vector.
std::vector<std::string> expectedNames(const char *format, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, format, i);
        names.push_back(name);
    }
    return names;
}

const char kServerFormat[] = "S\xC3\xA9rveur-\xCE\xA9mega-%04d";           // the fake's default
// The literal is split after \x9F because a hexadecimal escape takes in every hex digit that
// follows, and the "e" of the word would become part of it.
const char kAppFormat[] = "B\xC3\xBCro Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 %04d";

struct BrowseRun {
    // Starts at -1 so that a run that was not carried out cannot pass for a success, which is 0.
    int rc = -1;
    std::vector<std::string> names;
    bool unicode = false;
    uint32_t elapsedMs = 0;
};

struct RunOptions {
    std::vector<std::string> addresses = {"127.0.0.1"};
    uint16_t retry = 1;
    // In milliseconds. A smaller value would not make a run shorter, since the module raises the
    // time-out to 1000 when it opens.
    uint16_t timeout = 1000;
    bool apps = false;
    bool askUnicode = true;
};

// One complete browse through the module's entry table. The port and the interface source are set
// before the module opens, so that the directed requests go to the fake and a broadcast stays on
// loopback. The checks inside are EXPECTs: a failing one is reported, and the caller still gets
// the result.
BrowseRun runModule(uint16_t port, const RunOptions &o = {}) {
    BrowseSetServerPort(port);
    BrowseSetInterfaceSource(loopbackInterfaces);
    BrowseLoadRecord load{};
    EXPECT_EQ(UDPLoad(&load), 0);
    EXPECT_EQ(load.entryCount, 9);
    BrowseOpenParams params{};
    for (size_t i = 0; i < o.addresses.size() && i < BROWSE_ADDRESS_COUNT; ++i)
        std::snprintf(params.addresses[i], sizeof params.addresses[i], "%s", o.addresses[i].c_str());
    // The primary address repeats the first entry. With no addresses given both are empty strings,
    // as params starts zeroed.
    std::snprintf(params.primary, sizeof params.primary, "%s", params.addresses[0]);
    params.requestRetry = o.retry;
    params.readTimeout = o.timeout;
    ProxyCfgData proxy{};
    proxy.type = PROXY_TYPE_NONE;
    SSLconfig ssl{};
    params.proxy = &proxy;
    params.ssl = &ssl;
    params.anchorPath = "/tmp/xxx";

    BrowseRun run;
    uint16_t status;
    uint32_t start = host_getmsec();
    run.rc = load.table->open(load.state, &params, &status);
    // A failed open leaves nothing to close here. The names stay empty and elapsedMs stays 0, so
    // only rc tells what happened.
    if (run.rc != 0) return run;
    BrowseEnumRequest request{};
    request.enumType = 2;
    request.enumFlags = o.apps ? BROWSE_ENUM_APPS : BROWSE_ENUM_SERVERS;
    // The flag goes both ways: here it asks for UTF-16, and after the call it says which width the
    // buffer really has. That is why it is read back from the request below.
    request.flags = o.askUnicode ? BROWSE_REQUEST_UNICODE : 0;
    run.rc = load.table->enumerate(load.state, &request, &status);
    run.elapsedMs = host_getmsec() - start;
    run.unicode = request.flags & BROWSE_REQUEST_UNICODE;
    // The buffer is tested as well, so a success without one simply leaves the names empty. The
    // names are copied out first, then the buffer is given back through the module while it is
    // still open.
    if (run.rc == 0 && request.buffer) {
        run.names = decodeList(request.buffer, request.size, run.unicode);
        EXPECT_EQ(load.table->freeBuffer(load.state, &request, &status), 0);
    }
    // Also done after a failed enumeration, because a module left open would refuse the next run's
    // open with 1032.
    EXPECT_EQ(load.table->close(load.state, nullptr, &status), 0);
    return run;
}

class UdpBrowse : public ::testing::Test {
protected:
    // runModule reads the clock through host_getmsec and the module relies on the platform layer,
    // so time, memory and the library manager are set up before the first browse.
    void SetUp() override {
        host_init_time();
        Mem_load(nullptr);
        LoadLibMgr(&g_pLibMgrCallTable);
    }
    void TearDown() override {
        // Both settings outlive a test. Without the reset a later test could send its requests to
        // the port of a fake that has already been stopped.
        BrowseSetServerPort(0);
        BrowseSetInterfaceSource(nullptr);
    }
};

// A port on which nothing listens (bound, read, released).
uint16_t closedPort() {
    // The zeroed sin_port makes the system choose a free port at bind, and getsockname is the way
    // to learn which one. It comes back in network order, hence the ntohs.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST_F(UdpBrowse, ListsOfServersAndApplications) {
    // An empty list has to be a success with no names, not an error. A thousand server names take
    // 19 UTF-16 units each with the terminator, about 38000 bytes, so long lists are covered as
    // well.
    for (int count : {0, 1, 1000}) {
        FakeBrowserProcess fake({"--servers", std::to_string(count), "--apps", std::to_string(count)});
        ASSERT_TRUE(fake.ready());
        BrowseRun servers = runModule(fake.port());
        ASSERT_EQ(servers.rc, 0) << count;
        EXPECT_TRUE(servers.unicode);
        EXPECT_EQ(servers.names, expectedNames(kServerFormat, count));
        RunOptions apps;
        apps.apps = true;
        BrowseRun applications = runModule(fake.port(), apps);
        ASSERT_EQ(applications.rc, 0) << count;
        EXPECT_EQ(applications.names, expectedNames(kAppFormat, count));
    }
}

TEST_F(UdpBrowse, VersionOneMasterGivesEightBitServersAndNoApplications) {
    FakeBrowserProcess fake({"--v1", "--servers", "2", "--apps", "4"});
    ASSERT_TRUE(fake.ready());
    BrowseRun servers = runModule(fake.port());
    ASSERT_EQ(servers.rc, 0);
    // runModule asked for Unicode, but a version 1 master answers in 8-bit units and the module
    // has to report that. The bytes pass through decodeList unchanged, so the same UTF-8 names are
    // expected.
    EXPECT_FALSE(servers.unicode);
    EXPECT_EQ(servers.names, expectedNames(kServerFormat, 2));
    RunOptions apps;
    apps.apps = true;
    BrowseRun applications = runModule(fake.port(), apps);
    ASSERT_EQ(applications.rc, 0);
    // The fake was given four applications, so the empty list comes from the master's version and
    // not from a lack of names. It still counts as a success.
    EXPECT_TRUE(applications.names.empty());
}

TEST_F(UdpBrowse, RequestsAreLaidOutAsTheProtocolSays) {
    FakeBrowserProcess fake({"--servers", "1"});
    ASSERT_TRUE(fake.ready());
    ASSERT_EQ(runModule(fake.port()).rc, 0);
    std::vector<std::string> log = fake.log();
    // One try each for the master search and the enumeration makes two datagrams. It is an ASSERT
    // because both entries are indexed next. The log shows decimal numbers: 0x30 is 48, 0x32 is
    // 50, and 131073 is 0x20001, type 2 above flags 1.
    ASSERT_EQ(log.size(), 2u);
    // Directed master request: command 0x30, 32 bytes, version 1, no broadcast bit.
    EXPECT_NE(log[0].find("\"cmd\": 48, \"len\": 32, \"version\": 1, \"flags\": 0"), std::string::npos) << log[0];
    // Enumerate: 0x32, 44 bytes, version 2, flags 1 (servers), type 2 in the next word.
    EXPECT_NE(log[1].find("\"cmd\": 50, \"len\": 44, \"version\": 2, \"flags\": 131073"), std::string::npos)
        << log[1];
}

TEST_F(UdpBrowse, MasterNamedElsewhereIsAskedForTheList) {
    // Started first because its port has to be known for the other fake's --master argument. That
    // one serves no names of its own, so five names can only have come from here.
    FakeBrowserProcess master({"--servers", "5"});
    ASSERT_TRUE(master.ready());
    FakeBrowserProcess browser({"--servers", "0", "--master", "127.0.0.1:" + std::to_string(master.port())});
    ASSERT_TRUE(browser.ready());
    BrowseRun run = runModule(browser.port());
    ASSERT_EQ(run.rc, 0);
    // The list comes from the port the master reply named.
    EXPECT_EQ(run.names, expectedNames(kServerFormat, 5));
}

TEST_F(UdpBrowse, ErrorRepliesEndTheBrowseWithTheirCode) {
    struct Case {
        const char *command;
        int code;
        int errorName;
    } cases[] = {
        {"0x32", 26, E_BR_ERROR_OUT_OF_LICENSES},
        {"0x32", 14, E_BR_ERROR_DATABASE_LOCATE},
        {"0x32", 33, E_BR_ERROR_SERVERS_OVERLOADED},
        {"0x30", 27, E_BR_ERROR_NO_WINSTATIONS_AVAILABLE},
        {"0x30", 37, E_BR_ERROR_HOST_UNREACHABLE},
    };
    // An error on 0x30 strikes during the master search, one on 0x32 during the enumeration. In
    // both cases the code from the wire comes back unchanged as rc, and the two translation
    // functions have to agree on its name.
    for (const Case &c : cases) {
        FakeBrowserProcess fake({"--error-on", c.command, "--error-code", std::to_string(c.code)});
        ASSERT_TRUE(fake.ready());
        BrowseRun run = runModule(fake.port());
        EXPECT_EQ(run.rc, c.code) << c.command << " " << c.code;
        EXPECT_EQ(translateBrowserError(run.rc), c.errorName);
        EXPECT_EQ(BrowseResultToErrorCode(run.rc), c.errorName);
    }
}

TEST_F(UdpBrowse, MalformedRepliesAreRejectedWithTheirError) {
    // The codes show how far the browse came. 1071 means that no usable master reply arrived, and
    // 1034 that the list did not arrive or was incomplete. 17 stands for replies out of sequence,
    // and 16 for a reply whose contents make no sense.
    struct Case {
        const char *kind;
        int servers;
        int rc;
    } cases[] = {
        {"short-master", 1, 1071},     // ignored: no master replies at all
        {"bad-length", 1, 1071},
        {"bad-signature", 1, 1071},
        {"oversized", 1, 1034},        // ignored: the list never comes
        {"bad-offset", 1, 1034},
        {"wrong-source", 1, 1034},
        {"stop-after-first", 1000, 1034},
        {"wrong-sequence", 1, 17},
        {"repeat-first", 1000, 17},
        {"odd-unicode", 3, 16},
        {"error-zero", 1, 16},
    };
    for (const Case &c : cases) {
        FakeBrowserProcess fake({"--malformed", c.kind, "--servers", std::to_string(c.servers)});
        ASSERT_TRUE(fake.ready());
        RunOptions o;
        // Two tries, so the fake gets a second chance to send its bad reply and the outcome must
        // still be the error listed.
        o.retry = 2;
        BrowseRun run = runModule(fake.port(), o);
        EXPECT_EQ(run.rc, c.rc) << c.kind;
        // Nothing of a partly received list may reach the caller. In the two cases with 1000
        // servers good names had already arrived before the fault.
        EXPECT_TRUE(run.names.empty()) << c.kind;
        EXPECT_NE(BrowseResultToErrorCode(run.rc), E_INTERNAL_ERROR) << c.kind;
    }
}

TEST_F(UdpBrowse, OddButReadableRepliesStillGiveTheList) {
    // The count of expected names is kept apart from the count of servers because the two differ
    // for "offset-past-end": three servers exist, but the list is empty and the browse succeeds.
    struct Case {
        const char *kind;
        int servers;
        size_t names;
    } cases[] = {
        {"unterminated", 3, 3},      // the last name is terminated for the caller
        {"flood", 2, 2},             // stray datagrams around the replies
        {"offset-past-end", 3, 0},   // the master says there is nothing to list
    };
    for (const Case &c : cases) {
        FakeBrowserProcess fake({"--malformed", c.kind, "--servers", std::to_string(c.servers)});
        ASSERT_TRUE(fake.ready());
        BrowseRun run = runModule(fake.port());
        ASSERT_EQ(run.rc, 0) << c.kind;
        EXPECT_EQ(run.names, expectedNames(kServerFormat, static_cast<int>(c.names))) << c.kind;
    }
}

TEST_F(UdpBrowse, EveryWaitIsBounded) {
    // No browser at all: both searches time out, then "no master".
    BrowseRun missing = runModule(closedPort());
    EXPECT_EQ(missing.rc, 1071);
    EXPECT_EQ(BrowseResultToErrorCode(missing.rc), E_CSM_NO_MASTER_BROWSER);
    EXPECT_LT(missing.elapsedMs, 4000u);

    // A master that answers the search but never the enumeration: the time-out error.
    FakeBrowserProcess mute({"--silent-on", "0x32"});
    ASSERT_TRUE(mute.ready());
    BrowseRun silent = runModule(mute.port());
    EXPECT_EQ(silent.rc, 1034);
    EXPECT_EQ(BrowseResultToErrorCode(silent.rc), E_BR_ERROR_IO_ERROR);
    // The lower bound proves that the module really waited for its time-out of 1000 ms instead of
    // giving up at once; the 100 ms of slack allow for timer inaccuracy.
    EXPECT_GE(silent.elapsedMs, 900u);
    EXPECT_LT(silent.elapsedMs, 3000u);
}

TEST_F(UdpBrowse, LateAnswersCountOnlyInsideTheTimeout) {
    // A delay of 300 ms lies inside the 1000 ms time-out and 1500 ms lies outside it. In the
    // second case the exact code is left open; what counts is that the browse fails and yields no
    // names.
    FakeBrowserProcess slow({"--delay-ms", "300", "--servers", "2"});
    ASSERT_TRUE(slow.ready());
    EXPECT_EQ(runModule(slow.port()).names, expectedNames(kServerFormat, 2));

    FakeBrowserProcess tooSlow({"--delay-ms", "1500", "--servers", "2"});
    ASSERT_TRUE(tooSlow.ready());
    BrowseRun run = runModule(tooSlow.port());
    EXPECT_NE(run.rc, 0);
    EXPECT_TRUE(run.names.empty());
}

TEST_F(UdpBrowse, ModuleEntriesRefuseMisuse) {
    BrowseLoadRecord load{};
    ASSERT_EQ(UDPLoad(&load), 0);
    uint16_t status;
    BrowseEnumRequest request{};
    // The module is loaded but not open, so enumerating is refused with 1015. Freeing a request
    // that holds no buffer has a code of its own, 1011.
    EXPECT_EQ(load.table->enumerate(load.state, &request, &status), 1015);
    EXPECT_EQ(load.table->freeBuffer(load.state, &request, &status), 1011);

    uint8_t small[20];
    // 20 bytes are too few for the 36 of the information block. The call fails with 1004 but
    // writes the needed size into info, so a caller can come back with a large enough buffer.
    BrowseInformation info{small, sizeof small};
    EXPECT_EQ(load.table->information(load.state, &info, &status), 1004);
    EXPECT_EQ(info.size, 36u);
    uint8_t block[40] = {};
    info = {block, sizeof block};
    EXPECT_EQ(load.table->information(load.state, &info, &status), 0);
    EXPECT_EQ(block[0], 36);
    EXPECT_EQ(block[3], 7);

    BrowseSetInterfaceSource(loopbackInterfaces);
    BrowseOpenParams params{};
    params.requestRetry = 1;
    params.readTimeout = 500;
    ASSERT_EQ(load.table->open(load.state, &params, &status), 0);
    // A second open is refused with 1032 and leaves the first one intact, as the successful close
    // further down shows.
    EXPECT_EQ(load.table->open(load.state, &params, &status), 1032);
    // The read time-out is never below one second; no address means broadcast only.
    EXPECT_EQ(G_ReadTimeout, 1000);
    EXPECT_EQ(G_fBrowserAddress, 1);
    EXPECT_EQ(load.table->close(load.state, nullptr, &status), 0);
    // Closing resets the global socket to -1, so no stale descriptor is left behind for a later
    // open.
    EXPECT_EQ(hSocket, -1);
}

TEST_F(UdpBrowse, ProxyTimeoutWinsWhenLargerButStaysInSixteenBits) {
    // The three cases are a proxy time-out that is larger and wins, one that does not fit and is
    // held at 65535 (cut to sixteen bits, 120000 would become 54464), and one that is ignored
    // because no proxy is in use, where the requested 500 is raised to 1000.
    struct Case {
        int proxyType;
        int proxyTimeout;
        uint16_t expected;
    } cases[] = {{PROXY_TYPE_SOCKS_V5, 30000, 30000}, {PROXY_TYPE_SOCKS_V5, 120000, 65535},
                 {PROXY_TYPE_NONE, 30000, 1000}};
    BrowseSetInterfaceSource(loopbackInterfaces);
    for (const Case &c : cases) {
        BrowseLoadRecord load{};
        UDPLoad(&load);
        ProxyCfgData proxy{};
        proxy.type = c.proxyType;
        proxy.timeout = c.proxyTimeout;
        // No proxy runs here: the direct fallback carries the socket.
        proxy.fallback = 1;
        BrowseOpenParams params{};
        params.readTimeout = 500;
        params.requestRetry = 3;
        params.proxy = &proxy;
        uint16_t status;
        ASSERT_EQ(load.table->open(load.state, &params, &status), 0);
        EXPECT_EQ(G_ReadTimeout, c.expected);
        // Needed in each round, since the next open would otherwise be refused.
        load.table->close(load.state, nullptr, &status);
    }
}

TEST(UdpWire, ParserChecksLengthSignatureAndBodies) {
    uint8_t p[64];
    udpwire::BuildHeader(p, 48, 1, udpwire::kMasterReply);
    sockaddr_in master{};
    master.sin_port = htons(1604);
    master.sin_addr.s_addr = htonl(0x7F000001);
    udpwire::PutAddressRecord(p + 28, master);
    udpwire::Reply r;
    ASSERT_TRUE(udpwire::ParseDatagram(p, 48, &r));
    EXPECT_EQ(r.master.sin_addr.s_addr, master.sin_addr.s_addr);
    EXPECT_EQ(r.master.sin_port, master.sin_port);
    EXPECT_FALSE(r.hasReplyAddress);
    // Address record bytes as they go on the wire.
    const uint8_t record[8] = {0x02, 0x00, 0x06, 0x44, 0x7F, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(p + 28, record, 8), 0);

    EXPECT_FALSE(udpwire::ParseDatagram(p, 47, &r));   // length field says 48
    udpwire::BuildHeader(p, 28, 1, udpwire::kMasterReply);
    EXPECT_FALSE(udpwire::ParseDatagram(p, 28, &r));   // no room for the master's record
    udpwire::BuildHeader(p, 32, 1, udpwire::kPingReply);
    // The length is right for a ping reply, so the changed header byte is the sole reason for the
    // refusal. The two calls after the next one cover input shorter than a header and no input at
    // all.
    p[7] = 0xE4;
    EXPECT_FALSE(udpwire::ParseDatagram(p, 32, &r));
    EXPECT_FALSE(udpwire::ParseDatagram(p, 10, &r));
    EXPECT_FALSE(udpwire::ParseDatagram(nullptr, 0, &r));
}

#include "browse/browse_settings.h"

namespace {

// A section body: NUL-terminated lines, then an empty one.
std::string body(std::initializer_list<const char *> lines) {
    // append stops at the NUL of each literal, so push_back has to add it again. {"a", "b"}
    // becomes a, NUL, b, NUL, NUL, and the last NUL is the empty line that ends the section.
    std::string b;
    for (const char *l : lines) b.append(l).push_back('\0');
    b.push_back('\0');
    return b;
}

} // namespace

TEST(BrowseSettings, ConnectionKeysAndTheDialogsOverrides) {
    std::string s = body({"TcpBrowserAddress = 10.0.0.5", "TcpBrowserAddress3=10.0.0.7", "BrowserRetry=-1",
                          "BrowserTimeout=500", "UseAlternateAddress=3", "ProxyType=sOcKsV5",
                          "ProxyHost=socks.example.test:1081", "ProxyTimeout=", "YRASOCKSTimeout=500",
                          "BrowserProtocol=UDP", "TcpBrowserAddress=ignored-second-copy"});
    BrowseSettings settings;
    // Blanks around the equals sign are dropped and the first copy of a key wins.
    // TcpBrowserAddress fills slot 0 and TcpBrowserAddress3 fills slot 2, so slot 1 stays empty
    // instead of the later address moving up.
    ASSERT_EQ(ReadBrowseSettings(s.c_str(), &settings), 0);
    EXPECT_TRUE(settings.udp);
    EXPECT_STREQ(settings.open.primary, "10.0.0.5");
    EXPECT_STREQ(settings.open.addresses[0], "10.0.0.5");
    EXPECT_STREQ(settings.open.addresses[1], "");
    EXPECT_STREQ(settings.open.addresses[2], "10.0.0.7");
    EXPECT_EQ(settings.open.requestRetry, 1);      // kept inside 1..10
    EXPECT_EQ(settings.open.readTimeout, 500);     // raised to 1000 when the module opens
    EXPECT_EQ(settings.open.flags, 1u);
    EXPECT_EQ(settings.proxy.type, PROXY_TYPE_SOCKS_V5);
    EXPECT_STREQ(settings.proxy.host, "socks.example.test");
    EXPECT_EQ(settings.proxy.port, 1081);
    EXPECT_EQ(settings.proxy.timeout, 1000);
    EXPECT_EQ(settings.ssl.useSSL, 0);
    EXPECT_STREQ(settings.ssl.relayHost, "*");
    EXPECT_EQ(settings.ssl.relayPort, 443);

    // Only the exact text "UDP" picks UDP, unless the dialog says otherwise;
    // the dialog's server location replaces every configured address.
    std::string http = body({"BrowserProtocol=udp", "TcpBrowserAddress=10.0.0.5"});
    // The same settings object is filled again, so a read must not keep values from the one
    // before: udp was true until now.
    ReadBrowseSettings(http.c_str(), &settings);
    EXPECT_FALSE(settings.udp);
    connectionBrowserProtocol = 1;
    std::strcpy(connectionServLoc, "127.0.0.1");
    connectionProxyType = PROXY_TYPE_NONE;
    ReadBrowseSettings(s.c_str(), &settings);
    EXPECT_TRUE(settings.udp);
    EXPECT_STREQ(settings.open.primary, "127.0.0.1");
    EXPECT_STREQ(settings.open.addresses[2], "");
    EXPECT_EQ(settings.proxy.type, PROXY_TYPE_NONE);
    // These globals override every later read in this process. The values put back here mean "no
    // override", and without them the SSL section below would be read with the dialog's choices.
    connectionBrowserProtocol = -1;
    connectionServLoc[0] = 0;
    connectionProxyType = 0;

    // SSL settings: a relay with a port, and a CA list with a hole in it.
    std::string ssl = body({"SSLEnable=On", "SSLProxyHost=relay.example.test:8443", "SSLNoCACerts=2",
                            "SSLCACert0=first", "SSLCiphers=gov"});
    // Two certificates are announced and SSLCACert1 is absent, so the read fails with 1001 and the
    // certificate count stays 0. The other SSL values are filled in all the same.
    EXPECT_EQ(ReadBrowseSettings(ssl.c_str(), &settings), 1001);
    EXPECT_EQ(settings.ssl.useSSL, 1);
    EXPECT_STREQ(settings.ssl.relayHost, "relay.example.test");
    EXPECT_EQ(settings.ssl.relayPort, 8443);
    EXPECT_EQ(settings.ssl.cipherSuite, 1);
    EXPECT_EQ(settings.ssl.caCount, 0);
}

TEST(BrowseSettings, EnumerateServersReportsSslItCannotProvide) {
    // Asked for SSL with no SSL library: refused before any datagram is sent.
    std::string s = body({"SSLEnable=On", "TcpBrowserAddress=127.0.0.1"});
    // A non-null start value that is not dereferenced: it shows that a failing call really sets
    // the list to null instead of leaving it alone.
    char *list = reinterpret_cast<char *>(1);
    int rc = EnumerateServers(s.c_str(), &list, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 1206);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(BrowseResultToErrorCode(rc), E_SSLSDK_LIBRARY_NOT_AVAILABLE);
}
