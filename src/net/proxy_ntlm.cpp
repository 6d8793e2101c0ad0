// NTLM messages and responses.
#include "net/proxy_ntlm.h"

#include "common/error_codes.h"
#include "platform/report.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

namespace {

// Room for the library's context records; ours, larger than any of them.
struct alignas(16) Context {
    // One buffer type serves as MD4 state, MD5 state and DES key schedule. The code only passes
    // its address to the library and never looks inside.
    unsigned char bytes[512];
};

// Filled by SSLload with addresses looked up at run time. The pointers are null until SSLload has
// returned 0, so the hashing and DES helpers below may run only after that.
struct Crypto {
    void (*des_set_odd_parity)(unsigned char (*key)[8]);
    int (*des_set_key)(unsigned char (*key)[8], void *schedule);
    void (*des_ecb_encrypt)(unsigned char (*in)[8], unsigned char (*out)[8], void *schedule, int encrypt);
    int (*MD4_Init)(void *);
    int (*MD4_Update)(void *, const void *, size_t);
    int (*MD4_Final)(unsigned char *, void *);
    int (*MD5_Init)(void *);
    int (*MD5_Update)(void *, const void *, size_t);
    int (*MD5_Final)(unsigned char *, void *);
};

Crypto g_crypto{};
// Any value from 0 up makes SSLload return at once, so such a result, success or failure, is kept
// for the life of the process. 0 means g_crypto is filled.
int g_loadResult = -1;   // -1 not tried yet

// Separate flags, so that an all-zero nonce or a time of 0 can still be set as test values.
bool g_testNonce = false, g_testTime = false;
uint8_t g_nonce[8];
int64_t g_time = 0;

// A missing symbol stores null in *out and returns false; a later call for another name simply
// overwrites it.
template <typename F>
bool resolve(void *lib, const char *name, F *out) {
    void *p = dlsym(lib, name);
    *out = reinterpret_cast<F>(p);
    return p != nullptr;
}

bool md4(const uint8_t *data, size_t length, uint8_t out[16]) {
    Context c;
    // The library functions return 1 on success, so the chain stops at the first failing step and
    // yields false.
    return g_crypto.MD4_Init(&c) && g_crypto.MD4_Update(&c, data, length) && g_crypto.MD4_Final(out, &c);
}

bool md5(const std::vector<uint8_t> &data, uint8_t out[16]) {
    Context c;
    return g_crypto.MD5_Init(&c) && g_crypto.MD5_Update(&c, data.data(), data.size()) && g_crypto.MD5_Final(out, &c);
}

bool hmacMd5(const uint8_t *key, size_t keyLength, const std::vector<uint8_t> &data, uint8_t out[16]) {
    uint8_t k[64] = {0};
    // HMAC would need a longer key to be hashed first. The callers here pass 16-byte hashes, so
    // that case is refused instead.
    if (keyLength > 64) return false;
    std::memcpy(k, key, keyLength);
    std::vector<uint8_t> inner(64), outer(64);
    for (int i = 0; i < 64; ++i) {
        // Key bytes past keyLength are zero, so those positions become plain 0x36 and 0x5c.
        inner[static_cast<size_t>(i)] = k[i] ^ 0x36;
        outer[static_cast<size_t>(i)] = k[i] ^ 0x5c;
    }
    inner.insert(inner.end(), data.begin(), data.end());
    uint8_t innerHash[16];
    if (!md5(inner, innerHash)) return false;
    // The outer block takes the finished inner hash, so the two md5 calls cannot be swapped or
    // merged.
    outer.insert(outer.end(), innerHash, innerHash + 16);
    return md5(outer, out);
}

// A 7-byte key spread over 8 bytes with odd parity.
void desEncrypt(const uint8_t key7[7], const uint8_t in[8], uint8_t out[8]) {
    unsigned char key[8];
    // Each output byte carries seven key bits in its upper positions; the lowest bit is left for
    // parity. With key7[0] = 0x01 and key7[1] = 0x80, key[1] is 0x80 | 0x40 = 0xC0, and the parity
    // step makes it 0xC1.
    key[0] = key7[0];
    key[1] = static_cast<unsigned char>((key7[0] << 7) | (key7[1] >> 1));
    key[2] = static_cast<unsigned char>((key7[1] << 6) | (key7[2] >> 2));
    key[3] = static_cast<unsigned char>((key7[2] << 5) | (key7[3] >> 3));
    key[4] = static_cast<unsigned char>((key7[3] << 4) | (key7[4] >> 4));
    key[5] = static_cast<unsigned char>((key7[4] << 3) | (key7[5] >> 5));
    key[6] = static_cast<unsigned char>((key7[5] << 2) | (key7[6] >> 6));
    key[7] = static_cast<unsigned char>(key7[6] << 1);
    // Overwrites the lowest bit of every byte, so the neighbouring key bits left there by the
    // shifts do not matter.
    g_crypto.des_set_odd_parity(&key);
    Context schedule;
    g_crypto.des_set_key(&key, &schedule);
    unsigned char block[8], result[8];
    std::memcpy(block, in, 8);
    g_crypto.des_ecb_encrypt(&block, &result, &schedule, 1);
    std::memcpy(out, result, 8);
}

// The 21 bytes are a 16-byte hash followed by five zeros, cut into three 7-byte DES keys. Each key
// encrypts the same challenge, giving 3 x 8 = 24 bytes. The third key holds only the last two hash
// bytes.
void lmResponse(const uint8_t hash21[21], const uint8_t challenge[8], uint8_t out[24]) {
    desEncrypt(hash21, challenge, out);
    desEncrypt(hash21 + 7, challenge, out + 8);
    desEncrypt(hash21 + 14, challenge, out + 16);
}

// Writes in place, low byte first, and never grows the vector: at + 1 must already exist.
void putLE16(std::vector<uint8_t> &m, size_t at, uint32_t v) {
    m[at] = static_cast<uint8_t>(v & 0xff);
    m[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
}
void putLE32(std::vector<uint8_t> &m, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + static_cast<size_t>(i)] = static_cast<uint8_t>((v >> (8 * i)) & 0xff);
}
uint32_t getLE16(const uint8_t *p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t getLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// An 8-byte descriptor: the length twice (used and allocated), then the offset from the start of
// the message. Length 24 at offset 100 gives 18 00 18 00 64 00 00 00 in hex.
void putBuffer(std::vector<uint8_t> &m, size_t at, size_t length, size_t offset) {
    putLE16(m, at, static_cast<uint32_t>(length));
    putLE16(m, at + 2, static_cast<uint32_t>(length));
    putLE32(m, at + 4, static_cast<uint32_t>(offset));
}

bool clientNonce(uint8_t out[8]) {
    if (g_testNonce) {
        std::memcpy(out, g_nonce, 8);
        return true;
    }
    int fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    // read may deliver fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until eight have arrived. End of file or another error leaves got below 8, and the function
    // returns false.
    while (got < 8) {
        ssize_t n = read(fd, out + got, 8 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == 8;
}

const uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

} // namespace

int SSLload() {
    if (g_loadResult >= 0) return g_loadResult;
    // The unversioned name is what the development package installs; a user's
    // machine has only the versioned library.
    const char *names[] = {"libcrypto.so", "libcrypto.so.3", "libcrypto.so.1.1"};
    void *lib = nullptr;
    const char *firstError = nullptr;
    std::string message;
    for (const char *name : names) {
        lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib) break;
        if (!firstError) {
            // Only the first name's error is kept for the report. It is copied into a string
            // because later dl calls may overwrite the text dlerror returned.
            firstError = dlerror();
            if (firstError) message = firstError;
        }
    }
    if (!lib) {
        g_loadResult = message.empty() ? E_DLL_NOT_FOUND : E_DYNLOAD_FAILED;
        host_error(g_loadResult, REPORT_OK, message.empty() ? "libcrypto.so" : message.c_str(), nullptr);
        return g_loadResult;
    }
    // Filled locally and copied to g_crypto only when complete, so a failed load leaves no
    // half-filled table behind.
    Crypto c{};
    bool des = resolve(lib, "DES_set_odd_parity", &c.des_set_odd_parity) && resolve(lib, "DES_set_key", &c.des_set_key) &&
               resolve(lib, "DES_ecb_encrypt", &c.des_ecb_encrypt);
    const char *missing = nullptr;
    // If even one upper-case DES name is missing, all three are taken again under the lower-case
    // names, so the two sets are never mixed.
    if (!des) {
        if (!resolve(lib, "des_set_odd_parity", &c.des_set_odd_parity)) missing = "des_set_odd_parity";
        else if (!resolve(lib, "des_set_key", &c.des_set_key)) missing = "des_set_key";
        else if (!resolve(lib, "des_ecb_encrypt", &c.des_ecb_encrypt)) missing = "des_ecb_encrypt";
    }
    if (!missing) {
        if (!resolve(lib, "MD4_Init", &c.MD4_Init)) missing = "MD4_Init";
        else if (!resolve(lib, "MD4_Update", &c.MD4_Update)) missing = "MD4_Update";
        else if (!resolve(lib, "MD4_Final", &c.MD4_Final)) missing = "MD4_Final";
        else if (!resolve(lib, "MD5_Init", &c.MD5_Init)) missing = "MD5_Init";
        else if (!resolve(lib, "MD5_Update", &c.MD5_Update)) missing = "MD5_Update";
        else if (!resolve(lib, "MD5_Final", &c.MD5_Final)) missing = "MD5_Final";
    }
    if (missing) {
        g_loadResult = E_ENTRY_POINT_NOT_FOUND;
        host_error(g_loadResult, REPORT_OK, missing, "libcrypto.so");
        dlclose(lib);
        return g_loadResult;
    }
    // The library stays open from here on, because these pointers lead into it.
    g_crypto = c;
    g_loadResult = 0;
    return 0;
}

// The result is UTF-16LE without a terminator; its size in bytes is what goes into hashes and
// message lengths. Empty text succeeds with an empty result, and a failed conversion also leaves
// out empty.
bool toWindowsUnicode(const std::string &text, std::vector<uint8_t> *out) {
    out->clear();
    if (text.empty()) return true;
    const char *codeset = nl_langinfo(CODESET);
    // The C locale's "ANSI_X3.4-1968" refuses bytes above 127; such names are
    // most likely UTF-8 typed into a program run without a locale.
    if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) codeset = "UTF-8";
    iconv_t cd = iconv_open("UTF-16LE", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    // Generous room, trimmed after the conversion. In UTF-8, "abc" gets 3 * 4 + 4 = 16 bytes, uses
    // 6, leaves outLeft at 10 and is cut back to 6.
    out->resize(text.size() * 4 + 4);
    char *inp = in.data();
    size_t inLeft = in.size();
    char *outp = reinterpret_cast<char *>(out->data());
    size_t outLeft = out->size();
    size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) {
        out->clear();
        return false;
    }
    out->resize(out->size() - outLeft);
    return true;
}

// Works on the 16-bit units after conversion, so 61 00 ("a") becomes 41 00. Beyond ASCII the
// mapping follows the process locale.
bool toWindowsUnicodeUpper(const std::string &text, std::vector<uint8_t> *out) {
    if (!toWindowsUnicode(text, out)) return false;
    for (size_t i = 0; i + 1 < out->size(); i += 2) {
        wint_t c = static_cast<wint_t>((*out)[i] | ((*out)[i + 1] << 8));
        // Half of a surrogate pair is not a character by itself, so characters above U+FFFF keep
        // their case.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        wint_t u = std::towupper(c);
        if (c < 128) u = static_cast<wint_t>(std::toupper(static_cast<int>(c)));
        (*out)[i] = static_cast<uint8_t>(u & 0xff);
        (*out)[i + 1] = static_cast<uint8_t>((u >> 8) & 0xff);
    }
    return true;
}

// The password keeps its case here, unlike in the LM hash. An empty password is valid and hashes
// zero bytes.
bool NtlmNtHash(const std::string &password, uint8_t hash[16]) {
    if (SSLload() != 0) return false;
    std::vector<uint8_t> unicode;
    if (!toWindowsUnicode(password, &unicode)) return false;
    return md4(unicode.data(), unicode.size(), hash);
}

bool calc_ntlm_resp(const std::string &password, const uint8_t challenge[8], uint8_t lm[24], uint8_t nt[24]) {
    if (SSLload() != 0) return false;
    static const uint8_t magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    uint8_t pw[14] = {0};
    // The LM half uses raw upper-cased bytes, zero-padded to 14 and split into two 7-byte keys. A
    // 15th character has no effect on lm but still changes nt.
    for (size_t i = 0; i < 14 && i < password.size(); ++i)
        pw[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(password[i])));
    // The 16 hash bytes are followed by the five zeros lmResponse expects; ntHash below has the
    // same layout.
    uint8_t lmHash[21] = {0};
    desEncrypt(pw, magic, lmHash);
    desEncrypt(pw + 7, magic, lmHash + 8);
    uint8_t ntHash[21] = {0};
    if (!NtlmNtHash(password, ntHash)) return false;
    lmResponse(lmHash, challenge, lm);
    lmResponse(ntHash, challenge, nt);
    return true;
}

