// The browser's proxy preferences: the preference-file parser, the choice of
// file in a home directory, and the proxy they name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>

#include "config/profile_memory.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "proxycfg/browser_prefs.h"
#include "proxycfg/proxy_sources.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// ASSERT macros need a void function, so a missing fixture is only recorded as a failure and an
// empty text goes back. The && keeps a null QZ_SOURCE_DIR from being made into a string.
std::string Fixture(const char *name) {
    const char *source = std::getenv("QZ_SOURCE_DIR");
    std::string text;
    EXPECT_TRUE(source && qztest::ReadWholeFile(std::string(source) + "/tests/unit/proxycfg/fixtures/" + name, &text))
        << name;
    return text;
}

void Parse(const std::string &text) {
    // Drops what an earlier Parse stored, so that only this text decides what counts as seen.
    NSPrefsReset();
    ParseNetscapePrefsText(text.data(), text.size());
}

// -12345 stands for "not seen", a number no test uses as a value. It is returned whenever the
// getter says no, whatever the getter did to v.
int Int(const char *name) {
    int v = -12345;
    return NSPrefGetInt(name, &v) ? v : -12345;
}

std::string Text(const char *name) {
    const char *v = nullptr;
    return NSPrefGetText(name, &v) ? v : "<not seen>";
}

// Sets a file's modification time to seconds after the epoch.
void Age(const std::string &path, long seconds) {
    // utimes takes the access time first and the modification time second. Set times keep the
    // order of files independent of how quickly a test writes them.
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Gives each test an empty home directory of its own, so the preferences of whoever runs the tests
// play no part.
class BrowserPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        Mem_load(&g_pMemCallTable);
        ASSERT_FALSE(home_.path().empty());
        char name[256];
        ASSERT_NE(GetUserName(name, sizeof name), nullptr);
        // One candidate directory under .mozilla carries the login name, so the tests need it to
        // build that path.
        login_ = name;
    }
    // A test may install settings whose text is a local of that test, so the pointer has to be
    // dropped before the next test runs.
    void TearDown() override { miSetSectionPointer(nullptr); }

    // A prefs.js under home/relative (directories made as needed).
    std::string Put(const std::string &relative, const std::string &text) {
        std::string path = home_.path();
        size_t at = 0;
        // Creates each parent in turn: for "a/b/prefs.js" first "a", then "a/b". An mkdir of a
        // directory that exists fails harmlessly, and stepping past the slash keeps find from
        // returning the same one forever.
        while ((at = relative.find('/', at)) != std::string::npos) {
            mkdir((path + "/" + relative.substr(0, at)).c_str(), 0755);
            ++at;
        }
        home_.writeFile(relative, text);
        return home_ / relative;
    }

    // Starts from a fresh AUTO record each time, so a field left by an earlier detection cannot
    // make a check pass. The result code goes out through the pointer, the settings through the
    // return value.
    ProxyCfgData Detect(int *result) {
        ProxyCfgData r;
        ProxyCfgDataInit(&r, PROXY_TYPE_AUTO);
        *result = ProxyAutoDetect(&r);
        return r;
    }

    // The order of these members matters: HOME takes its value from home_, and since destruction
    // runs backwards, HOME is restored before the directory is removed.
    qztest::TempDir home_{"qzprefs"};
    qztest::ScopedEnv homeEnv_{"HOME", home_.path()};
    // Both variables are unset, so a browser installed on the test machine adds no defaults.
    qztest::ScopedEnv mozHome_{"MOZILLA_HOME", std::nullopt};
    qztest::ScopedEnv mozDir_{"MOZILLA_DIR", std::nullopt};
    std::string login_;
};

