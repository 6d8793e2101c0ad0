// An Xvfb of the test's own on a display it picks itself, stopped by its
// process id at the end of the scope.
#pragma once

#include <string>
#include <sys/types.h>

namespace qztest {

class XvfbServer {
public:
    // screen: Xvfb's "WxHxD" for screen 0.
    explicit XvfbServer(const char *screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;
    // ":N", or empty when the server did not start.
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    pid_t owner_ = -1; // a forked child that exits must not stop the server
    std::string display_;
};

} // namespace qztest
