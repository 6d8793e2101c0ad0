// The path module ("VLMPATH"): native POSIX paths in fixed buffers of
// PATH_BUFFER_SIZE bytes (at most PATH_TEXT_MAX characters and the NUL).
// The DOS-style operations are kept for the agent's callers and convert
// nothing.
//
// Result codes: 0 success; 1 too long (append, combine, validate); 2 too long
// (copy); 4 too long (extract native); 5 too long or expansion failed (init
// from native); 6 too long (init from DOS); 7 no root component; 9 not inside
// the directory.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum : size_t { PATH_TEXT_MAX = 4095, PATH_BUFFER_SIZE = 4096 };

// The table in its fixed slot order.
struct PathCallTable {
    int32_t (*Path_initFromNative)(char *out, const char *native);
    int32_t (*Path_extractNative)(const char *path, char *out);
    int32_t (*Path_initFromDos)(char *out, const char *dos);
    int32_t (*Path_extractDos)(const char *path, char *out);
    int32_t (*Path_append)(char *path, const char *component);
    int32_t (*Path_copy)(char *dst, const char *src);
    int32_t (*Path_truncate)(char *path, int32_t n);
    int32_t (*Path_componentCount)(const char *path, int32_t *outCount);
    int32_t (*Path_extractComponent)(const char *path, int32_t index, char *out);
    int32_t (*Path_combine)(char *dst, const char *src);
    int32_t (*Path_validateParentDirectory)(const char *path, const char *directory);
};

// Taken from the registry with "use"; null until then.
extern const PathCallTable *g_pPathCallTable;

// Register and unregister "VLMPATH" (no-ops returning 0 without a registry).
int32_t Path_load(void);
int32_t Path_unload(void);

// Copies `native` into `out`, expanding $NAME variables.
int32_t Path_initFromNative(char *out, const char *native);
int32_t Path_extractNative(const char *path, char *out);
// Checks the length only; `out` is left as it was on success.
int32_t Path_initFromDos(char *out, const char *dos);
int32_t Path_extractDos(const char *path, char *out);
// Joins with exactly one "/"; the path is unchanged on failure.
int32_t Path_append(char *path, const char *component);
int32_t Path_copy(char *dst, const char *src);
// Removes the last n components; past the last one the root goes too.
int32_t Path_truncate(char *path, int32_t n);
// The root of an absolute path counts as a component; an empty path leaves
// the count as it was.
int32_t Path_componentCount(const char *path, int32_t *outCount);
// Index 0 is the root, 1.. count from the front, -1.. from the back; an index
// past either end gives the component at that end.
int32_t Path_extractComponent(const char *path, int32_t index, char *out);
int32_t Path_combine(char *dst, const char *src);
// 0 when `path` (which need not exist) lies inside `directory`, 9 when not,
// 1 on an error. Compared after resolving links, on whole components.
int32_t Path_validateParentDirectory(const char *path, const char *directory);

} // extern "C"
