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

// Reads the whole file into *text. The file is opened without blocking and
// must be a regular file, so that a FIFO or a device in its place fails at
// once instead of hanging. A NUL byte ends its line's text: the rest of that
// line is dropped, and nulLine (when given) receives the number of the first
// such line, counted from 1 (0: the file is text). False when it cannot be
// read; *error is then the errno, or kNotRegularFile. info, when given,
// receives the file's status.
bool ReadTextFile(const char *path, std::string *text, int *error = nullptr, struct stat *info = nullptr,
                  size_t *nulLine = nullptr);
// What ReadTextFile does to a text with NUL bytes: drops every byte from a
// NUL to the end of its line. The number of the first such line, or 0.
size_t CutTextAtNuls(std::string *text);
// ReadTextFile's error for a path that names no regular file.
constexpr int kNotRegularFile = -1;
// A short reason for a ReadTextFile error, for reports.
const char *ReadErrorText(int error);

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