TEST_F(BrowserPrefs, ParserReadsOnlyPreferenceCallsItKnows) {
    // The second line shows that names match in any case, while the first shows that a value keeps
    // its capitals. The line for socks_conf ends after the comma, so it names a preference without
    // giving it a value.
    Parse("user_pref(\"network.proxy.http\", \"Web.Example.Test\");\n"
          "pref(\"NETWORK.PROXY.HTTP_PORT\", 8081);\n"
          "user_pref(\"network.proxy.socks_port\", \"1090\");\n"
          "lockPref(\"network.proxy.ssl\", \"locked.test\");\n"
          "  user_pref(\"network.proxy.socks\", \"indented.test\");\n"
          "user_pref(\"network.enablePad\", maybe);\n"
          "user_pref(\"network.padPacURL\", \"no closing quote\n"
          "user_pref(\"network.hosts.socks_conf\",\n"
          "user_pref(\"unknown.pref\", 5);\n");
    EXPECT_EQ(Text("network.proxy.http"), "Web.Example.Test");
    EXPECT_EQ(Int("network.proxy.http_port"), 8081);
    EXPECT_EQ(Int("network.proxy.socks_port"), 1090) << "a quoted number is a number";
    EXPECT_EQ(Text("network.proxy.ssl"), "<not seen>") << "lockPref is not a preference call of this reader";
    EXPECT_EQ(Text("network.proxy.socks"), "<not seen>") << "the call must begin the line";
    bool pad = true;
    EXPECT_FALSE(NSPrefGetBool("network.enablePad", &pad)) << "booleans are true or false only";
    EXPECT_EQ(Text("network.padPacURL"), "no closing quote");
    EXPECT_EQ(Text("network.hosts.socks_conf"), "<not seen>");
}

TEST_F(BrowserPrefs, ValuesEqualToTheDefaultReadAsTheDefault) {
    Parse("user_pref(\"network.proxy.http_port\", 80);\nuser_pref(\"network.proxy.type\", 3);\n"
          "user_pref(\"network.enablePad\", FALSE);\n");
    EXPECT_EQ(Int("network.proxy.http_port"), 80);
    EXPECT_EQ(Int("network.proxy.type"), 3);
    // Starts as true, so the false checked below must have been written by the getter.
    bool pad = true;
    ASSERT_TRUE(NSPrefGetBool("network.enablePad", &pad));
    EXPECT_FALSE(pad);
    EXPECT_EQ(Int("network.proxy.ssl_port"), -12345) << "never named: not seen";
}

TEST_F(BrowserPrefs, LongLinesAreNotSplitIntoFalseLines) {
    // The tail of a long line begins with preference letters; read as a line
    // of its own it would set the HTTP proxy.
    std::string filler(300, 'x');
    // The tail starts 332 characters into the line. The escaped quotes belong to the value, and
    // the second line shows that reading resumes at the real line end.
    Parse("user_pref(\"browser.some.list\", \"" + filler + "pref(\\\"network.proxy.http\\\", \\\"evil.test\\\")\");\n"
          "user_pref(\"network.proxy.ssl\", \"good.test\");\n");
    EXPECT_EQ(Text("network.proxy.http"), "<not seen>");
    EXPECT_EQ(Text("network.proxy.ssl"), "good.test");
}

