// The settings dialog's rules that need no widget: the server location
// groups and their slots, addresses with ports, the disk cache figures and
// its clearing, the keyboard mapping menu from keyboard.ini, the hotkey and
// COM port tables. Kept apart so that they can be tested without X.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::ui::settings {

// ---------------------------------------------------------------- Server location

enum { GROUP_COUNT = 3, GROUP_SLOTS = 5, SLOT_COUNT = GROUP_COUNT * GROUP_SLOTS, SLOT_WIDTH = 65 };
extern const char kUnusedSlot[]; // "-----"

struct BrowserGroups {
    std::vector<std::string> group[GROUP_COUNT];
};
// The addresses of the stored slots, group by group (empty slots and the
// unused-slot placeholder are no addresses).
BrowserGroups GroupsFromSlots(const char (*slots)[SLOT_WIDTH]);
// Address n of group g goes to slot 5g + n; every unused slot before the
// last used one holds the placeholder; slots after it are empty.
void SlotsFromGroups(const BrowserGroups &groups, char (*slots)[SLOT_WIDTH]);

// Where an address typed into the add box goes in a group whose selected
// position is selected (0-based, -1 none). Result: the position the address
// now has (an address already there is only selected), or -1 when nothing
// changes: a full group, or an address of no or more than 63 characters.
int AddAddress(std::vector<std::string> *group, int selected, std::string_view address);
// An HTTP address as stored: the address, and ":port" unless the port is 80.
// False when the port is not a decimal number from 1 to 65535.
bool HttpAddressWithPort(std::string_view address, std::string_view port, std::string *out);

// ---------------------------------------------------------------- Disk cache

// Sizes of the file system holding a directory, in bytes.
struct DiskFigures {
    uint64_t total = 0;
    uint64_t available = 0; // to this user
};
// statvfs of the directory; false when it cannot be queried.
bool QueryDisk(const char *directory, DiskFigures *out);
// The stored size for a percentage of the total: 64-bit arithmetic, kept
// within the file's signed 32-bit field.
int32_t CacheSizeForPercent(uint64_t total, uint32_t percent);
// The percentage a size (bytes) is of the total, rounded to the nearest
// whole per cent, at most 100.
uint32_t PercentForSize(uint64_t total, uint64_t size);
// The minimum bitmap size as the scale stores it: rounded down to a
// multiple of 1024 after adding 1.
int32_t RoundBitmapSize(int32_t value);
// The cache directory a path names: variables expanded, a relative path
// taken from home (never from the working directory).
std::string ResolveCachePath(const char *path, const char *home);
// The file names the session engine keeps in the cache: "????????.DM?",
// "????????.A??" and "????????.B??" in the directory itself, "????????.lid",
// ".zlk" and ".zlf" in its zlcache directory.
bool IsCacheFileName(std::string_view name, bool inZlcache);
// Removes exactly the cache's own files (regular files only; no link is
// followed, nothing outside the directory and its zlcache is touched).
// Returns the number removed, or -1 when the directory cannot be opened.
int ClearCacheDirectory(const std::string &directory);

// ---------------------------------------------------------------- Keyboard mapping

// One entry of the keyboard mapping menu: a sub-menu (children) or a mapping.
struct KeyboardMenuEntry {
    std::string label;
    bool cascade = false;
    std::vector<KeyboardMenuEntry> children;
    std::string mappingFile, description;
};
// The keys and values of a section in file order; empty when it has none.
using SectionReader = std::function<std::vector<std::pair<std::string, std::string>>(const std::string &section)>;
// The menu built from section "Vendors": a section whose first value is
// "Cascade" becomes a sub-menu labelled by its ButtonLabel, its further keys
// naming more sections; any other section is a mapping labelled by its first
// value. A section already open on the way down, and anything deeper than
// eight levels, is left out, so that a file naming itself cannot recurse.
std::vector<KeyboardMenuEntry> BuildKeyboardMenu(const SectionReader &read);

// ---------------------------------------------------------------- Tables

enum { HOTKEY_KEYS = 16, HOTKEY_SHIFTS = 7, PASSTHROUGH_MODES = 3, COM_PORT_MAX = 32 };
extern const char *const kHotkeyKeys[HOTKEY_KEYS];     // "(None)", "F1".."F12", "Tab", "Minus", "Plus"
extern const char *const kHotkeyShifts[HOTKEY_SHIFTS]; // "(None)", "Shift", "Ctrl", "Alt", ...
extern const char *const kPassthroughModes[PASSTHROUGH_MODES]; // "Local", "FullScreenOnly", "Remote"
// The index of value in a table (letter case ignored); -1 when absent.
int TableIndex(const char *const *table, int count, const char *value);
// Read and write access of a mapped drive: 0, 1, 2, then 0 again.
inline int16_t NextDriveAccess(int16_t access) { return static_cast<int16_t>((access + 1) % 3); }
// "COM1" for position 0.
std::string ComPortLabel(int position);

} // namespace qz::ui::settings
