// Shared by the agent's unit tests: the dispatcher under a fake clock, a
// counting memory pool, a loopback peer driven by the test itself, and the
// fake agent web server as a child process.
#pragma once

#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace agenttest {

// Pool 2 counts its live blocks; requests under test use it.
int64_t LiveBlocks();
extern const uintptr_t kCountedPool;

// The tick clock stands still unless clockRuns(true): then every wait that
// finds nothing ready moves it by the wait's whole timeout (real waits are
// at most 20 ms, so peers on loopback still get their turn).
void SetClockRuns(bool runs);
uint32_t Now();
// The next wait of the dispatcher takes ms on the fake clock.
void AdvanceInNextWait(uint32_t ms);

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void Pass();
    // Passes until done() or the limit; true when done.
    static bool PassUntil(const std::function<bool()> &done, int limit = 2000);
};

// A listener on 127.0.0.1 whose one connection the test accepts and drives.
class ManualPeer {
public:
    ManualPeer(int backlog = 4);
    ~ManualPeer();
    uint16_t port() const { return port_; }
    std::string url(const std::string &path = "/x") const;
    bool accept();                      // the pending connection
    std::string readRequest();          // up to the end of the header block and announced body
    void send(const std::string &bytes);
    void close();                       // the accepted connection
    int listenFd() const { return listen_; }

private:
    int listen_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

// tests/peers/fake_agent_server.py on a free port, stopped by its pid.
class FakeAgentServer {
public:
    explicit FakeAgentServer(const std::vector<std::string> &arguments = {});
    ~FakeAgentServer();
    bool ready() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    std::string url(const std::string &path) const;

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

} // namespace agenttest
