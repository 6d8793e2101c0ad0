// The file module ("VLMFILE"): open files and directory searches for the
// agent and the file launch. Records and find handles come from memory pool 1
// and are released by File_close and File_findClose, which also clear the
// caller's handle. Descriptors are close-on-exec.
//
// Result codes: 0 success; 1 open failed; 2 exclusive open or its lock failed;
// 3 read refused or failed; 4 write refused or incomplete; 5 seek failed;
// 6 delete failed; 7 truncate refused or failed; 12 no match, or the first
// cannot be examined; 13 no further match; 14 no find handle; 15 close failed;
// 16 size query failed; 17 directory creation failed; 18 directory removal
// failed; 19 short read; 20 free-space query failed; 21 the directory already
// exists; 22 the directory to remove does not exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glob.h>

extern "C" {

// Access (exactly one): read only, write only, read-write appending, read-write.
enum : uint32_t { FILE_ACCESS_READ = 1, FILE_ACCESS_WRITE = 2, FILE_ACCESS_APPEND = 4, FILE_ACCESS_READWRITE = 8 };
// Disposition (exactly one).
enum : uint32_t { FILE_CREATE_NEW = 1, FILE_CREATE_ALWAYS = 2, FILE_OPEN_EXISTING = 4, FILE_OPEN_ALWAYS = 8 };
// Seek origin (exactly one).
enum : uint32_t { FILE_SEEK_START = 1, FILE_SEEK_CURRENT = 2, FILE_SEEK_END = 4 };
// Find attributes.
enum : uint16_t { FILE_ATTR_READONLY = 1, FILE_ATTR_DIRECTORY = 8 };

struct FileRecord {
    int32_t descriptor;
    uint16_t accessFlags;   // the open() access bits
    uint16_t creationFlags; // the open() creation bits
    uint8_t readOnly;       // writes refused
    uint8_t writeOnly;      // reads refused
    uint8_t locked;         // a whole-file lock is held
};

struct FileFindHandle {
    glob_t matches;
    int32_t position; // -1: no result held
};

// Dates are seconds since 1980-01-02 (the Unix time less 315619200).
struct FileFindInfo {
    uint32_t size;
    uint16_t attributes;
    uint32_t modificationDate;
    uint32_t accessDate;
    char name[4096]; // last component of the match
};

typedef int32_t (*File_openFn)(const char *path, uint32_t access, uint32_t disposition, uint32_t share,
                               FileRecord **outFile);

// The table in its fixed slot order.
struct FileCallTable {
    File_openFn File_open;
    File_openFn File_openExclusive;
    int32_t (*File_read)(FileRecord *file, uint32_t size, uint32_t *outCount, void *buffer);
    int32_t (*File_write)(FileRecord *file, uint32_t size, uint32_t *outCount, const void *data);
    int32_t (*File_seek)(FileRecord *file, int64_t offset, uint32_t origin);
    int32_t (*File_delete)(const char *path);
    int32_t (*File_truncate)(FileRecord *file, uint32_t n);
    int32_t (*File_setDate)(const char *path, uint32_t date);
    int32_t (*File_getDate)(const char *path, uint32_t *outDate);
    int32_t (*File_setAttributes)(const char *path, uint16_t attributes);
    int32_t (*File_getAttributes)(const char *path, uint16_t *outAttributes);
    int32_t (*File_findFirst)(const char *pattern, FileFindHandle **outHandle, FileFindInfo *info);
    int32_t (*File_findNext)(FileFindHandle *handle, FileFindInfo *info);
    int32_t (*File_findClose)(FileFindHandle **handle);
    int32_t (*File_close)(FileRecord **file);
    int32_t (*File_getSize)(FileRecord *file, uint32_t *outSize);
    int32_t (*File_makeDirectory)(const char *path);
    int32_t (*File_removeDirectory)(const char *path);
    int32_t (*File_getFreeDiskSpace)(const char *path, uint32_t *outHigh, uint32_t *outLow);
};

// Taken from the registry with "use"; null until then.
extern const FileCallTable *g_pFileCallTable;

// Register and unregister "VLMFILE" (no-ops returning 0 without a registry).
int32_t File_load(void);
int32_t File_unload(void);

// `share` is ignored. New files get mode 0666 less the umask.
int32_t File_open(const char *path, uint32_t access, uint32_t disposition, uint32_t share, FileRecord **outFile);
// As File_open, then a whole-file lock taken without waiting (a read lock for
// a read-only file). The lock is per open file, so it also keeps out a second
// exclusive open in this process.
int32_t File_openExclusive(const char *path, uint32_t access, uint32_t disposition, uint32_t share,
                           FileRecord **outFile);
// 0 when `size` bytes were read, 19 with the count when fewer were there.
int32_t File_read(FileRecord *file, uint32_t size, uint32_t *outCount, void *buffer);
int32_t File_write(FileRecord *file, uint32_t size, uint32_t *outCount, const void *data);
int32_t File_seek(FileRecord *file, int64_t offset, uint32_t origin);
int32_t File_delete(const char *path);
// Cuts n bytes off the end of the file.
int32_t File_truncate(FileRecord *file, uint32_t n);
// Kept for the table's callers; they change and report nothing.
int32_t File_setDate(const char *path, uint32_t date);
int32_t File_getDate(const char *path, uint32_t *outDate);
int32_t File_setAttributes(const char *path, uint16_t attributes);
int32_t File_getAttributes(const char *path, uint16_t *outAttributes);
// Shell-pattern search. Only the last component is a pattern: the directory
// before it is taken literally, whatever characters its name holds. On 12 no
// handle is returned.
int32_t File_findFirst(const char *pattern, FileFindHandle **outHandle, FileFindInfo *info);
int32_t File_findNext(FileFindHandle *handle, FileFindInfo *info);
int32_t File_findClose(FileFindHandle **handle);
int32_t File_close(FileRecord **file);
int32_t File_getSize(FileRecord *file, uint32_t *outSize);
// Creates every missing directory of the path with mode 0755 less the umask.
int32_t File_makeDirectory(const char *path);
int32_t File_removeDirectory(const char *path);
// Free bytes for this user (all free blocks for the superuser) as two words.
int32_t File_getFreeDiskSpace(const char *path, uint32_t *outHigh, uint32_t *outLow);

} // extern "C"
