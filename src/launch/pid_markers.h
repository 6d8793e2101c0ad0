// Session markers on the connection list nodes: the pid of the engine started
// for an entry, 0 when none runs. Descriptions match on their first 40
// characters, ignoring letter case. Main thread only: the signal handler never
// touches a list (see child_registry.h).
#pragma once

#include "model/connection_list.h"

extern "C" {

// Stores pid in the first node whose description matches; true when one did.
bool StorePid(ConnListNode *list, const char *description, int pid);
// The pid of the first matching node; 0 when none matches or the
// description is empty.
int ReturnPid(const ConnListNode *list, const char *description);
// When a node of connlistHead holds pid, sets it to 0 and returns true.
bool CheckAndZeroPid(int pid);
// CheckAndZeroPid on every list that carries markers (the connection list,
// the previous list being replaced and the agent view's list).
bool ClearSessionPid(int pid);

} // extern "C"
