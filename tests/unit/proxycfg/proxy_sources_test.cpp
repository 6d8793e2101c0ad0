// The proxy keys of the settings, read from a section body, a file and the
// in-memory settings, and the older SOCKS-only keys.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "config/profile_file.h"
#include "config/profile_memory.h"
#include "platform/memory.h"
#include "proxycfg/proxy_sources.h"
#include "support/temp_dir.h"

namespace {

// Builds the section form the parsers take: each line ends with a NUL and one more NUL closes the
// list, so {"A=1", "B=2"} becomes A=1, NUL, B=2, NUL, NUL. The NULs are part of the string, so its
// size covers the whole body, while a plain C string read of c_str() would stop after the first
// line.
std::string body(std::initializer_list<std::string> lines) {
    std::string b;
    for (const std::string &l : lines) b.append(l).push_back('\0');
    b.push_back('\0');
    return b;
}

// One row of the table below. The list member only refers to its strings; they live as long as the
// array because the rows are brace-initialised in place, so a row copied out of the test would be
// left with dangling lines.
struct Case {
    const char *what;
    std::initializer_list<std::string> lines;
    int32_t defaultType;
    int32_t type;
    const char *host;
    int32_t port;
    int32_t timeout;
};

class ProxySources : public ::testing::Test {
protected:
    // Runs before each test, so the global memory call table is loaded before any parser is
    // called.
    void SetUp() override { Mem_load(&g_pMemCallTable); }
};

// Default types 1 and 5 stand for no proxy and Auto. A row whose default differs from the expected
// type shows that the key decided: "None" starts from 5 and must still end as PROXY_TYPE_NONE.
TEST_F(ProxySources, SectionBodyTable) {
    // The timeout column tells the paths apart. An accepted ProxyType gives at least 1000, so
    // YRASOCKSTimeout=500 still ends as 1000; the older keys alone keep 500 as it stands, and a
    // section that falls back to the default type reports 0. Ports differ too: a missing one is 0
    // after ProxyHost but 1080 with the older keys.
    const Case cases[] = {
        {"type name in any case, host with port", {"ProxyType=sOcKsV5", "ProxyHost=socks.test:1081"}, 1,
         PROXY_TYPE_SOCKS_V5, "socks.test", 1081, 1000},
        {"host split at the first colon", {"ProxyType=Secure", "ProxyHost=a.test:8080:9"}, 1, PROXY_TYPE_SECURE,
         "a.test", 8080, 1000},
        {"no port", {"ProxyType=SocksV4", "ProxyHost=s4.test"}, 1, PROXY_TYPE_SOCKS_V4, "s4.test", 0, 1000},
        {"port out of range reads as the default", {"ProxyType=Socks", "ProxyHost=s.test:70000"}, 1,
         PROXY_TYPE_SOCKS, "s.test", 0, 1000},
        {"Secure without a host stays direct", {"ProxyType=Secure", "ProxyHost="}, 1, PROXY_TYPE_NONE, "", 0, 0},
        {"Script without a URL keeps the default type", {"ProxyType=Script"}, 5, PROXY_TYPE_AUTO, "", 0, 0},
        {"unknown type name", {"ProxyType=Carrier-Pigeon", "ProxyHost=x.test"}, 1, PROXY_TYPE_NONE, "", 0, 0},
        {"None", {"ProxyType=none", "ProxyHost=x.test"}, 5, PROXY_TYPE_NONE, "", 0, 1000},
        {"old SOCKS keys without a version stay direct", {"YRASOCKSProxyHost=old.test"}, 1, PROXY_TYPE_NONE, "", 0,
         0},
        {"old SOCKS keys, version 4", {"YRASOCKSProxyHost=old.test", "YRASOCKSProtocolVersion=4"}, 1,
         PROXY_TYPE_SOCKS_V4, "old.test", 1080, 0},
        {"old SOCKS keys, other version, timeout without minimum",
         {"YRASOCKSProxyHost=old.test", "YRASOCKSProtocolVersion=3", "YRASOCKSProxyPortNumber=1090",
          "YRASOCKSTimeout=500"},
         1, PROXY_TYPE_SOCKS, "old.test", 1090, 500},
        {"old SOCKS timeout counts towards the minimum",
         {"ProxyType=SocksV5", "ProxyHost=h.test", "ProxyTimeout=", "YRASOCKSTimeout=500"}, 1, PROXY_TYPE_SOCKS_V5,
         "h.test", 0, 1000},
        {"ProxyTimeout wins", {"ProxyType=SocksV5", "ProxyHost=h.test", "ProxyTimeout=45000", "YRASOCKSTimeout=2000"},
         1, PROXY_TYPE_SOCKS_V5, "h.test", 0, 45000},
        {"the first line of a key counts (an entry before the client-wide lines)",
         {"ProxyType=Secure", "ProxyHost=entry.test:1", "ProxyType=SocksV4", "ProxyHost=client.test:2"}, 1,
         PROXY_TYPE_SECURE, "entry.test", 1, 1000},
    };
    for (const Case &c : cases) {
        // Adds the row's description to any failure below, as the rows share the same check lines.
        SCOPED_TRACE(c.what);
        std::string b = body(c.lines);
        // A new record for each row, so a value left by one row cannot satisfy the next.
        ProxyCfgData r;
        // The parser returns 0 for an unknown type name or a missing host as well, so success does
        // not mean that a proxy was found; the type tells that. A failure here leaves the whole
        // test, while the checks below let the other rows run.
        ASSERT_EQ(ProxyCfgDataSectionParse(&r, c.defaultType, b.c_str()), 0);
        EXPECT_EQ(r.type, c.type);
        EXPECT_STREQ(r.host, c.host);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.timeout, c.timeout);
    }
}

