/*
 * Checks the path helpers of the host layer: search in a colon-separated list, lexical
 * normalising, one-step link resolution, removal of the last component, lookup of a program and a
 * readability check. Three of the tests walk a table of rows, each a path with its expected
 * result, and those that need files make them in a TempDir. The functions that fill a buffer
 * return that buffer on success and null on failure, so the checks compare the pointer before the
 * text.
 */
#include "platform/host.h"

#include "support/temp_dir.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using qztest::TempDir;
using qztest::ScopedEnv;

namespace {

std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(HostFindPath, FirstRegularFileInListOrder) {
    TempDir tmp;
    tmp.makeDir("a/tool"); // a directory of that name does not count
    tmp.makeDir("b");
    tmp.makeDir("c");
    tmp.writeFile("b/tool", "");
    tmp.writeFile("c/tool", "");
    // The list covers a missing directory, an empty entry and a trailing slash: "b/" and "tool"
    // must join with a single slash.
    std::string list = tmp / "missing" + ":" + tmp / "a" + "::" + tmp / "b/" + ":" + tmp / "c";
    char out[PATH_MAX];
    ASSERT_EQ(host_findPath("tool", list.c_str(), out, sizeof out), out);
    EXPECT_EQ(std::string(out), tmp / "b/tool");
    EXPECT_EQ(host_findPath("nothing", list.c_str(), out, sizeof out), nullptr);

    // A candidate longer than size - 2 ends the search, even if a later one fits.
    std::string longFirst = tmp / std::string(40, 'x') + ":" + tmp / "b";
    // With size = length + 2 the candidate is exactly size - 2 long and accepted; one byte less
    // and it is refused.
    size_t fits = (tmp / "b/tool").size() + 2;
    EXPECT_EQ(host_findPath("tool", longFirst.c_str(), out, fits), nullptr);
    EXPECT_EQ(host_findPath("tool", (tmp / "b").c_str(), out, fits), out);
    EXPECT_EQ(host_findPath("tool", (tmp / "b").c_str(), out, fits - 1), nullptr);
}

TEST(HostGetAbsPath, NormalisesWithoutTouchingTheDisk) {
    std::string here = cwd();
    ASSERT_FALSE(here.empty());
    struct Row {
        std::string path, expected;
    } rows[] = {
        {"/a/b/../c", "/a/c"},   {"/../x", "/x"},         {"/a/./b//c/", "/a/b/c"},
        {"/", "/"},              {"/..", "/"},            {"x/../y", here == "/" ? "/y" : here + "/y"},
        {".", here},             {"/a/b/../../..", "/"},
    };
    for (const Row &r : rows) {
        char out[PATH_MAX];
        ASSERT_EQ(host_getAbsPath(r.path.c_str(), out, sizeof out), out) << r.path;
        EXPECT_EQ(std::string(out), r.expected) << r.path;
    }
    // "/abc" and its NUL fill the 5 bytes exactly; "/abcd" would need 6.
    char small[5];
    EXPECT_EQ(host_getAbsPath("/abcd", small, sizeof small), nullptr);
    EXPECT_EQ(host_getAbsPath("/abc", small, sizeof small), small);
    EXPECT_STREQ(small, "/abc");
}

TEST(HostGetRealPath, FollowsOneLinkLevel) {
    TempDir tmp;
    tmp.makeDir("dir");
    tmp.writeFile("dir/target", "");
    // No file of this name is made, so the link dangles; its target must come back all the same,
    // as the result is built from the link's own text.
    std::string longTarget = std::string(300, 'L');
    ASSERT_EQ(symlink("target", (tmp / "dir/rel").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "dir/target").c_str(), (tmp / "abs").c_str()), 0);
    ASSERT_EQ(symlink("rel", (tmp / "dir/chain").c_str()), 0);
    ASSERT_EQ(symlink(longTarget.c_str(), (tmp / "dir/long").c_str()), 0);
    struct Row {
        std::string path, expected;
    } rows[] = {
        {tmp / "dir/rel", tmp / "dir/target"},  // a relative target replaces the last component
        {tmp / "abs", tmp / "dir/target"},
        {tmp / "dir/chain", tmp / "dir/rel"},   // one level only
        {tmp / "dir/target", tmp / "dir/target"},
        {tmp / "dir/long", tmp / "dir/" + longTarget}, // a long target is kept whole
    };
    for (const Row &r : rows) {
        char out[PATH_MAX];
        ASSERT_EQ(host_getRealPath(r.path.c_str(), out, sizeof out), out) << r.path;
        EXPECT_EQ(std::string(out), r.expected) << r.path;
    }
    char out[PATH_MAX];
    EXPECT_EQ(host_getRealPath((tmp / "none").c_str(), out, sizeof out), nullptr);
    // A result that does not fit is refused rather than cut.
    std::string longResult = tmp / "dir/" + longTarget;
    // A size equal to the text length leaves no place for the NUL, so it fails; one more byte is
    // enough.
    EXPECT_EQ(host_getRealPath((tmp / "dir/long").c_str(), out, longResult.size()), nullptr);
    EXPECT_EQ(host_getRealPath((tmp / "dir/long").c_str(), out, longResult.size() + 1), out);
}

