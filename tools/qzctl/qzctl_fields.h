// Named views of the settings and entry records, made from their field
// tables, so that qzctl can show every field as key=value and set one by name.
#pragma once

#include <string>
#include <vector>

#include "model/field_table.h"

struct QzctlField {
    const qz::model::FieldRow *row;
    int index;
    std::string name;
};

// Every field of the table that qzctl shows, a group index by index.
std::vector<QzctlField> QzctlFieldsOf(const qz::model::FieldTable &table);
// "name=value" lines; secrets show as "********" when set.
void QzctlPrintFields(const std::vector<QzctlField> &fields, const void *record);
// Sets one field from text. 0, or E_BAD_ARG for an unknown name, a value
// that does not fit its field or is not a number of its range.
int QzctlSetField(const std::vector<QzctlField> &fields, void *record, const std::string &name,
                  const std::string &value);
// Splits a "KEY=VALUE" argument at its first "="; false when it has none.
bool QzctlSplitPair(const char *arg, std::string *key, const char **value);
