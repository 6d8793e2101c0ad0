/*
 * Starts a private Xvfb for a test and stops it with the object. The first server creates an
 * authority file that later ones in the process share; each server then picks a free display and
 * reports its number through a pipe. The constructor waits for that number, and display_ is set
 * only once it has arrived. Process ids recorded at creation keep forked children from removing
 * the file or stopping the server.
 */
#include "support/xvfb_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qztest {
namespace {

constexpr int kStartMs = 15000;
constexpr int kStopMs = 5000;
constexpr unsigned kFamilyLocal = 256;

struct Authority {
    std::string dir;
    std::string file;
    pid_t owner = -1;
};

Authority &authorityState() {
    static Authority a;
    return a;
}

void removeAuthority() {
    Authority &a = authorityState();
    // A forked child inherits both this state and the exit handler; without the owner check its
    // exit would delete the file the parent still uses.
    if (a.file.empty() || a.owner != getpid()) return;
    unlink(a.file.c_str());
    rmdir(a.dir.c_str());
}

// Writes a counted field: two length bytes, high byte first, then the data. The 18-byte protocol
// name starts with 0x00 0x12.
void putField(std::string &out, const void *data, size_t size) {
    out += static_cast<char>((size >> 8) & 0xff);
    out += static_cast<char>(size & 0xff);
    out.append(static_cast<const char *>(data), size);
}

// One entry: this host's local connections, any display number (an empty
// number matches every display, so one file serves every server the
// process starts, whatever numbers they pick).
const std::string &makeAuthority() {
    Authority &a = authorityState();
    // Only success is remembered. After a failure the name is still empty, so the next server
    // tries again.
    if (!a.file.empty()) return a.file;
    char host[256] = {};
    unsigned char cookie[16];
    // The buffer is zeroed and its last byte is kept out of the call, so the name is terminated
    // even when it is cut.
    if (gethostname(host, sizeof host - 1) != 0) return a.file;
    if (getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie)) return a.file;
    std::string entry;
    entry += static_cast<char>(kFamilyLocal >> 8);
    entry += static_cast<char>(kFamilyLocal & 0xff);
    putField(entry, host, std::char_traits<char>::length(host));
    putField(entry, "", 0);
    putField(entry, "MIT-MAGIC-COOKIE-1", 18);
    putField(entry, cookie, sizeof cookie);

    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz-xauth-XXXXXX";
    if (!mkdtemp(dir.data())) return a.file;
    std::string file = dir + "/Xauthority";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    if (fd >= 0) close(fd);
    if (!written) {
        unlink(file.c_str());
        rmdir(dir.c_str());
        return a.file;
    }
    // Recorded only after the whole entry is written, so a non-empty name means a complete file.
    a.dir = dir;
    a.file = file;
    a.owner = getpid();
    // X clients in this process and in children started later find the cookie through this
    // variable.
    setenv("XAUTHORITY", file.c_str(), 1);
    std::atexit(removeAuthority);
    return a.file;
}

// Never negative, because poll takes a negative timeout as a wait without end.
long msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

} // namespace

const std::string &XvfbServer::authority() { return authorityState().file; }

XvfbServer::XvfbServer(const char *screen) {
    const std::string &auth = makeAuthority();
    if (auth.empty()) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    owner_ = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes with the test, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (getppid() != owner_) _exit(127);
        close(fds[0]);
        fcntl(fds[1], F_SETFD, 0); // Xvfb writes its display number here
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2); // the display scan of -displayfd is noisy
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", auth.c_str(), "-nolisten", "tcp", "-screen", "0",
               screen, static_cast<char *>(nullptr));
        // Reached only when exec failed. The exit closes the pipe, so the parent sees its end at
        // once instead of waiting out the start limit.
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    // Reads byte by byte up to the newline, so "99" and a newline give the display ":99". End of
    // pipe, an error or the deadline also ends the loop.
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(msLeft(deadline)));
        if (ready < 0 && errno == EINTR) continue;
        char c;
        if (ready <= 0 || read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // Without a number the child may still be running, or be dead but not reaped; stop handles
        // both.
        stop();
        return;
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
    // The pid check also matters for kill, where -1 would address every process this one may
    // signal.
    if (pid_ <= 0 || getpid() != owner_) return;
    kill(pid_, SIGTERM);
    // Wait for the exit itself, bounded; a server that ignores SIGTERM is killed.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    bool ended = pidfd < 0; // gone already, or no pidfd here: the plain wait below
    if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopMs);
        int ready;
        while ((ready = poll(&p, 1, static_cast<int>(msLeft(deadline)))) < 0 && errno == EINTR) {
        }
        ended = ready > 0;
        close(pidfd);
    }
    if (!ended) kill(pid_, SIGKILL);
    // Reaps the child in every case; without this it would stay a zombie until the test process
    // ends.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace qztest
