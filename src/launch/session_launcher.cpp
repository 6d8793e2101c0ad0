/*
 * Starts the engine and the clipboard tool by the same steps: signal a running one, check that the
 * program is executable, build the argument vector, spawn it in a new session, register the child.
 * The pid is then recorded, on the connection list for an engine and through SetClipsnapPid for
 * the tool, which is how a later call finds the running process and signals it. Failures are
 * reported here with the severity from LaunchErrorFlags, so callers only look at the result.
 */
#include "launch/session_launcher.h"

#include "common/error_codes.h"
#include "config/profile_memory.h"
#include "launch/child_registry.h"
#include "launch/pid_markers.h"
#include "launch/ui_port.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "platform/csm_config.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

// Counts the whole vector, the program path at index 0 included, but not the closing null that
// pointers() adds.
constexpr size_t kMaxEngineArguments = 19;
constexpr int kSeamlessWindows = 3;

std::string rootPath(const char *relative) {
    std::string path = CSMconfig.installationRoot ? CSMconfig.installationRoot : "";
    path += '/';
    path += relative;
    return path;
}

// The result borrows the strings' own buffers: words must outlive it and must not be changed or
// resized while it is in use. The null at the end is what terminates an argv.
std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> out;
    out.reserve(words.size() + 1);
    for (std::string &w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

// Reports the outcome of a spawn that did not start the program; true when
// it did start.
bool spawnSucceeded(int result, int error, const char *name) {
    if (result == SPAWN_OK) return true;
    // Every failure other than a failed exec is reported as a fork failure. The two reports differ
    // in shape: the exec one carries the program name and then the system's error text, the fork
    // one the error text alone.
    int code = result == SPAWN_EXEC_FAILED ? E_EXEC_FAIL : E_FORK_FAIL;
    if (code == E_EXEC_FAIL)
        host_error(code, LaunchErrorFlags(), name, std::strerror(error));
    else
        host_error(code, LaunchErrorFlags(), std::strerror(error), nullptr);
    return false;
}

// The end of a launch-only start: the engine runs, nothing is left to do.
void launchCompleted() {
    if (!CSMIsLaunchOnly()) return;
    g_agentPort.SetDropFlag(false);
    // During the launch-only start the process ends here, so nothing after the call in
    // MakeConnection runs. The names below are cleared only when the program lives on.
    if (CSMconfig.launchInProgress) CSMexit(0);
    SetApplicationName(nullptr);
    SetDroppedFileName(nullptr);
    SetLMAgentFileName(nullptr);
}

} // namespace

namespace qz::launch {

std::vector<std::string> EngineArguments(const char *root, const char *name, bool isLaunchFile,
                                         const char *configurationLocation, const char *const *extraArguments) {
    std::string r = root ? root : "";
    std::vector<std::string> argv = {r + "/qzyra", "-yraroot", r, "-nosplash"};
    if (!isLaunchFile) {
        argv.push_back("-desc");
        argv.push_back(name ? name : "");
    } else {
        if (configurationLocation && *configurationLocation) {
            argv.push_back("-TQ");
            argv.push_back(configurationLocation);
        }
        argv.push_back(name ? name : "");
    }
    // Extras that do not fit are dropped without a report. A saved connection uses 6 words before
    // this loop, leaving room for 13 extras; a launch file with a location uses 7, leaving 12, and
    // one without uses 5, leaving 14.
    for (const char *const *p = extraArguments; p && *p && argv.size() < kMaxEngineArguments; ++p) argv.push_back(*p);
    return argv;
}

} // namespace qz::launch

extern "C" {

int LaunchErrorFlags(void) { return CSMconfig.launchInProgress ? REPORT_FATAL : REPORT_OK; }

int MakeConnection(const char *name, bool isLaunchFile, const char *const *extraArguments) {
    // name may be a launch name that a completed launch frees below.
    std::string target = name ? name : "";

    // In seamless mode the marker is not consulted, so an engine is started even when the entry
    // already has one.
    if (CurrentConnData.windowSizeMode != kSeamlessWindows) {
        int running = ReturnPid(connlistHead, target.c_str());
        if (running > 0) {
            kill(running, SIGUSR2);
            // With duplicates allowed the running engine is still signalled, then a second one is
            // started and StorePid below replaces the first pid on the node with the new one.
            if (!miGetPrivateProfileBool("QZClient", "AllowDuplicateSessions", false)) return CONNECTION_SIGNALLED;
        }
    }

    std::string engine = rootPath("qzyra");
    // Checked before the spawn so that a missing or non-executable program is reported as
    // E_FIND_FAIL and not as a failed exec.
    if (access(engine.c_str(), X_OK) != 0) {
        host_error(E_FIND_FAIL, LaunchErrorFlags(), "qzyra", std::strerror(errno));
        return CONNECTION_FAILED;
    }

    std::vector<std::string> words = qz::launch::EngineArguments(
        CSMconfig.installationRoot, target.c_str(), isLaunchFile,
        isLaunchFile ? g_agentPort.ConfigurationLocation() : nullptr, extraArguments);
    // argv points into words, so words has to stay alive and unchanged until SpawnProcess has
    // returned.
    std::vector<char *> argv = pointers(words);
    SpawnRequest request = SpawnDefaults(engine.c_str(), argv.data());
    request.newSession = true;
    request.failureName = "qzyra";
    pid_t child = 0;
    int error = 0;
    int result = SpawnProcess(&request, &child, &error);
    if (!spawnSucceeded(result, error, "qzyra")) return CONNECTION_FAILED;
    RegisterChild(child, CHILD_SESSION);

    launchCompleted();
    // Uses target, not name, since launchCompleted may just have cleared the launch names. When no
    // node matches, as can happen for a launch file, the pid is simply not recorded.
    StorePid(connlistHead, target.c_str(), child);
    if (ClientSettings.minimizeOnUse) g_uiPort.IconifyMainWindow();
    return CONNECTION_STARTED;
}

int StartSavedConnection(const char *description) {
    return MakeConnection(description, false, nullptr) == CONNECTION_FAILED ? 1 : 0;
}

int LaunchClipsnap(void) {
    pid_t running = ClipsnapPid();
    // Signal 0 delivers nothing and only tests whether the pid can be signalled. A pid left over
    // from a tool that has ended fails the test, and a new tool is started.
    if (running > 0 && kill(running, 0) == 0) {
        kill(running, SIGUSR2);
        return 0;
    }
    std::string tool = rootPath("util/clipsnap");
    if (access(tool.c_str(), X_OK) != 0) {
        host_error(E_FIND_FAIL, LaunchErrorFlags(), "util/clipsnap", std::strerror(errno));
        return E_FIND_FAIL;
    }
    std::vector<std::string> words = {tool};
    std::vector<char *> argv = pointers(words);
    SpawnRequest request = SpawnDefaults(tool.c_str(), argv.data());
    request.newSession = true;
    request.failureName = "util/clipsnap";
    pid_t child = 0;
    int error = 0;
    int result = SpawnProcess(&request, &child, &error);
    // Repeats the mapping in spawnSucceeded, so the code returned is the one that was reported; a
    // change to one must be made to both.
    if (!spawnSucceeded(result, error, "util/clipsnap")) return result == SPAWN_EXEC_FAILED ? E_EXEC_FAIL : E_FORK_FAIL;
    RegisterChild(child, CHILD_CLIPSNAP);
    SetClipsnapPid(child);
    if (ClientSettings.minimizeOnUse) g_uiPort.IconifyMainWindow();
    return 0;
}

} // extern "C"
