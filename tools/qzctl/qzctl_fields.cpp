#include "qzctl_fields.h"

#include <cstdio>
#include <cstring>

#include "common/error_codes.h"
#include "qzctl.h"

using qz::model::FieldKind;
using qz::model::FieldRow;

std::vector<QzctlField> QzctlFieldsOf(const qz::model::FieldTable &table) {
    std::vector<QzctlField> out;
    for (size_t first = 0; first < table.size();) {
        size_t end = first + 1;
        if (table[first].group)
            while (end < table.size() && table[end].group == table[first].group) ++end;
        for (int i = 0; i < table[first].count; ++i)
            for (size_t r = first; r < end; ++r) {
                const FieldRow &row = table[r];
                if (row.kind == FieldKind::KeyOnly || (row.flags & qz::model::kHidden) || !row.member) continue;
                out.push_back({&row, i, qz::model::RowMember(row, i)});
            }
        first = end;
    }
    return out;
}

void QzctlPrintFields(const std::vector<QzctlField> &fields, const void *record) {
    for (const QzctlField &f : fields) {
        std::string value = qz::model::FormatField(*f.row, record, f.index);
        if (f.row->kind == FieldKind::Secret && !value.empty()) value = "********";
        std::printf("%s=%s\n", f.name.c_str(), qzctl_show(value).c_str());
    }
}

int QzctlSetField(const std::vector<QzctlField> &fields, void *record, const std::string &name,
                  const std::string &value) {
    for (const QzctlField &f : fields)
        if (f.name == name) return qz::model::ParseField(*f.row, record, f.index, value);
    return E_BAD_ARG;
}

bool QzctlSplitPair(const char *arg, std::string *key, const char **value) {
    const char *eq = std::strchr(arg, '=');
    if (!eq) return false;
    key->assign(arg, static_cast<size_t>(eq - arg));
    *value = eq + 1;
    return true;
}
