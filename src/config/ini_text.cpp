#include "config/ini_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qz::config {

bool ReadTextFile(const char *path, std::string *text, int *error, struct stat *info) {
    int unused;
    if (!error) error = &unused;
    *error = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    if (info && fstat(fd, info) != 0) {
        *error = errno;
        close(fd);
        return false;
    }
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
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text->find('\0') == std::string::npos;
}

std::vector<IniLine> SplitIniLines(std::string_view file) {
    std::vector<IniLine> lines;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t lf = file.find('\n', pos);
        size_t end = lf == std::string_view::npos ? file.size() : lf;
        size_t next = lf == std::string_view::npos ? file.size() : lf + 1;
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
