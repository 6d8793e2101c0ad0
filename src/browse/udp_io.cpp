// Socket level of the UDP browse module: one non-blocking datagram socket
// opened through the socket chain, the browser addresses and the local
// interfaces it broadcasts on.
#include "browse/udp_browse.h"
#include "browse/udp_browse_state.h"
#include "browse/udp_wire.h"
#include "platform/memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

extern "C" {
// -1 means no socket. The packet level tests this before it polls.
int hSocket = -1;
// The port the system chose for the socket, in network byte order.
uint16_t UDPPort = 0;
sockaddr_in G_MasterAddress{};
int G_fMasterAddress = 0;
// Inverted sense: 1 means that no configured browser address is usable, and IoOpen sets it to 0 as
// soon as one resolves.
int G_fBrowserAddress = 1;
uint16_t G_RequestRetry = 3;
// Milliseconds for one whole wait in BrRead. IoOpen raises it to at least 1000.
uint16_t G_ReadTimeout = 1000;
}

namespace udpstate {
const VlmAsockCallTable *asock = nullptr;
BrowserEntry browsers[BROWSE_ADDRESS_COUNT];
std::vector<LocalInterface> locals;
uint32_t openFlags = 0;
int proxyType = PROXY_TYPE_NONE;
int proxyTimeout = 0;
} // namespace udpstate

using namespace udpstate;

namespace {

// Kept in host order; serverPort converts it.
uint16_t g_serverPortHost = udpwire::kBrowserPort;
BrowsePumpFn g_pump = nullptr;
BrowseInterfaceSource g_interfaceSource = nullptr;

// A configured entry with this text is a marker and is not resolved as a name.
const char kMarkerText[] = "-----";

// Resolves a browser name into its first address and, when the resolver has
// more than one, all of them. Numeric dotted addresses never reach the resolver.
bool resolveBrowser(const char *name, sockaddr_in *record, bool numericOnly, std::vector<sockaddr_in> *all) {
    if (!name) return false;
    while (*name == ' ' || *name == '\t') ++name;
    // An empty or blank name counts as not configured and does not reach the resolver.
    if (!*name) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is fixed at this moment. BrowseSetServerPort therefore has to be called before
    // IoOpen to affect the configured browsers, while broadcasts look it up at each send.
    address.sin_port = serverPort();
    if (std::strchr(name, '.') && inet_pton(AF_INET, name, &address.sin_addr) == 1) {
        if (record) *record = address;
        return true;
    }
    if (numericOnly) return false;
    struct hostent *entry = asock->IPSTACKgethostbyname(name);
    // The copies below take four bytes per address, so any other family or length is refused.
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
        !entry->h_addr_list[0])
        return false;
    std::memcpy(&address.sin_addr, entry->h_addr_list[0], 4);
    // Written only on success; after a failure the caller's record is as it was.
    if (record) *record = address;
    if (all) {
        all->clear();
        for (int i = 0; entry->h_addr_list[i] && i < 64; ++i) {
            sockaddr_in one = address;
            std::memcpy(&one.sin_addr, entry->h_addr_list[i], 4);
            all->push_back(one);
        }
        // A single address is already in the record, so the list stays empty and the caller uses
        // the record. With two or more, the list holds all of them, the first included.
        if (all->size() < 2) all->clear();
    }
    return true;
}

// Common way out for IoOpen once the socket exists: it is closed and the handle reset, so that a
// later IoClose does not close it twice.
int failSetup() {
    asock->IPSTACKclosesocket(hSocket);
    hSocket = -1;
    return 5;
}

} // namespace

namespace udpstate {

uint16_t serverPort() { return htons(g_serverPortHost); }

void pump() {
    if (g_pump) g_pump();
}

} // namespace udpstate

