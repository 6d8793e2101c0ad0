/*
 * Implements the scratch directory, the scoped variable and the forked check. The two classes undo
 * in their destructors what their constructors did, while runInChild brings the check's text back
 * over a pipe.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qzhostXXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer. On failure path_ stays
    // empty and the destructor removes nothing.
    char *made = mkdtemp(tmpl.data());
    if (made) path_ = made;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Leave nothing read-only behind that would stop the removal.
    for (auto &entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::writeFile(const std::string &name, const std::string &content) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << content;
}

void TempDir::makeDir(const std::string &name) const { std::filesystem::create_directories(*this / name); }

ScopedEnv::ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
    // Copied, because a later setenv may invalidate getenv's pointer.
    if (const char *old = std::getenv(name)) saved_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        setenv(name_.c_str(), saved_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string runInChild(const std::function<std::string()> &check) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    std::fflush(nullptr); // nothing buffered may be written twice
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string result = check();
        ssize_t ignored = write(fds[1], result.data(), result.size());
        (void)ignored;
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(0);
    }
    // Until the parent's write end is closed, read would never report the end.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading, or a child blocked on a full pipe would never end.
    waitpid(pid, &status, 0);
    // Makes the text non-empty, so a crash cannot pass.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (child ended abnormally)";
    return out;
}
