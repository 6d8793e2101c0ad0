// The registry store on a reg.ini in a scratch HOME.
#include "agent/registry_store.h"
#include "agent/registry_settings.h"

#include "config/ini_file.h"
#include "platform/memory.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Members are built in declaration order: the directory first, then HOME and the store path made
// from it. They go in reverse, so the directory outlives the setting that names it.
class Registry : public ::testing::Test {
protected:
    qztest::TempDir home{"qzreg"};
    qztest::ScopedEnv env{"HOME", home.path()};
    std::string store = home.path() + "/.YRAClient/reg.ini";
    void SetUp() override {
        Mem_load(&g_pMemCallTable);
        RegFileReset();
    }
    // gtest runs TearDown before the members are destroyed, so this reset happens while HOME is
    // still the scratch directory.
    void TearDown() override { RegFileReset(); }
    // A set drops the order of the lines, blank lines and repeats, so a comparison fixes which
    // lines exist but not where, and count() gives 0 or 1.
    std::set<std::string> Lines() {
        std::string text;
        qztest::ReadWholeFile(store, &text);
        std::set<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) out.insert(l);
        return out;
    }
};

// Opens the key or makes it. The check is an EXPECT, so after a failure the test goes on with
// whatever k holds, nullptr if the call left it alone.
HKEY Create(uint32_t *disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &k, disposition), 0);
    return k;
}

TEST_F(Registry, CreateSetQueryAndTheFile) {
    HKEY k = nullptr;
    // Opening does not create: a missing key answers 2 and the handle stays null.
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &k), 2);
    EXPECT_EQ(k, nullptr);
    uint32_t disposition = 0;
    k = Create(&disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char *url = "http://srv/Velmar/LMAgent/config.xml";
    // The size passed for a string is 0, yet the query below gets the whole URL back, so the
    // length comes from the terminator.
    ASSERT_EQ(RegSetValueEx(k, "Config URL", 0, REG_SZ, url, 0), 0);
    int32_t six = 6;
    ASSERT_EQ(RegSetValueEx(k, "Refresh Interval Hours", 0, REG_DWORD, &six, 4), 0);
    // A REG_DWORD of 2 bytes is refused with 2 and the type REG_BINARY with 4. Neither may leave a
    // line behind, which the exact comparison of the file below proves.
    EXPECT_EQ(RegSetValueEx(k, "Bad", 0, REG_DWORD, &six, 2), 2);
    EXPECT_EQ(RegSetValueEx(k, "Bin", 0, REG_BINARY, &six, 4), 4);

    // Seen through the same handle before the close, not through another.
    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &other), 2);
    char buf[300];
    uint32_t size = sizeof buf, type = 99;
    ASSERT_EQ(RegQueryValueEx(k, "Config URL", nullptr, &type, buf, &size), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buf, url);
    ASSERT_EQ(RegCloseKey(k), 0);

    // The changes reach the file with the close. The root becomes the prefix "CurrentUser:" of the
    // section name, and each value carries its type before the colon.
    EXPECT_EQ(Lines(), (std::set<std::string>{"[CurrentUser:SOFTWARE\\VELMAR\\Lumesh Agent]",
                                              "Config URL=REG_SZ:http://srv/Velmar/LMAgent/config.xml",
                                              "Refresh Interval Hours=REG_DWORD:6"}));
    struct stat st{};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    k = Create(&disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    size = 0;
    // A null buffer answers 1 and sets the size to the text plus its terminator: 36 characters
    // give 37.
    EXPECT_EQ(RegQueryValueEx(k, "Config URL", nullptr, nullptr, nullptr, &size), 1); // a size query
    EXPECT_EQ(size, std::strlen(url) + 1);
    // With 36 bytes for 37 the answer is again 1, and the marker in buf[0] shows that no part of
    // the text was copied.
    size = static_cast<uint32_t>(std::strlen(url)); // one byte too small
    buf[0] = 'z';
    EXPECT_EQ(RegQueryValueEx(k, "Config URL", nullptr, nullptr, buf, &size), 1);
    EXPECT_EQ(buf[0], 'z');
    int32_t n = 0;
    // A number reports its needed size too: 2 goes in, 4 comes out. The next two queries reuse
    // that 4, so their answers are about the name and not the buffer.
    size = 2;
    EXPECT_EQ(RegQueryValueEx(k, "Refresh Interval Hours", nullptr, nullptr, &n, &size), 1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueEx(k, "Missing", nullptr, nullptr, &n, &size), 2);
    EXPECT_EQ(RegQueryValueEx(k, nullptr, nullptr, nullptr, &n, &size), 3);
    EXPECT_EQ(RegQueryValueEx(k, "Config URL", nullptr, nullptr, &n, nullptr), 3);
    // The delete succeeds through the handle, and the file is looked at only after the close.
    EXPECT_EQ(RegDeleteValue(k, "Config URL"), 0);
    EXPECT_EQ(RegCloseKey(k), 0);
    EXPECT_EQ(Lines().count("Config URL=REG_SZ:http://srv/Velmar/LMAgent/config.xml"), 0u);
}

