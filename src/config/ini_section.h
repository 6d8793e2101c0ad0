// The in-memory section: how every part of the program edits one section of
// an INI file. Sections are made by LoadINIFileSection (config/ini_file.h) or
// CreateEmptyIniSection, are allocated with HostMalloc, and are released with
// FreeSection. The name and the body are UTF-8; file texts are in the
// locale's encoding and converted on the way in and out.
#pragma once

#include <cstdint>

extern "C" {

struct IniSection {
    int32_t unused;          // always 0
    char *name;              // UTF-8, in its own buffer
    uint32_t nameCapacity;   // the name's size rounded up to 16, at least 32
    // The body: the section's lines, each NUL-terminated, then one more NUL.
    // A blank line is held as "\n" so that it does not end the list; an empty
    // body is two NULs.
    char *body;
    uint32_t bodySize;       // every line with its NUL, plus the final NUL
    uint32_t bodyCapacity;   // at least 512, grown to a multiple of 128
};

// The largest value GetSectionKey writes, its NUL included.
enum { INI_VALUE_BUFFER = 270 };

// A new section named name (the locale's encoding) with an empty body; null
// when the name holds a line break, which would break the file.
IniSection *CreateEmptyIniSection(const char *name);
void FreeSection(IniSection *section);
// Appends second's lines behind first's and gives first second's name;
// second is not changed. Returns first.
IniSection *oldConcatSections(IniSection *first, IniSection *second);

// Sets key to value (both in the locale's encoding). An existing key's line
// is replaced where it stands; a new key becomes the first line. Result: 0,
// E_INI_KEY_SYNTAX for an empty key, one holding "=" or a line break, or one
// beginning with ";" or "#", E_INI_VALUE_SYNTAX for a value holding a line
// break (the section is then unchanged), E_MEMORY.
int AddSectionKey(IniSection *section, const char *key, const char *value);
// Removes every line that defines key.
void DeleteSectionKey(IniSection *section, const char *key);
// True when the key has a line; out (INI_VALUE_BUFFER bytes) receives the
// text after its first "=", untrimmed, in the locale's encoding.
bool GetSectionKey(IniSection *section, const char *key, char *out);

} // extern "C"

#include <string_view>

namespace qz::config {
// A section with a UTF-8 name and body lines (each NUL-terminated, without
// the final NUL); null when out of memory.
IniSection *MakeSection(std::string_view nameUtf8, std::string_view lines);
} // namespace qz::config
