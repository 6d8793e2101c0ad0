/*
 * Gathers small host services: user and computer names, disk figures, library loading, random
 * bytes, process identities and a keyed list. Most functions stand alone and report failure
 * through their return value. Two groups share file-level state: the library calls leave their
 * outcome for host_DynamicError, and the identity calls rely on the ids that InitialiseIdentity
 * records. List memory comes from the default pool, so that pool must be set up before a list is
 * created.
 */
#include "platform/host.h"

#include "platform/memory.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;
constexpr uint64_t kTwoTo40 = uint64_t{1} << 40;

// The size must be at least 1: with 0, size - 1 would wrap to a huge limit. Callers check this
// first.
void copyTruncated(const char *text, char *buffer, size_t size) {
    size_t len = std::strlen(text);
    if (len > size - 1) len = size - 1;
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
}

// Bits 32..39 go to bits 0..7; past 2^40 that would lose the top, so the
// value saturates rather than report a tiny disk.
uint32_t packWide(uint64_t v) {
    if (v >= kTwoTo40) return UINT32_MAX;
    // For 5 GiB, 0x140000000, the low part 0x40000000 is joined with the high byte 1 to give
    // 0x40000001. The lowest 8 bits of the size are given up to make room.
    return static_cast<uint32_t>((v & 0xFFFFFF00u) | ((v >> 32) & 0xFFu));
}

// The loader's last error for host_DynamicError; empty when the call succeeded.
char g_dynamicError[512];
bool g_hasDynamicError = false;

// Keeps a copy because the loader may reuse its own string. Null only lowers the flag; the old
// text stays in the buffer but is no longer reported.
void keepDynamicError(const char *text) {
    g_hasDynamicError = text != nullptr;
    if (text) copyTruncated(text, g_dynamicError, sizeof g_dynamicError);
}

// Marks a load that failed, as distinct from null, which an unload leaves behind.
void *const kNoLibrary = reinterpret_cast<void *>(~uintptr_t{0});

uid_t g_realUid, g_effectiveUid;
gid_t g_realGid, g_effectiveGid;

} // namespace

extern "C" {

// Prefers the login name and falls back to the password entry of the real user, since getlogin
// fails for a process without a login terminal. Long names are cut to size - 1 characters.
char *GetUserName(char *buffer, size_t size) {
    if (!buffer || size == 0) return nullptr;
    if (const char *login = getlogin()) {
        copyTruncated(login, buffer, size);
        return buffer;
    }
    long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd entry;
    passwd *result = nullptr;
    // A missing user is not an error to getpwuid_r: it returns 0 with a null result, so both are
    // tested.
    if (getpwuid_r(getuid(), &entry, storage.data(), storage.size(), &result) != 0 || !result) {
        buffer[0] = '\0';
        return nullptr;
    }
    copyTruncated(result->pw_name, buffer, size);
    return buffer;
}

// On return the size holds the characters written plus the terminator: "alpha" gives 6. If the
// host name cannot be read, the call still returns 1, with an empty name and size 1.
int VlmGetComputerName(char *buffer, uint32_t *inOutSize) {
    if (!buffer || !inOutSize || *inOutSize == 0) return 0;
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof name) != 0) name[0] = '\0';
    // gethostname need not terminate a name it had to cut.
    name[HOST_NAME_MAX] = '\0';
    copyTruncated(name, buffer, *inOutSize);
    *inOutSize = static_cast<uint32_t>(std::strlen(buffer) + 1);
    return 1;
}

void host_packDiskSpace(const HostFsFigures *figures, bool superuser, uint32_t *outTotal, uint32_t *outFree,
                        uint32_t *outBlockSize, uint16_t *outFlags) {
    uint64_t total = figures->blocks * figures->blockSize;
    uint64_t freeBytes = (superuser ? figures->freeBlocks : figures->availBlocks) * figures->blockSize;
    uint16_t flags = 0;
    uint32_t packedTotal = static_cast<uint32_t>(total);
    uint32_t packedFree = static_cast<uint32_t>(freeBytes);
    // The total alone picks the form for both figures, so one flag describes them. On a large disk
    // even a small free figure is packed: 1000 bytes, 0x3E8, becomes 0x300, or 768.
    if (total >= kTwoTo32) {
        packedTotal = packWide(total);
        packedFree = packWide(freeBytes);
        flags = 4;
    }
    if (outTotal) *outTotal = packedTotal;
    if (outFree) *outFree = packedFree;
    if (outBlockSize) *outBlockSize = static_cast<uint32_t>(figures->blockSize);
    if (outFlags) *outFlags = flags;
}

bool host_CdmDosGetDiskFreeSpace(const char *path, uint32_t *outTotal, uint32_t *outFree, uint32_t *outBlockSize,
                                 uint16_t *outFlags) {
    struct statvfs vfs;
    if (!path || statvfs(path, &vfs) != 0) return false;
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero.
    HostFsFigures figures{vfs.f_blocks, vfs.f_bfree, vfs.f_bavail, vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize};
    // Only an effective user id of 0 counts the blocks reserved for the superuser as free.
    host_packDiskSpace(&figures, geteuid() == 0, outTotal, outFree, outBlockSize, outFlags);
    return true;
}

