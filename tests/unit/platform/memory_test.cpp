/*
 * Drives the pool allocator and the HostMalloc family over it, with the default pool swapped for
 * one that fails a set number of times. SetUp restores the malloc pools, zeroes the counters and
 * installs a sink that records reports; the tests then compare the block handed back, the reports
 * and the number of attempts. The counters and the report list are globals because the pool and
 * sink callbacks are plain functions without user data. Where a fatal report would end the
 * process, the check runs in a child and looks at its exit status and standard error.
 */
#include "platform/memory.h"

#include "common/error_codes.h"
#include "platform/report.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <cstring>
#include <vector>

namespace {

struct Report {
    int code, flags;
};
std::vector<Report> g_reports;
// With this sink installed a fatal report does not end the process, so mode 1 can be checked by
// its null result.
int recordReport(int code, int flags, const char *, const char *, bool) {
    g_reports.push_back({code, flags});
    return 0;
}

// A pool 1 that fails its first g_failuresLeft requests, then serves them.
int g_failuresLeft = 0;
int g_attempts = 0;
int32_t flakyAlloc(MemPoolDescriptor *, size_t size, void **out) {
    ++g_attempts;
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        return 2;
    }
    *out = std::calloc(1, size);
    return *out ? 0 : 2;
}
// On failure *inout is left alone, so clearing the caller's pointer is up to Mem_realloc.
int32_t flakyRealloc(MemPoolDescriptor *, size_t size, void **inout) {
    ++g_attempts;
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        return 2;
    }
    void *p = std::realloc(*inout, size);
    if (!p) return 2;
    *inout = p;
    return 0;
}
// Starting from MemMallocInit keeps the malloc free operation, which fits blocks from calloc and
// realloc, and leaves the second pool working as usual.
int32_t flakyPools(MemPoolHandle handle, MemPoolDescriptor *d) {
    MemMallocInit(d);
    if (handle == MEM_POOL_DEFAULT) {
        d->allocate = flakyAlloc;
        d->allocateZeroed = flakyAlloc;
        d->reallocate = flakyRealloc;
    }
    return 0;
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Mem_load(nullptr);
        g_reports.clear();
        g_failuresLeft = 0;
        g_attempts = 0;
        host_set_report_sink(recordReport);
    }
    void TearDown() override {
        host_set_report_sink(nullptr);
        Mem_load(nullptr);
    }
    void installFlakyPool(int failures) {
        g_failuresLeft = failures;
        ASSERT_EQ(Mem_initialize(flakyPools), 0);
    }
};

