/*
 * Searches, checks and rewrites file paths in caller-supplied buffers. Results are assembled in
 * std::string and handed over by copyWhole, so one that does not fit gives null rather than a
 * shortened path. host_getExecPath ties the others together: a name with a slash is made absolute,
 * and a bare one is looked up along PATH. host_backupPath alone edits its argument in place.
 */
#include "platform/host.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies a result only when it fits whole: a cut path names another file.
char *copyWhole(std::string_view text, char *out, size_t size) {
    if (!out || text.size() + 1 > size) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// Follows symbolic links, so a link to a regular file counts and a directory does not.
bool isRegularFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

extern "C" {

// Returns the first directory in the colon-separated list that holds the name as a regular file.
// Permission to execute is not tested.
char *host_findPath(const char *name, const char *list, char *out, size_t size) {
    if (!name || !list || !out || size < 2) return nullptr;
    std::string_view rest(list);
    size_t nameLen = std::strlen(name);
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty element would make "/name"; it names no directory, so skip it.
        if (!dir.empty()) {
            bool slash = dir.back() == '/';
            size_t len = dir.size() + (slash ? 0 : 1) + nameLen;
            // A candidate may have at most size - 2 characters: 14 for size 16. A longer one ends
            // the whole search, even if a later directory would fit.
            if (len > size - 2) return nullptr;
            std::string candidate(dir);
            if (!slash) candidate += '/';
            candidate += name;
            if (isRegularFile(candidate)) return copyWhole(candidate, out, size);
        }
        if (colon == std::string_view::npos) return nullptr;
        rest.remove_prefix(colon + 1);
    }
}

// Each name must open for reading below the directory. A count of 0 or less succeeds without
// touching the disk.
bool host_checkDir(const char *directory, const char *const *names, int count) {
    if (!directory || (count > 0 && !names)) return false;
    for (int i = 0; i < count; ++i) {
        if (!names[i]) return false;
        std::string path(directory);
        path += '/';
        path += names[i];
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

// Resolves one link only: a target that is itself a link is not followed, and a path that is not a
// link is copied unchanged.
char *host_getRealPath(const char *path, char *out, size_t size) {
    if (!path || !out) return nullptr;
    struct stat st;
    if (lstat(path, &st) != 0) return nullptr;
    if (!S_ISLNK(st.st_mode)) return copyWhole(path, out, size);

    char target[PATH_MAX];
    ssize_t n = readlink(path, target, sizeof target);
    // A target that fills the buffer may have been cut: refuse it.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return nullptr;
    std::string_view link(target, static_cast<size_t>(n));
    if (link.front() == '/') return copyWhole(link, out, size);

    // A relative target counts from the link's own directory: /a/b pointing to ../c gives /a/../c,
    // with the dots left in.
    std::string result(path);
    size_t slash = result.find_last_of('/');
    if (slash == std::string::npos)
        result.clear();
    else
        result.resize(slash + 1);
    result += link;
    return copyWhole(result, out, size);
}

// Cuts the last component off and returns the new end of the string, not its start. "/usr/lib/"
// becomes "/usr", with the result at index 4. The root alone gives null.
char *host_backupPath(char *path) {
    if (!path) return nullptr;
    size_t len = std::strlen(path);
    if (len == 1 && path[0] == '/') return nullptr;
    if (len > 0 && path[len - 1] == '/') path[--len] = '\0';
    char *slash = std::strrchr(path, '/');
    if (!slash) {
        path[0] = '\0';
        return path;
    }
    // Directly below the root the slash itself must stay: "/usr" becomes "/", not an empty string.
    char *cut = slash == path ? slash + 1 : slash;
    *cut = '\0';
    return cut;
}

// Works on the text alone, so the path need not exist and links are not resolved. From /home/u,
// "../x/./y" gives /home/x/y.
char *host_getAbsPath(const char *path, char *out, size_t size) {
    if (!path || !out) return nullptr;
    std::string base;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return nullptr;
        base = cwd;
    }
    std::string result;
    auto appendParts = [&result](std::string_view text) {
        while (!text.empty()) {
            size_t slash = text.find('/');
            std::string_view part = text.substr(0, slash);
            if (part == "..") {
                // Drops the last part along with its slash; on an empty result ".." changes
                // nothing, so the path cannot climb above the root.
                size_t last = result.find_last_of('/');
                result.resize(last == std::string::npos ? 0 : last);
            } else if (!part.empty() && part != ".") {
                result += '/';
                result += part;
            }
            if (slash == std::string_view::npos) break;
            text.remove_prefix(slash + 1);
        }
    };
    appendParts(base);
    appendParts(path);
    // Parts bring their own leading slash, so an empty result stands for the root.
    if (result.empty()) result.push_back('/');
    return copyWhole(result, out, size);
}

char *host_getExecPath(const char *name, char *out, size_t size) {
    if (!name || !out) return nullptr;
    if (std::strchr(name, '/')) return host_getAbsPath(name, out, size);
    char list[1024];
    // A PATH of 1024 characters or more does not fit with its terminator, and the lookup then
    // fails.
    if (!host_getEnvVar("PATH", list, sizeof list)) return nullptr;
    return host_findPath(name, list, out, size);
}

} // extern "C"
