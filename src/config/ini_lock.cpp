#include "config/ini_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/ini_target.h"
#include "platform/report.h"

namespace qz::config {
namespace {

constexpr int kDefaultWaitMs = 5000;
int g_waitMs = kDefaultWaitMs;

struct HeldLock {
    int fd;
    int depth;
    pid_t owner; // a forked child inherits the table, not the lock
};
// Locks this process holds, by lock-file path: flock would make a second
// open of the same lock file wait for the first.
std::map<std::string, HeldLock> &HeldLocks() {
    static std::map<std::string, HeldLock> *held = new std::map<std::string, HeldLock>();
    return *held;
}

long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Opens (creating it, 0600) the lock file; -1 with errno set on failure.
int OpenLockFile(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // The umask may have taken bits away; never more than 0600.
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != 0600) fchmod(fd, 0600);
    return fd;
}

// Takes the lock, polling: the wait is short and bounded, and a blocking
// flock could not be given a time limit without a signal.
bool Acquire(int fd) {
    long deadline = NowMs() + g_waitMs;
    long pause = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        long left = deadline - NowMs();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        long ms = pause < left ? pause : left;
        struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
        if (pause < 20) pause *= 2;
    }
}

} // namespace

void IniLockSetWait(int milliseconds) { g_waitMs = milliseconds < 0 ? kDefaultWaitMs : milliseconds; }

IniFileLock::IniFileLock(const char *path) {
    if (!path || !*path) return;
    std::string refusal;
    if (!ResolveIniTarget(path, &target_, &refusal)) {
        host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, path, refusal.c_str());
        return;
    }
    std::string lockPath = target_ + ".lock";
    auto it = HeldLocks().find(lockPath);
    if (it != HeldLocks().end() && it->second.owner != getpid()) {
        // Our parent's: closing our copy leaves its lock alone, unlocking would not.
        close(it->second.fd);
        HeldLocks().erase(it);
        it = HeldLocks().end();
    }
    if (it != HeldLocks().end()) {
        ++it->second.depth;
        lockPath_ = lockPath;
        held_ = true;
        return;
    }
    int fd = OpenLockFile(lockPath);
    if (fd < 0) {
        int error = errno;
        host_error(E_CANNOT_LOCK_INI_FILE, REPORT_CANCEL, path, std::strerror(error));
        return;
    }
    if (!Acquire(fd)) {
        int error = errno;
        close(fd);
        host_error(E_CANNOT_LOCK_INI_FILE, REPORT_CANCEL, path,
                   error == EWOULDBLOCK ? "another program is still changing it" : std::strerror(error));
        return;
    }
    HeldLocks().emplace(lockPath, HeldLock{fd, 1, getpid()});
    lockPath_ = lockPath;
    held_ = true;
}

IniFileLock::~IniFileLock() {
    if (!held_) return;
    auto it = HeldLocks().find(lockPath_);
    if (it == HeldLocks().end() || it->second.owner != getpid() || --it->second.depth > 0) return;
    // Unlocked before the close: a child forked meanwhile shares the
    // descriptor, and the lock must not live on in it.
    flock(it->second.fd, LOCK_UN);
    close(it->second.fd);
    HeldLocks().erase(it);
}

} // namespace qz::config
