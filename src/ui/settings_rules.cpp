/*
 * Converts stored settings into forms a dialog can show or edit and back again: address slots,
 * ports, cache sizes, cache paths and keyboard menus. Most functions depend only on their
 * arguments; the disk query and the cache clearing touch the file system, and path expansion calls
 * the host layer. Nothing is kept between calls. Numeric helpers clamp out-of-range input, while
 * failing lookups and edits report it through -1 or false.
 */
#include "ui/settings_rules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/host.h"

namespace qz::ui::settings {

// Marks a gap before the last used slot. Reading skips it just like an empty slot, so it never
// becomes an address.
const char kUnusedSlot[] = "-----";

// Splits the flat slot array into groups, slot index being group * GROUP_SLOTS + position. Gaps
// close up, so an address may move to a lower position within its group.
BrowserGroups GroupsFromSlots(const char (*slots)[SLOT_WIDTH]) {
    BrowserGroups groups;
    for (int g = 0; g < GROUP_COUNT; ++g)
        for (int n = 0; n < GROUP_SLOTS; ++n) {
            const char *slot = slots[g * GROUP_SLOTS + n];
            // A slot filled to its full width may lack a terminator, so the scan is bounded.
            size_t length = strnlen(slot, SLOT_WIDTH);
            std::string_view text(slot, length);
            if (text.empty() || text == kUnusedSlot) continue;
            groups.group[g].emplace_back(text);
        }
    return groups;
}

void SlotsFromGroups(const BrowserGroups &groups, char (*slots)[SLOT_WIDTH]) {
    // Highest occupied flat index, or -1 when all groups are empty. Gaps below it get the
    // placeholder and slots above it become empty strings, which is why it must be known before
    // writing starts.
    int last = -1;
    for (int g = 0; g < GROUP_COUNT; ++g)
        for (size_t n = 0; n < groups.group[g].size() && n < GROUP_SLOTS; ++n)
            last = std::max(last, g * GROUP_SLOTS + static_cast<int>(n));
    for (int s = 0; s < SLOT_COUNT; ++s) {
        int g = s / GROUP_SLOTS;
        size_t n = static_cast<size_t>(s % GROUP_SLOTS);
        const char *text = n < groups.group[g].size() ? groups.group[g][n].c_str() : (s < last ? kUnusedSlot : "");
        std::snprintf(slots[s], SLOT_WIDTH, "%s", text);
    }
}

// Returns the index of the address in the group, or -1 if it is empty, too long or the group is
// full. A duplicate yields its existing index, even in a full group. New entries go right after
// the selection, or at the end when the selection is out of range.
int AddAddress(std::vector<std::string> *group, int selected, std::string_view address) {
    if (address.empty() || address.size() > 63) return -1;
    for (size_t i = 0; i < group->size(); ++i)
        if ((*group)[i] == address) return static_cast<int>(i);
    if (group->size() >= GROUP_SLOTS) return -1;
    size_t at = selected >= 0 && static_cast<size_t>(selected) < group->size() ? static_cast<size_t>(selected) + 1
                                                                                 : group->size();
    group->insert(group->begin() + static_cast<long>(at), std::string(address));
    return static_cast<int>(at);
}

// Leaves out untouched on failure. Five digits at most keep the value within 99999, so it cannot
// overflow. Leading zeros vanish: "08080" appends ":8080", while "00080" equals the default 80 and
// appends nothing.
bool HttpAddressWithPort(std::string_view address, std::string_view port, std::string *out) {
    if (port.empty() || port.size() > 5) return false;
    uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    *out = std::string(address);
    if (value != 80) {
        out->push_back(':');
        out->append(std::to_string(value));
    }
    return true;
}

bool QueryDisk(const char *directory, DiskFigures *out) {
    struct statvfs fs {};
    if (!directory || statvfs(directory, &fs) != 0) return false;
    // Block counts are in fragment units; the block size serves only when the fragment size is
    // zero.
    uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    out->total = static_cast<uint64_t>(fs.f_blocks) * unit;
    // Root may use the reserved blocks, other users may not.
    out->available = static_cast<uint64_t>(geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * unit;
    return true;
}

// For a total of 250 and 50 percent, 2 * 50 plus 50 * 50 / 100 gives 125. Results beyond INT32_MAX
// are capped.
int32_t CacheSizeForPercent(uint64_t total, uint32_t percent) {
    if (percent > 100) percent = 100;
    // total / 100 * percent cannot overflow; the remainder keeps small disks exact.
    uint64_t size = total / 100 * percent + total % 100 * percent / 100;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Rounds halves up, so 1 of 200 gives 1 and 199 of 200 already gives 100.
uint32_t PercentForSize(uint64_t total, uint64_t size) {
    if (total == 0) return 0;
    if (size >= total) return 100;
    long double share = static_cast<long double>(size) * 100.0L / static_cast<long double>(total);
    return static_cast<uint32_t>(share + 0.5L);
}

int32_t RoundBitmapSize(int32_t value) {
    if (value < 0) return 0;
    // Adding one first lets 1023 become 1024, while 1022 drops to 0. Widening keeps INT32_MAX + 1
    // from overflowing; that case then falls back to 2147482624, the largest multiple that fits.
    int64_t v = (static_cast<int64_t>(value) + 1) / 1024 * 1024;
    return v > INT32_MAX ? INT32_MAX / 1024 * 1024 : static_cast<int32_t>(v);
}

std::string ResolveCachePath(const char *path, const char *home) {
    char expanded[4096] = "";
    // If expansion fails, the path is used as written; a null path becomes empty and stays empty.
    if (!path || !host_expandVars(path, expanded, sizeof expanded)) std::snprintf(expanded, sizeof expanded, "%s", path ? path : "");
    std::string result = expanded;
    if (!result.empty() && result[0] != '/') {
        std::string base = home && *home ? home : "/";
        if (base.back() != '/') base += '/';
        result = base + result;
    }
    return result;
}

// Each question mark needs exactly one character and case matters, so "ABCDEFGH.DM0" matches only
// in the top directory. FNM_PERIOD keeps names with a leading dot from matching.
bool IsCacheFileName(std::string_view name, bool inZlcache) {
    static const char *const top[] = {"????????.DM?", "????????.A??", "????????.B??"};
    static const char *const zl[] = {"????????.lid", "????????.zlk", "????????.zlf"};
    std::string text(name);
    for (const char *pattern : inZlcache ? zl : top)
        if (fnmatch(pattern, text.c_str(), FNM_PERIOD) == 0) return true;
    return false;
}

namespace {

// Removes the cache files of one open directory; -1 when it cannot be read.
int clearOne(int directoryFd, bool inZlcache) {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
    // stays open.
    int fd = dup(directoryFd);
    if (fd < 0) return -1;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -1;
    }
    int removed = 0;
    while (dirent *entry = readdir(dir)) {
        if (!IsCacheFileName(entry->d_name, inZlcache)) continue;
        struct stat info {};
        // Links are examined themselves, not their targets, so links and directories with matching
        // names are left alone.
        if (fstatat(directoryFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (unlinkat(directoryFd, entry->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

} // namespace

int ClearCacheDirectory(const std::string &directory) {
    int top = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return -1;
    int removed = clearOne(top, false);
    // zlcache must be a directory of its own, never a link to elsewhere.
    int zl = openat(top, "zlcache", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing zlcache is not an error.
    if (zl >= 0) {
        int more = clearOne(zl, true);
        if (more > 0) removed += more;
        close(zl);
    }
    close(top);
    return removed;
}

namespace {

// Vendors sit at depth 1. Cascades whose children would lie deeper than this end up empty and are
// dropped.
constexpr int kMaxMenuDepth = 8;

void addEntries(const SectionReader &read, const std::vector<std::string> &sections, std::set<std::string> *path,
                int depth, std::vector<KeyboardMenuEntry> *out) {
    if (depth > kMaxMenuDepth) return;
    for (const std::string &name : sections) {
        // The set holds only sections now being expanded, which breaks cycles yet lets one section
        // appear under several parents.
        if (path->count(name)) continue;
        auto keys = read(name);
        if (keys.empty()) continue;
        KeyboardMenuEntry entry;
        // The value of the first key decides the kind: "Cascade" makes a submenu whose remaining
        // values name child sections, anything else is the label of a leaf.
        if (strcasecmp(keys[0].second.c_str(), "Cascade") == 0) {
            entry.cascade = true;
            std::vector<std::string> children;
            for (size_t i = 1; i < keys.size(); ++i) {
                if (strcasecmp(keys[i].first.c_str(), "ButtonLabel") == 0)
                    entry.label = keys[i].second;
                else
                    children.push_back(keys[i].second);
            }
            if (entry.label.empty()) entry.label = name;
            path->insert(name);
            addEntries(read, children, path, depth + 1, &entry.children);
            // Must follow the recursion, or later siblings could not use this section again.
            path->erase(name);
            if (entry.children.empty()) continue;
        } else {
            entry.label = keys[0].second;
            for (auto &kv : keys) {
                if (strcasecmp(kv.first.c_str(), "KeyboardMappingFile") == 0) entry.mappingFile = kv.second;
                if (strcasecmp(kv.first.c_str(), "KeyboardDescription") == 0) entry.description = kv.second;
            }
        }
        out->push_back(std::move(entry));
    }
}

} // namespace

std::vector<KeyboardMenuEntry> BuildKeyboardMenu(const SectionReader &read) {
    std::vector<std::string> vendors;
    for (auto &kv : read("Vendors")) vendors.push_back(kv.second);
    // Seeded with the root so that no section can list it as a child.
    std::set<std::string> path{"Vendors"};
    std::vector<KeyboardMenuEntry> menu;
    addEntries(read, vendors, &path, 1, &menu);
    return menu;
}

// Position is the index TableIndex returns, so reordering changes what an index means. Each table
// must fill its declared count, because the lookup passes every entry to strcasecmp.
const char *const kHotkeyKeys[HOTKEY_KEYS] = {"(None)", "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",
                                              "F8",     "F9",  "F10", "F11", "F12", "Tab", "Minus", "Plus"};
const char *const kHotkeyShifts[HOTKEY_SHIFTS] = {"(None)", "Shift", "Ctrl", "Alt", "Alt+Ctrl", "Alt+Shift",
                                                  "Ctrl+Shift"};
const char *const kPassthroughModes[PASSTHROUGH_MODES] = {"Local", "FullScreenOnly", "Remote"};

int TableIndex(const char *const *table, int count, const char *value) {
    if (!value) return -1;
    for (int i = 0; i < count; ++i)
        if (strcasecmp(table[i], value) == 0) return i;
    return -1;
}

// Positions count from zero, so 0 gives "COM1".
std::string ComPortLabel(int position) { return "COM" + std::to_string(position + 1); }

} // namespace qz::ui::settings
