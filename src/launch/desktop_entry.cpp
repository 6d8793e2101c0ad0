/*
 * Turns the text of a desktop entry into a list of command words, or into the reason why there is
 * none. ReadHeadBytes supplies the bytes and tells whether the file ended within the limit, which
 * ParseDesktopEntry needs to judge a last line without a line feed. The parser looks for the
 * marker first, then picks the command out of its group and has CollectCommandWords split it. The
 * functions share no state.
 */
#include "launch/desktop_entry.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::launch {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kExec = "Exec=";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

// The slot indexes the kept words, after "-drop" pairs are gone: "/bin/x -drop a -launch b" gives
// {/bin/x, -launch, b} and slot 2. When "-launch" is the last kept word the slot equals
// words->size(), so a caller must check it before indexing.
void CollectCommandWords(const std::string &command, std::vector<std::string> *words, int *launchSlot) {
    std::vector<std::string> all;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && isBlank(command[i])) ++i;
        size_t start = i;
        while (i < command.size() && !isBlank(command[i])) ++i;
        if (i > start) all.emplace_back(command.substr(start, i - start));
    }
    words->clear();
    *launchSlot = -1;
    if (all.empty()) return;
    words->push_back(all[0]);
    for (size_t k = 1; k < all.size() && words->size() < kMaxCommandWords; ++k) {
        if (all[k] == "-drop") {
            ++k; // and the word after it
            continue;
        }
        words->push_back(all[k]);
        if (all[k] == "-launch") *launchSlot = static_cast<int>(words->size());
    }
}

DesktopEntry ParseDesktopEntry(const char *text, size_t length, bool complete) {
    DesktopEntry entry;
    std::string_view all(text ? text : "", text ? length : 0);
    size_t marker = all.find(kPublishedMarker);
    if (marker == std::string_view::npos) return entry;
    // sizeof counts the closing NUL of the array, so one is taken off to land right behind the
    // marker.
    std::string_view after = all.substr(marker + sizeof kPublishedMarker - 1);
    entry.publishedContent = after.size() >= 5 && after.substr(0, 5) == " data";

    // Text files hold no NUL; a file that does is not an entry we wrote.
    if (all.find('\0') != std::string_view::npos) {
        entry.kind = DesktopEntryKind::Invalid;
        return entry;
    }

    bool inGroup = false;
    int execLines = 0;
    std::string_view command;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) {
            if (!complete) break; // cut by the read limit
            end = all.size();
        }
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            // A different header ends the group, so an Exec line under a later group is not
            // counted.
            inGroup = line == kGroup;
            continue;
        }
        if (inGroup && line.substr(0, kExec.size()) == kExec) {
            ++execLines;
            command = line.substr(kExec.size());
        }
    }
    if (execLines == 0) {
        entry.kind = DesktopEntryKind::NoCommand;
        return entry;
    }
    // Set ahead of the checks, so that the early returns below report a refused command. Two Exec
    // lines are refused rather than one of them being chosen.
    entry.kind = DesktopEntryKind::Invalid;
    if (execLines > 1 || command.size() > kMaxCommandLength) return entry;
    CollectCommandWords(std::string(command), &entry.words, &entry.launchSlot);
    // Only a program named by its full path is run: never one found
    // relative to wherever the manager happens to run.
    if (entry.words.empty() || entry.words[0][0] != '/') {
        entry.words.clear();
        entry.launchSlot = -1;
        return entry;
    }
    entry.kind = DesktopEntryKind::Command;
    return entry;
}

bool ReadHeadBytes(const char *path, size_t limit, std::string *out, bool *complete) {
    out->clear();
    if (complete) *complete = false;
    if (!path || !*path) return false;
    // Non-blocking, so that a FIFO or a device named like a file cannot
    // hold the main thread; only regular files are read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    int statResult = fstat(fd, &st);
    if (statResult != 0 || !S_ISREG(st.st_mode)) {
        // close may overwrite errno, and a successful fstat sets none for a non-regular file, so
        // EINVAL is supplied.
        int saved = statResult != 0 ? errno : EINVAL;
        close(fd);
        errno = saved;
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    size_t want = size < limit ? size : limit;
    out->resize(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, out->data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(got);
    // A 70000-byte file read with a limit of 65536 ends with got 65536 against size 70000, so
    // complete is false. A read that stops early gives the same.
    if (complete) *complete = got == size;
    return got > 0;
}

} // namespace qz::launch
