// Random bytes from the kernel's entropy store, and the host names kept for
// callers written against other hosts.
#include "platform/host.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

extern "C" {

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

int StrUpper(char *) { return 0; }

} // extern "C"
