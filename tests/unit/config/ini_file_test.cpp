/*
 * These tests write an INI file, load a section, change it and save it, then compare the whole
 * file byte for byte, so that damage to unrelated lines shows as well. A loaded section is held in
 * UTF-8 as a run of NUL-ended lines closed by an empty one, and the caller frees it with
 * FreeSection. To see or break single system calls, a test installs its own functions through
 * IniSetFileIo and takes them out again before it checks results. After many saves OtherFiles
 * confirms that nothing but the file and its lock is left in the directory.
 */
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/profile_file.h"
#include "config/profile_section.h"
#include "config_test_support.h"

using namespace cfgtest;

namespace {

// At 300 characters, the line would not fit a 256-byte buffer.
const std::string kLong(300, 'L');

// A file with everything a rewrite must keep; `text` is a non-ASCII word in
// the locale's encoding.
std::string Fixture(const std::string &text) {
    // Each line sets a trap: a header with blanks inside the brackets, blanks around "=", a line
    // of white space, a nameless "[]" and a second QZClient section whose Port must stay 9. The
    // caller's text appears in a key, a value and a section name.
    return "; written by hand\r\n"
           "Version=1\r\n"
           "\r\n"
           "[ApplicationServers]\r\n"
           "Caf" + text + "=\r\n"
           "\r\n"
           "[ QZClient ]\r\n"
           "; keep me\r\n"
           "Drive=" + text + "\r\n"
           "\r\n"
           "Port = 1494 \r\n"
           "  \t\r\n"
           "Long=" + kLong + "\r\n"
           "[]\r\n"
           "orphan=1\r\n"
           "[QZClient]\r\n"
           "Port=9\r\n"
           "[" + text + "]\r\n"
           "Other=" + kLong + "\r\n";
}

std::string Replace(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    // Replaces the first match only. If there is none, the returned message matches no file, so a
    // mistake in the fixture shows up as a failed comparison.
    return at == std::string::npos ? "<" + from + " not found>" : s.replace(at, from.size(), to);
}

// Loads QZClient, sets one existing key, writes it back, and compares bytes,
// mode and group.
std::string RewriteOneKey(const std::string &path, const std::string &text) {
    std::string original = Fixture(text);
    WriteFile(path, original);
    if (chmod(path.c_str(), 0640) != 0) return "cannot prepare the file";
    // Root can give the file a group that differs from its own, which shows whether the save
    // restores it. Other users are limited to their own group.
    gid_t group = geteuid() == 0 ? 4321 : getegid();
    if (chown(path.c_str(), geteuid(), group) != 0) return "cannot prepare the file";
    struct stat after;
    IniSection *s = LoadINIFileSection(path.c_str(), "QZClient", 0);
    if (!s) return "QZClient not found";
    // The key is found as "Port" despite the letter case, but written with the caller's spelling
    // and without the blanks: "Port = 1494 " becomes "PORT=2598".
    int rc = AddSectionKey(s, "PORT", "2598");
    bool ok = WriteSectionsToIniFile(path.c_str(), &s, 1);
    // The section is freed before the results are looked at, so the early returns below do not
    // leak it.
    FreeSection(s);
    if (rc != 0 || !ok) return "rewrite failed";
    std::string expected = Replace(original, "Port = 1494 \r\n", "PORT=2598\r\n");
    std::string got = ReadFile(path);
    if (got != expected) return "got:\n" + got + "\nexpected:\n" + expected;
    stat(path.c_str(), &after);
    if (after.st_uid != geteuid() || after.st_gid != group || (after.st_mode & 07777) != 0640)
        return "owner or mode changed";
    return "";
}

class IniFile : public ConfigTest {
protected:
    void SetUp() override {
        // The base class must come first, because Path aborts while there is no directory.
        ConfigTest::SetUp();
        file_ = Path("appsrv.ini");
    }
    std::string file_;
};

TEST_F(IniFile, RewritingOneKeyChangesThatLineOnly) {
    // RewriteOneKey writes its fixture anew, so the three locales can share one file name although
    // the children leave their result in it.
    EXPECT_EQ("", InLocale("en_US.ISO-8859-1", [&] { return RewriteOneKey(file_, "\xe9t\xe9"); }));
    EXPECT_EQ("", InLocale("ja_JP.EUC-JP", [&] { return RewriteOneKey(file_, "\xc6\xfc\xcb\xdc"); }));
    EXPECT_EQ("", InLocale("en_US.UTF-8", [&] { return RewriteOneKey(file_, "\xc3\xa9t\xc3\xa9"); }));
}

TEST_F(IniFile, NonAsciiSectionNamesAreFoundAndKept) {
    EXPECT_EQ("", InLocale("ja_JP.EUC-JP", [&]() -> std::string {
                  const std::string name = "\xc6\xfc\xcb\xdc"; // 日本 in EUC-JP
                  WriteFile(file_, "[" + name + "]\na=\xb8\xec\n");
                  IniSection *s = LoadINIFileSection(file_.c_str(), name.c_str(), 0);
                  if (!s) return "not found";
                  // Both copies are taken before AddSectionKey changes the section and FreeSection
                  // releases it. The body copy stops at the first NUL and so holds just the first
                  // line.
                  std::string body = s->body;
                  std::string utf8Name = s->name;
                  if (body != "a=\xe8\xaa\x9e") return "body not in UTF-8: " + body;
                  // The value goes in as EUC-JP bytes, and the save below must turn the UTF-8 body
                  // back into EUC-JP, both for this new key and for the old one.
                  AddSectionKey(s, "b", "\xb8\xec");
                  bool ok = WriteSectionsToIniFile(file_.c_str(), &s, 1);
                  FreeSection(s);
                  if (utf8Name != "\xe6\x97\xa5\xe6\x9c\xac") return "name not held in UTF-8";
                  if (!ok) return "write failed";
                  std::string got = ReadFile(file_);
                  return got == "[" + name + "]\nb=\xb8\xec\na=\xb8\xec\n" ? "" : "wrote " + got;
              }));
}

TEST_F(IniFile, HeadersAndBodies) {
    WriteFile(file_, "pre=1\n"
                     "[  qzclient\t]\n" // blanks and another letter case
                     "a=1\n"
                     "[]\n"             // not a header, but it ends the body
                     "b=2\n"
                     "[Open\n"          // no "]": named "Open"
                     "c=3\n"
                     "  [x] = y\n"
                     "d=4\n");
    struct {
        const char *name;
        const char *firstLine; // null: not found
    } rows[] = {{"QZClient", "a=1"}, {"open", "c=3"}, {"x", "d=4"}, {"", nullptr}, {"pre", nullptr}};
    for (auto &r : rows) {
        IniSection *s = LoadINIFileSection(file_.c_str(), r.name, 0);
        if (!r.firstLine) {
            EXPECT_EQ(s, nullptr) << r.name;
            continue;
        }
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_STREQ(s->body, r.firstLine);
        // With "a=1" this looks at index 4, just past the NUL that ends the line. A second NUL
        // there closes the body; had the section run on past "[]", it would be the "b" of "b=2".
        EXPECT_EQ(s->body[std::string(s->body).size() + 1], '\0') << "the body ends at the next [ line";
        FreeSection(s);
    }
    // The loads pass 0 as the last argument, so the sections not found are not reported.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(IniFile, BlankLinesAndLongLinesLoadAsTheyAre) {
    WriteFile(file_, "[S]\r\na=1\r\n\r\n\nLong=" + kLong + "\n");
    IniSection *s = LoadINIFileSection(file_.c_str(), "S", 0);
    ASSERT_NE(s, nullptr);
    std::string body(s->body, s->bodySize);
    // A blank line is kept as a lone newline, whether it ended in CR LF or LF. An empty string
    // could not stand for it, because that marks the end of the body. The long line stays in one
    // piece.
    EXPECT_EQ(body, Bytes("a=1\0\n\0\n\0Long=") + kLong + Bytes("\0\0"));
    FreeSection(s);
}

TEST_F(IniFile, NewKeysGoFirstAndNewSectionsAtTheEnd) {
    WriteFile(file_, "[A]\na=1\n[B]\nb=1"); // no line end at the end
    IniSection *a = LoadINIFileSection(file_.c_str(), "A", 0);
    IniSection *c = CreateEmptyIniSection("C");
    ASSERT_EQ(AddSectionKey(a, "first", "x"), 0);
    ASSERT_EQ(AddSectionKey(c, "k", "v"), 0);
    // The new section comes first in the array on purpose: the place in the file depends on
    // whether a section exists, not on the order given.
    IniSection *both[] = {c, a};
    ASSERT_TRUE(WriteSectionsToIniFile(file_.c_str(), both, 2));
    // The unfinished last line gets its line end before "[C]" is added, and an appended section is
    // followed by a blank line.
    EXPECT_EQ(ReadFile(file_), "[A]\nfirst=x\na=1\n[B]\nb=1\n[C]\nk=v\n\n");
    FreeSection(a);
    FreeSection(c);
}

TEST_F(IniFile, DuplicateSections) {
    // The "[]" line ends the first S, so "kept=1" belongs to no named section and must survive
    // both the save and the deletion.
    const std::string text = "[S]\nfirst=1\n[]\nkept=1\n[s]\nsecond=1\n[T]\nt=1\n";
    WriteFile(file_, text);
    IniSection *s = LoadINIFileSection(file_.c_str(), "S", 0);
    // Loading takes the first section of that name, and the save below changes that one alone,
    // leaving "[s]" with second=1.
    EXPECT_STREQ(s->body, "first=1");
    AddSectionKey(s, "first", "2");
    ASSERT_TRUE(WriteSectionsToIniFile(file_.c_str(), &s, 1));
    FreeSection(s);
    EXPECT_EQ(ReadFile(file_), "[S]\nfirst=2\n[]\nkept=1\n[s]\nsecond=1\n[T]\nt=1\n");

    // Deleting differs from saving here: it removes both sections, whatever their letter case.
    ASSERT_TRUE(DeleteSectionofIniFile(file_.c_str(), "s"));
    EXPECT_EQ(ReadFile(file_), "[]\nkept=1\n[T]\nt=1\n");
    EXPECT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock"}).empty());
}

TEST_F(IniFile, OnlyExistingTextFilesAreRewritten) {
    IniSection *s = CreateEmptyIniSection("S");
    EXPECT_FALSE(WriteSectionsToIniFile(file_.c_str(), &s, 1));
    EXPECT_FALSE(DeleteSectionofIniFile(file_.c_str(), "S"));
    EXPECT_EQ(CountReports(E_CSM_OPEN_ORIGINAL_INI_FAILED), 2);
    EXPECT_EQ(Reports()[0].flags, 3);
    // The list of expected files is empty, so even a lock file would count: the missing original
    // must be noticed before anything is created.
    EXPECT_TRUE(OtherFiles({}).empty()) << "nothing may be created";

    ClearReports();
    // With 1 as the last argument a failed load is reported. The two cases have separate codes: no
    // file at all, then a file without the section.
    EXPECT_EQ(LoadINIFileSection(Path("none.ini").c_str(), "S", 1), nullptr);
    WriteFile(file_, "[T]\n");
    EXPECT_EQ(LoadINIFileSection(file_.c_str(), "S", 1), nullptr);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].code, E_CANNOT_READ_INI_FILE);
    EXPECT_EQ(Reports()[1].code, E_MISSING_INI_SECTION);
    EXPECT_EQ(Reports()[1].text2, "S");
    EXPECT_EQ(Reports()[1].flags, 1);
    FreeSection(s);
}

