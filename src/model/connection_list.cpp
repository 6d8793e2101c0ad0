#include "model/connection_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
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

// The first value of key in a section as the file holds it, cut to size:
// what the section reader gives, without converting the section's lines.
void RawValue(const qz::model::IniSnapshot &file, size_t section, const char *key, char *out, int size) {
    std::string_view found = ""; // never a null pointer, even when absent
    file.ForEachRawKey(section, [&](std::string_view k, std::string_view v) {
        if (!qz::config::EqualsNoCase(k, key)) return true;
        found = v;
        return false;
    });
    qz::config::CopyCut(out, size, found);
}

// Builds the list in one read: the keys of ApplicationServers in file order,
// each with its section's Address.
void BuildList(const qz::model::IniSnapshot &file, const char *path, const char *wanted, bool *found) {
    std::vector<qz::model::SavedName> names;
    if (!qz::model::SavedConnections(file, path, &names)) return;
    if (wanted) {
        for (const qz::model::SavedName &n : names) {
            if (n.name != wanted) continue;
            std::string name(n.name);
            qz::model::ReadConnEntry(file.BodyAt(n.section), name.c_str(), &CurrentConnData);
            qz::model::CopyConnData(&CurrentConnData, &originalConnData);
            g_currentConnIsCopy = false;
            *found = true;
            break;
        }
    }
    qz::model::SortSavedConnections(&names);
    // Saved connections share the list with nothing else here, so the sorted
    // run is the list; link it behind whatever is already there.
    ConnListNode **tail = &connlistHead;
    while (*tail) tail = &(*tail)->next;
    std::unordered_map<std::string, int32_t> pids;
    for (const ConnListNode *n = copylistHead; n; n = n->next)
        if (n->pid) pids.emplace(qz::model::FoldedName(std::string(n->description).substr(0, kSignificant)), n->pid);
    for (const qz::model::SavedName &n : names) {
        std::string name(n.name);
        char address[65];
        RawValue(file, n.section, "Address", address, sizeof address);
        int32_t pid = 0;
        if (!pids.empty()) {
            auto it = pids.find(qz::model::FoldedName(name.substr(0, kSignificant)));
            if (it != pids.end()) pid = it->second;
        }
        ConnListNode *node = NewNode(name.c_str(), address, 0, pid);
        if (!node) continue;
        *tail = node;
        tail = &node->next;
    }
}

// tolower of the current locale for every byte, looked up once per sort.
struct LowerTable {
    unsigned char lower[256];
    LowerTable() {
        for (int c = 0; c < 256; ++c) lower[c] = static_cast<unsigned char>(std::tolower(c));
    }
    int operator()(char c) const { return lower[static_cast<unsigned char>(c)]; }
};

// strncasecmp over the 40 significant characters of two texts that are not
// NUL-terminated.
int CompareViews(const LowerTable &low, std::string_view a, std::string_view b) {
    size_t n = std::min({a.size(), b.size(), kSignificant}), i = 0;
    // Names share long prefixes: pass over equal bytes a word at a time.
    for (uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i) {
        if (a[i] == b[i]) continue;
        int x = low(a[i]), y = low(b[i]);
        if (x != y) return x - y;
    }
    size_t la = std::min(a.size(), kSignificant), lb = std::min(b.size(), kSignificant);
    if (la == lb) return 0;
    return la < lb ? -low(b[n]) : low(a[n]);
}

bool SameFolded(std::string_view a, std::string_view b) {
    return qz::config::EqualsNoCase(a.substr(0, std::min(a.size(), kSignificant)),
                                    b.substr(0, std::min(b.size(), kSignificant)));
}

} // namespace

namespace qz::model {

bool WalkSavedConnections(const IniSnapshot &file, const char *path, const std::function<bool(const SavedName &)> &fn) {
    size_t servers = file.Find("ApplicationServers");
    if (servers == IniSnapshot::npos) {
        host_error(E_CSM_APPSERVERLIST_MISSING, REPORT_OK, path, "ApplicationServers");
        return false;
    }
    file.ForEachRawKey(servers, [&](std::string_view key, std::string_view) {
        size_t section = file.Find(key);
        if (section == IniSnapshot::npos) {
            std::string name(key);
            host_error(E_CSM_APPSRV_SECTION_MISSING, REPORT_OK, path, name.c_str());
            return false;
        }
        return fn(SavedName{key, section});
    });
    return true;
}

bool SavedConnections(const IniSnapshot &file, const char *path, std::vector<SavedName> *out) {
    out->clear();
    // Most sections of the file are entries.
    out->reserve(file.SectionCount());
    return WalkSavedConnections(file, path, [&](const SavedName &n) {
        out->push_back(n);
        return true;
    });
}

void SortSavedConnections(std::vector<SavedName> *names) {
    // The order AddToConnectList gives saved connections: by name ignoring
    // case; stable, so equal names keep file order.
    const LowerTable low;
    std::stable_sort(names->begin(), names->end(),
                     [&](const SavedName &a, const SavedName &b) { return CompareViews(low, a.name, b.name) < 0; });
    // A name that repeats an earlier one (ignoring ASCII case) is one entry:
    // the first in the file. Such names sort next to each other.
    std::vector<SavedName> &v = *names;
    size_t kept = 0;
    for (size_t i = 0, run = 0; i < v.size(); ++i) {
        if (i > 0 && CompareViews(low, v[i - 1].name, v[i].name) != 0) run = kept;
        bool repeat = false;
        for (size_t k = run; k < kept && !repeat; ++k) repeat = SameFolded(v[k].name, v[i].name);
        if (!repeat) v[kept++] = v[i];
    }
    v.resize(kept);
}

bool ReadSavedConnection(const char *path, const char *description, std::string *bodyOut) {
    IniSnapshot file;
    if (!path || !description || !file.Load(path)) return false;
    bool found = false;
    WalkSavedConnections(file, path, [&](const SavedName &n) {
        if (n.name != description) return true;
        const char *body = file.BodyAt(n.section);
        ReadConnEntry(body, description, &CurrentConnData);
        CopyConnData(&CurrentConnData, &originalConnData);
        g_currentConnIsCopy = false;
        if (bodyOut) {
            bodyOut->clear();
            for (const char *p = body; *p; p += std::strlen(p) + 1) bodyOut->append(p).push_back('\0');
            bodyOut->push_back('\0');
        }
        found = true;
        return false;
    });
    return found;
}

} // namespace qz::model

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
