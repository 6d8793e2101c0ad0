#include "model/connection_list.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "common/error_codes.h"
#include "config/profile_section.h"
#include "config/text_convert.h"
#include "model/connection_entry.h"
#include "model/ini_snapshot.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/memory.h"
#include "platform/report.h"

extern "C" {
ConnListNode *connlistHead = nullptr;
ConnListNode *copylistHead = nullptr;
ConnListNode *lmalistHead = nullptr;
}

namespace {

constexpr size_t kSignificant = 40;

// Ignoring ASCII letter case, on the 40 significant characters.
int CompareNoCase(const char *a, const char *b) { return strncasecmp(a, b, kSignificant); }

int PidFromPrevious(const char *description) {
    for (const ConnListNode *n = copylistHead; n; n = n->next)
        if (CompareNoCase(n->description, description) == 0) return n->pid;
    return 0;
}

ConnListNode *NewNode(const char *description, const char *address, int32_t tag, int32_t pid) {
    auto *node = static_cast<ConnListNode *>(HostMalloc(sizeof(ConnListNode), 2));
    if (!node) return nullptr;
    node->pid = pid;
    qz::model::CopyField(node->address, address);
    qz::model::CopyField(node->description, description);
    node->tag = tag;
    node->next = nullptr;
    return node;
}

// Where a node of this tag and description goes; null when it is a
// duplicate that is not added.
ConnListNode **InsertionPoint(ConnListNode **head, const char *description, int32_t tag) {
    ConnListNode **p = head;
    if (tag == -2) return p;
    while (*p && (*p)->tag == -2) p = &(*p)->next;
    if (tag == -1) {
        for (; *p && (*p)->tag == -1; p = &(*p)->next) {
            if (std::strncmp((*p)->description, description, kSignificant) == 0) return nullptr;
            if (CompareNoCase((*p)->description, description) > 0) break;
        }
        return p;
    }
    if (tag == 0) {
        // Saved connections are one list sorted by name across it.
        ConnListNode **at = nullptr;
        for (ConnListNode **q = head; *q; q = &(*q)->next) {
            int c = CompareNoCase((*q)->description, description);
            if (c == 0 && (*q)->tag == 0) return nullptr;
            if (!at && c > 0 && (*q)->tag != -2) at = q;
        }
        if (at) return at;
        while (*p) p = &(*p)->next;
        return p;
    }
    while (*p && (*p)->tag == -1) p = &(*p)->next;
    for (; *p; p = &(*p)->next)
        if (CompareNoCase((*p)->description, description) > 0) break;
    return p;
}

// Builds the list in one read: the keys of ApplicationServers in file order,
// each with its section's Address.
void BuildList(const qz::model::IniSnapshot &file, const char *path, const char *wanted, bool *found) {
    const char *servers = file.Body("ApplicationServers");
    if (!servers) {
        host_error(E_CSM_APPSERVERLIST_MISSING, REPORT_OK, path, "ApplicationServers");
        return;
    }
    // Sorted insertion into a linked list is quadratic: collect, then link.
    struct Item {
        std::string description, address;
    };
    std::vector<Item> items;
    std::unordered_map<std::string, size_t> seen;
    qz::model::ForEachKey(servers, [&](std::string_view key, std::string_view) {
        std::string name = qz::config::Utf8ToLocalOrRaw(key);
        const char *body = file.Body(name.c_str());
        if (!body) {
            host_error(E_CSM_APPSRV_SECTION_MISSING, REPORT_OK, path, name.c_str());
            return false;
        }
        char address[65];
        bGetPrivateProfileString(body, "Address", "", address, sizeof address);
        if (wanted && !*found && name == wanted) {
            qz::model::ReadConnEntry(body, name.c_str(), &CurrentConnData);
            qz::model::CopyConnData(&CurrentConnData, &originalConnData);
            g_currentConnIsCopy = false;
            *found = true;
        }
        std::string folded = qz::model::FoldedName(name.substr(0, kSignificant));
        if (seen.emplace(folded, items.size()).second) items.push_back({name, address});
        return true;
    });
    // The order AddToConnectList gives saved connections: by name ignoring
    // case; stable, so equal names keep file order.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareNoCase(items[a].description.c_str(), items[b].description.c_str()) < 0;
    });
    // Saved connections share the list with nothing else here, so the sorted
    // run is the list; link it behind whatever is already there.
    ConnListNode **tail = &connlistHead;
    while (*tail) tail = &(*tail)->next;
    std::unordered_map<std::string, int32_t> pids;
    for (const ConnListNode *n = copylistHead; n; n = n->next)
        if (n->pid) pids.emplace(qz::model::FoldedName(std::string(n->description).substr(0, kSignificant)), n->pid);
    for (size_t i : order) {
        const Item &item = items[i];
        auto pid = pids.find(qz::model::FoldedName(item.description.substr(0, kSignificant)));
        ConnListNode *node =
            NewNode(item.description.c_str(), item.address.c_str(), 0, pid == pids.end() ? 0 : pid->second);
        if (!node) continue;
        *tail = node;
        tail = &node->next;
    }
}

} // namespace

