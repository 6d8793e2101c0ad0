// What keeps saves from losing or exposing data: the file lock, a rewrite
// that a crash at any point leaves wholly old or wholly new, and the refusal
// to write files and links of another user.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_lock.h"
#include "config/profile_section.h"
#include "config_test_support.h"
#include "support/child_process.h"

using namespace cfgtest;

namespace {

// Serves as both user and group id. The tests that use it run as root, so it differs from the user
// running them.
constexpr uid_t kOtherUser = 65534;

class IniSafety : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        file_ = Path("appsrv.ini");
    }
    void TearDown() override {
        // The lock wait and the table of calls belong to the process, not to the fixture, so a
        // test that stops at an ASSERT would otherwise hand them on to the next one.
        qz::config::IniLockSetWait(-1);
        IniSetFileIo(nullptr);
        ConfigTest::TearDown();
    }
    // Loads section, sets key, writes it back: the read-modify-write of a save.
    bool SetKey(const char *section, const char *key, const char *value, const std::string &path = "") {
        const std::string &p = path.empty() ? file_ : path;
        // The lock is taken before the load and held until after the write. If two writers both
        // loaded first, the later one would write back a section without the key of the earlier
        // one.
        qz::config::IniFileLock lock(p.c_str());
        if (!lock.Held()) return false;
        IniSection *s = LoadINIFileSection(p.c_str(), section, 0);
        // A missing section is created, so the same call serves for adding a section. A file that
        // cannot be read also comes this way, and then the write has to refuse.
        if (!s) s = CreateEmptyIniSection(section);
        // A failed AddSectionKey stops here, before the file is touched.
        bool ok = AddSectionKey(s, key, value) == 0 && WriteSectionsToIniFile(p.c_str(), &s, 1);
        FreeSection(s);
        return ok;
    }
    std::string file_;
};

// --- the lock ---------------------------------------------------------------