// One bad byte must not hide every entry: the file is read, a NUL ending its
// line, but never rewritten, which would lose the rest of that line.
TEST_F(IniFile, AFileWithANulIsReadButNotRewritten) {
    const std::string binary = Bytes("[S]\na=1\0\x01\x02\nb=2\n[T]\nt=1\n");
    WriteFile(file_, binary);
    IniSection *s = LoadINIFileSection(file_.c_str(), "S", 1);
    ASSERT_NE(s, nullptr);
    // The NUL cuts the second line to "a=1", dropping the two bytes behind it, and reading goes on
    // at the next line with b=2.
    EXPECT_EQ(std::string(s->body, s->bodySize), Bytes("a=1\0b=2\0\0"));
    std::vector<std::string> names;
    EXPECT_TRUE(qz::config::ListINIFileSections(file_.c_str(), &names));
    EXPECT_EQ(names, (std::vector<std::string>{"S", "T"}));
    EXPECT_TRUE(Reports().empty());

    AddSectionKey(s, "c", "3");
    EXPECT_FALSE(WriteSectionsToIniFile(file_.c_str(), &s, 1));
    // The NUL lies in section S, yet deleting T is refused as well, since either change rewrites
    // the whole file.
    EXPECT_FALSE(DeleteSectionofIniFile(file_.c_str(), "T"));
    FreeSection(s);
    ASSERT_EQ(CountReports(E_CANNOT_WRITE_INI_FILE), 2);
    EXPECT_EQ(Reports()[0].text1, file_);
    EXPECT_NE(Reports()[0].text2.find("line 2 holds a NUL byte"), std::string::npos) << Reports()[0].text2;
    EXPECT_EQ(ReadFile(file_), binary);
    EXPECT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock"}).empty());
}

