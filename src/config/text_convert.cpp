/*
 * Wraps the conversion library for whole strings and supplies the comparison, trimming and bounded
 * copy used by the profile readers. Both directions go through one helper that sizes the buffer
 * for the worst growth. The "OrRaw" forms skip plain ASCII and hide a failure by returning the
 * input.
 */
#include "config/text_convert.h"

#include <cstring>

#include "config/encodings.h"

namespace qz::config {

namespace {

typedef int (*StringFn)(const char *, char *, size_t *);

bool Convert(StringFn fn, std::string_view text, size_t growth, std::string *out) {
    // Clearing comes first, so text must not be a view of *out.
    out->clear();
    std::string source(text); // the library wants a terminated text
    // The library would stop at an inner NUL and silently lose the rest.
    if (source.find('\0') != std::string::npos) return false;
    std::string buffer(growth * source.size() + 4, '\0');
    size_t size = buffer.size();
    // The size goes in as capacity and is read back as a length with its NUL; 0 would wrap in the
    // subtraction below. Two kana bytes growing threefold get 10 bytes and come back as 7, leaving
    // 6.
    if (!fn(source.c_str(), buffer.data(), &size) || size == 0) return false;
    buffer.resize(size - 1);
    *out = std::move(buffer);
    return true;
}

} // namespace

bool HasHighBytes(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// A Shift-JIS half-width kana byte grows to three UTF-8 bytes.
bool LocalToUtf8(std::string_view text, std::string *out) { return Convert(StringFromLocalToUTF8, text, 3, out); }
// A two-byte Latin letter grows to three EUC-JP bytes.
bool Utf8ToLocal(std::string_view text, std::string *out) { return Convert(StringFromUTF8ToLocal, text, 2, out); }

std::string LocalToUtf8OrRaw(std::string_view text) {
    std::string converted;
    if (HasHighBytes(text) && LocalToUtf8(text, &converted)) return converted;
    return std::string(text);
}

std::string Utf8ToLocalOrRaw(std::string_view text) {
    std::string converted;
    if (HasHighBytes(text) && Utf8ToLocal(text, &converted)) return converted;
    return std::string(text);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes outside A to Z must match exactly, whatever the process locale.
        unsigned char p = static_cast<unsigned char>(a[i]), q = static_cast<unsigned char>(b[i]);
        if (p >= 'A' && p <= 'Z') p = static_cast<unsigned char>(p + 32);
        if (q >= 'A' && q <= 'Z') q = static_cast<unsigned char>(q + 32);
        if (p != q) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    // The result shares the input's storage; a text of blanks gives an empty view.
    return text.substr(b, e - b);
}

int CopyCut(char *out, int size, std::string_view text) {
    if (!out || size <= 0) return 0;
    // Size 5 keeps "abcd" of "abcdef". The cut counts bytes and can split a multibyte character.
    // The text must not overlap out.
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

} // namespace qz::config
