/*
 * Translates codes to names and back through two tables built at compile time. Each .def list is
 * expanded twice here by redefining its macro, first into bare numbers for the order check, then
 * into assignments that fill the table. Lookup by number indexes a table directly, while lookup by
 * name scans the error table from slot 0.
 */
#include "common/error_codes.h"

#include <array>
#include <cstring>

namespace qz {
namespace {

// Both lists must be in ascending order without repeats, so that every code
// names one slot and the count is one past the last.
constexpr bool Ascending(std::initializer_list<int> codes) {
    // Starting at -1 admits 0 as the lowest code and rejects negatives; 0, 3, 3 fails at the
    // second 3.
    int previous = -1;
    for (int c : codes) {
        if (c <= previous) return false;
        previous = c;
    }
    return true;
}
static_assert(Ascending({
#define QZ_ERROR(name, code) code,
#include "common/error_codes.def"
#undef QZ_ERROR
}));
static_assert(Ascending({
#define QZ_LANGUAGE_TEXT(name, index) index,
#include "common/language_texts.def"
#undef QZ_LANGUAGE_TEXT
}));

constexpr auto kErrorNames = [] {
    std::array<const char *, kErrorCodeCount> names{};
#define QZ_ERROR(name, code) names[code] = #name;
#include "common/error_codes.def"
#undef QZ_ERROR
    return names;
}();

constexpr auto kLanguageNames = [] {
    std::array<const char *, kLanguageTextCount> names{};
#define QZ_LANGUAGE_TEXT(name, index) names[index] = #name;
#include "common/language_texts.def"
#undef QZ_LANGUAGE_TEXT
    return names;
}();

} // namespace

const char *ErrorCodeName(int code) {
    if (code < 0 || code >= kErrorCodeCount) return nullptr;
    return kErrorNames[code];
}

const char *LanguageTextName(int index) {
    if (index < 0 || index >= kLanguageTextCount) return nullptr;
    return kLanguageNames[index];
}

int ErrorCodeFromName(const char *name) {
    if (!name) return -1;
    // Codes missing from the list leave null slots, which must be skipped because strcmp needs a
    // real string.
    for (int i = 0; i < kErrorCodeCount; ++i)
        if (kErrorNames[i] && std::strcmp(kErrorNames[i], name) == 0) return i;
    return -1;
}

} // namespace qz
