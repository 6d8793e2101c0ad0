#include "model/section_edit.h"

#include <cstdio>
#include <cstring>

#include "config/profile_section.h"

namespace qz::model {

void SectionEdit::Text(const char *key, const char *value) {
    int rc = AddSectionKey(section, key, value ? value : "");
    if (rc != 0 && error == 0) error = rc;
}

void SectionEdit::TextOrRemove(const char *key, const char *value) {
    if (value && *value) Text(key, value);
    else Remove(key);
}

void SectionEdit::Number(const char *key, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    Text(key, text);
}

void SectionEdit::Unsigned(const char *key, unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lu", value);
    Text(key, text);
}

bool SameBody(const IniSection *a, const char *originalBody) {
    if (!a || !originalBody) return false;
    int size = bGetSectionLength(a->body);
    return size == bGetSectionLength(originalBody) && std::memcmp(a->body, originalBody, static_cast<size_t>(size)) == 0;
}

void CopyField(char *field, size_t size, const char *text) {
    if (!field || size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= size) n = size - 1;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

long ClampLong(long value, long low, long high) { return value < low ? low : value > high ? high : value; }

} // namespace qz::model
