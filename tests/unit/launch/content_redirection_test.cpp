/*
 * Checks how a URL finds its handler and how that handler's command is built and run. Handlers
 * live in the global list g_contentHandlers, which the fixture empties before and after each test;
 * they enter it through AddContentHandler or through SetupContentRedirection, which reads two ini
 * files or falls back on built-in handlers. Os_executeShellCmd then runs the handler's command
 * with the URL as one quoted word and tells whether it failed at once.
 */
#include "launch/content_redirection.h"

#include "config/profile_memory.h"

#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace launchtest;
using qz::launch::SelectContentHandler;
using qz::launch::ShellQuote;
using qz::launch::SubstituteUrl;

const char *selected(const char *url) {
    const ContentRedirectionHandler *h = SelectContentHandler(url);
    return h ? h->name : "";
}

class Redirection : public ::testing::Test {
protected:
    void SetUp() override {
        InitPlatform();
        FreeContentHandlers();
        miSetSectionPointer(kEmpty);
    }
    void TearDown() override {
        FreeContentHandlers();
        miSetSectionPointer(nullptr);
    }
    static constexpr char kEmpty[] = "\0";
    TempDir dir;
};

TEST(ShellWords, TheUrlBecomesOneQuotedWordInTheFirstPlaceholders) {
    EXPECT_EQ(ShellQuote("http://a/b"), "'http://a/b'");
    // A single quote cannot be escaped inside single quotes, so the word is closed after "it", an
    // escaped quote follows, and a new quoted part holds the "s".
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellQuote(""), "''");
    EXPECT_EQ(SubstituteUrl("open %s || other %s || last %s", 2, "u"), "open 'u' || other 'u' || last %s");
    // Only "%s" is a place-holder: no other "%" is ever a format.
    EXPECT_EQ(SubstituteUrl("x %d %n %%s %s", 1, "u"), "x %d %n %'u' %s");
    // Inserted text is not scanned again, so a "%s" that belongs to the URL survives.
    EXPECT_EQ(SubstituteUrl("run %s", 1, "a%sb"), "run 'a%sb'");
}

TEST_F(Redirection, HandlerRules) {
    EXPECT_FALSE(AddContentHandler("A", "", "", 1, "http", ""));         // no command
    EXPECT_FALSE(AddContentHandler("A", "", "cmd %s", 1, " ;, ", ""));   // no prefix
    EXPECT_FALSE(AddContentHandler("A", "", "cmd %s", 0, "http", ""));   // no place-holder
    EXPECT_FALSE(AddContentHandler("A", "", "cmd %s", 1, "http,ftp", "FTP://")); // shares a prefix
    // Both ";" and "," separate prefixes, and "http" and "HTTP" fold into one, which leaves the
    // two entries checked below.
    EXPECT_TRUE(AddContentHandler("A", "", "cmd %s", 1, "http;HTTP,news://", ""));
    EXPECT_FALSE(AddContentHandler("a", "", "other %s", 1, "gopher", "")); // same name
    ASSERT_NE(g_contentHandlers, nullptr);
    EXPECT_EQ(*g_contentHandlers->accept, (std::vector<std::string>{"http://", "news://"}));
    EXPECT_TRUE(AddContentHandler("B", "", "b %s", 1, "gopher", ""));
    EXPECT_STREQ(g_contentHandlers->name, "B"); // most recent first
}

TEST_F(Redirection, BuiltInBrowserAndPlayer) {
    SetupContentRedirection(-1, (dir / "none.ini").c_str(), (dir / "none2.ini").c_str());
    EXPECT_STREQ(selected("http://example.com/"), "Browser");
    EXPECT_STREQ(selected("HTTPS://example.com/"), "Browser");
    EXPECT_STREQ(selected("rtsp://media/x"), "Player");
    EXPECT_STREQ(selected("mms://media/x"), "");  // rejected by the player
    EXPECT_STREQ(selected("ftp://files/x"), "");  // nobody's
    EXPECT_STREQ(selected("http"), "");
    const ContentRedirectionHandler *browser = SelectContentHandler("http://x");
    ASSERT_NE(browser, nullptr);
    // The shell tries the three programs in turn until one succeeds, and ":=" supplies netscape
    // when BROWSER is unset or empty. Each program needs its own copy of the URL, hence a count of
    // 3.
    EXPECT_STREQ(browser->command, "$YRAROOT/util/urlrun %s || ${BROWSER:=netscape} %s || mozilla %s");
    EXPECT_EQ(browser->percentCount, 3);
}

