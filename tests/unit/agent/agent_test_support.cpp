/*
 * Puts the dispatcher's modules on a clock and wait function owned by the test, and supplies peers
 * for them to talk to. Dispatcher::SetUp installs the two hooks, sends one memory pool through
 * counting allocators and then loads the modules; Pass runs the dispatcher, whose waits end up in
 * FakeWait. FakeWait polls the real descriptors briefly and moves the fake time in g_now.
 * ManualPeer blocks on the calling thread, so a test has to alternate its calls with passes.
 * FakeAgentServer runs a script as a child and learns its port from the first line it prints.
 */
#include "agent_test_support.h"

#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace agenttest {

namespace {

// Blocks of the counted pool now in use. It is signed, so one release too many shows as a lower
// number instead of wrapping round.
std::atomic<int64_t> g_live{0};

// A size of 0 still asks for one byte, because malloc(0) may return null and null must mean
// failure here. Failure returns 2 and leaves the count alone.
int32_t CountAlloc(MemPoolDescriptor *, size_t size, void **out) {
    *out = std::malloc(size ? size : 1);
    if (!*out) return 2;
    ++g_live;
    return 0;
}
int32_t CountAllocZeroed(MemPoolDescriptor *, size_t size, void **out) {
    *out = std::calloc(1, size ? size : 1);
    if (!*out) return 2;
    ++g_live;
    return 0;
}
int32_t CountRealloc(MemPoolDescriptor *, size_t size, void **inout) {
    // Only a null input creates a block. Resizing replaces one live block by another, and a failed
    // realloc leaves the old one valid, so neither changes the count.
    const bool fresh = *inout == nullptr;
    void *p = std::realloc(*inout, size ? size : 1);
    if (!p) return 2;
    if (fresh) ++g_live;
    *inout = p;
    return 0;
}
int32_t CountFree(MemPoolDescriptor *, void *block) {
    if (block) {
        --g_live;
        std::free(block);
    }
    return 0;
}

int32_t InitPools(MemPoolHandle handle, MemPoolDescriptor *d) {
    if (handle != MEM_POOL_SECOND) return MemMallocInit(d);
    d->poolData = 0;
    d->allocate = CountAlloc;
    d->allocateZeroed = CountAllocZeroed;
    d->reallocate = CountRealloc;
    d->release = CountFree;
    return 0;
}

std::atomic<uint32_t> g_now{100000};
std::atomic<bool> g_runs{false};
// Steps add up here until a wait takes the sum with exchange(0), so each is applied once.
std::atomic<uint32_t> g_pendingStep{0};

uint32_t FakeClock() { return g_now; }

int FakeWait(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *) {
    // A null timeout, which means wait for ever, becomes -1. A timeout of 2 s and 500000000 ns
    // becomes 2500.
    int64_t ms = timeout ? timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000 : -1;
    // The real poll is cut to 20 ms while the clock later moves by the full ms: a 30000 ms wait
    // with nothing ready costs 20 ms and advances g_now by 30000. An endless wait also returns
    // after 20 ms, but does not move a running clock.
    int real = ms < 0 || ms > 20 ? 20 : static_cast<int>(ms);
    int ready = ::poll(fds, count, real);
    // A step the test asked for is seen by the dispatcher as time waited.
    g_now += g_pendingStep.exchange(0);
    // A zero wait still moves a running clock, as a real one would.
    if (ready == 0 && g_runs && ms >= 0) g_now += static_cast<uint32_t>(ms > 0 ? ms : 1);
    return ready;
}

} // namespace

const uintptr_t kCountedPool = MEM_POOL_SECOND;
int64_t LiveBlocks() { return g_live; }
void SetClockRuns(bool runs) { g_runs = runs; }
uint32_t Now() { return g_now; }
void AdvanceInNextWait(uint32_t ms) { g_pendingStep += ms; }

