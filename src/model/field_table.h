// A settings record described once: one row per field (its key in the file,
// its member, its kind, the words a flag is written with, its default), and
// the operations every record shares driven by those rows: defaults,
// reading, writing, change detection, and the named views qzctl shows and
// sets by key. Keys whose reading or writing depends on other keys (window size,
// proxy, file types...) are rows too, marked for the record's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/section_edit.h"

namespace qz::model {

enum class FieldKind : uint8_t { Text, Secret, Flag, U16, I16, U32, I32, KeyOnly };

enum FieldFlags : uint16_t {
    kCustomRead = 1 << 0,    // the record's own code reads it
    kCustomWrite = 1 << 1,   // the record's own code writes or removes it
    kNoCompare = 1 << 2,     // not part of change detection
    kOrRemove = 1 << 3,      // text: written when non-empty, removed when empty
    kInverse = 1 << 4,       // flag: the key holds the opposite
    kTrimCompare = 1 << 5,   // text: compared with spaces trimmed on both sides
    kLead = 1 << 6,          // in a group: an empty lead removes the group's keys and zeroes it
    kDescending = 1 << 7,    // a repeated row (or group) is written from its last index down
    kConst = 1 << 8,         // no member: textDefault is written, always
    kRemoved = 1 << 10,      // no member: the key is removed on every save
    kNoWrite = 1 << 11,      // read, never written
    kCustom = kCustomRead | kCustomWrite,
};

// How a repeated row names its keys: "%s" in the key (and the member name)
// stands for the index.
enum class IndexForm : uint8_t { Single, Number, NumberFromSecond, Letter };

struct FieldRow {
    const char *key;    // the file's key; null for a member no key holds
    const char *member; // the record member's name
    FieldKind kind;
    size_t offset; // of the member (of its first element when repeated)
    size_t size;   // Text and Secret: the buffer's size
    const char *yes = nullptr, *no = nullptr; // Flag: the words written
    long numDefault = 0;
    const char *textDefault = nullptr;
    uint16_t flags = 0;
    uint8_t section = 0; // which of the record's sections holds the key
    uint8_t group = 0;   // consecutive rows of one group repeat together, index by index
    uint16_t count = 1;
    size_t stride = 0;
    IndexForm index = IndexForm::Single;
    int guard = -1; // offset of a flag that, when set, leaves this field out of change detection
};

using FieldTable = std::vector<FieldRow>;

// The row's key for element i (0-based).
std::string RowKey(const FieldRow &row, int i);
inline void *RowPlace(const FieldRow &row, void *record, int i) {
    return static_cast<char *>(record) + row.offset + static_cast<size_t>(i) * row.stride;
}
inline const void *RowPlace(const FieldRow &row, const void *record, int i) {
    return static_cast<const char *>(record) + row.offset + static_cast<size_t>(i) * row.stride;
}

// Sets every member with a default; others are left as they are.
void ApplyDefaults(const FieldTable &table, void *record);
// Reads every row of the section that is read generically, each with the
// member's current value as its default. A group's lead read empty zeroes
// the group's other members of that index.
void ReadRows(const FieldTable &table, uint8_t section, const char *body, void *record);
// Writes every row of the section in table order (a group index by index),
// so that a fresh file lists the keys as the table does; at a kCustomWrite
// row custom(row) is called instead.
void WriteRows(const FieldTable &table, uint8_t section, SectionEdit &edit, const void *record,
               const std::function<void(const FieldRow &)> &custom);
// The index of the row for key (exact), or the table's size.
size_t RowIndex(const FieldTable &table, const char *key);
// True when a compared field differs: texts exactly, flags by truth value,
// numbers by value.
bool RecordsDiffer(const FieldTable &table, const void *a, const void *b);

} // namespace qz::model

// Rows as the record tables write them.
namespace qz::model::rows {
inline FieldRow Text(const char *key, const char *member, size_t offset, size_t size, const char *def = nullptr,
                     uint16_t flags = 0) {
    FieldRow r{key, member, FieldKind::Text, offset, size};
    r.textDefault = def;
    r.flags = flags;
    return r;
}
inline FieldRow Secret(const char *key, const char *member, size_t offset, size_t size, uint16_t flags = 0) {
    FieldRow r = Text(key, member, offset, size, nullptr, flags);
    r.kind = FieldKind::Secret;
    return r;
}
inline FieldRow Flag(const char *key, const char *member, size_t offset, const char *yes, const char *no, long def,
                     uint16_t flags = 0) {
    FieldRow r{key, member, FieldKind::Flag, offset, 1, yes, no, def};
    r.flags = flags;
    return r;
}
inline FieldRow Number(FieldKind kind, const char *key, const char *member, size_t offset, long def,
                       uint16_t flags = 0) {
    FieldRow r{key, member, kind, offset, 0};
    r.numDefault = def;
    r.flags = flags;
    return r;
}
// A key that holds no member of its own.
inline FieldRow Key(const char *key, uint16_t flags, const char *constant = nullptr) {
    FieldRow r{key, nullptr, FieldKind::KeyOnly, 0, 0};
    r.flags = flags;
    r.textDefault = constant;
    return r;
}
inline FieldRow In(uint8_t section, FieldRow r) {
    r.section = section;
    return r;
}
inline FieldRow Repeat(FieldRow r, uint16_t count, size_t stride, IndexForm index, uint8_t group = 0) {
    r.count = count;
    r.stride = stride;
    r.index = index;
    r.group = group;
    return r;
}
inline FieldRow Guarded(FieldRow r, size_t guardOffset) {
    r.guard = static_cast<int>(guardOffset);
    return r;
}
} // namespace qz::model::rows
