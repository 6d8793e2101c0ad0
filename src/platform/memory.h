// The memory module ("VLMMEM") and the allocation wrappers.
//
// Everything a module allocates for a caller is released by the caller through
// the same module: blocks from pool 1 go back with Mem_free or HostFree, never
// with delete or a bare free() of another allocator.
// Result codes: 0 success, 1 null pool or missing operation, 2 out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uintptr_t MemPoolHandle;
enum : MemPoolHandle { MEM_POOL_DEFAULT = 1, MEM_POOL_SECOND = 2 };

struct MemPoolDescriptor {
    uint32_t poolData;
    int32_t (*allocate)(MemPoolDescriptor *pool, size_t size, void **out);
    int32_t (*reallocate)(MemPoolDescriptor *pool, size_t size, void **inout);
    int32_t (*release)(MemPoolDescriptor *pool, void *block);
    int32_t (*allocateZeroed)(MemPoolDescriptor *pool, size_t size, void **out);
};

typedef int32_t (*MemPoolInitFn)(MemPoolHandle handle, MemPoolDescriptor *descriptor);

struct MemCallTable {
    int32_t (*Mem_alloc)(MemPoolHandle pool, size_t size, void **out);
    int32_t (*Mem_realloc)(MemPoolHandle pool, size_t size, void **inout);
    int32_t (*Mem_free)(MemPoolHandle pool, void *block);
    int32_t (*Mem_allocZeroed)(MemPoolHandle pool, size_t size, void **out);
};

extern const MemCallTable *g_pMemCallTable;

int32_t Mem_load(const MemCallTable **out);
int32_t Mem_initialize(MemPoolInitFn initFn);
int32_t MemPoolInit(MemPoolHandle handle, MemPoolDescriptor *descriptor);
int32_t MemMallocInit(MemPoolDescriptor *descriptor);
MemPoolDescriptor *MemPoolFromHnd(MemPoolHandle handle);

int32_t Mem_alloc(MemPoolHandle pool, size_t size, void **out);
int32_t Mem_allocZeroed(MemPoolHandle pool, size_t size, void **out);
int32_t Mem_realloc(MemPoolHandle pool, size_t size, void **inout);
int32_t Mem_free(MemPoolHandle pool, void *block);

// Allocation with the failure reported rather than returned. Mode 0: report
// E_MEMORY (quit or continue) and retry; 1: report E_MEMORY as fatal and
// return null; 2: return null silently; other: report E_INTERNAL_ERROR and retry.
// The block is zero-filled. A zero size asks for one byte.
void *HostMalloc(size_t size, int mode);
// Resizes through pool 1 with the same modes; the added bytes are not cleared.
// On a null result the original block is still the caller's.
void *HostRealloc(void *block, size_t size, int mode);
void HostFree(void *block);

} // extern "C"
