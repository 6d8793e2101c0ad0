/*
 * Edits a section whose lines sit in one heap buffer, each ended by a NUL, with one more NUL
 * behind the last. A key edit builds one UTF-8 line, gets the old line's place from
 * bGetKeyOffsetInSection and hands that byte range to Splice. LinesSize derives the end of the
 * lines from bodySize, so each change of the body must leave bodySize exact. Growing the body may
 * move it, so places in it are passed as offsets, not pointers.
 */
#include "config/ini_section.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/error_codes.h"
#include "config/profile_section.h"
#include "config/text_convert.h"
#include "platform/memory.h"

namespace {

// A size already on a multiple stays as it is: with unit 16, 32 gives 32 and 33 gives 48.
uint32_t RoundUp(size_t n, size_t unit) { return static_cast<uint32_t>((n + unit - 1) / unit * unit); }

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Makes room for needed body bytes, keeping the content.
bool ReserveBody(IniSection *s, size_t needed) {
    if (needed <= s->bodyCapacity) return true;
    // Adding the old capacity at least doubles the buffer, so a run of small inserts seldom
    // reallocates: 600 bytes needed with 512 held makes 1112, rounded up to 1152.
    uint32_t capacity = RoundUp(needed + s->bodyCapacity, 128);
    // Kept in a local first, so a failed growth leaves the section's pointer and capacity as they
    // were.
    char *grown = static_cast<char *>(HostRealloc(s->body, capacity, 1));
    if (!grown) return false;
    s->body = grown;
    s->bodyCapacity = capacity;
    return true;
}

// The new name is copied before the old buffer is freed, so utf8 may point into the current name,
// and a failed allocation keeps the old one.
bool SetName(IniSection *s, std::string_view utf8) {
    uint32_t capacity = RoundUp(utf8.size() + 1, 16);
    if (capacity < 32) capacity = 32;
    char *name = static_cast<char *>(HostMalloc(capacity, 1));
    if (!name) return false;
    std::memcpy(name, utf8.data(), utf8.size());
    name[utf8.size()] = '\0';
    HostFree(s->name);
    s->name = name;
    s->nameCapacity = capacity;
    return true;
}

// Bytes of the body's lines without the final NUL (0 for an empty body).
size_t LinesSize(const IniSection *s) { return s->body && s->body[0] ? s->bodySize - 1 : 0; }

// Replaces length bytes at offset with text (a line without its NUL, or
// nothing), keeping the body's shape.
bool Splice(IniSection *s, size_t offset, size_t length, std::string_view text) {
    // text must not point into this body, which may move below. Example: in a body holding "a=1"
    // and "b=2" (8 bytes of lines), replacing 4 bytes at offset 4 with "b=30" inserts 5, giving 9
    // bytes of lines and a bodySize of 10.
    size_t lines = LinesSize(s);
    if (offset > lines || length > lines - offset) return false;
    size_t insert = text.empty() ? 0 : text.size() + 1;
    size_t newLines = lines - length + insert;
    // Two spare bytes, not one, because a body left without lines still needs two NULs.
    if (!ReserveBody(s, newLines + 2)) return false;
    // The tail moves before the new text is written, or a longer line would overwrite the start of
    // the next one. The ranges can overlap, hence memmove.
    std::memmove(s->body + offset + insert, s->body + offset + length, lines - offset - length);
    if (insert) {
        std::memcpy(s->body + offset, text.data(), text.size());
        s->body[offset + text.size()] = '\0';
    }
    s->body[newLines] = '\0';
    if (newLines == 0) {
        s->body[1] = '\0';
        s->bodySize = 2;
    } else {
        s->bodySize = static_cast<uint32_t>(newLines + 1);
    }
    return true;
}

} // namespace

