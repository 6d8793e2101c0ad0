/*
 * Checks a printf-like formatter that takes its arguments as two lists, texts and numbers, and a
 * scanner that counts what a format would use. The Format helper runs the formatter into a buffer
 * of a chosen size and returns the text, so the cases can compare plain strings. Truncation
 * follows the character boundaries of the current LC_CTYPE locale, which is process-wide state:
 * the test for it switches locales as it goes and sets "C" at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/message_format.h"

namespace {

std::string Format(const char *format, std::vector<const char *> texts, std::vector<long> numbers = {},
                   size_t size = 1024) {
    // Filled with X, so that a missing NUL at out[n] is noticed rather than hidden by a zeroed
    // buffer.
    std::vector<char> out(size, 'X');
    size_t n = qz::FormatMessageText(format, texts, numbers, out.data(), out.size());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

// Texts and numbers are used up separately, each in order. A missing or null text prints as
// nothing, a missing number as 0. For %.*s the precision comes from the numbers: 6 keeps "A long",
// and a negative one means no limit.
TEST(MessageFormat, Conversions) {
    struct Case {
        const char *format;
        std::vector<const char *> texts;
        std::vector<long> numbers;
        const char *expected;
    } cases[] = {
        {"Cannot read %s: %s", {"/etc/a.ini", "No such file"}, {}, "Cannot read /etc/a.ini: No such file"},
        {"Cannot read %s: %s", {"/etc/a.ini"}, {}, "Cannot read /etc/a.ini: "},
        {"Cannot read %s: %s", {nullptr, "x"}, {}, "Cannot read : x"},
        {"no conversions", {"a"}, {}, "no conversions"},
        {"100%% done", {}, {}, "100% done"},
        // Arguments are never formats themselves.
        {"[%s]", {"%s%n%d"}, {}, "[%s%n%d]"},
        // Conversions a text must not use are shown, not executed.
        {"%n %x %p %5s %ls %", {"a"}, {}, "%n %x %p %5s %ls %"},
        {"%d sessions, %d applications", {}, {3, 12}, "3 sessions, 12 applications"},
        {"%d and %u", {}, {-4}, "-4 and 0"},
        {"%s has %d", {"box"}, {7}, "box has 7"},
        {"Copy of %.*s", {"A long description"}, {6}, "Copy of A long"},
        {"Copy of %.*s", {"short"}, {-1}, "Copy of short"},
        {"<%.3s>", {"abcdef"}, {}, "<abc>"},
        {"<%.3s>", {"ab"}, {}, "<ab>"},
    };
    for (const Case &c : cases) EXPECT_EQ(Format(c.format, c.texts, c.numbers), c.expected) << c.format;
}

// %.*s uses one text and one number, %% uses nothing, and a lone % at the end counts as unknown,
// so "%n %x %" gives 3.
TEST(MessageFormat, Scan) {
    struct Case {
        const char *format;
        int texts, numbers, unknown;
    } cases[] = {
        {"plain", 0, 0, 0},
        {"%s and %s, 100%%", 2, 0, 0},
        {"Copy of %.*s", 1, 1, 0},
        {"%d of %u (%i)", 0, 3, 0},
        {"%n %x %", 0, 0, 3},
        {"%.12s", 1, 0, 0},
    };
    for (const Case &c : cases) {
        qz::MessageFormatUse use = qz::ScanMessageFormat(c.format);
        EXPECT_EQ(use.texts, c.texts) << c.format;
        EXPECT_EQ(use.numbers, c.numbers) << c.format;
        EXPECT_EQ(use.unknown, c.unknown) << c.format;
    }
}

TEST(MessageFormat, TruncationKeepsWholeCharacters) {
    std::string big(2000, 'a');
    EXPECT_EQ(Format("%s", {big.c_str()}).size(), 1023u);
    // Size 5 leaves 4 bytes for text: "ab" and "xy" fit, the rest is dropped.
    EXPECT_EQ(Format("ab%scd", {"xyz"}, {}, 5), "abxy");
    // Nothing after a cut is appended, even if it would fit.
    EXPECT_EQ(Format("%s|", {"abcdef"}, {}, 4), "abc");

    ASSERT_NE(std::setlocale(LC_CTYPE, "ja_JP.eucjp"), nullptr) << "needs the ja_JP.EUC-JP locale";
    // Each of these is a two-byte EUC-JP character.
    const char *kana = "\xa5\xa8\xa5\xe9\xa1\xbc";
    // Three bytes are free, but the second character would end at byte 4, so one is kept.
    EXPECT_EQ(Format("%s", {kana}, {}, 4), "\xa5\xa8");
    EXPECT_EQ(Format("x%s", {kana}, {}, 5), "x\xa5\xa8");
    EXPECT_EQ(Format("x%s", {kana}, {}, 6), "x\xa5\xa8\xa5\xe9");
    std::string longKana;
    for (int i = 0; i < 600; ++i) longKana += "\xa5\xa8";
    std::string cut = Format("a%s", {longKana.c_str()});
    EXPECT_EQ(cut.size(), 1023u) << "a + 511 whole characters";
    EXPECT_EQ(Format("%.*s", {kana}, {2}), "\xa5\xa8\xa5\xe9") << "precision counts characters";
    // The format text itself is cut on a character boundary too.
    EXPECT_EQ(Format("\xa5\xa8\xa5\xe9%s", {}, {}, 4), "\xa5\xa8");

    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(Format("%s", {"\xc3\xa4\xc3\xb6"}, {}, 4), "\xc3\xa4");
    EXPECT_EQ(Format("%.1s", {"\xc3\xa4\xc3\xb6"}), "\xc3\xa4");
    // An invalid byte counts as one character rather than stopping the copy.
    EXPECT_EQ(Format("%s", {"\xff" "ab"}), "\xff" "ab");
    std::setlocale(LC_CTYPE, "C");
}

} // namespace
