/*
 * Keeps the registered modules in a singly linked list and serves lookups by name or by table
 * address. LibMgrLoad appends at the tail and searches start at the head, which is why the older
 * of two equal names wins. The entries are allocated from the default memory pool and freed on
 * unload, while names, versions and tables remain the registrant's. The list has no locking of its
 * own.
 */
#include "platform/registry.h"

#include "platform/memory.h"

#include <strings.h>

const LibMgrCallTable *g_pLibMgrCallTable = nullptr;

namespace {

// Both are null when the list is empty; otherwise g_tail is the last entry and its next is null.
LibMgrEntry *g_head = nullptr;
LibMgrEntry *g_tail = nullptr;

const LibMgrCallTable kLibMgrTable = {
    LibMgrLoad, LibMgrUnload, LibMgrUse, LibMgrRelease, LibMgrQueryTable, LibMgrUpdateTable,
};

// Finds by name or by table, returning the entry and its predecessor so that
// the caller can unlink it.
template <typename Match> LibMgrEntry *findEntry(Match match, LibMgrEntry **outPrev) {
    // A null predecessor tells the caller that the match is the head. When nothing matches,
    // outPrev is not written.
    LibMgrEntry *prev = nullptr;
    for (LibMgrEntry *e = g_head; e; prev = e, e = e->next) {
        if (match(e)) {
            if (outPrev) *outPrev = prev;
            return e;
        }
    }
    return nullptr;
}

LibMgrEntry *findByName(const char *name, LibMgrEntry **outPrev) {
    if (!name) return nullptr;
    // Names are compared without regard to case.
    return findEntry([name](LibMgrEntry *e) { return e->name && strcasecmp(e->name, name) == 0; }, outPrev);
}

LibMgrEntry *findByTable(const void *table, LibMgrEntry **outPrev) {
    return findEntry([table](LibMgrEntry *e) { return e->table == table; }, outPrev);
}

} // namespace

extern "C" {

// Hands out the table without setting g_pLibMgrCallTable; that is left to the caller.
int32_t LoadLibMgr(const LibMgrCallTable **out) {
    if (out) *out = &kLibMgrTable;
    return 0;
}

int32_t LibMgrLoad(const char *name, const char *version, void *table, LibMgrCallback cb) {
    void *block = nullptr;
    // Zeroed memory matters here: next and useCount are not set below.
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(LibMgrEntry), &block) != 0 || !block) return 2;
    auto *e = static_cast<LibMgrEntry *>(block);
    e->name = name;
    e->version = version;
    e->table = table;
    e->callback = cb;
    if (g_tail)
        g_tail->next = e;
    else
        g_head = e;
    g_tail = e;
    // Called after linking, so the callback already finds the registry with this entry in it.
    if (cb) cb(1);
    return 0;
}

int32_t LibMgrLocate(const char *name, LibMgrEntry **outEntry) {
    LibMgrEntry *e = findByName(name, nullptr);
    if (outEntry) *outEntry = e;
    return e ? 0 : 4;
}

int32_t LibMgrLocateByTable(const void *table, LibMgrEntry **outEntry) {
    LibMgrEntry *e = findByTable(table, nullptr);
    if (outEntry) *outEntry = e;
    return e ? 0 : 4;
}

// Removes the oldest entry of that name, so a later duplicate becomes visible. The callback is not
// called, and the table itself is not freed.
int32_t LibMgrUnload(const char *name) {
    LibMgrEntry *prev = nullptr;
    LibMgrEntry *e = findByName(name, &prev);
    if (!e) return 4;
    if (prev)
        prev->next = e->next;
    else
        g_head = e->next;
    // When the last entry goes, the tail steps back to its predecessor, or to null if the list is
    // now empty; otherwise the next load would write into freed memory.
    if (g_tail == e) g_tail = prev;
    Mem_free(MEM_POOL_DEFAULT, e);
    return 0;
}

int32_t LibMgrUse(const char *name, const char **outVersion, void **outTable) {
    // The version is cleared even on failure, whereas outTable keeps its value when the name is
    // unknown; LibMgrUseTable builds on that.
    if (outVersion) *outVersion = nullptr;
    if (!outTable) return 3;
    LibMgrEntry *e = findByName(name, nullptr);
    if (!e) return 4;
    if (outVersion) *outVersion = e->version;
    *outTable = e->table;
    ++e->useCount;
    return 0;
}

int32_t LibMgrRelease(void *table) {
    LibMgrEntry *e = findByTable(table, nullptr);
    if (!e) return 4;
    --e->useCount;
    return 0;
}

// Reads an entry without touching its use count, so no release is due afterwards.
int32_t LibMgrQueryTable(const char *name, const char **outVersion, void **outTable, LibMgrCallback *outCb) {
    LibMgrEntry *e = findByName(name, nullptr);
    if (!e) return 4;
    if (outVersion) *outVersion = e->version;
    if (outTable) *outTable = e->table;
    if (outCb) *outCb = e->callback;
    return 0;
}

// Changes the entry in place: its position and use count stay, and the callback is stored but not
// called. Callers that took the old table still hold the old pointer.
int32_t LibMgrUpdateTable(const char *name, const char *version, void *table, LibMgrCallback cb) {
    LibMgrEntry *e = findByName(name, nullptr);
    if (!e) return 4;
    e->version = version;
    e->table = table;
    e->callback = cb;
    return 0;
}

} // extern "C"
