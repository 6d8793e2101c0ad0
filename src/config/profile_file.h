// The file reader: key lookups in an INI file by path, through a per-process
// cache of whole files. Results are UTF-8. A file is read once and then
// answered from the cache for the rest of the process, even if it changes;
// a file that cannot be read (or converted) is not cached and is tried again
// on the next call. Main thread only.
#pragma once

extern "C" {

// With a key: its value (trimmed) in the first matching line of the section,
// else the default; at most size - 1 bytes; result: the bytes written.
// Without a key: the section's keys as a double-NUL-terminated list; result:
// its length without the final NUL (size - 2 when the list was cut).
int GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *out, int size,
                            const char *path);
int GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *path);
bool GetPrivateProfileBool(const char *section, const char *key, bool defaultValue, const char *path);
// Line lineNumber (from 1) of the cached file, blank lines not counted.
// Result: the bytes copied with the NUL, size when the line was cut, 0 when
// there is no such line or file.
int ReadOneLine(const char *path, int lineNumber, char *out, int size);

// Forgets every cached file (for tests that read many files in one process).
void ProfileFileCacheClear(void);

} // extern "C"
