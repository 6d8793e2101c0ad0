/*
 * Edits keys of an in-memory section, converts stored values and decides whether a save touches
 * the disk. SectionEdit collects the first failure while the keys are set; the caller hands that
 * code to FinishSave, which compares the edited bodies with those read earlier before it rewrites
 * the file.
 */
#include "model/section_edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/ini_file.h"
#include "model/client_settings.h"
#include "platform/report.h"

namespace qz::model {

// A null value stores an empty string, so the key stays present. After a failure later keys are
// still attempted, but their codes don't replace the first.
void SectionEdit::Text(const char *key, const char *value) {
    int rc = AddSectionKey(section, key, value ? value : "");
    if (rc != 0 && error == 0) error = rc;
}

void SectionEdit::TextOrRemove(const char *key, const char *value) {
    if (value && *value) Text(key, value);
    else Remove(key);
}

void SectionEdit::Number(const char *key, long value) {
    // The longest 64-bit value, -9223372036854775808, needs 20 characters and the NUL.
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    Text(key, text);
}

void SectionEdit::Unsigned(const char *key, unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lu", value);
    Text(key, text);
}

// A null on either side counts as different, so a section new to the file gets written. Comparing
// sizes first keeps memcmp inside both bodies.
bool SameBody(const IniSection *a, const char *originalBody) {
    if (!a || !originalBody) return false;
    int size = bGetSectionLength(a->body);
    return size == bGetSectionLength(originalBody) && std::memcmp(a->body, originalBody, static_cast<size_t>(size)) == 0;
}

void CopyField(char *field, size_t size, const char *text) {
    if (!field || size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    // One byte is kept for the NUL: "abcdef" in a field of 4 becomes "abc".
    if (n >= size) n = size - 1;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

long ClampLong(long value, long low, long high) { return value < low ? low : value > high ? high : value; }

long ReadLong(const char *body, const char *key, long def, long low, long high) {
    return ClampLong(bGetPrivateProfileLong(body, key, def), low, high);
}

uint16_t ColorIndexFromStored(long stored) {
    switch (stored) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return static_cast<uint16_t>(ClampLong(stored, 0, 65535));
    }
}

bool FinishSave(const char *path, int error, const char *detail, IniSection **sections,
                const char *const *originalBodies, int count) {
    if (error) {
        host_error(error, REPORT_OK, path, detail);
        return false;
    }
    bool same = true;
    // One differing section is enough to have all of them written; with a count of 0 nothing is
    // written and the result is true.
    for (int i = 0; i < count && same; ++i) same = SameBody(sections[i], originalBodies[i]);
    return same || WriteSectionsToIniFile(path, sections, count);
}

} // namespace qz::model
