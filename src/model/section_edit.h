// Small helpers the settings and entry readers and writers share: set or
// remove keys of an in-memory section, remembering the first failure so that
// a save that could not set every key writes nothing; read keys into fixed
// fields; finish a save.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "common/proxy_cfg_data.h"
#include "config/ini_section.h"
#include "config/profile_section.h"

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

template <size_t N> void ReadText(const char *body, const char *key, const char *def, char (&out)[N]) {
    bGetPrivateProfileString(body, key, def, out, static_cast<int>(N));
}
long ReadLong(const char *body, const char *key, long def, long low, long high);
// A number clamped to the range of the field it is read into.
template <typename T> T ReadClamped(const char *body, const char *key, long def) {
    return static_cast<T>(ReadLong(body, key, def, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A stored DesiredColor (1, 2, 4 or 8) as its colour-depth index 1..4; any
// other value is kept, clamped to the field.
uint16_t ColorIndexFromStored(long stored);

// The end of a save of count sections: with an error it is reported (path,
// detail) and nothing is written; when every section is what the file holds
// (its body as read given in originalBodies; null for none) nothing needs
// writing; otherwise one rewrite writes them all. True when the file holds
// the sections.
bool FinishSave(const char *path, int error, const char *detail, IniSection **sections,
                const char *const *originalBodies, int count);

} // namespace qz::model
