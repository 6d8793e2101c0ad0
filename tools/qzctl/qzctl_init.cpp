/*
 * Sets up the process-wide state that qzctl's commands rely on. CSMconfig is cleared before its
 * fields are set, and the messages come last because their texts are read from below
 * installationRoot. programName keeps argv0's pointer, so that string must outlive it.
 */
#include "qzctl.h"

#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/registry.h"

#include <cstring>

void qzctl_init(const char *argv0, const char *yraroot) {
    LoadLibMgr(&g_pLibMgrCallTable);
    Mem_load(&g_pMemCallTable);
    Path_load();
    host_init_time();
    std::memset(&CSMconfig, 0, sizeof CSMconfig);
    CSMconfig.programName = argv0;
    char root[CSM_PATH_BUFFER];
    setInitialYRARoot(argv0, root, sizeof root);
    const char *chosen = yraroot ? yraroot : root;
    size_t n = std::strlen(chosen);
    CSMconfig.installationRoot = static_cast<char *>(HostMalloc(n + 1, 1));
    if (CSMconfig.installationRoot) std::memcpy(CSMconfig.installationRoot, chosen, n + 1);
    qzctl_messages_init();
}
