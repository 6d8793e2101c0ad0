// Encoding and checking of browser-protocol datagrams.
#include "browse/udp_wire.h"

#include <cstring>

namespace udpwire {

void PutU16(uint8_t *at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t GetU32(const uint8_t *at) {
    // Each byte is widened to unsigned before shifting; a promoted int would overflow into its
    // sign bit for a top byte of 0x80 or more.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

void PutAddressRecord(uint8_t *at, const sockaddr_in &address) {
    std::memset(at, 0, kAddressRecordSize);
    PutU16(at, AF_INET);
    // sin_port and s_addr already hold network order, so their bytes are copied unchanged; bytes 8
    // to 19 of the record stay zero.
    std::memcpy(at + 2, &address.sin_port, 2);
    std::memcpy(at + 4, &address.sin_addr.s_addr, 4);
}

sockaddr_in GetAddressRecord(const uint8_t *at) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_port, at + 2, 2);
    std::memcpy(&address.sin_addr.s_addr, at + 4, 4);
    return address;
}

void BuildHeader(uint8_t *packet, uint16_t length, uint8_t version, uint8_t command) {
    // Clearing must precede the field writes, which lie in the same range. It also leaves byte 8
    // zero, which ParseDatagram takes as no reply address. length must be at least 8 for the
    // header writes to fit.
    std::memset(packet, 0, length);
    PutU16(packet, length);
    packet[2] = version;
    packet[3] = command;
    std::memcpy(packet + 4, kSignature, 4);
}

namespace {

// The smallest datagram whose body can be read for each command we accept.
size_t minimumLength(uint8_t command) {
    // An enumerate reply needs 37 bytes because its flag byte is at 36, a data reply 34 because
    // its offset fills bytes 32 and 33, and an error 32 for the four bytes from 28.
    switch (command) {
    case kMasterReply: return kHeaderSize + kAddressRecordSize;   // 48
    case kEnumerateReply: return 37;
    case kDataReply: return 34;
    case kError: return 32;
    default: return kHeaderSize;
    }
}

} // namespace

bool ParseDatagram(const uint8_t *data, size_t size, Reply *out) {
    if (!data || !out || size < kHeaderSize || size > kMaxPacket) return false;
    // Fields collect in a local Reply, so a rejected datagram leaves *out untouched.
    Reply r;
    r.length = GetU16(data);
    if (r.length != size) return false;
    if (std::memcmp(data + 4, kSignature, 4) != 0) return false;
    r.version = data[2];
    r.command = data[3];
    if (size < minimumLength(r.command)) return false;
    // Byte 8 is the low byte of the record's family, 2 when PutAddressRecord wrote it, so zero
    // marks an absent address.
    r.hasReplyAddress = data[8] != 0;
    if (r.hasReplyAddress) r.replyAddress = GetAddressRecord(data + 8);
    switch (r.command) {
    case kMasterReply:
        r.master = GetAddressRecord(data + 28);
        break;
    case kEnumerateReply:
        r.sequence = GetU16(data + 28);
        r.last = (GetU16(data + 30) & 1) != 0;
        r.dataOffset = GetU16(data + 34);
        // An offset inside the header or the reply's own fields contradicts itself.
        if (r.dataOffset != 0 && r.dataOffset < 37) return false;
        // Up to version 1 the flag byte is ignored and unicode stays false.
        r.unicode = r.version > 1 && (data[36] & 1) != 0;
        break;
    case kDataReply:
        r.dataLength = GetU16(data + 30);
        r.dataOffset = GetU16(data + 32);
        break;
    case kError:
        r.errorCode = GetU32(data + 28);
        break;
    default:
        break;
    }
    *out = r;
    return true;
}

} // namespace udpwire
