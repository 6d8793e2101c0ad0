// The one-pass floor for listing and showing saved connections: one read of
// appsrv.ini into one buffer, lines split in place, the ApplicationServers
// keys sorted ignoring case, and one named section's key lines. Nothing of
// the program is used; it is what any reader of the file must at least do.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace floorscan {

inline bool ReadAll(const char *path, std::string *out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    out->resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    while (have < out->size()) {
        ssize_t n = read(fd, out->data() + have, out->size() - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(have);
    return true;
}

struct Folded {
    size_t operator()(std::string_view s) const {
        size_t h = 1469598103934665603ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(c | 0x20)) * 1099511628211ull;
        return h;
    }
    bool operator()(std::string_view a, std::string_view b) const {
        return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
    }
};

// The sorted names, then the named section's lines, to out; the number of
// names.
inline size_t ListAndShow(std::string_view text, std::string_view wanted, FILE *out) {
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, size_t, Folded, Folded> sections;
    bool inServers = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line[0] == '[') {
            std::string_view name = line.substr(1, line.find(']') - 1);
            sections.emplace(name, pos);
            inServers = name == "ApplicationServers";
        } else if (inServers) {
            size_t eq = line.find('=');
            if (eq != std::string_view::npos && eq > 0) names.push_back(line.substr(0, eq));
        }
    }
    std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        int c = strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c ? c < 0 : a.size() < b.size();
    });
    for (std::string_view n : names) std::fprintf(out, "%.*s\n", static_cast<int>(n.size()), n.data());
    auto it = sections.find(wanted);
    if (it != sections.end()) {
        for (size_t pos = it->second; pos < text.size() && text[pos] != '[';) {
            size_t lf = text.find('\n', pos);
            size_t end = lf == std::string_view::npos ? text.size() : lf;
            std::fprintf(out, "%.*s\n", static_cast<int>(end - pos), text.data() + pos);
            pos = end + 1;
        }
    }
    return names.size();
}

} // namespace floorscan
