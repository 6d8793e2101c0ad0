// The one formatter for message and language texts.
//
// Texts come from resource files that users may override, so they are never
// handed to printf. Understood conversions:
//   %s            the next text argument (an absent one gives "")
//   %.*s          the next number as a precision in characters, then the next text
//   %.Ns          the next text, at most N characters
//   %d %i %u      the next number argument (an absent one gives 0)
//   %%            a single "%"
// Anything else after a "%" is copied literally. Text and number arguments
// are counted separately, each in the order the format asks for them.
//
// The output is cut at the buffer's size less one and never in the middle of a
// multibyte character of the current locale (LC_CTYPE).
#pragma once

#include <cstddef>
#include <span>

namespace qz {

// Writes the formatted text with its NUL into out (outSize > 0); returns the
// number of bytes written before the NUL.
size_t FormatMessageText(const char *format, std::span<const char *const> texts, std::span<const long> numbers,
                         char *out, size_t outSize);

// What a format asks for: conversions that take a text, conversions that take
// a number (a %.*s precision counts as a number), and "%" sequences that are
// not understood and would be shown literally.
struct MessageFormatUse {
    int texts = 0;
    int numbers = 0;
    int unknown = 0;
};
MessageFormatUse ScanMessageFormat(const char *format);

// Bytes of the longest prefix of text that holds at most maxChars whole
// characters and at most maxBytes bytes (current locale; an invalid byte
// counts as one character).
size_t MultibytePrefix(const char *text, size_t maxChars, size_t maxBytes);

} // namespace qz
