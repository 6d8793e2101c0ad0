// Start times in the user's own date and time form, not the C library's
// fixed English one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "conncenter/cc_time_text.h"

TEST(CCTimeText, FollowsTheLocaleAndItsBaseName) {
    setenv("TZ", "UTC", 1);
    tzset();
    const uint32_t t = 1797629785; // 2026-12-18 21:36:25 UTC
    struct {
        const char *locale, *shown;
    } cases[] = {
        {"de_DE.ISO-8859-1", "18.12.2026 21:36:25"},
        {"en_US.UTF-8", "12/18/2026 09:36:25 PM"},
        {"en_US", "12/18/2026 09:36:25 PM"},   // the base name startup leaves in LANG
        {"C", "12/18/26 21:36:25"},
        {"xx_NOWHERE", "12/18/26 21:36:25"},   // unknown: the C form, never nothing
    };
    for (const auto &c : cases) EXPECT_EQ(ccTimeText(t, c.locale), c.shown) << c.locale;
    EXPECT_EQ(ccTimeText(0, "C"), "");
}