// A FIFO in the file's place would block every open for reading or writing
// until some other program opened its other end.
TEST_F(IniFile, NonRegularFilesAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    const std::string dir = Path("dir.ini");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const std::string &path : {file_, dir}) {
        ClearReports();
        EXPECT_EQ(LoadINIFileSection(path.c_str(), "S", 1), nullptr) << path;
        ASSERT_EQ(CountReports(E_CANNOT_READ_INI_FILE), 1) << path;
        EXPECT_EQ(Reports()[0].text2, "it is not a regular file");
        std::vector<std::string> names;
        EXPECT_FALSE(qz::config::ListINIFileSections(path.c_str(), &names));
        char out[16];
        // The file cannot be read, so the default "d" is returned, with a length of 1.
        EXPECT_EQ(GetPrivateProfileString("S", "a", "d", out, sizeof out, path.c_str()), 1);
        IniSection *s = CreateEmptyIniSection("S");
        EXPECT_FALSE(WriteSectionsToIniFile(path.c_str(), &s, 1)) << path;
        FreeSection(s);
        EXPECT_EQ(CountReports(E_CSM_OPEN_ORIGINAL_INI_FAILED), 1) << path;
    }
    struct stat st;
    // lstat looks at the name itself: a save that renamed a new file over it would have turned the
    // FIFO into a regular file.
    ASSERT_EQ(lstat(file_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// --- the temporary file ---------------------------------------------------

struct Opened {
    std::string path;
    int flags;
    mode_t mode;
};
std::vector<Opened> g_opened;

// Notes each successful open with the mode the file has at that moment. Reading the mode later
// would miss a file that was open to others at first and narrowed afterwards.
int RecordingOpen(const char *path, int flags, mode_t mode) {
    int fd = open(path, flags, mode);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) g_opened.push_back({path, flags, st.st_mode & 07777});
    return fd;
}

TEST_F(IniFile, TemporaryFilesAreExclusiveAndPrivate) {
    WriteFile(file_, "[S]\na=1\n");
    WriteFile(Path("victim"), "untouched");
    // A planted link at the first name must not be followed.
    ASSERT_EQ(symlink(Path("victim").c_str(), (file_ + "0").c_str()), 0);
    IniFileIo io = {};
    // The other members stay null, and the save must then use the ordinary system calls for them.
    io.open = RecordingOpen;
    IniSetFileIo(&io);
    g_opened.clear();
    IniSection *s = CreateEmptyIniSection("T");
    bool ok = WriteSectionsToIniFile(file_.c_str(), &s, 1);
    // The table is a local variable, so it has to be taken out before an ASSERT can leave the
    // function.
    IniSetFileIo(nullptr);
    FreeSection(s);
    ASSERT_TRUE(ok);
    ASSERT_GE(g_opened.size(), 1u);
    // The first name was taken by the link and still gets used: the save removes the link itself
    // and then creates its own file there.
    EXPECT_EQ(g_opened[0].path, file_ + "0");
    EXPECT_TRUE(g_opened[0].flags & O_EXCL);
    EXPECT_EQ(g_opened[0].mode, 0600u);
    EXPECT_EQ(ReadFile(Path("victim")), "untouched");
    EXPECT_EQ(ReadFile(file_), "[S]\na=1\n[T]\n\n");
    EXPECT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock", "victim"}).empty());
}

std::string TempName(const std::string &path, int i) {
    char suffix[8];
    // The suffix is hexadecimal: 10 gives "a" and 99 gives "63", so a loop to 100 covers the names
    // from "0" to "63".
    snprintf(suffix, sizeof suffix, "%x", i);
    return path + suffix;
}

// Each save that died left a full copy behind; under the lock they are all
// stale, and none of them may end saving.
TEST_F(IniFile, StaleTemporaryFilesAreRemoved) {
    WriteFile(file_, "[S]\na=1\n");
    // Taking up all 100 names means the save can go on only if it clears old files away.
    for (int i = 0; i < 100; ++i) WriteFile(TempName(file_, i), "[S]\nPassword=old\n");
    IniSection *s = CreateEmptyIniSection("T");
    EXPECT_TRUE(WriteSectionsToIniFile(file_.c_str(), &s, 1));
    FreeSection(s);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ReadFile(file_), "[S]\na=1\n[T]\n\n");
    EXPECT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock"}).empty());
}

