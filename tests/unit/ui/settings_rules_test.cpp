// The settings dialog's rules, without a display.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/settings_rules.h"

using namespace qz::ui::settings;

namespace {

// Checks the dialog's rules as plain function calls: server address groups and their flat slot
// form, cache sizes and paths, clearing a cache directory, building the keyboard menu, and table
// lookups. Each test makes its own input, so their order does not matter. The cache tests also
// reach outside the process or its memory, through one environment variable and directories under
// the temporary path, and undo this at their end. The keyboard tests hand an in-memory map to the
// menu builder through ReaderOf, in place of a file.
TEST(ServerLocation, SlotsHoldGroupsWithPlaceholdersUpToTheLastAddress) {
    BrowserGroups groups;
    groups.group[2] = {"backup2.example"};
    char slots[SLOT_COUNT][SLOT_WIDTH];
    SlotsFromGroups(groups, slots);
    // Each group owns five slots, so group 2 starts at slot 10. The ten unused slots before it get
    // "-----" and those after the last address stay empty. Reading back drops the placeholders.
    for (int s = 0; s < 10; ++s) EXPECT_STREQ(slots[s], "-----") << s;
    EXPECT_STREQ(slots[10], "backup2.example");
    for (int s = 11; s < SLOT_COUNT; ++s) EXPECT_STREQ(slots[s], "") << s;
    BrowserGroups back = GroupsFromSlots(slots);
    EXPECT_TRUE(back.group[0].empty());
    EXPECT_TRUE(back.group[1].empty());
    EXPECT_EQ(back.group[2], std::vector<std::string>{"backup2.example"});

    // The slots array still holds the first result, so this also checks that old placeholders are
    // overwritten: nothing follows "b", and slot 2 turns from "-----" to empty.
    groups.group[0] = {"a", "b"};
    groups.group[2].clear();
    SlotsFromGroups(groups, slots);
    EXPECT_STREQ(slots[0], "a");
    EXPECT_STREQ(slots[1], "b");
    EXPECT_STREQ(slots[2], "");
}

TEST(ServerLocation, AddingKeepsFiveAndNoDuplicates) {
    std::vector<std::string> group;
    // The result is the index of the address in the group, or -1 when it is refused. A selection
    // of -1 means none, and the address then goes to the end.
    EXPECT_EQ(AddAddress(&group, -1, "one"), 0);
    EXPECT_EQ(AddAddress(&group, 0, "two"), 1);
    EXPECT_EQ(AddAddress(&group, 0, "between"), 1); // after the selected one
    EXPECT_EQ(group, (std::vector<std::string>{"one", "between", "two"}));
    EXPECT_EQ(AddAddress(&group, 2, "one"), 0);      // already there: only selected
    EXPECT_EQ(group.size(), 3u);
    EXPECT_EQ(AddAddress(&group, -1, ""), -1);
    // 63 characters is the longest address accepted; one more is refused and leaves the group as
    // it was.
    EXPECT_EQ(AddAddress(&group, -1, std::string(64, 'x')), -1);
    EXPECT_EQ(AddAddress(&group, -1, std::string(63, 'x')), 3);
    EXPECT_EQ(AddAddress(&group, -1, "five"), 4);
    // The group already holds its five: "one", "between", "two", the 63 x's and "five".
    EXPECT_EQ(AddAddress(&group, -1, "six"), -1);
    EXPECT_EQ(group.size(), 5u);
}

TEST(ServerLocation, HttpPortIsKeptUnlessItIs80) {
    std::string out;
    ASSERT_TRUE(HttpAddressWithPort("web.example", "80", &out));
    EXPECT_EQ(out, "web.example");
    ASSERT_TRUE(HttpAddressWithPort("web.example", "8080", &out));
    EXPECT_EQ(out, "web.example:8080");
    // A port must be all digits and lie in 1 to 65535; "8o" ends in a letter, not a zero.
    for (const char *bad : {"", "0", "65536", "8o", "-1", "123456"}) EXPECT_FALSE(HttpAddressWithPort("h", bad, &out)) << bad;
}

TEST(DiskCache, SizesNeverOverflowTheStoredField) {
    const uint64_t mb = 1ull << 20;
    // 10 % of 10000 MiB is 1,048,576,000 bytes, which still fits a signed 32-bit field; larger
    // results stop at INT32_MAX instead of wrapping.
    EXPECT_EQ(CacheSizeForPercent(10000 * mb, 10), static_cast<int32_t>(1000 * mb));
    // 3 % of 200 GiB is 6 GiB: more than the file's field holds.
    EXPECT_EQ(CacheSizeForPercent(200ull << 30, 3), INT32_MAX);
    EXPECT_EQ(CacheSizeForPercent(0, 50), 0);
    EXPECT_EQ(PercentForSize(10000 * mb, 1000 * mb), 10u);
    // 1050 of 10000 MiB is 10.5 %, which rounds up to 11. A size above the whole disk is held at
    // 100, and a disk size of 0 gives 0.
    EXPECT_EQ(PercentForSize(10000 * mb, 1050 * mb), 11u); // rounded
    EXPECT_EQ(PercentForSize(10000 * mb, 20000 * mb), 100u);
    EXPECT_EQ(PercentForSize(0, 5), 0u);
    EXPECT_EQ(RoundBitmapSize(0), 0);
    EXPECT_EQ(RoundBitmapSize(1023), 1024);
    EXPECT_EQ(RoundBitmapSize(4096), 4096);
    // Sizes go to the nearest power of two: 5000 is 904 away from 4096 but 3192 away from 8192.
    EXPECT_EQ(RoundBitmapSize(5000), 4096);
}

TEST(DiskCache, RelativePathsStartAtHome) {
    EXPECT_EQ(ResolveCachePath("Cache", "/home/u"), "/home/u/Cache");
    EXPECT_EQ(ResolveCachePath("/var/cache/q", "/home/u"), "/var/cache/q");
    setenv("QZ_TEST_CACHE_BASE", "/srv", 1);
    EXPECT_EQ(ResolveCachePath("$QZ_TEST_CACHE_BASE/c", "/home/u"), "/srv/c");
    unsetenv("QZ_TEST_CACHE_BASE");
}

TEST(DiskCache, ClearingRemovesOnlyTheCachesOwnFiles) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directories.
    fs::path dir = fs::temp_directory_path() / ("qz-cache-" + std::to_string(getpid()));
    // A sibling of the cache directory, not a child, so that only following a link could lead the
    // clearing here.
    fs::path outside = dir.string() + "-outside";
    fs::create_directories(dir / "zlcache");
    fs::create_directories(outside);
    auto touch = [](const fs::path &p) { std::ofstream(p) << "x"; };
    // The flag says whether clearing must remove the file. The names marked false each miss by one
    // thing: a stem of seven or nine characters instead of eight, a good name in the wrong one of
    // the two directories, or another extension.
    std::map<std::string, bool> files = {
        {"ABCDEFGH.DM1", true},  {"12345678.A01", true},    {"12345678.BXY", true},   {"zlcache/ABCDEFGH.lid", true},
        {"zlcache/ABCDEFGH.zlk", true}, {"zlcache/ABCDEFGH.zlf", true},
        {"ABCDEFG.DM1", false},  {"ABCDEFGHI.DM1", false},  {"ABCDEFGH.lid", false},  {"zlcache/ABCDEFGH.DM1", false},
        {"notes.txt", false},    {"ABCDEFGH.C01", false},
    };
    for (auto &f : files) touch(dir / f.first);
    // A link with a cache file's name, pointing outside, is not followed.
    touch(outside / "victim");
    fs::create_symlink(outside / "victim", dir / "LINKLINK.DM1");
    // A directory with a cache file's name must stay as well; only regular files count.
    fs::create_directory(dir / "DIRDIRDI.DM1");
    // Six is the number of entries marked true above; the link and the directory are not counted.
    EXPECT_EQ(ClearCacheDirectory(dir.string()), 6);
    for (auto &f : files) EXPECT_EQ(!fs::exists(dir / f.first), f.second) << f.first;
    EXPECT_TRUE(fs::exists(outside / "victim"));
    EXPECT_TRUE(fs::is_symlink(dir / "LINKLINK.DM1"));
    EXPECT_TRUE(fs::is_directory(dir / "DIRDIRDI.DM1"));
    // zlcache itself a link elsewhere: nothing there is touched.
    fs::remove_all(dir / "zlcache");
    touch(outside / "ABCDEFGH.lid");
    fs::create_directory_symlink(outside, dir / "zlcache");
    // 0 means the directory was read but nothing in it was removed, while -1 below means it could
    // not be read at all.
    EXPECT_EQ(ClearCacheDirectory(dir.string()), 0);
    EXPECT_TRUE(fs::exists(outside / "ABCDEFGH.lid"));
    EXPECT_EQ(ClearCacheDirectory((dir / "missing").string()), -1);
    fs::remove_all(dir);
    fs::remove_all(outside);
}

