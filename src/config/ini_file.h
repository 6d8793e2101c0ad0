// INI files on disk: loading one section, and the two whole-file rewrites.
//
// A rewrite changes only what it is asked to: the preamble, comments, other
// sections, later copies of a section and blocks under an empty "[]" header
// are copied byte for byte, line ends included. It holds the file's lock
// (config/ini_lock.h) from reading the file to replacing it, and leaves the
// file wholly old or wholly new whenever the process dies: the new text is
// written completely to a temporary file (the path plus a counter from 0 to
// 99 in hexadecimal, created exclusively with mode 0600; any left by a save
// that died are removed first), synced, given the original's mode and group,
// and renamed over the file a symbolic link leads to; the directory is then
// synced. Only a file that belongs to the administrator while we are not the
// administrator is copied back in place instead (the rename would take it
// over); should that copy fail part-way, the complete temporary file takes
// its place. Only existing regular files are rewritten; files and links of
// another user, and files holding NUL bytes, are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "config/ini_section.h"

extern "C" {

// The first section called name (the locale's encoding; compared ignoring
// case, across encodings), or null. With reportErrors, a file that cannot be
// read is reported as E_CANNOT_READ_INI_FILE and a missing section as
// E_MISSING_INI_SECTION, both fatal.
IniSection *LoadINIFileSection(const char *path, const char *name, int reportErrors);
// Replaces the first file section of each given section's name by it (later
// copies stay) and appends the given sections the file lacks, each followed
// by an empty line. True on success; failures are reported
// (E_CSM_OPEN_ORIGINAL_INI_FAILED, E_CANNOT_WRITE_INI_FILE).
bool WriteSectionsToIniFile(const char *path, IniSection **sections, int count);
// Removes every section called name (the locale's encoding). True on success.
bool DeleteSectionofIniFile(const char *path, const char *name);

// The system calls a rewrite makes to change files; tests replace them to
// make one fail or to end the process there. Null members are the real
// calls; a null table restores them all.
struct IniFileIo {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*close)(int fd);
    int (*fsync)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
    int (*ftruncate)(int fd, off_t length);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
};
void IniSetFileIo(const IniFileIo *io);

} // extern "C"

namespace qz::config {
// The section loader and the two rewrites on a file's text in memory, as
// the file functions apply them (for fuzzing and tests). The text must have
// had its NULs cut (ReadTextFile) for the rewrites to keep it whole.
IniSection *LoadINISectionFromText(std::string_view file, const char *name);
std::string RewriteINIText(std::string_view file, IniSection **sections, int count);
std::string DeleteINISectionText(std::string_view file, const char *name);

// The names of the file's sections in file order, as written (the locale's
// encoding). False when the file cannot be read.
bool ListINIFileSections(const char *path, std::vector<std::string> *names);
} // namespace qz::config
