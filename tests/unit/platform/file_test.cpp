/*
 * Runs the File_ calls on real files in a temporary directory and pins the numeric codes they
 * return. Most cases follow one path: seed a file, open it to get a FileRecord, act on it, close
 * it, then read the result back through a fresh open. Zero means success, and the failure codes
 * differ by operation, so the tests compare exact numbers. The search calls work the same way
 * around a FileFindHandle, which is filled by the first call, advanced by the next and nulled by
 * the close. The last test reaches the same functions through the registered call table.
 */
#include "platform/file.h"

#include "platform/memory.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using qztest::TempDir;

namespace {

// googletest builds a new fixture object for each test, so every test gets its own directory and
// can reuse short names such as "f".
class FileTest : public ::testing::Test {
protected:
    TempDir tmp;
    mode_t savedMask = 0;
    // The umask belongs to the whole process, so the old one is kept and put back in TearDown.
    // Fixing it at 022 makes the modes expected below (0644 for files, 0755 for directories)
    // independent of the shell that started the tests.
    void SetUp() override {
        Mem_load(nullptr);
        savedMask = umask(022);
    }
    void TearDown() override { umask(savedMask); }

    // Returns at most the first 4096 bytes. A failed open yields a marker text, so it cannot be
    // mistaken for an empty file.
    std::string readAll(const std::string &name) {
        FileRecord *f = nullptr;
        if (File_open((tmp / name).c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &f) != 0) return "<unopened>";
        std::string out(4096, '\0');
        uint32_t count = 0;
        // The return code is ignored on purpose: asking for 4096 bytes of a small file is a short
        // read, which reports 19 but still sets the count. The count then trims the buffer to the
        // real content.
        File_read(f, static_cast<uint32_t>(out.size()), &count, out.data());
        File_close(&f);
        out.resize(count);
        return out;
    }
};

TEST_F(FileTest, OpenNeedsExactlyOneAccessAndDispositionBit) {
    tmp.writeFile("exists", "data");
    // The rows fail in turn for two disposition bits, no access bit, two access bits and an
    // unsupported disposition, then for the state of the file itself. READ | WRITE is refused
    // while READWRITE passes in the last row, so READWRITE is a bit of its own and not the union
    // of the two.
    struct Row {
        const char *name;
        uint32_t access, disposition;
        int expected;
    } rows[] = {
        {"exists", FILE_ACCESS_READ, FILE_CREATE_NEW | FILE_OPEN_EXISTING, 1},
        {"exists", 0, FILE_OPEN_EXISTING, 1},
        {"exists", FILE_ACCESS_READ | FILE_ACCESS_WRITE, FILE_OPEN_EXISTING, 1},
        {"exists", FILE_ACCESS_READ, 16, 1},
        {"exists", FILE_ACCESS_READ, FILE_CREATE_NEW, 1}, // create-new on an existing file
        {"missing", FILE_ACCESS_READ, FILE_OPEN_EXISTING, 1},
        {"exists", FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0},
        {"fresh", FILE_ACCESS_WRITE, FILE_CREATE_NEW, 0},
        {"always", FILE_ACCESS_READWRITE, FILE_OPEN_ALWAYS, 0},
    };
    for (const Row &r : rows) {
        // A non-null junk pointer shows that a failed open writes null to the output; starting
        // from null would prove nothing.
        FileRecord *f = reinterpret_cast<FileRecord *>(0x1);
        int rc = File_open((tmp / r.name).c_str(), r.access, r.disposition, 0, &f);
        EXPECT_EQ(rc, r.expected) << r.name << " " << r.access << "/" << r.disposition;
        if (rc == 0) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(File_close(&f), 0);
            // Close takes the address of the pointer and nulls it, so the caller is not left with
            // a stale record.
            EXPECT_EQ(f, nullptr);
        } else {
            EXPECT_EQ(f, nullptr);
        }
    }
}

