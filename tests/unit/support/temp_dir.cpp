/*
 * Makes a uniquely named scratch directory, resolves names against it and deletes the tree on
 * request or at destruction. An empty path_ marks an object that owns nothing, either because
 * creation failed or because remove has run. The whole-file helpers use plain descriptors and can
 * be called without a TempDir.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qztest {

TempDir::TempDir(const char *prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    if (char *made = mkdtemp(tmpl.data())) path_ = made;
}

TempDir::~TempDir() { remove(); }

bool TempDir::remove() {
    if (path_.empty()) return true;
    std::error_code ec;
    // Leave nothing read-only behind that would stop the removal.
    for (auto &entry : std::filesystem::recursive_directory_iterator(path_, ec))
        if (!entry.is_symlink(ec)) // a link's target is not ours to change
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
    // Each call overwrites ec, so the verdict rests on whether the directory still exists, not on
    // what remove_all reported.
    bool gone = !std::filesystem::exists(path_, ec) && !ec;
    path_.clear();
    return gone;
}

void TempDir::writeFile(const std::string &name, const std::string &content) const {
    WriteWholeFile(*this / name, content);
}

void TempDir::makeDir(const std::string &name) const { std::filesystem::create_directories(*this / name); }

bool ReadWholeFile(const std::string &path, std::string *text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n;
    // Text is appended, so what the caller's string already held stays in front.
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The close comes first so that the descriptor is released even after a failed write, and its
    // own error counts as failure.
    return close(fd) == 0 && ok;
}

} // namespace qztest
