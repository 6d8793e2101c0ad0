/*
 * Covers variable expansion in text, and reading and setting environment variables. Expansion and
 * reading are tested in this process under scoped variables, while setting runs in a child process
 * that reports back a text. The size arguments do not mean the same thing: the expansion limit
 * leaves out the terminator, and the read size includes it.
 */
#include "platform/host.h"

#include "platform/memory.h"
#include "support/scoped_env.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using qztest::ScopedEnv;
using qztest::RunCheckInChild;

namespace {

TEST(HostExpandVars, Substitutions) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv a("QZ_T_A", std::string("val"));
    ScopedEnv b("QZ_T_B", std::string("/b"));
    ScopedEnv u("_QZ_T", std::string("u"));
    // The limit counts characters without the terminator: "abval" has 5 and fits limit 5, so the
    // buffer must hold limit + 1 bytes. The two kinds of overflow differ: a variable's value that
    // does not fit is dropped whole and expansion goes on, but literal text that does not fit
    // makes the whole call return null.
    struct Row {
        const char *source;
        size_t limit;
        const char *expected; // null: no result
    } rows[] = {
        {"$HOME/x", 100, "/x"},              // unset gives nothing
        {"${QZ_T_A}/x", 100, "${QZ_T_A}/x"}, // a brace is copied as it is
        {"$1abc", 100, "$1abc"},             // so is a digit
        {"a$QZ_T_A-b", 100, "aval-b"},
        {"$QZ_T_A$QZ_T_B", 100, "val/b"},
        {"$_QZ_T.", 100, "u."},
        {"end$", 100, "end$"},
        {"$QZ_T_A_more", 100, ""},           // the name runs on over "_more"
        {"ab$QZ_T_A", 5, "abval"},           // exactly fits
        {"ab$QZ_T_A", 4, "ab"},              // a value that does not fit is dropped
        {"ab$QZ_T_A.c", 4, "ab.c"},          // and the rest still follows
        {"abcdef", 6, "abcdef"},
        {"abcdef", 5, nullptr},              // out of room before the end
        {"", 0, ""},
    };
    for (const Row &r : rows) {
        char out[128];
        // Filling with 'X' exposes a missing terminator, which a zeroed buffer would hide.
        std::memset(out, 'X', sizeof out);
        char *got = host_expandVars(r.source, out, r.limit);
        if (!r.expected) {
            EXPECT_EQ(got, nullptr) << r.source;
            continue;
        }
        ASSERT_EQ(got, out) << r.source;
        EXPECT_STREQ(out, r.expected) << r.source << " limit " << r.limit;
    }
}

TEST(HostGetEnvVar, CopiesOnlyWhenItFits) {
    ScopedEnv v("QZ_T_GET", std::string("12345"));
    ScopedEnv gone("QZ_T_UNSET", std::nullopt);
    char buf[16] = "keep";
    // Five characters and the terminator need exactly 6 bytes.
    EXPECT_EQ(host_getEnvVar("QZ_T_GET", buf, 6), buf);
    EXPECT_STREQ(buf, "12345");
    // The old text is put back so that the next check can show that a failed call, one byte short,
    // leaves the buffer alone.
    std::snprintf(buf, sizeof buf, "keep");
    EXPECT_EQ(host_getEnvVar("QZ_T_GET", buf, 5), nullptr);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(host_getEnvVar("QZ_T_UNSET", buf, sizeof buf), nullptr);
}

TEST(HostSetEnv, SetsAndRespectsOverwrite) {
    // putenv keeps our text, so this runs where the environment can be spoilt.
    std::string failure = RunCheckInChild([]() -> std::string {
        Mem_load(nullptr);
        unsetenv("QZ_T_SET");
        // The two setters report success in opposite ways: this one returns non-zero, host_setEnv
        // returns 0.
        if (!host_setEnvVar("QZ_T_SET", "one")) return "setEnvVar failed";
        const char *v = std::getenv("QZ_T_SET");
        if (!v || std::strcmp(v, "one") != 0) return "setEnvVar value wrong";
        // Leaving an existing value in place counts as success, so the return code does not tell
        // whether anything was set.
        if (host_setEnv("QZ_T_SET", "two", 0) != 0) return "setEnv without overwrite failed";
        if (std::strcmp(std::getenv("QZ_T_SET"), "one") != 0) return "setEnv overwrote without leave";
        if (host_setEnv("QZ_T_SET", "three", 1) != 0) return "setEnv overwrite failed";
        if (std::strcmp(std::getenv("QZ_T_SET"), "three") != 0) return "setEnv did not overwrite";
        unsetenv("QZ_T_SET");
        if (host_setEnv("QZ_T_SET", "four", 0) != 0) return "setEnv of an unset variable failed";
        if (std::strcmp(std::getenv("QZ_T_SET"), "four") != 0) return "setEnv did not set an unset variable";
        if (host_setEnv("BAD=NAME", "x", 1) != -1) return "a name with '=' was accepted";
        if (host_setEnvVar("", "x")) return "an empty name was accepted";
        // Had "BAD=NAME" been joined with its value and stored, the environment would now hold a
        // variable BAD.
        if (std::getenv("BAD")) return "a bad name changed the environment";
        return "";
    });
    // An empty text means every step passed; otherwise it names the first that failed.
    EXPECT_EQ(failure, "");
}

} // namespace