bool calc_ntlmv2_resp(const std::string &password, const std::string &user, const std::string &domain,
                      const uint8_t challenge[8], const uint8_t *targetInfo, size_t targetInfoLength,
                      uint8_t lmv2[24], std::vector<uint8_t> *ntv2) {
    uint8_t ntHash[16];
    // This also loads the library through SSLload, so it has to precede the hmacMd5 calls.
    if (!NtlmNtHash(password, ntHash)) return false;
    std::vector<uint8_t> identity, domainUnicode;
    if (!toWindowsUnicodeUpper(user, &identity) || !toWindowsUnicodeUpper(domain, &domainUnicode)) return false;
    // User first, then domain, both upper-cased. The HMAC covers the joined bytes, so order and
    // case change the key derived from them.
    identity.insert(identity.end(), domainUnicode.begin(), domainUnicode.end());
    uint8_t v2Hash[16];
    if (!hmacMd5(ntHash, 16, identity, v2Hash)) return false;

    uint8_t nonce[8];
    if (!clientNonce(nonce)) return false;
    int64_t seconds = g_testTime ? g_time : static_cast<int64_t>(std::time(nullptr));
    // Windows file time: 100-nanosecond steps since 1601. The Unix epoch lies 11644473600 seconds
    // later, so Unix time 0 becomes 116444736000000000.
    uint64_t stamp = (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;

    // The blob is this 8-byte header, the time in little-endian order, the nonce, four zeros, the
    // server's target info and four zeros: 32 bytes plus the target info.
    std::vector<uint8_t> blob = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) blob.push_back(static_cast<uint8_t>((stamp >> (8 * i)) & 0xff));
    blob.insert(blob.end(), nonce, nonce + 8);
    blob.insert(blob.end(), 4, 0);
    if (targetInfo && targetInfoLength) blob.insert(blob.end(), targetInfo, targetInfo + targetInfoLength);
    blob.insert(blob.end(), 4, 0);

    // The proof covers the challenge followed by the blob. The blob is then sent behind the proof,
    // byte for byte the same, because the server needs it to compute the proof again.
    std::vector<uint8_t> data(challenge, challenge + 8);
    data.insert(data.end(), blob.begin(), blob.end());
    uint8_t proof[16];
    if (!hmacMd5(v2Hash, 16, data, proof)) return false;
    ntv2->assign(proof, proof + 16);
    ntv2->insert(ntv2->end(), blob.begin(), blob.end());

    // The LMv2 answer uses the same nonce as the blob: a 16-byte HMAC with the 8-byte nonce behind
    // it fills the 24 bytes.
    std::vector<uint8_t> lmData(challenge, challenge + 8);
    lmData.insert(lmData.end(), nonce, nonce + 8);
    if (!hmacMd5(v2Hash, 16, lmData, lmv2)) return false;
    std::memcpy(lmv2 + 16, nonce, 8);
    return true;
}

