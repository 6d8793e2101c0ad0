// The properties dialog's checks, without a display.
#include <gtest/gtest.h>

#include <string>

#include "common/error_codes.h"
#include "common/proxy_cfg_data.h"
#include "ui/props_rules.h"

using namespace qz::ui;

namespace {

// Each row is a text, the field's maximum and the cursor, followed by the expected outcome. Zero
// and the maximum itself are accepted. A lone character that is not a digit empties the field,
// while an already empty one is left as it is.
TEST(NumericFields, WhatLosingTheFocusDoes) {
    struct Case {
        const char *text;
        uint32_t max;
        int cursor;
        NumericAction action;
        uint32_t value;
        // -1 means that the cursor is not to be moved. This is what a number that is too large
        // gives, as opposed to text with a wrong character in it.
        int cursorAfter;
    } cases[] = {
        {"1024", 65535, 4, NumericAction::Accept, 1024, -1},
        {"0", 65535, 1, NumericAction::Accept, 0, -1},
        {"65535", 65535, 5, NumericAction::Accept, 65535, -1},
        // A number the field cannot hold is never stored wrapped.
        {"70000", 65535, 5, NumericAction::Restore, 0, -1},
        {"4294967296", 0xffffffffu, 10, NumericAction::Restore, 0, -1},
        {"x", 65535, 1, NumericAction::Empty, 0, -1},
        {"", 65535, 0, NumericAction::LeaveEmpty, 0, -1},
        // Other text: back to the previous value, cursor one to the left.
        {"10a24", 65535, 3, NumericAction::Restore, 0, 2},
        {"a1", 65535, 0, NumericAction::Restore, 0, 0},
        {"-5", 65535, 2, NumericAction::Restore, 0, 1},
    };
    for (const Case &c : cases) {
        NumericOutcome o = CheckNumericText(c.text, c.max, c.cursor);
        EXPECT_EQ(o.action, c.action) << c.text;
        // The value counts only when the text is accepted; in the other rows the 0 is a filler.
        if (c.action == NumericAction::Accept) {
            EXPECT_EQ(o.value, c.value) << c.text;
        }
        // A cursor of 3 in "10a24" goes to 2, but at 0 in "a1" it stays at 0 and does not become
        // negative.
        if (c.action == NumericAction::Restore) {
            EXPECT_EQ(o.cursor, c.cursorAfter) << c.text;
        }
    }
}

// Both sides of a window must be from 300 to 32767, ends included, and one bad side is enough to
// refuse the pair. The last width, "64O", ends in a letter and not in a zero.
TEST(WindowPage, SizeAndPercentageBounds) {
    struct Case {
        const char *width, *height;
        int error;
    } sizes[] = {
        {"300", "300", 0},       {"32767", "32767", 0},   {"299", "480", E_CSM_INVALID_WINDOW_SIZE},
        {"640", "40000", E_CSM_INVALID_WINDOW_SIZE},      {"", "480", E_CSM_INVALID_WINDOW_SIZE},
        {"70000", "480", E_CSM_INVALID_WINDOW_SIZE},      {"64O", "480", E_CSM_INVALID_WINDOW_SIZE},
    };
    for (const auto &c : sizes) EXPECT_EQ(CheckFixedSize(c.width, c.height), c.error) << c.width << "x" << c.height;
    // Whole percentages from 1 to 100 pass. Nothing but digits is allowed, so even "5%" is
    // refused.
    struct PercentCase {
        const char *text;
        int error;
    } percents[] = {{"1", 0}, {"100", 0}, {"0", E_CSM_SCREENPERCENT_ERROR}, {"101", E_CSM_SCREENPERCENT_ERROR},
                    {"", E_CSM_SCREENPERCENT_ERROR}, {"5%", E_CSM_SCREENPERCENT_ERROR}};
    for (const auto &c : percents) EXPECT_EQ(CheckScreenPercent(c.text), c.error) << c.text;
}

// An address of blanks counts as none. With an address, a port that is empty, not a number or 0 is
// replaced by the type's default, 8080 or 1080, while 3128 is kept.
TEST(ProxyPage, AddressNeededAndDefaultPorts) {
    struct Case {
        int32_t type;
        const char *host, *port;
        int error;
        uint32_t portAfter;
    } cases[] = {
        {PROXY_TYPE_SECURE, "", "8080", E_CSM_MUST_SPECIFY_PROXY, 1},
        {PROXY_TYPE_SOCKS, "   ", "1080", E_CSM_MUST_SPECIFY_PROXY, 1},
        {PROXY_TYPE_SECURE, "proxy.example", "", 0, 8080},
        {PROXY_TYPE_SOCKS, "proxy.example", "abc", 0, 1080},
        {PROXY_TYPE_SOCKS, "proxy.example", "0", 0, 1080},
        {PROXY_TYPE_SECURE, "proxy.example", "3128", 0, 3128},
        // Types without an address of their own need nothing and keep the port.
        {PROXY_TYPE_NONE, "", "", 0, 1},
        {PROXY_TYPE_AUTO, "", "", 0, 1},
    };
    for (const Case &c : cases) {
        // A starting value that no row enters as a port, so finding 1 afterwards proves that the
        // port was not touched, also when the address is missing.
        uint32_t port = 1;
        EXPECT_EQ(CheckProxy(c.type, c.host, c.port, &port), c.error) << c.type << " " << c.host;
        EXPECT_EQ(port, c.portAfter) << c.type << " " << c.host << " " << c.port;
    }
}

// The characters ] and = and the tab go wherever they stand, but [ and ; and # only at the start,
// where leading blanks do not count. In "[[x" the second bracket goes too, because it has become
// the first character.
TEST(Description, CharactersThatWouldBreakTheFileAreDropped) {
    struct Case {
        const wchar_t *typed;
        int cursor;
        const wchar_t *kept;
        int cursorAfter;
    } cases[] = {
        {L"Office]", 7, L"Office", 6},
        {L"Off]ice", 4, L"Office", 3},
        {L"a=b", 2, L"ab", 1},
        {L"[Office", 1, L"Office", 0},
        {L"  ;note", 3, L"  note", 2},
        {L"#1 Desk", 1, L"1 Desk", 0},
        {L"[[x", 2, L"x", 0},
        {L"Desk #1; [a]", 12, L"Desk #1; [a", 11},
        {L"tab\there", 8, L"tabhere", 7},
        {L"Büro Größe ✓", 12, L"Büro Größe ✓", 12},
    };
    for (const Case &c : cases) {
        // Passed in and changed in place: the cursor moves left by one for each dropped character
        // before it, so 2 in "[[x" becomes 0. It counts characters and not bytes, hence 12 for the
        // last row.
        int cursor = c.cursor;
        EXPECT_EQ(FilterDescription(c.typed, &cursor), c.kept);
        EXPECT_EQ(cursor, c.cursorAfter);
    }
}

TEST(Buttons, OkNeedsDescriptionAndAddress) {
    EXPECT_TRUE(OkAllowed("Desk", "host"));
    EXPECT_FALSE(OkAllowed("", "host"));
    EXPECT_FALSE(OkAllowed("   ", "host"));
    EXPECT_FALSE(OkAllowed("Desk", ""));
    // A null text is treated like an empty one.
    EXPECT_FALSE(OkAllowed(nullptr, "host"));
}

TEST(Menus, PositionsOfStoredValues) {
    EXPECT_EQ(AudioQualityIndex(0), 0);
    EXPECT_EQ(AudioQualityIndex(1), 1);
    EXPECT_EQ(AudioQualityIndex(2), 2);
    // A stored value outside the menu selects position 1.
    EXPECT_EQ(AudioQualityIndex(-1), 1);
    // The menu's order differs from the stored numbers, so the two functions must undo each other
    // for the three modes.
    for (uint32_t mode : {0u, 1u, 2u}) EXPECT_EQ(LatencyMode(LatencyIndex(mode)), mode);
    EXPECT_EQ(LatencyIndex(2), 0); // Auto comes first
    // Ignoring case, "Alpha" is the beginning of "ALPHA2" and so comes first. A plain byte
    // comparison would put "ALPHA2" ahead, as capitals sort before small letters.
    std::string names[] = {"beta", "Alpha", "gamma", "ALPHA2"};
    SortNamesNoCase(names, 4);
    EXPECT_EQ(names[0], "Alpha");
    EXPECT_EQ(names[1], "ALPHA2");
    EXPECT_EQ(names[3], "gamma");
}

} // namespace
