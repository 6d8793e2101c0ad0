// INI files as text: the one whole-file read and the one cut into lines and
// section blocks that the section loader, the rewrites, the file reader and
// the model's snapshot all go by, so that they agree on every file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace qz::config {

// Reads the whole file into *text. False when it cannot be read (*error: the
// errno) or holds a NUL byte and so is not text (*error: 0). info, when
// given, receives the file's status.
bool ReadTextFile(const char *path, std::string *text, int *error = nullptr, struct stat *info = nullptr);

// One line of a file: its text without the line end ("\n", or "\r\n"), where
// it begins and where the next line starts.
struct IniLine {
    std::string_view text;
    size_t begin;
    size_t next;
    bool crlf;
};
std::vector<IniLine> SplitIniLines(std::string_view file);

// A line whose first non-blank is "[" ends the block before it, even when it
// names no section.
bool OpensBlock(std::string_view line);
// The text after "[" and its blanks up to the first "]", trailing blanks
// removed; empty for a line that is not a section header.
std::string_view HeaderName(std::string_view line);

} // namespace qz::config