extern "C" {

void ReadConnectionsFrom(const char *path, const char *description, bool *found) {
    bool dummy = false;
    if (!found) found = &dummy;
    *found = false;
    DeleteConnList(&copylistHead);
    copylistHead = connlistHead;
    connlistHead = nullptr;
    if (path && *path) {
        qz::model::IniSnapshot file;
        // No file yet is an empty list, not an error: nothing has been saved.
        if (file.Load(path)) BuildList(file, path, description && *description ? description : nullptr, found);
        else if (access(path, F_OK) == 0) host_error(E_CSM_APPSERVERLIST_MISSING, REPORT_OK, path, "ApplicationServers");
    }
    DeleteConnList(&copylistHead);
}

void ReadConnections(const char *description, bool *found) {
    char path[CSM_PATH_BUFFER];
    const char *p = HostCSMGetConnectionPathname(path);
    ReadConnectionsFrom(p && *p ? p : nullptr, description, found);
}

bool AddToConnectList(ConnListNode **head, const char *description, const char *address, int32_t tag) {
    if (!head || !description) return false;
    ConnListNode **at = InsertionPoint(head, description, tag);
    if (!at) return false;
    ConnListNode *node = NewNode(description, address ? address : "", tag, PidFromPrevious(description));
    if (!node) return false;
    node->next = *at;
    *at = node;
    return true;
}

int SizeOfConnList(const ConnListNode *head) {
    int n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

void DeleteConnList(ConnListNode **head) {
    if (!head) return;
    for (ConnListNode *n = *head; n;) {
        ConnListNode *next = n->next;
        HostFree(n);
        n = next;
    }
    *head = nullptr;
}

ConnListNode *DoesItemExist(ConnListNode *head, int index, char *out) {
    if (index < 0) return nullptr;
    for (int i = 0; head; head = head->next, ++i) {
        if (i != index) continue;
        if (out) qz::model::CopyField(out, sizeof head->description, head->description);
        return head;
    }
    return nullptr;
}

int ItemIndex(const ConnListNode *head, const char *description) {
    if (!description) return -1;
    for (int i = 0; head; head = head->next, ++i)
        if (CompareNoCase(head->description, description) == 0) return i;
    return -1;
}

int CountConnListActiveEntries(ConnListNode *head) {
    int active = 0;
    for (; head; head = head->next) {
        if (head->pid <= 0) continue;
        if (kill(head->pid, 0) == 0 || errno == EPERM) ++active;
        else head->pid = 0;
    }
    return active;
}

int MainReadConnections(const char *description, ConnectionStarter start) {
    bool asked = description && *description;
    bool found = false;
    ReadConnections(asked ? description : nullptr, &found);
    if (!asked) return 0;
    if (!found) {
        host_error(E_CSM_CONNECTION_NOTFOUND, REPORT_OK, description, nullptr);
        return 2;
    }
    if (!start || start(description) != 0) return 3;
    return 1;
}

} // extern "C"
