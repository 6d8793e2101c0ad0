// The text form of stored passwords: four lower-case hexadecimal digits for
// the byte count n + 1, two for the key byte, then two for each scrambled
// byte. Passwords are scrambled with a per-value key byte taken from the
// millisecond clock; see common/password_scramble.h for the fixed values.
#pragma once

#include <cstddef>

extern "C" {

// Scrambles the n bytes of data in place (whatever the outcome) and writes the
// NUL-terminated text form to out. Result: the text's length, or 0 when out
// has fewer than 2(n + 1) + 5 bytes or n + 1 does not fit in four digits.
int EncryptToAscii(unsigned char *data, int n, char *out, int outSize);
// Decodes a text form into the n password bytes at the start of out, not
// terminated. Result: n, or 0 (an empty password) for a malformed text: fewer
// than 4 characters, a count of zero, a count above outSize, or fewer digit
// pairs than the count.
int DecryptFromAscii(const char *text, int textLength, unsigned char *out, int outSize);

// The 4-digit count (dataLength + moreLength) and the digit pairs of both
// buffers; result: the text's length, or 0 when out is too small.
int BinToAscii2(const unsigned char *data, int dataLength, const unsigned char *more, int moreLength, char *out,
                int outSize);
// Reads the count and that many bytes back; result: the count, or 0.
int AsciiToBin(const char *text, int textLength, unsigned char *out, int outSize);
// Builds the digit-value table (done on the first AsciiToBin).
void SetupBinAscii(void);

// With *key 0 on entry a key byte is chosen and stored in *key.
void RunEncodeBuffer(unsigned char *key, unsigned char *data, int n);
void RunDecodeBuffer(unsigned char key, unsigned char *data, int n);

} // extern "C"
