/*
 * Keeps two linked lists, the process-wide map from file type to description and the types of a
 * connection record, and searches the saved entries for the one that owns a type. Text from the
 * user goes through FileTypeFromText, then to AddFileType to be listed or to FindAssocInFile to be
 * checked against the file. BuildFileAssocMap has to run before types are added, because an
 * element takes its description from the map at that moment and is not updated later. Elements own
 * their type name but borrow the description from the map node.
 */
#include "model/file_types.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/profile_section.h"
#include "config/text_convert.h"
#include "model/ini_snapshot.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/memory.h"
#include "platform/report.h"

extern "C" {
// Nodes are appended and not freed here, because file-type elements hold pointers to their
// descriptions.
FileAssocMapNode *fileAssocMap = nullptr;
}

namespace {

constexpr int kTypeText = 270;

char *DupText(std::string_view text) {
    char *copy = static_cast<char *>(HostMalloc(text.size() + 1, 2));
    if (copy && !text.empty()) std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Blanks around a token are trimmed and empty tokens skipped: "doc; ,xls" calls fn with "doc" and
// "xls". fn has no way to end the walk early.
template <typename Fn> void ForEachToken(std::string_view list, Fn fn) {
    while (!list.empty()) {
        size_t n = list.find_first_of(",;");
        std::string_view token = qz::config::TrimBlanks(list.substr(0, n));
        if (!token.empty()) fn(token);
        if (n == std::string_view::npos) break;
        list.remove_prefix(n + 1);
    }
}

} // namespace

namespace qz::model {

void FileTypeFromText(const char *text, char *out, int size) {
    std::string_view t(text ? text : "");
    size_t open = t.rfind('(');
    // Without a "(" the npos is carried on, and without a ")" after it find gives npos too; either
    // way the whole text is the type. "Old (x) file (doc)" gives "doc".
    size_t close = open == std::string_view::npos ? open : t.find(')', open);
    if (close != std::string_view::npos) t = t.substr(open + 1, close - open - 1);
    if (t.size() > kTypeText - 1) t = t.substr(0, kTypeText - 1);
    CopyField(out, static_cast<size_t>(size > 0 ? size : 0), std::string(t).c_str());
}

// The comparison here is exact, while FindAssocInFile ignores letter case, so one entry can list
// both "doc" and "DOC".
bool AddFileType(ConnData *data, const char *type) {
    if (!data || !type || !*type) return false;
    // tail points at the link to fill, so an empty list and the end of a longer one need no
    // separate cases.
    FileTypeElement **tail = &data->fileTypes;
    for (; *tail; tail = &(*tail)->next)
        if (std::strcmp((*tail)->typeName, type) == 0) return false;
    auto *e = static_cast<FileTypeElement *>(HostMalloc(sizeof(FileTypeElement), 2));
    if (!e) return false;
    e->typeName = DupText(type);
    if (!e->typeName) {
        HostFree(e);
        return false;
    }
    // Borrowed from the map, null when the type is unknown there; ClearFileTypes and DelFileAssoc
    // therefore leave it alone.
    e->description = FindAssocDescr(type);
    *tail = e;
    ++data->fileTypeCount;
    return true;
}

void ClearFileTypes(ConnData *data) {
    if (!data) return;
    for (FileTypeElement *e = data->fileTypes; e;) {
        FileTypeElement *next = e->next;
        HostFree(e->typeName);
        HostFree(e);
        e = next;
    }
    data->fileTypes = nullptr;
    data->fileTypeCount = 0;
}

bool FindAssocInFile(const char *path, const char *type, const char *except, char *entryOut, int size) {
    // Cleared first, so a failed search leaves an empty name rather than old content.
    if (entryOut && size > 0) entryOut[0] = '\0';
    if (!type || !*type) return false;
    IniSnapshot file;
    if (!file.Load(path)) return false;
    // Keys and values are compared in UTF-8, so the type and the skipped name are converted from
    // the locale's encoding first.
    std::string wanted = qz::config::LocalToUtf8OrRaw(type);
    std::string skip = except ? qz::config::LocalToUtf8OrRaw(except) : std::string();
    bool found = false;
    ForEachKey(file.Body("ApplicationServers"), [&](std::string_view key, std::string_view) {
        if (except && qz::config::EqualsNoCase(key, skip)) return true;
        // Body looks sections up by their name in the locale's encoding, and the caller gets the
        // entry's name in that form too.
        std::string name = qz::config::Utf8ToLocalOrRaw(key);
        const char *body = file.Body(name.c_str());
        if (!body) return true; // a listed entry without its section owns nothing
        char value[4 * INI_VALUE_BUFFER];
        bGetPrivateProfileStringInUTF8(body, "FileType", "", value, sizeof value);
        ForEachToken(value, [&](std::string_view token) {
            // Once found is set the remaining tokens are passed over, and the return below then
            // stops the walk at this entry, the first in file order.
            if (!found && qz::config::EqualsNoCase(token, wanted)) found = true;
        });
        if (found) CopyField(entryOut, static_cast<size_t>(size > 0 ? size : 0), name.c_str());
        return !found;
    });
    return found;
}

} // namespace qz::model

extern "C" {

// May be called again: types already present are skipped, and the count returned covers the nodes
// of earlier calls. A null path or a missing section just gives the current count.
int BuildFileAssocMap(const char *modulePath) {
    IniSection *section = modulePath ? LoadINIFileSection(modulePath, "File Type Associations", 0) : nullptr;
    if (section) {
        qz::model::ForEachKey(section->body, [](std::string_view key, std::string_view value) {
            // The cut to 40 is made in UTF-8 bytes before conversion, so types listed further
            // along the value do not enter the map.
            std::string description = qz::config::Utf8ToLocalOrRaw(key.substr(0, 40));
            std::string types = qz::config::Utf8ToLocalOrRaw(value.substr(0, 40));
            ForEachToken(types, [&](std::string_view type) {
                FileAssocMapNode **tail = &fileAssocMap;
                for (; *tail; tail = &(*tail)->next)
                    if ((*tail)->typeName == type) return;
                auto *node = static_cast<FileAssocMapNode *>(HostMalloc(sizeof(FileAssocMapNode), 2));
                if (!node) return;
                node->typeName = DupText(type);
                node->description = DupText(description);
                // The node is linked only once both copies exist, so a walk of the map does not
                // meet a null name. This return drops one type and the walk goes on.
                if (!node->typeName || !node->description) {
                    HostFree(node->typeName);
                    HostFree(node->description);
                    HostFree(node);
                    return;
                }
                *tail = node;
            });
            return true;
        });
        FreeSection(section);
    }
    int count = 0;
    for (FileAssocMapNode *n = fileAssocMap; n; n = n->next) ++count;
    return count;
}

const char *AddFileAssoc(const char *text) {
    char type[kTypeText];
    qz::model::FileTypeFromText(text, type, sizeof type);
    // Null also covers an empty type, as from "()", and a failed allocation. The "" below tells
    // the caller that the type was added without a known description.
    if (!qz::model::AddFileType(&CurrentConnData, type)) return nullptr;
    const char *description = FindAssocDescr(type);
    return description ? description : "";
}

void DelFileAssoc(int index) {
    if (index < 0) return;
    // p is the link leading to the element, so removing the first one updates the list head
    // itself.
    FileTypeElement **p = &CurrentConnData.fileTypes;
    for (int i = 0; *p && i < index; ++i) p = &(*p)->next;
    if (!*p) return;
    FileTypeElement *gone = *p;
    *p = gone->next;
    HostFree(gone->typeName);
    HostFree(gone);
    --CurrentConnData.fileTypeCount;
}

const char *FindAssocDescr(const char *type) {
    if (!type) return nullptr;
    for (FileAssocMapNode *n = fileAssocMap; n; n = n->next)
        if (std::strcmp(n->typeName, type) == 0) return n->description;
    return nullptr;
}

bool FindAssoc(const char *type, char *entryOut, int size) {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) return false;
    return qz::model::FindAssocInFile(path, type, nullptr, entryOut, size);
}

bool CheckAllFileAssoc(const char *text) {
    char type[kTypeText];
    qz::model::FileTypeFromText(text, type, sizeof type);
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) return true;
    // The entry being edited may take back a type it already owns.
    const char *own = !g_currentConnIsCopy && originalConnData.description && *originalConnData.description
                          ? originalConnData.description
                          : nullptr;
    // For a copy own is null, so the types of the entry it was copied from count as taken.
    char owner[64];
    // A file that cannot be loaded and an empty type both end here as "no owner", so the text is
    // accepted.
    if (!qz::model::FindAssocInFile(path, type, own, owner, sizeof owner)) return true;
    host_error(E_DUPLICATE_ASSOCIATION, REPORT_OK, owner, text);
    return false;
}

} // extern "C"
