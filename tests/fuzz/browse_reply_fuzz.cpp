// Feeds browser-protocol datagrams, as anyone on the segment could send them,
// to the reply parser and reads what it hands back the way the browse does.
#include "browse/udp_wire.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly the datagram, so a read past it is caught.
    std::vector<uint8_t> datagram(data, data + size);
    udpwire::Reply reply;
    if (!udpwire::ParseDatagram(datagram.data(), datagram.size(), &reply)) return 0;
    if (reply.length != size || size < udpwire::kHeaderSize || size > udpwire::kMaxPacket) std::abort();
    unsigned sum = 0;
    switch (reply.command) {
    case udpwire::kEnumerateReply:
        if (reply.dataOffset != 0 && reply.dataOffset < 37) std::abort();
        if (reply.dataOffset != 0 && reply.dataOffset < size)
            for (size_t i = reply.dataOffset; i < size; ++i) sum += datagram[i];
        break;
    case udpwire::kDataReply:
        if (reply.dataLength && reply.dataOffset < size && size_t{reply.dataOffset} + reply.dataLength <= size)
            for (size_t i = 0; i < reply.dataLength; ++i) sum += datagram[reply.dataOffset + i];
        break;
    default:
        break;
    }
    // Keeps the reads of the data from being optimised away.
    __asm__ volatile("" : : "r"(sum) : "memory");
    return 0;
}
