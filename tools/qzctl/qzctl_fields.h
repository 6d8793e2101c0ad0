// Named views of the fixed-size fields of the settings and entry records,
// so that qzctl can show every field as key=value and set one by name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct QzctlField {
    enum Kind { Text, Flag, U16, I16, U32, I32, Secret } kind;
    std::string name;
    void *where;
    size_t size; // Text and Secret: the buffer's size
};

// "name=value" lines; secrets show as "********" when set.
void QzctlPrintFields(const std::vector<QzctlField> &fields);
// Sets one field from text. 0, or E_BAD_ARG for an unknown name, a value
// that does not fit its field or is not a number of its range.
int QzctlSetField(const std::vector<QzctlField> &fields, const std::string &name, const std::string &value);
