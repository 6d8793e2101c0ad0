/*
 * Turns password bytes into hexadecimal text and back. EncryptToAscii lets RunEncodeBuffer choose
 * a key and scramble the data, then BinToAscii2 writes count, key and data as digits;
 * DecryptFromAscii reverses this through AsciiToBin and RunDecodeBuffer. Reading digits depends on
 * a shared table, so both decoding functions call SetupBinAscii first.
 */
#include "config/password_encoding.h"

#include <cstring>

#include "common/password_scramble.h"
#include "platform/host.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int kMaxCount = 0xFFFF;

unsigned char g_digitValue[256];
bool g_digitTableReady = false;

void PutByte(char *out, unsigned char b) {
    out[0] = kDigits[b >> 4];
    out[1] = kDigits[b & 0xF];
}

unsigned char GetByte(const char *text) {
    return static_cast<unsigned char>(g_digitValue[static_cast<unsigned char>(text[0])] << 4 |
                                      g_digitValue[static_cast<unsigned char>(text[1])]);
}

// High byte first: "0102" is 258.
int ReadCount(const char *text) {
    return GetByte(text) << 8 | GetByte(text + 2);
}

} // namespace

extern "C" {

void SetupBinAscii(void) {
    if (g_digitTableReady) return;
    // Anything but the lower-case digits counts as 0.
    std::memset(g_digitValue, 0, sizeof g_digitValue);
    for (int i = 0; i < 16; ++i) g_digitValue[static_cast<unsigned char>(kDigits[i])] = static_cast<unsigned char>(i);
    g_digitTableReady = true;
}

int BinToAscii2(const unsigned char *data, int dataLength, const unsigned char *more, int moreLength, char *out,
                int outSize) {
    if (!out || dataLength < 0 || moreLength < 0) return 0;
    long count = static_cast<long>(dataLength) + moreLength;
    // Four count digits, two per byte and the NUL: a count of 3 needs 11 bytes and returns 10.
    if (count > kMaxCount || outSize < 2 * count + 5) return 0;
    PutByte(out, static_cast<unsigned char>(count >> 8));
    PutByte(out + 2, static_cast<unsigned char>(count & 0xFF));
    char *p = out + 4;
    for (int i = 0; i < dataLength; ++i, p += 2) PutByte(p, data[i]);
    for (int i = 0; i < moreLength; ++i, p += 2) PutByte(p, more[i]);
    *p = '\0';
    return static_cast<int>(p - out);
}

int AsciiToBin(const char *text, int textLength, unsigned char *out, int outSize) {
    SetupBinAscii();
    if (!text || !out || textLength < 4) return 0;
    int count = ReadCount(text);
    if (count == 0 || count > outSize || textLength - 4 < 2 * count) return 0;
    for (int i = 0; i < count; ++i) out[i] = GetByte(text + 4 + 2 * i);
    return count;
}

void RunEncodeBuffer(unsigned char *key, unsigned char *data, int n) {
    if (!key || !data || n <= 0) return;
    // Zero is the request for a new key, so the chosen one must not be zero. Without data the
    // function has already returned and the key stays 0: an empty password encodes as "000100".
    if (*key == 0) {
        *key = static_cast<unsigned char>(host_getmsec() & 0xFF);
        if (*key == 0) *key = PASSWORD_SCRAMBLE_FALLBACK_KEY;
    }
    const unsigned char k = *key;
    data[0] = static_cast<unsigned char>(data[0] ^ (k | PASSWORD_SCRAMBLE_MASK));
    // data[i - 1] is already scrambled here, which chains each byte to the one before: plain 0x41
    // after scrambled 0x20 with key 0x05 gives 0x64.
    for (int i = 1; i < n; ++i) data[i] = static_cast<unsigned char>(data[i] ^ data[i - 1] ^ k);
}

void RunDecodeBuffer(unsigned char key, unsigned char *data, int n) {
    if (!data || n <= 0) return;
    // Runs from the end so that data[i - 1] is still scrambled when used, as it was in encoding; a
    // forward loop would mix in decoded bytes.
    for (int i = n - 1; i >= 1; --i) data[i] = static_cast<unsigned char>(data[i] ^ data[i - 1] ^ key);
    data[0] = static_cast<unsigned char>(data[0] ^ (key | PASSWORD_SCRAMBLE_MASK));
}

int EncryptToAscii(unsigned char *data, int n, char *out, int outSize) {
    if (n < 0 || (n > 0 && !data)) return 0;
    unsigned char key = 0;
    RunEncodeBuffer(&key, data, n);
    if (n + 1 > kMaxCount) return 0;
    return BinToAscii2(&key, 1, data, n, out, outSize);
}

int DecryptFromAscii(const char *text, int textLength, unsigned char *out, int outSize) {
    SetupBinAscii();
    if (!text || !out || textLength < 4) return 0;
    int count = ReadCount(text);
    // A count of zero would mean -1 password bytes.
    if (count == 0 || count > outSize || textLength - 4 < 2 * count) return 0;
    // The key byte is decoded into out as well, so out needs one byte more than the password: a
    // count of 4 yields 3 password bytes.
    if (AsciiToBin(text, textLength, out, outSize) != count) return 0;
    const unsigned char key = out[0];
    const int n = count - 1;
    // Closes the gap left by the key; source and destination overlap, hence memmove.
    std::memmove(out, out + 1, static_cast<size_t>(n));
    out[n] = 0; // leave no scrambled byte behind the password
    RunDecodeBuffer(key, out, n);
    return n;
}

} // extern "C"