// Numbers follow C prefixes: 0x10 is 16 and 010 is 8. 99999999999 passes the 32-bit maximum of
// 2147483647 and gives 2. -2147483648 would fit, but is refused as well. A line with no type or no
// value gives 2, and a type other than the number and string types gives 4.
TEST_F(Registry, ValueLinesAsWritten) {
    home.makeDir(".YRAClient");
    home.writeFile(".YRAClient/reg.ini",
                   "[CurrentUser:K]\nhex=REG_DWORD:0x10\noct=REG_DWORD:010\nbig=REG_DWORD:99999999999\n"
                   "min=REG_DWORD:-2147483648\nneg=REG_DWORD:-5\nbin=REG_BINARY:00\nnone=REG_SZ\nempty=\n"
                   "odd=REG_WHAT:1\n");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "K", &k), 0);
    struct Case {
        const char *name;
        int32_t rc, value;
    } cases[] = {{"hex", 0, 16}, {"oct", 0, 8}, {"big", 2, 0}, {"min", 2, 0}, {"neg", 0, -5},
                 {"bin", 4, 0},  {"none", 2, 0}, {"empty", 2, 0}, {"odd", 4, 0}};
    for (const Case &c : cases) {
        int32_t v = 0;
        uint32_t size = 4;
        EXPECT_EQ(RegQueryValueEx(k, c.name, nullptr, nullptr, &v, &size), c.rc) << c.name;
        // The value column counts only for rows that succeed; the zeros in the failing rows are
        // fillers.
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.name;
        }
    }
    RegCloseKey(k);
}

// A value too long for its line is refused and the old one kept; a handle
// that only read writes nothing back over another handle's change.
TEST_F(Registry, LongValuesAndReadOnlyHandles) {
    HKEY k = Create();
    ASSERT_EQ(RegSetValueEx(k, "Config URL", 0, REG_SZ, "old", 0), 0);
    const std::string tooLong(263, 'u');
    EXPECT_EQ(RegSetValueEx(k, "Config URL", 0, REG_SZ, tooLong.c_str(), 0), 2);
    const std::string fits262(262, 'u'); // fits the value limit, not the line with this name
    EXPECT_EQ(RegSetValueEx(k, "Config URL", 0, REG_SZ, fits262.c_str(), 0), 2);
    // "Config URL=REG_SZ:" takes 18 characters, so 251 are left of a 269 character line. The 262
    // above would have made 280.
    const std::string fitsLine(269 - std::strlen("Config URL=REG_SZ:"), 'u');
    ASSERT_EQ(RegCloseKey(k), 0);
    // The key is closed and opened again, so "old" is read from what the close stored and not from
    // the handle that had the refusals.
    k = Create();
    char buf[300];
    uint32_t size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, "Config URL", nullptr, nullptr, buf, &size), 0);
    EXPECT_STREQ(buf, "old");
    ASSERT_EQ(RegSetValueEx(k, "Config URL", 0, REG_SZ, fitsLine.c_str(), 0), 0);

    HKEY reader = nullptr;
    // The reader has to open before k closes, while the new value is not yet in the file. Opened
    // later, it would hold the new value itself and a wrong write-back would go unnoticed.
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &reader), 0);
    ASSERT_EQ(RegCloseKey(k), 0);
    ASSERT_EQ(RegCloseKey(reader), 0); // last close, but it changed nothing
    k = Create();
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, "Config URL", nullptr, nullptr, buf, &size), 0);
    EXPECT_EQ(std::string(buf), fitsLine);
    RegCloseKey(k);
}

