// Shared pieces of the configuration tests: a scratch installation root with
// the conversion library in it, a report recorder, files, and a way to run a
// check under another locale in a child process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace cfgtest {

struct Reported {
    int code;
    int flags;
    std::string text1, text2;
};
// Everything reported since the last clear.
std::vector<Reported> &Reports();
void ClearReports();
int CountReports(int code);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
bool Exists(const std::string &path);

// A fresh directory that is also the installation root (GLYPHCONV.DLL linked
// in), with the recorder installed as the report sink.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Only valid from SetUp on: before it there is no directory.
    std::string Path(const std::string &name) const;
    // Files of the directory other than those named.
    std::vector<std::string> OtherFiles(const std::vector<std::string> &expected) const;
    std::unique_ptr<qztest::TempDir> dir_;
};

// Runs check in a forked child under the locale; the child's result (empty
// for success, else what went wrong) comes back through a pipe.
std::string InLocale(const char *locale, const std::function<std::string()> &check);

// A byte string from a literal, embedded NULs included.
template <size_t N> std::string Bytes(const char (&literal)[N]) { return std::string(literal, N - 1); }

} // namespace cfgtest