TEST_F(IniFile, NoFreeTemporaryNameLeavesTheFileAlone) {
    WriteFile(file_, "[S]\na=1\n");
    // A directory cannot be removed with unlink, so each of the 100 names stays taken and the save
    // has to give up.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(mkdir(TempName(file_, i).c_str(), 0700), 0); // cannot be removed
    IniSection *s = CreateEmptyIniSection("T");
    EXPECT_FALSE(WriteSectionsToIniFile(file_.c_str(), &s, 1));
    FreeSection(s);
    EXPECT_EQ(CountReports(E_CANNOT_WRITE_INI_FILE), 1);
    EXPECT_EQ(Reports()[0].flags, 4);
    EXPECT_EQ(ReadFile(file_), "[S]\na=1\n");
}

// --- failures part-way --------------------------------------------------------

enum class Fault { TempWrite, TempSync, TempClose, Rename };
// The replacement functions receive just the arguments of the system call, so they learn through
// this global which of them is to fail.
Fault g_fault;
std::string g_original;
int g_tempFd = -1;

// The save creates its temporary file and merely opens the original, so O_CREAT tells the two
// descriptors apart.
int FaultyOpen(const char *path, int flags, mode_t mode) {
    int fd = open(path, flags, mode);
    if (flags & O_CREAT) g_tempFd = fd;
    return fd;
}

