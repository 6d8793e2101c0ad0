// Helpers shared by the host tests: a scratch directory, an environment
// variable restored on scope exit, and a check run in a forked child.
#pragma once

#include <functional>
#include <optional>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    void writeFile(const std::string &name, const std::string &content) const;
    void makeDir(const std::string &name) const;

private:
    std::string path_;
};

class ScopedEnv {
public:
    // Sets (or, with no value, unsets) a variable until the end of the scope.
    ScopedEnv(const char *name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Runs `check` in a forked child and returns what it reported: an empty text
// means it passed. Whatever the child changes (environment, namespaces,
// putenv'd memory) stays in the child.
std::string runInChild(const std::function<std::string()> &check);
