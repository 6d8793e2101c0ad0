/*
 * Tests the remaining host helpers: packed disk sizes, a keyed list with destructors, dynamic
 * libraries, computer and user names, and random bytes. Where the machine decides the answer, the
 * expected value is fetched from the system first and then compared; the disk packing uses fixed
 * figures instead. Return conventions vary between the helpers, with success being 0 for some and
 * 1 or the buffer itself for others, so the checks spell them out.
 */
#include "platform/host.h"

#include "platform/memory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

using qztest::TempDir;

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

TEST(HostDiskSpace, PacksTotalsBeyond32Bits) {
    // The figures are total blocks, all free blocks, free blocks for ordinary users, and block
    // size. In the first row GiB / 16384 blocks of 4096 bytes make a quarter GiB, 0x10000000; the
    // superuser gets half a GiB. Bits 32 to 39 of a byte count go into its low byte, which
    // 4096-byte blocks leave clear: 2^40 - 4096 is 0xFF_FFFFF000 and packs to 0xFFFFF0FF. Flag 4
    // follows the total, as the row with little free space shows.
    struct Row {
        const char *what;
        HostFsFigures fs;
        bool superuser;
        uint32_t total, free;
        uint16_t flags;
    } rows[] = {
        {"1 GiB", {GiB / 4096, GiB / 8192, GiB / 16384, 4096}, false, 0x40000000u, 0x10000000u, 0},
        {"superuser counts all free blocks", {GiB / 4096, GiB / 8192, GiB / 16384, 4096}, true, 0x40000000u,
         0x20000000u, 0},
        // 6 GiB is 0x1_8000_0000: bit 32 moves into bit 0.
        {"6 GiB", {6 * GiB / 4096, 5 * GiB / 4096, 5 * GiB / 4096, 4096}, false, 0x80000001u, 0x40000001u, 4},
        // Small free space on a big disk keeps its low bits.
        {"free below 4 GiB", {6 * GiB / 4096, 0x12345, 0x12345, 4096}, false, 0x80000001u, 0x12345000u, 4},
        {"just under 1 TiB", {((uint64_t{1} << 40) - 4096) / 4096, 0, 0, 4096}, false, 0xFFFFF0FFu, 0, 4},
        // From 1 TiB up the packed form would wrap: it saturates.
        {"1 TiB", {(uint64_t{1} << 40) / 4096, 8 * GiB / 4096, 8 * GiB / 4096, 4096}, false, 0xFFFFFFFFu,
         0x00000002u, 4},
        {"2 TiB free 2 TiB", {(uint64_t{2} << 40) / 4096, (uint64_t{2} << 40) / 4096, (uint64_t{2} << 40) / 4096, 4096},
         false, 0xFFFFFFFFu, 0xFFFFFFFFu, 4},
    };
    for (const Row &r : rows) {
        // Start values that match no expected result, so an output left unwritten fails the
        // comparison.
        uint32_t total = 1, freeBytes = 1, blockSize = 1;
        uint16_t flags = 99;
        host_packDiskSpace(&r.fs, r.superuser, &total, &freeBytes, &blockSize, &flags);
        EXPECT_EQ(total, r.total) << r.what;
        EXPECT_EQ(freeBytes, r.free) << r.what;
        EXPECT_EQ(flags, r.flags) << r.what;
        EXPECT_EQ(blockSize, r.fs.blockSize) << r.what;
    }
}

