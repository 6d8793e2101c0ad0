// Parsing the answer head of an HTTP proxy.
#include "net/http_tunnel_reply.h"

#include "net/net_results.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

bool startsNoCase(const std::string &s, const char *prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

std::string trimLeft(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

std::string cut(const std::string &s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

// One byte is added per entry for its terminator: "NTLM" and "Basic" count as 5 + 6 = 11.
size_t schemesBytes(const std::vector<std::string> &schemes) {
    size_t n = 0;
    for (auto &s : schemes) n += s.size() + 1;
    return n;
}

// The sum covers just the entries kept, so a short scheme can still be added after a long one was
// dropped.
void addScheme(TunnelReply *out, const std::string &scheme) {
    // An entry that does not fit is dropped whole, never cut.
    if (schemesBytes(out->schemes) + scheme.size() + 1 <= TUNNEL_SCHEMES_MAX) out->schemes.push_back(scheme);
}

// Compares whole comma-separated items without regard to case or surrounding blanks: "Keep-Alive,
// Close" contains "close", while "closed" does not.
bool hasToken(const std::string &value, const char *token) {
    size_t start = 0;
    while (start < value.size()) {
        size_t comma = value.find(',', start);
        std::string item = trimLeft(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        if (strcasecmp(item.c_str(), token) == 0) return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

// Called once per header line, adding to the same reply, so several Proxy-Authenticate lines build
// up the scheme list in the order sent. A line without a colon is ignored.
void header(const std::string &line, TunnelReply *out) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string name = line.substr(0, colon);
    std::string value = trimLeft(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Proxy-Authenticate") == 0) {
        out->authenticateSeen = true;
        // The name must end here or be followed by a space. "NTLMv2 abc" therefore isn't taken as
        // NTLM and is stored whole by the last branch.
        if (startsNoCase(value, "NTLM") && (value.size() == 4 || value[4] == ' ')) {
            addScheme(out, "NTLM");
            std::string token = trimLeft(value.substr(4));
            size_t end = token.find_first_of(" \t");
            if (end != std::string::npos) token.resize(end);
            // A bare "NTLM" offers the scheme without a challenge and leaves ntlmChallenge as it
            // was. A token over the limit is dropped, since a shortened one could not be decoded
            // correctly.
            if (!token.empty() && token.size() <= TUNNEL_CHALLENGE_MAX) out->ntlmChallenge = token;
        } else if (startsNoCase(value, "Basic")) {
            addScheme(out, "Basic");
            size_t realm = value.find("realm=\"");
            if (realm != std::string::npos) {
                // 7 is the length of realm=" including the quote. Without a closing quote the rest
                // of the value is taken.
                size_t start = realm + 7;
                size_t end = value.find('"', start);
                out->realm = cut(value.substr(start, end == std::string::npos ? std::string::npos : end - start),
                                 TUNNEL_TEXT_MAX);
            }
        } else if (!value.empty()) {
            // Other schemes are stored with their parameters, not just by name.
            addScheme(out, value);
        }
    } else if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        int64_t n = 0;
        size_t i = 0;
        for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
            // Checked before multiplying: any n that passes can take one more digit, even a 9,
            // without overflowing. A longer number leaves contentLength unchanged.
            if (n > (INT64_MAX - 9) / 10) return;
            n = n * 10 + (value[i] - '0');
        }
        if (i > 0) out->contentLength = n;
    } else if (strcasecmp(name.c_str(), "Proxy-Connection") == 0 || strcasecmp(name.c_str(), "Connection") == 0) {
        // keepAlive and close are set independently, so both can be true; no choice between them
        // is made here.
        if (startsNoCase(value, "Keep-Alive") || hasToken(value, "keep-alive")) out->keepAlive = true;
        if (hasToken(value, "close")) out->close = true;
    } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
        out->chunked = true;
    }
}

} // namespace

// The reply is reset first, so nothing of an earlier answer survives. The head need not be
// NUL-terminated, as its length is given.
int HttpTunnelParseHead(const char *head, size_t length, TunnelReply *out) {
    *out = TunnelReply{};
    std::string text(head, length);
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // For a last line without CRLF this goes past the end of the text, which ends the loop.
        pos = end + 2;
        if (first) {
            first = false;
            if (!startsNoCase(line, "HTTP/")) return PROXYRES_PROXY_FAILED;
            size_t space = line.find(' ');
            if (space == std::string::npos) return PROXYRES_PROXY_FAILED;
            std::string rest = trimLeft(line.substr(space + 1));
            int code = 0, digits = 0;
            // Up to four digits are read so that a code that is too long is noticed: "2000" yields
            // four and is refused, while "200 OK" yields three, giving status 200 and status text
            // "200 OK".
            while (digits < static_cast<int>(rest.size()) && digits < 4 &&
                   std::isdigit(static_cast<unsigned char>(rest[static_cast<size_t>(digits)]))) {
                code = code * 10 + (rest[static_cast<size_t>(digits)] - '0');
                ++digits;
            }
            if (digits != 3) return PROXYRES_PROXY_FAILED;
            out->status = code;
            out->statusText = cut(rest, TUNNEL_TEXT_MAX);
            continue;
        }
        if (line.empty()) break;
        header(line, out);
    }
    // The status is still -1 here just for an empty head, where the loop never ran.
    return out->status < 0 ? PROXYRES_PROXY_FAILED : PROXYRES_OK;
}