std::vector<uint8_t> WriteType1Msg() {
    // The bytes from 16 on stay zero, which describes an empty domain and an empty workstation.
    std::vector<uint8_t> m(32, 0);
    std::memcpy(m.data(), kSignature, 8);
    putLE32(m, 8, 1);
    putLE32(m, 12, NTLM_TYPE1_FLAGS);
    return m;
}

bool CheckType2Msg(const uint8_t *message, size_t length, NtlmChallenge *out) {
    // 32 bytes are enough for the flags at 20 and the challenge at 24 to 31. On false, out is
    // untouched.
    if (!message || length < 32 || std::memcmp(message, kSignature, 8) != 0 || getLE32(message + 8) != 2) return false;
    out->flags = getLE32(message + 20);
    std::memcpy(out->challenge, message + 24, 8);
    out->targetInfo.clear();
    // The target info descriptor occupies bytes 40 to 47; a shorter message is accepted with empty
    // target info.
    if (length >= 48) {
        size_t infoLength = getLE16(message + 40);
        size_t offset = getLE32(message + 44);
        // offset is checked first so that length - offset cannot wrap. With length 100, offset 90
        // and infoLength 20, only 10 bytes remain, so the info is left empty and the message still
        // counts as valid.
        if (infoLength <= NTLM_TARGET_INFO_MAX && offset <= length && infoLength <= length - offset)
            out->targetInfo.assign(message + offset, message + offset + infoLength);
    }
    return true;
}

