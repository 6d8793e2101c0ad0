/*
 * Keeps the link between a list entry and its running engine in the node itself. Storing and
 * looking up go by description and stop at the first match, while clearing goes by pid and walks
 * the whole list, so no second node keeps the number.
 */
#include "launch/pid_markers.h"

#include <strings.h>

namespace {

constexpr size_t kSignificant = 40;

// Two descriptions that differ only after the 40th character count as the same entry, and the
// earlier node in the list wins.
bool matches(const ConnListNode *node, const char *description) {
    return strncasecmp(node->description, description, kSignificant) == 0;
}

bool zeroOn(ConnListNode *list, int pid) {
    bool found = false;
    for (ConnListNode *n = list; n; n = n->next) {
        if (n->pid == pid) {
            n->pid = 0;
            found = true;
        }
    }
    return found;
}

} // namespace

extern "C" {

bool StorePid(ConnListNode *list, const char *description, int pid) {
    if (!description) return false;
    for (ConnListNode *n = list; n; n = n->next) {
        if (matches(n, description)) {
            n->pid = pid;
            return true;
        }
    }
    return false;
}

int ReturnPid(const ConnListNode *list, const char *description) {
    if (!description || !*description) return 0;
    for (const ConnListNode *n = list; n; n = n->next)
        if (matches(n, description)) return n->pid;
    return 0;
}

// The test for a positive pid matters because 0 marks an idle node: a search for 0 would match
// every idle node and report a session found.
bool CheckAndZeroPid(int pid) { return pid > 0 && zeroOn(connlistHead, pid); }

bool ClearSessionPid(int pid) {
    if (pid <= 0) return false;
    bool found = CheckAndZeroPid(pid);
    // Not short-circuited: a stale copy of the marker anywhere could later
    // be carried back onto the list.
    found = zeroOn(copylistHead, pid) || found;
    found = zeroOn(lmalistHead, pid) || found;
    return found;
}

} // extern "C"