// A failed load still writes the handle, as kNoLibrary, so the caller can pass it on to the
// resolve and unload calls.
int host_DynamicLoad(const char *path, void **outLibrary) {
    if (!outLibrary) return 1107;
    void *lib = path ? dlopen(path, RTLD_LAZY) : nullptr;
    if (!lib) {
        keepDynamicError(path ? dlerror() : "no library path");
        *outLibrary = kNoLibrary;
        return 1107;
    }
    keepDynamicError(nullptr);
    *outLibrary = lib;
    return 0;
}

int host_ResolveSymbol(void *library, const char *name, void **outAddress) {
    if (!library || library == kNoLibrary || !name) {
        keepDynamicError("no library loaded");
        return 1017;
    }
    // Empties the loader's error state, so that the check after dlsym sees only this lookup. A
    // null address without an error counts as success.
    dlerror();
    void *address = dlsym(library, name);
    if (const char *err = dlerror()) {
        keepDynamicError(err);
        if (outAddress) *outAddress = nullptr;
        return 1017;
    }
    keepDynamicError(nullptr);
    if (outAddress) *outAddress = address;
    return 0;
}

// Returns 0 whatever dlclose reports, and clears both the handle and the kept error.
int host_DynamicUnload(void **library) {
    if (library && *library && *library != kNoLibrary) dlclose(*library);
    if (library) *library = nullptr;
    keepDynamicError(nullptr);
    return 0;
}

// The pointer leads to the shared buffer, so a later failure changes the text under a caller that
// holds on to it.
const char *host_DynamicError(void) { return g_hasDynamicError ? g_dynamicError : nullptr; }

// Returns 0 only when the whole buffer was filled; after -1 part of it may have been written.
// Reads may come back short, hence the loop.
int read_entropy_store(void *buffer, size_t size) {
    if (!buffer) return -1;
    int fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    auto *p = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size ? 0 : -1;
}

int closesocket(int descriptor) { return close(descriptor); }

// Must run before the other two identity calls, which use the ids stored here. It ends with the
// real identities in effect.
void InitialiseIdentity(void) {
    g_realUid = getuid();
    g_effectiveUid = geteuid();
    g_realGid = getgid();
    g_effectiveGid = getegid();
    DropPrivileges();
}

// Changing only the effective identities back to the real ones (or to what
// was recorded) is always permitted, so the results are not examined.
void DropPrivileges(void) {
    // Group first: without the user identity the group could no longer change.
    [[maybe_unused]] int rc = setegid(g_realGid);
    rc = seteuid(g_realUid);
}

void RegainPrivileges(void) {
    // Undoes DropPrivileges in reverse order: the user first, then the group.
    [[maybe_unused]] int rc = seteuid(g_effectiveUid);
    rc = setegid(g_effectiveGid);
}

int StrUpper(char *) { return 0; }

KeyedList *createList(void) {
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(KeyedList), &block) != 0) return nullptr;
    return static_cast<KeyedList *>(block);
}

// Puts the entry at the front, so with equal keys the latest one added is found and removed first.
int lAddEntry(KeyedList *list, int32_t key, void *userData, void (*destructor)(void *)) {
    if (!list) return -1;
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(KeyedListEntry), &block) != 0 || !block) return -1;
    auto *e = static_cast<KeyedListEntry *>(block);
    e->key = key;
    e->userData = userData;
    e->destructor = destructor;
    e->next = list->first;
    list->first = e;
    ++list->count;
    return 0;
}

int lFindEntry(KeyedList *list, int32_t key, void **outUserData) {
    if (!list) return 0;
    for (KeyedListEntry *e = list->first; e; e = e->next) {
        if (e->key == key) {
            if (outUserData) *outUserData = e->userData;
            return 1;
        }
    }
    return 0;
}

int lRemoveEntry(KeyedList *list, int32_t key) {
    if (!list) return -1;
    for (KeyedListEntry **link = &list->first; *link; link = &(*link)->next) {
        KeyedListEntry *e = *link;
        if (e->key != key) continue;
        *link = e->next;
        // Runs after unlinking, so a destructor that searches the list no longer meets this entry.
        // The entry itself is freed only afterwards.
        if (e->destructor && e->userData) e->destructor(e->userData);
        Mem_free(MEM_POOL_DEFAULT, e);
        --list->count;
        return 0;
    }
    return -1;
}

// Changes the key in place; the entry keeps its position, user data and destructor.
int lUpdateEntryHandle(KeyedList *list, int32_t oldKey, int32_t newKey) {
    if (!list) return 0;
    for (KeyedListEntry *e = list->first; e; e = e->next) {
        if (e->key == oldKey) {
            e->key = newKey;
            return 1;
        }
    }
    return 0;
}

} // extern "C"