// Neither the store nor the rewrite's temporary file is ever readable by
// others: every file the rewrite creates is checked as it is made.
std::vector<std::pair<std::string, mode_t>> g_created;
// Stands in for open() in the store's file calls. The mode is taken from the descriptor straight
// after the open, so a later chmod or rename can't hide a file that was too open at first.
int RecordingOpen(const char *path, int flags, mode_t mode) {
    int fd = ::open(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT)) {
        struct stat st{};
        ::fstat(fd, &st);
        g_created.emplace_back(path, st.st_mode & 0777);
    }
    return fd;
}

TEST_F(Registry, NeverWorldReadable) {
    // With the mask at 0 the kernel removes no bits, so the modes seen are the ones the store
    // asked for.
    const mode_t old = ::umask(0);
    g_created.clear();
    IniFileIo io{RecordingOpen, ::write, ::close};
    IniSetFileIo(&io);
    // The first round makes the key, the next two rewrite a file that already exists, so both ways
    // of writing are recorded.
    for (int i = 0; i < 3; ++i) {
        HKEY k = Create();
        ASSERT_NE(k, nullptr);
        const std::string v = "secret" + std::to_string(i);
        ASSERT_EQ(RegSetValueEx(k, "lastPassword", 0, REG_SZ, v.c_str(), 0), 0);
        ASSERT_EQ(RegCloseKey(k), 0);
    }
    IniSetFileIo(nullptr);
    ::umask(old);
    // Without a recorded file the loop below would pass with nothing checked.
    EXPECT_FALSE(g_created.empty()) << "the rewrite made no temporary file";
    for (const auto &[path, mode] : g_created) EXPECT_EQ(mode & 077, 0u) << path;
    struct stat st{};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat dir{};
    ASSERT_EQ(::stat((home.path() + "/.YRAClient").c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 077, 0u);
    EXPECT_EQ(Lines().count("lastPassword=REG_SZ:secret2"), 1u);
}

} // namespace

namespace {

TEST_F(Registry, SingleSettings) {
    // Nothing is stored yet, so the argument comes back as the default. After the store holds 2,
    // the same call with 3 gives 2.
    EXPECT_EQ(GetViewRegSetting(3), 3);
    EXPECT_FALSE(GetLogoffTQAppsRegSetting());
    ASSERT_TRUE(SetViewRegSetting(2));
    ASSERT_TRUE(SetLMAFolderRegSetting("Tools"));
    HKEY k = Create();
    ASSERT_EQ(RegSetValueEx(k, "lastPassword", 0, REG_SZ, "ABCD", 0), 0);
    int32_t one = 1;
    ASSERT_EQ(RegSetValueEx(k, "LogoffTQApps", 0, REG_DWORD, &one, 4), 0);
    ASSERT_EQ(RegSetValueEx(k, "Login Option", 0, REG_DWORD, &one, 4), 0);
    // Values set through a handle show elsewhere only after its close, so this comes before the
    // getters.
    ASSERT_EQ(RegCloseKey(k), 0);
    EXPECT_EQ(GetViewRegSetting(3), 2);
    EXPECT_EQ(GetLoginOptionRegSetting(0), 1);
    EXPECT_TRUE(GetLogoffTQAppsRegSetting());
    std::string folder;
    EXPECT_TRUE(GetLMAFolderRegSetting(&folder));
    EXPECT_EQ(folder, "Tools");
    // Clearing keeps the line and empties its text; it does not delete the value.
    ASSERT_TRUE(ClearPasswordRegSetting());
    EXPECT_EQ(Lines().count("lastPassword=REG_SZ:"), 1u);
}

} // namespace
