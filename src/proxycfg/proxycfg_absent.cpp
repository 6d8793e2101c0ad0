// Until the proxy configuration sources exist: nothing is detected and no
// script is run, so a proxied connection fails instead of going out direct.
#include "proxycfg/proxy_script.h"
#include "proxycfg/proxy_sources.h"

#include <cstring>

extern "C" {

int ProxyCfgDataIniParse(ProxyCfgData *record, int32_t defaultType, const char *, const char *) {
    if (!record) return 9;
    memset(record, 0, sizeof *record);
    record->type = defaultType;
    return 0;
}

int ProxyAutoDetect(ProxyCfgData *) { return 2; }

int ProxyScriptEvaluate(ProxyDesc **list, const char *, const char *, const char *, const char *) {
    if (list) *list = nullptr;
    return 7;
}

} // extern "C"
