// GLYPHCONV.DLL: the suite's conversion library, over the C library's iconv.
// Loaded by qzcmgr at run time; single-threaded like its caller.
#include "config/glyphconv_abi.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>

namespace {

struct LocalCodeset {
    std::string iconvName;
    int id;
};

bool ContainsNoCase(const char *text, const char *word) {
    size_t n = std::strlen(word);
    for (const char *p = text; *p; ++p)
        if (strncasecmp(p, word, n) == 0) return true;
    return false;
}

// The locale's codeset as iconv names it, and its identifier. The C locale
// counts as Latin-1 so that every byte converts.
LocalCodeset Local() {
    const char *cs = nl_langinfo(CODESET);
    if (!cs || !*cs) cs = "ANSI_X3.4-1968";
    if (ContainsNoCase(cs, "UTF-8") || ContainsNoCase(cs, "UTF8")) return {"UTF-8", ENCODING_UTF8};
    if (ContainsNoCase(cs, "EUC-JP") || ContainsNoCase(cs, "EUCJP") || ContainsNoCase(cs, "EUC_JP"))
        return {"EUC-JP", ENCODING_EUC_JP};
    if (ContainsNoCase(cs, "CP932") || ContainsNoCase(cs, "WINDOWS-31J")) return {"CP932", ENCODING_SHIFT_JIS};
    if (ContainsNoCase(cs, "SJIS") || ContainsNoCase(cs, "SHIFT_JIS") || ContainsNoCase(cs, "SHIFT-JIS"))
        return {"SHIFT_JIS", ENCODING_SHIFT_JIS};
    if (ContainsNoCase(cs, "ANSI_X3.4") || ContainsNoCase(cs, "ASCII")) return {"ISO-8859-1", ENCODING_LOCAL_SINGLE_BYTE};
    return {cs, ENCODING_LOCAL_SINGLE_BYTE};
}

// iconv descriptors are costly to open; keep a few, keyed by the pair.
struct CachedConverter {
    std::string from, to;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};
CachedConverter g_cache[8];
unsigned g_nextSlot = 0;

iconv_t Converter(const std::string &from, const std::string &to) {
    for (CachedConverter &c : g_cache)
        if (c.cd != reinterpret_cast<iconv_t>(-1) && c.from == from && c.to == to) {
            iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
            return c.cd;
        }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    CachedConverter &slot = g_cache[g_nextSlot++ % 8];
    if (slot.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(slot.cd);
    slot.from = from;
    slot.to = to;
    slot.cd = cd;
    return cd;
}

// The program may unload the library; leave no descriptor behind.
__attribute__((destructor)) void CloseConverters() {
    for (CachedConverter &c : g_cache) {
        if (c.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(c.cd);
        c.cd = reinterpret_cast<iconv_t>(-1);
    }
}

// Converts length bytes; false on an invalid or incomplete sequence, a
// character the target cannot hold, or a full destination.
bool ConvertBytes(const std::string &from, const std::string &to, const char *source, size_t length, char *destination,
                  size_t capacity, size_t *written) {
    *written = 0;
    if (from == to) {
        if (length > capacity) return false;
        std::memcpy(destination, source, length);
        *written = length;
        return true;
    }
    iconv_t cd = Converter(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char *in = const_cast<char *>(source);
    size_t inLeft = length;
    char *out = destination;
    size_t outLeft = capacity;
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &out, &outLeft);
    *written = capacity - outLeft;
    // iconv counts irreversible conversions; a substituted character is a failure.
    return r == 0 && inLeft == 0;
}

bool IsAscii(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

bool IsAsciiCompatible(const std::string &name) { return name != "UTF-16LE"; }

// A NUL-terminated byte text to a terminated text in another encoding.
int ConvertText(const std::string &from, const std::string &to, const char *source, char *destination, size_t *inOutSize,
                size_t terminatorSize) {
    if (!source || !destination || !inOutSize) return 0;
    size_t capacity = *inOutSize;
    size_t length = std::strlen(source);
    size_t written = 0;
    bool ok;
    if (IsAsciiCompatible(from) && IsAsciiCompatible(to) && IsAscii(source, length)) {
        ok = length <= capacity;
        written = ok ? length : 0;
        if (ok) std::memcpy(destination, source, length);
    } else {
        ok = ConvertBytes(from, to, source, length, destination, capacity, &written);
    }
    if (written + terminatorSize > capacity) {
        ok = false;
        written = capacity >= terminatorSize ? capacity - terminatorSize : 0;
        if (capacity < terminatorSize) {
            *inOutSize = 0;
            return 0;
        }
    }
    std::memset(destination + written, 0, terminatorSize);
    *inOutSize = written + terminatorSize;
    return ok ? 1 : 0;
}

size_t Utf16Length(const char *unicode) {
    size_t n = 0;
    while (unicode[n] || unicode[n + 1]) n += 2;
    return n;
}

// A UTF-16LE text (terminated by a zero unit) to a NUL-terminated text.
int ConvertFromUnicode(const std::string &to, const char *source, char *destination, size_t *inOutSize) {
    if (!source || !destination || !inOutSize) return 0;
    size_t capacity = *inOutSize;
    if (capacity == 0) return 0;
    size_t written = 0;
    bool ok = ConvertBytes("UTF-16LE", to, source, Utf16Length(source), destination, capacity - 1, &written);
    destination[written] = 0;
    *inOutSize = written + 1;
    return ok ? 1 : 0;
}

std::string IconvNameOf(int encoding) {
    switch (encoding) {
    case ENCODING_EUC_JP: return "EUC-JP";
    case ENCODING_SHIFT_JIS: return "SHIFT_JIS";
    case ENCODING_UTF8: return "UTF-8";
    default: {
        LocalCodeset l = Local();
        return l.id == ENCODING_LOCAL_SINGLE_BYTE ? l.iconvName : "ISO-8859-1";
    }
    }
}

std::string ToUtf8(const char *text, int encoding) {
    size_t length = std::strlen(text);
    if (encoding == ENCODING_UTF8 || IsAscii(text, length)) return std::string(text, length);
    std::string out(4 * length + 4, '\0');
    size_t written = 0;
    if (!ConvertBytes(IconvNameOf(encoding), "UTF-8", text, length, out.data(), out.size(), &written))
        return std::string(text, length); // compare what cannot be converted as it stands
    out.resize(written);
    return out;
}

// Length of the EUC-JP character at source (0 when it is cut short).
size_t EucCharLength(const unsigned char *s) {
    if (s[0] < 0x80) return 1;
    size_t n = s[0] == 0x8F ? 3 : 2;
    for (size_t i = 1; i < n; ++i)
        if (s[i] < 0xA1) return 0;
    return n;
}

int OneCharToUnicode(const std::string &from, const unsigned char **source, uint16_t *outUnit) {
    if (!source || !*source || !outUnit || !**source) return 0;
    const unsigned char *s = *source;
    size_t n = 1;
    if (from == "EUC-JP") n = EucCharLength(s);
    else if (from == "UTF-8") n = s[0] < 0x80 ? 1 : s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
    else if (from == "SHIFT_JIS" || from == "CP932") n = (s[0] >= 0x81 && s[0] <= 0x9F) || s[0] >= 0xE0 ? 2 : 1;
    for (size_t i = 1; i < n; ++i)
        if (!s[i]) return 0;
    if (n == 0) return 0;
    char out[8];
    size_t written = 0;
    if (!ConvertBytes(from, "UTF-16LE", reinterpret_cast<const char *>(s), n, out, sizeof out, &written) || written != 2)
        return 0;
    *outUnit = static_cast<uint16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
    *source = s + n;
    return 1;
}

int UnicodeToOneChar(const std::string &to, uint16_t unit, unsigned char *destination) {
    if (!destination || unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) return 0;
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    size_t written = 0;
    if (!ConvertBytes("UTF-16LE", to, in, 2, reinterpret_cast<char *>(destination), 3, &written)) return 0;
    destination[written] = 0;
    return static_cast<int>(written);
}

int EncodeUtf8(uint32_t cp, unsigned char *d, int *outLength) {
    int n;
    if (cp >= 0xD800 && cp <= 0xDFFF) n = 0;
    else if (cp < 0x80) n = 1, d[0] = static_cast<unsigned char>(cp);
    else if (cp < 0x800) n = 2, d[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
    else if (cp < 0x10000) n = 3, d[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
    else if (cp <= 0x10FFFF) n = 4, d[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
    else n = 0;
    for (int i = 1; i < n; ++i) d[i] = static_cast<unsigned char>(0x80 | ((cp >> (6 * (n - 1 - i))) & 0x3F));
    if (outLength) *outLength = n;
    return n;
}

} // namespace

extern "C" {

int StringFromLocalToUTF8(const char *s, char *d, size_t *n) { return ConvertText(Local().iconvName, "UTF-8", s, d, n, 1); }
int StringFromUTF8ToLocal(const char *s, char *d, size_t *n) { return ConvertText("UTF-8", Local().iconvName, s, d, n, 1); }
int StringFromEUCToUTF8(const char *s, char *d, size_t *n) { return ConvertText("EUC-JP", "UTF-8", s, d, n, 1); }
int StringFromSJISToUTF8(const char *s, char *d, size_t *n) { return ConvertText("SHIFT_JIS", "UTF-8", s, d, n, 1); }
int StringFromSJISToEUC(const char *s, char *d, size_t *n) { return ConvertText("SHIFT_JIS", "EUC-JP", s, d, n, 1); }
int StringFromEUCToSJIS(const char *s, char *d, size_t *n) { return ConvertText("EUC-JP", "SHIFT_JIS", s, d, n, 1); }
int StringFromLocalToUnicode(const char *s, char *d, size_t *n) { return ConvertText(Local().iconvName, "UTF-16LE", s, d, n, 2); }
int StringFromUTF8ToUnicode(const char *s, char *d, size_t *n) { return ConvertText("UTF-8", "UTF-16LE", s, d, n, 2); }
int StringFromUnicodeToUTF8(const char *s, char *d, size_t *n) { return ConvertFromUnicode("UTF-8", s, d, n); }
int ConvertUTF8toUTF16(const char *s, char *d, size_t *n) { return ConvertText("UTF-8", "UTF-16LE", s, d, n, 2); }
int ConvertUTF16toUTF8(const char *s, char *d, size_t *n) { return ConvertFromUnicode("UTF-8", s, d, n); }
int host_stringToWindowsUnicode(const char *s, char *d, size_t *n) { return ConvertText(Local().iconvName, "UTF-16LE", s, d, n, 2); }
int host_stringFromWindowsUnicode(const char *s, char *d, size_t *n) { return ConvertFromUnicode(Local().iconvName, s, d, n); }

int StringListFromUTF8toUTF16(char *list, size_t *inOutSize) {
    if (!list || !inOutSize) return 0;
    std::string result;
    size_t pos = 0;
    while (list[pos]) {
        size_t length = std::strlen(list + pos);
        std::string piece(2 * length + 2, '\0');
        size_t size = piece.size();
        if (!ConvertText("UTF-8", "UTF-16LE", list + pos, piece.data(), &size, 2)) return 0;
        result.append(piece.data(), size);
        pos += length + 1;
    }
    result.append(2, '\0');
    if (result.size() > *inOutSize) return 0;
    std::memcpy(list, result.data(), result.size());
    *inOutSize = result.size();
    return 1;
}

int StringListFromUnicodeToLocal(char *list, size_t *inOutSize) {
    if (!list || !inOutSize) return 0;
    std::string to = Local().iconvName;
    std::string result;
    size_t pos = 0;
    while (list[pos] || list[pos + 1]) {
        size_t length = Utf16Length(list + pos);
        std::string piece(2 * length + 1, '\0');
        size_t size = piece.size();
        if (!ConvertFromUnicode(to, list + pos, piece.data(), &size)) return 0;
        result.append(piece.data(), size);
        pos += length + 2;
    }
    result.push_back('\0');
    if (result.size() > *inOutSize) return 0;
    std::memcpy(list, result.data(), result.size());
    *inOutSize = result.size();
    return 1;
}

int StringToCurrentEncoding(const char *text, char *out) {
    if (!text || !out) return 0;
    size_t size = StringToCurrentEncodingCapacity(std::strlen(text));
    return ConvertText("UTF-8", Local().iconvName, text, out, &size, 1);
}

int FromEUCtoUTF8(const unsigned char *source, unsigned char *destination, int *outLength) {
    if (outLength) *outLength = 0;
    if (!source || !destination || !*source) return 0;
    size_t n = EucCharLength(source);
    if (n == 0) return 0;
    size_t written = 0;
    if (!ConvertBytes("EUC-JP", "UTF-8", reinterpret_cast<const char *>(source), n, reinterpret_cast<char *>(destination), 4,
                      &written))
        return 0;
    if (outLength) *outLength = static_cast<int>(written);
    return static_cast<int>(n);
}

int FromUCS4toUTF8(uint32_t codePoint, unsigned char *destination, int *outLength) {
    if (!destination) return 0;
    return EncodeUtf8(codePoint, destination, outLength);
}

int FromUnicodeToUTF8(uint16_t unit, unsigned char *destination, int *outLength) {
    if (!destination) return 0;
    return EncodeUtf8(unit, destination, outLength);
}

int FromEUCToUnicode(const unsigned char **source, uint16_t *outUnit) { return OneCharToUnicode("EUC-JP", source, outUnit); }
int FromMultiByteToUnicode(const unsigned char **source, uint16_t *outUnit) {
    return OneCharToUnicode(Local().iconvName, source, outUnit);
}
int FromUnicodeToEUC(uint16_t unit, unsigned char *destination) { return UnicodeToOneChar("EUC-JP", unit, destination); }
int FromUnicodeToMultiByte(uint16_t unit, unsigned char *destination) {
    return UnicodeToOneChar(Local().iconvName, unit, destination);
}

uint16_t FromJisToSJis(uint16_t jis) {
    unsigned c1 = jis >> 8, c2 = jis & 0xFF;
    if (c1 < 0x21 || c1 > 0x7E || c2 < 0x21 || c2 > 0x7E) return 0;
    if (c1 & 1) {
        c1 = (c1 + 1) / 2 + 0x70;
        c2 += 0x1F;
    } else {
        c1 = c1 / 2 + 0x70;
        c2 += 0x7D;
    }
    if (c1 >= 0xA0) c1 += 0x40;
    if (c2 >= 0x7F) ++c2;
    return static_cast<uint16_t>(c1 << 8 | c2);
}

uint16_t FromSJisToJis(uint16_t sjis) {
    unsigned c1 = sjis >> 8, c2 = sjis & 0xFF;
    if (!((c1 >= 0x81 && c1 <= 0x9F) || (c1 >= 0xE0 && c1 <= 0xEF)) || c2 < 0x40 || c2 > 0xFC || c2 == 0x7F) return 0;
    if (c1 >= 0xE0) c1 -= 0x40;
    if (c2 >= 0x80) --c2;
    if (c2 >= 0x9E) {
        c1 = (c1 - 0x70) * 2;
        c2 -= 0x7D;
    } else {
        c1 = (c1 - 0x70) * 2 - 1;
        c2 -= 0x1F;
    }
    return static_cast<uint16_t>(c1 << 8 | c2);
}

int StringsEquivalent(const char *a, int encodingA, const char *b, int encodingB, int ignoreCase) {
    if (!a || !b) return 0;
    std::string x = ToUtf8(a, encodingA), y = ToUtf8(b, encodingB);
    if (x.size() != y.size()) return 0;
    if (!ignoreCase) return x == y ? 1 : 0;
    for (size_t i = 0; i < x.size(); ++i) {
        unsigned char p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
        if (p >= 'A' && p <= 'Z') p = static_cast<unsigned char>(p + 32);
        if (q >= 'A' && q <= 'Z') q = static_cast<unsigned char>(q + 32);
        if (p != q) return 0;
    }
    return 1;
}

int CurrentLocale(void) { return Local().id; }
int GetNativeCharsetID(void) { return Local().id; }

} // extern "C"
