/*
 * Turns a password into the text form it is sent in, either unchanged or as "vlm1" letters. For
 * the letters, local text becomes UTF-8, then UTF-16, and each byte of that is XORed with a
 * running value and written as two letters from A to P. On entry *size is the room in out, on
 * return the size used or needed.
 */
#include "agent/orvex_password.h"

#include "config/text_convert.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Strict UTF-8 to UTF-16: overlong forms, lone continuation bytes, surrogate
// code points and truncated sequences are refused.
bool Utf8ToUtf16(const unsigned char *s, size_t n, uint16_t *units, size_t capacity, size_t *count) {
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t len;
        const unsigned char c = s[i];
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end is not
        // read past n.
        if (i + len > n) return false;
        for (size_t j = 1; j < len; ++j) {
            if ((s[i + j] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        // Indexed by sequence length, the smallest code point that needs it. The bytes C1 81 give
        // 0x41, below the 0x80 of two bytes, and are refused.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            if (k + 2 > capacity) return false;
            // U+1F600 leaves 0xF600 here: the upper bits 0x3D give 0xD83D, the lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            units[k++] = static_cast<uint16_t>(0xD800 | (cp >> 10));
            units[k++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            if (k + 1 > capacity) return false;
            units[k++] = static_cast<uint16_t>(cp);
        }
        i += len;
    }
    *count = k;
    return true;
}

} // namespace

// out needs 4 * count + 1 bytes. Each unit goes low byte first, and b carries over, so a letter
// pair depends on all bytes before it. With mask 0x01 the unit 0x0041 gives 0x40, then 0x41:
// "EAEB".
void OrvexVlm1Letters(const uint16_t *units, size_t count, uint8_t mask, char *out) {
    uint8_t b = 0;
    char *p = out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(units[i] & 0xFF), static_cast<uint8_t>(units[i] >> 8)};
        for (uint8_t x : bytes) {
            b = static_cast<uint8_t>(b ^ x ^ mask);
            *p++ = static_cast<char>('A' + (b >> 4));
            *p++ = static_cast<char>('A' + (b & 0x0F));
        }
    }
    *p = '\0';
}

bool OrvexLocalToUtf16(const char *text, size_t length, uint16_t *units, size_t capacity, size_t *count) {
    const std::string_view local(text, length);
    std::string utf8;
    // Plain ASCII is already valid UTF-8, so it needs no conversion library.
    if (!qz::config::HasHighBytes(local)) {
        utf8.assign(local);
    } else if (!qz::config::LocalToUtf8(local, &utf8)) {
        // No conversion library, or a byte of no character: never send a
        // password that is not the one typed.
        return false;
    }
    return Utf8ToUtf16(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size(), units, capacity, count);
}

extern "C" {

// No NUL is added or counted here, unlike in the "vlm1" form.
int Orvex_cleartext_Encode(const char *text, size_t length, char *out, size_t *size) {
    if (!size) return 1;
    if (!out || *size < length) {
        *size = length;
        return 1;
    }
    if (length) std::memcpy(out, text, length);
    *size = length;
    return 0;
}

int Orvex_vlm1_Encode(const char *text, size_t length, char *out, size_t *size) {
    if (!size) return 1;
    if (!text) length = 0;
    std::vector<uint16_t> units(length + 1);
    size_t count = 0;
    // Every text converts whole (a unit per byte at most), so that a long one is refused as too long.
    if (length && !OrvexLocalToUtf16(text, strnlen(text, length), units.data(), units.size(), &count)) {
        *size = 0;
        // Size 0 with result 0 marks text that cannot be converted. It cannot be mistaken for an
        // empty password, which has size 1.
        return 0;
    }
    const size_t n = count + 1;
    // Four letters per unit and the NUL: two units make n = 3 and needed = 9.
    const size_t needed = 4 * n - 3;
    if (!out || *size < needed) {
        *size = needed;
        return 1;
    }
    OrvexVlm1Letters(units.data(), count, kOrvexVlm1Mask, out);
    *size = needed;
    return 0;
}

int Orvex_EncodePassword(const char *text, size_t length, int encoding, char *out, size_t *size) {
    switch (encoding) {
    case 0:
        return Orvex_cleartext_Encode(text, length, out, size);
    case 1:
        return Orvex_vlm1_Encode(text, length, out, size);
    default:
        // An unknown encoding leaves out and *size untouched.
        return 2;
    }
}

} // extern "C"
