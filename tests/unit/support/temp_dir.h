// A scratch directory removed with everything in it at the end of its scope,
// and whole-file reads and writes.
#pragma once

#include <string>

namespace qztest {

class TempDir {
public:
    // Made under the temporary directory with the prefix and a unique tail;
    // path() is empty when it could not be made.
    explicit TempDir(const char *prefix = "qztest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    void writeFile(const std::string &name, const std::string &content) const;
    void makeDir(const std::string &name) const;
    // Removes the tree now; false when some of it stayed.
    bool remove();

private:
    std::string path_;
};

// False when the file cannot be opened; a read error ends the text there.
bool ReadWholeFile(const std::string &path, std::string *text);
// Creates or truncates the file (mode 0644 when made); false on any failure.
bool WriteWholeFile(const std::string &path, const std::string &bytes);

} // namespace qztest
