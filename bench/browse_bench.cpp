// The browse module against the floor of the same exchange done by the
// smallest client that can do it: one request for the master, one for the
// list, the replies read with blocking receives.
#include "browse/browse_module.h"
#include "browse/udp_browse.h"
#include "browse/udp_wire.h"
#include "fake_browser_process.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// One server process shared by all the benchmarks here, started by the first that asks for its
// port and released at the end of main.
std::unique_ptr<FakeBrowserProcess> g_fake;

IfInfo *noInterfaces() { return nullptr; }

uint16_t fakePort() {
    if (!g_fake) {
        // A server that isn't ready is reported once and the object is kept, so later benchmarks
        // don't try to start it again.
        g_fake = std::make_unique<FakeBrowserProcess>(
            std::vector<std::string>{"--servers", "1000", "--apps", "1000", "--lifetime", "3600"});
        if (!g_fake->ready()) std::fprintf(stderr, "fake master browser did not start\n");
    }
    return g_fake->port();
}

// The module, as EnumerateServers drives it: open, enumerate, free, close.
size_t moduleBrowse(uint16_t port, uint16_t flags) {
    BrowseSetServerPort(port);
    BrowseSetInterfaceSource(noInterfaces);
    BrowseLoadRecord load{};
    UDPLoad(&load);
    BrowseOpenParams params{};
    std::strcpy(params.primary, "127.0.0.1");
    std::strcpy(params.addresses[0], "127.0.0.1");
    params.requestRetry = 1;
    params.readTimeout = 2000;
    // params holds pointers to proxy and ssl, so both are declared at function level, where they
    // outlive every call made through the table.
    ProxyCfgData proxy{};
    proxy.type = PROXY_TYPE_NONE;
    SSLconfig ssl{};
    params.proxy = &proxy;
    params.ssl = &ssl;
    uint16_t status;
    size_t size = 0;
    // The table's calls return 0 on success. A failure at either step leaves size at 0, which run
    // reports as an error.
    if (load.table->open(load.state, &params, &status) == 0) {
        BrowseEnumRequest request{};
        request.enumType = 2;
        request.enumFlags = flags;
        request.flags = BROWSE_REQUEST_UNICODE;
        if (load.table->enumerate(load.state, &request, &status) == 0) size = request.size;
        // Freed whenever a buffer was handed back, even if enumerate failed. The size was copied
        // out beforehand.
        if (request.buffer) load.table->freeBuffer(load.state, &request, &status);
    }
    load.table->close(load.state, nullptr, &status);
    return size;
}

// The floor: the same datagrams with nothing around them.
size_t floorBrowse(uint16_t port, uint16_t flags) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // With the two second limit a lost datagram makes recv return -1, which fails the length
    // checks below instead of blocking forever.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t packet[udpwire::kEnumerateLength];
    uint8_t reply[2048];
    udpwire::BuildHeader(packet, udpwire::kRequestMasterLength, 1, udpwire::kRequestMaster);
    sendto(fd, packet, udpwire::kRequestMasterLength, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    size_t total = 0;
    // The reply is checked for length but its contents are not used: the list request goes to the
    // same address.
    if (n >= 48) {
        udpwire::BuildHeader(packet, udpwire::kEnumerateLength, 2, udpwire::kEnumerate);
        udpwire::PutU16(packet + 28, flags);
        udpwire::PutU16(packet + 30, 2);
        udpwire::PutU16(packet + 32, 1);
        sendto(fd, packet, udpwire::kEnumerateLength, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        std::vector<uint8_t> list;
        // At least 37 bytes guarantees that the fields read at offsets 30 and 34 were received,
        // and also stops on a timeout.
        while ((n = recv(fd, reply, sizeof reply, 0)) >= 37) {
            uint16_t offset = udpwire::GetU16(reply + 34);
            // The payload runs from the offset the datagram states to its end: 500 bytes with
            // offset 40 add 460. An offset of zero or beyond the datagram adds nothing.
            if (offset && offset < n) list.insert(list.end(), reply + offset, reply + n);
            // Bit 0 of this field marks the last datagram. It is tested after the append so that
            // the last payload is counted too.
            if (udpwire::GetU16(reply + 30) & 1) break;
        }
        total = list.size();
    }
    close(fd);
    return total;
}

// Times either client through the same signature. The port is fetched before the loop, which keeps
// the server's start out of the measurement; bytes holds the result of the last iteration.
void run(benchmark::State &state, size_t (*browse)(uint16_t, uint16_t), uint16_t flags) {
    uint16_t port = fakePort();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = browse(port, flags);
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes == 0) state.SkipWithError("the browse got no list");
    state.counters["list_bytes"] = static_cast<double>(bytes);
}

// Module and floor are run in pairs with the same flags, so the difference within a pair is what
// the module adds to the bare exchange.
void BM_ModuleServers1000(benchmark::State &s) { run(s, moduleBrowse, BROWSE_ENUM_SERVERS); }
void BM_FloorServers1000(benchmark::State &s) { run(s, floorBrowse, BROWSE_ENUM_SERVERS); }
void BM_ModuleApps1000(benchmark::State &s) { run(s, moduleBrowse, BROWSE_ENUM_APPS); }
void BM_FloorApps1000(benchmark::State &s) { run(s, floorBrowse, BROWSE_ENUM_APPS); }

BENCHMARK(BM_ModuleServers1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorServers1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleApps1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorApps1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    host_init_time();
    Mem_load(nullptr);
    LoadLibMgr(&g_pLibMgrCallTable);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Released here explicitly, after the last benchmark, rather than during static destruction.
    g_fake.reset();
    return 0;
}