TEST_F(ProxySources, ScriptAutoAndTheCommonKeys) {
    std::string script = body({"ProxyType=Script", "ProxyAutoConfigURL=http://wpad.test/p.pac", "ProxyUsername=ann",
                               "ProxyPassword=0004secret", "ProxyUseFQDN=Yes", "ProxyFallback=On",
                               "ProxyBypassList=ignored.test"});
    ProxyCfgData r;
    ASSERT_EQ(ProxyCfgDataSectionParse(&r, 1, script.c_str()), 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SCRIPT);
    EXPECT_STREQ(r.scriptURL, "http://wpad.test/p.pac");
    EXPECT_STREQ(r.userName, "ann");
    // The text arrives unchanged, leading digits included.
    EXPECT_STREQ(r.password, "0004secret");
    // Yes and On both read as 1, as does true in the Auto section below.
    EXPECT_EQ(r.useFQDN, 1);
    EXPECT_EQ(r.fallback, 1);
    // The section does hold a ProxyBypassList line, but the Script type leaves the field empty.
    EXPECT_STREQ(r.bypassList, "");

    // The record is reused, so this parse has to replace the Script type left by the first one.
    std::string automatic = body({"ProxyType=AUTO", "ProxyFavorIEConnectionSetting=true", "ProxyFallback=Off"});
    ASSERT_EQ(ProxyCfgDataSectionParse(&r, 1, automatic.c_str()), 0);
    EXPECT_EQ(r.type, PROXY_TYPE_AUTO);
    EXPECT_EQ(r.favorBrowserConnectionSetting, 1);
    EXPECT_EQ(r.fallback, 1) << "Auto always falls back to a direct connection";
}

TEST_F(ProxySources, LongTextsAreCutWithinTheirFields) {
    std::string host(5000, 'h');
    std::string user(100, 'u');
    std::string bypass(5000, 'b');
    std::string b = body({"ProxyType=Secure", "ProxyHost=" + host + ":81", "ProxyUsername=" + user,
                          "ProxyBypassList=" + bypass});
    ProxyCfgData r;
    ASSERT_EQ(ProxyCfgDataSectionParse(&r, 1, b.c_str()), 0);
    // Reading stops at the first NUL, so a length of exactly one less than the field means that
    // the text fills it and the terminator sits in the last byte.
    EXPECT_EQ(std::string(r.host).size(), sizeof r.host - 1);
    EXPECT_EQ(std::string(r.userName).size(), sizeof r.userName - 1);
    EXPECT_EQ(std::string(r.bypassList).size(), sizeof r.bypassList - 1);
}

