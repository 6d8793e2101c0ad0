// The resource converters, run through Xt's own conversion machinery on a
// real X server.
// gtest first: the X headers define macros that clash with it.
#include <gtest/gtest.h>

#include "support/xvfb_server.h"
#include "ui/converters.h"

#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text of a compound string with "\n" for each separator.
std::string text(XmString s) {
    // A null string, or one that can't be walked, gives empty text.
    std::string out;
    XmStringContext ctx;
    if (!s || !XmStringInitContext(&ctx, s)) return out;
    for (;;) {
        unsigned int length = 0;
        XtPointer value = nullptr;
        XmStringComponentType type = XmStringGetNextTriple(ctx, &length, &value);
        if (type == XmSTRING_COMPONENT_END) break;
        // Other components, such as tags and directions, add nothing, so the expected texts in the
        // tests never show a tag.
        if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT)
            out.append(static_cast<char *>(value), length);
        else if (type == XmSTRING_COMPONENT_SEPARATOR)
            out.push_back('\n');
        // Motif allocates the value for each component and leaves it to the caller.
        XtFree(static_cast<char *>(value));
    }
    XmStringFreeContext(ctx);
    return out;
}

// One server, application context and shell serve the whole suite, since starting them for each
// test would be slow.
struct ConvertersTest : ::testing::Test {
    static qztest::XvfbServer *server;
    static XtAppContext app;
    static Widget shell;
    static void SetUpTestSuite() {
        server = new qztest::XvfbServer("640x480x24");
        ASSERT_FALSE(server->display().empty());
        // Xt reads DISPLAY when it opens the connection, so it is set before the initialize call.
        setenv("DISPLAY", server->display().c_str(), 1);
        int argc = 1;
        // An array and not a literal, because Xt takes argv as writable.
        char name[] = "convtest";
        char *argv[] = {name, nullptr};
        shell = XtVaAppInitialize(&app, "Convtest", nullptr, 0, &argc, argv, nullptr, nullptr);
        RegisterBxConverters(app);
    }
    static void TearDownTestSuite() { delete server; }

    // The text of the converted compound string (the conversion's result is the caller's).
    std::string convertedText(const char *in) {
        // The size counts the terminator: "plain" gives 6.
        XrmValue from{static_cast<unsigned>(std::strlen(in) + 1), const_cast<char *>(in)};
        XmString out = nullptr;
        // The address of out makes Xt copy the result there. With a null address it would point
        // into its own storage.
        XrmValue to{sizeof out, reinterpret_cast<XPointer>(&out)};
        EXPECT_TRUE(XtConvertAndStore(shell, XmRString, &from, XmRXmString, &to)) << in;
        std::string result = text(out);
        XmStringFree(out);
        return result;
    }
    std::vector<std::string> toTable(const char *in) {
        XrmValue from{static_cast<unsigned>(std::strlen(in) + 1), const_cast<char *>(in)};
        XmString *table = nullptr;
        XrmValue to{sizeof table, reinterpret_cast<XPointer>(&table)};
        EXPECT_TRUE(XtConvertAndStore(shell, XmRString, &from, XmRXmStringTable, &to)) << in;
        std::vector<std::string> out;
        // The table ends with a null entry. The strings are freed one by one before the array that
        // holds them.
        for (XmString *p = table; p && *p; ++p) {
            out.push_back(text(*p));
            XmStringFree(*p);
        }
        XtFree(reinterpret_cast<char *>(table));
        return out;
    }
};
qztest::XvfbServer *ConvertersTest::server = nullptr;
XtAppContext ConvertersTest::app = nullptr;
Widget ConvertersTest::shell = nullptr;

// Plain text has a real newline, while the tagged form spells it as a backslash and an n; both
// become a separator. Without the second # there is no tag, so the first # stays in the text.
TEST_F(ConvertersTest, TextBecomesCompoundStringWithLineSeparators) {
    EXPECT_EQ(convertedText("plain"), "plain");
    EXPECT_EQ(convertedText("two\nlines"), "two\nlines");
    EXPECT_EQ(convertedText("::#tag#tagged\\nform"), "tagged\nform");
    // A tagged text that ends early is read as far as it goes.
    EXPECT_EQ(convertedText("::#unterminated"), "#unterminated");
    EXPECT_EQ(convertedText("::"), "");
}

// Commas and newlines both split. Quotes protect a comma and are dropped, and a backslash does the
// same for one character. A backslash at the end vanishes, and empty input gives one empty item,
// not an empty table.
TEST_F(ConvertersTest, TableSplitsOutsideQuotesAndHonoursBackslash) {
    struct Case {
        const char *in;
        std::vector<std::string> items;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"one\ntwo", {"one", "two"}},
        {"\"x, y\",z", {"x, y", "z"}},
        {"a\\,b,c", {"a,b", "c"}},
        {"trailing\\", {"trailing"}},
        {"", {""}},
    };
    for (const Case &c : cases) EXPECT_EQ(toTable(c.in), c.items) << c.in;
}

} // namespace
