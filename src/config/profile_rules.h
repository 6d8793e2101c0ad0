// The boolean and number rules every profile reader shares.
#pragma once

extern "C" {

// True for "on", "yes" or "true" in any letter case; anything else is false.
bool StringMeansYes(const char *text);
// "0x" or "0X" anywhere: the characters after the first one, in hexadecimal;
// else "h" or "H" anywhere: the characters before the first one, in
// hexadecimal; else decimal as strtol reads it. Hexadecimal has no sign and
// stops at the first other character. Values beyond int are clamped.
int _htoi(const char *text);

} // extern "C"

namespace qz::config {
// The same rule with a long result.
long ParseProfileNumber(const char *text);
} // namespace qz::config
