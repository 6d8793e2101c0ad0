/*
 * Turns profile texts into numbers and booleans without reporting errors: text that cannot be read
 * gives 0 or false. The int reader is the long reader with its result narrowed, so both follow the
 * same choice of base.
 */
#include "config/profile_rules.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

long ReadHex(const char *p, const char *end) {
    unsigned long value = 0;
    // An empty range, or one that starts with another character, gives 0; "1Fz" gives 31.
    for (; p < end; ++p) {
        int d = HexValue(*p);
        if (d < 0) break;
        value = value << 4 | static_cast<unsigned long>(d);
        if (value > static_cast<unsigned long>(LONG_MAX)) return LONG_MAX;
    }
    return static_cast<long>(value);
}

} // namespace

namespace qz::config {

long ParseProfileNumber(const char *text) {
    if (!text) return 0;
    const char *end = text + std::strlen(text);
    // The prefix wins over the suffix and need not come first: "5 0x1F" is 31, "10h" is 16, "010"
    // is decimal 10, and "high" is 0 because nothing precedes its "h".
    for (const char *p = text; p + 1 < end; ++p)
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return ReadHex(p + 2, end);
    if (const char *h = std::strpbrk(text, "hH")) return ReadHex(text, h);
    return std::strtol(text, nullptr, 10);
}

} // namespace qz::config

extern "C" {

bool StringMeansYes(const char *text) {
    return text && (strcasecmp(text, "on") == 0 || strcasecmp(text, "yes") == 0 || strcasecmp(text, "true") == 0);
}

int _htoi(const char *text) {
    long v = qz::config::ParseProfileNumber(text);
    // strtol already saturates at the limits of long, so "3000000000" ends as INT_MAX either way.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

} // extern "C"
