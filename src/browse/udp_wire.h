// The datagram format of the browser protocol: a 28-byte header (length,
// version, command, signature, reply address) and a command-specific body.
// Multi-byte integers are little-endian except the port and address inside
// the 20-byte address records, which are in network order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

namespace udpwire {

constexpr size_t kHeaderSize = 28;
constexpr size_t kAddressRecordSize = 20;
constexpr size_t kMaxPacket = 512;
constexpr uint16_t kBrowserPort = 1604;
constexpr uint8_t kSignature[4] = {0x02, 0xFD, 0xA8, 0xE3};

enum Command : uint8_t {
    kForceElection = 0x01,
    kRequestMaster = 0x30,
    kMasterReply = 0x31,
    kEnumerate = 0x32,
    kEnumerateReply = 0x33,
    kDataRequest = 0x34,
    kDataReply = 0x35,
    kPing = 0x36,
    kPingReply = 0x37,
    kError = 0x3A,
};

// Packet lengths of the requests we send.
constexpr uint16_t kForceElectionLength = 56;
constexpr uint16_t kRequestMasterLength = 32;
constexpr uint16_t kEnumerateLength = 44;
constexpr uint16_t kDataRequestHeader = 40;
constexpr uint16_t kPingLength = 32;

// Request-master flags.
constexpr uint32_t kMasterFlagBroadcast = 1;
constexpr uint32_t kMasterFlagAlternate = 2;

void PutU16(uint8_t *at, uint16_t value);
void PutU32(uint8_t *at, uint32_t value);
uint16_t GetU16(const uint8_t *at);
uint32_t GetU32(const uint8_t *at);

// Address records <-> IPv4 socket addresses (family 2 in host order).
void PutAddressRecord(uint8_t *at, const sockaddr_in &address);
sockaddr_in GetAddressRecord(const uint8_t *at);

// Writes the header of a packet of `length` bytes (reply address zero) and
// clears the body; the packet buffer holds at least `length` bytes.
void BuildHeader(uint8_t *packet, uint16_t length, uint8_t version, uint8_t command);

// What a received datagram says, once it passed the checks below.
struct Reply {
    uint16_t length = 0;
    uint8_t version = 0;
    uint8_t command = 0;
    bool hasReplyAddress = false;
    sockaddr_in replyAddress{};
    sockaddr_in master{};          // master reply
    uint16_t sequence = 0;         // enumerate reply
    bool last = false;
    uint16_t dataOffset = 0;       // enumerate and data reply; 0 = none
    bool unicode = false;
    uint16_t dataLength = 0;       // data reply
    uint32_t errorCode = 0;        // error packet
};

// Accepts a datagram only when its length field is at least the header,
// equals the bytes received, it is no longer than a protocol packet, its
// signature matches and its command's body lies inside it. Answers false
// (ignore the datagram) otherwise. Never reads outside [data, data + size).
bool ParseDatagram(const uint8_t *data, size_t size, Reply *out);

} // namespace udpwire
