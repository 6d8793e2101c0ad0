// The advisory lock that every read-modify-write of a configuration file
// holds, so that two of our programs (qzcmgr, qzctl, the agent) saving the
// same file at once cannot lose each other's changes. The lock is an flock
// on FILE.lock beside the file the path leads to (mode 0600, left in place).
// Readers take no lock: a rewrite replaces the file whole.
//
// The lock is held per process and counted, so a save that holds it may
// call config functions that take it again. Main thread only.
#pragma once

#include <string>

namespace qz::config {

class IniFileLock {
public:
    // Waits a few seconds at most for another program to finish. A failure
    // is reported (E_CANNOT_LOCK_INI_FILE; E_CANNOT_WRITE_INI_FILE when the
    // path leads through another user's link) and Held() is false.
    explicit IniFileLock(const char *path);
    ~IniFileLock();
    IniFileLock(const IniFileLock &) = delete;
    IniFileLock &operator=(const IniFileLock &) = delete;

    bool Held() const { return held_; }
    // The file the path leads to, symbolic links followed: what to rewrite.
    const std::string &Target() const { return target_; }

private:
    bool held_ = false;
    std::string target_;
    std::string lockPath_;
};

// Test seam: how long a lock is waited for, in milliseconds; a negative
// value restores the default of 5 seconds.
void IniLockSetWait(int milliseconds);

} // namespace qz::config