using Sections = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// The reader keeps a reference to the map, so the map must outlive it. A section that does not
// exist reads as an empty list.
SectionReader ReaderOf(const Sections &sections) {
    return [&sections](const std::string &name) {
        auto it = sections.find(name);
        return it == sections.end() ? std::vector<std::pair<std::string, std::string>>() : it->second;
    };
}

TEST(KeyboardMenu, CascadesAndMappingsFromTheFile) {
    // The value of a line, not its key, names the next section: "a" leads to PC101. "Gone" points
    // to a section that is not there, so the menu has two entries, not three.
    Sections ini = {
        {"Vendors", {{"PC", "PC"}, {"Term", "Term"}, {"Gone", "Nowhere"}}},
        {"PC", {{"Type", "Cascade"}, {"ButtonLabel", "PC keyboards"}, {"a", "PC101"}}},
        {"PC101", {{"Label", "PC 101 keys"}, {"KeyboardMappingFile", "pc101.kbd"}, {"KeyboardDescription", "US 101"}}},
        {"Term", {{"Label", "VT220"}, {"KeyboardMappingFile", "vt.kbd"}, {"KeyboardDescription", "Terminal"}}},
    };
    auto menu = BuildKeyboardMenu(ReaderOf(ini));
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_TRUE(menu[0].cascade);
    EXPECT_EQ(menu[0].label, "PC keyboards");
    ASSERT_EQ(menu[0].children.size(), 1u);
    EXPECT_EQ(menu[0].children[0].label, "PC 101 keys");
    EXPECT_EQ(menu[0].children[0].mappingFile, "pc101.kbd");
    EXPECT_EQ(menu[1].description, "Terminal");
}