extern "C" {

void BrowseSetPump(BrowsePumpFn fn) { g_pump = fn; }

void BrowseSetServerPort(uint16_t port) { g_serverPortHost = port ? port : udpwire::kBrowserPort; }

void BrowseSetInterfaceSource(BrowseInterfaceSource source) { g_interfaceSource = source; }

uint32_t Getmsec(void) { return host_getmsec(); }

// Opens the socket, settles the read time-out, then resolves the browsers and collects the
// interfaces. The local port must be known before IoLocalAddress runs, which writes it into each
// interface record.
int IoOpen(void) {
    hSocket = asock->IPSTACKsocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (hSocket < 0) {
        hSocket = -1;
        return asock->PROXYTestSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) ? 1073 : 23;
    }

    // A setting of 400 becomes 1000. A longer proxy time-out wins: 30000 stays 30000, and 90000 is
    // cut to 65535 below.
    uint32_t timeout = G_ReadTimeout < 1000 ? 1000 : G_ReadTimeout;
    if (proxyType != PROXY_TYPE_NONE && proxyTimeout > 0 && static_cast<uint32_t>(proxyTimeout) > timeout)
        timeout = static_cast<uint32_t>(proxyTimeout);
    // The field is 16 bits wide: a larger proxy time-out must not wrap to a short one.
    G_ReadTimeout = static_cast<uint16_t>(timeout > 65535 ? 65535 : timeout);

    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Binding to port 0 lets the system pick a free port, which getsockname then reveals.
    if (asock->IPSTACKbind(hSocket, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) return failSetup();
    int real = asock->IPSTACKGetRealSocket(hSocket);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(real, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0) return failSetup();
    UDPPort = bound.sin_port;
    int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    if (setsockopt(real, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return failSetup();
    // Reads must return at once, since BrRead does the waiting itself and has to keep the pump
    // running.
    if (ioctl(real, FIONBIO, &on) != 0) return failSetup();

    G_fBrowserAddress = 1;
    for (auto &entry : browsers) {
        entry.flag = kUnusable;
        entry.address = sockaddr_in{};
        entry.roundRobin.clear();
    }
    // An empty first name switches off the whole list, even if later entries are filled.
    if (browsers[0].name[0]) {
        for (auto &entry : browsers) {
            if (std::strcmp(entry.name, kMarkerText) == 0) {
                // A marker alone leaves G_fBrowserAddress at 1, so the list search is skipped and
                // the master is sought by broadcast straight away.
                entry.flag = kMarker;
            } else if (resolveBrowser(entry.name, &entry.address, false, &entry.roundRobin)) {
                entry.flag = kUsable;
                G_fBrowserAddress = 0;
            }
        }
    }
    // The count is not checked: with no interface found, BrBroadcast falls back to the general
    // broadcast address.
    IoLocalAddress();
    return 0;
}

// The browser names stay, but their extra addresses and the interfaces are dropped, as IoOpen
// builds them again.
void IoClose(void) {
    if (hSocket >= 0) asock->IPSTACKclosesocket(hSocket);
    hSocket = -1;
    for (auto &entry : browsers) entry.roundRobin.clear();
    locals.clear();
}

int IoRead(sockaddr_in *source, uint8_t *buffer, int size, int *received) {
    *received = 0;
    sockaddr_in from{};
    int fromLength = sizeof from;
    int n = asock->IPSTACKrecvfrom(hSocket, buffer, size, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n < 0) {
        int error = asock->IPSTACKGetLastError();
        // An empty socket is success with nothing received. A refused connection is treated
        // likewise: it reports that an earlier send found no listener, and must not end the wait
        // for other browsers.
        return error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED ? 0 : 5;
    }
    // The sender is optional, as BrPurgeInput throws the datagrams away and passes null.
    if (source) *source = from;
    *received = n;
    return 0;
}

int IoWrite(const sockaddr_in *address, const uint8_t *packet, int length) {
    sockaddr_in to = *address;
    // Set on a copy, so a record that holds just an address and a port will do.
    to.sin_family = AF_INET;
    int n = asock->IPSTACKsendto(hSocket, packet, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return n == length ? 0 : 5;
}

int IoBroadcast(const uint8_t *packet, int length, int interfaceIndex) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = serverPort();
    // An index of -1, or one beyond the list, selects 255.255.255.255.
    if (interfaceIndex < 0 || static_cast<size_t>(interfaceIndex) >= locals.size())
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    else
        to.sin_addr = locals[static_cast<size_t>(interfaceIndex)].broadcast.sin_addr;
    int n = asock->IPSTACKsendto(hSocket, packet, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return n == length ? 0 : 5;
}

// Rebuilds the list of interfaces to broadcast on and returns how many there are.
int IoLocalAddress(void) {
    locals.clear();
    IfInfo *list = g_interfaceSource ? g_interfaceSource() : GetIfInfo();
    for (IfInfo *i = list; i; i = i->next) {
        // Only interfaces that can broadcast: a point-to-point link has no
        // broadcast address and would send to 0.0.0.0, that is to this host.
        if (!(i->flags & IFF_BROADCAST) || i->broadcast.sin_addr.s_addr == 0) continue;
        LocalInterface one;
        one.address = i->address;
        one.address.sin_family = AF_INET;
        // UDPPort is already in network order, so it is not converted again.
        one.address.sin_port = UDPPort;
        one.broadcast = i->broadcast;
        locals.push_back(one);
    }
    return static_cast<int>(locals.size());
}

int IoAddressCheck(const char *name, sockaddr_in *record, int numericOnly) {
    return resolveBrowser(name, record, numericOnly != 0, nullptr) ? 1 : 0;
}

// Like IoAddressCheck, but also returns all addresses of a name that has more than one. For a
// single address, or when the memory runs out, the list is null and the result is still 1.
int IoAddressCheck2(const char *name, sockaddr_in *record, int numericOnly, sockaddr_in **addressList) {
    std::vector<sockaddr_in> all;
    if (addressList) *addressList = nullptr;
    if (!resolveBrowser(name, record, numericOnly != 0, &all)) return 0;
    if (addressList && !all.empty()) {
        // Ended by a record of family 0; released with HostFree.
        auto *list = static_cast<sockaddr_in *>(HostMalloc((all.size() + 1) * sizeof(sockaddr_in), 2));
        if (list) {
            std::memcpy(list, all.data(), all.size() * sizeof(sockaddr_in));
            *addressList = list;
        }
    }
    return 1;
}

// Ignores the port, because a master may name itself with a different port than the one it
// answered from. A null on either side counts as different.
bool IoSameAddress(const sockaddr_in *a, const sockaddr_in *b) {
    return a && b && a->sin_addr.s_addr == b->sin_addr.s_addr;
}

// There is no such search here; the answer is always the code for no master.
int IoLocateNearestProtocolServer(void) { return 19; }

} // extern "C"
