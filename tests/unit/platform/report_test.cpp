/*
 * Checks how error and information reports come out: on the console in the language LANG names,
 * through an installed sink, or not at all when the code is on the ignore list. Reports that print
 * or may end the process run in a forked child, where status 77 means the report returned; checks
 * of texts, sink calls and the ignore list run in the test process itself. Ignore list, sink, text
 * lookups and exit function are process-wide, and a child inherits whatever the parent had set
 * before the fork.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "common/error_codes.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "support/child_process.h"

namespace {

using qztest::ChildResult;

// Runs fn in a forked child with LANG set as given and captures its standard
// error and exit status; a child that returns from fn exits with 77.
ChildResult RunInChild(const char *lang, const std::function<void()> &fn) {
    return qztest::RunCapturingStderr(
        [&] {
            // Changed in the child, so the test process keeps its own LANG. A null lang stands for
            // a variable that is not set, which is a case of its own here.
            if (lang) setenv("LANG", lang, 1);
            else unsetenv("LANG");
            fn();
        },
        77);
}

class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without this reset a sink or an ignored code left by one test would silence or redirect
        // the reports of the next.
        host_clear_ignored_errors();
        host_set_report_sink(nullptr);
        host_set_text_lookups(nullptr, nullptr);
        // With no function installed, a fatal report ends the process with the code as its status,
        // which the exit checks below rely on.
        g_exitPort.Terminate = nullptr;
    }
};

TEST_F(ReportTest, ConsoleFormByLanguage) {
    // Raw EUC-JP bytes as escapes, so the expected text does not depend on the encoding this
    // source is read in.
    const std::string ja_label = "\xa5\xa8\xa5\xe9\xa1\xbc";
    struct Case {
        const char *lang;
        std::string expected;
    } cases[] = {
        {nullptr, "Error: 43 (E_CSM_DESCRIPTION_NONUNIQUE)\nPlease refer to the documentation.\n"},
        {"en_US.ISO8859-1", "Error: 43 (E_CSM_DESCRIPTION_NONUNIQUE)\nPlease refer to the documentation.\n"},
        {"de_DE.ISO8859-1",
         "Fehler: 43 (E_CSM_DESCRIPTION_NONUNIQUE)\nWeitere Informationen finden Sie in der Dokumentation.\n"},
        // Only the prefix counts: "deu" is not German.
        {"deu", "Error: 43 (E_CSM_DESCRIPTION_NONUNIQUE)\nPlease refer to the documentation.\n"},
    };
    for (const Case &c : cases) {
        // The texts "a" and "b" appear in none of the expected outputs: the console form gives the
        // code and its name only.
        ChildResult r = RunInChild(c.lang, [] { host_error(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, "a", "b"); });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 77) << (c.lang ? c.lang : "(unset)") << ": a non-fatal report must let the program go on";
        EXPECT_EQ(r.err, c.expected) << (c.lang ? c.lang : "(unset)");
    }

    ChildResult ja = RunInChild("ja_JP.eucJP", [] { host_info(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, nullptr, nullptr); });
    EXPECT_EQ(ja.status, 77);
    const std::string first = ja_label + ": 43 (E_CSM_DESCRIPTION_NONUNIQUE)\n";
    // rfind with position 0 matches only at the start. It must be an ASSERT, because the substr
    // below needs the first line to be there in full.
    ASSERT_EQ(ja.err.rfind(first, 0), 0u) << ja.err;
    std::string help = ja.err.substr(first.size());
    ASSERT_GT(help.size(), 2u);
    EXPECT_EQ(help.back(), '\n');
    // EUC-JP: every byte of the help line's characters has its high bit set.
    for (size_t i = 0; i + 1 < help.size(); ++i) EXPECT_GE(static_cast<unsigned char>(help[i]), 0xa1) << i;
    // Two bytes a character: without the newline the length must be even, or a character was cut
    // in half.
    EXPECT_EQ((help.size() - 1) % 2, 0u);
}

TEST_F(ReportTest, ConsoleFatalExitsWithTheCode) {
    ChildResult r = RunInChild("C", [] { host_error(E_MISSING_ARG, REPORT_FATAL, "-yraroot", nullptr); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, E_MISSING_ARG);
    EXPECT_EQ(r.err, "Error: 4 (E_MISSING_ARG)\nPlease refer to the documentation.\nExiting.\n");

    // "Exiting." stays English in every language.
    r = RunInChild("de_DE", [] { host_error(E_BAD_OPTION, REPORT_FATAL | REPORT_OK, "x", nullptr); });
    // REPORT_OK beside REPORT_FATAL does not keep the console form from exiting.
    EXPECT_EQ(r.status, E_BAD_OPTION);
    EXPECT_NE(r.err.find("Fehler: 3 (E_BAD_OPTION)\n"), std::string::npos);
    // "Exiting.\n" is nine characters long, so this compares the very end of the output.
    EXPECT_EQ(r.err.substr(r.err.size() - 9), "Exiting.\n");

    // 0x8000: fatal in a box, not on the console.
    r = RunInChild("C", [] { host_error(E_DLL_NOT_FOUND, REPORT_FATAL | REPORT_NO_CONSOLE_EXIT, "x", nullptr); });
    EXPECT_EQ(r.status, 77);
    EXPECT_EQ(r.err, "Error: 76 (E_DLL_NOT_FOUND)\nPlease refer to the documentation.\n");

    // A code without a name.
    r = RunInChild("C", [] { host_error(46, REPORT_OK, nullptr, nullptr); });
    EXPECT_EQ(r.err, "Error: 46 ((null))\nPlease refer to the documentation.\n");
}

TEST_F(ReportTest, ExitGoesThroughTheInstalledFunction) {
    ChildResult r = RunInChild("C", [] {
        // Adding 100 tells the installed function apart from the ordinary exit, which would give
        // the bare code. The sum has to stay below 256 to survive as an exit status.
        g_exitPort.Terminate = [](int status) { _exit(100 + status); };
        host_error(E_MEMORY, REPORT_FATAL, nullptr, nullptr);
    });
    EXPECT_EQ(r.status, 100 + E_MEMORY);
}

TEST_F(ReportTest, IgnoreListFromText) {
    // Commas and semicolons both separate, and blanks around a number are skipped. 232 is taken,
    // while 0 and 300 are not. "-5" does not turn into 5, and a number too large for an int is
    // dropped without losing the 8 after it.
    struct Case {
        const char *value;
        std::vector<int> ignored;
        std::vector<int> shown;
    } cases[] = {
        {"0, 5;300,12", {5, 12}, {0, 300, 1, 4, 6, 11, 13}},
        {"232;1", {1, 232}, {233, 0}},
        {"", {}, {0, 1}},
        {";;,abc,-5, 7 ", {7}, {5, 0}},
        {"99999999999999999999,8", {8}, {}},
    };
    for (const Case &c : cases) {
        // Codes left from an earlier row would spoil a later one: the first row ignores 5, the
        // fourth expects 5 to be shown.
        host_clear_ignored_errors();
        SetupIgnoredErrorsFromText(c.value);
        for (int code : c.ignored) EXPECT_TRUE(host_error_is_ignored(code)) << c.value << " / " << code;
        for (int code : c.shown) EXPECT_FALSE(host_error_is_ignored(code)) << c.value << " / " << code;
    }
    // Only the first 127 characters are read.
    host_clear_ignored_errors();
    // 125 commas put the 7 at character 126 and the next comma at 127, so the 8 is the first
    // character beyond the limit.
    std::string longValue(125, ',');
    longValue += "7,8";
    SetupIgnoredErrorsFromText(longValue.c_str());
    EXPECT_TRUE(host_error_is_ignored(7));
    EXPECT_FALSE(host_error_is_ignored(8));
    // The list grows past its first 8 entries.
    host_clear_ignored_errors();
    for (int code = 1; code <= 40; ++code) host_add_ignored_error(code);
    for (int code = 1; code <= 40; ++code) EXPECT_TRUE(host_error_is_ignored(code));
}

TEST_F(ReportTest, IgnoredReports) {
    SetupIgnoredErrorsFromText("12,10");
    // Nothing on the console and no exit for a report with a button.
    ChildResult r = RunInChild("C", [] {
        // Each wrong answer exits with its own number, so the child's status names the report that
        // failed and 77 means all three were right. An ignored report answers 0 when it has an OK
        // button, even if fatal, and 1 when Cancel is its only button.
        if (host_error(E_MISSING_INI_ENTRY, REPORT_OK, "a", "b") != 0) _exit(1);
        if (host_error(E_CANNOT_READ_INI_FILE, REPORT_FATAL | REPORT_OK, "a", nullptr) != 0) _exit(2);
        if (host_info(E_MISSING_INI_ENTRY, REPORT_CANCEL, "a", nullptr) != 1) _exit(3);
    });
    EXPECT_EQ(r.status, 77);
    EXPECT_EQ(r.err, "");

    // A report whose only way out is the exit still ends the program, silently.
    r = RunInChild("C", [] { host_error(E_CANNOT_READ_INI_FILE, REPORT_FATAL, "a", nullptr); });
    EXPECT_EQ(r.status, E_CANNOT_READ_INI_FILE);
    EXPECT_EQ(r.err, "");
    // With a sink installed the silent exit uses status 1 instead of the code, and the sink's
    // answer of 5 does not become the status.
    r = RunInChild("C", [] {
        host_set_report_sink([](int, int, const char *, const char *, bool) { return 5; });
        host_error(E_CANNOT_READ_INI_FILE, REPORT_FATAL, "a", nullptr);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

struct Recorded {
    int code = -1, flags = -1;
    std::string t1, t2;
    bool information = false;
    int calls = 0;
};
// At namespace scope, so the sink lambda can fill it without a capture.
Recorded g_recorded;

// A null answer means the lookup has no text for the code; the caller then falls back to the
// code's name.
const char *ErrorTexts(int code) {
    if (code == E_XERROR) return "X said: %s (%s)";
    if (code == E_BAD_ARG) return "Bad value %s for %s.";
    return nullptr;
}
const char *LanguageTexts(int index) { return index == L_COPY_OF ? "Copy of %.*s" : nullptr; }

TEST_F(ReportTest, SinkAndTextLookups) {
    EXPECT_STREQ(host_error_getstring(E_BAD_ARG), "E_BAD_ARG");
    EXPECT_STREQ(host_error_getstring(28), "(null)");
    EXPECT_STREQ(host_language_string(L_COPY_OF), "L_COPY_OF");
    EXPECT_STREQ(NCSXMGetLanguageString(99), "(null)");

    host_set_text_lookups(ErrorTexts, LanguageTexts);
    EXPECT_STREQ(host_error_getstring(E_BAD_ARG), "Bad value %s for %s.");
    EXPECT_STREQ(host_error_getstring(E_MEMORY), "E_MEMORY") << "a code the lookup lacks keeps its name";
    EXPECT_STREQ(NCSXMGetLanguageString(L_COPY_OF), "Copy of %.*s");

    host_set_report_sink([](int code, int flags, const char *t1, const char *t2, bool information) {
        // A null text is stored as "", since a std::string must not be built from a null pointer.
        // The old call count is read before the assignment replaces the record, so it goes on
        // counting.
        g_recorded = {code, flags, t1 ? t1 : "", t2 ? t2 : "", information, g_recorded.calls + 1};
        return 1;
    });
    EXPECT_TRUE(host_report_sink_installed());
    // The 1 is the sink's own return value, handed back by host_info.
    EXPECT_EQ(host_info(E_BAD_ARG, REPORT_OK | REPORT_CANCEL, "v", "-o"), 1);
    EXPECT_EQ(g_recorded.code, E_BAD_ARG);
    EXPECT_EQ(g_recorded.flags, 6);
    EXPECT_EQ(g_recorded.t1, "v");
    EXPECT_TRUE(g_recorded.information);

    host_add_ignored_error(E_BAD_ARG);
    // Set back to zero, so that a single call for the ignored code would show.
    g_recorded.calls = 0;
    EXPECT_EQ(host_error(E_BAD_ARG, REPORT_OK, "v", "-o"), 0);
    EXPECT_EQ(g_recorded.calls, 0) << "an ignored code reaches no box";

    // E_XERROR is also written to standard error, formatted.
    ChildResult r = RunInChild("C", [] { host_error(E_XERROR, REPORT_OK, "BadWindow", "GetProperty"); });
    EXPECT_EQ(r.status, 77);
    EXPECT_EQ(r.err, "X said: BadWindow (GetProperty)\n");
}

} // namespace
