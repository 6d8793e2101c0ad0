// An Xvfb of the test's own on a display it picks itself, stopped by its
// process id at the end of the scope. The one X server helper of the unit
// tests and the C++ benchmarks.
//
// Access control: every server of a process is started with the same
// authority file, which holds one random cookie for this host's local
// connections, and listens on no TCP port; the first server exports
// XAUTHORITY naming that file, so this process and every child it starts
// with its environment get in, and no other local client does.
#pragma once

#include <string>
#include <sys/types.h>

namespace qztest {

class XvfbServer {
public:
    // screen: Xvfb's "WxHxD" for screen 0. Waits at most 15 s for the
    // server to report its display.
    explicit XvfbServer(const char *screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;
    // ":N", or empty when the server did not start.
    const std::string &display() const { return display_; }
    pid_t pid() const { return pid_; }

    // The process's authority file (empty until a server has been started,
    // or when it could not be written). Removed when the process exits.
    static const std::string &authority();

private:
    void stop();

    pid_t pid_ = -1;
    pid_t owner_ = -1; // a forked child that exits must not stop the server
    std::string display_;
};

} // namespace qztest
