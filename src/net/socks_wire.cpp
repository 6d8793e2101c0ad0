// SOCKS messages.
#include "net/socks_wire.h"

#include "net/net_results.h"

#include <cstring>

namespace {

// The port arrives in network order, so its two bytes are copied as they lie in memory, without a
// swap: port 1080 (0x0438) goes out as 04 38 on any machine.
void putPort(std::vector<uint8_t> &out, uint16_t networkPort) {
    const auto *b = reinterpret_cast<const uint8_t *>(&networkPort);
    out.push_back(b[0]);
    out.push_back(b[1]);
}

void putAddress(std::vector<uint8_t> &out, uint32_t networkAddress) {
    uint8_t b[4];
    std::memcpy(b, &networkAddress, 4);
    for (uint8_t x : b) out.push_back(x);
}

// The name's length travels in one byte, so a name above 255 bytes would be announced shorter than
// it is. Both callers therefore pass a non-empty name through SocksNameIsSendable first.
// "example.org" becomes 03 0B and its eleven letters.
void putAddressOrName(std::vector<uint8_t> &out, uint32_t address, const std::string &name) {
    if (name.empty()) {
        out.push_back(0x01);
        putAddress(out, address);
    } else {
        out.push_back(0x03);
        out.push_back(static_cast<uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
}

} // namespace

bool SocksNameIsSendable(const std::string &name) {
    if (name.empty() || name.size() > SOCKS5_NAME_MAX) return false;
    // The unsigned type matters: as signed characters, bytes from 0x80 up would compare below the
    // blank and be turned down.
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

// Without a name the request is 9 bytes: version, command, port, address and the zero that ends
// the empty user ID. The name "example.org" makes it 21, as the text and its own closing zero
// follow.
std::vector<uint8_t> Socks4Request(uint32_t address, uint16_t port, const std::string &name) {
    std::vector<uint8_t> out{0x04, 0x01};
    putPort(out, port);
    if (name.empty()) {
        putAddress(out, address);
        out.push_back(0);
    } else {
        // 0.0.0.1: "the proxy resolves the name that follows".
        for (uint8_t b : {0, 0, 0, 1}) out.push_back(b);
        // This zero ends the empty user ID; it must come before the name, or the proxy would read
        // the name as the user ID.
        out.push_back(0);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    return out;
}

int Socks4CheckReply(const uint8_t *reply, size_t length) {
    if (!reply || length != SOCKS4_REPLY_LENGTH) return PROXYRES_PROTOCOL_ERROR;
    return reply[1] == 0x5A ? PROXYRES_OK : PROXYRES_PROXY_FAILED;
}

std::vector<uint8_t> Socks5Greeting() { return {0x05, 0x02, 0x00, 0x02}; }

int Socks5CheckMethodReply(const uint8_t *reply, size_t length, int *method) {
    if (!reply || length != 2 || reply[0] != 0x05) return PROXYRES_PROTOCOL_ERROR;
    if (reply[1] != 0x00 && reply[1] != 0x02) return PROXYRES_PROXY_REFUSED;
    if (method) *method = reply[1];
    return PROXYRES_OK;
}

std::vector<uint8_t> Socks5AuthRequest(const std::string &user, const std::string &password) {
    // The 3 counts the version byte and the two length bytes, which leaves 126 bytes for both
    // texts together: 60 + 66 is accepted, 60 + 67 gives the empty answer.
    if (user.size() > 255 || password.size() > 255 || 3 + user.size() + password.size() > SOCKS5_AUTH_REQUEST_MAX)
        return {};
    std::vector<uint8_t> out{0x01, static_cast<uint8_t>(user.size())};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(static_cast<uint8_t>(password.size()));
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

int Socks5CheckAuthReply(const uint8_t *reply, size_t length) {
    if (!reply || length != 2 || reply[0] != 0x01) return PROXYRES_PROTOCOL_ERROR;
    return reply[1] == 0 ? PROXYRES_OK : PROXYRES_AUTH_FAILED;
}

std::vector<uint8_t> Socks5Request(int command, uint32_t address, uint16_t port, const std::string &name) {
    if (!name.empty() && !SocksNameIsSendable(name)) return {};
    std::vector<uint8_t> out{0x05, static_cast<uint8_t>(command), 0x00};
    putAddressOrName(out, address, name);
    putPort(out, port);
    return out;
}

// Five bytes are needed because the name form keeps its length in the fifth: head[4] = 11 gives 4
// + 1 + 11 + 2 = 18. *total is written only on success and must not be null.
int Socks5ReplyLength(const uint8_t *head, size_t length, size_t *total) {
    if (!head || length < 5 || head[0] != 0x05) return PROXYRES_PROTOCOL_ERROR;
    switch (head[3]) {
    case 0x01: *total = 4 + 4 + 2; return PROXYRES_OK;
    case 0x03: *total = 4 + 1 + head[4] + 2; return PROXYRES_OK;
    case 0x04: *total = 4 + 16 + 2; return PROXYRES_OK;
    default: return PROXYRES_PROTOCOL_ERROR;
    }
}

int Socks5CheckReply(const uint8_t *reply, size_t length, uint32_t *address, uint16_t *port) {
    size_t total = 0;
    // An exact length match keeps the reads below inside the reply, including the port taken from
    // its last two bytes. It comes before the refusal code, so a cut-off refusal counts as
    // malformed.
    if (Socks5ReplyLength(reply, length, &total) != PROXYRES_OK || length != total) return PROXYRES_PROTOCOL_ERROR;
    if (reply[1] != 0x00) return PROXYRES_PROXY_FAILED;
    uint32_t a = 0;
    if (reply[3] == 0x01) std::memcpy(&a, reply + 4, 4);
    if (address) *address = a;
    if (port) std::memcpy(port, reply + total - 2, 2);
    return PROXYRES_OK;
}

std::vector<uint8_t> Socks5UdpHeader(uint32_t address, uint16_t port, const std::string &name) {
    if (!name.empty() && !SocksNameIsSendable(name)) return {};
    std::vector<uint8_t> out{0x00, 0x00, 0x00};
    putAddressOrName(out, address, name);
    putPort(out, port);
    return out;
}

int Socks5ParseUdpHeader(const uint8_t *datagram, size_t length, size_t *headerLength, uint32_t *address,
                         uint16_t *port, int *fragment) {
    // Reserved (2), fragment, type 1, address (4), port (2): ten bytes at least.
    if (!datagram || length < 10 || datagram[0] != 0 || datagram[1] != 0 || datagram[3] != 0x01)
        return PROXYRES_PROTOCOL_ERROR;
    // With IPv4 as the only accepted type the header length is fixed, and the payload starts at
    // datagram + 10. A datagram of exactly ten bytes passes with an empty payload.
    if (headerLength) *headerLength = 10;
    // The fragment number is handed out, not judged; a caller that does not reassemble has to look
    // at it.
    if (fragment) *fragment = datagram[2];
    if (address) std::memcpy(address, datagram + 4, 4);
    if (port) std::memcpy(port, datagram + 8, 2);
    return PROXYRES_OK;
}
