// One read of an INI file, indexed by section, for the operations that would
// otherwise load the file once per saved connection (listing, finding a file
// type's owner, saving). The file is read once into one buffer and split in
// place: a section's lines are converted into the section reader's form only
// when that section is asked for. It follows the section loader's rules: the
// first section of a name counts, names compare ignoring ASCII letter case in
// UTF-8, bodies are UTF-8 in the section reader's form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/ini_section.h"

namespace qz::model {

class IniSnapshot {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    IniSnapshot() = default;
    IniSnapshot(const IniSnapshot &) = delete;
    IniSnapshot &operator=(const IniSnapshot &) = delete;
    ~IniSnapshot() { Release(); }

    // False when the file cannot be read (a NUL byte ends its line, as for
    // every reader).
    bool Load(const char *path);
    // The index of the first section called name, or npos.
    size_t Find(const char *name) const;
    size_t Find(std::string_view name) const;
    // The body of the first section called name: its lines (UTF-8), each
    // NUL-terminated, then one more NUL; null when absent. Valid as long as
    // the snapshot.
    const char *Body(const char *name) const;
    const char *BodyAt(size_t section) const;
    // A section record for a rewrite: a copy of the file's section, or an
    // empty one when the file has none; null when out of memory.
    IniSection *Section(const char *name) const;
    size_t SectionCount() const { return sections_.size(); }
    // Calls fn(key, value) for every key line of the section as the file
    // holds it (the locale's encoding, trimmed), with ForEachKey's rules;
    // stops when fn is false.
    void ForEachRawKey(size_t section, const std::function<bool(std::string_view, std::string_view)> &fn) const;

private:
    struct Entry {
        uint32_t nameBegin, nameLength; // the header's name in text_
        size_t bodyBegin, bodyEnd;      // the lines after the header, up to the next block
        uint64_t hash;                  // of the folded UTF-8 name
        bool live;                      // false for a later copy of a name, kept but never read
        bool high;                      // the name has bytes past ASCII
    };
    // The hash of a name's folded UTF-8 form; folded is set to that form
    // only for a name with bytes past ASCII (left empty otherwise).
    uint64_t HashOf(std::string_view localName, std::string *folded) const;
    // Whether a section's name is local (in the locale's encoding), whose
    // folded form HashOf gave.
    bool SameName(const Entry &e, std::string_view local, const std::string &folded) const;

    bool ReadWhole(const char *path);
    void Release();

    char *text_ = nullptr; // the file, in memory of its own
    size_t size_ = 0, capacity_ = 0;
    std::vector<Entry> sections_;
    std::vector<uint32_t> slots_; // open addressing: 1 + index into sections_, 0 empty
    mutable std::unordered_map<size_t, std::string> bodies_;
};

// Calls fn(key, value) for every key line of a body in order (keys and
// values trimmed, UTF-8), with the section reader's rules: lines without
// "=", comment keys and empty keys define nothing. Stops when fn is false.
void ForEachKey(const char *body, const std::function<bool(std::string_view, std::string_view)> &fn);

// The folded form two section names share when they are the same name.
std::string FoldedName(std::string_view utf8);

} // namespace qz::model
