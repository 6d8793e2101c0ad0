// Small helpers the settings and entry writers share: set or remove keys of
// an in-memory section, remembering the first failure so that a save that
// could not set every key writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "config/ini_section.h"

namespace qz::model {

struct SectionEdit {
    IniSection *section;
    int error = 0; // the first AddSectionKey failure

    explicit SectionEdit(IniSection *s) : section(s) {}
    void Text(const char *key, const char *value);
    // Written when non-empty, removed otherwise.
    void TextOrRemove(const char *key, const char *value);
    void Number(const char *key, long value);
    void Unsigned(const char *key, unsigned long value);
    void Flag(const char *key, bool value, const char *yes, const char *no) { Text(key, value ? yes : no); }
    void Remove(const char *key) { DeleteSectionKey(section, key); }
};

// The body as the section reader wants it (lines, then one more NUL).
inline const char *BodyOf(const IniSection *s) { return s && s->body ? s->body : "\0"; }

// The same bytes in two bodies: a section that a save leaves as it was.
bool SameBody(const IniSection *a, const char *originalBody);

// Copies text into a fixed field of size bytes, cut to fit.
void CopyField(char *field, size_t size, const char *text);
template <size_t N> void CopyField(char (&field)[N], const char *text) { CopyField(field, N, text); }

// Numbers read into narrower fields are clamped, not wrapped.
long ClampLong(long value, long low, long high);

} // namespace qz::model
