// qzctl paths: where the program finds its installation and configuration files.
#include "qzctl.h"

#include "platform/config_paths.h"
#include "platform/csm_config.h"

#include <cstdio>

namespace {

// Prints the installation root and four configuration pathnames, one NAME=VALUE line each. The
// calls share one buffer, so each pathname is printed before the next call can overwrite it. A
// null root prints as an empty value.
int paths(int, char **) {
    char buffer[CSM_PATH_BUFFER];
    std::printf("root=%s\n", CSMconfig.installationRoot ? CSMconfig.installationRoot : "");
    std::printf("config=%s\n", HostCSMGetConfigPathname(buffer));
    std::printf("connections=%s\n", HostCSMGetConnectionPathname(buffer));
    std::printf("protocol=%s\n", HostCSMGetProtocolPathname(buffer));
    std::printf("keyboard=%s\n", HostCSMGetKeybdPathname(buffer));
    return 0;
}

QzctlCommand g_paths("paths", "paths                      the installation root and the configuration files", paths);

} // namespace