TEST_F(IniSafety, TwentyConcurrentWritersKeepEveryChange) {
    WriteFile(file_, "[S]\nfirst=1\n");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 20; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // read returns 0 only when no write end is left open, so each child must close the
            // copy it inherited. The parent's close after the loop then releases them together.
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(3); // all start together when the pipe closes
            std::string key = "K" + std::to_string(i);
            // _exit skips the destructors and exit handlers, so a child cannot tear down the
            // directory that the others still use.
            _exit(SetKey("S", key.c_str(), "v") ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    IniSection *s = LoadINIFileSection(file_.c_str(), "S", 0);
    ASSERT_NE(s, nullptr);
    // A lost update leaves no error behind, just a missing key, so each of the 20 is looked up by
    // name.
    for (int i = 0; i < 20; ++i) {
        std::string key(1, 'K');
        key.append(std::to_string(i));
        EXPECT_GE(bGetKeyOffsetInSection(s->body, key.c_str()), 0) << key << " was lost";
    }
    EXPECT_GE(bGetKeyOffsetInSection(s->body, "first"), 0);
    FreeSection(s);
}

TEST_F(IniSafety, TheLockIsReentrantAndPrivate) {
    WriteFile(file_, "[S]\na=1\n");
    qz::config::IniLockSetWait(0); // a second flock of our own would fail at once
    // With no umask in the way, the 0600 checked below must come from the mode the lock file is
    // created with.
    mode_t old = umask(0);
    {
        qz::config::IniFileLock outer(file_.c_str());
        ASSERT_TRUE(outer.Held());
        // SetKey locks the file again, and the write inside it once more, so a lock is held up to
        // three deep here. The inner ones must not release it when they end.
        EXPECT_TRUE(SetKey("S", "b", "2")) << "a save inside a held lock must not wait for itself";
        IniSection *t = CreateEmptyIniSection("T");
        EXPECT_TRUE(WriteSectionsToIniFile(file_.c_str(), &t, 1));
        FreeSection(t);
        // Another process cannot have it meanwhile, and a forked child does
        // not inherit it.
        std::string child = qztest::RunCheckInChild([&]() -> std::string {
            // The child starts with a copy of the parent's list, and the count below must cover
            // its own reports alone.
            ClearReports();
            qz::config::IniLockSetWait(50);
            if (SetKey("S", "c", "3")) return "the lock was taken twice";
            if (CountReports(E_CANNOT_LOCK_INI_FILE) != 1) return "no lock report";
            if (Reports()[0].text1 != file_) return "the report names " + Reports()[0].text1;
            return "";
        });
        EXPECT_EQ(child, "");
    }
    umask(old);
    // Both saves made under the lock are there, while the child's c=3 is not. The newest key
    // stands first in its section.
    EXPECT_EQ(ReadFile(file_), "[S]\nb=2\na=1\n[T]\n\n");
    struct stat st;
    ASSERT_EQ(stat((file_ + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(SetKey("S", "c", "3")) << "released at the end of its scope";
}

TEST_F(IniSafety, AWriterThatCannotLockChangesNothing) {
    const std::string before = "[S]\na=1\n";
    WriteFile(file_, before);
    int holder = open((file_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    // An flock belongs to the open file, not to the process, so this descriptor shuts out the code
    // under test even though both run in one process.
    ASSERT_EQ(flock(holder, LOCK_EX), 0); // another program in the middle of a save
    qz::config::IniLockSetWait(100);
    EXPECT_FALSE(SetKey("S", "b", "2"));
    IniSection *t = CreateEmptyIniSection("T");
    EXPECT_FALSE(WriteSectionsToIniFile(file_.c_str(), &t, 1));
    EXPECT_FALSE(DeleteSectionofIniFile(file_.c_str(), "S"));
    // One report for each refused call: SetKey stops at its own lock and never gets to the write,
    // which would have added another.
    EXPECT_EQ(CountReports(E_CANNOT_LOCK_INI_FILE), 3);
    EXPECT_EQ(Reports()[0].flags, 4);
    EXPECT_EQ(ReadFile(file_), before);
    // Closing the only descriptor of that open file releases the lock, and the same write now
    // succeeds with the same section.
    close(holder);
    EXPECT_TRUE(WriteSectionsToIniFile(file_.c_str(), &t, 1));
    FreeSection(t);
}

// --- a crash at any point of a save -------------------------------------------

int g_callsLeft = 0; // the call at which the process dies

void Step() {
    // Death comes just before the counted call: with 1 the first call is never made. _exit runs no
    // cleanup, so files are left as a crash would leave them. A count that starts at 0 goes
    // negative and never triggers.
    if (--g_callsLeft == 0) _exit(42);
}
int CountedOpen(const char *p, int f, mode_t m) { return Step(), open(p, f, m); }
ssize_t CountedWrite(int fd, const void *d, size_t n) {
    Step();
    // Every write lands in two parts, so that death can come between them.
    if (n > 1) {
        // For 5 bytes this writes 2 and then 3, and the sum 5 goes back, so the caller sees one
        // complete write. Such a write counts as two calls, and a death at the second leaves just
        // the first part in the file.
        ssize_t first = write(fd, d, n / 2);
        if (first <= 0) return first;
        Step();
        ssize_t second = write(fd, static_cast<const char *>(d) + first, n - static_cast<size_t>(first));
        return second < 0 ? second : first + second;
    }
    return write(fd, d, n);
}
int CountedClose(int fd) { return Step(), close(fd); }
int CountedSync(int fd) { return Step(), fsync(fd); }
int CountedRename(const char *a, const char *b) { return Step(), rename(a, b); }
int CountedUnlink(const char *p) { return Step(), unlink(p); }
int CountedTruncate(int fd, off_t n) { return Step(), ftruncate(fd, n); }
int CountedChmod(int fd, mode_t m) { return Step(), fchmod(fd, m); }
int CountedChown(int fd, uid_t u, gid_t g) { return Step(), fchown(fd, u, g); }

TEST_F(IniSafety, ACrashAtAnyCallLeavesTheOldOrTheNewFile) {
    const std::string before = "; hand-made\r\n[S]\r\nPassword=1234abcd\r\n[T]\r\nt=" + std::string(5000, 'x') + "\r\n";
    const std::string after = "; hand-made\r\n[S]\r\nb=2\r\nPassword=1234abcd\r\n[T]\r\nt=" + std::string(5000, 'x') + "\r\n";
    int step = 1;
    // Round k lets the save die at its call k. The loop ends with the first round that no longer
    // reaches its count, so a save making N calls is tried at each of them and finishes in round N
    // + 1.
    for (;; ++step) {
        WriteFile(file_, before);
        ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            IniFileIo io = {CountedOpen,  CountedWrite,    CountedClose, CountedSync, CountedRename,
                            CountedUnlink, CountedTruncate, CountedChmod, CountedChown};
            g_callsLeft = step;
            // Installed in the child alone, so the parent's own save further down uses the real
            // calls and is not counted.
            IniSetFileIo(&io);
            _exit(SetKey("S", "b", "2") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        std::string now = ReadFile(file_);
        // Comparing with both whole texts rules out a mixture, such as the new key with a cut-off
        // T section.
        ASSERT_TRUE(now == before || now == after) << "after a death at call " << step << " the file holds:\n" << now;
        struct stat st;
        ASSERT_EQ(stat(file_.c_str(), &st), 0);
        // The mode must be right in the new file too, so it has to be set before the rename: a
        // death right after it would otherwise leave the file at 0600.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "call " << step;
        // 42 is the exit code of Step. Any other code means the save ran to its end, so it must be
        // 0 and the new text must be in place.
        if (WEXITSTATUS(status) != 42) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(now, after);
            break;
        }
        // Whatever the dead save left behind, the next one succeeds and
        // leaves nothing but the file and its lock.
        ASSERT_TRUE(SetKey("S", "c", "3")) << "call " << step;
        ASSERT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock"}).empty()) << "call " << step;
    }
    EXPECT_GT(step, 100) << "the stale-file sweep, the temporary file, the rename and the sync all count";
}

// --- files and links of another user --------------------------------------------

TEST_F(IniSafety, FilesAndLinksOfAnotherUserAreNotWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const std::string before = "[S]\na=1\n";
    WriteFile(file_, before);
    ASSERT_EQ(chown(file_.c_str(), kOtherUser, kOtherUser), 0);
    // Root could write this file in spite of its owner, so the refusal has to come from a check of
    // the owner and not from the system.
    EXPECT_FALSE(SetKey("S", "b", "2"));
    ASSERT_EQ(CountReports(E_CANNOT_WRITE_INI_FILE), 1);
    EXPECT_EQ(Reports()[0].text2, "it belongs to another user");
    EXPECT_EQ(ReadFile(file_), before);

    // A link of another user to our own file.
    const std::string mine = Path("mine.ini");
    const std::string link = Path("link.ini");
    WriteFile(mine, before);
    ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link. chown would follow it and give away mine.ini, which is
    // the first case over again.
    ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    ClearReports();
    EXPECT_FALSE(SetKey("S", "b", "2", link));
    ASSERT_EQ(CountReports(E_CANNOT_WRITE_INI_FILE), 1);
    EXPECT_NE(Reports()[0].text2.find("symbolic link"), std::string::npos);
    EXPECT_EQ(ReadFile(mine), before);
}

TEST_F(IniSafety, OurLinkLeadsTheSaveToItsTarget) {
    const std::string elsewhere = Path("kept-elsewhere.ini");
    WriteFile(elsewhere, "[S]\na=1\n");
    ASSERT_EQ(symlink("kept-elsewhere.ini", file_.c_str()), 0);
    EXPECT_TRUE(SetKey("S", "b", "2"));
    struct stat st;
    ASSERT_EQ(lstat(file_.c_str(), &st), 0);
    // A rename onto the link's own name would have replaced the link by a regular file and left
    // the target as it was.
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(ReadFile(elsewhere), "[S]\nb=2\na=1\n");
    // The lock stands beside the target and not beside the link, so a save through the link and
    // one straight to the file exclude each other.
    EXPECT_TRUE(OtherFiles({"appsrv.ini", "kept-elsewhere.ini", "kept-elsewhere.ini.lock"}).empty());
}

// The administrator's file, writable by us: a rename would take it over, so
// it is written in place, and never made longer before the new text is in.
std::string g_target;
ssize_t CheckedWrite(int fd, const void *d, size_t n) {
    struct stat byFd, byPath;
    // Equal inode numbers show that this write goes to the target itself. The file is then read
    // just before the write: one that had been lengthened ahead of its text would hold NUL bytes
    // in the gap.
    if (fstat(fd, &byFd) == 0 && stat(g_target.c_str(), &byPath) == 0 && byFd.st_ino == byPath.st_ino) {
        std::string now = ReadFile(g_target);
        if (now.find('\0') != std::string::npos) _exit(5);
    }
    return write(fd, d, n);
}

TEST_F(IniSafety, TheAdministratorsFileIsRewrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string before = "[S]\na=1\n";
    WriteFile(file_, before);
    ASSERT_EQ(chmod(file_.c_str(), 0666), 0);
    // The other user must be able to create the lock file next to the INI file, which takes write
    // permission on the directory.
    ASSERT_EQ(chmod(dir_->path().c_str(), 0777), 0);
    struct stat was;
    ASSERT_EQ(stat(file_.c_str(), &was), 0);
    g_target = file_;
    std::string child = qztest::RunCheckInChild([&]() -> std::string {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it.
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return "cannot become another user";
        IniFileIo io = {};
        io.write = CheckedWrite;
        IniSetFileIo(&io);
        // The 300-byte value makes the new text much longer than the old 8 bytes, so the file has
        // to grow, which is the case CheckedWrite watches.
        return SetKey("S", "longer", std::string(300, 'v').c_str()) ? "" : "the save failed";
    });
    EXPECT_EQ(child, "");
    struct stat now;
    ASSERT_EQ(stat(file_.c_str(), &now), 0);
    // A renamed temporary file would bring a new inode, owned by the user who saved. The same
    // inode and owner 0 show that the text was written into the existing file.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(now.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFile(file_), "[S]\nlonger=" + std::string(300, 'v') + "\na=1\n");
}

} // namespace
