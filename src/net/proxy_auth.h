// What the tunnel's authentication shares: base64, the choice among the
// schemes a proxy offers, and the split of a "domain\user" text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern const char *const G_pszPrefConst;   // "NTLM,Basic"

// Base64 with "=" padding. Decoding skips leading blanks and tabs and stops
// at the first character outside the alphabet.
std::string uuencode(const uint8_t *data, size_t length);
std::vector<uint8_t> uudecode(const std::string &text);

// Moves the first offered scheme that begins with a preferred one (in the
// order of the preferences, letter case as given) to the front; false when
// none matches.
bool NegotiateAuthenticationMethods(std::vector<std::string> *schemes, const char *preferences);

// "domain\user" or "domain/user"; without a separator the domain is this
// computer's name. 0, or 22 for a separator followed by nothing or by
// another separator.
int CrackUserAndDomain(const std::string &text, std::string *user, std::string *domain);
