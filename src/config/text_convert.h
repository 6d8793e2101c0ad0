// Conversions between the locale's encoding and UTF-8 as the INI code needs
// them: whole texts of any length through the conversion library, with the
// caller deciding what a failure means.
#pragma once

#include <string>
#include <string_view>

namespace qz::config {

// True when the text has a byte of 128 or more (only such texts are converted).
bool HasHighBytes(std::string_view text);
// False when the library is missing or a byte cannot be converted; *out is
// then left empty.
bool LocalToUtf8(std::string_view text, std::string *out);
bool Utf8ToLocal(std::string_view text, std::string *out);
// Converted when needed and possible, otherwise the text as it stands.
std::string LocalToUtf8OrRaw(std::string_view text);
std::string Utf8ToLocalOrRaw(std::string_view text);

// ASCII-only case folding: the one name and key comparison of the INI code.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text); // spaces and tabs
// Copies at most size - 1 bytes and terminates; returns the bytes copied
// (0 and nothing written for a size of 0 or less).
int CopyCut(char *out, int size, std::string_view text);

} // namespace qz::config
