// What the launcher needs from the layers above it: the main window (X), the
// process exit, and the agent. Each slot starts with a default that stands for
// "not there" (no window, no agent); the program plugs the real functions in
// at startup. Main thread only.
#pragma once

extern "C" {

struct LaunchUiHooks {
    // Iconifies the main window on the default screen when it is realized.
    void (*IconifyMainWindow)(void);
    // The yes/no question by resource name; true for yes.
    bool (*YesNoConfirm)(const char *name, const char *text1, const char *text2);
    // Ends the process the orderly way (CSMexit); must not return.
    void (*Exit)(int status);
};

// The agent as the file launch sees it. Defaults: no agent at all.
struct LaunchAgentHooks {
    // An agent is built into the program (false: agent files cannot be launched).
    bool (*Present)(void);
    bool (*LoggedIn)(void);     // ui_LoggedIn
    void (*SetDropFlag)(bool on);
    // Asks the main loop to log the agent on again for a launch (bytes 0 and 2
    // of retryInfo).
    void (*RequestLaunchLogon)(void);
    // 0 when the agent launched the saved application file.
    int (*LMALaunchFile)(const char *path);
    // The published application for the file type of a content address: 0
    // found (its in-name in inName), 1 none matches, 2 no application has file
    // types, other: the address has no extension.
    int (*find_matching_fta)(const char *contentAddress, char *inName, int size);
    // Launches a published application by in-name with file as its
    // parameter of the given kind (1: "-fileparam"); 0 on success.
    int (*LaunchApplicationUsingInName)(const char *inName, int parameterKind, const char *file);
    // Hands a launch to an already running, logged-on instance; true when it
    // took it.
    bool (*UDT_try_indirect)(const char *agentFile);
    bool (*UDT_try_indirect_application)(const char *inName, const char *file);
    // Reads a saved application file: its in-name and whether extension
    // (with its ".", or null) is one of the application's. False when the
    // file cannot be read.
    bool (*Appcln_FileExtensionInFile)(const char *agentFile, const char *extension, char *inName, int size,
                                       bool *isApplicationExtension);
    // pc_ConfigurationFile_Location, or null/"" when the agent has none.
    const char *(*ConfigurationLocation)(void);
};

extern LaunchUiHooks g_launchUiHooks;
extern LaunchAgentHooks g_launchAgentHooks;

} // extern "C"
