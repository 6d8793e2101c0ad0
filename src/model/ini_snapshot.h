// One read of an INI file split into all its sections, for the operations
// that would otherwise load the file once per saved connection (listing,
// finding a file type's owner, saving). It follows the section loader's
// rules: the first section of a name counts, names compare ignoring ASCII
// letter case in UTF-8, bodies are UTF-8 in the section reader's form.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/ini_section.h"

namespace qz::model {

class IniSnapshot {
public:
    // False when the file cannot be read (a NUL byte ends its line, as for
    // every reader).
    bool Load(const char *path);
    // The body of the first section called name (the locale's encoding): its
    // lines, each NUL-terminated, then one more NUL; null when absent.
    const char *Body(const char *name) const;
    // A section record for a rewrite: a copy of the file's section, or an
    // empty one when the file has none; null when out of memory.
    IniSection *Section(const char *name) const;
    size_t SectionCount() const { return bodies_.size(); }

private:
    std::vector<std::string> bodies_;
    std::unordered_map<std::string, size_t> first_;
};

// Calls fn(key, value) for every key line of a body in order (keys and
// values trimmed, UTF-8), with the section reader's rules: lines without
// "=", comment keys and empty keys define nothing. Stops when fn is false.
void ForEachKey(const char *body, const std::function<bool(std::string_view, std::string_view)> &fn);

// The folded form two section names share when they are the same name.
std::string FoldedName(std::string_view utf8);

} // namespace qz::model
