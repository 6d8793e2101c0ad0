// Bypass lists and host patterns.
#include "net/proxy_bypass.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Iterative wildcard match with one back-pointer: linear in practice, so a
// long item cannot stall the caller the way naive backtracking would.
bool match(const std::string &pattern, const char *host, bool foldCase) {
    auto eq = [foldCase](char a, char b) {
        if (!foldCase) return a == b;
        // tolower is undefined for negative char values other than EOF, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    size_t p = 0, h = 0, hostLength = std::strlen(host);
    size_t star = std::string::npos, mark = 0;
    while (h < hostLength) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && eq(pattern[p], host[h])))) {
            ++p;
            ++h;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first matches nothing; star and mark remember where to resume if that
            // proves too short.
            star = p++;
            mark = h;
        } else if (star != std::string::npos) {
            // On a mismatch the latest star takes one more host character: "*.com" against
            // "a.b.com" fails at "b", resumes there and then matches the last four characters.
            p = star + 1;
            h = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The host is used up here, so only trailing stars may be left over in the pattern.
    return p == pattern.size();
}

std::string trimmed(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool itemMatches(const std::string &item, const char *host, bool foldCase) {
    std::string pattern = trimmed(item);
    // The keyword is compared exactly, even when foldCase is set.
    if (pattern == "<local>") return std::strchr(host, '.') == nullptr;
    return match(pattern, host, foldCase);
}

} // namespace

bool ProxyHostPatternMatch(const char *pattern, const char *host) {
    if (!pattern || !host) return false;
    return itemMatches(pattern, host, false);
}

bool ProxyHostInBypassList(const char *host, const char *list) {
    if (!host || !*host || !list || !*list) return false;
    const char *p = list;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *end = p + std::strcspn(p, ";,");
        std::string item(p, static_cast<size_t>(end - p));
        // end was found before the cut, so the dropped tail is never read as an item of its own.
        if (item.size() > 4096) item.resize(4096);
        if (!trimmed(item).empty() && itemMatches(item, host, true)) return true;
        // The last item leaves p on the terminator, which ends the loop; stepping past it would
        // overrun the list.
        p = *end ? end + 1 : end;
    }
    return false;
}