// The cut is where the text now ends: "/a/b" loses its slash at offset 2, while "/a" keeps the
// root slash and ends at 1. A trailing slash goes with the last component, so "a/b/" becomes "a".
// A lone "/" has nothing to remove and gives null.
TEST(HostBackupPath, RemovesTheLastComponentInPlace) {
    struct Row {
        const char *path;
        const char *expected;
        long cut; // offset of the returned position, -1 for none
    } rows[] = {
        {"/a/b", "/a", 2}, {"/a", "/", 1}, {"a", "", 0}, {"a/b/", "a", 1}, {"/", "/", -1}, {"/a/", "/", 1},
    };
    for (const Row &r : rows) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", r.path);
        char *cut = host_backupPath(buf);
        EXPECT_STREQ(buf, r.expected) << r.path;
        EXPECT_EQ(cut ? cut - buf : -1, r.cut) << r.path;
    }
}

TEST(HostGetExecPath, SearchesPathOrMakesAbsolute) {
    TempDir tmp;
    tmp.makeDir("bin");
    tmp.writeFile("bin/qzprog", "#!/bin/sh\n");
    ScopedEnv path("PATH", tmp / "nothing" + ":" + tmp / "bin");
    char out[PATH_MAX];
    ASSERT_EQ(host_getExecPath("qzprog", out, sizeof out), out);
    EXPECT_EQ(std::string(out), tmp / "bin/qzprog");
    EXPECT_EQ(host_getExecPath("absent", out, sizeof out), nullptr);
    // A name with a slash is not looked up in PATH but joined to the working directory and
    // normalised; the test creates neither sub nor prog there.
    ASSERT_EQ(host_getExecPath("./sub/../prog", out, sizeof out), out);
    EXPECT_EQ(std::string(out), cwd() + "/prog");
    // The program is in bin, so the null comes from the length of PATH, not from a missing file.
    ScopedEnv longPath("PATH", std::string(1024, 'p') + ":" + tmp / "bin");
    EXPECT_EQ(host_getExecPath("qzprog", out, sizeof out), nullptr); // PATH beyond 1023 characters
}

TEST(HostCheckDir, EveryNameMustBeReadable) {
    TempDir tmp;
    tmp.writeFile("one", "");
    tmp.writeFile("two", "");
    const char *both[] = {"one", "two"};
    const char *withMissing[] = {"one", "three"};
    EXPECT_TRUE(host_checkDir(tmp.path().c_str(), both, 2));
    EXPECT_FALSE(host_checkDir(tmp.path().c_str(), withMissing, 2));
    // The count bounds the names looked at: with 1, the missing "three" is not reached.
    EXPECT_TRUE(host_checkDir(tmp.path().c_str(), withMissing, 1));
    EXPECT_FALSE(host_checkDir((tmp / "none").c_str(), both, 1));
}

} // namespace
