// Arbitrary preference files (in a buffer of exactly their size): the parser
// reads nothing outside them, and what it records reads back within bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "proxycfg/browser_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    NSPrefsReset();
    ParseNetscapePrefsText(exact.get(), size);
    const char *text = nullptr;
    for (const char *name : {"network.proxy.http", "network.proxy.socks", "network.proxy.autoconfig_url",
                             "network.proxy.no_proxies_on", "network.hosts.socks_server"}) {
        // A value comes from one line, and only its first 255 bytes are read.
        if (NSPrefGetText(name, &text) && std::strlen(text) > 255) std::abort();
    }
    int number;
    NSPrefGetInt("network.proxy.type", &number);
    bool flag;
    NSPrefGetBool("network.enablePad", &flag);
    return 0;
}
