// INI files on disk: loading one section, and the two whole-file rewrites.
//
// A rewrite changes only what it is asked to: the preamble, comments, other
// sections, later copies of a section and blocks under an empty "[]" header
// are copied byte for byte, line ends included. The new text is first written
// completely to a temporary file (the path plus a counter from 0 to 99 in hexadecimal,
// created exclusively with mode 0600), then copied back into the original so
// that the original keeps its inode, owner and mode. Should that copy-back
// fail part-way, the complete temporary file is renamed over the original
// instead, so the original is never left half written. Only files that exist
// are rewritten; a file holding NUL bytes is not text and is left alone.
#pragma once

#include <cstddef>
#include <string>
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

// The system calls a rewrite makes on its files; tests replace them to make
// a write, a reopen or a close fail. Null restores the real ones.
struct IniFileIo {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*close)(int fd);
};
void IniSetFileIo(const IniFileIo *io);

} // extern "C"

namespace qz::config {
// The names of the file's sections in file order, as written (the locale's
// encoding). False when the file cannot be read or is not text.
bool ListINIFileSections(const char *path, std::vector<std::string> *names);
} // namespace qz::config
