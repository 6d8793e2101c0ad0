// Packet level and entries of the UDP browse module: finding the master
// browser and collecting the list it sends.
#include "browse/udp_browse.h"
#include "browse/udp_browse_state.h"
#include "browse/udp_wire.h"
#include "platform/memory.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <vector>

using namespace udpstate;
using namespace udpwire;

namespace {

// A list larger than this is refused rather than grown without end.
constexpr size_t kMaxListBytes = 1u << 20;
// How long the broadcast search waits after forcing an election, so that the browsers have time to
// settle on a new master before it asks again.
constexpr uint32_t kElectionWaitMs = 10000;
constexpr int kReceiveBuffer = 2048;   // above the protocol's 512 so oversized datagrams are seen whole

// Index of the first entry of the group to ask next. It outlives a call, so a search must start
// with resetServerGroup or it would carry on where the last one stopped.
int g_groupIndex = 0;

// Result codes inside the module. mapResult turns some of them into the numbers that the enumerate
// and data entries return.
enum : int {
    kOk = 0,
    kNoMemory = 4,
    kIoError = 5,
    kTimeout = 6,
    kInvalidReply = 16,
    kInvalidSequence = 17,
    kNoMaster = 19,
};

// An all-zero address and port means "no restriction on the sender" in BrRead.
bool addressSet(const sockaddr_in &a) { return a.sin_addr.s_addr != 0 || a.sin_port != 0; }

// Compares the port too, unlike IoSameAddress, so another program on the master's host does not
// pass for the master.
bool sameEndpoint(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Sleeps up to `ms` but wakes as soon as the socket has something to read.
void waitReadable(int ms) {
    // The pump runs before the early return, so the caller's display gets its turn even when there
    // is nothing to poll.
    pump();
    if (hSocket < 0 || ms <= 0) return;
    pollfd p{};
    // poll needs the system's descriptor, while hSocket is the handle of the socket chain. The
    // result of poll is ignored because the caller reads the socket again anyway.
    p.fd = asock->IPSTACKGetRealSocket(hSocket);
    p.events = POLLIN;
    (void)poll(&p, 1, ms);
}

void sleepPumping(uint32_t ms) {
    uint32_t start = Getmsec();
    // Unsigned subtraction keeps the elapsed time right even when the millisecond counter wraps
    // past zero during the sleep.
    while (Getmsec() - start < ms) {
        pump();
        host_sleep(10);
    }
}

int sendToMaster(const sockaddr_in &master, uint8_t *packet, int length) {
    // Drops what is still queued, so that a late answer to an earlier request is not taken for the
    // answer to this one.
    BrPurgeInput();
    return BrWrite(&master, packet, length);
}

// Checks that a master named by somebody else answers by itself. The content of the reply is not
// used: kOk means it came, kTimeout that it did not.
int pingMaster(const sockaddr_in &master) {
    uint8_t packet[kPingLength];
    BuildHeader(packet, kPingLength, 1, kPing);
    int rc = sendToMaster(master, packet, kPingLength);
    if (rc != kOk) return rc;
    uint8_t reply[kMaxPacket];
    int received = 0;
    // Presetting the sender makes BrRead ignore ping replies from any other address or port.
    sockaddr_in from = master;
    return BrRead(kPingReply, &from, reply, sizeof reply, &received);
}

// Succeeds once the broadcast is sent; no reply is awaited, so the caller has to allow time for
// the election.
int forceElection() {
    uint8_t packet[kForceElectionLength];
    BuildHeader(packet, kForceElectionLength, 1, kForceElection);
    return BrBroadcast(packet, kForceElectionLength);
}

void resetServerGroup() { g_groupIndex = 0; }

// Sends the request to the next five configured browsers and moves the index past them. *sent
// tells whether at least one unicast send worked or the group was a broadcast, so the caller knows
// whether waiting for a reply makes sense. kNoMaster means the list is used up.
int sendNextServerGroup(uint8_t *packet, bool *sent, int tryCounter) {
    *sent = false;
    if (g_groupIndex > BROWSE_ADDRESS_COUNT - 1) return kNoMaster;
    // A repeated try steps back one group to ask the same five again. After the first send the
    // index is 5; with tryCounter 2 it returns to 0, and the end of the call sets it to 5 once
    // more.
    if (tryCounter > 1 && g_groupIndex >= 5) g_groupIndex -= 5;
    // The flags are read back from the packet because the same packet serves all groups, and the
    // broadcast bit has to be set or cleared to suit the current one.
    uint32_t flags = GetU32(packet + 28);
    // A marker in the first entry replaces the whole first group by a broadcast; entries 1 to 4
    // are skipped with it.
    if (g_groupIndex == 0 && browsers[0].flag == kMarker) {
        PutU32(packet + 28, flags | kMasterFlagBroadcast);
        BrBroadcast(packet, kRequestMasterLength);
        *sent = true;
        // Counts as a full group, so that the next first try continues at entry 5.
        g_groupIndex += 5;
        return kOk;
    }
    PutU32(packet + 28, flags & ~kMasterFlagBroadcast);
    for (int i = g_groupIndex; i < g_groupIndex + 5 && i < BROWSE_ADDRESS_COUNT; ++i) {
        const BrowserEntry &entry = browsers[i];
        if (entry.flag != kUsable) continue;
        // A name with several addresses is asked at all of them, since any one of those hosts may
        // be the one that answers.
        if (!entry.roundRobin.empty()) {
            for (const sockaddr_in &one : entry.roundRobin)
                if (BrWrite(&one, packet, kRequestMasterLength) == kOk) *sent = true;
        } else if (BrWrite(&entry.address, packet, kRequestMasterLength) == kOk) {
            *sent = true;
        }
    }
    // Advances even when nothing could be sent; otherwise a group of unusable entries would hold
    // the search forever.
    g_groupIndex += 5;
    return kOk;
}

// A master reply: the master named in it, and who answered.
int readMasterReply(sockaddr_in *master, sockaddr_in *replier) {
    uint8_t reply[kMaxPacket];
    int received = 0;
    // Left empty on purpose: whichever browser answers first is accepted, and BrRead fills in who
    // it was.
    sockaddr_in from{};
    int rc = BrRead(kMasterReply, &from, reply, sizeof reply, &received);
    if (rc != kOk) return rc;
    Reply parsed;
    if (!ParseDatagram(reply, static_cast<size_t>(received), &parsed)) return kInvalidReply;
    *master = parsed.master;
    *replier = from;
    return kOk;
}

// Walks through the configured addresses until a browser names a master that is known to be alive.
// Time-outs move the search on, other failures end it, and sendNextServerGroup ends the loop by
// reporting kNoMaster.
int findMasterUsingServerList(uint32_t flags, sockaddr_in *master) {
    uint8_t packet[kRequestMasterLength];
    BuildHeader(packet, kRequestMasterLength, 1, kRequestMaster);
    PutU32(packet + 28, flags);
    int tryCounter = 1;
    resetServerGroup();
    for (;;) {
        BrPurgeInput();
        bool sent = false;
        if (sendNextServerGroup(packet, &sent, tryCounter) == kNoMaster) return kNoMaster;
        if (sent) {
            sockaddr_in found{}, replier{};
            int rc = kIoError;
            // Starting from kIoError gets the loop going; after that, up to five reads ride out
            // socket errors. A time-out or an error code from a packet leaves the loop at once.
            for (int wait = 0; wait < 5 && rc == kIoError; ++wait) rc = readMasterReply(&found, &replier);
            if (rc == kOk) {
                // A master that answered for itself has just shown that it is alive, so no ping is
                // needed. When another browser named it, the information may be stale and the
                // master is pinged first.
                if (IoSameAddress(&replier, &found)) {
                    *master = found;
                    return kOk;
                }
                int ping = pingMaster(found);
                if (ping == kOk) {
                    *master = found;
                    return kOk;
                }
                // A silent master is not fatal here, as a later try or group may name a better
                // one.
                if (ping != kTimeout) return ping;
            } else if (rc != kTimeout) {
                return rc;
            }
        }
        // Counts 1, 2, 3, 1 with a retry count of 3. The return to 1 is what lets
        // sendNextServerGroup go on to the next five.
        tryCounter = tryCounter < G_RequestRetry ? tryCounter + 1 : 1;
    }
}

// Asks the local networks for the master, once per attempt. With a retry count of 3 and a read
// time-out of 1000 ms, a search nobody answers takes about three seconds and ends with kNoMaster.
int findMasterUsingBroadcast(uint32_t flags, sockaddr_in *master) {
    uint8_t packet[kRequestMasterLength];
    BuildHeader(packet, kRequestMasterLength, 1, kRequestMaster);
    PutU32(packet + 28, flags | kMasterFlagBroadcast);
    // Allows one forced election per search, because each costs a wait of ten seconds.
    bool elected = false;
    for (int attempt = 0; attempt < G_RequestRetry; ++attempt) {
        BrPurgeInput();
        int rc = BrBroadcast(packet, kRequestMasterLength);
        if (rc != kOk) return rc;
        sockaddr_in found{}, replier{};
        rc = readMasterReply(&found, &replier);
        if (rc == kTimeout) continue;
        if (rc != kOk) return rc;
        if (IoSameAddress(&replier, &found)) {
            *master = found;
            return kOk;
        }
        int ping = pingMaster(found);
        if (ping == kOk) {
            *master = found;
            return kOk;
        }
        // The browsers still name a master that does not respond, so they are made to elect
        // another. Any other ping failure just uses up this attempt, where the list search would
        // return it.
        if (ping == kTimeout && !elected) {
            elected = true;
            if (forceElection() == kOk) sleepPumping(kElectionWaitMs);
        }
    }
    return kNoMaster;
}

// Translates module codes into the numbers callers of the entries see. I/O errors and time-outs
// become the same 1034; codes without a case, such as 16, 17 or most codes from an error packet,
// pass unchanged.
int mapResult(int rc) {
    switch (rc) {
    case 0: return 0;
    case kNoMemory: return 1001;
    case kIoError:
    case kTimeout: return 1034;
    case kNoMaster: return 1071;
    case 22:
    case 23:
    case 24: return 1072;
    default: return rc;
    }
}

// Appends `length` bytes to the list, refusing to grow past the cap.
int appendData(std::vector<uint8_t> *list, const uint8_t *data, size_t length) {
    // Checked before the insert, so the list stays at or below 1 MiB. The caller sees the refusal
    // as 1001, the same as a failed allocation.
    if (list->size() + length > kMaxListBytes) return kNoMemory;
    list->insert(list->end(), data, data + length);
    return kOk;
}

// Ends the collected list with a terminated last name and the empty name
// that closes it, in the list's own unit size.
int terminateList(std::vector<uint8_t> *list, bool unicode) {
    if (unicode) {
        // Names are made of two-byte units here, so an odd size means that part of a character is
        // missing.
        if (list->size() % 2 != 0) return kInvalidReply;
        size_t n = list->size();
        // Terminates the last name if the master did not; the next line adds the empty name. An
        // empty list skips this and ends up as two zero bytes.
        if (n >= 2 && ((*list)[n - 2] != 0 || (*list)[n - 1] != 0)) list->insert(list->end(), 2, 0);
        list->insert(list->end(), 2, 0);
    } else {
        if (!list->empty() && list->back() != 0) list->push_back(0);
        list->push_back(0);
        // An empty single-byte list gets a second zero, so both encodings hand out two zero bytes.
        // A list holding just "A" becomes 41 00 00 in hexadecimal and does not come here.
        if (list->size() == 1) list->push_back(0);
    }
    return kOk;
}

// Copies the list into a HostMalloc block that passes to the caller, who gives it back through
// entryFree. The list is never empty here: enumerate has put at least two bytes in it.
int handOut(const std::vector<uint8_t> &list, BrowseEnumRequest *request) {
    auto *buffer = static_cast<uint8_t *>(HostMalloc(list.size(), 2));
    if (!buffer) return kNoMemory;
    std::memcpy(buffer, list.data(), list.size());
    request->buffer = buffer;
    request->size = static_cast<uint32_t>(list.size());
    return kOk;
}

// Asks the master for the list and joins the numbered reply packets in order. A gap or a time-out
// in mid-list discards what has arrived and asks again from the start, since the request has no
// way to name a single packet. The buffer is set only when the list is complete or known to be
// empty.
int enumerate(BrowseEnumRequest *request) {
    sockaddr_in master{};
    int rc = BrRequestMasterBrowser(&master, (openFlags & BROWSE_OPEN_ALTERNATE_ADDRESS) ? kMasterFlagAlternate : 0);
    if (rc != kOk) return rc;

    const bool askUnicode = (request->flags & BROWSE_REQUEST_UNICODE) != 0;
    // Version 2 of the request goes together with the Unicode field at offset 32; a version 1
    // request leaves that field 0.
    const uint8_t version = askUnicode ? 2 : 1;
    uint8_t packet[kEnumerateLength];
    std::vector<uint8_t> list;
    std::vector<uint8_t> reply(kReceiveBuffer);
    // A master that keeps restarting the list gets as many chances as the retry count.
    for (int restart = 0;; ++restart) {
        BuildHeader(packet, kEnumerateLength, version, kEnumerate);
        PutU16(packet + 28, request->enumFlags);
        PutU16(packet + 30, request->enumType);
        PutU16(packet + 32, version == 2 ? 1 : 0);
        rc = sendToMaster(master, packet, kEnumerateLength);
        if (rc != kOk) return rc;

        // Each restart begins from nothing, or packets of the abandoned answer would appear twice
        // in the list.
        list.clear();
        uint16_t expected = 0;
        bool unicode = false;
        int again = 0;   // why the list must be asked for again, if it must
        for (;;) {
            int received = 0;
            // Set anew for each packet, because BrRead overwrites it with the sender or the reply
            // address in the datagram.
            sockaddr_in from = master;
            rc = BrRead(kEnumerateReply, &from, reply.data(), static_cast<int>(reply.size()), &received);
            // Silence before the first packet is returned at once. Silence after it means that a
            // packet was lost, which is worth another request.
            if (rc == kTimeout && expected == 0) return kTimeout;
            if (rc == kTimeout) {
                again = kTimeout;
                break;
            }
            if (rc != kOk) return rc;
            Reply parsed;
            if (!ParseDatagram(reply.data(), static_cast<size_t>(received), &parsed)) return kInvalidReply;
            // Packets must arrive as 0, 1, 2 and so on. If 2 comes while 1 is expected, the rest
            // of the series is dropped from the socket and the list is asked for again.
            if (parsed.sequence != expected) {
                BrPurgeInput();
                again = kInvalidSequence;
                break;
            }
            // The first packet decides the encoding of the whole list; the flag in later packets
            // is not consulted.
            if (expected == 0) unicode = parsed.unicode;
            if (parsed.dataOffset >= received) {
                // The master says there is nothing to list.
                request->buffer = nullptr;
                request->size = 0;
                // Reports the encoding the master used, which may differ from the one asked for.
                request->flags = static_cast<uint8_t>(unicode ? request->flags | BROWSE_REQUEST_UNICODE
                                                              : request->flags & ~BROWSE_REQUEST_UNICODE);
                return kOk;
            }
            // An offset of 0 stands for a packet without data. It adds nothing to the list but
            // still counts in the sequence.
            if (parsed.dataOffset != 0) {
                rc = appendData(&list, reply.data() + parsed.dataOffset,
                                static_cast<size_t>(received - parsed.dataOffset));
                if (rc != kOk) return rc;
            }
            ++expected;
            if (parsed.last) {
                request->flags = static_cast<uint8_t>(unicode ? request->flags | BROWSE_REQUEST_UNICODE
                                                              : request->flags & ~BROWSE_REQUEST_UNICODE);
                if (parsed.version <= 1 && request->enumType == 2 && (request->enumFlags & BROWSE_ENUM_APPS_BIT)) {
                    // An old master cannot list applications: its answer is about servers.
                    list.assign(2, 0);
                } else {
                    rc = terminateList(&list, unicode);
                    if (rc != kOk) return rc;
                }
                return handOut(list, request);
            }
        }
        // With a retry count of 3 the request goes out at most four times, the first one and three
        // restarts; then the reason for the last restart is returned.
        if (restart >= G_RequestRetry) return again;
    }
}

// Sends one request and takes one reply, with no repeat after a time-out. Success with a null
// buffer means that the reply carried no usable data.
int dataRequest(BrowseDataRequest *request) {
    sockaddr_in master{};
    int rc = BrRequestMasterBrowser(&master, (openFlags & BROWSE_OPEN_ALTERNATE_ADDRESS) ? kMasterFlagAlternate : 0);
    if (rc != kOk) return rc;
    uint8_t packet[kMaxPacket];
    // Cuts the name so that header, name and one terminating byte fit in kMaxPacket, which also
    // bounds the copy into packet below.
    size_t nameLength = request->name ? strnlen(request->name, kMaxPacket - kDataRequestHeader - 1) : 0;
    uint16_t length = static_cast<uint16_t>(kDataRequestHeader + (request->name ? nameLength + 1 : 0));
    BuildHeader(packet, length, 2, kDataRequest);
    // Offset of the name within the packet, or 0 when there is none.
    PutU16(packet + 28, request->name ? kDataRequestHeader : 0);
    PutU16(packet + 30, request->selector);
    if (request->name) std::memcpy(packet + kDataRequestHeader, request->name, nameLength);
    rc = sendToMaster(master, packet, length);
    if (rc != kOk) return rc;
    std::vector<uint8_t> reply(kReceiveBuffer);
    int received = 0;
    sockaddr_in from = master;
    rc = BrRead(kDataReply, &from, reply.data(), static_cast<int>(reply.size()), &received);
    if (rc != kOk) return rc;
    Reply parsed;
    if (!ParseDatagram(reply.data(), static_cast<size_t>(received), &parsed)) return kInvalidReply;
    request->buffer = nullptr;
    request->size = 0;
    // Added up as size_t so that the sum cannot wrap. Offset 40 with length 100 gives 140; in a
    // datagram of 120 bytes that runs past the end, and nothing is copied.
    size_t end = static_cast<size_t>(parsed.dataOffset) + parsed.dataLength;
    if (parsed.dataLength == 0 || parsed.dataOffset >= received || end > static_cast<size_t>(received)) return kOk;
    auto *buffer = static_cast<uint8_t *>(HostMalloc(parsed.dataLength, 2));
    if (!buffer) return kNoMemory;
    std::memcpy(buffer, reply.data() + parsed.dataOffset, parsed.dataLength);
    request->buffer = buffer;
    request->size = parsed.dataLength;
    return kOk;
}

const LibMgrCallTable *g_registry = nullptr;

int entryQuery(BrowseModuleState *, void *record, uint16_t *) {
    if (record) std::memset(record, 0, 2 * sizeof(uint32_t));
    return 0;
}

// Stores the settings, then sets up the socket chain and the socket. The names, proxy values and
// time-out must be in place before IoOpen, which reads them. The state is marked open last, so
// after a failure the other entries still answer 1015.
int entryOpen(BrowseModuleState *state, void *record, uint16_t *status) {
    if (status) *status = 32968;
    if (!state || !record) return 3;
    if (state->open) return 1032;
    const auto *params = static_cast<const BrowseOpenParams *>(record);

    if (!asock) {
        // Prefers a socket table that is already registered and loads one itself if there is none.
        // The table is kept for later opens.
        LibMgrUseTable("VLMASOCK", &asock);
        if (!asock) AsockLoad(&asock);
    }
    for (int i = 0; i < BROWSE_ADDRESS_COUNT; ++i) {
        std::memset(browsers[i].name, 0, sizeof browsers[i].name);
        // The precision stops the read after BROWSE_ADDRESS_SIZE - 1 characters, so a full field
        // without a terminator is not read past its end.
        std::snprintf(browsers[i].name, BROWSE_ADDRESS_SIZE, "%.*s", BROWSE_ADDRESS_SIZE - 1, params->addresses[i]);
    }
    // A primary address takes the place of the first configured one.
    if (params->primary[0])
        std::snprintf(browsers[0].name, BROWSE_ADDRESS_SIZE, "%.*s", BROWSE_ADDRESS_SIZE - 1, params->primary);
    // Bounded so that a stray setting cannot freeze the caller for hours.
    G_RequestRetry = params->requestRetry < 1 ? 1 : (params->requestRetry > 10 ? 10 : params->requestRetry);
    G_ReadTimeout = params->readTimeout;
    openFlags = params->flags;
    proxyType = params->proxy ? params->proxy->type : PROXY_TYPE_NONE;
    proxyTimeout = params->proxy ? params->proxy->timeout : 0;
    // Forgets the master found in an earlier session, as the new addresses may belong to another
    // farm.
    G_fMasterAddress = 0;
    G_MasterAddress = sockaddr_in{};

    int rc = asock->IPSTACKconstruct(params->proxy, params->ssl, nullptr, params->anchorPath);
    if (rc != 0) return rc;

    state->flags = 0;
    if (params->ssl && params->ssl->useSSL == 1) {
        state->flags |= 1;
        const char *relay = params->ssl->relayHost;
        // Bit 2 marks a relay host that is empty or "*", that is, one that names no particular
        // host.
        if (!relay[0] || std::strcmp(relay, "*") == 0) state->flags |= 2;
    }
    rc = IoOpen();
    if (rc != 0) return rc;
    state->open = 1;
    return 0;
}

// Also fine when nothing is open, since IoClose skips a socket that is not there.
int entryClose(BrowseModuleState *state, void *, uint16_t *) {
    IoClose();
    if (state) state->open = 0;
    G_fMasterAddress = 0;
    return 0;
}

int entryInformation(BrowseModuleState *, void *record, uint16_t *status) {
    if (status) *status = 8;
    auto *info = static_cast<BrowseInformation *>(record);
    if (!info) return 3;
    // Lets a caller ask for the size: without a buffer, or with fewer than 36 bytes, it gets 1004
    // and the size needed, and can call again.
    if (!info->buffer || info->size < 36) {
        info->size = 36;
        return 1004;
    }
    std::memset(info->buffer, 0, 36);
    PutU16(info->buffer, 36);
    info->buffer[3] = 7;
    info->size = 36;
    return 0;
}

int entryNoop(BrowseModuleState *, void *, uint16_t *) { return 0; }

int entryEnumerate(BrowseModuleState *state, void *record, uint16_t *status) {
    if (status) *status = 28;
    auto *request = static_cast<BrowseEnumRequest *>(record);
    if (!request) return 3;
    // Cleared before the open check, so that a failed call leaves no old pointer that the caller
    // might free again.
    request->buffer = nullptr;
    request->size = 0;
    if (!state || !state->open) return 1015;
    return mapResult(enumerate(request));
}

int entryDataRequest(BrowseModuleState *state, void *record, uint16_t *status) {
    if (status) *status = 28;
    auto *request = static_cast<BrowseDataRequest *>(record);
    if (!request) return 3;
    request->buffer = nullptr;
    request->size = 0;
    if (!state || !state->open) return 1015;
    return mapResult(dataRequest(request));
}

int entryFree(BrowseModuleState *, void *record, uint16_t *) {
    auto *request = static_cast<BrowseEnumRequest *>(record);
    // The pointer is cleared after the release, so a second call with the same record ends here
    // with 1011.
    if (!request || !request->buffer) return 1011;
    HostFree(request->buffer);
    request->buffer = nullptr;
    request->size = 0;
    return 0;
}

BrowseModuleState g_state{};

// The entries are matched by position, so their order must stay that of BrowseModuleTable, and
// their number must agree with the entryCount that UDPLoad sets.
const BrowseModuleTable g_table = {
    UDPLoad, entryQuery, entryOpen, entryClose, entryInformation, entryNoop, entryEnumerate, entryDataRequest,
    entryFree,
};

} // namespace

extern "C" {

int BrRequestMasterBrowser(sockaddr_in *address, uint32_t flags) {
    // The master is searched for once and then reused until entryOpen or entryClose drops it. The
    // flags of later calls therefore have no effect while an address is held.
    if (G_fMasterAddress) {
        *address = G_MasterAddress;
        return kOk;
    }
    sockaddr_in master{};
    int rc = kNoMaster;
    // The flag reads the other way round: 0 means that at least one configured address is usable.
    // Any failure of the list search, not just kNoMaster, leads on to the broadcast.
    if (!G_fBrowserAddress) rc = findMasterUsingServerList(flags, &master);
    if (rc != kOk) rc = findMasterUsingBroadcast(flags, &master);
    if (rc != kOk) return rc;
    G_MasterAddress = master;
    G_fMasterAddress = 1;
    *address = master;
    return kOk;
}

int BrRead(uint8_t expectedCommand, sockaddr_in *source, uint8_t *buffer, int size, int *received) {
    *received = 0;
    // Copied before the loop, because *source is also where the sender is returned.
    const sockaddr_in expectFrom = source ? *source : sockaddr_in{};
    uint8_t datagram[kReceiveBuffer];
    // One deadline for the whole wait: a stream of stray datagrams must not stretch it.
    const uint32_t start = Getmsec();
    for (;;) {
        sockaddr_in from{};
        int n = 0;
        int rc = IoRead(&from, datagram, sizeof datagram, &n);
        if (rc != kOk) return rc;
        // Nothing waiting. The sleep is cut into slices of at most 10 ms so that the pump keeps
        // running; with 4 ms left, the last slice is 4 ms.
        if (n == 0) {
            uint32_t elapsed = Getmsec() - start;
            if (elapsed >= G_ReadTimeout) return kTimeout;
            uint32_t left = G_ReadTimeout - elapsed;
            waitReadable(left < 10 ? static_cast<int>(left) : 10);
            continue;
        }
        Reply parsed;
        // Malformed datagrams, and below those from other senders or with other commands, are
        // skipped rather than reported: the port is open to the network and the real answer may
        // still come.
        if (!ParseDatagram(datagram, static_cast<size_t>(n), &parsed)) continue;
        if (addressSet(expectFrom) && !sameEndpoint(from, expectFrom)) continue;
        if (parsed.command == kError) {
            // A zero code would read as success without the awaited reply.
            if (parsed.errorCode == 0 || parsed.errorCode > 0x7FFFFFFF) return kInvalidReply;
            return static_cast<int>(parsed.errorCode);
        }
        if (parsed.command != expectedCommand) continue;
        // A browser may give an address of its own choice in the packet; that one then counts as
        // the sender.
        if (source) *source = parsed.hasReplyAddress ? parsed.replyAddress : from;
        int copy = n < size ? n : size;
        std::memcpy(buffer, datagram, static_cast<size_t>(copy));
        *received = copy;
        return kOk;
    }
}

int BrWrite(const sockaddr_in *address, uint8_t *packet, int length) {
    // Clears the address record at offset 8, where a broadcast of the same packet may have left an
    // interface address. This is why the packet is not const.
    std::memset(packet + 8, 0, kAddressRecordSize);
    return IoWrite(address, packet, length);
}

int BrBroadcast(uint8_t *packet, int length) {
    // Without a known interface the packet goes out once, to the general broadcast address.
    if (locals.empty()) return IoBroadcast(packet, length, -1);
    for (size_t i = 0; i < locals.size(); ++i) {
        // Each network gets its own copy carrying the address of the interface it leaves by, with
        // the module's port, so a browser there can tell where to reply.
        PutAddressRecord(packet + 8, locals[i].address);
        int rc = IoBroadcast(packet, length, static_cast<int>(i));
        if (rc != kOk) return rc;
    }
    return kOk;
}

void BrPurgeInput(void) {
    uint8_t datagram[kReceiveBuffer];
    // Bounded: a flood must not keep us here.
    for (int i = 0; i < 4096; ++i) {
        int n = 0;
        // Stops at the first read that fails or finds nothing.
        if (IoRead(nullptr, datagram, sizeof datagram, &n) != kOk || n == 0) return;
    }
}

// Hands out pointers to the process-wide table and state, which the caller does not own. Loading
// again resets the state for every holder of the pointer.
int UDPLoad(BrowseLoadRecord *record) {
    if (!record) return 3;
    g_registry = record->registry;
    g_state = BrowseModuleState{};
    record->entryCount = 9;
    record->table = &g_table;
    record->state = &g_state;
    return 0;
}

} // extern "C"
