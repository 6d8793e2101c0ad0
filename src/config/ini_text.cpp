/*
 * Loads a file whole and cuts it into lines and section headers. ReadTextFile passes what it read
 * through CutTextAtNuls; SplitIniLines then divides such a text, and OpensBlock and HeaderName
 * classify single lines. Lines and header names are views into the caller's text, which must
 * outlive them unchanged.
 */
#include "config/ini_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qz::config {

// The line feed ends the skipping before it is tested, so it is kept and line numbers stay the
// same: "a", "b", NUL, "c", line feed, "d" becomes "ab", line feed, "d", and the result is 1.
size_t CutTextAtNuls(std::string *text) {
    size_t first = text->find('\0');
    if (first == std::string::npos) return 0;
    size_t line = 1;
    for (size_t i = 0; i < first; ++i)
        if ((*text)[i] == '\n') ++line;
    std::string kept;
    kept.reserve(text->size());
    bool skipping = false;
    for (char c : *text) {
        if (c == '\n') skipping = false;
        else if (c == '\0') skipping = true;
        if (!skipping) kept.push_back(c);
    }
    text->swap(kept);
    return line;
}

const char *ReadErrorText(int error) {
    // Tested first because this value is no errno that strerror could explain.
    if (error == kNotRegularFile) return "it is not a regular file";
    return error ? std::strerror(error) : "";
}

bool ReadTextFile(const char *path, std::string *text, int *error, struct stat *info, size_t *nulLine) {
    int unused;
    if (!error) error = &unused;
    *error = 0;
    if (nulLine) *nulLine = 0;
    // Without O_NONBLOCK a FIFO would wait here for a writer for ever.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    struct stat st;
    // The open descriptor is examined, not the path, so the file checked is the very one read.
    if (fstat(fd, &st) != 0) {
        *error = errno;
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = kNotRegularFile;
        close(fd);
        return false;
    }
    if (info) *info = st;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            close(fd);
            return false;
        }
        if (n == 0) break;
        // Appends without clearing, so the caller should pass an empty string; after a read error
        // it may hold part of the file.
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t line = CutTextAtNuls(text);
    if (nulLine) *nulLine = line;
    return true;
}

std::vector<IniLine> SplitIniLines(std::string_view file) {
    std::vector<IniLine> lines;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t lf = file.find('\n', pos);
        size_t end = lf == std::string_view::npos ? file.size() : lf;
        size_t next = lf == std::string_view::npos ? file.size() : lf + 1;
        // A carriage return is stripped only before a line feed; on a last line without one it
        // stays in the text. For "a", CR, LF, "b" the first line has begin 0 and next 3.
        bool crlf = lf != std::string_view::npos && end > pos && file[end - 1] == '\r';
        lines.push_back({file.substr(pos, end - pos - (crlf ? 1 : 0)), pos, next, crlf});
        pos = next;
    }
    return lines;
}

bool OpensBlock(std::string_view line) {
    size_t i = line.find_first_not_of(" \t");
    return i != std::string_view::npos && line[i] == '[';
}

// "[ a ] x" gives "a", and a missing "]" takes the rest of the line. "[]" gives an empty name too,
// so ask OpensBlock whether a block begins.
std::string_view HeaderName(std::string_view line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] != '[') return {};
    std::string_view rest = line.substr(i + 1);
    size_t b = rest.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    rest = rest.substr(b);
    rest = rest.substr(0, rest.find(']'));
    size_t e = rest.find_last_not_of(" \t");
    return e == std::string_view::npos ? std::string_view{} : rest.substr(0, e + 1);
}

} // namespace qz::config
