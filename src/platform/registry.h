// The module registry ("LibMgr"): call tables registered under upper-case
// names, taken by name with "use" and handed back with "release".
//
// Contract: names are not copied (register string literals); duplicates are
// allowed and the older entry wins a search; unload ignores the use count.
// Result codes: 0 success, 2 out of memory, 3 missing output, 4 not found.
#pragma once

#include <cstdint>

extern "C" {

typedef void (*LibMgrCallback)(int32_t);

struct LibMgrEntry {
    LibMgrEntry *next;
    const char *name;
    const char *version;
    void *table;
    LibMgrCallback callback;
    int32_t useCount;
};

typedef int32_t (*LibMgrLoadFn)(const char *name, const char *version, void *table, LibMgrCallback cb);
typedef int32_t (*LibMgrUnloadFn)(const char *name);
typedef int32_t (*LibMgrUseFn)(const char *name, const char **outVersion, void **outTable);
typedef int32_t (*LibMgrReleaseFn)(void *table);
typedef int32_t (*LibMgrQueryTableFn)(const char *name, const char **outVersion, void **outTable, LibMgrCallback *outCb);
typedef int32_t (*LibMgrUpdateTableFn)(const char *name, const char *version, void *table, LibMgrCallback cb);

// The registry's own table, in its fixed slot order.
struct LibMgrCallTable {
    LibMgrLoadFn LibMgrLoad;
    LibMgrUnloadFn LibMgrUnload;
    LibMgrUseFn LibMgrUse;
    LibMgrReleaseFn LibMgrRelease;
    LibMgrQueryTableFn LibMgrQueryTable;
    LibMgrUpdateTableFn LibMgrUpdateTable;
};

extern const LibMgrCallTable *g_pLibMgrCallTable;

int32_t LoadLibMgr(const LibMgrCallTable **out);
int32_t LibMgrLoad(const char *name, const char *version, void *table, LibMgrCallback cb);
int32_t LibMgrUnload(const char *name);
int32_t LibMgrUse(const char *name, const char **outVersion, void **outTable);
int32_t LibMgrRelease(void *table);
int32_t LibMgrQueryTable(const char *name, const char **outVersion, void **outTable, LibMgrCallback *outCb);
int32_t LibMgrUpdateTable(const char *name, const char *version, void *table, LibMgrCallback cb);
int32_t LibMgrLocate(const char *name, LibMgrEntry **outEntry);
int32_t LibMgrLocateByTable(const void *table, LibMgrEntry **outEntry);

} // extern "C"

// Typed helpers over "use": take a table by name into a pointer of its type.
// The pointer stays as it was when the name is not registered.
template <typename T> int32_t LibMgrUseTable(const char *name, T **out) {
    if (!g_pLibMgrCallTable) return 4;
    void *table = const_cast<void *>(static_cast<const void *>(*out));
    int32_t rc = g_pLibMgrCallTable->LibMgrUse(name, nullptr, &table);
    if (rc == 0) *out = static_cast<T *>(table);
    return rc;
}

// Release a taken table (no-op for null) and clear the pointer.
template <typename T> void LibMgrReleaseTable(T **table) {
    if (*table && g_pLibMgrCallTable) g_pLibMgrCallTable->LibMgrRelease(const_cast<void *>(static_cast<const void *>(*table)));
    *table = nullptr;
}
