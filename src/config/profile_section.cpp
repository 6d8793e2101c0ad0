/*
 * Finds "key=value" lines in a body of NUL-terminated lines closed by an empty one, and hands the
 * results out as text, numbers or booleans. Lookups and enumeration share one line walker, which
 * returns views into the body, so nothing is copied until the caller's buffer is filled. The
 * numeric and boolean readers write their default as text and parse whichever text comes back.
 * Enumeration resumes from a line index, kept by the caller or in shared state.
 */
#include "config/profile_section.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/profile_rules.h"
#include "config/text_convert.h"

using qz::config::CopyCut;
using qz::config::EqualsNoCase;
using qz::config::TrimBlanks;

namespace {

int g_lastOffset = -1;
int g_lastIndex = -1;

// The key and value point into the body and are valid only as long as it is.
struct KeyLine {
    int offset;
    int index;
    std::string_view key;
    std::string_view value;
};

// Walks the body's lines. With a key: the first line defining it; without:
// the first line at or after startIndex that defines any key.
bool FindKeyLine(const char *body, const char *key, int startIndex, KeyLine *found) {
    if (!body) return false;
    const char *p = body;
    // The index counts every line, including comments and lines without "=", so it is a line
    // number and not a count of keys.
    for (int index = 0; *p; ++index) {
        std::string_view line(p);
        const char *next = p + line.size() + 1;
        size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            std::string_view k = TrimBlanks(line.substr(0, eq));
            bool comment = !k.empty() && (k[0] == ';' || k[0] == '#');
            // Enumeration skips lines with an empty name, such as "=x".
            bool match = key ? EqualsNoCase(k, key) : (index >= startIndex && !k.empty());
            if (!comment && match) {
                // In "; c=1", NUL, " Key = v ", the second line has offset 6 and index 1, with key
                // "Key" and value "v". Splitting at the first "=" lets a value contain more of
                // them.
                found->offset = static_cast<int>(p - body);
                found->index = index;
                found->key = k;
                found->value = TrimBlanks(line.substr(eq + 1));
                g_lastOffset = found->offset;
                if (!key) g_lastIndex = index;
                return true;
            }
        }
        p = next;
    }
    return false;
}

bool Enumerate(const char *section, int start, char *keyOut, int keySize, char *valueOut, int valueSize,
               int *indexOut) {
    KeyLine line;
    // Both buffers are emptied before the search, so they hold no stale text at the end of the
    // section; *indexOut is then left unchanged.
    if (keyOut && keySize > 0) keyOut[0] = '\0';
    if (valueOut && valueSize > 0) valueOut[0] = '\0';
    if (!FindKeyLine(section, nullptr, start, &line)) return false;
    CopyCut(keyOut, keySize, qz::config::Utf8ToLocalOrRaw(line.key));
    CopyCut(valueOut, valueSize, qz::config::Utf8ToLocalOrRaw(line.value));
    if (indexOut) *indexOut = line.index;
    // A key buffer that is null or has no room for one character also gives false, although the
    // index has already been stored.
    return keyOut && keySize > 1 && keyOut[0];
}

// Filled by position, so the order must match the struct's fields.
const BIniCallTable kTable = {
    bGetPrivateProfileStringInUTF8, bGetPrivateProfileString, bGetPrivateProfileInt,
    bGetPrivateProfileLong,         bGetPrivateProfileBool,   bGetSectionLength,
};

} // namespace

extern "C" {

const BIniCallTable *g_pBiniCallTable = nullptr;

int32_t BIniLoad(const BIniCallTable **out) {
    if (out) *out = &kTable;
    return 0;
}

int bGetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *out, int size) {
    KeyLine line;
    if (key && FindKeyLine(section, key, 0, &line) && !line.value.empty()) {
        std::string local;
        // Conversion comes before the cut, so size limits the local text. The default is taken to
        // be in the local encoding already and is copied unchanged.
        if (qz::config::HasHighBytes(line.value) && qz::config::Utf8ToLocal(line.value, &local))
            return CopyCut(out, size, local);
        return CopyCut(out, size, line.value);
    }
    return CopyCut(out, size, defaultValue ? defaultValue : "");
}

int bGetPrivateProfileStringInUTF8(const char *section, const char *key, const char *defaultValue, char *out,
                                   int size) {
    KeyLine line;
    if (key && FindKeyLine(section, key, 0, &line) && !line.value.empty()) return CopyCut(out, size, line.value);
    return CopyCut(out, size, qz::config::LocalToUtf8OrRaw(defaultValue ? defaultValue : ""));
}

int bGetPrivateProfileInt(const char *section, const char *key, int defaultValue) {
    // The longest int, "-2147483648", needs 12 bytes with its NUL. A value from the section is cut
    // to 31 bytes before it is parsed.
    char def[16], text[32];
    std::snprintf(def, sizeof def, "%d", defaultValue);
    bGetPrivateProfileStringInUTF8(section, key, def, text, sizeof text);
    return _htoi(text);
}

long bGetPrivateProfileLong(const char *section, const char *key, long defaultValue) {
    char def[24], text[32];
    std::snprintf(def, sizeof def, "%ld", defaultValue);
    bGetPrivateProfileStringInUTF8(section, key, def, text, sizeof text);
    return qz::config::ParseProfileNumber(text);
}

bool bGetPrivateProfileBool(const char *section, const char *key, bool defaultValue) {
    // Cutting to 9 bytes cannot turn a longer word into a yes word, since the longest of those has
    // 4 letters.
    char text[10];
    bGetPrivateProfileStringInUTF8(section, key, defaultValue ? "On" : "Off", text, sizeof text);
    return StringMeansYes(text);
}

int bGetSectionLength(const char *section) {
    if (!section) return 0;
    // The loop below would give 1 here, so the empty body needs its own case. For "a=1", NUL,
    // "b=2", NUL, NUL the loop gives 8 + 1 = 9.
    if (!*section) return 2;
    const char *p = section;
    while (*p) p += std::strlen(p) + 1;
    return static_cast<int>(p - section) + 1;
}

int bGetKeyOffsetInSection(const char *section, const char *key) {
    if (!key) return -1;
    // The body is UTF-8, so the key is converted first; the value readers compare their key as
    // given.
    std::string wanted = qz::config::LocalToUtf8OrRaw(key);
    KeyLine line;
    return FindKeyLine(section, wanted.c_str(), 0, &line) ? line.offset : -1;
}

bool bGetFirstEntry(const char *section, char *keyOut, int keySize, char *valueOut, int valueSize, int *indexOut) {
    return Enumerate(section, 0, keyOut, keySize, valueOut, valueSize, indexOut);
}

bool bGetNextEntry(const char *section, char *keyOut, int keySize, char *valueOut, int valueSize, int *indexOut) {
    // With a caller's index, *indexOut must still hold the last result. Without one, the shared
    // index is used, and any other enumeration in between would move it.
    int start = (indexOut ? *indexOut : g_lastIndex) + 1;
    return Enumerate(section, start, keyOut, keySize, valueOut, valueSize, indexOut);
}

} // extern "C"
