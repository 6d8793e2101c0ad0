#include "model/ini_snapshot.h"

#include <cstring>

#include "config/ini_text.h"
#include "config/text_convert.h"

namespace qz::model {

std::string FoldedName(std::string_view utf8) {
    std::string folded(utf8);
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool IniSnapshot::Load(const char *path) {
    bodies_.clear();
    first_.clear();
    std::string file;
    if (!path || !qz::config::ReadTextFile(path, &file)) return false;
    std::string *body = nullptr; // the section being read, or none
    for (const qz::config::IniLine &l : qz::config::SplitIniLines(file)) {
        std::string_view line = l.text;
        // A last line without its line feed loses a carriage return too.
        if (!l.crlf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (qz::config::OpensBlock(line)) {
            if (body) body->push_back('\0');
            body = nullptr;
            std::string_view name = qz::config::HeaderName(line);
            if (name.empty()) continue;
            std::string key = FoldedName(qz::config::LocalToUtf8OrRaw(name));
            if (first_.count(key)) {
                // A later copy is kept in the file but never read.
                bodies_.emplace_back();
                bodies_.back().push_back('\0');
                continue;
            }
            first_.emplace(std::move(key), bodies_.size());
            bodies_.emplace_back();
            body = &bodies_.back();
            continue;
        }
        if (!body) continue;
        if (line.empty()) body->push_back('\n');
        else body->append(qz::config::LocalToUtf8OrRaw(line));
        body->push_back('\0');
    }
    if (body) body->push_back('\0');
    // An empty body still needs its two NULs for the section reader.
    for (std::string &b : bodies_)
        if (b.size() < 2) b.assign(2, '\0');
    return true;
}

const char *IniSnapshot::Body(const char *name) const {
    if (!name) return nullptr;
    auto it = first_.find(FoldedName(qz::config::LocalToUtf8OrRaw(name)));
    return it == first_.end() ? nullptr : bodies_[it->second].c_str();
}

IniSection *IniSnapshot::Section(const char *name) const {
    const char *body = Body(name);
    if (!body) return CreateEmptyIniSection(name);
    auto it = first_.find(FoldedName(qz::config::LocalToUtf8OrRaw(name)));
    const std::string &b = bodies_[it->second];
    // MakeSection wants the lines without the final NUL.
    std::string_view lines(b.data(), b.size() - 1);
    if (lines.size() == 1 && lines[0] == '\0') lines = {};
    return qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(name), lines);
}

void ForEachKey(const char *body, const std::function<bool(std::string_view, std::string_view)> &fn) {
    if (!body) return;
    for (const char *p = body; *p; p += std::strlen(p) + 1) {
        std::string_view line(p);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = qz::config::TrimBlanks(line.substr(0, eq));
        if (key.empty() || key[0] == ';' || key[0] == '#') continue;
        if (!fn(key, qz::config::TrimBlanks(line.substr(eq + 1)))) return;
    }
}

} // namespace qz::model
