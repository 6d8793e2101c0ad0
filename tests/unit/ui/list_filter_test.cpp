// The main window's filter: case-insensitive substrings of description or
// server, the file's order kept, narrowing and widening again.
#include <gtest/gtest.h>

#include <clocale>

#include "ui/list_filter.h"

namespace {

using qz::ui::ListFilter;

std::vector<std::pair<std::string, std::string>> Rows() {
    return {{"Sales Desk", "sales.example"}, {"Build Farm", "10.1.2.3"},
            {"B\xc3\xbcro M\xc3\xbcnchen", "muc.example"}, {"accounts", "ACC.example"}};
}

TEST(ListFilter, MatchesEitherColumnIgnoringCaseInOrder) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ListFilter f;
    f.Reset(Rows());
    struct {
        const char *text;
        std::vector<int> rows;
    } cases[] = {
        {"", {0, 1, 2, 3}},
        {"EXAMPLE", {0, 2, 3}},
        {"s", {0, 3}},
        {"acc", {3}},
        {"10.1", {1}},
        {"\xc3\x9c" "RO", {2}},     // an upper-case umlaut finds the lower-case one
        {"nothing", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(f.Match(c.text), c.rows) << c.text;
}

TEST(ListFilter, NarrowingAndWideningGiveTheSameAsAFreshMatch) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ListFilter f;
    f.Reset(Rows());
    EXPECT_EQ(f.Match("e"), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(f.Match("ex"), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(f.Match("exq"), (std::vector<int>{}));
    EXPECT_EQ(f.Match("ex"), (std::vector<int>{0, 2, 3}));   // back from nothing
    EXPECT_EQ(f.Match("fa"), (std::vector<int>{1}));
    // New rows forget what was matched before.
    f.Reset({{"Farm", "x"}, {"y", "z"}});
    EXPECT_EQ(f.Match("fa"), (std::vector<int>{0}));
}

TEST(ListFilter, BytesOutsideTheEncodingStillMatchThemselves) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ListFilter f;
    f.Reset({{"B\xfcro", "a"}, {"Buero", "b"}});   // Latin-1 bytes in a UTF-8 locale
    EXPECT_EQ(f.Match("\xfc"), (std::vector<int>{0}));
    EXPECT_EQ(f.Match("b"), (std::vector<int>{0, 1}));
}

} // namespace
