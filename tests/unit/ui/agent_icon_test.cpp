// The icon text of a published application: which texts decode, and how the
// mask's bits and the pixel letters land in the picture.
#include <gtest/gtest.h>

// After gtest: Xlib's macros would clash with its names.
#include "ui/agent_view_ui.h"

#include <string>

namespace {

std::string Icon(char mask, char pixel) { return std::string(256, mask) + std::string(1024, pixel); }

TEST(AgentIcon, ValidTextsDecodeAndOthersAreRefused) {
    unsigned char px[1024];
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {Icon('A', 'A'), true},
        {Icon('A', 'P') + "trailing text is ignored", true},
        {Icon('A', 'P').substr(0, 1279), false},     // one character short
        {Icon('A', 'Q'), false},                     // past the sixteen colours
        {Icon('A', 'a'), false},
        {std::string(256, 'A') + std::string(1023, 'B') + '"', false},
        {"", false},
    };
    for (const Case &c : cases) EXPECT_EQ(DecodeAgentIcon(c.text.c_str(), px), c.ok) << c.text.size();
    EXPECT_FALSE(DecodeAgentIcon(nullptr, px));
}

TEST(AgentIcon, MaskBitsMostSignificantFirstMakePixelsTransparent) {
    // Mask letter 'A' + 8: nibble 8, only the first of its four pixels clear.
    std::string text = Icon('A', 'C');
    text[0] = char('A' + 8);
    text[256 + 5] = 'P';
    unsigned char px[1024];
    ASSERT_TRUE(DecodeAgentIcon(text.c_str(), px));
    EXPECT_EQ(px[0], 16);
    EXPECT_EQ(px[1], 2);
    EXPECT_EQ(px[3], 2);
    EXPECT_EQ(px[5], 15);
    EXPECT_EQ(px[1023], 2);
}

} // namespace