TEST(HostDiskSpace, ReadsTheFileSystemOfAPath) {
    TempDir tmp;
    uint32_t total = 0, freeBytes = 0, blockSize = 0;
    uint16_t flags = 99;
    EXPECT_TRUE(host_CdmDosGetDiskFreeSpace(tmp.path().c_str(), &total, &freeBytes, &blockSize, &flags));
    EXPECT_GT(blockSize, 0u);
    EXPECT_TRUE(flags == 0 || flags == 4);
    // Each output is optional; with none wanted the call still reports whether the path could be
    // examined.
    EXPECT_TRUE(host_CdmDosGetDiskFreeSpace(tmp.path().c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(host_CdmDosGetDiskFreeSpace((tmp / "none").c_str(), &total, &freeBytes, &blockSize, &flags));
}

std::vector<intptr_t> g_destroyed;
void recordDestroy(void *data) { g_destroyed.push_back(reinterpret_cast<intptr_t>(data)); }

// Turns a number into a pointer that serves only as a label. It must not be dereferenced, and
// recordDestroy turns it back into the number.
void *tag(intptr_t v) { return reinterpret_cast<void *>(v); }

// Duplicate keys are allowed. New entries go to the front and lookups stop at the first match, so
// the latest entry hides older ones with the same key until it is removed.
TEST(HostKeyedList, AddFindRemoveUpdate) {
    Mem_load(nullptr);
    g_destroyed.clear();
    KeyedList *list = createList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(lAddEntry(list, 7, tag(70), recordDestroy), 0);
    EXPECT_EQ(lAddEntry(list, 8, tag(80), recordDestroy), 0);
    EXPECT_EQ(lAddEntry(list, 7, tag(71), nullptr), 0); // front of the list: found first
    EXPECT_EQ(lAddEntry(list, 9, nullptr, recordDestroy), 0);
    EXPECT_EQ(list->count, 4);

    void *data = nullptr;
    EXPECT_EQ(lFindEntry(list, 7, &data), 1);
    EXPECT_EQ(data, tag(71));
    // A failed lookup must leave the caller's variable alone, which the label 1 makes visible.
    data = tag(1);
    EXPECT_EQ(lFindEntry(list, 5, &data), 0);
    EXPECT_EQ(data, tag(1));

    EXPECT_EQ(lRemoveEntry(list, 7), 0); // the newer one, which has no destructor
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_EQ(lFindEntry(list, 7, &data), 1);
    EXPECT_EQ(data, tag(70));
    // Gives the entry a new key and keeps its data. The second call finds no key 7 any more and
    // returns 0.
    EXPECT_EQ(lUpdateEntryHandle(list, 7, 17), 1);
    EXPECT_EQ(lUpdateEntryHandle(list, 7, 27), 0);
    EXPECT_EQ(lFindEntry(list, 17, &data), 1);
    EXPECT_EQ(lRemoveEntry(list, 17), 0);
    // The destructor given with the entry travels with it through the key change, and receives 70.
    EXPECT_EQ(g_destroyed, std::vector<intptr_t>{70});
    EXPECT_EQ(lRemoveEntry(list, 9), 0); // no user data: no destructor call
    EXPECT_EQ(g_destroyed.size(), 1u);
    EXPECT_EQ(lRemoveEntry(list, 9), -1);
    // Four entries less the removed 7, 17 and 9 leave only key 8.
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(lRemoveEntry(list, 8), 0);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->first, nullptr);
    // The entries are gone by now, so only the list header is left to free.
    HostFree(list);

    // A null list is tolerated, and answers as if the key were absent; adding to it fails.
    EXPECT_EQ(lAddEntry(nullptr, 1, nullptr, nullptr), -1);
    EXPECT_EQ(lFindEntry(nullptr, 1, &data), 0);
    EXPECT_EQ(lRemoveEntry(nullptr, 1), -1);
}

TEST(HostDynamic, LoadResolveUnload) {
    void *lib = nullptr;
    ASSERT_EQ(host_DynamicLoad(QZ_TEST_DYNLIB, &lib), 0) << host_DynamicError();
    EXPECT_EQ(host_DynamicError(), nullptr);
    void *sym = nullptr;
    ASSERT_EQ(host_ResolveSymbol(lib, "qz_test_answer", &sym), 0);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(sym)(), 42);

    // The library is still loaded after a failed lookup; only the symbol is missing.
    EXPECT_EQ(host_ResolveSymbol(lib, "qz_no_such_symbol", &sym), 1017);
    ASSERT_NE(host_DynamicError(), nullptr);
    // The message is asked for twice in a row and must still be there, unlike with dlerror, which
    // clears it on reading. The next successful call resets it to null.
    EXPECT_NE(std::strstr(host_DynamicError(), "qz_no_such_symbol"), nullptr);

    EXPECT_EQ(host_DynamicUnload(&lib), 0);
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(host_DynamicError(), nullptr);

    void *missing = nullptr;
    EXPECT_EQ(host_DynamicLoad("/nonexistent/libqz-none.so", &missing), 1107);
    // A failed load stores an all-ones handle, not null, so testing the handle for null does not
    // detect failure. Resolving on it fails normally, and unloading it succeeds and nulls it.
    EXPECT_EQ(missing, reinterpret_cast<void *>(~uintptr_t{0}));
    ASSERT_NE(host_DynamicError(), nullptr);
    EXPECT_NE(std::strstr(host_DynamicError(), "libqz-none.so"), nullptr);
    EXPECT_EQ(host_ResolveSymbol(missing, "qz_test_answer", &sym), 1017);
    EXPECT_EQ(host_DynamicUnload(&missing), 0);
    EXPECT_EQ(missing, nullptr);
}