TEST_F(BrowserPrefs, ManualProxiesInTheirOrder) {
    struct {
        const char *fixture;
        int32_t type;
        const char *host;
        int32_t port;
        const char *bypass;
    } cases[] = {
        // HTTP without a port: port 0, the proxy layer's default for Secure.
        {"manual_http.js", PROXY_TYPE_SECURE, "webproxy.example.test", 0, "localhost, 127.0.0.1, .intra.example.test"},
        {"manual_socks.js", PROXY_TYPE_SOCKS_V4, "socks.example.test", 1081, ""},
        {"pac_url.js", PROXY_TYPE_SCRIPT, "", 0, ""},
        {"netscape_preferences.js", PROXY_TYPE_SOCKS, "oldsocks.example.test", 1082, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        // All rows reuse one file in one home, so each detection must forget the one before: after
        // the SOCKS row with port 1081, the script row expects an empty host and port 0.
        Put(".netscape/preferences.js", Fixture(c.fixture));
        int rc;
        ProxyCfgData r = Detect(&rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(r.type, c.type);
        EXPECT_STREQ(r.host, c.host);
        EXPECT_EQ(r.port, c.port);
        EXPECT_STREQ(r.bypassList, c.bypass);
        if (c.type == PROXY_TYPE_SCRIPT) {
            EXPECT_STREQ(r.scriptURL, "http://wpad.example.test/proxy.pac");
        }
    }
}

TEST_F(BrowserPrefs, SslBeforeHttpAndDirectOtherwise) {
    // Both proxies are named, and the one for SSL wins although the HTTP line comes later.
    Put(".netscape/preferences.js", "user_pref(\"network.proxy.ssl\", \"tls.test\");\n"
                                    "user_pref(\"network.proxy.http\", \"web.test\");\n"
                                    "user_pref(\"network.proxy.type\", 1);\n");
    int rc;
    ProxyCfgData r = Detect(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SECURE);
    EXPECT_STREQ(r.host, "tls.test");
    EXPECT_EQ(r.port, 0) << "a port no file names counts 0";
}

TEST_F(BrowserPrefs, NoFilesAnswerTwoAndRemovedPreferencesStopCounting) {
    int rc;
    Detect(&rc);
    // 2 means that no preference file was found. A file that names no proxy is a different case,
    // answered below with 0 and PROXY_TYPE_NONE.
    EXPECT_EQ(rc, 2);
    std::string path = Put(".netscape/preferences.js", Fixture("manual_http.js"));
    ProxyCfgData r = Detect(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SECURE);
    // The user switches the proxy off: the browser drops the lines.
    Put(".netscape/preferences.js", "user_pref(\"browser.startup.homepage\", \"about:blank\");\n");
    r = Detect(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.type, PROXY_TYPE_NONE);
}

TEST_F(BrowserPrefs, FirefoxProfileFromProfilesIni) {
    // The three profiles lead to three different proxy types, so the type alone tells which one
    // was read.
    Put(".mozilla/firefox/profiles.ini", Fixture("profiles.ini"));
    Put(".mozilla/firefox/Profiles/abcd1234.work/prefs.js", Fixture("manual_socks.js"));
    Put(".mozilla/firefox/Profiles/wxyz9876.home/prefs.js", Fixture("pac_url.js"));
    Put(".mozilla/firefox/aaaa.default/prefs.js", Fixture("manual_http.js"));
    int rc;
    ProxyCfgData r = Detect(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SCRIPT) << "the profile marked Default";

    // Not starting with the last profile: the first *.default directory.
    Put(".mozilla/firefox/profiles.ini", "[General]\nStartWithLastProfile=0\n\n" + Fixture("profiles.ini"));
    r = Detect(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SECURE);
    EXPECT_STREQ(r.host, "webproxy.example.test");
}

TEST_F(BrowserPrefs, MostRecentlyModifiedCandidateWins) {
    // Each candidate names a different host, so the host shows which file won.
    std::string firefox = Put(".mozilla/firefox/x.default/prefs.js", Fixture("manual_http.js"));
    std::string slt = Put(".mozilla/" + login_ + "/q1w2.slt/prefs.js", Fixture("manual_socks.js"));
    std::string netscape = Put(".netscape/preferences.js", Fixture("netscape_preferences.js"));
    // Newest is the file under the login name with 3000000. Raising the Netscape file to 4000000
    // further down moves the choice there.
    Age(firefox, 1000000);
    Age(slt, 3000000);
    Age(netscape, 2000000);
    int rc;
    ProxyCfgData r = Detect(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(r.host, "socks.example.test");

    Age(netscape, 4000000);
    r = Detect(&rc);
    EXPECT_STREQ(r.host, "oldsocks.example.test");

    // Off: the first candidate whose directory exists, newer files or not.
    std::string settings = std::string("UseMRUBrowserPrefs=Off") + '\0' + '\0';
    miSetSectionPointer(settings.c_str());
    r = Detect(&rc);
    // The Firefox file is the oldest of the three, so only its place in the order can have chosen
    // it.
    EXPECT_STREQ(r.host, "webproxy.example.test");
    // ... even when its file cannot be read: then there is none.
    ASSERT_EQ(unlink(firefox.c_str()), 0);
    Detect(&rc);
    EXPECT_EQ(rc, 2);
}

TEST_F(BrowserPrefs, InstallationDefaultsComeFirst) {
    qztest::TempDir install("qzmoz");
    install.makeDir("greprefs");
    install.writeFile("greprefs/all.js", Fixture("all.js"));
    // Hides the fixture's unset MOZILLA_DIR until the test ends.
    qztest::ScopedEnv dir("MOZILLA_DIR", install.path());
    int rc;
    ProxyCfgData r = Detect(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.type, PROXY_TYPE_SECURE);
    EXPECT_STREQ(r.host, "site.example.test");
    // 80 and not 0: a port that is named counts even at its default, while a port no file names
    // gives 0.
    EXPECT_EQ(r.port, 80) << "a port set to its default reads as the default";

    // The user's file overrides what it names and keeps the rest.
    Put(".netscape/preferences.js", "user_pref(\"network.proxy.http_port\", 3128);\n");
    r = Detect(&rc);
    // The user's file names just the port, so the host still comes from the installation's
    // defaults.
    EXPECT_STREQ(r.host, "site.example.test");
    EXPECT_EQ(r.port, 3128);
}

} // namespace
