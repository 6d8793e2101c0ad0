// Starts the fake master browser (tests/peers) on 127.0.0.1 with a free port
// and stops it by its process id.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class FakeBrowserProcess {
public:
    explicit FakeBrowserProcess(const std::vector<std::string> &arguments);
    ~FakeBrowserProcess();
    FakeBrowserProcess(const FakeBrowserProcess &) = delete;
    FakeBrowserProcess &operator=(const FakeBrowserProcess &) = delete;

    bool ready() const { return port_ != 0; }
    unsigned short port() const { return port_; }
    // The datagrams it received, one JSON text each.
    std::vector<std::string> log() const;

private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string logPath_;
};