// ProxyUseDefault=Off in [Server] makes that section win over [QZClient] when no section is named.
// A named section with its own ProxyType is used directly, whatever the switch says.
TEST_F(ProxySources, FileChoosesTheSectionByProxyUseDefault) {
    qztest::TempDir dir("qzproxyini");
    dir.writeFile("a.ini", "[Server]\nProxyUseDefault=Off\nProxyType=Secure\nProxyHost=server.test:3128\n"
                           "YRASOCKSProxyHost=serversocks.test\nYRASOCKSProtocolVersion=5\n"
                           "[QZClient]\nProxyType=SocksV4\nProxyHost=client.test\n"
                           "[Conn]\nProxyType=Script\nProxyAutoConfigURL=file:///p.pac\n"
                           "[Bare]\nProxyHost=bare.test\n");
    std::string path = dir / "a.ini";
    // Cleared before the first read and again at the end, so that cached file contents neither
    // reach this test from an earlier one nor outlast the directory.
    ProfileFileCacheClear();
    ProxyCfgData r;
    ASSERT_EQ(ProxyCfgDataIniParse(&r, 1, nullptr, path.c_str()), 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SECURE);
    EXPECT_STREQ(r.host, "server.test");
    EXPECT_EQ(r.port, 3128);
    ASSERT_EQ(ProxyCfgDataIniParse(&r, 1, "Conn", path.c_str()), 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SCRIPT);
    EXPECT_STREQ(r.scriptURL, "file:///p.pac");
    // Without a type the older keys come from the section ProxyUseDefault picks.
    ASSERT_EQ(ProxyCfgDataIniParse(&r, 1, "Bare", path.c_str()), 0);
    // [Bare] has a ProxyHost but no type, so bare.test is passed over. The result is built from
    // the older keys in [Server]: version 5 gives SocksV5, and the absent port becomes 1080.
    EXPECT_EQ(r.type, PROXY_TYPE_SOCKS_V5);
    EXPECT_STREQ(r.host, "serversocks.test");
    EXPECT_EQ(r.port, 1080);

    // With no [Server] section to switch it off, [QZClient] is used. Both files give it the same
    // type and host, so port 1085 is what shows that the second file was read.
    dir.writeFile("b.ini", "[QZClient]\nProxyType=SocksV4\nProxyHost=client.test:1085\n");
    std::string second = dir / "b.ini";
    ASSERT_EQ(ProxyCfgDataIniParse(&r, 1, nullptr, second.c_str()), 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SOCKS_V4);
    EXPECT_STREQ(r.host, "client.test");
    EXPECT_EQ(r.port, 1085);
    ProfileFileCacheClear();
}

// With neither a section nor a path, the parser takes the body set through miSetSectionPointer.
TEST_F(ProxySources, InMemorySettingsAreTheCurrentSection) {
    std::string b = body({"ProxyType=SocksV5", "ProxyHost=mem.test:1099"});
    miSetSectionPointer(b.c_str());
    ProxyCfgData r;
    ASSERT_EQ(ProxyCfgDataIniParse(&r, 1, nullptr, nullptr), 0);
    // The pointer is shared state and b is local to this test, so the setting is withdrawn before
    // b goes away.
    miSetSectionPointer(nullptr);
    EXPECT_EQ(r.type, PROXY_TYPE_SOCKS_V5);
    EXPECT_STREQ(r.host, "mem.test");
    EXPECT_EQ(r.port, 1099);
}

TEST_F(ProxySources, SocksKeysRecordAndTypeNames) {
    std::string b = body({"YRASOCKSProxyHost=s.test", "YRASOCKSProxyPortNumber=99999", "YRASOCKSProtocolVersion=5",
                          "YRASOCKSrfc1929UserName=u", "YRASOCKSrfc1929Password=p", "YRASOCKSTimeout=7000"});
    ProxySocksInfo socks;
    ASSERT_EQ(ProxySocksSectionParse(&socks, b.c_str()), 0);
    EXPECT_EQ(socks.version, 5);
    EXPECT_STREQ(socks.host, "s.test");
    // Cut to 16 bits, 99999 would come out as 34463, a valid but unrelated port.
    EXPECT_EQ(socks.port, 0) << "a port beyond 16 bits is not wrapped into another port";
    EXPECT_STREQ(socks.userName, "u");
    EXPECT_STREQ(socks.password, "p");
    EXPECT_EQ(socks.timeout, 7000);

    // Numbers without a type name give an empty string, never null, while the descriptive name of
    // an unknown number is a visible marker.
    EXPECT_STREQ(ProxyTypeNameA(4), "SocksV5");
    EXPECT_STREQ(ProxyTypeNameA(0), "");
    EXPECT_STREQ(ProxyTypeNameA(8), "");
    EXPECT_STREQ(ProxyTypeDescName(6), ".PAC script");
    EXPECT_STREQ(ProxyTypeDescName(9), "*** UNKNOWN ***");
    EXPECT_EQ(ProxyIniGetProxyTypeA("script"), PROXY_TYPE_SCRIPT);
    // Case is ignored but the spelling is not: without the V the name is unknown and gives 0,
    // which is no type's number.
    EXPECT_EQ(ProxyIniGetProxyTypeA("Socks5"), 0);
}

} // namespace
