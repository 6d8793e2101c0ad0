// The error and language name tables come from the same lists as the enums.
#include <gtest/gtest.h>

#include <string>

#include "common/error_codes.h"

namespace {

TEST(ErrorCodes, EveryNameLeadsBackToItsCodeAndTheGapsHaveNone) {
    // Counting the named codes pins the number of gaps at exactly three, so a new hole in the list
    // fails even if its index is not one of those checked below.
    int named = 0;
    for (int code = 0; code < qz::kErrorCodeCount; ++code) {
        const char *name = qz::ErrorCodeName(code);
        if (!name) continue;
        ++named;
        EXPECT_EQ(qz::ErrorCodeFromName(name), code) << name;
    }
    EXPECT_EQ(named, qz::kErrorCodeCount - 3);
    for (int gap : {28, 29, 46}) EXPECT_EQ(qz::ErrorCodeName(gap), nullptr) << gap;
    EXPECT_STREQ(qz::ErrorCodeName(E_CSM_DESCRIPTION_NONUNIQUE), "E_CSM_DESCRIPTION_NONUNIQUE");
    // The highest valid code is one below the count. The count itself and -1 lie just outside the
    // table and give null, not a read past its ends.
    EXPECT_STREQ(qz::ErrorCodeName(qz::kErrorCodeCount - 1), "E_LAST_ERROR");
    EXPECT_EQ(qz::ErrorCodeName(qz::kErrorCodeCount), nullptr);
    EXPECT_EQ(qz::ErrorCodeName(-1), nullptr);
    EXPECT_EQ(qz::ErrorCodeFromName("E_NO_SUCH_ERROR"), -1);
    EXPECT_EQ(qz::ErrorCodeFromName(nullptr), -1);
}

TEST(LanguageTexts, IndexesRunWithoutGapsToTheLast) {
    // Unlike the error codes, this table may have no holes.
    for (int index = 0; index < qz::kLanguageTextCount; ++index)
        EXPECT_NE(qz::LanguageTextName(index), nullptr) << index;
    EXPECT_STREQ(qz::LanguageTextName(L_CC_COUNTERS), "L_CC_COUNTERS");
    EXPECT_STREQ(qz::LanguageTextName(qz::kLanguageTextCount - 1), "L_LAST_STRING");
    EXPECT_EQ(qz::LanguageTextName(qz::kLanguageTextCount), nullptr);
}

} // namespace