TEST_F(Redirection, ConfiguredSchemeSetsTakeMissingValuesFromModuleIni) {
    static const char kSchemes[] = "ContentRedirectionScheme=Mine, Broken\0";
    miSetSectionPointer(kSchemes);
    std::string client = dir / "qzclient.ini", module = dir / "module.ini";
    // The client file wins where both files have a key, so Command stays "fetch %s %s"; the count
    // 2 and the rejected prefix come from module.ini. Broken gets a command and a count but no
    // accepted prefix from either file.
    WriteFile(client, "[Mine]\nCommand=fetch %s %s\nAcceptURLType=ftp\n[Broken]\nCommand=x %s\n");
    WriteFile(module, "[Mine]\nPercentS=2\nRejectURLType=ftp://secret\nCommand=ignored %s\n"
                      "[Broken]\nPercentS=1\n");
    SetupContentRedirection(-1, client.c_str(), module.c_str());
    const ContentRedirectionHandler *h = SelectContentHandler("ftp://files/x");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "Mine");
    EXPECT_EQ(h->percentCount, 2);
    EXPECT_STREQ(h->command, "fetch %s %s");
    EXPECT_EQ(SelectContentHandler("ftp://secret/x"), nullptr);
    // A configured set replaces the built-ins, and one without prefixes is dropped.
    EXPECT_EQ(SelectContentHandler("http://x"), nullptr);
    EXPECT_EQ(g_contentHandlers->next, nullptr);
}

TEST_F(Redirection, AHostileUrlReachesTheCommandAsOneArgumentAndRunsNothingElse) {
    launchtest::ChildExitPipe pipe;
    std::string out = dir / "args", marker = dir / "ran";
    // Writes the number of arguments and then each argument on its own line, so a URL split by the
    // shell would show up as a count above 1.
    WriteFile(dir / "rec", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$OUT\"\n", 0755);
    setenv("OUT", out.c_str(), 1);
    std::string command = dir / "rec %s";
    ASSERT_TRUE(AddContentHandler("T", "", command.c_str(), 1, "http", ""));
    // The quote after "a" would end a carelessly quoted word and expose the touch commands behind
    // it. If one of them ran, the marker file would exist, and an expanded $HOME would change the
    // recorded text.
    std::string url = "http://h/a'b\"c;touch " + marker + ";$(touch " + marker + ")`touch " + marker +
                      "`&x=1|y>z\\ $HOME";
    EXPECT_TRUE(Os_executeShellCmd(url.c_str()));
    EXPECT_EQ(WaitForText(out, "$HOME"), "1\n" + url + "\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    unsetenv("OUT");
}

TEST_F(Redirection, TheResultSaysWhetherTheCommandFailedAtOnce) {
    launchtest::ChildExitPipe pipe;
    WriteFile(dir / "myopen", "#!/bin/sh\nexit 0\n", 0755);
    // The "# %s" keeps the URL in a shell comment, so the exit status comes from the command
    // before it. A failure after "sleep 1" comes too late to count. The count 7 is accepted when
    // the handler is added and refused only when it is run.
    struct Case {
        const char *name;
        std::string command;
        std::string path;
        int count;
        bool result;
    } cases[] = {
        {"fails at once", "exit 3 # %s", "", 1, false},
        {"killed at once", "kill -9 $$ # %s", "", 1, false},
        {"succeeds", "true %s", "", 1, true},
        {"fails later", "sleep 1; exit 3 # %s", "", 1, true},
        {"found on its own PATH", "myopen %s", dir.path(), 1, true},
        {"not found on the inherited PATH", "myopen %s", "", 1, false},
        {"too many place-holders", "true %s", "", 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A second handler with the same name would be refused, so the list is emptied for each
        // case.
        FreeContentHandlers();
        ASSERT_TRUE(AddContentHandler("T", c.path.c_str(), c.command.c_str(), c.count, "http", ""));
        EXPECT_EQ(Os_executeShellCmd("http://x/"), c.result);
    }
    EXPECT_FALSE(Os_executeShellCmd("gopher://x/")); // no handler
}

} // namespace