TEST(KeyboardMenu, ACyclicOrEndlesslyDeepFileEndsAndKeepsTheRest) {
    // A and B list each other, which would recurse without end if the builder did not notice a
    // section it is already inside. T appears under both and must survive in each.
    Sections ini = {
        {"Vendors", {{"A", "A"}, {"T", "T"}}},
        {"A", {{"Type", "Cascade"}, {"ButtonLabel", "A"}, {"b", "B"}, {"t", "T"}}},
        {"B", {{"Type", "Cascade"}, {"ButtonLabel", "B"}, {"a", "A"}, {"t", "T"}}},
        {"T", {{"Label", "Leaf"}}},
    };
    for (int i = 0; i < 20; ++i) // a chain deeper than any menu should be
        ini["D" + std::to_string(i)] = {{"Type", "Cascade"}, {"x", "D" + std::to_string(i + 1)}, {"t", "T"}};
    ini["Vendors"].push_back({"D", "D0"});
    auto menu = BuildKeyboardMenu(ReaderOf(ini));
    ASSERT_EQ(menu.size(), 3u);
    ASSERT_EQ(menu[0].children.size(), 2u);                // B (whose A is left out) and T
    EXPECT_EQ(menu[0].children[0].children.size(), 1u);    // only T
    int depth = 0;
    // Follows the first child down. "x" stands before "t" in each section, so that child is the
    // next D until the builder cuts the chain; then it is the leaf T, which ends the loop.
    for (const KeyboardMenuEntry *e = &menu[2]; e->cascade && !e->children.empty(); e = &e->children[0]) ++depth;
    EXPECT_LE(depth, 8);
}

TEST(Tables, LookupsIgnoreCaseAndAccessCycles) {
    EXPECT_EQ(TableIndex(kHotkeyKeys, HOTKEY_KEYS, "f12"), 12);
    EXPECT_EQ(TableIndex(kHotkeyShifts, HOTKEY_SHIFTS, "Ctrl+Shift"), 6);
    EXPECT_EQ(TableIndex(kPassthroughModes, PASSTHROUGH_MODES, "remote"), 2);
    EXPECT_EQ(TableIndex(kHotkeyKeys, HOTKEY_KEYS, "F13"), -1);
    int16_t a = 0;
    // Three steps from 0 lead back to 0.
    for (int i = 0; i < 3; ++i) a = NextDriveAccess(a);
    EXPECT_EQ(a, 0);
    // Ports are counted from 0 but labelled from 1.
    EXPECT_EQ(ComPortLabel(31), "COM32");
}

} // namespace
