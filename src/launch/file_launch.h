// Starting sessions from files: a file given on the command line, dropped on
// the main window or handed over by another instance. What happens depends
// on the file's kind: a launch file (".yra") starts the engine on it, a saved
// agent application (".lmagent") goes to the agent, one of the agent's
// desktop entries runs its command, and any other file is opened by the
// saved connection associated with its extension, when it lies on a drive
// mapped into sessions. Main thread only.
#pragma once

#include <cstddef>

extern "C" {

// The first bytes of a regular file (at most limit) followed by a line feed
// and a NUL, in a block from pool 1 (the caller frees it with HostFree); null
// when the file cannot be read, is empty or is not a regular file.
char *ReadFileHead(const char *path, size_t limit);
// True when the first 5000 bytes of the file hold "[ApplicationServers]".
bool IsYRAFile(const char *path);

// Opens the dropped file (CSMconfig) by its kind; reports what fails and
// then clears the dropped file.
void HandleDroppedFile(void);
// The launch-only start of a file given on the command line.
void AttemptFileLaunch(void);
// Continues a launch that waited for the agent's logon and enumeration.
void ResumeFileLaunch(void);

// 0 when path lies inside an enabled mapped drive, else E_DRIVE_MAPPING_DISABLED,
// E_DRIVE_DISABLED (the first drive containing it is disabled) or
// E_DROPPED_FILE_NOT_MAPPED.
int CheckDroppedFileMapping(const char *path);
// Opens path with the saved connection whose FileType names its extension;
// 0 or E_NO_ASSOCIATION_FOR_FILE.
int LaunchByStaticAssociation(const char *path);
// Opens path with the published application for its file type; 0 or an error code.
int LaunchByDynamicAssociation(const char *path);

} // extern "C"
