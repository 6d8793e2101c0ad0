// qzctl browse: the servers or published applications of a saved connection,
// one name per line, as the connection properties dialog would list them.
#include "qzctl.h"

#include "browse/enumerate_servers.h"
#include "common/error_codes.h"
#include "config/ini_file.h"
#include "platform/config_paths.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage() {
    return qzctl_usage("browse servers|apps CONNECTION");
}

// The entry's own lines first, then the client-wide and the installation's
// defaults, as the properties dialog builds its browsing settings.
IniSection *BrowsingSettings(const char *description) {
    char path[CSM_PATH_BUFFER];
    IniSection *entry = LoadINIFileSection(HostCSMGetConnectionPathname(path), description, 0);
    if (!entry) return nullptr;
    IniSection *client = LoadINIFileSection(HostCSMGetConfigPathname(path), "QZClient", 0);
    if (client) {
        oldConcatSections(entry, client);
        FreeSection(client);
    }
    IniSection *module = LoadINIFileSection(HostCSMGetProtocolPathname(path), "QZClient", 0);
    if (module) {
        oldConcatSections(entry, module);
        FreeSection(module);
    }
    return entry;
}

int Browse(int argc, char **argv) {
    if (argc != 3) return Usage();
    bool apps = std::strcmp(argv[1], "apps") == 0;
    if (!apps && std::strcmp(argv[1], "servers") != 0) return Usage();

    IniSection *settings = BrowsingSettings(argv[2]);
    if (!settings) return qzctl_fail(E_CSM_CONNECTION_NOTFOUND, argv[2]);
    G_fEnumAppsOnly = apps;
    char *list = nullptr;
    int rc = EnumerateServers(settings->body, &list, nullptr, nullptr, nullptr);
    FreeSection(settings);
    if (rc != 0) {
        char detail[32];
        std::snprintf(detail, sizeof detail, "browse result %d", rc);
        return qzctl_fail(BrowseResultToErrorCode(rc), detail);
    }
    if (!list || !*list) return qzctl_fail(apps ? E_CSM_NO_APPLICATIONS : E_CSM_NO_SERVERS, argv[2]);
    for (const char *name = list; *name; name += std::strlen(name) + 1) std::printf("%s\n", qzctl_show(name).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

QzctlCommand g_browse("browse", "browse servers|apps CONNECTION", Browse);

} // namespace
