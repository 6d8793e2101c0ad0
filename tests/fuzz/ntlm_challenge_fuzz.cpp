// Feeds NTLM challenges (type-2 messages) a proxy could send, with any
// lengths and offsets, to the challenge parser.
#include "net/proxy_ntlm.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> message(data, data + size);
    NtlmChallenge challenge;
    if (!CheckType2Msg(message.data(), message.size(), &challenge)) return 0;
    if (size < 32 || challenge.targetInfo.size() > NTLM_TARGET_INFO_MAX || challenge.targetInfo.size() > size)
        std::abort();
    return 0;
}
