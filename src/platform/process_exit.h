// The one way the process ends in order. Fatal reports, the usage text, the
// launcher, the main window's Exit and the startup sequence all call CSMexit.
#pragma once

extern "C" {

// The exit port: what the layers above the platform add to the end of the
// process. Filled once at start by the composition root; main thread only.
struct ExitPort {
    // Shuts down the subsystems above the platform (the agent, drag and
    // drop) before the process ends; null: nothing to shut down.
    void (*Shutdown)(void);
    // Ends the process; null: exit(status). Only tests name their own, to
    // observe an exit; when theirs returns, CSMexit returns too.
    void (*Terminate)(int status);
};
extern ExitPort g_exitPort;

// Shutdown, then exit(status). Does not return in the program.
void CSMexit(int status);

} // extern "C"
