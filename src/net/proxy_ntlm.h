// NTLM proxy authentication: the three messages and the responses (NTLMv1,
// and NTLMv2 when the challenge asks for extended session security), over
// DES, MD4 and MD5 from the crypto library loaded at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum { NTLM_TYPE1_FLAGS = 0x00080205, NTLM_FLAG_V2 = 0x00080000, NTLM_TARGET_INFO_MAX = 4096 };

// The values a type-2 message carries.
struct NtlmChallenge {
    uint32_t flags = 0;
    uint8_t challenge[8] = {0};
    std::vector<uint8_t> targetInfo;   // empty when absent or out of bounds
};

// Loads the crypto library once: 0, or the error code reported (75 cannot
// load, 76 no message, 77 a name missing) after reporting it.
int SSLload();

std::vector<uint8_t> WriteType1Msg();
// True for a message of at least 32 bytes with the signature and type 2;
// target information is taken only when it lies wholly inside the message.
bool CheckType2Msg(const uint8_t *message, size_t length, NtlmChallenge *out);
// The type-3 message; user and domain as given (upper-cased here for v2).
// False when the crypto library or the text conversion is missing, or the
// client nonce cannot be read.
bool WriteType3Msg(const NtlmChallenge &challenge, const std::string &user, const std::string &domain,
                   const std::string &password, std::vector<uint8_t> *out);

// Responses (24 bytes each for v1; v2: LMv2 24 bytes, NTv2 16 + 28 + target
// information + 4 bytes).
bool calc_ntlm_resp(const std::string &password, const uint8_t challenge[8], uint8_t lm[24], uint8_t nt[24]);
bool calc_ntlmv2_resp(const std::string &password, const std::string &user, const std::string &domain,
                      const uint8_t challenge[8], const uint8_t *targetInfo, size_t targetInfoLength,
                      uint8_t lmv2[24], std::vector<uint8_t> *ntv2);
bool NtlmNtHash(const std::string &password, uint8_t hash[16]);

// UTF-16LE of a text in the locale's encoding; false when it cannot be converted.
bool toWindowsUnicode(const std::string &text, std::vector<uint8_t> *out);
bool toWindowsUnicodeUpper(const std::string &text, std::vector<uint8_t> *out);

// Test seams: a fixed client nonce and time (seconds since 1970) instead of
// /dev/random and the clock; null restores them.
void NtlmSetTestNonceAndTime(const uint8_t *nonce, const int64_t *unixSeconds);
