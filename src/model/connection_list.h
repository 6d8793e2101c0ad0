// The list of saved connections the main window shows (description and
// address only), rebuilt from appsrv.ini on every read, and the list
// operations the agent view shares. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

struct ConnListNode {
    int32_t pid;          // a session started for this entry, 0 when none
    char address[65];
    char description[41]; // 40 characters are significant
    int32_t tag;          // 0 saved connection; agent view: -1 folder, -2 parent folder, other: application
    ConnListNode *next;
};

extern ConnListNode *connlistHead;
extern ConnListNode *copylistHead; // the previous list while a new one is built
extern ConnListNode *lmalistHead;  // the agent view's list

// Rebuilds connlistHead from appsrv.ini in one read of the file, keeping the
// session markers by description. When description is given and names an
// entry (exact comparison), that entry is read into CurrentConnData and the
// snapshot, and *found is set.
void ReadConnections(const char *description, bool *found);
// The same on a given file.
void ReadConnectionsFrom(const char *path, const char *description, bool *found);

// Inserts a node by tag and description (see connection_list.cpp); its pid
// comes from copylistHead by description. False when it was not added.
bool AddToConnectList(ConnListNode **head, const char *description, const char *address, int32_t tag);
int SizeOfConnList(const ConnListNode *head);
void DeleteConnList(ConnListNode **head);
// The node at 0-based index with its description copied into out (41
// bytes), or null.
ConnListNode *DoesItemExist(ConnListNode *head, int index, char *out);
// 0-based position of the first node whose first 40 characters equal
// description's ignoring letter case; -1 when none.
int ItemIndex(const ConnListNode *head, const char *description);
// Nodes whose session process still runs; a node whose process is gone gets
// pid 0.
int CountConnListActiveEntries(ConnListNode *head);

// Starts a saved connection by description; 0 on success (the session
// launcher's StartSavedConnection, which lives above the model).
typedef int (*ConnectionStarter)(const char *description);
// The startup step: reads the list with description (the -desc value, may be
// null) as the one looked for, and starts it with start. 1: found and
// started; 2: given and not found (E_CSM_CONNECTION_NOTFOUND reported,
// non-fatal); 3: found but the start failed (or no start given); 0: nothing
// asked.
enum { CSM_DESC_NONE = 0, CSM_DESC_STARTED = 1, CSM_DESC_NOT_FOUND = 2, CSM_DESC_START_FAILED = 3 };
int MainReadConnections(const char *description, ConnectionStarter start);

} // extern "C"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::model {

class IniSnapshot;

// A saved connection as the file names it: its ApplicationServers key (the
// locale's encoding, a view into the snapshot) and its section's index.
struct SavedName {
    std::string_view name;
    size_t section;
};
// The keys of ApplicationServers in file order, up to the first without its
// section (E_CSM_APPSRV_SECTION_MISSING reported). False, with
// E_CSM_APPSERVERLIST_MISSING reported, when the file has no such section.
bool SavedConnections(const IniSnapshot &file, const char *path, std::vector<SavedName> *out);
// The same, one at a time to fn until it returns false.
bool WalkSavedConnections(const IniSnapshot &file, const char *path, const std::function<bool(const SavedName &)> &fn);
// In the list's order: by name ignoring letter case (40 characters), a name
// repeating an earlier one left out.
void SortSavedConnections(std::vector<SavedName> *names);
// Reads the entry named exactly description into CurrentConnData and the
// snapshot without building the list. False when the file has none.
// bodyOut (may be null) receives the entry's section body as the section
// reader takes it.
bool ReadSavedConnection(const char *path, const char *description, std::string *bodyOut = nullptr);

} // namespace qz::model
