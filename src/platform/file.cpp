/*
 * Opens, locks, reads, writes and searches files through POSIX calls, and registers these
 * functions as a table under "VLMFILE". Both open calls go through openRecord, which hands out a
 * FileRecord whose readOnly, writeOnly and locked flags later steer reading, writing, truncating
 * and closing. A search begins with File_findFirst, whose handle holds the whole glob result;
 * File_findNext steps through it and File_findClose releases it. Failures come back as the result
 * codes listed in the header.
 */
#include "platform/file.h"

#include "platform/memory.h"
#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const FileCallTable *g_pFileCallTable = nullptr;

namespace {

// Filled by position, so the order must match FileCallTable. Several slots share a signature, such
// as File_open and File_openExclusive, and swapping those would still compile.
const FileCallTable kFileTable = {
    File_open,
    File_openExclusive,
    File_read,
    File_write,
    File_seek,
    File_delete,
    File_truncate,
    File_setDate,
    File_getDate,
    File_setAttributes,
    File_getAttributes,
    File_findFirst,
    File_findNext,
    File_findClose,
    File_close,
    File_getSize,
    File_makeDirectory,
    File_removeDirectory,
    File_getFreeDiskSpace,
};

constexpr int64_t kDateEpochOffset = 315619200;

// value & (value - 1) clears the lowest set bit, so it is zero for a single bit. With mask 15, 8
// passes, 6 fails (6 & 5 = 4) and 16 fails as outside the mask.
bool exactlyOneOf(uint32_t value, uint32_t mask) {
    return value != 0 && (value & (value - 1)) == 0 && (value & ~mask) == 0;
}

// Saturates instead of wrapping: a 5 GiB size is reported as 4294967295, not as 1 GiB.
uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

uint32_t toDate(time_t t) {
    // The subtraction is signed so that times before the offset can be seen as negative and become
    // 0; a Unix time of 315619260 gives 60.
    int64_t d = static_cast<int64_t>(t) - kDateEpochOffset;
    return d < 0 ? 0 : clamp32(static_cast<uint64_t>(d));
}

int32_t openRecord(const char *path, uint32_t access, uint32_t disposition, FileRecord **outFile) {
    if (!outFile) return 1;
    *outFile = nullptr;
    // 15 covers the four flag bits 1, 2, 4 and 8. Since just one of them can be set past this
    // point, the default branches below stand for FILE_ACCESS_READWRITE and FILE_OPEN_ALWAYS.
    if (!path || !exactlyOneOf(access, 15) || !exactlyOneOf(disposition, 15)) return 1;

    int accessBits = 0;
    switch (access) {
    case FILE_ACCESS_READ: accessBits = O_RDONLY; break;
    case FILE_ACCESS_WRITE: accessBits = O_WRONLY; break;
    case FILE_ACCESS_APPEND: accessBits = O_RDWR | O_APPEND; break;
    default: accessBits = O_RDWR; break;
    }
    int creationBits = 0;
    switch (disposition) {
    case FILE_CREATE_NEW: creationBits = O_CREAT | O_EXCL; break;
    case FILE_CREATE_ALWAYS: creationBits = O_CREAT | O_TRUNC; break;
    case FILE_OPEN_EXISTING: creationBits = 0; break;
    default: creationBits = O_CREAT; break;
    }

    void *block = nullptr;
    // The record is allocated before open(), so running out of memory neither creates nor
    // truncates a file and leaves no descriptor to close.
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(FileRecord), &block) != 0 || !block) return 1;
    auto *f = static_cast<FileRecord *>(block);
    f->descriptor = open(path, accessBits | creationBits | O_CLOEXEC, 0666);
    if (f->descriptor < 0) {
        Mem_free(MEM_POOL_DEFAULT, f);
        return 1;
    }
    f->accessFlags = static_cast<uint16_t>(accessBits);
    f->creationFlags = static_cast<uint16_t>(creationBits);
    // Append and read-write access leave both flags 0, which permits reads and writes alike.
    f->readOnly = access == FILE_ACCESS_READ;
    f->writeOnly = access == FILE_ACCESS_WRITE;
    *outFile = f;
    return 0;
}

