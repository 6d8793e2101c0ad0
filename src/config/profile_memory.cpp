/*
 * Answers key lookups from one of two sources held in memory. While a profile copy is installed,
 * lookups search its named sections; otherwise they go to the section reader with the current
 * section pointer, where a null pointer yields the default. The typed readers and the
 * local-encoding reader are built on the UTF-8 one, so the choice of source and the quote
 * stripping happen in one place. Both sources are process-wide state without a lock.
 */
#include "config/profile_memory.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "config/profile_rules.h"
#include "config/profile_section.h"
#include "config/text_convert.h"

using qz::config::CopyCut;
using qz::config::EqualsNoCase;

namespace {

const char *g_currentSection = nullptr;
std::vector<char> g_profile; // empty: no profile

// A profile section: "[" name "]" directly followed by the distance from the
// header's NUL to the next header (0 for the last), then its lines.
bool LookupInProfile(std::string_view wanted, const char *key, std::string *value) {
    const char *begin = g_profile.data();
    const char *end = begin + g_profile.size();
    const char *p = begin;
    while (p < end && *p == '[') {
        const char *nul = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        if (!nul) return false;
        std::string_view header(p + 1, static_cast<size_t>(nul - p - 1));
        size_t close = header.find(']');
        if (close == std::string_view::npos) return false;
        long distance = std::strtol(std::string(header.substr(close + 1)).c_str(), nullptr, 10);
        // The first section of this name decides: a key missing from it ends the search, even if a
        // later section repeats the name.
        if (EqualsNoCase(header.substr(0, close), wanted)) {
            for (const char *line = nul + 1; line < end && *line && *line != '[';) {
                std::string_view text(line);
                size_t eq = text.find('=');
                // The key is compared untrimmed, so "k =v" does not answer for "k", unlike in the
                // section reader.
                if (eq != std::string_view::npos && EqualsNoCase(text.substr(0, eq), key)) {
                    *value = qz::config::LocalToUtf8OrRaw(text.substr(eq + 1));
                    return true;
                }
                line += text.size() + 1;
            }
            return false;
        }
        // With "[A]5", NUL, "k=v", NUL, "[B]0", the first NUL is at 4, and 4 + 5 = 9 is the next
        // "[". Refusing zero, negative and too large distances keeps the walk moving forward
        // inside the copy.
        if (distance <= 0 || distance > end - nul) return false;
        p = nul + distance;
    }
    return false;
}

// The default goes in first and is replaced only by a value that fits whole: ten bytes need a size
// of 11, else the default stays. A key found with an empty value does replace it.
int ProfileLookup(const char *sectionName, const char *key, const char *defaultValue, char *out, int size) {
    CopyCut(out, size, defaultValue ? defaultValue : "");
    if (!sectionName || !key) return out && size > 0 ? static_cast<int>(std::strlen(out)) : 0;
    std::string value;
    bool found = LookupInProfile(sectionName, key, &value);
    // This also applies when a "Server" section exists but lacks the key. Unlike the section
    // search, the test is case-sensitive.
    if (!found && std::strcmp(sectionName, "Server") == 0) found = LookupInProfile("QZClient", key, &value);
    if (found && size > 0 && value.size() < static_cast<size_t>(size)) CopyCut(out, size, value);
    return out && size > 0 ? static_cast<int>(std::strlen(out)) : 0;
}

// The text read by the typed mi readers: empty default, at most 269 bytes.
bool ReadText(const char *sectionName, const char *key, char (&text)[270]) {
    // A length of 0 counts as absent, so "Key=" gives the typed readers' default too.
    return miGetPrivateProfileStringInUTF8(sectionName, key, "", text, sizeof text) > 0;
}

// Filled by position: the order must follow the struct. The two string readers share a signature,
// so swapping them would still compile.
const MemIniCallTable kTable = {
    miSetProfilePointer,    miSetSectionPointer,     miGetPrivateProfileString, miGetPrivateProfileStringInUTF8,
    miGetPrivateProfileInt, miGetPrivateProfileLong, miGetPrivateProfileBool,   miReleaseProfile,
};

} // namespace

extern "C" {

const MemIniCallTable *g_pMemIniCallTable = nullptr;

int32_t MemIniLoad(const MemIniCallTable **out) {
    if (out) *out = &kTable;
    return 0;
}

void miSetSectionPointer(const char *body) { g_currentSection = body; }

int miSetProfilePointer(const char *profile) {
    // The old copy goes even when the new profile is refused, so profile must not point into it.
    miReleaseProfile();
    if (!profile || profile[0] != '\0') return 0;
    const char *p = profile + 1;
    while (*p) p += std::strlen(p) + 1;
    // For NUL, "[A]0", NUL, "k=v", NUL, NUL this gives 5 + 4 + 1 = 10. The closing NUL is copied
    // too, and the lookup relies on it to end its last line.
    size_t size = static_cast<size_t>(p + 1 - (profile + 1));
    g_profile.assign(profile + 1, profile + 1 + size);
    return static_cast<int>(size);
}

void miReleaseProfile(void) {
    g_profile.clear();
    g_profile.shrink_to_fit();
}

int miGetPrivateProfileStringInUTF8(const char *sectionName, const char *key, const char *defaultValue, char *out,
                                    int size) {
    int n = g_profile.empty() ? bGetPrivateProfileStringInUTF8(g_currentSection, key, defaultValue, out, size)
                              : ProfileLookup(sectionName, key, defaultValue, out, size);
    if (n > 0 && key && strncasecmp(key, "LongCommandLine", 15) == 0) {
        // The closing quote goes first: a value of one lone quote becomes empty here, and the next
        // test must not touch it. For "a b" in quotes n falls from 5 to 4, and moving 4 bytes
        // takes the NUL along.
        if (out[n - 1] == '"') out[--n] = '\0';
        if (n > 0 && out[0] == '"') {
            std::memmove(out, out + 1, static_cast<size_t>(n));
            --n;
        }
    }
    return n;
}

int miGetPrivateProfileString(const char *sectionName, const char *key, const char *defaultValue, char *out, int size) {
    if (!out || size <= 0) return 0;
    // Read whole, then cut once converted, so that the cut falls on the local text.
    std::string utf8(static_cast<size_t>(size) * 3 + 4, '\0');
    // The default makes the round trip through UTF-8 as well. A size of 128 gives a buffer of 388,
    // enough for 127 local bytes that grow threefold.
    int n = miGetPrivateProfileStringInUTF8(sectionName, key, qz::config::LocalToUtf8OrRaw(defaultValue ? defaultValue : "").c_str(),
                                            utf8.data(), static_cast<int>(utf8.size()));
    utf8.resize(static_cast<size_t>(n));
    return CopyCut(out, size, qz::config::Utf8ToLocalOrRaw(utf8));
}

int miGetPrivateProfileInt(const char *sectionName, const char *key, int defaultValue) {
    char text[270];
    // Text that is present but no number, such as "abc", reads as 0 and not as the default.
    return ReadText(sectionName, key, text) ? _htoi(text) : defaultValue;
}

long miGetPrivateProfileLong(const char *sectionName, const char *key, long defaultValue) {
    char text[270];
    return ReadText(sectionName, key, text) ? qz::config::ParseProfileNumber(text) : defaultValue;
}

bool miGetPrivateProfileBool(const char *sectionName, const char *key, bool defaultValue) {
    char text[270];
    return ReadText(sectionName, key, text) ? StringMeansYes(text) : defaultValue;
}

} // extern "C"
