// Connection-file detection on any file given on the command line or
// dropped: IsYRAFile looks at the first 5000 bytes only, and must agree
// with a plain search of them. The file lives in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "launch/file_launch.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int fd = [] {
        Mem_load(&g_pMemCallTable);
        return memfd_create("yra", MFD_CLOEXEC);
    }();
    static char path[64];
    if (fd < 0) std::abort();
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    std::string_view head(reinterpret_cast<const char *>(data), size < 5000 ? size : 5000);
    bool expected = head.find("[ApplicationServers]") != std::string_view::npos;
    if (IsYRAFile(path) != expected) std::abort();
    if (char *h = ReadFileHead(path, 64)) HostFree(h);
    return 0;
}