void Dispatcher::SetUp() {
    g_runs = false;
    // Both hooks go in before the modules load, so loading already runs under the fake clock.
    host_set_clock(FakeClock);
    Thrd_set_wait(FakeWait);
    Mem_load(nullptr);
    Mem_initialize(InitPools);
    LoadLibMgr(&g_pLibMgrCallTable);
    ASSERT_EQ(Sync_load(), 0);
    ASSERT_EQ(Thrd_load(), 0);
    ASSERT_EQ(Evt_Load(), 0);
    ASSERT_EQ(Tmr_load(), 0);
    ASSERT_EQ(Thrd_loopControl(g_hPrimaryThread, 1000, 1), 0);
}

void Dispatcher::TearDown() {
    // Modules are unloaded in the reverse of their load order, and the hooks come off only after
    // that.
    Tmr_unload();
    Evt_Unload();
    Thrd_unload();
    Sync_unload();
    Thrd_set_wait(nullptr);
    host_set_clock(nullptr);
    g_runs = false;
}

void Dispatcher::Pass() { Thrd_givePrimaryControl(); }

bool Dispatcher::PassUntil(const std::function<bool()> &done, int limit) {
    for (int i = 0; i < limit; ++i) {
        // Tested before each pass and once more after the last, so that pass counts too. A
        // predicate that stays false gives exactly limit passes.
        if (done()) return true;
        Pass();
    }
    return done();
}

ManualPeer::ManualPeer(int backlog) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_, backlog) != 0) return;
    // Port 0 was bound, so the kernel picked a free one, which is read back here. If bind or
    // listen failed, port_ stays 0.
    socklen_t l = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &l);
    port_ = ntohs(a.sin_port);
}

ManualPeer::~ManualPeer() {
    close();
    if (listen_ >= 0) ::close(listen_);
}

std::string ManualPeer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool ManualPeer::accept() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
}

std::string ManualPeer::readRequest() {
    std::string got;
    size_t want = std::string::npos;
    while (conn_ >= 0) {
        if (want == std::string::npos) {
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t cl = got.find("Content-Length: ");
                // The 16 skips "Content-Length: ". A match beyond the header block is body text
                // and counts as no length. With an announced 5, want is the header end plus 4 plus
                // 5.
                size_t body = cl == std::string::npos || cl > end ? 0 : std::strtoul(got.c_str() + cl + 16, nullptr, 10);
                want = end + 4 + body;
            }
        }
        if (want != std::string::npos && got.size() >= want) break;
        pollfd p{conn_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) break;
        char buf[4096];
        ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    // The GET's extra line end, so the close is clean.
    pollfd p{conn_, POLLIN, 0};
    // Closing a TCP socket with unread input can reset the connection and lose what was sent, so
    // bytes that arrive late are drained first.
    char extra[16];
    if (conn_ >= 0 && ::poll(&p, 1, 50) == 1) {
        ssize_t n = ::recv(conn_, extra, sizeof extra, MSG_DONTWAIT);
        if (n > 0) got.append(extra, static_cast<size_t>(n));
    }
    return got;
}

void ManualPeer::send(const std::string &bytes) {
    size_t off = 0;
    while (conn_ >= 0 && off < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the client into an error return; SIGPIPE would
        // end the test program.
        ssize_t n = ::send(conn_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
}

void ManualPeer::close() {
    if (conn_ >= 0) {
        ::shutdown(conn_, SHUT_WR);
        ::close(conn_);
    }
    conn_ = -1;
}

FakeAgentServer::FakeAgentServer(const std::vector<std::string> &arguments) {
    const char *src = std::getenv("QZ_SOURCE_DIR");
    std::string script = std::string(src ? src : ".") + "/tests/peers/fake_agent_server.py";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        std::vector<std::string> args = {"/usr/bin/python3", script};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        // The pointers refer to strings inside args, which is complete by now, so none of them
        // moves.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    // The parent's write end is closed by now, so a child that dies early gives end of file
    // instead of a hang.
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // "PORT 40123" gives 40123. Any other line leaves port_ at 0, and ready() is then false.
    if (line.rfind("PORT ", 0) == 0) port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
}

FakeAgentServer::~FakeAgentServer() {
    // A failed fork leaves -1, and kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string FakeAgentServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace agenttest