bool WriteType3Msg(const NtlmChallenge &challenge, const std::string &userIn, const std::string &domainIn,
                   const std::string &password, std::vector<uint8_t> *out) {
    bool v2 = (challenge.flags & NTLM_FLAG_V2) != 0;
    std::vector<uint8_t> domain, user, lm(24), nt;
    // For v2 the names are sent upper-cased, in the same form calc_ntlmv2_resp hashes them. It
    // does its own conversion, so it receives the original strings.
    bool converted = v2 ? toWindowsUnicodeUpper(domainIn, &domain) && toWindowsUnicodeUpper(userIn, &user)
                        : toWindowsUnicode(domainIn, &domain) && toWindowsUnicode(userIn, &user);
    if (!converted) return false;
    if (v2) {
        if (!calc_ntlmv2_resp(password, userIn, domainIn, challenge.challenge, challenge.targetInfo.data(),
                              challenge.targetInfo.size(), lm.data(), &nt))
            return false;
    } else {
        // calc_ntlm_resp writes 24 bytes through a plain pointer, so the room must exist
        // beforehand; the v2 path sizes nt itself.
        nt.resize(24);
        if (!calc_ntlm_resp(password, challenge.challenge, lm.data(), nt.data())) return false;
    }
    // The domain's bytes are sent a second time as the workstation name.
    const std::vector<uint8_t> &workstation = domain;
    // Offset of the LM response, behind the 64-byte header and the three names. Domain "AB" (4
    // bytes) and user "bob" (6) give 64 + 4 + 6 + 4 = 78, so the NT response starts at 102.
    size_t p = 64 + domain.size() + user.size() + workstation.size();
    std::vector<uint8_t> m(64, 0);
    std::memcpy(m.data(), kSignature, 8);
    putLE32(m, 8, 3);
    putBuffer(m, 12, lm.size(), p);
    putBuffer(m, 20, nt.size(), p + 24);
    putBuffer(m, 28, domain.size(), 64);
    putBuffer(m, 36, user.size(), 64 + domain.size());
    putBuffer(m, 44, workstation.size(), 64 + domain.size() + user.size());
    // An empty session key, whose offset points at the end of the message.
    putBuffer(m, 52, 0, p + 24 + nt.size());
    // Answers only with flags that the server set and that are also in our type 1 message.
    putLE32(m, 60, challenge.flags & NTLM_TYPE1_FLAGS);
    // The order of these appends must match the offsets written above: domain, user, workstation,
    // LM, NT.
    m.insert(m.end(), domain.begin(), domain.end());
    m.insert(m.end(), user.begin(), user.end());
    m.insert(m.end(), workstation.begin(), workstation.end());
    m.insert(m.end(), lm.begin(), lm.end());
    m.insert(m.end(), nt.begin(), nt.end());
    *out = std::move(m);
    return true;
}

// Each argument acts on its own: a null pointer brings back the random nonce or the system clock.
void NtlmSetTestNonceAndTime(const uint8_t *nonce, const int64_t *unixSeconds) {
    g_testNonce = nonce != nullptr;
    if (nonce) std::memcpy(g_nonce, nonce, 8);
    g_testTime = unixSeconds != nullptr;
    if (unixSeconds) g_time = *unixSeconds;
}
