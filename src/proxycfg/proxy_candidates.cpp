/*
 * Turns a filled record and a destination host into the ordered list of proxies to try.
 * ProxyCfgDataCandidates switches on the record's type, takes the head of the list from the
 * configured host or from the script's answer, and then adds a direct entry where one is needed.
 * For a configured host, ProxyCfgBypassMatches decides whether the proxy applies, testing list
 * items with wildcardMatch; a script gets no such test here. The list stays local until it is
 * complete, so a failure leaves the caller's pointer null.
 */
#include "proxycfg/proxy_candidates.h"

#include "proxycfg/proxy_cfg_setters.h"
#include "proxycfg/proxy_script.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "*" any run, "?" any one character; one back-pointer keeps it linear.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // The last "*" takes one more character and matching resumes right behind it: "*.b.c"
            // against "a.x.b.c" ends with "*" covering "a.x".
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

extern "C" {

bool ProxyCfgBypassMatches(const char *host, const char *bypassList) {
    // A null or empty destination never counts as bypassed, so a configured proxy stays in use for
    // it.
    if (!host || !*host || !bypassList || !*bypassList) return false;
    std::string_view list(bypassList), name(host);
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find_first_of(";,", at);
        std::string_view item = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? list.size() : end + 1;
        if (item.size() > 4096) item = item.substr(0, 4096);
        while (!item.empty() && isSpace(item.front())) item.remove_prefix(1);
        while (!item.empty() && isSpace(item.back())) item.remove_suffix(1);
        if (item.empty()) continue;
        if (item == "<local>") {
            if (name.find('.') == std::string_view::npos) return true;
            continue;
        }
        if (wildcardMatch(item, name)) return true;
    }
    return false;
}

int ProxyCfgDataCandidates(const ProxyCfgData *record, const char *destination, ProxyDesc **list,
                           int *scriptResult) {
    if (scriptResult) *scriptResult = 0;
    if (!list) return 9;
    *list = nullptr;
    if (!record) return 9;
    int32_t type = record->type == PROXY_TYPE_NOT_SET ? PROXY_TYPE_NONE : record->type;
    const char *user = record->userName[0] ? record->userName : nullptr;
    const char *password = record->password[0] ? record->password : nullptr;
    ProxyDesc *head = nullptr;
    switch (type) {
    case PROXY_TYPE_NONE: break;
    case PROXY_TYPE_SECURE:
    case PROXY_TYPE_SOCKS_V4:
    case PROXY_TYPE_SOCKS_V5:
    case PROXY_TYPE_SOCKS:
        // Tested before the bypass list, so an empty host gives 8 even for a bypassed destination.
        if (!record->host[0]) return 8;
        // A bypassed destination leaves head null, and the step after the switch then supplies the
        // direct entry even without the fallback.
        if (!ProxyCfgBypassMatches(destination, record->bypassList)) {
            // A port outside 1 to 65535 gives way to the default of the type: 0 becomes 8080 for
            // Secure and 1080 for the SOCKS types.
            int port = record->port > 0 && record->port <= 65535 ? record->port : ProxyDefaultPortForType(type);
            head = ProxyDescAlloc(type, record->host, static_cast<uint16_t>(port), record->bypassList, user, password);
            if (!head) return 1;
        }
        break;
    case PROXY_TYPE_SCRIPT: {
        int rc = ProxyScriptEvaluate(&head, destination, record->scriptURL, user, password);
        if (rc != 0) {
            // Without the fallback the script's code is the return value and *scriptResult stays
            // 0.
            if (!record->fallback) return rc;
            if (scriptResult) *scriptResult = rc;
        }
        break;
    }
    default: return 9;
    }
    // A direct entry: the fallback after proxies, or the answer when no
    // proxy serves the destination.
    if (!head || (record->fallback && type != PROXY_TYPE_NONE)) {
        ProxyDesc *direct = ProxyDescAlloc(PROXY_TYPE_NONE, nullptr, 0, nullptr, nullptr, nullptr);
        if (!direct) {
            ProxyListFree(head);
            return 1;
        }
        ProxyListAppend(&head, direct);
    }
    *list = head;
    return 0;
}

} // extern "C"
