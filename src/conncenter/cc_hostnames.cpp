// Host names of the Connection Center's addresses. A reverse lookup can take
// seconds, and the lists are rebuilt on every change of the shared
// properties: lookups run on a thread of their own, the window shows the
// dotted address until the name is known, and the names are kept while the
// window is open.
#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace {

// Never destroyed: the lookup thread may still wait on them while the
// process exits.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<uint32_t, std::string> names;  // "" when the address has no name
    std::set<uint32_t> queued;
    std::deque<uint32_t> queue;
};
Shared &g = *new Shared;
std::mutex &g_mutex = g.mutex;
std::condition_variable &g_wake = g.wake;
std::map<uint32_t, std::string> &g_names = g.names;
std::set<uint32_t> &g_queued = g.queued;
std::deque<uint32_t> &g_queue = g.queue;
bool g_started = false;
int g_pipe[2] = {-1, -1};

uint32_t keyOf(const uint8_t a[4]) {
    uint32_t k;
    std::memcpy(&k, a, 4);
    return k;
}

void worker() {
    for (;;) {
        uint32_t address;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_wake.wait(lock, [] { return !g_queue.empty(); });
            address = g_queue.front();
            g_queue.pop_front();
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = address;
        char host[NI_MAXHOST];
        std::string name;
        if (getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
            name = host;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_names[address] = name;
            g_queued.erase(address);
        }
        const char byte = 1;
        (void)!write(g_pipe[1], &byte, 1);
    }
}

void namesArrivedCB(XtPointer, int *fd, XtInputId *) {
    char buffer[64];
    while (read(*fd, buffer, sizeof buffer) > 0) {
    }
    ccNamesArrived();
}

bool start() {
    if (g_started) return true;
    if (!ccData.appContext || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    XtAppAddInput(ccData.appContext, g_pipe[0], reinterpret_cast<XtPointer>(XtInputReadMask), namesArrivedCB,
                  nullptr);
    std::thread(worker).detach();
    g_started = true;
    return true;
}

} // namespace

std::string ccLookupHostName(const uint8_t address[4]) {
    const uint32_t key = keyOf(address);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_names.find(key);
    if (it != g_names.end()) return it->second;
    if (g_queued.insert(key).second) {
        if (!start()) {
            g_queued.erase(key);
            return std::string();
        }
        g_queue.push_back(key);
        g_wake.notify_one();
    }
    return std::string();
}

void ccForgetHostNames() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_names.clear();
    g_queue.clear();
    g_queued.clear();
}
