// Password forms sent to the agent's server: clear text, and the "vlm1"
// form (four letters "A".."P" per UTF-16 code unit, chained with a running
// byte and a mask the server shares).
#pragma once

#include <cstddef>
#include <cstdint>

// The mask of the "vlm1" form. tests/peers/fake_agent_server.py reads its
// value from this line; keep the form "kOrvexVlm1Mask = 0x..;".
inline constexpr uint8_t kOrvexVlm1Mask = 0x5A;

// The output limit of the agent's password field: a "vlm1" text of at most
// 255 letters, i.e. 63 code units.
enum : size_t { ORVEX_PASSWORD_LIMIT = 256, ORVEX_VLM1_MAX_UNITS = 63 };

extern "C" {

// Results: 0 written (*size = length written including the NUL for vlm1, the
// length for clear text); 1 the output is missing or too small (*size = what
// is needed); 2 unknown encoding. A text the local character set cannot
// turn into UTF-16 gives 0 with *size 0 (nothing written): callers must treat
// a zero size for a non-empty password as a failure.
int Orvex_EncodePassword(const char *text, size_t length, int encoding, char *out, size_t *size);
int Orvex_cleartext_Encode(const char *text, size_t length, char *out, size_t *size);
int Orvex_vlm1_Encode(const char *text, size_t length, char *out, size_t *size);

} // extern "C"

// The vlm1 letters of a UTF-16 text (no NUL), with the given mask; the
// encoder's core, apart for tests.
void OrvexVlm1Letters(const uint16_t *units, size_t count, uint8_t mask, char *out);
// Local text to UTF-16 code units; false when it cannot be converted.
bool OrvexLocalToUtf16(const char *text, size_t length, uint16_t *units, size_t capacity, size_t *count);
