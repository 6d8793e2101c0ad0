// qzctl proxy: the proxies a connection to URL would try, in order, one a
// line:
//   DIRECT              no proxy
//   PROXY host:port     an HTTP CONNECT tunnel
//   SOCKS4 host:port    SOCKS version 4
//   SOCKS5 host:port    SOCKS version 5
//   SOCKS host:port     SOCKS of either version (5 is tried first, then 4)
// An entry that carries a proxy user name shows it as " user=NAME"; the
// password is never shown. With --raw the proxy script's own answer is
// printed as the script gave it.
//
// The settings are the client-wide ones ([QZClient] of qzclient.ini), or
// with --conn NAME the connection's own lines before the client-wide ones,
// as a browse reads them. --user NAME and --password - (one line from
// standard input) replace the proxy credentials; nothing ever prompts.
#include "qzctl.h"

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "platform/config_paths.h"
#include "proxycfg/proxy_candidates.h"
#include "proxycfg/proxy_script.h"
#include "proxycfg/proxy_sources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qzctl proxy [--conn NAME] [--user NAME] [--password -] [--raw] URL\n");
    return 2;
}

// The error code shown for a proxy result (their order is the proxy layer's).
int ErrorForResult(int result) {
    static const int kIndex[] = {-1, 2, 15, 16, 22, 24, 25, 23, 0, 13, 12, 9, 10, 1, 17, 18, 19, 20, 21, 8, 11};
    if (result <= 0 || result >= static_cast<int>(sizeof kIndex / sizeof kIndex[0])) return E_INTERNAL_ERROR;
    return E_PROXY_CONNERR_HOST_MISSING + kIndex[result];
}

int FailResult(int result, const char *what) {
    std::string detail = std::string(what) + " (proxy result " + std::to_string(result) + ")";
    return qzctl_fail(ErrorForResult(result), detail.c_str());
}

// "scheme://user@host:port/path", "host:port" or "host": the host.
std::string DestinationHost(const char *url) {
    std::string text = url;
    size_t scheme = text.find("://");
    if (scheme != std::string::npos) text = text.substr(scheme + 3);
    text = text.substr(0, text.find_first_of("/?#"));
    size_t at = text.rfind('@');
    if (at != std::string::npos) text = text.substr(at + 1);
    if (!text.empty() && text.front() == '[') return text.substr(1, text.find(']') - 1);
    return text.substr(0, text.find(':'));
}

// The connection's lines, then the client-wide ones and the installation's.
IniSection *ConnectionSettings(const char *description) {
    char path[CSM_PATH_BUFFER];
    IniSection *entry = LoadINIFileSection(HostCSMGetConnectionPathname(path), description, 0);
    if (!entry) return nullptr;
    for (char *file : {HostCSMGetConfigPathname(path), HostCSMGetProtocolPathname(path)}) {
        if (IniSection *more = LoadINIFileSection(file, "QZClient", 0)) {
            oldConcatSections(entry, more);
            FreeSection(more);
        }
    }
    return entry;
}

bool ReadPasswordLine(std::string *out) {
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return false;
    size_t n = std::strcspn(line, "\r\n");
    out->assign(line, n);
    volatile char *wipe = line;
    for (size_t i = 0; i < sizeof line; ++i) wipe[i] = 0;
    return true;
}

const char *EntryKind(int32_t type) {
    switch (type) {
    case PROXY_TYPE_NONE: return "DIRECT";
    case PROXY_TYPE_SECURE: return "PROXY";
    case PROXY_TYPE_SOCKS_V4: return "SOCKS4";
    case PROXY_TYPE_SOCKS_V5: return "SOCKS5";
    case PROXY_TYPE_SOCKS: return "SOCKS";
    default: return nullptr;
    }
}

int Proxy(int argc, char **argv) {
    const char *conn = nullptr, *user = nullptr, *url = nullptr;
    bool raw = false, passwordFromStdin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--conn") == 0 && i + 1 < argc) conn = argv[++i];
        else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) user = argv[++i];
        else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "-") == 0) {
            passwordFromStdin = true;
            ++i;
        }
        else if (std::strcmp(argv[i], "--raw") == 0) raw = true;
        else if (argv[i][0] == '-' || url) return Usage();
        else url = argv[i];
    }
    if (!url) return Usage();
    std::string host = DestinationHost(url);
    if (host.empty()) return qzctl_fail(E_BAD_ARG, url);

    ProxyCfgData record;
    if (conn) {
        IniSection *settings = ConnectionSettings(conn);
        if (!settings) return qzctl_fail(E_CSM_CONNECTION_NOTFOUND, conn);
        ProxyCfgDataSectionParse(&record, PROXY_TYPE_NONE, settings->body);
        FreeSection(settings);
    } else {
        char path[CSM_PATH_BUFFER];
        ProxyCfgDataIniParse(&record, PROXY_TYPE_NONE, "QZClient", HostCSMGetConfigPathname(path));
    }
    if (user) std::snprintf(record.userName, sizeof record.userName, "%s", user);
    if (passwordFromStdin) {
        std::string password;
        if (!ReadPasswordLine(&password)) return qzctl_fail(E_MISSING_ARG, "no password on standard input");
        std::snprintf(record.password, sizeof record.password, "%s", password.c_str());
        volatile char *wipe = password.data();
        for (size_t i = 0; i < password.size(); ++i) wipe[i] = 0;
    }
    if (record.type == PROXY_TYPE_AUTO) {
        int rc = ProxyAutoDetect(&record);
        if (rc != 0) {
            // As the proxy layer does: without browser settings, go direct.
            std::fprintf(stderr, "%s: going direct\n", qz::ErrorCodeName(ErrorForResult(rc)));
            ProxyCfgDataInit(&record, PROXY_TYPE_NONE);
        }
    }

    if (raw) {
        if (record.type != PROXY_TYPE_SCRIPT) return qzctl_fail(E_BAD_ARG, "--raw: the settings name no proxy script");
        char *answer = nullptr;
        int rc = ProxyScriptAnswer(&answer, host.c_str(), record.scriptURL);
        if (rc != 0) return FailResult(rc, record.scriptURL);
        std::printf("%s\n", answer);
        std::free(answer);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    ProxyDesc *list = nullptr;
    int scriptResult = 0;
    int rc = ProxyCfgDataCandidates(&record, host.c_str(), &list, &scriptResult);
    if (rc != 0) return FailResult(rc, record.type == PROXY_TYPE_SCRIPT ? record.scriptURL : "no proxies");
    if (scriptResult != 0)
        std::fprintf(stderr, "%s: the script failed, falling back to a direct connection\n",
                     qz::ErrorCodeName(ErrorForResult(scriptResult)));
    for (const ProxyDesc *e = list; e; e = e->next) {
        const char *kind = EntryKind(e->type);
        if (!kind) continue;
        if (e->type == PROXY_TYPE_NONE) std::printf("%s\n", kind);
        else if (e->userName) std::printf("%s %s:%u user=%s\n", kind, e->host ? e->host : "", e->port, e->userName);
        else std::printf("%s %s:%u\n", kind, e->host ? e->host : "", e->port);
    }
    ProxyListFree(list);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

QzctlCommand g_proxy("proxy", "proxy [--conn NAME] [--user NAME] [--password -] [--raw] URL", Proxy);

} // namespace
