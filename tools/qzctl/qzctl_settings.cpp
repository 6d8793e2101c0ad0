// qzctl settings: the client settings record, shown and edited the way the
// settings dialog does (read from qzclient.ini, edited, written back).
#include "qzctl.h"
#include "qzctl_fields.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/error_codes.h"
#include "model/client_settings.h"

namespace {

int settings(int argc, char **argv) {
    ReadClientSettings();
    std::vector<QzctlField> fields = QzctlFieldsOf(qz::model::SettingsTable());
    if (argc == 1) {
        QzctlPrintFields(fields, &ClientSettings);
        return 0;
    }
    if (std::strcmp(argv[1], "set") != 0 || argc < 3) return qzctl_fail(E_BAD_ARG, "usage: settings [set KEY=VALUE...]");
    for (int i = 2; i < argc; ++i) {
        std::string key;
        const char *value = nullptr;
        if (!QzctlSplitPair(argv[i], &key, &value)) return qzctl_fail(E_BAD_ARG, argv[i]);
        std::string text;
        bool secret = false;
        for (const QzctlField &f : fields)
            if (f.name == key) secret = f.row->kind == qz::model::FieldKind::Secret;
        if (!(secret ? qzctl_secret(value, &text) : qzctl_from_terminal(value, &text))) {
            RevertSettingsData();
            return 1;
        }
        if (QzctlSetField(fields, &ClientSettings, key, text) != 0) {
            RevertSettingsData();
            return qzctl_fail(E_BAD_ARG, argv[i]);
        }
    }
    if (!WriteSettings()) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, nullptr);
    return 0;
}

QzctlCommand g_settings("settings", "settings [set KEY=VALUE...]  show the client settings, or change fields", settings);

} // namespace

