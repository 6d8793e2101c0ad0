/*
 * Checks operations on paths held in fixed-size text buffers: joining, shortening, counting and
 * picking components, copying with a length check, expanding variables, and deciding whether a
 * path stays inside a directory. The calls return 0 on success and otherwise a code that depends
 * on the function, so the tests compare the code and, where there is one, the buffer left behind.
 * The last test registers the path functions as a table in the library registry and looks them up
 * there by name.
 */
#include "platform/path.h"

#include "platform/memory.h"
#include "platform/registry.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

using qztest::TempDir;
using qztest::ScopedEnv;

namespace {

struct Buf {
    char text[PATH_BUFFER_SIZE];
    explicit Buf(const std::string &s = "") { std::snprintf(text, sizeof text, "%s", s.c_str()); }
    std::string str() const { return text; }
};

// Slashes and "./" on both sides of the joint are dropped before one "/" goes in: "a//" and "./b"
// give "a/b". An empty path gets no slash, and an empty component adds none.
TEST(PathAppend, JoinsWithExactlyOneSlash) {
    struct Row {
        const char *path, *component, *expected;
    } rows[] = {
        {"a/", "b", "a/b"},     {"/", "b", "/b"},        {"", "b", "b"},       {"a//", "./b", "a/b"},
        {"a", "/b", "a/b"},     {"a/.", "b", "a/b"},     {"/.", "b", "/b"},    {"a", "", "a"},
        {"a", "./", "a"},       {"/x/y", "//./z/w", "/x/y/z/w"},
    };
    for (const Row &r : rows) {
        Buf p(r.path);
        EXPECT_EQ(Path_append(p.text, r.component), 0) << r.path << " + " << r.component;
        EXPECT_EQ(p.str(), r.expected) << r.path << " + " << r.component;
    }
    Buf p("a");
    EXPECT_EQ(Path_append(p.text, nullptr), 0);
    EXPECT_EQ(p.str(), "a");
}

TEST(PathAppend, TooLongLeavesPathUnchanged) {
    std::string base(4000, 'a');
    Buf p(base + "/");
    // 4001 + 95 = 4096 characters, one over the limit of 4095; the refused call must leave even
    // the trailing slash in place.
    EXPECT_EQ(Path_append(p.text, std::string(95, 'b').c_str()), 1);
    EXPECT_EQ(p.str(), base + "/");
    // 4000 + "/" + 94 is exactly the limit.
    EXPECT_EQ(Path_append(p.text, std::string(94, 'b').c_str()), 0);
    EXPECT_EQ(std::strlen(p.text), PATH_TEXT_MAX);
}

// Unlike Path_append, this drops at most one slash at the joint: "a/" and "//b" keep two. An empty
// side adds no separator.
TEST(PathCombine, Cases) {
    struct Row {
        const char *dst, *src, *expected;
    } rows[] = {
        {"a", "", "a"}, {"", "/b", "/b"}, {"a", "/b", "a/b"}, {"a/", "b", "a/b"}, {"a/", "//b", "a//b"},
    };
    for (const Row &r : rows) {
        Buf d(r.dst);
        EXPECT_EQ(Path_combine(d.text, r.src), 0) << r.dst << " + " << r.src;
        EXPECT_EQ(d.str(), r.expected) << r.dst << " + " << r.src;
    }
}

TEST(PathCombine, Limits) {
    // The limit is 4094 here, one below that of Path_append: 4092 + 1 + 2 = 4095 is refused, 4092
    // + 1 + 1 = 4094 is accepted.
    Buf d(std::string(4094, 'a'));
    EXPECT_EQ(Path_combine(d.text, "b"), 1); // no room for the "/"
    Buf e(std::string(4092, 'a'));
    EXPECT_EQ(Path_combine(e.text, "bc"), 1); // 4095 > 4094
    EXPECT_EQ(e.str(), std::string(4092, 'a'));
    EXPECT_EQ(Path_combine(e.text, "b"), 0);
    EXPECT_EQ(std::strlen(e.text), 4094u);
}

// The leading "/" counts as a component of its own, so "/a/b" takes three steps to become empty.
// Asking for more than there are also gives an empty path and 0.
TEST(PathTruncate, RemovesComponentsThenRoot) {
    struct Row {
        const char *path;
        int n;
        const char *expected;
    } rows[] = {
        {"/a/b", 1, "/a"}, {"/a/b", 2, "/"}, {"/a/b", 3, ""}, {"/a/b", 5, ""}, {"/a/b/", 1, "/a"},
        {"a/b", 1, "a"},   {"a/b", 2, ""},   {"a/b", 3, ""},  {"/", 1, ""},    {"a//b", 1, "a"},
        {"/a/b", 0, "/a/b"}, {"", 2, ""},
    };
    for (const Row &r : rows) {
        Buf p(r.path);
        EXPECT_EQ(Path_truncate(p.text, r.n), 0);
        EXPECT_EQ(p.str(), r.expected) << r.path << " less " << r.n;
    }
}

TEST(PathComponentCount, CountsRootAsComponent) {
    struct Row {
        const char *path;
        int expected;
    } rows[] = {{"/a/b", 3}, {"a/b", 2}, {"/a/b/", 3}, {"/", 1}, {"a", 1}};
    for (const Row &r : rows) {
        int32_t count = -1;
        EXPECT_EQ(Path_componentCount(r.path, &count), 0);
        EXPECT_EQ(count, r.expected) << r.path;
    }
    // An empty path returns 0 without writing the count, so a caller has to set it beforehand.
    int32_t count = 77;
    EXPECT_EQ(Path_componentCount("", &count), 0);
    EXPECT_EQ(count, 77);
}

// Index 0 is the root and 1 the first name, even in a relative path, where 0 gives code 7 and
// empty text. Negative indexes count from the end. Values out of range clamp to the nearest name:
// 9 gives "x", -9 gives "usr" and not the root.
TEST(PathExtractComponent, IndexesFromBothEnds) {
    struct Row {
        const char *path;
        int index;
        int rc;
        const char *expected;
    } rows[] = {
        {"/usr/lib/x", 0, 0, "/"},   {"/usr/lib/x", 1, 0, "usr"}, {"/usr/lib/x", 2, 0, "lib"},
        {"/usr/lib/x", 9, 0, "x"},   {"/usr/lib/x", -1, 0, "x"},  {"/usr/lib/x", -2, 0, "lib"},
        {"/usr/lib/x", -9, 0, "usr"}, {"usr/lib", 0, 7, ""},      {"usr/lib", 1, 0, "usr"},
        {"usr/lib/", -1, 0, "lib"},  {"", 3, 0, ""},
    };
    for (const Row &r : rows) {
        Buf out("junk");
        EXPECT_EQ(Path_extractComponent(r.path, r.index, out.text), r.rc) << r.path << " [" << r.index << "]";
        EXPECT_EQ(out.str(), r.expected) << r.path << " [" << r.index << "]";
    }
}

TEST(PathCopies, LengthLimitsAndCodes) {
    std::string ok(PATH_TEXT_MAX, 'p');
    std::string tooLong(PATH_TEXT_MAX + 1, 'p');
    Buf out("keep");
    EXPECT_EQ(Path_copy(out.text, ok.c_str()), 0);
    EXPECT_EQ(out.str(), ok);
    // A refused copy empties the output, so old text cannot pass for the result; the same holds
    // for the code 4 and code 6 cases below.
    EXPECT_EQ(Path_copy(out.text, tooLong.c_str()), 2);
    EXPECT_EQ(out.str(), "");

    Buf native("keep");
    EXPECT_EQ(Path_extractNative(ok.c_str(), native.text), 0);
    EXPECT_EQ(native.str(), ok);
    EXPECT_EQ(Path_extractNative(tooLong.c_str(), native.text), 4);
    EXPECT_EQ(native.str(), "");

    // The DOS form only checks the length and converts nothing.
    Buf dos("keep");
    EXPECT_EQ(Path_initFromDos(dos.text, "C:\\x"), 0);
    EXPECT_EQ(dos.str(), "keep");
    EXPECT_EQ(Path_initFromDos(dos.text, tooLong.c_str()), 6);
    EXPECT_EQ(dos.str(), "");
}

TEST(PathInitFromNative, ExpandsVariablesWithinLimit) {
    ScopedEnv env("QZ_PATH_T", std::string("/mnt/share"));
    Buf out;
    EXPECT_EQ(Path_initFromNative(out.text, "$QZ_PATH_T/doc"), 0);
    EXPECT_EQ(out.str(), "/mnt/share/doc");

    std::string tooLong(PATH_TEXT_MAX + 1, 'p');
    Buf failed("keep");
    EXPECT_EQ(Path_initFromNative(failed.text, tooLong.c_str()), 5);
    EXPECT_EQ(failed.str(), "");
}

class PathValidate : public ::testing::Test {
protected:
    TempDir tmp;
    // Declared after tmp, because members are initialised in order and this one uses tmp.
    std::string base = tmp / "base";
    void SetUp() override {
        tmp.makeDir("base/sub");
        // base2 starts with the same letters as base, so a plain prefix comparison would take it
        // for a path inside.
        tmp.makeDir("base2");
        tmp.makeDir("Desktop2");
        tmp.writeFile("base/file", "x");
        ASSERT_EQ(symlink(base.c_str(), (tmp / "mapped").c_str()), 0);
        ASSERT_EQ(symlink((tmp / "base2").c_str(), (tmp / "base/escape").c_str()), 0);
    }
};

// 0 means inside, 9 outside, 1 that the check itself failed. Missing levels are walked up: for
// base/sub/a/b/new the nearest existing directory is sub, which lies in base. A ".." after a
// missing level is refused, so base/missing/../x gets 9 though its text would normalise to base/x.
TEST_F(PathValidate, InsideAndOutside) {
    struct Row {
        std::string path, directory;
        int expected;
    } rows[] = {
        {base + "/new.txt", base, 0},              // need not exist yet
        {base + "/sub/a/b/new", base, 0},          // missing levels are walked up
        {base, base, 0},                           // the directory itself
        {base + "/sub", base + "/", 0},            // trailing slash on the directory
        {tmp / "mapped/new", base, 0},             // reached through a link
        {base + "/new", tmp / "mapped", 0},        // mapped directory given as a link
        {tmp / "base2/x", base, 9},                // a sibling sharing the prefix
        {base + "/../Desktop2", base, 9},          // ".." to an existing sibling
        {base + "/missing/../x", base, 9},         // ".." through a missing level
        {base + "/escape/x", base, 9},             // a link out of the directory
        {"/etc/passwd", base, 9},
        {base + "/file/x", base, 1},               // not a directory on the way
        {tmp / "nodir/x/y", tmp / "nodir", 0},     // a directory that does not exist yet
        {tmp / "nodir2/x", tmp / "nodir", 9},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Path_validateParentDirectory(r.path.c_str(), r.directory.c_str()), r.expected)
            << r.path << " in " << r.directory;
}

TEST_F(PathValidate, OverLongPathIsAnError) {
    // The result is 1, not 9: being too long says nothing about where the path lies.
    std::string longPath = base + "/" + std::string(4094, 'x');
    EXPECT_EQ(Path_validateParentDirectory(longPath.c_str(), base.c_str()), 1);
}

TEST(PathTable, RegisteredUnderItsNameInSlotOrder) {
    Mem_load(nullptr);
    // The pointer is global, so it is kept and put back at the end for whatever runs later in the
    // process.
    const LibMgrCallTable *saved = g_pLibMgrCallTable;
    LoadLibMgr(&g_pLibMgrCallTable);
    ASSERT_EQ(Path_load(), 0);
    const PathCallTable *table = nullptr;
    ASSERT_EQ(LibMgrUseTable("vlmpath", &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Path_initFromNative, &Path_initFromNative);
    EXPECT_EQ(table->Path_extractDos, &Path_extractDos);
    EXPECT_EQ(table->Path_append, &Path_append);
    EXPECT_EQ(table->Path_truncate, &Path_truncate);
    EXPECT_EQ(table->Path_combine, &Path_combine);
    EXPECT_EQ(table->Path_validateParentDirectory, &Path_validateParentDirectory);
    LibMgrReleaseTable(&table);
    EXPECT_EQ(Path_unload(), 0);
    EXPECT_EQ(LibMgrLocate("VLMPATH", nullptr), 4);
    g_pLibMgrCallTable = nullptr;
    EXPECT_EQ(Path_load(), 0); // without a registry nothing is registered
    // LibMgrLocate is called directly, so it works while the global table pointer is null.
    EXPECT_EQ(LibMgrLocate("VLMPATH", nullptr), 4);
    g_pLibMgrCallTable = saved;
}

} // namespace
