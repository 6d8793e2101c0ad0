// Where the configuration files are: the installation's copies, or the user's
// copies under ~/.YRAClient on a shared installation (one that has
// <root>/config/.server). Each function writes into the caller's buffer
// (at least 260 bytes) and returns it.
#pragma once

#include <cstddef>

extern "C" {

char *HostCSMGetConfigPathname(char *buffer);      // qzclient.ini
char *HostCSMGetConnectionPathname(char *buffer);  // the connection file, else appsrv.ini
char *HostCSMGetProtocolPathname(char *buffer);    // <root>/config/module.ini
char *HostCSMGetKeybdPathname(char *buffer);       // <root>/keyboard/keyboard.ini
// Copies the -desc description; with none the buffer is emptied and null returned.
char *HostCSMGetDescription(char *buffer);

// The path of a configuration file, making the user's copy on a shared
// installation when it does not exist yet.
char *LocateConfigFile(char *buffer, const char *fileName, const char *installationRoot);
// HOME, else the password entry's home directory, else "".
const char *GetHomeDir(void);
// The installation root found from YRAROOT or the program's location.
char *setInitialYRARoot(const char *programName, char *buffer, size_t size);

// Test seam: decide the installation kind afresh on the next call.
void CSMResetInstallKind(void);

// Buffer size the callers use for the paths above.
enum { CSM_PATH_BUFFER = 261 };

} // extern "C"
