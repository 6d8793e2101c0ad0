/* LD_PRELOAD shim: statvfs of one directory answers figures the test chose,
 * so that disk sizes (including ones over 100 GiB) can be shown without such
 * a disk. QZ_FAKE_FS_DIR names the directory (paths inside it match too);
 * QZ_FAKE_FS_TOTAL_MB and QZ_FAKE_FS_AVAIL_MB give its sizes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

static int matches(const char *path) {
    const char *dir = getenv("QZ_FAKE_FS_DIR");
    if (!dir || !*dir || !path) return 0;
    size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

static void fill(struct statvfs *out) {
    unsigned long long total = strtoull(getenv("QZ_FAKE_FS_TOTAL_MB") ? getenv("QZ_FAKE_FS_TOTAL_MB") : "0", 0, 10);
    unsigned long long avail = strtoull(getenv("QZ_FAKE_FS_AVAIL_MB") ? getenv("QZ_FAKE_FS_AVAIL_MB") : "0", 0, 10);
    memset(out, 0, sizeof *out);
    out->f_bsize = out->f_frsize = 4096;
    out->f_blocks = total * 256;
    out->f_bfree = out->f_bavail = avail * 256;
}

int statvfs(const char *path, struct statvfs *out) {
    if (matches(path)) {
        fill(out);
        return 0;
    }
    int (*real)(const char *, struct statvfs *) = (int (*)(const char *, struct statvfs *))dlsym(RTLD_NEXT, "statvfs");
    return real ? real(path, out) : -1;
}

int statvfs64(const char *path, struct statvfs64 *out) {
    if (matches(path)) {
        fill((struct statvfs *)out);
        return 0;
    }
    int (*real)(const char *, struct statvfs64 *) =
        (int (*)(const char *, struct statvfs64 *))dlsym(RTLD_NEXT, "statvfs64");
    return real ? real(path, out) : -1;
}
