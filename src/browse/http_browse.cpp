// The HTTP browse module: finds the browse server through the protocol-
// information exchange (version 1.1, falling back to version 1) over the
// configured HTTP browser addresses, then posts the list request and
// collects the names. All traffic goes through the stream socket chain, so
// the proxy and SSL layers apply. One browse at a time, process-wide.
#include "browse/http_browse.h"

#include "browse/http_browse_wire.h"
#include "common/proxy_cfg_data.h"
#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/ssl_layer.h"
#include "platform/host.h"
#include "platform/memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace qz::browse;

namespace {

// One configured address slot. roundRobin is filled only when a name resolves to two or more
// addresses; otherwise it is empty and address alone is used. StepNextServer passes over any slot
// whose flag is not 0.
struct Entry {
    std::string text;
    int flag = 1;                        // 0 usable, 1 not resolvable, 2 the marker
    sockaddr_in address{};
    std::vector<sockaddr_in> roundRobin;
};

int hHTTPSocket = -1;
// True from BuildSocket until Write has connected the socket: creating and connecting are separate
// steps, and Write connects on the first request.
bool needsConnect = false;
bool reused = false;                     // the connection carried an earlier answer
sockaddr_in connectedTo{};
uint32_t readTimeout = 1000;
Entry entries[BROWSE_ADDRESS_COUNT];
bool noUsableAddress = true;
// Where Enumerate posts the list request. RequestServer sets it to the server that answered, then
// to the master if that is a different machine or port and answers too.
sockaddr_in ServerAddress{};
sockaddr_in HttpMasterAddress{};
// Once true, later list requests skip the search and go straight to ServerAddress. Open and close
// clear it, as does a master that fails to answer.
bool fHttpMasterAddress = false;
// The value reads the other way round from the name: 0 makes Enumerate send version "1", 1 makes
// it send "1.1".
int serverIsV1 = 1;
// The first error number since the last reset, kept because result 5 says nothing of the cause;
// MapResult turns it into the code the caller gets.
int firstError = 0;
bool connectFailed = false;
uint8_t moduleFlags = 0;                 // bit 0 SSL, bit 1 SSL without a distinct relay

bool SameAddress(const sockaddr_in &a, const sockaddr_in &b) { return a.sin_addr.s_addr == b.sin_addr.s_addr; }

void Remember(int error) {
    if (firstError == 0) firstError = error;
}

// Numbers from 1000000 up are layer errors and pass through unchanged. A plain errno becomes 5,
// and its value survives only in firstError, so callers call Remember first.
int ErrorResult(int error) { return error >= 1000000 ? error : 5; }

void CloseSocket() {
    if (hHTTPSocket >= 0) IPSTACKclosesocket(hHTTPSocket);
    hHTTPSocket = -1;
    needsConnect = false;
    reused = false;
}

// Closes the old socket first, so the module never holds two. The new one is not connected yet,
// which is why calling this also forces the next Write to connect to the server it is given.
int BuildSocket() {
    CloseSocket();
    hHTTPSocket = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (hHTTPSocket < 0) return 23;
    needsConnect = true;
    return 0;
}

// Resolves an address text: the port after the last ":" (0 or none: 80).
bool AddressCheck(const char *text, sockaddr_in *record, std::vector<sockaddr_in> *all, bool setCommonName) {
    while (*text == ' ' || *text == '\t') ++text;
    std::string host(text, strnlen(text, 64));
    uint16_t port = 80;
    // "web1:8080" gives port 8080, while "web1:", "web1:0" and "web1:70000" give 80. A text such
    // as ":8080" leaves no host and fails below.
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        unsigned long n = std::strtoul(host.c_str() + colon + 1, nullptr, 10);
        port = n > 0 && n <= 65535 ? static_cast<uint16_t>(n) : 80;
        host.erase(colon);
    }
    if (host.empty()) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (all) all->clear();
    // A dotted host name fails inet_pton and goes on to the lookup. A numeric address leaves the
    // round-robin list empty, as it stands for one server.
    if (host.find('.') != std::string::npos && inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) {
        *record = a;
    } else {
        hostent *entry = IPSTACKgethostbyname(host.c_str());
        // Only four-byte addresses are accepted, because the copies below move exactly four bytes
        // into sin_addr.
        if (!entry || entry->h_length != 4 || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
        std::memcpy(&a.sin_addr, entry->h_addr_list[0], 4);
        *record = a;
        if (all) {
            // Each copy starts from a, so the addresses of one name share its port. A list of one
            // is emptied again, which makes StepNextServer use address instead.
            for (int i = 0; entry->h_addr_list[i] && i < 64; ++i) {
                sockaddr_in one = a;
                std::memcpy(&one.sin_addr, entry->h_addr_list[i], 4);
                all->push_back(one);
            }
            if (all->size() < 2) all->clear();
        }
    }
    // With no separate relay the SSL peer is the server itself, so its host name becomes the
    // common name. RequestServer sets it again for each server, since resolving several addresses
    // leaves the last one's name here.
    if (setCommonName && !SSLIsDistinctGateway()) SSLSetCommonName(host.c_str());
    return true;
}

// The Host header's text: the name behind a fake address, else the dotted one.
std::string HostText(const sockaddr_in &server) {
    const char *name = IPSTACKFakeOrReal(&server.sin_addr);
    char dotted[INET_ADDRSTRLEN] = "";
    if (!name) name = inet_ntop(AF_INET, &server.sin_addr, dotted, sizeof dotted);
    return std::string(name ? name : "") + ":" + std::to_string(ntohs(server.sin_port));
}

int RealDescriptor() { return IPSTACKGetRealSocket(hHTTPSocket); }

// Waits up to ms for the descriptor to be readable or writable.
void WaitFor(short events, uint32_t ms) {
    // One wait lasts at most 10 ms whatever ms says, and its outcome is ignored: the callers loop,
    // try the socket call again and check the time limit themselves.
    pollfd p{RealDescriptor(), events, 0};
    ::poll(&p, 1, static_cast<int>(ms > 10 ? 10 : ms));
}

// At least a minute: a readTimeout of 6000 ms or less gives 60000, and 8000 gives 80000.
uint32_t ContinuationLimit() { return readTimeout > 6000 ? readTimeout * 10 : 60000; }

// Sends one whole request, connecting first if needed, and returns 0, 23, 5 or a layer error. The
// server argument matters only for a socket not yet connected; on an open connection it just
// supplies the Host header.
int Write(const sockaddr_in &server, const std::string &document) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (hHTTPSocket < 0 && BuildSocket() != 0) return 23;
        // Taken before the connect below, which clears needsConnect and reused. It is true only
        // for a connection that has already carried an answer, the one case where a failed send
        // earns a second attempt.
        const bool wasReused = reused && !needsConnect;
        if (needsConnect) {
            if (IPSTACKconnect(hHTTPSocket, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0) {
                int error = IPSTACKGetLastError();
                connectFailed = true;
                Remember(error);
                CloseSocket();
                return ErrorResult(error);
            }
            needsConnect = false;
            reused = false;
            connectedTo = server;
            // The connect itself runs before O_NONBLOCK is set. From here on send and receive
            // return at once with EAGAIN, which lets the loops here and in ReadAnswer apply their
            // own time limits.
            int fd = RealDescriptor();
            int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return 5;
        }
        std::string request = BuildBrowseRequest(HostText(server).c_str(), document);
        size_t sent = 0;
        uint32_t start = host_getmsec();
        int error = 0;
        while (sent < request.size()) {
            int n = IPSTACKsend(hHTTPSocket, request.data() + sent, static_cast<int>(request.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            int e = IPSTACKGetLastError();
            // The limit covers the whole request from its start, not the time since the last
            // progress. Once it has passed, EAGAIN itself is taken as the error.
            if ((e == EAGAIN || e == EWOULDBLOCK) && host_getmsec() - start < ContinuationLimit()) {
                WaitFor(POLLOUT, 10);
                continue;
            }
            // EPIPE stands in when no error number is set, because error == 0 below means the
            // request went out whole.
            error = e ? e : EPIPE;
            break;
        }
        if (error == 0) return 0;
        if (wasReused && attempt == 0) {
            // The server dropped the kept connection: once more on a fresh one.
            BuildSocket();
            continue;
        }
        Remember(error);
        CloseSocket();
        return ErrorResult(error);
    }
    return 5;
}

// Reads one whole answer into body: 0, 6 on a time-out, 5 or an error number.
int ReadAnswer(std::string *body) {
    if (hHTTPSocket < 0 || needsConnect) return 5;
    HttpBrowseAnswer answer;
    char buffer[4096];
    uint32_t start = host_getmsec();
    for (;;) {
        int n = IPSTACKrecv(hHTTPSocket, buffer, sizeof buffer, 0);
        if (n > 0) {
            // The clock restarts once, when the twelfth byte arrives: with 8 bytes in hand and 10
            // more read, 18 passes 12 and the longer limit begins. This must come before Feed, so
            // that Received() still gives the count without the new piece.
            start = answer.Received() < 12 && answer.Received() + static_cast<size_t>(n) >= 12 ? host_getmsec()
                                                                                                  : start;
            // Feed gives 1 when the answer is complete and 0 when more is needed; anything else
            // drops the connection.
            int rc = answer.Feed(buffer, static_cast<size_t>(n));
            if (rc == 1) break;
            if (rc != 0) {
                CloseSocket();
                return 5;
            }
            continue;
        }
        if (n == 0) {
            // The server closing the connection can itself mark the end of an answer. Close
            // decides whether what arrived is whole; if not, the result is 5.
            if (answer.Close() == 1) {
                CloseSocket();
                *body = answer.Body();
                return 0;
            }
            CloseSocket();
            return 5;
        }
        int e = IPSTACKGetLastError();
        if (e != EAGAIN && e != EWOULDBLOCK) {
            Remember(e);
            CloseSocket();
            return ErrorResult(e);
        }
        // The first 12 bytes must come within readTimeout, and the rest gets ContinuationLimit, so
        // a silent server is given up sooner than a slow one.
        uint32_t limit = answer.Received() < 12 ? readTimeout : ContinuationLimit();
        if (host_getmsec() - start >= limit) {
            CloseSocket();
            return 6;
        }
        WaitFor(POLLIN, limit - (host_getmsec() - start));
    }
    *body = answer.Body();
    // A kept connection is marked as reused, since the server may drop it before the next request;
    // Write then tries once more on a new socket.
    if (!answer.KeepAlive()) CloseSocket();
    else reused = true;
    return 0;
}

// On failure body keeps its earlier content, so callers look at the result before they parse.
int Exchange(const sockaddr_in &server, const std::string &document, std::string *body) {
    int rc = Write(server, document);
    if (rc != 0) return rc;
    return ReadAnswer(body);
}

// Keeps the connection only while the server has it open and quiet.
void Probe() {
    if (hHTTPSocket < 0 || needsConnect) return;
    char byte;
    // MSG_PEEK leaves any byte in place for the real read, and the socket no longer blocks, so an
    // idle connection gives EAGAIN at once and is kept. When the server has closed it, a new
    // socket takes its place and the next Write connects it.
    int n = IPSTACKrecv(hHTTPSocket, &byte, 1, MSG_PEEK);
    if (n > 0) return;
    if (n < 0) {
        int e = IPSTACKGetLastError();
        if (e == EAGAIN || e == EWOULDBLOCK) return;
    }
    BuildSocket();
}

// The next usable server in order, each round-robin address in turn.
bool StepNextServer(int *entry, int *rr, sockaddr_in *out) {
    // entry and rr are the caller's cursor, with rr counting the addresses already handed out. A
    // name with three addresses is returned for rr 0, 1 and 2, then the loop moves on with rr back
    // at 0. entry stays on the slot just returned, so RequestServer can read its text.
    for (; *entry < BROWSE_ADDRESS_COUNT; ++*entry, *rr = 0) {
        const Entry &e = entries[*entry];
        if (e.flag != 0) continue;
        if (e.roundRobin.empty()) {
            if (*rr > 0) continue;
            *out = e.address;
            ++*rr;
            return true;
        }
        if (static_cast<size_t>(*rr) < e.roundRobin.size()) {
            *out = e.roundRobin[static_cast<size_t>(*rr)];
            ++*rr;
            return true;
        }
    }
    return false;
}

// Trims as AddressCheck does but without a lookup: "  web1:8080" gives "web1".
std::string HostOnly(const std::string &text) {
    std::string host = text;
    size_t i = host.find_first_not_of(" \t");
    host.erase(0, i == std::string::npos ? host.size() : i);
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) host.erase(colon);
    return host;
}

// Tries the servers in order until one names a master that answers. On success ServerAddress,
// serverIsV1 and fHttpMasterAddress are set for Enumerate, and the socket is either still
// connected to that server or new and unconnected.
int RequestServer(uint32_t flags) {
    if (fHttpMasterAddress) return BuildSocket() == 0 ? 0 : 23;
    if (noUsableAddress) return 1111;
    const bool ssl = flags & 1, sslSameHost = flags & 2;
    // When SSL ends at the browse server itself, the answer must carry a host name, as that
    // becomes the common name for the master. So the DNS form is requested, and a dotted answer is
    // refused further down.
    const std::string v11 = BuildBrowseDocument(sslSameHost ? HttpDocument::ProtocolDns : HttpDocument::ProtocolDotted,
                                                "1.1", nullptr);
    const std::string v1 = BuildBrowseDocument(sslSameHost ? HttpDocument::ProtocolDns : HttpDocument::ProtocolDotted,
                                               "1", nullptr);
    firstError = 0;
    connectFailed = false;
    bool skipped = false;
    // Stays the result when no server could be tried, or when the answers received could not be
    // used.
    int last = 1034;
    int entry = 0, rr = 0;
    sockaddr_in server{};
    while (StepNextServer(&entry, &rr, &server)) {
        serverIsV1 = 1;
        bool fellBack = false;
        if (!SSLIsDistinctGateway()) SSLSetCommonName(HostOnly(entries[entry].text).c_str());
        if (ssl && sslSameHost && !SSLGetCommonName()) {
            skipped = true;
            continue;
        }
        std::string body;
        // A new socket for each server: Write connects only an unconnected one, so on a kept
        // connection the request would go to the previous server.
        BuildSocket();
        int rc = Exchange(server, v11, &body);
        ProtocolAnswer answer;
        bool ok = rc == 0 && ParseProtocolAnswer(body, &answer);
        // Only a reported version mismatch leads to a second try with version 1; other unusable
        // answers move on to the next server.
        if (rc == 0 && !ok && answer.versionMismatch) {
            BuildSocket();
            rc = Exchange(server, v1, &body);
            ok = rc == 0 && ParseProtocolAnswer(body, &answer);
            fellBack = ok;
        }
        if (rc != 0) {
            last = rc == 5 && connectFailed ? 1110 : rc;
            continue;
        }
        if (!ok) continue;
        sockaddr_in master = server;
        // NoChange means the server is its own master, so master keeps the address and port copied
        // from server.
        if (answer.kind != AddressKind::NoChange) {
            if (sslSameHost && ssl && answer.kind == AddressKind::Dotted) continue;
            if (answer.kind == AddressKind::Dns && ssl && sslSameHost) SSLSetCommonName(answer.host.c_str());
            std::string text = answer.host + ":" + std::to_string(answer.port);
            // The last argument is false because the common name has already been set from the
            // answer where it is needed.
            if (!AddressCheck(text.c_str(), &master, nullptr, false)) continue;
        }
        ServerAddress = server;
        HttpMasterAddress = master;
        fHttpMasterAddress = true;
        // The port is compared as well, since SameAddress looks at the IP address alone. With both
        // equal, the exchange just made is proof enough and no second one follows.
        if (SameAddress(master, server) && master.sin_port == server.sin_port) {
            serverIsV1 = fellBack ? 0 : 1;
            Probe();
            return 0;
        }
        // A different master has to answer the same question itself. This also finds its version,
        // as it may differ from the first server's; serverIsV1 is still 1 here.
        BuildSocket();
        rc = Exchange(master, v11, &body);
        ok = rc == 0 && ParseProtocolAnswer(body, &answer);
        if (rc == 0 && !ok && answer.versionMismatch) {
            BuildSocket();
            rc = Exchange(master, v1, &body);
            ok = rc == 0 && ParseProtocolAnswer(body, &answer);
            if (ok) serverIsV1 = 0;
        }
        if (ok) {
            ServerAddress = master;
            Probe();
            return 0;
        }
        // Undoes the early setting above, or the next list request would skip the search and use a
        // master that did not answer.
        fHttpMasterAddress = false;
        if (rc != 0) last = rc;
    }
    if (firstError == 5 || (firstError == 0 && last == 5)) return 5;
    if (skipped) {
        // Replaces any earlier error, so that MapResult reports the missing common name as an SSL
        // error.
        firstError = NETERR_SSL_LAYER_BASE + 3;
        return 5;
    }
    if (firstError != 0 && last == 5) return 5;
    return last;
}

int MapResult(int rc) {
    switch (rc) {
    case 0: return 0;
    case 4: return 1001;
    // Result 5 takes its meaning from firstError: 1000007 becomes 1207, 1100002 becomes 1302 and
    // 1200010 becomes 1410. Anything outside the three ranges, such as a plain errno, becomes
    // 1034.
    case 5: {
        int e = firstError;
        if (e >= 1000000 && e <= 1000088) return e - 1000000 + 1200;
        if (e >= 1100000 && e <= 1100004) return e - 1100000 + 1300;
        if (e >= 1200000 && e <= 1200025) return e - 1200000 + 1400;
        return 1034;
    }
    case 19: return 1071;
    case 22:
    case 23:
    case 24: return 1072;
    default: break;
    }
    if (rc >= 1000000 && rc <= 1000088) return rc - 1000000 + 1200;
    if (rc >= 1100000 && rc <= 1100004) return rc - 1100000 + 1300;
    if (rc >= 1200000 && rc <= 1200025) return rc - 1200000 + 1400;
    return rc;
}

int Enumerate(BrowseEnumRequest *request) {
    // Checked before the search, so no request goes out when SSL is configured but there is no
    // strength to use.
    if ((moduleFlags & 1) && SSLGetStrengthRange() == 0) return 1304;
    int rc = RequestServer(moduleFlags);
    if (rc != 0) return rc;
    const bool apps = request->enumFlags & BROWSE_ENUM_APPS_BIT;
    const char *version = serverIsV1 == 0 ? "1" : "1.1";
    std::string document = BuildBrowseDocument(apps ? HttpDocument::Apps : HttpDocument::Servers, version, nullptr);
    std::string body;
    rc = Exchange(ServerAddress, document, &body);
    if (rc != 0) return rc;
    // The exchange can succeed while the document carries the server's own error number; it is
    // returned here and passes through MapResult.
    int error = XMLExtractError(body);
    if (error != 0) return error;
    std::vector<std::string> names;
    rc = CollectBrowseItems(body, apps ? ListKind::Apps : ListKind::Servers, &names);
    if (rc != 0) return rc;
    // The 1 is for the empty name that ends the list: "AB" and "C" take 3 + 2 + 1 = 6 bytes. More
    // than 65534 gives 4, which MapResult turns into 1001.
    size_t total = 1;
    for (const std::string &n : names) total += n.size() + 1;
    if (total > 65534) return 4;
    // The spare byte is for an empty list, which is written as two zero bytes. The buffer passes
    // to the caller, who returns it through entryFree.
    auto *buffer = static_cast<uint8_t *>(HostMalloc(total + 1, 2));
    if (!buffer) return 4;
    size_t at = 0;
    for (const std::string &n : names) {
        std::memcpy(buffer + at, n.c_str(), n.size() + 1);
        at += n.size() + 1;
    }
    buffer[at++] = 0;
    if (names.empty()) buffer[at++] = 0;
    request->buffer = buffer;
    request->size = static_cast<uint32_t>(at);
    request->flags = 0;   // UTF-8 names
    return 0;
}

// ---- module entries ----

int entryQuery(BrowseModuleState *, void *record, uint16_t *) {
    if (record) std::memset(record, 0, 2 * sizeof(uint32_t));
    return 0;
}

int entryOpen(BrowseModuleState *state, void *record, uint16_t *status) {
    if (status) *status = 32968;
    if (!state || !record) return 3;
    if (state->open) return 1032;
    const auto *params = static_cast<const BrowseOpenParams *>(record);
    // Sets up the proxy and SSL layers, so it has to come before the first socket, the lookups and
    // the SSLIsDistinctGateway call below.
    int rc = IPSTACKconstruct(params->proxy, params->ssl, nullptr, params->anchorPath);
    if (rc != 0) return rc;
    state->flags = 0;
    if (params->ssl && params->ssl->useSSL == 1) {
        state->flags |= 1;
        if (!SSLIsDistinctGateway()) state->flags |= 2;
    }
    // Copied to a module-wide variable because Enumerate is not given the state.
    moduleFlags = state->flags;
    readTimeout = params->readTimeout ? params->readTimeout : 1000;
    fHttpMasterAddress = false;
    serverIsV1 = 1;
    firstError = 0;
    if (BuildSocket() != 0) {
        // Only the error code depends on this socket: if a datagram socket can be had where the
        // stream one failed, the result is 1073, otherwise 23.
        int udp = IPSTACKUDPsocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (udp >= 0) IPSTACKUDPclosesocket(udp);
        return udp >= 0 ? 1073 : 23;
    }
    for (Entry &e : entries) e = Entry{};
    noUsableAddress = true;
    const char *primary = params->primary[0] ? params->primary : params->addresses[0];
    if (primary[0]) {
        for (int i = 0; i < BROWSE_ADDRESS_COUNT; ++i) {
            const char *text = i == 0 ? primary : params->addresses[i];
            Entry &e = entries[i];
            e.text.assign(text, strnlen(text, BROWSE_ADDRESS_SIZE - 1));
            if (e.text.empty()) {
                e.flag = 1;
                continue;
            }
            // Ends the list, so later slots are not looked at. noUsableAddress is cleared although
            // this slot cannot be used: with "!" alone the search returns 1034, not 1111.
            if (e.text == "!") {
                noUsableAddress = false;
                e.flag = 1;
                break;
            }
            if (e.text == "-----") {
                e.flag = 2;
                continue;
            }
            if (AddressCheck(e.text.c_str(), &e.address, &e.roundRobin, true)) {
                e.flag = 0;
                noUsableAddress = false;
            } else {
                e.flag = 1;
            }
        }
    }
    // The module opens even if no address resolved; the list request then reports 1111.
    state->open = 1;
    return 0;
}

int entryClose(BrowseModuleState *state, void *, uint16_t *) {
    CloseSocket();
    fHttpMasterAddress = false;
    if (state) state->open = 0;
    return 0;
}

int entryInformation(BrowseModuleState *, void *record, uint16_t *status) {
    if (status) *status = 8;
    auto *info = static_cast<BrowseInformation *>(record);
    if (!info) return 3;
    // A null or short buffer is how a caller learns the size: it gets 1004 with size set to 36 and
    // can call again.
    if (!info->buffer || info->size < 36) {
        info->size = 36;
        return 1004;
    }
    std::memset(info->buffer, 0, 36);
    info->buffer[0] = 36;
    info->buffer[3] = 7;
    info->size = 36;
    return 0;
}

int entryNoop(BrowseModuleState *, void *, uint16_t *) { return 0; }

int entryEnumerate(BrowseModuleState *state, void *record, uint16_t *status) {
    if (status) *status = 28;
    auto *request = static_cast<BrowseEnumRequest *>(record);
    if (!request) return 3;
    // Cleared before the state check, so after a failure the caller finds a null buffer and has
    // nothing to give back.
    request->buffer = nullptr;
    request->size = 0;
    if (!state || !state->open) return 1015;
    int rc = Enumerate(request);
    if (rc == 1304 || rc == 1110 || rc == 1111 || rc == 1034 || rc == 1001) return rc;
    return MapResult(rc);
}

// HTTP has no data request: the record is left untouched and the result is 1034 whether or not the
// module is open.
int entryDataRequest(BrowseModuleState *, void *, uint16_t *status) {
    if (status) *status = 28;
    return 1034;
}

int entryFree(BrowseModuleState *, void *record, uint16_t *) {
    auto *request = static_cast<BrowseEnumRequest *>(record);
    if (!request || !request->buffer) return 1011;
    HostFree(request->buffer);
    // With the pointer cleared, a second call on the same record returns 1011 and does not free
    // again.
    request->buffer = nullptr;
    request->size = 0;
    return 0;
}

BrowseModuleState g_state{};

const BrowseModuleTable g_table = {
    HTTPLoad, entryQuery, entryOpen, entryClose, entryInformation, entryNoop, entryEnumerate, entryDataRequest,
    entryFree,
};

} // namespace

extern "C" {

int HTTPLoad(BrowseLoadRecord *record) {
    if (!record) return 3;
    // There is one state for the process, and loading resets it, including the open flag.
    // EnumerateServers loads before each browse and closes after it.
    g_state = BrowseModuleState{};
    record->entryCount = 9;
    record->table = &g_table;
    record->state = &g_state;
    return 0;
}

int IoHTTPGetFirstError(void) { return firstError; }

int ServerIsV1(void) { return serverIsV1; }

} // extern "C"
