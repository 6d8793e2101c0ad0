/*
 * Moves values between a record in memory and a section's text by walking a table of rows, each
 * with a key pattern and a byte offset. ReadRows and WriteRows cut the table into groups with
 * GroupEnd, settle a group's lead first, then pass row and index to ReadOne or WriteOne. Key and
 * member are found from the same index through RowKey and RowPlace, so an element returns to the
 * place it was written from. Reading falls back on what the record already holds, so ApplyDefaults
 * must run before ReadRows where the table's defaults are wanted.
 */
#include "model/field_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "common/error_codes.h"
#include "config/profile_section.h"

namespace qz::model {

namespace {

// The longest value a key is read with (a path field holds 4095 bytes).
constexpr size_t kReadLimit = 4096;

// i is 0-based while numbered keys count from 1: for i = 0, 1 Number gives "1", "2",
// NumberFromSecond gives "", "2" and Letter gives "A", "B". Letter has no bound of its own, so a
// row using it must keep count at 26 or less to stay within A to Z.
std::string IndexText(const FieldRow &row, int i) {
    switch (row.index) {
    case IndexForm::Single: return {};
    case IndexForm::Number: return std::to_string(i + 1);
    case IndexForm::NumberFromSecond: return i == 0 ? std::string() : std::to_string(i + 1);
    case IndexForm::Letter: return std::string(1, static_cast<char>('A' + i));
    }
    return {};
}

std::string Expand(const char *pattern, const std::string &index) {
    std::string out = pattern ? pattern : "";
    // Only the first "%s" is replaced. A Single row passes an empty index, which would simply drop
    // the marker.
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, index);
    return out;
}

bool IsText(const FieldRow &row) { return row.kind == FieldKind::Text || row.kind == FieldKind::Secret; }

// A flag whose words are digits is stored as a number.
bool NumericFlag(const FieldRow &row) { return row.yes && std::strcmp(row.yes, "1") == 0; }

long GetNumber(const FieldRow &row, const void *p) {
    switch (row.kind) {
    case FieldKind::Flag: return *static_cast<const uint8_t *>(p) != 0;
    case FieldKind::U16: return *static_cast<const uint16_t *>(p);
    case FieldKind::I16: return *static_cast<const int16_t *>(p);
    case FieldKind::U32: return static_cast<long>(*static_cast<const uint32_t *>(p));
    case FieldKind::I32: return *static_cast<const int32_t *>(p);
    default: return 0;
    }
}

// The target type's own limits go to ClampLong before the narrowing cast, so that a number too
// large for the member does not wrap: a plain cast would turn 65537 into 1 in a U16.
template <typename T> void Put(void *p, long v) {
    *static_cast<T *>(p) = static_cast<T>(ClampLong(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

void SetNumber(const FieldRow &row, void *p, long v) {
    switch (row.kind) {
    case FieldKind::Flag: *static_cast<uint8_t *>(p) = v != 0; break;
    case FieldKind::U16: Put<uint16_t>(p, v); break;
    case FieldKind::I16: Put<int16_t>(p, v); break;
    case FieldKind::U32: Put<uint32_t>(p, v); break;
    case FieldKind::I32: Put<int32_t>(p, v); break;
    default: break;
    }
}

bool HasMember(const FieldRow &row) { return row.kind != FieldKind::KeyOnly; }

void ReadOne(const FieldRow &row, const char *body, void *record, int i) {
    void *p = RowPlace(row, record, i);
    std::string key = RowKey(row, i);
    if (IsText(row)) {
        // The member is both the default and the output buffer, so the default is copied out
        // before the reader writes there.
        std::string def(static_cast<const char *>(p));
        int size = static_cast<int>(row.size < kReadLimit ? row.size : kReadLimit);
        bGetPrivateProfileString(body, key.c_str(), def.c_str(), static_cast<char *>(p), size);
        return;
    }
    if (row.kind == FieldKind::Flag) {
        bool now = *static_cast<uint8_t *>(p) != 0;
        // The default is turned into the file's sense before the read and the result turned back
        // after it. With kInverse and a member of 1, the default passed is 0; if the key is
        // absent, 0 comes back and the member stays 1.
        bool stored = row.flags & kInverse ? !now : now;
        bool read = NumericFlag(row) ? bGetPrivateProfileInt(body, key.c_str(), stored) != 0
                                     : bGetPrivateProfileBool(body, key.c_str(), stored);
        *static_cast<uint8_t *>(p) = row.flags & kInverse ? !read : read;
        return;
    }
    SetNumber(row, p, bGetPrivateProfileLong(body, key.c_str(), GetNumber(row, p)));
}

// Bytes one element occupies, which ZeroOne clears. It must agree with the types GetNumber and
// SetNumber cast to, and a new kind needs a case in all three.
size_t Width(const FieldRow &row) {
    switch (row.kind) {
    case FieldKind::Text:
    case FieldKind::Secret: return row.size;
    case FieldKind::Flag: return 1;
    case FieldKind::U16:
    case FieldKind::I16: return 2;
    case FieldKind::U32:
    case FieldKind::I32: return 4;
    case FieldKind::KeyOnly: return 0;
    }
    return 0;
}

void ZeroOne(const FieldRow &row, void *record, int i) {
    if (HasMember(row)) std::memset(RowPlace(row, record, i), 0, Width(row));
}

void WriteOne(const FieldRow &row, SectionEdit &e, const void *record, int i) {
    std::string key = RowKey(row, i);
    // kConst and kRemoved rows are settled before RowPlace, since they have no member and their
    // offset means nothing.
    if (row.flags & kConst) {
        e.Text(key.c_str(), row.textDefault);
        return;
    }
    if (row.flags & kRemoved) {
        e.Remove(key.c_str());
        return;
    }
    const void *p = RowPlace(row, record, i);
    if (IsText(row)) {
        if (row.flags & kOrRemove) e.TextOrRemove(key.c_str(), static_cast<const char *>(p));
        else e.Text(key.c_str(), static_cast<const char *>(p));
        return;
    }
    if (row.kind == FieldKind::Flag) {
        bool on = *static_cast<const uint8_t *>(p) != 0;
        // Inverted before the test for a single word, so an inverse flag with no "no" word is
        // written when the member is clear and removed when it is set.
        if (row.flags & kInverse) on = !on;
        // A flag with one word is written when set and removed when clear.
        if (!on && !row.no) e.Remove(key.c_str());
        else e.Flag(key.c_str(), on, row.yes, row.no);
        return;
    }
    if (row.kind == FieldKind::U16 || row.kind == FieldKind::U32)
        e.Unsigned(key.c_str(), static_cast<unsigned long>(GetNumber(row, p)));
    else
        e.Number(key.c_str(), GetNumber(row, p));
}

// The rows [first, end) of one group, the lead first.
size_t GroupEnd(const FieldTable &t, size_t first) {
    size_t end = first + 1;
    // Group 0 means a row on its own. Two neighbouring groups need different numbers, or they
    // would be taken as one.
    if (t[first].group)
        while (end < t.size() && t[end].group == t[first].group) ++end;
    return end;
}

bool RowDiffers(const FieldRow &row, const void *a, const void *b, int i) {
    const void *x = RowPlace(row, a, i), *y = RowPlace(row, b, i);
    if (IsText(row)) {
        const char *s = static_cast<const char *>(x), *u = static_cast<const char *>(y);
        // The size bounds the exact comparison to the buffer. Bytes after the terminating NUL play
        // no part, so leftovers of a longer text do not count as a change.
        if (!(row.flags & kTrimCompare)) return std::strncmp(s, u, row.size) != 0;
        auto trim = [](const char *t) {
            std::string v(t);
            size_t f = v.find_first_not_of(' ');
            // Text made of spaces alone trims to empty and so equals an empty field. Tabs are
            // kept.
            return f == std::string::npos ? std::string() : v.substr(f, v.find_last_not_of(' ') - f + 1);
        };
        return trim(s) != trim(u);
    }
    return GetNumber(row, x) != GetNumber(row, y);
}

} // namespace

std::string RowKey(const FieldRow &row, int i) { return Expand(row.key, IndexText(row, i)); }

void ApplyDefaults(const FieldTable &table, void *record) {
    for (const FieldRow &row : table) {
        if (!HasMember(row)) continue;
        for (int i = 0; i < row.count; ++i) {
            void *p = RowPlace(row, record, i);
            if (IsText(row)) {
                // A text row without a default keeps its content, but a numeric or flag row is set
                // every time, to 0 when the table names no other value.
                if (row.textDefault) CopyField(static_cast<char *>(p), row.size, row.textDefault);
            } else {
                SetNumber(row, p, row.numDefault);
            }
        }
    }
}

void ReadRows(const FieldTable &t, uint8_t section, const char *body, void *record) {
    for (size_t first = 0; first < t.size();) {
        size_t end = GroupEnd(t, first);
        // Section and count are taken from the group's first row and hold for the whole group, so
        // its rows must agree on both.
        if (t[first].section == section) {
            // end stands for "no lead", as it is one past the group's last row.
            size_t lead = end;
            for (size_t r = first; r < end; ++r)
                if (t[r].flags & kLead) lead = r;
            for (int i = 0; i < t[first].count; ++i) {
                if (lead < end) {
                    ReadOne(t[lead], body, record, i);
                    // The lead is tested as text, so it must be a Text or Secret row. As its old
                    // content is the read's default, a missing key zeroes the group only if the
                    // member was empty before. The zeroing covers kCustomRead members too.
                    if (!*static_cast<const char *>(RowPlace(t[lead], record, i))) {
                        for (size_t r = first; r < end; ++r) ZeroOne(t[r], record, i);
                        continue;
                    }
                }
                for (size_t r = first; r < end; ++r)
                    if (r != lead && HasMember(t[r]) && !(t[r].flags & kCustomRead)) ReadOne(t[r], body, record, i);
            }
        }
        first = end;
    }
}

void WriteRows(const FieldTable &t, uint8_t section, SectionEdit &edit, const void *record,
               const std::function<void(const FieldRow &)> &custom) {
    for (size_t first = 0; first < t.size();) {
        size_t end = GroupEnd(t, first);
        if (t[first].section != section) {
            first = end;
            continue;
        }
        size_t lead = end;
        for (size_t r = first; r < end; ++r)
            if (t[r].flags & kLead) lead = r;
        int count = t[first].count;
        for (int k = 0; k < count; ++k) {
            // With a count of 3 and kDescending, k = 0, 1, 2 gives i = 2, 1, 0. The first row's
            // flag decides for the group.
            int i = t[first].flags & kDescending ? count - 1 - k : k;
            bool removeAll = lead < end && !*static_cast<const char *>(RowPlace(t[lead], record, i));
            for (size_t r = first; r < end; ++r) {
                const FieldRow &row = t[r];
                // An empty lead comes before the row's own flags: constant, custom and kNoWrite
                // keys of that index are removed as well.
                if (removeAll) edit.Remove(RowKey(row, i).c_str());
                else if (row.flags & kCustomWrite) custom(row);
                else if (!(row.flags & kNoWrite)) WriteOne(row, edit, record, i);
            }
        }
        first = end;
    }
}

// Compares the pattern as the table holds it, so a repeated row is found by its key with "%s" in
// it, not by an expanded key such as one ending in "2".
size_t RowIndex(const FieldTable &table, const char *key) {
    for (size_t r = 0; r < table.size(); ++r)
        if (table[r].key && key && std::strcmp(table[r].key, key) == 0) return r;
    return table.size();
}

bool RecordsDiffer(const FieldTable &table, const void *a, const void *b) {
    for (const FieldRow &row : table) {
        if (!HasMember(row) || (row.flags & kNoCompare)) continue;
        // The guard flag is read from a alone, so swapping a and b can change the answer.
        if (row.guard >= 0 && *(static_cast<const uint8_t *>(a) + row.guard)) continue;
        for (int i = 0; i < row.count; ++i)
            if (RowDiffers(row, a, b, i)) return true;
    }
    return false;
}

} // namespace qz::model
