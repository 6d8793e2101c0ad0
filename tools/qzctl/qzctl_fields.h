// The settings and entry records as qzctl shows and sets them: in the file's
// own keys and words, found through the records' field tables.
#pragma once

#include <string>

#include "config/ini_section.h"
#include "model/field_table.h"

// "[name]", then the section's key lines "Key=value" in file order; the
// values of the table's secret keys show as "********" when set.
void QzctlPrintSection(const IniSection *section, const qz::model::FieldTable &table);
// The value of key (ignoring letter case) in the section; false when absent.
bool QzctlSectionValue(const IniSection *section, const std::string &key, std::string *value);
// The row and element whose key is key (ignoring letter case), spelt the
// file's way into spelt; null when the table has none.
const qz::model::FieldRow *QzctlFindKey(const qz::model::FieldTable &table, const std::string &key, std::string *spelt);
// Splits a "KEY=VALUE" argument at its first "="; false when it has none.
bool QzctlSplitPair(const char *arg, std::string *key, const char **value);
