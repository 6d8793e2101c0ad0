// Codes shown to the user: indexes of the error and language text tables.
// The names double as the X resource names of the texts in the app-defaults file.
#pragma once

// Global on purpose: the codes are the program's own vocabulary, used unqualified.
enum ErrorCode : int {
#define QZ_ERROR(name, code) name = code,
#include "common/error_codes.def"
#undef QZ_ERROR
};

enum LanguageText : int {
#define QZ_LANGUAGE_TEXT(name, index) name = index,
#include "common/language_texts.def"
#undef QZ_LANGUAGE_TEXT
};

namespace qz {

// Slots of the error and language text tables: one past the highest code.
inline constexpr int kErrorCodeCount = [] {
    int count = 0;
#define QZ_ERROR(name, code) count = code + 1;
#include "common/error_codes.def"
#undef QZ_ERROR
    return count;
}();
inline constexpr int kLanguageTextCount = [] {
    int count = 0;
#define QZ_LANGUAGE_TEXT(name, index) count = index + 1;
#include "common/language_texts.def"
#undef QZ_LANGUAGE_TEXT
    return count;
}();

} // namespace qz

namespace qz {

// Name of an error code, or nullptr for the codes without one and for codes
// outside 0..kErrorCodeCount-1.
const char *ErrorCodeName(int code);

// Name of a language text index, or nullptr outside 0..kLanguageTextCount-1.
const char *LanguageTextName(int index);

// Code for a name (exact match), or -1.
int ErrorCodeFromName(const char *name);

} // namespace qz
