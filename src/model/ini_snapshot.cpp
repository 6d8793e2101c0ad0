#include "model/ini_snapshot.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/ini_text.h"
#include "config/text_convert.h"

namespace qz::model {

namespace {

bool HighBytes(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint64_t Hash(std::string_view folded) {
    uint64_t h = 1469598103934665603ull;
    for (char c : folded) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The next line of text from pos: its text without the line end (a last line
// without its line feed loses a carriage return too), and where the next
// line starts.
std::string_view NextLine(std::string_view text, size_t pos, size_t *next) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    *next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Anonymous memory for the file, its pages made at once (one call instead
// of a fault per page).
char *MapBuffer(size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char *>(p);
}

} // namespace

void IniSnapshot::Release() {
    if (text_) munmap(text_, capacity_);
    text_ = nullptr;
    size_ = capacity_ = 0;
}

// The whole file in one buffer a byte larger than its size, read with as
// few reads as it takes; a file that grew since fstat is read to its end
// all the same.
bool IniSnapshot::ReadWhole(const char *path) {
    // Never blocks on a FIFO put in the file's place; only regular files are read.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    capacity_ = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    text_ = MapBuffer(capacity_);
    for (;;) {
        if (!text_) {
            capacity_ = 0;
            close(fd);
            return false;
        }
        if (size_ == capacity_) {
            char *bigger = MapBuffer(2 * capacity_);
            if (bigger) std::memcpy(bigger, text_, size_);
            munmap(text_, capacity_);
            text_ = bigger;
            capacity_ *= 2;
            continue;
        }
        ssize_t n = read(fd, text_ + size_, capacity_ - size_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        size_ += static_cast<size_t>(n);
    }
    close(fd);
    // As every reader of these files: a NUL byte ends its line's text.
    if (std::memchr(text_, '\0', size_)) {
        size_t kept = 0;
        bool skipping = false;
        for (size_t i = 0; i < size_; ++i) {
            char c = text_[i];
            if (c == '\n') skipping = false;
            else if (c == '\0') skipping = true;
            if (!skipping) text_[kept++] = c;
        }
        size_ = kept;
    }
    return true;
}


std::string FoldedName(std::string_view utf8) {
    std::string folded(utf8);
    for (char &c : folded) c = Fold(c);
    return folded;
}

uint64_t IniSnapshot::HashOf(std::string_view localName, std::string *folded) const {
    folded->clear();
    if (HighBytes(localName)) {
        *folded = FoldedName(qz::config::LocalToUtf8OrRaw(localName));
        return Hash(*folded);
    }
    // An ASCII name is its own UTF-8 form: fold as it is hashed.
    uint64_t h = 1469598103934665603ull;
    for (char c : localName) {
        h ^= static_cast<unsigned char>(Fold(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool IniSnapshot::SameName(const Entry &e, std::string_view local, const std::string &folded) const {
    std::string_view raw(text_ + e.nameBegin, e.nameLength);
    bool rawHigh = e.high;
    if (folded.empty() && !rawHigh) {
        if (raw.size() != local.size()) return false;
        for (size_t i = 0; i < raw.size(); ++i)
            if (Fold(raw[i]) != Fold(local[i])) return false;
        return true;
    }
    std::string mine = rawHigh ? FoldedName(qz::config::LocalToUtf8OrRaw(raw)) : FoldedName(raw);
    return mine == (folded.empty() ? FoldedName(local) : folded);
}

bool IniSnapshot::Load(const char *path) {
    Release();
    sections_.clear();
    slots_.clear();
    bodies_.clear();
    // Offsets into the text are 32-bit: no INI file of ours comes near 4 GiB.
    if (!path || !ReadWhole(path) || size_ >= UINT32_MAX) {
        Release();
        return false;
    }
    std::string_view text(text_, size_);
    Entry *open = nullptr; // the section whose lines are being passed
    for (size_t pos = 0, next = 0; pos < size_; pos = next) {
        // Only a line whose first non-blank is "[" matters here.
        size_t first = pos;
        while (first < size_ && (text_[first] == ' ' || text_[first] == '\t')) ++first;
        if (first >= size_ || text_[first] != '[') {
            const void *lf = std::memchr(text_ + first, '\n', size_ - first);
            next = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text_) + 1 : size_;
            continue;
        }
        std::string_view line = NextLine(text, pos, &next);
        if (open) open->bodyEnd = pos;
        open = nullptr;
        std::string_view name = qz::config::HeaderName(line);
        if (name.empty()) continue;
        std::string folded;
        uint64_t hash = HashOf(name, &folded);
        Entry e{static_cast<uint32_t>(name.data() - text.data()), static_cast<uint32_t>(name.size()), next, next,
                hash, true, !folded.empty()};
        sections_.push_back(e);
        open = &sections_.back();
    }
    if (open) open->bodyEnd = text.size();
    // The index: the first section of each name.
    size_t size = 16;
    while (size < 2 * sections_.size()) size *= 2;
    slots_.assign(size, 0);
    for (size_t i = 0; i < sections_.size(); ++i) {
        Entry &e = sections_[i];
        std::string_view local(text_ + e.nameBegin, e.nameLength);
        std::string folded;
        bool computed = false;
        for (size_t s = e.hash & (size - 1);; s = (s + 1) & (size - 1)) {
            if (!slots_[s]) {
                slots_[s] = static_cast<uint32_t>(i + 1);
                break;
            }
            const Entry &other = sections_[slots_[s] - 1];
            if (other.hash != e.hash) continue;
            if (!computed) HashOf(local, &folded), computed = true;
            if (SameName(other, local, folded)) {
                e.live = false;
                break;
            }
        }
    }
    return true;
}

size_t IniSnapshot::Find(std::string_view name) const {
    if (slots_.empty()) return npos;
    std::string folded;
    uint64_t h = HashOf(name, &folded);
    size_t mask = slots_.size() - 1;
    for (size_t s = h & mask; slots_[s]; s = (s + 1) & mask) {
        const Entry &e = sections_[slots_[s] - 1];
        if (e.hash == h && SameName(e, name, folded)) return slots_[s] - 1;
    }
    return npos;
}

size_t IniSnapshot::Find(const char *name) const { return name ? Find(std::string_view(name)) : npos; }

const char *IniSnapshot::BodyAt(size_t section) const {
    if (section >= sections_.size()) return nullptr;
    auto it = bodies_.find(section);
    if (it != bodies_.end()) return it->second.c_str();
    const Entry &e = sections_[section];
    std::string body;
    if (e.live) {
        std::string_view text(text_, size_);
        for (size_t pos = e.bodyBegin, next = 0; pos < e.bodyEnd; pos = next) {
            std::string_view line = NextLine(text, pos, &next);
            if (line.empty()) body.push_back('\n');
            else if (HighBytes(line)) body.append(qz::config::LocalToUtf8OrRaw(line));
            else body.append(line);
            body.push_back('\0');
        }
    }
    body.push_back('\0');
    // An empty body still needs its two NULs for the section reader.
    if (body.size() < 2) body.assign(2, '\0');
    return bodies_.emplace(section, std::move(body)).first->second.c_str();
}

const char *IniSnapshot::Body(const char *name) const {
    size_t i = Find(name);
    return i == npos ? nullptr : BodyAt(i);
}

IniSection *IniSnapshot::Section(const char *name) const {
    size_t i = Find(name);
    if (i == npos) return CreateEmptyIniSection(name);
    BodyAt(i);
    const std::string &b = bodies_.at(i);
    // MakeSection wants the lines without the final NUL.
    std::string_view lines(b.data(), b.size() - 1);
    if (lines.size() == 1 && lines[0] == '\0') lines = {};
    return qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(name), lines);
}

void IniSnapshot::ForEachRawKey(size_t section,
                                const std::function<bool(std::string_view, std::string_view)> &fn) const {
    if (section >= sections_.size() || !sections_[section].live) return;
    const Entry &e = sections_[section];
    std::string_view text(text_, size_);
    for (size_t pos = e.bodyBegin, next = 0; pos < e.bodyEnd; pos = next) {
        std::string_view line = NextLine(text, pos, &next);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = qz::config::TrimBlanks(line.substr(0, eq));
        if (key.empty() || key[0] == ';' || key[0] == '#') continue;
        if (!fn(key, qz::config::TrimBlanks(line.substr(eq + 1)))) return;
    }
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