// Open-file-description locks: held per open file, so that two exclusive
// opens in this process exclude each other too, and closing some other
// descriptor of the same file does not drop the lock.
bool setLock(int fd, short type) {
    // Zeroed because open-file-description locks require l_pid to be 0. A start and length of 0
    // cover the file to its end, however far it grows.
    struct flock lk {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

void fillInfo(const char *match, const struct stat &st, FileFindInfo *info) {
    if (!info) return;
    info->size = clamp32(static_cast<uint64_t>(st.st_size));
    uint16_t attributes = 0;
    // Judged by the mode bits alone: one write bit for owner, group or others is enough to clear
    // the attribute, whoever is asking.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTR_READONLY;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTR_DIRECTORY;
    info->attributes = attributes;
    // A zero time counts as unset and is replaced by the other one; if both are zero, toDate
    // yields 0.
    time_t modified = st.st_mtime ? st.st_mtime : st.st_atime;
    time_t accessed = st.st_atime ? st.st_atime : st.st_mtime;
    info->modificationDate = toDate(modified);
    info->accessDate = toDate(accessed);

    // Trailing slashes go first so that "/srv/logs/" gives "logs" rather than an empty name. The
    // root "/" is kept whole.
    std::string_view path(match);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
    // Cut to leave room for the NUL: at most 4095 bytes of the name are copied.
    size_t n = name.size() < sizeof info->name ? name.size() : sizeof info->name - 1;
    std::memcpy(info->name, name.data(), n);
    info->name[n] = '\0';
}

// Examines the match at `position`; false when it cannot be.
bool examine(FileFindHandle *h, FileFindInfo *info) {
    const char *match = h->matches.gl_pathv[h->position];
    struct stat st;
    // stat follows symbolic links, so size and attributes describe the target, and a dangling link
    // cannot be examined.
    if (stat(match, &st) != 0) return false;
    fillInfo(match, st, info);
    return true;
}

// The directory part of a pattern made literal for glob: folder names come
// from server data and must not widen the search.
std::string literalDirectory(std::string_view pattern) {
    size_t slash = pattern.find_last_of('/');
    if (slash == std::string_view::npos) return std::string(pattern);
    std::string out;
    out.reserve(pattern.size() + 8);
    for (char c : pattern.substr(0, slash)) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    out += pattern.substr(slash);
    return out;
}

} // namespace

extern "C" {

int32_t File_load(void) {
    if (!g_pLibMgrCallTable) return 0;
    return g_pLibMgrCallTable->LibMgrLoad("VLMFILE", nullptr, const_cast<FileCallTable *>(&kFileTable), nullptr);
}

int32_t File_unload(void) {
    if (!g_pLibMgrCallTable) return 0;
    return g_pLibMgrCallTable->LibMgrUnload("VLMFILE");
}

int32_t File_open(const char *path, uint32_t access, uint32_t disposition, uint32_t, FileRecord **outFile) {
    return openRecord(path, access, disposition, outFile);
}

int32_t File_openExclusive(const char *path, uint32_t access, uint32_t disposition, uint32_t, FileRecord **outFile) {
    if (openRecord(path, access, disposition, outFile) != 0) return 2;
    FileRecord *f = *outFile;
    // A read lock needs a readable descriptor and a write lock a writable one, hence the choice by
    // readOnly. On a conflict the call fails at once, and the record is undone here because the
    // caller gets no handle to close.
    if (!setLock(f->descriptor, f->readOnly ? F_RDLCK : F_WRLCK)) {
        close(f->descriptor);
        Mem_free(MEM_POOL_DEFAULT, f);
        *outFile = nullptr;
        return 2;
    }
    f->locked = 1;
    return 0;
}

int32_t File_read(FileRecord *file, uint32_t size, uint32_t *outCount, void *buffer) {
    if (outCount) *outCount = 0;
    if (!file || !buffer || file->writeOnly || size == 0) return 3;
    auto *p = static_cast<char *>(buffer);
    uint32_t done = 0;
    // One read() may deliver less than asked, so the loop goes on until the size is reached, the
    // file ends or an error occurs. Asking for 100 bytes with 60 left reads 60, then 0, and
    // returns 19 with a count of 60.
    while (done < size) {
        ssize_t n = read(file->descriptor, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // An error after some bytes have arrived is reported as a short read, so the caller
            // still learns how many are valid.
            if (done == 0) return 3;
            break;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (outCount) *outCount = done;
    return done == size ? 0 : 19;
}

int32_t File_write(FileRecord *file, uint32_t size, uint32_t *outCount, const void *data) {
    if (outCount) *outCount = 0;
    if (!file || file->readOnly || (size > 0 && !data)) return 4;
    auto *p = static_cast<const char *>(data);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = write(file->descriptor, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Bytes written before a failure stay in the file; outCount tells how many, along with
        // result 4. A size of 0 skips the loop and succeeds.
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (outCount) *outCount = done;
    return done == size ? 0 : 4;
}

int32_t File_seek(FileRecord *file, int64_t offset, uint32_t origin) {
    if (!file) return 5;
    int whence;
    switch (origin) {
    case FILE_SEEK_START: whence = SEEK_SET; break;
    case FILE_SEEK_CURRENT: whence = SEEK_CUR; break;
    case FILE_SEEK_END: whence = SEEK_END; break;
    default: return 5;
    }
    return lseek(file->descriptor, static_cast<off_t>(offset), whence) < 0 ? 5 : 0;
}

int32_t File_delete(const char *path) { return path && unlink(path) == 0 ? 0 : 6; }

int32_t File_truncate(FileRecord *file, uint32_t n) {
    if (!file || file->readOnly) return 7;
    struct stat st;
    if (fstat(file->descriptor, &st) != 0) return 7;
    // n is the amount to remove, not the new length: 1000 bytes less 300 leaves 700, and n at or
    // above the size empties the file. The file position does not move.
    off_t length = st.st_size > static_cast<off_t>(n) ? st.st_size - static_cast<off_t>(n) : 0;
    return ftruncate(file->descriptor, length) == 0 ? 0 : 7;
}

int32_t File_setDate(const char *, uint32_t) { return 0; }
int32_t File_getDate(const char *, uint32_t *) { return 0; }
int32_t File_setAttributes(const char *, uint16_t) { return 0; }
int32_t File_getAttributes(const char *, uint16_t *) { return 0; }

int32_t File_findFirst(const char *pattern, FileFindHandle **outHandle, FileFindInfo *info) {
    if (!outHandle) return 12;
    *outHandle = nullptr;
    if (!pattern) return 12;
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(FileFindHandle), &block) != 0 || !block) return 12;
    auto *h = static_cast<FileFindHandle *>(block);
    h->position = -1;
    std::string literal = literalDirectory(pattern);
    // Flags of 0 leave backslash escapes active, which literalDirectory depends on, and return the
    // matches sorted. The handle was zeroed, so globfree is also valid when nothing was found.
    if (glob(literal.c_str(), 0, nullptr, &h->matches) != 0 || h->matches.gl_pathc == 0) {
        globfree(&h->matches);
        Mem_free(MEM_POOL_DEFAULT, h);
        return 12;
    }
    h->position = 0;
    if (!examine(h, info)) {
        globfree(&h->matches);
        Mem_free(MEM_POOL_DEFAULT, h);
        return 12;
    }
    *outHandle = h;
    return 0;
}

int32_t File_findNext(FileFindHandle *handle, FileFindInfo *info) {
    if (!handle || handle->position < 0) return 13;
    // With 3 matches the positions run from 0 to 2. At 2 the call returns 13 without moving, so
    // repeating it gives the same answer.
    if (static_cast<size_t>(handle->position) + 1 >= handle->matches.gl_pathc) return 13;
    ++handle->position;
    return examine(handle, info) ? 0 : 13;
}

int32_t File_findClose(FileFindHandle **handle) {
    if (!handle || !*handle) return 14;
    globfree(&(*handle)->matches);
    Mem_free(MEM_POOL_DEFAULT, *handle);
    *handle = nullptr;
    return 0;
}

int32_t File_close(FileRecord **file) {
    if (!file || !*file) return 15;
    FileRecord *f = *file;
    int32_t rc = 0;
    // The lock belongs to the open file, so a duplicated or inherited descriptor would keep it
    // alive after close(); unlocking explicitly ends it now.
    if (f->locked && !setLock(f->descriptor, F_UNLCK)) rc = 15;
    // Linux releases the descriptor even when close() is interrupted, so EINTR counts as closed
    // and is not retried. The record is freed and the caller's handle cleared even if 15 is
    // returned.
    if (close(f->descriptor) != 0 && errno != EINTR) rc = 15;
    Mem_free(MEM_POOL_DEFAULT, f);
    *file = nullptr;
    return rc;
}

int32_t File_getSize(FileRecord *file, uint32_t *outSize) {
    struct stat st;
    if (!file || !outSize || fstat(file->descriptor, &st) != 0) return 16;
    *outSize = clamp32(static_cast<uint64_t>(st.st_size));
    return 0;
}

int32_t File_makeDirectory(const char *path) {
    if (!path || !*path) return 17;
    std::string_view rest(path);
    std::string prefix = rest.front() == '/' ? "/" : "";
    bool createdAny = false;
    bool any = false;
    // Takes one component per turn and grows prefix with it: "/srv//a/" tries "/srv", then
    // "/srv/a", with empty parts skipped. Directories made before a failure are left in place.
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty()) continue;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        prefix += part;
        any = true;
        struct stat st;
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return 17;
            continue;
        }
        if (mkdir(prefix.c_str(), 0755) != 0) {
            // Someone else may have made it in between.
            if (errno != EEXIST || stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 17;
            continue;
        }
        createdAny = true;
    }
    // Reached without a component when the path is nothing but slashes, so the path itself is
    // checked and "/" gives 21.
    if (!any) {
        struct stat st;
        return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 21 : 17;
    }
    return createdAny ? 0 : 21;
}

int32_t File_removeDirectory(const char *path) {
    if (!path) return 18;
    // rmdir removes empty directories only; one with contents gives 18.
    if (rmdir(path) == 0) return 0;
    return errno == ENOENT ? 22 : 18;
}

int32_t File_getFreeDiskSpace(const char *path, uint32_t *outHigh, uint32_t *outLow) {
    struct statvfs vfs;
    if (!path || statvfs(path, &vfs) != 0) return 20;
    // statvfs counts blocks in units of f_frsize; f_bsize serves as a fallback when that is 0.
    uint64_t blockSize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    // Multiplied in 64 bits: 1179648 blocks of 4096 bytes make 4831838208, returned as high word 1
    // and low word 536870912.
    uint64_t bytes = blocks * blockSize;
    // Both words: a high word of 0 would shrink a 4.5 GiB disk to 0.5 GiB.
    if (outHigh) *outHigh = static_cast<uint32_t>(bytes >> 32);
    if (outLow) *outLow = static_cast<uint32_t>(bytes);
    return 0;
}

} // extern "C"
