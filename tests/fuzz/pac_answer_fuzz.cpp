// Arbitrary evaluator answers (held in a buffer of exactly their size, so a
// read past the end is caught) and URLs: the parsers must answer 0 with a
// well-formed list or 6 with none, and never read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/proxy_cfg_data.h"
#include "proxycfg/proxy_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    ProxyDesc *list = reinterpret_cast<ProxyDesc *>(1);
    int rc = ProxyParseScriptAnswer(exact.get(), size, "user", "password", &list);
    if (rc != 0 && rc != 6) std::abort();
    if ((rc == 0) != (list != nullptr)) std::abort();
    for (const ProxyDesc *e = list; e; e = e->next) {
        if (e->type == PROXY_TYPE_NONE) {
            if (e->host || e->port) std::abort();
        } else if (e->type == PROXY_TYPE_SECURE || e->type == PROXY_TYPE_SOCKS) {
            if (!e->host || !*e->host || e->port == 0 || std::strcmp(e->userName, "user") != 0) std::abort();
        } else {
            std::abort();
        }
    }
    ProxyListFree(list);

    std::string text(reinterpret_cast<const char *>(data), size);
    ProxyListFree(ParseProxy(text.c_str(), nullptr, nullptr));
    char *host = nullptr, *path = nullptr;
    int https = 0, port = 0, http = 0;
    if (ParseUrl(text.c_str(), &host, &path, &https, &port, &http)) {
        // What a plain request would carry: no blank or line break in it.
        if (!path || path[0] != '/') std::abort();
        if ((https || http) && (!host || !*host || port <= 0 || port > 65535 || std::strpbrk(path, " \r\n:")))
            std::abort();
    }
    std::free(host);
    std::free(path);
    return 0;
}