TEST(HostNames, ComputerNameIsTruncatedToTheBuffer) {
    char expected[256] = "";
    ASSERT_EQ(gethostname(expected, sizeof expected), 0);
    size_t full = std::strlen(expected);
    // The truncation case below needs a name of at least two characters.
    ASSERT_GT(full, 1u);

    char buf[256];
    // The size works both ways: capacity going in, and characters stored including the terminator
    // coming out.
    uint32_t size = sizeof buf;
    EXPECT_EQ(VlmGetComputerName(buf, &size), 1);
    EXPECT_STREQ(buf, expected);
    EXPECT_EQ(size, full + 1);

    // Room for one character and the terminator; a cut name still counts as success.
    size = 2;
    EXPECT_EQ(VlmGetComputerName(buf, &size), 1);
    EXPECT_EQ(std::string(buf), std::string(expected, 1));
    EXPECT_EQ(size, 2u);

    EXPECT_EQ(VlmGetComputerName(nullptr, &size), 0);
    EXPECT_EQ(VlmGetComputerName(buf, nullptr), 0);
}

TEST(HostNames, UserNameFromLoginOrPasswordEntry) {
    const char *login = getlogin();
    std::string expected;
    if (login) {
        // Copied at once, because getlogin may reuse its static buffer when GetUserName runs.
        expected = login;
    } else {
        // getlogin can return null when no terminal is attached, as on build servers; the password
        // entry then supplies the name.
        passwd *pw = getpwuid(getuid());
        ASSERT_NE(pw, nullptr);
        expected = pw->pw_name;
    }
    char buf[64];
    ASSERT_EQ(GetUserName(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), expected);
    // Here too the size includes the terminator, so 2 keeps a single character.
    ASSERT_EQ(GetUserName(buf, 2), buf);
    EXPECT_EQ(std::string(buf), expected.substr(0, 1));
}

TEST(HostEntropy, FillsTheBuffer) {
    unsigned char buf[64];
    std::memset(buf, 0, sizeof buf);
    ASSERT_EQ(read_entropy_store(buf, sizeof buf), 0);
    // Sixty-four random bytes are all zero with a chance of 1 in 2^512, so one non-zero byte is
    // proof enough that the buffer was filled.
    bool anyNonZero = false;
    for (unsigned char c : buf) anyNonZero |= c != 0;
    EXPECT_TRUE(anyNonZero);
    EXPECT_EQ(read_entropy_store(nullptr, 4), -1);
}

// Despite its name the function changes nothing and returns 0; callers must not count on upper
// case.
TEST(HostMisc, StrUpperLeavesTextAlone) {
    char text[] = "mixed Case";
    EXPECT_EQ(StrUpper(text), 0);
    EXPECT_STREQ(text, "mixed Case");
}

} // namespace
