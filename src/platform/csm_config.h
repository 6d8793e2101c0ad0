// The startup configuration: what the command line and the environment asked
// for. One process-wide record, zeroed by CSMHostInit before any option is read.
#pragma once

#include <cstdint>

extern "C" {

struct CSMConfig {
    const char *programName;       // the first argument string
    char *installationRoot;        // YRAROOT, or the -yraroot value (owned)
    char *description;             // -desc: the saved connection to start
    char *protocolFileOverride;    // always empty in this program
    char *connectionFile;          // a positional connection file, replaces appsrv.ini
    char *configFileOverride;      // always empty in this program
    char *keyboardFileOverride;    // always empty in this program
    char *agentFile;               // -launch (owned; SetLMAgentFileName)
    char *droppedFile;             // -drop, a positional non-connection file, or a drop (owned)
    char *applicationName;         // SetApplicationName (owned)
    uint8_t dynamicFileTypes;      // UseDynamicFileTypeAssociation of QZClient
    uint8_t launchInProgress;      // set when the launch-only path starts
    uint8_t windowsBuilt;          // set when CSMBuildWindows has finished
};

extern CSMConfig CSMconfig;

// Launch-only mode: whenever an agent file or a dropped file is set. Asked
// afresh each time, so clearing both names leaves the mode.
bool CSMIsLaunchOnly(void);

// The names of the launch-only start: each frees the previous copy and
// stores a copy of name (none for null). The last two return the stored copy.
void SetLMAgentFileName(const char *name);
char *SetDroppedFileName(const char *name);
char *SetApplicationName(const char *name);

// The program's own resolved absolute path (shown by the diagnostics box).
extern char AbsExecPath[256];

} // extern "C"
