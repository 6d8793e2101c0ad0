// Base64, scheme negotiation and the user and domain split.
#include "net/proxy_auth.h"

#include "platform/host.h"

#include <cstring>

// Helpers for logging in to a proxy: bytes to and from base64, the choice of one scheme among
// those offered, and the split of a typed login into user and domain. The two base64 functions
// share one alphabet; the other two functions stand alone. The only state that outlasts a call is
// the cached computer name, which CrackUserAndDomain fills on first need.
const char *const G_pszPrefConst = "NTLM,Basic";

namespace {

const char six2pr[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int pr2six(char c) {
    // strchr also finds the terminating zero, so without this test a zero byte would come back as
    // 64.
    const char *p = c ? std::strchr(six2pr, c) : nullptr;
    return p ? static_cast<int>(p - six2pr) : -1;
}

std::string g_computerName;
bool g_haveComputerName = false;

} // namespace

std::string uuencode(const uint8_t *data, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < length) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < length) v |= data[i + 2];
        out += six2pr[(v >> 18) & 63];
        out += six2pr[(v >> 12) & 63];
        // A last group short of bytes still gives four characters: one byte ends in "==", two
        // bytes in "=".
        out += i + 1 < length ? six2pr[(v >> 6) & 63] : '=';
        out += i + 2 < length ? six2pr[v & 63] : '=';
    }
    return out;
}

std::vector<uint8_t> uudecode(const std::string &text) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint32_t acc = 0;
    int bits = 0;
    for (; i < text.size(); ++i) {
        int v = pr2six(text[i]);
        // Padding ends the loop too, and leftover bits are dropped: "TWE=" gives 18 bits, which
        // make "Ma" and two unused bits.
        if (v < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
        }
    }
    return out;
}

bool NegotiateAuthenticationMethods(std::vector<std::string> *schemes, const char *preferences) {
    std::string prefs = preferences ? preferences : "";
    size_t start = 0;
    while (start <= prefs.size()) {
        size_t comma = prefs.find(',', start);
        std::string pref = prefs.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!pref.empty()) {
            for (size_t i = 0; i < schemes->size(); ++i) {
                // Preferences form the outer loop, so with "NTLM,Basic" an offer of Basic, NTLM
                // becomes NTLM, Basic.
                if ((*schemes)[i].compare(0, pref.size(), pref) == 0) {
                    std::string chosen = (*schemes)[i];
                    schemes->erase(schemes->begin() + static_cast<long>(i));
                    schemes->insert(schemes->begin(), chosen);
                    return true;
                }
            }
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

int CrackUserAndDomain(const std::string &text, std::string *user, std::string *domain) {
    size_t sep = text.find_first_of("\\/");
    if (sep == std::string::npos) {
        if (!g_haveComputerName) {
            char name[257] = {0};
            uint32_t size = sizeof name - 1;
            if (VlmGetComputerName(name, &size)) g_computerName.assign(name, strnlen(name, 256));
            // Set even when the lookup fails, so it is tried once and the domain then stays empty.
            g_haveComputerName = true;
        }
        *user = text;
        *domain = g_computerName;
        return 0;
    }
    // Only the first separator splits, and on 22 both outputs are left untouched.
    if (sep + 1 >= text.size() || text[sep + 1] == '\\' || text[sep + 1] == '/') return 22;
    *domain = text.substr(0, sep);
    *user = text.substr(sep + 1);
    return 0;
}
