// qzctl conn: the saved connections of appsrv.ini, through the same model
// functions the main window and the properties dialog use.
#include "qzctl.h"
#include "qzctl_fields.h"
#include "config/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/error_codes.h"
#include "config/ini_lock.h"
#include "config/ini_section.h"
#include "config/text_convert.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "model/file_types.h"
#include "model/ini_snapshot.h"
#include "platform/config_paths.h"

namespace {

// The key of an entry's section that the program reads, in its own spelling.
const char *KnownKey(const std::string &key) {
    for (const qz::model::FieldRow &row : qz::model::EntryTable())
        if (row.key && !(row.flags & (qz::model::kConst | qz::model::kRemoved)) && strcasecmp(row.key, key.c_str()) == 0)
            return row.key;
    return nullptr;
}

// Reads the list and, when name is given, the entry; the client-wide
// defaults come first, as the properties dialog reloads them.
bool Load(const char *name) {
    ReadClientSettings();
    char modulePath[CSM_PATH_BUFFER];
    BuildFileAssocMap(HostCSMGetProtocolPathname(modulePath));
    bool found = false;
    ReadConnections(name, &found);
    return found;
}

int NotFound(const char *name) { return qzctl_fail(E_CSM_CONNECTION_NOTFOUND, name); }

// The description as WriteConnData would save it, checked before anything
// is written; 0 when it can name an entry, else the failure's status.
int CheckName(const char *name) {
    std::string trimmed = name;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    std::string why;
    if (!qz::model::ValidateConnDescription(trimmed.c_str(), &why)) return 0;
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path)) path[0] = '\0';
    return qzctl_fail2(E_INI_KEY_SYNTAX, path[0] ? path : "appsrv.ini", why.c_str());
}

// The types of the edited entry that it did not list before, each through
// the check the properties dialog makes: a type belongs to one saved entry.
bool NewTypesAreFree(const ConnData &edited) {
    for (const FileTypeElement *e = edited.fileTypes; e; e = e->next) {
        bool had = false;
        for (const FileTypeElement *o = CurrentConnData.fileTypes; o && !had; o = o->next)
            had = std::strcmp(o->typeName, e->typeName) == 0;
        if (!had && !CheckAllFileAssoc(e->typeName)) return false;
    }
    return true;
}

bool IsSecretKey(const char *key) {
    for (const qz::model::FieldRow &row : qz::model::EntryTable())
        if (row.key && std::strcmp(row.key, key) == 0) return row.kind == qz::model::FieldKind::Secret;
    return false;
}

// One read of the file; only the names are taken out of it.
int List() {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConnectionPathname(path) || !path[0]) return 0;
    qz::model::IniSnapshot file;
    if (!file.Load(path)) return 0;
    std::vector<qz::model::SavedName> names;
    if (!qz::model::SavedConnections(file, path, &names)) return 0;
    qz::model::SortSavedConnections(&names);
    // Whole names, so that each can be given back to the other commands.
    for (const qz::model::SavedName &n : names) std::printf("%s\n", qzctl_show(n.name).c_str());
    return 0;
}

// The entry as saving it would leave it in the file: its section, in the
// file's keys and words.
int Show(const char *name) {
    ReadClientSettings();
    char modulePath[CSM_PATH_BUFFER], path[CSM_PATH_BUFFER];
    BuildFileAssocMap(HostCSMGetProtocolPathname(modulePath));
    std::string body;
    if (!HostCSMGetConnectionPathname(path) || !qz::model::ReadSavedConnection(path, name, &body))
        return NotFound(name);
    IniSection *section = qz::model::EntryAsSaved(&CurrentConnData, body.c_str());
    if (!section) return qzctl_fail(E_MEMORY, nullptr);
    QzctlPrintSection(section, qz::model::EntryTable());
    FreeSection(section);
    return 0;
}

int New(const char *name) {
    if (int rc = CheckName(name)) return rc;
    Load(nullptr);
    InitializeNewUnixConnection();
    qz::model::SetConnDescription(&CurrentConnData, name);
    if (ItemIndex(connlistHead, name) >= 0) return qzctl_fail(E_CSM_DESCRIPTION_NONUNIQUE, name);
    if (!WriteConnData()) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, name);
    std::printf("%s\n", qzctl_show(CurrentConnData.description).c_str());
    return 0;
}

int Copy(const char *name) {
    if (!Load(name)) return NotFound(name);
    qz::model::MakeCopyOfCurrentConnection();
    if (ItemIndex(connlistHead, CurrentConnData.description) >= 0)
        return qzctl_fail(E_CSM_DESCRIPTION_NONUNIQUE, CurrentConnData.description);
    if (!WriteConnData()) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, name);
    std::printf("%s\n", qzctl_show(CurrentConnData.description).c_str());
    return 0;
}

int Rename(const char *from, const char *to) {
    if (int rc = CheckName(to)) return rc;
    if (!Load(from)) return NotFound(from);
    int other = ItemIndex(connlistHead, to);
    if (other >= 0 && other != ItemIndex(connlistHead, from)) return qzctl_fail(E_CSM_DESCRIPTION_NONUNIQUE, to);
    qz::model::SetConnDescription(&CurrentConnData, to);
    if (!WriteEditedConnData()) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, to);
    return 0;
}

