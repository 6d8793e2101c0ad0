/*
 * Fills both hook tables with functions that can be called from the first moment, so a caller
 * needs no null check on a slot that has not been plugged in yet. These functions ignore their
 * arguments and do nothing, or answer with refusal or failure; the one that acts is the exit slot,
 * which hands the status to host_exit.
 */
#include "launch/launch_hooks.h"

#include "platform/report.h"

namespace {

void noWindow() {}
bool sayNo(const char *, const char *, const char *) { return false; }
void exitThroughReporter(int status) { host_exit(status); }

bool no() { return false; }
void ignoreFlag(bool) {}
void nothing() {}
int cannotLaunch(const char *) { return 1; }
// 2 rather than 1: the caller can tell "no application has file types" from "none matches". inName
// is left unwritten.
int noFileTypes(const char *, char *, int) { return 2; }
int cannotLaunchApp(const char *, int, const char *) { return 1; }
bool noInstance(const char *) { return false; }
bool noInstanceApp(const char *, const char *) { return false; }
bool cannotRead(const char *, const char *, char *, int, bool *) { return false; }
const char *noLocation() { return nullptr; }

} // namespace

LaunchUiHooks g_launchUiHooks = {noWindow, sayNo, exitThroughReporter};

// Filled by position, so the order must follow the struct. Present and LoggedIn have the same
// signature, as do other slots; swapping two of those would still compile.
LaunchAgentHooks g_launchAgentHooks = {
    no,              // Present
    no,              // LoggedIn
    ignoreFlag,      // SetDropFlag
    nothing,         // RequestLaunchLogon
    cannotLaunch,    // LMALaunchFile
    noFileTypes,     // find_matching_fta
    cannotLaunchApp, // LaunchApplicationUsingInName
    noInstance,      // UDT_try_indirect
    noInstanceApp,   // UDT_try_indirect_application
    cannotRead,      // Appcln_FileExtensionInFile
    noLocation,      // ConfigurationLocation
};
