// Turning an evaluator's answer and a script URL into their parts. Both are
// outside input: every read is bounded by the text's own length.
#include "proxycfg/proxy_script.h"

#include "common/proxy_cfg_data.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Returns a window into the same characters, with nothing copied, so the result lives no longer
// than the text passed in. A text of blanks alone comes back empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal number that fills the whole text, 1 to 65535; 0 otherwise.
int portOf(std::string_view text) {
    // Five digits at most keep the sum far inside an int (99999 at worst). Since 0 is the refusal,
    // a written port "0" is refused as well.
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        // For "8080" the value runs 8, 80, 808, 8080. "70000" also gets through this loop and is
        // turned down by the range check below.
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

ProxyDesc *parseEntry(std::string_view entry, const char *userName, const char *password) {
    // The entry is read from the first P, D or S on, the letters the three forms begin with, so
    // the blank that follows a semicolon does no harm.
    size_t start = entry.find_first_of("PDS");
    if (start == std::string_view::npos) return nullptr;
    entry = trim(entry.substr(start));
    if (entry == "DIRECT") return ProxyDescAlloc(PROXY_TYPE_NONE, nullptr, 0, nullptr, nullptr, nullptr);
    int32_t type;
    // The six characters include the blank, so "PROXYhost:80" matches neither form. The comparison
    // is case-sensitive.
    if (entry.substr(0, 6) == "PROXY ") type = PROXY_TYPE_SECURE;
    else if (entry.substr(0, 6) == "SOCKS ") type = PROXY_TYPE_SOCKS;
    else return nullptr;
    std::string_view rest = trim(entry.substr(6));
    // The first colon divides host from port, and what follows must be a port as a whole:
    // "proxy:8080" gives "proxy" and 8080, while "a:1:2" fails in portOf because of its second
    // colon.
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return nullptr;
    std::string_view host = trim(rest.substr(0, colon));
    int port = portOf(trim(rest.substr(colon + 1)));
    if (host.empty() || port == 0) return nullptr;
    for (char c : host)
        if (isBlank(c) || c < 0x21 || c == 0x7f) return nullptr;
    // A view has no NUL at its end, and ProxyDescAlloc takes a C string, hence this copy.
    std::string name(host);
    return ProxyDescAlloc(type, name.c_str(), static_cast<uint16_t>(port), nullptr, userName, password);
}

// Allocated with malloc because the result is handed out through C interfaces whose callers
// release it with free. Null when out of memory.
char *ownedCopy(std::string_view text) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace

extern "C" {

ProxyDesc *ParseProxy(const char *entry, const char *userName, const char *password) {
    // Must come before the call: building a string_view from a null pointer is undefined.
    if (!entry) return nullptr;
    return parseEntry(entry, userName, password);
}

// All or nothing: one entry that cannot be parsed discards the whole list, so a caller never sees
// part of an answer.
int ProxyParseScriptAnswer(const char *answer, size_t length, const char *userName, const char *password,
                           ProxyDesc **list) {
    if (!list) return 9;
    *list = nullptr;
    if (!answer) return 6;
    // The text ends at length or at the first NUL, whichever comes first, so the answer may lack a
    // NUL as long as length is right.
    std::string_view text(answer, strnlen(answer, length));
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return 6;
    std::vector<std::string_view> entries;
    // "PROXY a:1; DIRECT" is cut into "PROXY a:1" and " DIRECT". An empty piece, as between two
    // semicolons, still counts as an entry and later fails the answer.
    for (size_t at = 0;;) {
        size_t semicolon = text.find(';', at);
        entries.push_back(text.substr(at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at));
        if (semicolon == std::string_view::npos) break;
        at = semicolon + 1;
    }
    // Built from the last entry to the first, so the list keeps the answer's order.
    ProxyDesc *head = nullptr;
    // The index is unsigned, so it is tested before it is lowered; a test for i >= 0 would never
    // end the loop.
    for (size_t i = entries.size(); i-- > 0;) {
        ProxyDesc *entry = parseEntry(entries[i], userName, password);
        if (!entry) {
            // The entries linked so far belong to this function until *list is set, so they are
            // released here.
            ProxyListFree(head);
            return 6;
        }
        entry->next = head;
        head = entry;
    }
    *list = head;
    return 0;
}

// Works from left to right: scheme, slashes, host, optional port, path. On failure *host and *path
// are null, and the number and the two flags mean nothing, so callers look at those after a 1.
int ParseUrl(const char *url, char **host, char **path, int *isHttps, int *port, int *isHttp) {
    if (host) *host = nullptr;
    if (path) *path = nullptr;
    if (!url || !host || !path || !isHttps || !port || !isHttp) return 0;
    std::string_view text(url);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return 0;
    std::string_view scheme = text.substr(0, colon);
    bool https = false, http = false, file = false;
    // "https" is tried first because "http" is a prefix of it; the other way round each https URL
    // would be taken for plain http.
    if (scheme.size() >= 5 && strncasecmp(scheme.data(), "https", 5) == 0) https = true;
    else if (scheme.size() >= 4 && strncasecmp(scheme.data(), "http", 4) == 0) http = true;
    else if (scheme.size() >= 4 && strncasecmp(scheme.data(), "file", 4) == 0) file = true;
    else return 0;
    std::string_view rest = text.substr(colon + 1);
    size_t slashes = 0;
    while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
    if (file) {
        if (slashes == 0) return 0;
        std::string_view filePath = rest.substr(slashes - 1);
        if (filePath.size() < 2) return 0;
        *path = ownedCopy(filePath);
        *isHttps = 0;
        *isHttp = 0;
        *port = 0;
        return *path ? 1 : 0;
    }
    rest.remove_prefix(slashes);
    size_t hostEnd = rest.find_first_of("/:");
    std::string_view hostName = rest.substr(0, hostEnd);
    if (hostName.empty()) return 0;
    int number = https ? 443 : 80;
    std::string_view remainder = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    if (!remainder.empty() && remainder.front() == ':') {
        size_t slash = remainder.find('/');
        // In ":8080/p.pac" the slash is at 5, so four characters from position 1 give "8080". An
        // empty port, as in "host:/p", fails in portOf and does not fall back to the default.
        std::string_view digits = remainder.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        number = portOf(digits);
        if (number == 0) return 0;
        remainder = slash == std::string_view::npos ? std::string_view() : remainder.substr(slash);
    }
    // A server's path: no further colon (nothing a plain request would need).
    std::string_view requestPath = remainder.empty() ? std::string_view("/") : remainder;
    if (requestPath.find(':') != std::string_view::npos) return 0;
    // The path ends up inside the request line of the fetch, where a blank or a line end would cut
    // that line short.
    for (char c : requestPath)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 0;
    for (char c : hostName)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 0;
    *host = ownedCopy(hostName);
    *path = ownedCopy(requestPath);
    // Either copy may have failed alone. free accepts null, so both are released without asking
    // which.
    if (!*host || !*path) {
        std::free(*host);
        std::free(*path);
        *host = *path = nullptr;
        return 0;
    }
    *isHttps = https ? 1 : 0;
    *isHttp = http ? 1 : 0;
    *port = number;
    return 1;
}

} // extern "C"
