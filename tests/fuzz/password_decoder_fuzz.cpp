// Arbitrary texts through the stored-password decoder, and arbitrary
// passwords through an encode/decode round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/password_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the output size, so that the size checks are hit.
    int outSize = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    int textLength = static_cast<int>(size - 1);
    std::vector<unsigned char> out(static_cast<size_t>(outSize) + 1);
    int n = DecryptFromAscii(text, textLength, out.data(), outSize);
    if (n < 0 || (n > 0 && (n + 1 > outSize || 4 + 2 * (n + 1) > textLength))) std::abort();

    std::vector<unsigned char> clear(data + 1, data + size);
    std::vector<unsigned char> copy = clear;
    std::vector<char> encoded(2 * clear.size() + 8);
    int length = EncryptToAscii(copy.data(), static_cast<int>(copy.size()), encoded.data(), static_cast<int>(encoded.size()));
    if (length != static_cast<int>(2 * (clear.size() + 1) + 4)) std::abort();
    std::vector<unsigned char> back(clear.size() + 1);
    int m = DecryptFromAscii(encoded.data(), length, back.data(), static_cast<int>(back.size()));
    if (m != static_cast<int>(clear.size())) std::abort();
    if (!clear.empty() && std::memcmp(back.data(), clear.data(), clear.size()) != 0) std::abort();
    return 0;
}
