/*
 * Exercises the registry that maps names to table pointers with a version, a callback and a use
 * count. The tests load entries, look them up by name or by table address, and inspect the
 * LibMgrEntry nodes, which form a linked list in loading order. Code 0 is success, 4 not found, 3
 * a missing output pointer and 2 no memory. The list outlives each test, so entries are unloaded
 * before the fixture that owns the tables is destroyed.
 */
#include "platform/registry.h"

#include "platform/memory.h"

#include <gtest/gtest.h>

namespace {

// The registry is process-wide: each test registers names of its own and
// unloads them again.
class RegistryTest : public ::testing::Test {
protected:
    // The values do not matter; the addresses of these members serve as distinct tables, and the
    // registry hands back the same pointers.
    int tableA = 1, tableB = 2, tableC = 3;
    void SetUp() override {
        Mem_load(nullptr);
        LoadLibMgr(&g_pLibMgrCallTable);
    }
};

TEST_F(RegistryTest, OwnTableInSlotOrder) {
    const LibMgrCallTable *t = nullptr;
    EXPECT_EQ(LoadLibMgr(&t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->LibMgrLoad, &LibMgrLoad);
    EXPECT_EQ(t->LibMgrUnload, &LibMgrUnload);
    EXPECT_EQ(t->LibMgrUse, &LibMgrUse);
    EXPECT_EQ(t->LibMgrRelease, &LibMgrRelease);
    EXPECT_EQ(t->LibMgrQueryTable, &LibMgrQueryTable);
    EXPECT_EQ(t->LibMgrUpdateTable, &LibMgrUpdateTable);
}

TEST_F(RegistryTest, UseIgnoresLetterCaseAndCountsUses) {
    ASSERT_EQ(LibMgrLoad("QZTUSE", "1.0", &tableA, nullptr), 0);
    const char *version = nullptr;
    void *table = nullptr;
    EXPECT_EQ(LibMgrUse("qzTuse", &version, &table), 0);
    EXPECT_EQ(table, &tableA);
    EXPECT_STREQ(version, "1.0");
    EXPECT_EQ(LibMgrUse("QZTUSE", nullptr, &table), 0);

    LibMgrEntry *entry = nullptr;
    ASSERT_EQ(LibMgrLocate("qztuse", &entry), 0);
    EXPECT_EQ(entry->useCount, 2);
    // Release finds the entry by table address, not by name, and takes back one of the two uses.
    EXPECT_EQ(LibMgrRelease(&tableA), 0);
    EXPECT_EQ(entry->useCount, 1);

    // Querying hands out the fields without counting a use.
    void *queried = nullptr;
    const char *queriedVersion = nullptr;
    LibMgrCallback cb = reinterpret_cast<LibMgrCallback>(0x1);
    EXPECT_EQ(LibMgrQueryTable("QzTuse", &queriedVersion, &queried, &cb), 0);
    EXPECT_EQ(queried, &tableA);
    EXPECT_STREQ(queriedVersion, "1.0");
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(entry->useCount, 1);
    EXPECT_EQ(LibMgrUnload("QZTUSE"), 0);
}

TEST_F(RegistryTest, UseOutputRules) {
    ASSERT_EQ(LibMgrLoad("QZTOUT", "v", &tableA, nullptr), 0);
    const char *version = "stale";
    // A null table pointer is refused with 3 and counts no use, though the version output is
    // already cleared by then.
    EXPECT_EQ(LibMgrUse("QZTOUT", &version, nullptr), 3);
    EXPECT_EQ(version, nullptr); // cleared before the check
    LibMgrEntry *entry = nullptr;
    ASSERT_EQ(LibMgrLocate("QZTOUT", &entry), 0);
    EXPECT_EQ(entry->useCount, 0);

    void *table = &tableC;
    version = "stale";
    EXPECT_EQ(LibMgrUse("QZTNOSUCH", &version, &table), 4);
    // For an unknown name the table output keeps its old value while the version becomes null, so
    // a caller must go by the return code.
    EXPECT_EQ(table, &tableC);
    EXPECT_EQ(version, nullptr);

    // The typed helper leaves the caller's pointer as it was, too.
    int *typed = &tableB;
    EXPECT_EQ(LibMgrUseTable("QZTNOSUCH", &typed), 4);
    EXPECT_EQ(typed, &tableB);
    EXPECT_EQ(LibMgrUnload("QZTOUT"), 0);
}

TEST_F(RegistryTest, DuplicatesUnloadOldestFirst) {
    ASSERT_EQ(LibMgrLoad("QZTDUP", nullptr, &tableA, nullptr), 0);
    ASSERT_EQ(LibMgrLoad("qztdup", nullptr, &tableB, nullptr), 0);
    void *table = nullptr;
    EXPECT_EQ(LibMgrUse("QZTDUP", nullptr, &table), 0);
    EXPECT_EQ(table, &tableA);
    // Unload removes the first match, here tableA, and the name then leads to tableB; the third
    // unload finds nothing.
    EXPECT_EQ(LibMgrUnload("QZTDUP"), 0);
    EXPECT_EQ(LibMgrUse("QZTDUP", nullptr, &table), 0);
    EXPECT_EQ(table, &tableB);
    EXPECT_EQ(LibMgrUnload("QZTDUP"), 0);
    EXPECT_EQ(LibMgrUnload("QZTDUP"), 4);
}

TEST_F(RegistryTest, AppendAfterUnloadingTheTail) {
    ASSERT_EQ(LibMgrLoad("QZTX", nullptr, &tableA, nullptr), 0);
    ASSERT_EQ(LibMgrLoad("QZTY", nullptr, &tableB, nullptr), 0);
    // Unloading the last entry has to move the end of the list back to QZTX; otherwise QZTZ would
    // be linked behind an entry that is gone.
    ASSERT_EQ(LibMgrUnload("QZTY"), 0);
    ASSERT_EQ(LibMgrLoad("QZTZ", nullptr, &tableC, nullptr), 0);
    LibMgrEntry *x = nullptr, *z = nullptr;
    ASSERT_EQ(LibMgrLocate("QZTX", &x), 0);
    ASSERT_EQ(LibMgrLocate("QZTZ", &z), 0);
    EXPECT_EQ(x->next, z);
    EXPECT_EQ(z->next, nullptr);
    // Unloading from the middle relinks the neighbours.
    ASSERT_EQ(LibMgrLoad("QZTW", nullptr, &tableA, nullptr), 0);
    // The list runs QZTX, QZTZ, QZTW here, and removing the middle one must leave the first
    // pointing at the last.
    ASSERT_EQ(LibMgrUnload("QZTZ"), 0);
    LibMgrEntry *w = nullptr;
    ASSERT_EQ(LibMgrLocate("QZTW", &w), 0);
    EXPECT_EQ(x->next, w);
    EXPECT_EQ(LibMgrUnload("QZTX"), 0);
    EXPECT_EQ(LibMgrUnload("QZTW"), 0);
    EXPECT_EQ(LibMgrLocateByTable(&tableA, nullptr), 4);
}

TEST_F(RegistryTest, NotFoundCases) {
    int never = 0;
    EXPECT_EQ(LibMgrRelease(&never), 4);
    EXPECT_EQ(LibMgrUnload("QZTNONE"), 4);
    EXPECT_EQ(LibMgrQueryTable("QZTNONE", nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(LibMgrUpdateTable("QZTNONE", nullptr, &never, nullptr), 4);
    // LibMgrLocate clears its output when nothing is found, unlike the table output of LibMgrUse.
    LibMgrEntry *entry = reinterpret_cast<LibMgrEntry *>(0x1);
    EXPECT_EQ(LibMgrLocate("QZTNONE", &entry), 4);
    EXPECT_EQ(entry, nullptr);
}

int g_callbackArg = 0;
void recordCallback(int32_t arg) { g_callbackArg = arg; }

TEST_F(RegistryTest, CallbackAndUpdate) {
    g_callbackArg = 0;
    ASSERT_EQ(LibMgrLoad("QZTCB", "1", &tableA, recordCallback), 0);
    // The callback has already run, with 1, when LibMgrLoad returns.
    EXPECT_EQ(g_callbackArg, 1);
    // An update replaces version, table and callback together; the null passed here removes the
    // callback, and the old table address no longer leads to the entry.
    ASSERT_EQ(LibMgrUpdateTable("qztcb", "2", &tableB, nullptr), 0);
    void *table = nullptr;
    const char *version = nullptr;
    LibMgrCallback cb = recordCallback;
    ASSERT_EQ(LibMgrQueryTable("QZTCB", &version, &table, &cb), 0);
    EXPECT_EQ(table, &tableB);
    EXPECT_STREQ(version, "2");
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(LibMgrLocateByTable(&tableA, nullptr), 4);
    EXPECT_EQ(LibMgrUnload("QZTCB"), 0);
}

// Out of memory: nothing is registered and the caller gets 2.
int32_t failAlloc(MemPoolDescriptor *, size_t, void **) { return 2; }
// Ignores the handle, so allocation fails in whichever pool the registry draws from.
int32_t failingPools(MemPoolHandle, MemPoolDescriptor *d) {
    MemMallocInit(d);
    d->allocate = failAlloc;
    d->allocateZeroed = failAlloc;
    return 0;
}

TEST_F(RegistryTest, LoadWithoutMemory) {
    g_callbackArg = 0;
    Mem_initialize(failingPools);
    EXPECT_EQ(LibMgrLoad("QZTOOM", nullptr, &tableA, recordCallback), 2);
    // The malloc pools come back before the checks, so later tests can register entries again.
    Mem_load(nullptr);
    EXPECT_EQ(g_callbackArg, 0);
    EXPECT_EQ(LibMgrLocate("QZTOOM", nullptr), 4);
}

} // namespace
