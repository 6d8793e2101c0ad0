// Free and total space of a file system, packed into 32-bit figures.
#include "platform/host.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;
constexpr uint64_t kTwoTo40 = uint64_t{1} << 40;

// Bits 32..39 go to bits 0..7; past 2^40 that would lose the top, so the
// value saturates rather than report a tiny disk.
uint32_t packWide(uint64_t v) {
    if (v >= kTwoTo40) return UINT32_MAX;
    return static_cast<uint32_t>((v & 0xFFFFFF00u) | ((v >> 32) & 0xFFu));
}

} // namespace

extern "C" {

void host_packDiskSpace(const HostFsFigures *figures, bool superuser, uint32_t *outTotal, uint32_t *outFree,
                        uint32_t *outBlockSize, uint16_t *outFlags) {
    uint64_t total = figures->blocks * figures->blockSize;
    uint64_t freeBytes = (superuser ? figures->freeBlocks : figures->availBlocks) * figures->blockSize;
    uint16_t flags = 0;
    uint32_t packedTotal = static_cast<uint32_t>(total);
    uint32_t packedFree = static_cast<uint32_t>(freeBytes);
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
    HostFsFigures figures{vfs.f_blocks, vfs.f_bfree, vfs.f_bavail, vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize};
    host_packDiskSpace(&figures, geteuid() == 0, outTotal, outFree, outBlockSize, outFlags);
    return true;
}

} // extern "C"
