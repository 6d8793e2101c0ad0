#include "platform/process_exit.h"

#include <cstdlib>

extern "C" {

ExitPort g_exitPort = {nullptr, nullptr};

void CSMexit(int status) {
    // A shut-down step that fails fatally comes back here; it must not run twice.
    static bool shuttingDown = false;
    if (g_exitPort.Shutdown && !shuttingDown) {
        shuttingDown = true;
        g_exitPort.Shutdown();
    }
    if (g_exitPort.Terminate) {
        g_exitPort.Terminate(status);
        return;
    }
    std::exit(status);
}

} // extern "C"
