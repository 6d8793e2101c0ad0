/*
 * Routes memory requests through pool descriptors, tables of function pointers that the default
 * setup fills with the C library's allocator. Mem_load or Mem_initialize must run first; until
 * then the two built-in pools are zeroed and refuse requests. The Mem_ calls return 0 for success,
 * 1 for a bad argument or unusable pool, and otherwise pass failure on as a nonzero code. The
 * HostMalloc family sits on top, uses the default pool and adds a choice of what happens when
 * memory runs out.
 */
#include "platform/memory.h"

#include "common/error_codes.h"
#include "platform/process_exit.h"
#include "platform/report.h"

#include <cstdlib>
#include <cstring>

const MemCallTable *g_pMemCallTable = nullptr;

namespace {

MemPoolDescriptor g_pool1;
MemPoolDescriptor g_pool2;

const MemCallTable kMemTable = {Mem_alloc, Mem_realloc, Mem_free, Mem_allocZeroed};

int32_t MemMallocAlloc(MemPoolDescriptor *, size_t size, void **out) {
    *out = std::malloc(size);
    return *out ? 0 : 2;
}

int32_t MemMallocAllocZeroed(MemPoolDescriptor *, size_t size, void **out) {
    *out = std::calloc(1, size);
    return *out ? 0 : 2;
}

int32_t MemMallocRealloc(MemPoolDescriptor *, size_t size, void **inout) {
    // On failure the old block stays valid and *inout still points to it.
    void *p = std::realloc(*inout, size);
    if (!p) return 2;
    *inout = p;
    return 0;
}

int32_t MemMallocFree(MemPoolDescriptor *, void *block) {
    std::free(block);
    return 0;
}

// What a failed wrapper allocation does for a mode: true means try again.
bool reportAllocationFailure(int mode) {
    // Mode 1 reports once and gives up; the other modes that get here report and then retry. Mode
    // 2 never arrives, as the callers return null first.
    int code = (mode == 0 || mode == 1) ? E_MEMORY : E_INTERNAL_ERROR;
    if (host_error_is_ignored(code) && mode != 1) {
        // Retrying without asking anybody would spin for ever.
        CSMexit(1);
        // Reached only if CSMexit returns.
        std::exit(1);
    }
    host_error(code, mode == 0 ? 3 : 1, nullptr, nullptr);
    return mode != 1;
}

} // namespace

extern "C" {

int32_t MemMallocInit(MemPoolDescriptor *d) {
    d->poolData = 0;
    d->allocate = MemMallocAlloc;
    d->reallocate = MemMallocRealloc;
    d->release = MemMallocFree;
    d->allocateZeroed = MemMallocAllocZeroed;
    return 0;
}

int32_t MemPoolInit(MemPoolHandle, MemPoolDescriptor *descriptor) { return MemMallocInit(descriptor); }

// Clears both pools before the check, so even a null initFn leaves them refusing requests. The
// results of initFn are not examined.
int32_t Mem_initialize(MemPoolInitFn initFn) {
    std::memset(&g_pool1, 0, sizeof g_pool1);
    std::memset(&g_pool2, 0, sizeof g_pool2);
    if (!initFn) return 1;
    initFn(MEM_POOL_DEFAULT, &g_pool1);
    initFn(MEM_POOL_SECOND, &g_pool2);
    return 0;
}

int32_t Mem_load(const MemCallTable **out) {
    if (out) *out = &kMemTable;
    Mem_initialize(MemPoolInit);
    return 0;
}

// Any handle other than the two constants is taken as the address of a descriptor.
MemPoolDescriptor *MemPoolFromHnd(MemPoolHandle handle) {
    if (handle == MEM_POOL_DEFAULT) return &g_pool1;
    if (handle == MEM_POOL_SECOND) return &g_pool2;
    return reinterpret_cast<MemPoolDescriptor *>(handle);
}

int32_t Mem_alloc(MemPoolHandle pool, size_t size, void **out) {
    if (!out) return 1;
    *out = nullptr;
    MemPoolDescriptor *d = MemPoolFromHnd(pool);
    if (!d || !d->allocate) return 1;
    return d->allocate(d, size, out);
}

int32_t Mem_allocZeroed(MemPoolHandle pool, size_t size, void **out) {
    if (!out) return 1;
    *out = nullptr;
    MemPoolDescriptor *d = MemPoolFromHnd(pool);
    if (!d || !d->allocateZeroed) return 1;
    return d->allocateZeroed(d, size, out);
}

int32_t Mem_realloc(MemPoolHandle pool, size_t size, void **inout) {
    if (!inout) return 1;
    MemPoolDescriptor *d = MemPoolFromHnd(pool);
    if (!d || !d->reallocate) return 1;
    // The caller's pointer is nulled although the C library's realloc leaves the old block
    // allocated, so a caller that wants to go on using or free it must hold a second copy.
    if (d->reallocate(d, size, inout) != 0) {
        *inout = nullptr;
        return 2;
    }
    return 0;
}

int32_t Mem_free(MemPoolHandle pool, void *block) {
    MemPoolDescriptor *d = MemPoolFromHnd(pool);
    if (!d || !d->release) return 1;
    d->release(d, block);
    return 0;
}

void *HostMalloc(size_t size, int mode) {
    // A request for 0 bytes may yield null, which would look like a failure; 1 byte avoids that.
    if (size == 0) size = 1;
    for (;;) {
        void *p = nullptr;
        if (Mem_allocZeroed(MEM_POOL_DEFAULT, size, &p) == 0 && p) return p;
        if (mode == 2) return nullptr;
        if (!reportAllocationFailure(mode)) return nullptr;
    }
}

void *HostRealloc(void *block, size_t size, int mode) {
    if (size == 0) size = 1;
    for (;;) {
        // Each round starts from a fresh copy, since a failed Mem_realloc nulls p while block is
        // still needed for the retry. Bytes gained by growing are not zeroed, unlike those from
        // HostMalloc.
        void *p = block;
        if (Mem_realloc(MEM_POOL_DEFAULT, size, &p) == 0 && p) return p;
        if (mode == 2) return nullptr;
        if (!reportAllocationFailure(mode)) return nullptr;
    }
}

void HostFree(void *block) {
    if (block) Mem_free(MEM_POOL_DEFAULT, block);
}

} // extern "C"
