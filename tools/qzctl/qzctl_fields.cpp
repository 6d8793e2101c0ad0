/*
 * Works on settings as key=value text, with a field table saying which keys exist and which are
 * secret. Printing a section looks each key up in the table so that a secret is masked before it
 * reaches the terminal; reading one value or splitting an argument needs no table.
 */
#include "qzctl_fields.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/text_convert.h"
#include "model/ini_snapshot.h"
#include "qzctl.h"

namespace {

bool IsSecret(const qz::model::FieldTable &table, std::string_view key) {
    std::string spelt;
    const qz::model::FieldRow *row = QzctlFindKey(table, std::string(key), &spelt);
    return row && row->kind == qz::model::FieldKind::Secret;
}

} // namespace

const qz::model::FieldRow *QzctlFindKey(const qz::model::FieldTable &table, const std::string &key,
                                        std::string *spelt) {
    for (const qz::model::FieldRow &row : table) {
        if (!row.key) continue;
        // A row stands for row.count keys, one for each element, so spelt tells the caller which
        // element matched. It is left alone when nothing does.
        for (int i = 0; i < row.count; ++i) {
            std::string k = qz::model::RowKey(row, i);
            if (strcasecmp(k.c_str(), key.c_str()) != 0) continue;
            *spelt = k;
            return &row;
        }
    }
    return nullptr;
}

void QzctlPrintSection(const IniSection *section, const qz::model::FieldTable &table) {
    if (!section) return;
    // Sections are held in UTF-8; shown in the terminal's encoding.
    std::printf("[%s]\n", qzctl_show(qz::config::Utf8ToLocalOrRaw(section->name)).c_str());
    qz::model::ForEachKey(section->body, [&](std::string_view key, std::string_view value) {
        // An empty secret prints as "Key=", which shows that none is set.
        std::string shown = IsSecret(table, key) && !value.empty() ? "********"
                                                                   : qzctl_show(qz::config::Utf8ToLocalOrRaw(value));
        std::printf("%s=%s\n", qzctl_show(qz::config::Utf8ToLocalOrRaw(key)).c_str(), shown.c_str());
        return true;
    });
}

bool QzctlSectionValue(const IniSection *section, const std::string &key, std::string *value) {
    bool found = false;
    if (section)
        qz::model::ForEachKey(section->body, [&](std::string_view k, std::string_view v) {
            if (!qz::config::EqualsNoCase(k, key)) return true;
            *value = qz::config::Utf8ToLocalOrRaw(v);
            found = true;
            // Ends the walk, so the first of two equal keys wins.
            return false;
        });
    return found;
}

// "A=b=c" gives the key "A" and the value "b=c". The value points into arg and lives only as long
// as arg does.
bool QzctlSplitPair(const char *arg, std::string *key, const char **value) {
    const char *eq = std::strchr(arg, '=');
    if (!eq) return false;
    key->assign(arg, static_cast<size_t>(eq - arg));
    *value = eq + 1;
    return true;
}