int Delete(const char *name) {
    Load(nullptr);
    char listed[41];
    if (!DoesItemExist(connlistHead, ItemIndex(connlistHead, name), listed)) return NotFound(name);
    if (!DeleteConnection(name)) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, name);
    return 0;
}

// The new values go into the entry's section as it stands in the file and
// the entry is read back from it, so every value means what it would mean
// written there by hand; the save then writes it the program's way.
int Set(const char *name, int count, char **pairs) {
    char path[CSM_PATH_BUFFER];
    HostCSMGetConnectionPathname(path);
    // From the read of the entry to its rewrite, no other save of ours may
    // come between: two changes of one entry must both stay.
    qz::config::IniFileLock lock(path);
    if (!lock.Held()) return QZCTL_FAILED;
    if (!Load(name)) return NotFound(name);
    qz::model::IniSnapshot file;
    if (!file.Load(path)) return qzctl_fail(E_CANNOT_READ_INI_FILE, path);
    IniSection *section = file.Section(name);
    if (!section) return qzctl_fail(E_MEMORY, nullptr);
    std::string password;
    bool passwordGiven = false;
    int rc = 0;
    for (int i = 0; i < count && rc == 0; ++i) {
        std::string given, value;
        const char *typed = nullptr;
        const char *key = QzctlSplitPair(pairs[i], &given, &typed) ? KnownKey(given) : nullptr;
        if (!key) {
            rc = qzctl_fail2(E_MISSING_INI_ENTRY, "appsrv.ini", pairs[i]);
            break;
        }
        bool ok = IsSecretKey(key) ? qzctl_secret(typed, &value) : qzctl_from_terminal(typed, &value);
        if (!ok) {
            rc = 1;
            break;
        }
        // The password is given in clear; the file holds it encoded.
        if (std::strcmp(key, "Password") == 0) {
            password = value;
            passwordGiven = true;
            if (password.size() >= sizeof CurrentConnData.password) rc = qzctl_fail(E_BAD_ARG, key);
            continue;
        }
        int error = AddSectionKey(section, key, value.c_str());
        if (error) rc = qzctl_fail(error, pairs[i]);
    }
    if (rc == 0) {
        ConnData edited = {};
        qz::model::ReadConnEntry(section->body, CurrentConnData.description, &edited);
        if (!passwordGiven) std::memcpy(edited.password, CurrentConnData.password, sizeof edited.password);
        else std::memcpy(edited.password, password.c_str(), password.size() + 1);
        if (!NewTypesAreFree(edited)) rc = 1;
        else qz::model::CopyConnData(&edited, &CurrentConnData);
        qz::model::FreeConnData(&edited);
        if (rc == 0 && ConnectionDataHasChanged() && !WriteEditedConnData())
            rc = qzctl_fail(E_CANNOT_WRITE_INI_FILE, name);
    }
    if (!password.empty()) explicit_bzero(password.data(), password.size());
    FreeSection(section);
    return rc;
}

const char kUsage[] = "conn list | show NAME | new NAME | copy NAME | rename OLD NEW | delete NAME | "
                      "set NAME KEY=VALUE...";

int conn(int argc, char **argv) {
    std::string sub = argc > 1 ? argv[1] : "";
    // Names are typed at the terminal and held in the files' encoding.
    std::vector<std::string> names;
    names.reserve(2);
    for (int i = 2; i < argc && i < 4; ++i) {
        if (sub == "set" && i == 3) break;
        names.emplace_back();
        if (!qzctl_from_terminal(argv[i], &names.back())) return 1;
        argv[i] = names.back().data();
    }
    if (sub == "list" && argc == 2) return List();
    if (sub == "show" && argc == 3) return Show(argv[2]);
    if (sub == "new" && argc == 3) return New(argv[2]);
    if (sub == "copy" && argc == 3) return Copy(argv[2]);
    if (sub == "rename" && argc == 4) return Rename(argv[2], argv[3]);
    if (sub == "delete" && argc == 3) return Delete(argv[2]);
    if (sub == "set" && argc >= 4) return Set(argv[2], argc - 3, argv + 3);
    return qzctl_usage(kUsage);
}

QzctlCommand g_conn("conn", kUsage, conn,
                    "The saved connections of appsrv.ini, through the functions the main window and the\n"
                    "properties dialog use.\n"
                    "  list           one name per line, in the main window's order (whole names)\n"
                    "  show NAME      the entry as saving it would leave it in the file: \"[NAME]\", then one\n"
                    "                 KEY=VALUE line per key in file order; secrets show as ********\n"
                    "  new, copy      print the new entry's name\n"
                    "  set NAME KEY=VALUE...  sets keys as if written in the file by hand, then saves the\n"
                    "                 entry the program's way; KEY=- reads a secret key's value (Password,\n"
                    "                 ProxyPassword, YRASOCKSrfc1929Password) from standard input\n"
                    "Names and values are typed in the terminal's encoding and kept in the files' encoding\n"
                    "(the locale qzcmgr runs in); control characters are shown as \\xNN.\n");

} // namespace