TEST_F(FileTest, NewFilesAreCloseOnExecWithUmaskedMode) {
    FileRecord *f = nullptr;
    ASSERT_EQ(File_open((tmp / "new").c_str(), FILE_ACCESS_WRITE, FILE_CREATE_NEW, 0, &f), 0);
    // FD_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    int flags = fcntl(f->descriptor, F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
    File_close(&f);
    struct stat st;
    ASSERT_EQ(stat((tmp / "new").c_str(), &st), 0);
    // The mask drops the file type bits. Creation with 0666 under umask 022 leaves 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Three bytes written over "old content" without truncation would leave "new content", so the
// final comparison detects a missed truncate.
TEST_F(FileTest, CreateAlwaysTruncates) {
    tmp.writeFile("f", "old content");
    FileRecord *f = nullptr;
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_WRITE, FILE_CREATE_ALWAYS, 0, &f), 0);
    uint32_t count = 0;
    EXPECT_EQ(File_write(f, 3, &count, "new"), 0);
    EXPECT_EQ(count, 3u);
    File_close(&f);
    EXPECT_EQ(readAll("f"), "new");
}

// The access mode is checked per operation, with its own code for each: 4 for a write, 3 for a
// read, 7 for a truncate. The file must come out unchanged.
TEST_F(FileTest, ReadsAndWritesAreRefusedByMode) {
    tmp.writeFile("f", "0123456789");
    FileRecord *ro = nullptr, *wo = nullptr;
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &ro), 0);
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_WRITE, FILE_OPEN_EXISTING, 0, &wo), 0);
    char buf[16];
    // Reset to 99 before each call, so that a zero afterwards proves the refused call cleared the
    // count.
    uint32_t count = 99;
    EXPECT_EQ(File_write(ro, 2, &count, "xx"), 4);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(File_read(wo, 4, &count, buf), 3);
    EXPECT_EQ(count, 0u);
    count = 99;
    // A request for zero bytes is an error too, even on a readable file, and shares code 3.
    EXPECT_EQ(File_read(ro, 0, &count, buf), 3);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(File_truncate(ro, 1), 7);
    File_close(&ro);
    File_close(&wo);
    EXPECT_EQ(readAll("f"), "0123456789");
}

TEST_F(FileTest, ShortReadGives19WithTheCount) {
    tmp.writeFile("f", std::string(200, 'z'));
    FileRecord *f = nullptr;
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &f), 0);
    // Offset -40 from the end of 200 bytes is position 160. Asking for 100 bytes there yields the
    // last 40 together with code 19, so a caller can still use the data.
    ASSERT_EQ(File_seek(f, -40, FILE_SEEK_END), 0);
    char buf[100];
    uint32_t count = 0;
    EXPECT_EQ(File_read(f, 100, &count, buf), 19);
    EXPECT_EQ(count, 40u);
    ASSERT_EQ(File_seek(f, 10, FILE_SEEK_START), 0);
    // Position 10 plus 5 is 15, and 15 + 100 stays below 200, so this read is complete and returns
    // 0.
    ASSERT_EQ(File_seek(f, 5, FILE_SEEK_CURRENT), 0);
    EXPECT_EQ(File_read(f, 100, &count, buf), 0);
    EXPECT_EQ(count, 100u);
    uint32_t size = 0;
    EXPECT_EQ(File_getSize(f, &size), 0);
    EXPECT_EQ(size, 200u);
    File_close(&f);
}

TEST_F(FileTest, SeekRejectsBadOrigins) {
    tmp.writeFile("f", "abc");
    FileRecord *f = nullptr;
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &f), 0);
    // None of these values is accepted as an origin, even though the offset 0 would be harmless.
    for (uint32_t origin : {0u, 3u, 5u, 8u}) EXPECT_EQ(File_seek(f, 0, origin), 5) << origin;
    // With a valid origin, a target before the start of the file gives the same code 5.
    EXPECT_EQ(File_seek(f, -10, FILE_SEEK_START), 5);
    File_close(&f);
}

