// Feeds whatever a SOCKS proxy or a UDP relay could send to the checks that
// stand between its answers and the layer.
#include "net/socks_wire.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Copies of exactly the bytes, so a read past them is caught.
    std::vector<uint8_t> answer(data, data + size);
    int method = -1;
    if (Socks5CheckMethodReply(answer.data(), answer.size(), &method) == 0 && method != 0 && method != 2) std::abort();
    Socks4CheckReply(answer.data(), answer.size());
    Socks5CheckAuthReply(answer.data(), answer.size());
    size_t total = 0;
    if (Socks5ReplyLength(answer.data(), answer.size(), &total) == 0) {
        if (total < 7 || total > 4 + 1 + 255 + 2) std::abort();
        uint32_t address;
        uint16_t port;
        if (total <= answer.size()) {
            std::vector<uint8_t> reply(answer.begin(), answer.begin() + static_cast<long>(total));
            Socks5CheckReply(reply.data(), reply.size(), &address, &port);
        }
    }
    size_t header = 0;
    uint32_t address;
    uint16_t port;
    int fragment;
    if (Socks5ParseUdpHeader(answer.data(), answer.size(), &header, &address, &port, &fragment) == 0 &&
        header > answer.size())
        std::abort();
    return 0;
}
