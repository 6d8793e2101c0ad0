// What a dropped text becomes, without a display.
#include <gtest/gtest.h>

#include <string>

#include "ui/dnd.h"

namespace {

// An empty host, "localhost" and the caller's own host name all mean a local path; another host is
// kept in front as "//host/path". Malformed escapes stay as typed, while an encoded zero byte
// refuses the whole text, since it would end the path early.
TEST(DroppedText, BecomesThePathAFileManagerMeant) {
    struct Case {
        std::string text;
        const char *path; // null: refused
    } cases[] = {
        {"file:///home/u/desk.yra\r\n", "/home/u/desk.yra"},
        {"file:///a%20b/c%2Bd.yra", "/a b/c+d.yra"},
        // "+" is a plus in a file name, not a space.
        {"file:///a+b.yra", "/a+b.yra"},
        {"file:///x/%C3%BCber.yra\n", "/x/\xc3\xbc" "ber.yra"},
        {"file://localhost/srv/a.yra", "/srv/a.yra"},
        {"file://thishost/srv/a.yra", "/srv/a.yra"},
        {"file://elsewhere/srv/a.yra", "//elsewhere/srv/a.yra"},
        // Several files: the first; a uri-list's comment lines are skipped.
        {"file:///one.yra\r\nfile:///two.yra\r\n", "/one.yra"},
        {"# from a file manager\r\nfile:///one.yra\r\n", "/one.yra"},
        {"/plain/path.yra  \t\n", "/plain/path.yra"},
        {"file:///bad%zzescape", "/bad%zzescape"},
        {"file:///trailing%2", "/trailing%2"},
        {"file:///nul%00byte", nullptr},
        {"", nullptr},
        {"\r\n", nullptr},
    };
    for (const Case &c : cases) {
        char buffer[4105];
        // The length is passed separately, and "thishost" stands in as the local host name that
        // one of the cases uses.
        bool ok = DNDConvertDroppedText(c.text.data(), c.text.size(), "thishost", buffer, sizeof buffer);
        if (!c.path) {
            EXPECT_FALSE(ok) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.text;
        EXPECT_STREQ(buffer, c.path) << c.text;
    }
}

TEST(DroppedText, ANameThatDoesNotFitIsRefusedNotCut) {
    // The path is the slash plus 4103 letters, 4104 bytes, which with the terminating zero exactly
    // fills the 4105-byte buffer. One more letter must be refused.
    std::string name = "file:///" + std::string(4103, 'a');
    char buffer[4105];
    EXPECT_TRUE(DNDConvertDroppedText(name.data(), name.size(), nullptr, buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer).size(), 4104u);
    name += "a";
    EXPECT_FALSE(DNDConvertDroppedText(name.data(), name.size(), nullptr, buffer, sizeof buffer));
    char small[4];
    // The same boundary for a plain path: "/abc" needs five bytes with its zero, "/ab" exactly
    // four.
    EXPECT_FALSE(DNDConvertDroppedText("/abc", 4, nullptr, small, sizeof small));
    EXPECT_TRUE(DNDConvertDroppedText("/ab", 3, nullptr, small, sizeof small));
}

} // namespace