TEST_F(FileTest, AppendAccessWritesAtTheEnd) {
    tmp.writeFile("f", "head");
    FileRecord *f = nullptr;
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_APPEND, FILE_OPEN_EXISTING, 0, &f), 0);
    // The seek succeeds but does not decide where the write lands: append access still puts "tail"
    // after "head". With ordinary write access the file would end up as "tail".
    ASSERT_EQ(File_seek(f, 0, FILE_SEEK_START), 0);
    uint32_t count = 0;
    EXPECT_EQ(File_write(f, 4, &count, "tail"), 0);
    File_close(&f);
    EXPECT_EQ(readAll("f"), "headtail");
}

// The argument is the number of bytes to remove, not the new length as in ftruncate: 10 bytes less
// 3 leaves "0123456".
TEST_F(FileTest, TruncateCutsBytesOffTheEnd) {
    tmp.writeFile("f", "0123456789");
    FileRecord *f = nullptr;
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_READWRITE, FILE_OPEN_EXISTING, 0, &f), 0);
    EXPECT_EQ(File_truncate(f, 3), 0);
    File_close(&f);
    EXPECT_EQ(readAll("f"), "0123456");
    ASSERT_EQ(File_open((tmp / "f").c_str(), FILE_ACCESS_WRITE, FILE_OPEN_EXISTING, 0, &f), 0);
    // Cutting 100 bytes from the remaining 7 stops at length zero and counts as success.
    EXPECT_EQ(File_truncate(f, 100), 0);
    File_close(&f);
    EXPECT_EQ(readAll("f"), "");
}

// Both opens happen in this one process, so the lock has to belong to the open file. Classic fcntl
// record locks belong to the process and would let the second open through.
TEST_F(FileTest, ExclusiveOpenLocksAgainstAnotherExclusiveOpen) {
    tmp.writeFile("f", "x");
    std::string path = tmp / "f";
    FileRecord *first = nullptr, *second = reinterpret_cast<FileRecord *>(0x1);
    ASSERT_EQ(File_openExclusive(path.c_str(), FILE_ACCESS_READWRITE, FILE_OPEN_EXISTING, 0, &first), 0);
    EXPECT_TRUE(first->locked);
    // A conflict returns 2 at once instead of blocking, and nulls the output pointer. Even a read
    // open is refused while the write lock is held.
    EXPECT_EQ(File_openExclusive(path.c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &second), 2);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(File_close(&first), 0);
    // Read locks share; a write lock then waits for neither, it fails.
    FileRecord *r1 = nullptr, *r2 = nullptr, *w = nullptr;
    ASSERT_EQ(File_openExclusive(path.c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &r1), 0);
    ASSERT_EQ(File_openExclusive(path.c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &r2), 0);
    EXPECT_EQ(File_openExclusive(path.c_str(), FILE_ACCESS_WRITE, FILE_OPEN_EXISTING, 0, &w), 2);
    File_close(&r1);
    File_close(&r2);
    // Works only because both readers were closed first; closing a record gives up its lock.
    ASSERT_EQ(File_openExclusive(path.c_str(), FILE_ACCESS_WRITE, FILE_OPEN_EXISTING, 0, &w), 0);
    File_close(&w);
    // A missing file also gives 2 here, where File_open gives 1, so this code alone does not tell
    // a lock conflict from an absent file.
    EXPECT_EQ(File_openExclusive((tmp / "missing").c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING, 0, &w), 2);
}

TEST_F(FileTest, CloseAndDeleteErrors) {
    FileRecord *none = nullptr;
    // Closing a null record is reported as 15 rather than ignored.
    EXPECT_EQ(File_close(&none), 15);
    EXPECT_EQ(File_delete((tmp / "missing").c_str()), 6);
    tmp.writeFile("f", "x");
    EXPECT_EQ(File_delete((tmp / "f").c_str()), 0);
    EXPECT_NE(access((tmp / "f").c_str(), F_OK), 0);
}

