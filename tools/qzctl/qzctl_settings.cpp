// qzctl settings: the client settings, shown and edited the way the settings
// dialog does (read from qzclient.ini, edited, written back), in the file's
// own keys and words.
#include "qzctl.h"
#include "qzctl_fields.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/error_codes.h"
#include "config/ini_lock.h"
#include "config/ini_file.h"
#include "model/client_settings.h"
#include "model/ini_snapshot.h"
#include "platform/config_paths.h"

namespace {

const char kUsage[] = "settings [get KEY | set KEY=VALUE...]";

// Both sections as saving the settings would leave them.
bool AsSaved(IniSection **glaze, IniSection **client) {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConfigPathname(path) || !qz::model::SettingsAsSaved(path, glaze, client)) {
        qzctl_fail(E_MEMORY, nullptr);
        return false;
    }
    return true;
}

int Show() {
    IniSection *glaze, *client;
    if (!AsSaved(&glaze, &client)) return QZCTL_FAILED;
    QzctlPrintSection(glaze, qz::model::SettingsTable());
    QzctlPrintSection(client, qz::model::SettingsTable());
    FreeSection(glaze);
    FreeSection(client);
    return QZCTL_OK;
}

int Get(const char *key) {
    IniSection *glaze, *client;
    if (!AsSaved(&glaze, &client)) return QZCTL_FAILED;
    std::string spelt, value;
    const qz::model::FieldRow *row = QzctlFindKey(qz::model::SettingsTable(), key, &spelt);
    bool found = row && QzctlSectionValue(row->section == 0 ? glaze : client, spelt, &value);
    FreeSection(glaze);
    FreeSection(client);
    if (!found) return qzctl_fail2(E_MISSING_INI_ENTRY, "qzclient.ini", key);
    if (row->kind == qz::model::FieldKind::Secret && !value.empty()) value = "********";
    std::printf("%s\n", qzctl_show(value).c_str());
    return QZCTL_OK;
}

// The values go into the file's sections as they stand and the settings are
// read back from them, so every value means what it would mean written there
// by hand; the save then writes them the program's way.
int Set(int count, char **pairs) {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConfigPathname(path) || !path[0]) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, "qzclient.ini");
    // From the read to the rewrite, no other save of ours may come between.
    qz::config::IniFileLock lock(path);
    if (!lock.Held()) return QZCTL_FAILED;
    ReadClientSettings();
    static ClientSettingsData saved; // too large for a small stack
    CopyClientSettings(&originalClientSettings, &saved);
    qz::model::IniSnapshot file;
    file.Load(path);
    IniSection *sections[2] = {file.Section("Glaze3.0"), file.Section("QZClient")};
    int rc = sections[0] && sections[1] ? QZCTL_OK : qzctl_fail(E_MEMORY, nullptr);
    for (int i = 0; i < count && rc == QZCTL_OK; ++i) {
        std::string given, spelt, value;
        const char *typed = nullptr;
        const qz::model::FieldRow *row = nullptr;
        if (QzctlSplitPair(pairs[i], &given, &typed)) row = QzctlFindKey(qz::model::SettingsTable(), given, &spelt);
        if (!row || (row->flags & (qz::model::kConst | qz::model::kRemoved))) {
            rc = qzctl_fail2(E_MISSING_INI_ENTRY, "qzclient.ini", pairs[i]);
            break;
        }
        bool ok = row->kind == qz::model::FieldKind::Secret ? qzctl_secret(typed, &value)
                                                             : qzctl_from_terminal(typed, &value);
        if (!ok) rc = QZCTL_FAILED;
        else if (int error = AddSectionKey(sections[row->section], spelt.c_str(), value.c_str()))
            rc = qzctl_fail(error, pairs[i]);
    }
    if (rc == QZCTL_OK) {
        qz::model::LoadClientSettingsFromBodies(sections[0]->body, sections[1]->body);
        // Changes are counted against the file as it is.
        CopyClientSettings(&saved, &originalClientSettings);
        if (!WriteSettings()) rc = QZCTL_FAILED;
    }
    FreeSection(sections[0]);
    FreeSection(sections[1]);
    return rc;
}

int settings(int argc, char **argv) {
    if (argc == 1) {
        ReadClientSettings();
        return Show();
    }
    if (std::strcmp(argv[1], "get") == 0 && argc == 3) {
        ReadClientSettings();
        return Get(argv[2]);
    }
    if (std::strcmp(argv[1], "set") == 0 && argc >= 3) return Set(argc - 2, argv + 2);
    return qzctl_usage(kUsage);
}

QzctlCommand g_settings("settings", kUsage, settings,
                        "The client settings of qzclient.ini, as the settings dialog reads and writes them.\n"
                        "  settings       the settings as saving them would leave the file: \"[Glaze3.0]\" and\n"
                        "                 \"[QZClient]\", each followed by one KEY=VALUE line per key in file\n"
                        "                 order; secrets show as ********\n"
                        "  get KEY        the value of one key, alone on its line\n"
                        "  set KEY=VALUE...  sets keys as if written in the file by hand (KEY=- reads a secret\n"
                        "                 key's value from standard input), then saves the program's way\n");

} // namespace
