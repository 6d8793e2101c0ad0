// A private installation root and HOME per test, a recorder of the reports
// the model makes, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Report {
    int code;
    std::string text1, text2;
};

class ModelTest : public ::testing::Test {
public:
    static std::vector<Report> reports;

protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return root_ + "/config/" + name; }
    static std::string ReadFile(const std::string &path);
    static void WriteFile(const std::string &path, const std::string &text);
    static bool Exists(const std::string &path);
    // Sets the file's modification time far in the past, to see whether a
    // later call rewrote it.
    static void Age(const std::string &path);
    static bool Aged(const std::string &path);
    // The keys and values of a section as the file holds them, in order.
    static std::vector<std::pair<std::string, std::string>> Keys(const std::string &file, const std::string &section);
    // The section's text, header included, up to the next header.
    static std::string SectionText(const std::string &file, const std::string &section);

    bool Reported(int code) const;
    std::string root_;

private:
    std::unique_ptr<qztest::TempDir> dir_;
    std::optional<qztest::ScopedEnv> home_;
};
