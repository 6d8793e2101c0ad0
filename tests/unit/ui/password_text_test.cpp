// The typed text behind a password field, as the field's edits change it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "ui/password_field.h"

using qz::ui::PasswordText;

namespace {

bool Edit(PasswordText &p, int start, int end, const char *text) {
    int chars = 0;
    return p.Replace(start, end, text, text ? std::strlen(text) : 0, &chars);
}

TEST(PasswordText, TypingDeletingPastingAndReplacing) {
    PasswordText p(255);
    for (char c : std::string("secret")) {
        char one[2] = {c, 0};
        ASSERT_TRUE(Edit(p, p.Count(), p.Count(), one));
    }
    EXPECT_EQ(p.Text(), "secret");
    ASSERT_TRUE(Edit(p, 5, 6, nullptr)); // backspace at the end
    ASSERT_TRUE(Edit(p, 0, 1, ""));      // delete at the start
    EXPECT_EQ(p.Text(), "ecre");
    ASSERT_TRUE(Edit(p, 2, 2, "PASTE")); // paste in the middle
    EXPECT_EQ(p.Text(), "ecPASTEre");
    ASSERT_TRUE(Edit(p, 1, 8, "x")); // a selection replaced by one key
    EXPECT_EQ(p.Text(), "exe");
    ASSERT_TRUE(Edit(p, 1, 2, "y")); // overstrike
    EXPECT_EQ(p.Text(), "eye");
    EXPECT_EQ(p.Count(), 3);
}

TEST(PasswordText, PositionsPastTheEndAreClamped) {
    PasswordText p(255);
    p.Set("abc");
    ASSERT_TRUE(Edit(p, 10, 20, "d"));
    EXPECT_EQ(p.Text(), "abcd");
    ASSERT_TRUE(Edit(p, -3, 1, ""));
    EXPECT_EQ(p.Text(), "bcd");
}

TEST(PasswordText, NeverGrowsPastItsLimit) {
    PasswordText p(8);
    ASSERT_TRUE(Edit(p, 0, 0, "12345678"));
    EXPECT_FALSE(Edit(p, 8, 8, "9"));
    EXPECT_EQ(p.Text(), "12345678");
    ASSERT_TRUE(Edit(p, 0, 2, "ab")); // a replacement of the same size fits
    EXPECT_EQ(p.Text(), "ab345678");
    p.Set("0123456789");
    EXPECT_EQ(p.Text(), "01234567");
}

TEST(PasswordText, PositionsCountCharactersNotBytes) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    PasswordText p(255);
    p.Set("päß✓");
    EXPECT_EQ(p.Count(), 4);
    ASSERT_TRUE(Edit(p, 1, 3, "ö")); // replaces "äß"
    EXPECT_EQ(p.Text(), "pö✓");
    EXPECT_EQ(p.Count(), 3);
    ASSERT_TRUE(Edit(p, 2, 3, ""));
    EXPECT_EQ(p.Text(), "pö");
    // A multi-byte character never splits at the limit.
    PasswordText small(3);
    small.Set("a✓");
    EXPECT_EQ(small.Text(), "a");
    std::setlocale(LC_CTYPE, "C");
}

} // namespace
