/*
 * Checks that the setup functions put entries under a given root in front of what the search path
 * variables already hold, and that values too long for the limit lose whole entries or stay
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/resource_env.h"

namespace {

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "<unset>";
}

TEST(ResourceEnv, SearchPathsPrependTheRoot) {
    unsetenv("NLSPATH");
    unsetenv("XUSERFILESEARCHPATH");
    unsetenv("XAPPLRESDIR");
    ASSERT_TRUE(XSetupNLSPATH("/opt/yra"));
    ASSERT_TRUE(XSetupXUSERFILE("/opt/yra"));
    // The separating colon is written even when there was no old value.
    EXPECT_EQ(Env("NLSPATH"), "/opt/yra/nls/%l/%N:");
    EXPECT_EQ(Env("XUSERFILESEARCHPATH"), "/opt/yra/%N:");
    EXPECT_EQ(Env("XAPPLRESDIR"), "/opt/yra/:");

    setenv("NLSPATH", "/usr/share/%N", 1);
    setenv("XUSERFILESEARCHPATH", "/home/u/%N:/x/%N", 1);
    setenv("XAPPLRESDIR", "/home/u/app-defaults", 1);
    ASSERT_TRUE(XSetupNLSPATH("/r"));
    ASSERT_TRUE(XSetupXUSERFILE("/r"));
    EXPECT_EQ(Env("NLSPATH"), "/r/nls/%l/%N:/usr/share/%N");
    EXPECT_EQ(Env("XUSERFILESEARCHPATH"), "/r/%N:/home/u/%N:/x/%N");
    EXPECT_EQ(Env("XAPPLRESDIR"), "/r/:/home/u/app-defaults");

    // No root found: the suffixes stand on their own.
    unsetenv("XAPPLRESDIR");
    ASSERT_TRUE(XSetupXUSERFILE(""));
    EXPECT_EQ(Env("XAPPLRESDIR"), "/:");
}

TEST(ResourceEnv, LongValuesKeepWholeEntries) {
    std::string a(600, 'a'), b(600, 'b');
    // The old value has 1203 characters. Behind the 13 of the new entry only the first old one
    // fits, giving 615 with its colon.
    std::string old = "/" + a + ":/" + b;
    setenv("NLSPATH", old.c_str(), 1);
    ASSERT_TRUE(XSetupNLSPATH("/r"));
    EXPECT_EQ(Env("NLSPATH"), "/r/nls/%l/%N:/" + a + ":");
    EXPECT_LE(Env("NLSPATH").size(), 1023u);

    std::string hugeRoot(1100, 'r');
    setenv("NLSPATH", "/keep", 1);
    // The root alone exceeds the limit, so the call fails and must leave the old value.
    EXPECT_FALSE(XSetupNLSPATH(hugeRoot.c_str()));
    EXPECT_EQ(Env("NLSPATH"), "/keep");
}

} // namespace
