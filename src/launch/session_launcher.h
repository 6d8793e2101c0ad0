// Starting the session engine and the clipboard tool as detached children.
// Main thread only.
#pragma once

#include <string>
#include <vector>

extern "C" {

enum MakeConnectionResult : int {
    CONNECTION_STARTED = 0,   // a new engine runs
    CONNECTION_SIGNALLED = 1, // an engine for it already ran and was sent SIGUSR2
    CONNECTION_FAILED = 2,    // reported (E_FIND_FAIL, E_FORK_FAIL or E_EXEC_FAIL)
};

// Starts qzyra for a saved connection (name is its description) or a launch
// file (isLaunchFile, name is its path), with the extra arguments (a
// null-terminated list, or null) behind the usual ones. Records the engine's
// pid on the connection's list node. In launch-only mode a started engine
// ends the launch: the process exits with status 0 when the launch-only
// start is in progress, otherwise the launch names are cleared. name may be
// one of those names: it is copied first.
int MakeConnection(const char *name, bool isLaunchFile, const char *const *extraArguments);

// MakeConnection for a saved connection; 0 when the engine runs (or already
// ran). The model's starter for the -desc connection.
int StartSavedConnection(const char *description);

// Starts the clipboard tool, or sends SIGUSR2 to the one still running.
// 0, or the error code reported.
int LaunchClipsnap(void);

// The severity of this Part's reports: fatal during the launch-only start
// (the box offers Quit), otherwise an OK box.
int LaunchErrorFlags(void);

} // extern "C"

namespace qz::launch {

// The engine's argument vector: root/qzyra, -yraroot root, -nosplash, then
// -desc description, or [-TQ location] and the launch file, then the extra
// arguments while the vector holds at most 19.
std::vector<std::string> EngineArguments(const char *root, const char *name, bool isLaunchFile,
                                         const char *configurationLocation, const char *const *extraArguments);

} // namespace qz::launch