ssize_t FaultyWrite(int fd, const void *data, size_t size) {
    // Writes to other descriptors go through, which limits the fault to the temporary file.
    if (fd == g_tempFd && g_fault == Fault::TempWrite) {
        errno = ENOSPC;
        return -1;
    }
    return write(fd, data, size);
}

int FaultySync(int fd) {
    if (fd == g_tempFd && g_fault == Fault::TempSync) {
        errno = EIO;
        return -1;
    }
    return fsync(fd);
}

int FaultyClose(int fd) {
    // The descriptor is really closed before the error is returned, so the test leaks none. Errors
    // from delayed writes can surface this way in practice.
    int rc = close(fd);
    if (fd == g_tempFd && g_fault == Fault::TempClose) {
        errno = EIO;
        return -1;
    }
    return rc;
}

int FaultyRename(const char *from, const char *to) {
    if (g_fault == Fault::Rename) {
        errno = EXDEV;
        return -1;
    }
    return rename(from, to);
}

TEST_F(IniFile, FailuresPartWayLeaveTheOldFile) {
    const std::string before = "; comment\n[S]\na=1\n[T]\nt=" + kLong + "\n";
    for (Fault fault : {Fault::TempWrite, Fault::TempSync, Fault::TempClose, Fault::Rename}) {
        WriteFile(file_, before);
        chmod(file_.c_str(), 0644);
        ClearReports();
        g_fault = fault;
        // A descriptor number left from the previous round could belong to another file by now,
        // and the fault would hit that one.
        g_tempFd = -1;
        IniFileIo io = {};
        io.open = FaultyOpen;
        io.write = FaultyWrite;
        io.fsync = FaultySync;
        io.close = FaultyClose;
        io.rename = FaultyRename;
        IniSetFileIo(&io);
        IniSection *s = LoadINIFileSection(file_.c_str(), "S", 0);
        // Without a changed section the comparison with the old text would prove nothing.
        AddSectionKey(s, "b", "2");
        bool ok = WriteSectionsToIniFile(file_.c_str(), &s, 1);
        IniSetFileIo(nullptr);
        FreeSection(s);
        std::string label = "fault " + std::to_string(static_cast<int>(fault));
        EXPECT_FALSE(ok) << label;
        EXPECT_EQ(CountReports(E_CANNOT_WRITE_INI_FILE), 1) << label;
        // The old text must survive even a failure in the rename, the last step before the new
        // file would take its place.
        EXPECT_EQ(ReadFile(file_), before) << label;
        struct stat st;
        stat(file_.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << label;
        EXPECT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock"}).empty()) << label << ": a temporary file was left";
    }
}

} // namespace

// A last line that ends in a bare CR must keep saying what it said once the
// rewrite ends it: here it names no section, so the appended one is found.
TEST(IniText, AppendingAfterALastLineEndingInCrKeepsThatLine) {
    // The last line is an open header whose CR is part of the line, since no LF follows. Adding a
    // bare LF would make the two a line end and leave "[S", a header for S. A later load would
    // then stop at that empty section and miss the key in the appended one.
    const std::string text = "; note\n\n[T]p\n[S\r";
    IniSection *s = CreateEmptyIniSection("S");
    ASSERT_EQ(AddSectionKey(s, "Key", "v"), 0);
    const std::string written = qz::config::RewriteINIText(text, &s, 1);
    FreeSection(s);
    EXPECT_EQ(written.substr(0, text.size()), text);
    IniSection *again = qz::config::LoadINISectionFromText(written, "S");
    ASSERT_NE(again, nullptr);
    EXPECT_GE(bGetKeyOffsetInSection(again->body, "Key"), 0);
    FreeSection(again);
}