TEST_F(MemoryTest, TableAndPools) {
    const MemCallTable *t = nullptr;
    EXPECT_EQ(Mem_load(&t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Mem_alloc, &Mem_alloc);
    EXPECT_EQ(t->Mem_realloc, &Mem_realloc);
    EXPECT_EQ(t->Mem_free, &Mem_free);
    EXPECT_EQ(t->Mem_allocZeroed, &Mem_allocZeroed);

    for (MemPoolHandle pool : {MemPoolHandle{MEM_POOL_DEFAULT}, MemPoolHandle{MEM_POOL_SECOND}}) {
        void *p = nullptr;
        ASSERT_EQ(Mem_allocZeroed(pool, 64, &p), 0);
        ASSERT_NE(p, nullptr);
        auto *bytes = static_cast<unsigned char *>(p);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;
        std::memset(p, 0x5a, 64);
        ASSERT_EQ(Mem_realloc(pool, 4096, &p), 0);
        EXPECT_EQ(static_cast<unsigned char *>(p)[63], 0x5a);
        EXPECT_EQ(Mem_free(pool, p), 0);
    }
}

TEST_F(MemoryTest, NullPoolAndMissingOperations) {
    // A non-null marker that is not dereferenced: it shows that a failed call sets the output to
    // null.
    void *p = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(Mem_alloc(0, 16, &p), 1);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(Mem_allocZeroed(0, 16, &p), 1);
    EXPECT_EQ(p, nullptr);

    // A caller-supplied descriptor is used by its address.
    MemPoolDescriptor custom{};
    auto handle = reinterpret_cast<MemPoolHandle>(&custom);
    // The zeroed descriptor has no allocate operation, so the request returns 1, the same code as
    // a null pool; after MemMallocInit the same address serves it.
    EXPECT_EQ(Mem_alloc(handle, 16, &p), 1);
    EXPECT_EQ(p, nullptr);
    MemMallocInit(&custom);
    ASSERT_EQ(Mem_alloc(handle, 16, &p), 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(Mem_free(handle, p), 0);
    EXPECT_EQ(MemPoolFromHnd(handle), &custom);
}

TEST_F(MemoryTest, ReallocFailureClearsThePointer) {
    void *block = nullptr;
    // Taken from the malloc pool before the swap, so the one failure is left for the realloc. p is
    // a copy, which keeps block reachable after p is cleared.
    ASSERT_EQ(Mem_alloc(MEM_POOL_DEFAULT, 16, &block), 0);
    installFlakyPool(1);
    void *p = block;
    EXPECT_EQ(Mem_realloc(MEM_POOL_DEFAULT, 32, &p), 2);
    EXPECT_EQ(p, nullptr);
    Mem_free(MEM_POOL_DEFAULT, block); // still the caller's
}

TEST_F(MemoryTest, LoadRestoresMallocPools) {
    installFlakyPool(1000);
    void *p = nullptr;
    EXPECT_EQ(Mem_alloc(MEM_POOL_DEFAULT, 8, &p), 2);
    Mem_load(nullptr);
    ASSERT_EQ(Mem_alloc(MEM_POOL_DEFAULT, 8, &p), 0);
    // Still 1: the second request went to the restored malloc pool, not to flakyAlloc.
    EXPECT_EQ(g_attempts, 1);
    Mem_free(MEM_POOL_DEFAULT, p);
}

TEST_F(MemoryTest, HostMallocModes) {
    struct Row {
        int mode;
        int failures;
        bool expectBlock;
        std::vector<int> codes; // one report per failure
        int flags;
    } rows[] = {
        {2, 1, false, {}, 0},                                        // silent
        {1, 1, false, {E_MEMORY}, REPORT_FATAL},                     // reported once, then none
        {0, 2, true, {E_MEMORY, E_MEMORY}, REPORT_FATAL | REPORT_OK}, // quit or continue, retried
        {7, 1, true, {E_INTERNAL_ERROR}, REPORT_FATAL},              // unknown mode: retried
    };
    // Each row resets the counters itself, as SetUp runs once per test. When a block is expected,
    // the attempts are the failures plus one successful try: mode 0 with two failures makes 3,
    // while mode 2 gives up after its single failure.
    for (const Row &r : rows) {
        g_reports.clear();
        g_attempts = 0;
        installFlakyPool(r.failures);
        void *p = HostMalloc(24, r.mode);
        EXPECT_EQ(p != nullptr, r.expectBlock) << "mode " << r.mode;
        ASSERT_EQ(g_reports.size(), r.codes.size()) << "mode " << r.mode;
        for (size_t i = 0; i < r.codes.size(); ++i) {
            EXPECT_EQ(g_reports[i].code, r.codes[i]) << "mode " << r.mode;
            EXPECT_EQ(g_reports[i].flags, r.flags) << "mode " << r.mode;
        }
        EXPECT_EQ(g_attempts, r.failures + (r.expectBlock ? 1 : 0)) << "mode " << r.mode;
        if (p) {
            for (int i = 0; i < 24; ++i) EXPECT_EQ(static_cast<unsigned char *>(p)[i], 0);
            HostFree(p);
        }
    }
}

// Runs `body` in a child with standard error captured and no report sink, as
// before the message boxes exist; returns the child's status and its output.
std::pair<int, std::string> consoleRun(void (*body)()) {
    qztest::ChildResult r = qztest::RunCapturingStderr([body] {
        host_set_report_sink(nullptr);
        body();
    });
    return {r.status, r.err};
}

size_t occurrences(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

void failingMalloc(int mode) {
    g_failuresLeft = 1000;
    Mem_initialize(flakyPools);
    // Mode 1 ends the process inside HostMalloc; a block handed back in either mode would show as
    // status 100.
    if (HostMalloc(32, mode) != nullptr) _exit(100);
}

TEST_F(MemoryTest, HostMallocOnTheConsole) {
    // Mode 1 is fatal: one report, and the process ends with the code.
    auto [status, out] = consoleRun([] { failingMalloc(1); });
    EXPECT_EQ(status, E_MEMORY);
    EXPECT_EQ(occurrences(out, "(E_MEMORY)"), 1u) << out;
    // Mode 2 says nothing and hands back none.
    auto [quietStatus, quietOut] = consoleRun([] { failingMalloc(2); });
    EXPECT_EQ(quietStatus, 0);
    EXPECT_EQ(quietOut, "");
}

TEST_F(MemoryTest, HostMallocOfZeroIsNotAFailure) {
    // malloc(0) may return null by the C standard; here a size of zero must give a block and no
    // report.
    void *p = HostMalloc(0, 0);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(g_reports.empty());
    HostFree(p);
}

TEST_F(MemoryTest, HostReallocKeepsTheBlockOnFailure) {
    char *block = static_cast<char *>(HostMalloc(8, 2));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefg", 8);
    installFlakyPool(1);
    EXPECT_EQ(HostRealloc(block, 64, 2), nullptr);
    EXPECT_STREQ(block, "abcdefg");
    // Mode 0 retries with the original block after the report.
    installFlakyPool(1);
    // Mem_realloc nulls its pointer on failure, so the retry needs the original kept apart; the
    // text would be lost otherwise.
    char *grown = static_cast<char *>(HostRealloc(block, 64, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abcdefg");
    // Just the mode 0 call reports; the earlier failure in mode 2 stayed silent.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, E_MEMORY);
    HostFree(grown);
}

} // namespace
