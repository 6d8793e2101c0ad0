/*
 * Checks where the configuration files are looked for and how the installation root is found. The
 * fixture builds a small installation and a home directory inside a temporary directory and points
 * HOME at the latter. A .server file in the installation's config directory turns it into a shared
 * one, for which LocateConfigFile answers with a path under the user's .YRAClient directory and
 * copies the installation's file there if the user has none. Tests write that marker before their
 * first call to LocateConfigFile.
 */
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readAll(const std::string &path) {
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next step reads it. Existing content is replaced.
void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

struct ConfigPathsTest : ::testing::Test {
    std::string dir, root, home;
    std::unique_ptr<qztest::TempDir> tmp;
    std::optional<qztest::ScopedEnv> homeEnv;
    void SetUp() override {
        Mem_load(nullptr);
        tmp = std::make_unique<qztest::TempDir>("qzpaths");
        dir = tmp->path();
        ASSERT_FALSE(dir.empty());
        root = dir + "/root";
        home = dir + "/home";
        mkdir(root.c_str(), 0755);
        mkdir((root + "/config").c_str(), 0755);
        mkdir(home.c_str(), 0755);
        writeFile(root + "/config/qzclient.ini", "[QZClient]\nA=1\n");
        writeFile(root + "/config/appsrv.ini", "[ApplicationServers]\n");
        homeEnv.emplace("HOME", home);
        std::memset(&CSMconfig, 0, sizeof CSMconfig);
        // Some tests run as a shared installation and others not, so the kind must not carry over
        // from the test before.
        CSMResetInstallKind();
    }
    void TearDown() override {
        // The override of HOME ends before the directory it points to is removed.
        homeEnv.reset();
        ASSERT_TRUE(tmp->remove());
    }
};

TEST_F(ConfigPathsTest, SingleUserInstallationUsesItsOwnFiles) {
    char buf[CSM_PATH_BUFFER];
    EXPECT_EQ(std::string(LocateConfigFile(buf, "appsrv.ini", root.c_str())), root + "/config/appsrv.ini");
    // The user's directory must not even be created for a single-user installation.
    EXPECT_NE(access((home + "/.YRAClient").c_str(), F_OK), 0);
}

TEST_F(ConfigPathsTest, SharedInstallationMakesPrivateCopiesOnce) {
    writeFile(root + "/config/.server", "");
    // Under umask 022 a file created with the usual 0666 would end up as 0644, so finding 0600
    // shows that the copy is made private by the code itself.
    mode_t old = umask(022);
    char buf[CSM_PATH_BUFFER];
    std::string user = home + "/.YRAClient/appsrv.ini";
    EXPECT_EQ(std::string(LocateConfigFile(buf, "appsrv.ini", root.c_str())), user);
    struct stat st;
    ASSERT_EQ(stat(user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readAll(user), "[ApplicationServers]\n");
    // The user's copy is kept from now on, whatever the installation holds.
    writeFile(user, "[ApplicationServers]\nmine=\n");
    EXPECT_EQ(std::string(LocateConfigFile(buf, "appsrv.ini", root.c_str())), user);
    EXPECT_EQ(readAll(user), "[ApplicationServers]\nmine=\n");
    // Nothing but the copies is left in the directory.
    std::string listing = "ls -A '" + home + "/.YRAClient' > '" + dir + "/ls'";
    // With -A the listing shows dot files too, so a left-over temporary file could not hide. The
    // listing is written outside the directory it describes.
    ASSERT_EQ(system(listing.c_str()), 0);
    EXPECT_EQ(readAll(dir + "/ls"), "appsrv.ini\n");
    umask(old);
}

// With umask 000 the directory would be world-writable, and another user
// could plant the file a later save writes passwords into.
TEST_F(ConfigPathsTest, UserDirectoryIsPrivateWhateverTheUmask) {
    writeFile(root + "/config/.server", "");
    std::string userDir = home + "/.YRAClient";
    char buf[CSM_PATH_BUFFER];
    // Mask 0000 removes no permission at all. Mask 0222 takes the owner's write bit, so a plain
    // mkdir with 0700 would give 0500, and an ordinary user could not create the copy in it.
    for (mode_t mask : {0000, 0222}) {
        mode_t old = umask(mask);
        LocateConfigFile(buf, "appsrv.ini", root.c_str());
        umask(old);
        struct stat st;
        ASSERT_EQ(stat(userDir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << mask;
        ASSERT_EQ(stat((userDir + "/appsrv.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << "umask " << mask;
        // The directory is removed so that the next mask is tested on a newly created one.
        std::string clean = "rm -rf '" + userDir + "'";
        ASSERT_EQ(system(clean.c_str()), 0);
    }
    // One left world-writable by an earlier version is closed.
    ASSERT_EQ(mkdir(userDir.c_str(), 0700), 0);
    // The mode is set with chmod because the umask does not touch it; mkdir with 0777 under umask
    // 022 would give only 0755.
    ASSERT_EQ(chmod(userDir.c_str(), 0777), 0);
    writeFile(userDir + "/appsrv.ini", "[ApplicationServers]\n");
    LocateConfigFile(buf, "appsrv.ini", root.c_str());
    struct stat st;
    ASSERT_EQ(stat(userDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A FIFO in place of the installation's copy would block the copy for ever.
TEST_F(ConfigPathsTest, AnInstallationCopyThatIsNoFileIsNotCopied) {
    writeFile(root + "/config/.server", "");
    // The regular file must go first, since mkfifo fails on a name that exists.
    ASSERT_EQ(unlink((root + "/config/qzclient.ini").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/config/qzclient.ini").c_str(), 0644), 0);
    char buf[CSM_PATH_BUFFER];
    std::string user = home + "/.YRAClient/qzclient.ini";
    EXPECT_EQ(std::string(LocateConfigFile(buf, "qzclient.ini", root.c_str())), user);
    EXPECT_NE(access(user.c_str(), F_OK), 0);
}

// The caller still gets the path in the user's directory, although nothing exists there, and has
// to cope with a missing file.
TEST_F(ConfigPathsTest, SharedInstallationWithoutACopyMakesNoFile) {
    writeFile(root + "/config/.server", "");
    char buf[CSM_PATH_BUFFER];
    std::string user = home + "/.YRAClient/missing.ini";
    EXPECT_EQ(std::string(LocateConfigFile(buf, "missing.ini", root.c_str())), user);
    EXPECT_NE(access(user.c_str(), F_OK), 0);
}

TEST_F(ConfigPathsTest, OverlongPathsAreRefusedNotCut) {
    std::string longRoot = root + "/" + std::string(300, 'r');
    char buf[CSM_PATH_BUFFER];
    // The result is an empty string because a shortened path could name some other file.
    EXPECT_STREQ(LocateConfigFile(buf, "qzclient.ini", longRoot.c_str()), "");
}

TEST_F(ConfigPathsTest, FixedPathsAndConnectionFileOverride) {
    CSMconfig.installationRoot = const_cast<char *>(root.c_str());
    char buf[CSM_PATH_BUFFER];
    EXPECT_EQ(std::string(HostCSMGetProtocolPathname(buf)), root + "/config/module.ini");
    EXPECT_EQ(std::string(HostCSMGetKeybdPathname(buf)), root + "/keyboard/keyboard.ini");
    EXPECT_EQ(std::string(HostCSMGetConnectionPathname(buf)), root + "/config/appsrv.ini");
    CSMconfig.connectionFile = const_cast<char *>("/tmp/conn.yra");
    // A connection file set in CSMconfig is returned as it stands and takes the place of the
    // installation's appsrv.ini.
    EXPECT_STREQ(HostCSMGetConnectionPathname(buf), "/tmp/conn.yra");
    EXPECT_EQ(HostCSMGetDescription(buf), nullptr);
    // Without a description the result is null, and the buffer is still made an empty string.
    EXPECT_STREQ(buf, "");
    // The structure only borrowed the characters of root, which go away with the fixture, so no
    // pointer to them may stay behind.
    std::memset(&CSMconfig, 0, sizeof CSMconfig);
}

// A YRAROOT that is already set wins; otherwise the program's own directory is taken if Qzyra lies
// beside it, and the fixed fallback if not. The root found is also stored in YRAROOT, so the
// variable has to be unset before each new search or the earlier answer would come back.
TEST_F(ConfigPathsTest, InstallationRootDiscovery) {
    char buf[CSM_PATH_BUFFER];
    std::string prog = root + "/qzcmgr";
    writeFile(prog, "");
    unsetenv("YRAROOT");
    // Without the engine's resource file beside the program: the fallback.
    EXPECT_STREQ(setInitialYRARoot(prog.c_str(), buf, sizeof buf), "/usr/lib/YRAClient");
    EXPECT_STREQ(getenv("YRAROOT"), "/usr/lib/YRAClient");
    unsetenv("YRAROOT");
    writeFile(root + "/Qzyra", "");
    EXPECT_EQ(std::string(setInitialYRARoot(prog.c_str(), buf, sizeof buf)), root);
    EXPECT_EQ(std::string(getenv("YRAROOT")), root);
    setenv("YRAROOT", "/elsewhere", 1);
    // Qzyra still lies beside the program here, so this shows that the variable comes first.
    EXPECT_STREQ(setInitialYRARoot(prog.c_str(), buf, sizeof buf), "/elsewhere");
    // A program that cannot be found gives no root and sets nothing.
    unsetenv("YRAROOT");
    EXPECT_STREQ(setInitialYRARoot("no-such-program-qz", buf, sizeof buf), "");
    EXPECT_EQ(getenv("YRAROOT"), nullptr);
}

} // namespace
