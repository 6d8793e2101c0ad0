/*
 * Wraps a pthread mutex in an allocated section that carries a check value, and offers the
 * operations to the library manager as a call table. Sync_create stamps the value once the mutex
 * works and Sync_destroy clears it; destroy, enter and leave test it first and answer 2 for null
 * or an unstamped section. From these three, 4 means the mutex is held and 3 another mutex error.
 */
#include "platform/dispatcher.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <cerrno>

const SyncCallTable *g_pSyncCallTable = nullptr;

namespace {

const SyncCallTable kSyncTable = {
    Sync_create,
    Sync_destroy,
    Sync_enterCriticalSection,
    Sync_leaveCriticalSection,
};

bool isValid(const SyncCriticalSection *section) { return section && section->check == SYNC_CHECK_VALUE; }

} // namespace

extern "C" {

int32_t Sync_create(int32_t kind, SyncCriticalSection **out) {
    if (!out) return 1;
    *out = nullptr;
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(SyncCriticalSection), &block) != 0 || !block) return 1;
    auto *section = static_cast<SyncCriticalSection *>(block);
    if (pthread_mutex_init(&section->mutex, nullptr) != 0) {
        Mem_free(MEM_POOL_DEFAULT, block);
        return 1;
    }
    section->kind = kind;
    section->check = SYNC_CHECK_VALUE;
    *out = section;
    return 0;
}

int32_t Sync_destroy(SyncCriticalSection *section) {
    if (!isValid(section)) return 2;
    // A held mutex must stay usable by its holder: its leave would otherwise
    // find a freed section.
    int rc = pthread_mutex_trylock(&section->mutex);
    if (rc == EBUSY) return 4;
    if (rc != 0) return 3;
    pthread_mutex_unlock(&section->mutex);
    section->check = 0;
    rc = pthread_mutex_destroy(&section->mutex);
    if (rc != 0) {
        // The stamp comes back when the mutex could not be destroyed, so the section can still be
        // used or destroyed later.
        section->check = SYNC_CHECK_VALUE;
        return rc == EBUSY ? 4 : 3;
    }
    Mem_free(MEM_POOL_DEFAULT, section);
    return 0;
}

int32_t Sync_enterCriticalSection(SyncCriticalSection *section, bool wait) {
    if (!isValid(section)) return 2;
    // The mutex has default attributes and is not recursive: a thread must not wait for a section
    // it already holds.
    if (wait) return pthread_mutex_lock(&section->mutex) == 0 ? 0 : 3;
    int rc = pthread_mutex_trylock(&section->mutex);
    if (rc == 0) return 0;
    return rc == EBUSY ? 4 : 3;
}

int32_t Sync_leaveCriticalSection(SyncCriticalSection *section) {
    if (!isValid(section)) return 2;
    return pthread_mutex_unlock(&section->mutex) == 0 ? 0 : 3;
}

int32_t Sync_load(void) {
    // Without a library manager nothing is registered and the result is still 0.
    if (g_pLibMgrCallTable)
        return g_pLibMgrCallTable->LibMgrLoad("VLMSNC", nullptr, const_cast<SyncCallTable *>(&kSyncTable), nullptr);
    return 0;
}

int32_t Sync_unload(void) {
    if (g_pLibMgrCallTable) g_pLibMgrCallTable->LibMgrUnload("VLMSNC");
    return 0;
}

} // extern "C"