// Gathers the names matching a pattern, without regard to order. An empty set can mean no match or
// a failed search.
std::set<std::string> findAll(const std::string &pattern) {
    std::set<std::string> names;
    FileFindHandle *h = nullptr;
    FileFindInfo info{};
    // There is no handle to close on this path, since a failed first search leaves it null.
    if (File_findFirst(pattern.c_str(), &h, &info) != 0) return names;
    // The first call has already filled info, so the name is stored before asking for the next; a
    // plain while loop would lose the first match.
    do names.insert(info.name);
    while (File_findNext(h, &info) == 0);
    File_findClose(&h);
    return names;
}

// "*.txt" must give a, b and d in name order and leave out c.dat. Directories are reported along
// with files.
TEST_F(FileTest, FindReportsEachMatch) {
    tmp.writeFile("a.txt", "12345");
    tmp.writeFile("b.txt", "");
    tmp.writeFile("c.dat", "");
    tmp.makeDir("d.txt");
    chmod((tmp / "b.txt").c_str(), 0444);
    timespec times[2] = {{400000000, 0}, {500000000, 0}}; // access, modification
    ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "a.txt").c_str(), times, 0), 0);

    FileFindHandle *h = nullptr;
    FileFindInfo info{};
    ASSERT_EQ(File_findFirst((tmp / "*.txt").c_str(), &h, &info), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(info.name, "a.txt");
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes, 0);
    // Reported dates are Unix seconds less a fixed offset: 400000000 becomes 84380800 and
    // 500000000 becomes 184380800. Using different times for access and modification shows up
    // swapped fields.
    EXPECT_EQ(info.accessDate, 400000000u - 315619200u);
    EXPECT_EQ(info.modificationDate, 500000000u - 315619200u);

    ASSERT_EQ(File_findNext(h, &info), 0);
    EXPECT_STREQ(info.name, "b.txt");
    EXPECT_EQ(info.attributes, FILE_ATTR_READONLY);
    ASSERT_EQ(File_findNext(h, &info), 0);
    EXPECT_STREQ(info.name, "d.txt");
    EXPECT_TRUE(info.attributes & FILE_ATTR_DIRECTORY);
    EXPECT_EQ(File_findNext(h, &info), 13);
    // Asking again after the end keeps giving 13, so a caller may repeat the call without harm.
    EXPECT_EQ(File_findNext(h, &info), 13);
    EXPECT_EQ(File_findClose(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(File_findClose(&h), 14);
}

TEST_F(FileTest, FindWithoutMatchReturnsNoHandle) {
    FileFindHandle *h = reinterpret_cast<FileFindHandle *>(0x1);
    FileFindInfo info{};
    EXPECT_EQ(File_findFirst((tmp / "*.none").c_str(), &h, &info), 12);
    EXPECT_EQ(h, nullptr);
    // A match that cannot be examined (a dangling link) counts as none.
    ASSERT_EQ(symlink((tmp / "gone").c_str(), (tmp / "dangling").c_str()), 0);
    // The previous call nulled the handle, so the junk value is set again to make the next check
    // meaningful.
    h = reinterpret_cast<FileFindHandle *>(0x1);
    EXPECT_EQ(File_findFirst((tmp / "dangl*").c_str(), &h, &info), 12);
    EXPECT_EQ(h, nullptr);
}

TEST_F(FileTest, FindTakesTheDirectoryLiterally) {
    // Folders named after server data must not widen the search.
    for (const char *dir : {"[ab]", "a", "b", "*", "x", "?y", "zy"}) tmp.makeDir(dir);
    // Read as a wildcard, "[ab]" would match the folders a and b, "*" would match them all, and
    // "?y" would match zy. Those folders hold "out", so its appearance in a result means the
    // directory part was expanded.
    tmp.writeFile("[ab]/in1", "");
    tmp.writeFile("a/out", "");
    tmp.writeFile("b/out", "");
    tmp.writeFile("*/in2", "");
    tmp.writeFile("x/out", "");
    tmp.writeFile("?y/in3", "");
    tmp.writeFile("zy/out", "");
    EXPECT_EQ(findAll(tmp / "[ab]/*"), std::set<std::string>{"in1"});
    EXPECT_EQ(findAll(tmp / "*/*"), std::set<std::string>{"in2"});
    EXPECT_EQ(findAll(tmp / "?y/*"), std::set<std::string>{"in3"});
}

// Creates m, m/n and m/n/o in one call. An existing directory gives 21, with or without a trailing
// slash, so callers can tell it from a real failure, which gives 17.
TEST_F(FileTest, MakeDirectoryCreatesEveryLevel) {
    std::string deep = tmp / "m/n/o";
    EXPECT_EQ(File_makeDirectory(deep.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(File_makeDirectory(deep.c_str()), 21);
    EXPECT_EQ(File_makeDirectory((deep + "/").c_str()), 21);
    tmp.writeFile("plain", "");
    // A regular file stands where a parent directory is needed.
    EXPECT_EQ(File_makeDirectory((tmp / "plain/sub").c_str()), 17);
    EXPECT_EQ(File_makeDirectory(""), 17);
}

TEST_F(FileTest, RemoveDirectoryCodes) {
    tmp.makeDir("full/inner");
    tmp.makeDir("empty");
    EXPECT_EQ(File_removeDirectory((tmp / "missing").c_str()), 22);
    // "full" still contains "inner"; removal is not recursive.
    EXPECT_EQ(File_removeDirectory((tmp / "full").c_str()), 18);
    EXPECT_EQ(File_removeDirectory((tmp / "empty").c_str()), 0);
    EXPECT_NE(access((tmp / "empty").c_str(), F_OK), 0);
}

TEST_F(FileTest, FreeDiskSpaceGivesBothWords) {
    // Both words start non-zero, so a high word that was not written would make the combined
    // figure absurdly large.
    uint32_t high = 0xdead, low = 0xbeef;
    ASSERT_EQ(File_getFreeDiskSpace(tmp.path().c_str(), &high, &low), 0);
    struct statvfs vfs;
    ASSERT_EQ(statvfs(tmp.path().c_str(), &vfs), 0);
    // The superuser may use the reserved blocks and so sees f_bfree; others see f_bavail. The cast
    // comes before the multiplication to keep the product in 64 bits.
    uint64_t expected = static_cast<uint64_t>(geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * vfs.f_frsize;
    uint64_t got = (static_cast<uint64_t>(high) << 32) | low;
    // Other processes write meanwhile; the words must still agree closely.
    uint64_t diff = got > expected ? got - expected : expected - got;
    // The limit is 256 MiB.
    EXPECT_LT(diff, uint64_t{256} << 20) << got << " vs " << expected;
    EXPECT_EQ(File_getFreeDiskSpace((tmp / "missing").c_str(), &high, &low), 20);
}

// Comparing table slots with the functions themselves catches a table filled in the wrong order.
// The library manager's table must be loaded before File_load registers in it, and the global
// pointer is put back at the end for later tests.
TEST(FileTable, RegisteredUnderItsNameInSlotOrder) {
    Mem_load(nullptr);
    const LibMgrCallTable *saved = g_pLibMgrCallTable;
    LoadLibMgr(&g_pLibMgrCallTable);
    ASSERT_EQ(File_load(), 0);
    const FileCallTable *table = nullptr;
    ASSERT_EQ(LibMgrUseTable("VLMFILE", &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->File_open, &File_open);
    EXPECT_EQ(table->File_read, &File_read);
    EXPECT_EQ(table->File_truncate, &File_truncate);
    EXPECT_EQ(table->File_getAttributes, &File_getAttributes);
    EXPECT_EQ(table->File_findFirst, &File_findFirst);
    EXPECT_EQ(table->File_close, &File_close);
    EXPECT_EQ(table->File_getFreeDiskSpace, &File_getFreeDiskSpace);
    LibMgrReleaseTable(&table);
    EXPECT_EQ(File_unload(), 0);
    // After the unload the name can no longer be found, which gives 4.
    EXPECT_EQ(LibMgrLocate("VLMFILE", nullptr), 4);
    g_pLibMgrCallTable = saved;
}

} // namespace
