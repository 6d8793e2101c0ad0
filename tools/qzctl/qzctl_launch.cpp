// qzctl launch: starting a saved connection or a file the way qzcmgr does,
// without a window.
#include "qzctl.h"

#include "common/error_codes.h"
#include "config/startup_profile.h"
#include "launch/child_registry.h"
#include "launch/file_launch.h"
#include "launch/pid_markers.h"
#include "launch/session_launcher.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "platform/csm_config.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int launch(int argc, char **argv) {
    bool file = argc == 3 && std::strcmp(argv[1], "--file") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !file) {
        return qzctl_usage("launch NAME | launch --file PATH");
    }
    // The settings the launcher asks for, as qzcmgr has them at this point.
    CSMInstallStartupSection();
    ReadClientSettings();
    // Children that end while qzctl runs are reaped; the engine outlives it.
    CSMSigInit(-1);

    if (file) {
        // The launch-only start: ends the process with status 0 once the
        // engine runs, or with a fatal report.
        // The engine is handed an absolute path, which no option begins like.
        std::string path = argv[2];
        if (path[0] != '/') {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd)) return qzctl_fail(E_FIND_FAIL, argv[2]);
            path = std::string(cwd) + "/" + path;
        }
        SetDroppedFileName(path.c_str());
        AttemptFileLaunch();
        if (!CSMIsLaunchOnly()) return 0;
        return qzctl_fail(E_LMAGENT_FILE_UNLAUNCHABLE, "the file waits for the agent");
    }

    switch (MainReadConnections(argv[1], StartSavedConnection)) {
    case 1:
        std::printf("pid=%d\n", ReturnPid(connlistHead, argv[1]));
        return 0;
    default:
        // MainReadConnections has said why.
        return QZCTL_FAILED;
    }
}

QzctlCommand g_launch("launch",
                      "launch NAME | launch --file PATH  start a saved connection, or open a file by its kind",
                      launch);

} // namespace