namespace qz::config {

// A section with the given UTF-8 name and body lines (without the final NUL).
IniSection *MakeSection(std::string_view nameUtf8, std::string_view lines) {
    IniSection *s = static_cast<IniSection *>(HostMalloc(sizeof(IniSection), 1));
    if (!s) return nullptr;
    // The final NUL counts in size but is not written below; it comes from the zero fill of the
    // buffer.
    size_t size = lines.empty() ? 2 : lines.size() + 1;
    uint32_t capacity = size <= 512 ? 512 : RoundUp(size, 128);
    s->body = static_cast<char *>(HostMalloc(capacity, 1)); // zero-filled
    // The struct must be zeroed too: SetName hands the old name to HostFree, and FreeSection may
    // get a half-built section.
    if (!s->body || !SetName(s, nameUtf8)) {
        FreeSection(s);
        return nullptr;
    }
    if (!lines.empty()) std::memcpy(s->body, lines.data(), lines.size());
    s->bodySize = static_cast<uint32_t>(size);
    s->bodyCapacity = capacity;
    return s;
}

} // namespace qz::config

extern "C" {

IniSection *CreateEmptyIniSection(const char *name) {
    if (!name || HasLineBreak(name)) return nullptr;
    return qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(name), {});
}

void FreeSection(IniSection *section) {
    if (!section) return;
    HostFree(section->name);
    HostFree(section->body);
    HostFree(section);
}

IniSection *oldConcatSections(IniSection *first, IniSection *second) {
    if (!first || !second) return first;
    size_t a = LinesSize(first), b = LinesSize(second);
    if (b && ReserveBody(first, a + b + 2)) {
        // The copy starts on first's final NUL, which joins the two lists: 4 and 4 bytes of lines
        // give a bodySize of 9. An empty second leaves the body alone and passes on just its name.
        std::memcpy(first->body + a, second->body, b);
        first->body[a + b] = '\0';
        first->body[a + b + 1] = '\0';
        first->bodySize = static_cast<uint32_t>(a + b + 1);
    }
    SetName(first, second->name ? second->name : "");
    return first;
}

int AddSectionKey(IniSection *section, const char *key, const char *value) {
    if (!section || !key) return E_INI_KEY_SYNTAX;
    std::string_view k(key), v(value ? value : "");
    std::string_view trimmed = qz::config::TrimBlanks(k);
    // Such a key could never be found again, or would break the line apart.
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || k.find('=') != std::string_view::npos ||
        HasLineBreak(k))
        return E_INI_KEY_SYNTAX;
    if (HasLineBreak(v)) return E_INI_VALUE_SYNTAX;
    std::string line = qz::config::LocalToUtf8OrRaw(std::string(k) + "=" + std::string(v));
    int offset = bGetKeyOffsetInSection(section->body, key);
    // The length takes in the old line's own NUL, since Splice writes a new one behind the text.
    bool ok = offset >= 0 ? Splice(section, static_cast<size_t>(offset), std::strlen(section->body + offset) + 1, line)
                          : Splice(section, 0, 0, line);
    return ok ? 0 : E_MEMORY;
}

// Each removal shifts the later lines, so the search starts afresh every time. A failed Splice
// must end the loop, or the same line would be found for ever.
void DeleteSectionKey(IniSection *section, const char *key) {
    if (!section || !key) return;
    // Every copy goes: a stale duplicate would otherwise come back as the value.
    for (int offset; (offset = bGetKeyOffsetInSection(section->body, key)) >= 0;)
        if (!Splice(section, static_cast<size_t>(offset), std::strlen(section->body + offset) + 1, {})) break;
}

bool GetSectionKey(IniSection *section, const char *key, char *out) {
    if (out) out[0] = '\0';
    if (!section || !key) return false;
    int offset = bGetKeyOffsetInSection(section->body, key);
    if (offset < 0) return false;
    std::string_view line(section->body + offset);
    // Only the first "=" divides the line, so "a=b=c" yields "b=c".
    std::string value = qz::config::Utf8ToLocalOrRaw(line.substr(line.find('=') + 1));
    qz::config::CopyCut(out, INI_VALUE_BUFFER, value);
    return true;
}

} // extern "C"
