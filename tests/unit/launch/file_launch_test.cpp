/*
 * Sends files through the launch code and checks which program starts, what reaches the agent and
 * which error codes are reported. The fixture replaces entries of the UI, exit and agent ports
 * with fakes driven by g_agent, and points CSMconfig at a fake engine that records its arguments
 * in a file. A test names a file with SetDroppedFileName or SetLMAgentFileName and then calls
 * HandleDroppedFile, whose errors leave the program running, or AttemptFileLaunch, whose errors
 * are fatal and whose success ends the process.
 */
#include "launch/file_launch.h"

#include "common/error_codes.h"
#include "config/profile_memory.h"
#include "launch/session_launcher.h"
#include "launch/ui_port.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/process_exit.h"
#include "platform/report.h"

#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace launchtest;
using Args = std::vector<std::string>;

// Holds both the answers the fakes give and the calls they receive. The port functions take no
// context argument, so the fakes can share this only as a global; SetUp assigns a fresh one for
// each test.
struct AgentFake {
    bool present = true;
    bool loggedIn = true;
    int logonRequests = 0;
    std::vector<std::string> launched;
    std::vector<std::string> questions;
    bool answer = false;
    std::vector<int> exits;
    std::string inName = "App";
    bool knownExtension = true;
    std::vector<std::string> indirect;
} g_agent;

bool present() { return g_agent.present; }
bool loggedIn() { return g_agent.loggedIn; }
void logon() { ++g_agent.logonRequests; }
int launchFile(const char *p) {
    g_agent.launched.push_back(p);
    return 0;
}
bool ask(const char *name, const char *t1, const char *t2) {
    g_agent.questions.push_back(std::string(name) + "|" + t1 + "|" + t2);
    return g_agent.answer;
}
// Returns instead of ending the process, so the code behind a Terminate call keeps running here
// and may add further entries to exits.
void exitRecorded(int status) { g_agent.exits.push_back(status); }
// Ignores the path and always reports the name in g_agent. strncpy fills up to size - 1
// characters, padding with NULs, and leaves the last byte as the caller set it. A null extension
// counts as known, so knownExtension matters only for a file that has one.
bool readAppFile(const char *, const char *extension, char *inName, int size, bool *known) {
    std::strncpy(inName, g_agent.inName.c_str(), static_cast<size_t>(size) - 1);
    *known = extension == nullptr || g_agent.knownExtension;
    return true;
}
// A null name is recorded as "(none)", because a std::string must not be built from a null
// pointer.
bool tryIndirectApp(const char *inName, const char *file) {
    g_agent.indirect.push_back(std::string(inName ? inName : "(none)") + "|" + file);
    return false;
}
void dropFlag(bool) {}

class FileLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        InitPlatform();
        g_agent = AgentFake{};
        // The ports are copied whole before any entry is replaced, so that TearDown can put them
        // back whole.
        savedUi = g_uiPort;
        savedExit = g_exitPort;
        savedAgent = g_agentPort;
        g_exitPort.Terminate = exitRecorded;
        g_uiPort.YesNoConfirm = ask;
        g_agentPort.Present = present;
        g_agentPort.LoggedIn = loggedIn;
        g_agentPort.RequestLaunchLogon = logon;
        g_agentPort.LMALaunchFile = launchFile;
        g_agentPort.Appcln_FileExtensionInFile = readAppFile;
        g_agentPort.UDT_try_indirect_application = tryIndirectApp;
        g_agentPort.SetDropFlag = dropFlag;

        WriteFakeEngine(root.path());
        // CSMconfig keeps a bare pointer into this string, so it is a member that lives as long as
        // the test and must not be changed meanwhile. The same holds for appsrv below.
        rootText = root.path();
        CSMconfig.installationRoot = rootText.data();
        record = root / "record";
        // The fake engine learns from its inherited environment where to write, so this has to be
        // set before a launch.
        setenv("QZ_TEST_RECORD", record.c_str(), 1);
        unsetenv("QZ_TEST_STAY");
        // Each test has its own connection file (files are cached by path).
        appsrv = data / "appsrv.ini";
        // Both ";" and "," separate file types. The section name "Sales Desk" is what the engine
        // later receives after -desc.
        WriteFile(appsrv, "[ApplicationServers]\nSales Desk=\n\n[Sales Desk]\nAddress=s\nFileType=txt;YRA,doc\n");
        CSMconfig.connectionFile = appsrv.data();
        CSMconfig.dynamicFileTypes = 0;
        CSMconfig.launchInProgress = 0;
        CurrentConnData.windowSizeMode = 0;
        std::memset(&ClientSettings, 0, sizeof ClientSettings);
        ClientSettings.clientDrive = 1;
        // Maps the whole data directory, so the files that tests create there pass the drive check
        // unless a test changes the drives.
        setDrive('C', data.path(), true);
        miSetSectionPointer(kEmpty);
    }
    void TearDown() override {
        SetDroppedFileName(nullptr);
        SetLMAgentFileName(nullptr);
        SetApplicationName(nullptr);
        // These pointers refer to strings of the fixture, which are destroyed after TearDown, so
        // they must not stay in the global configuration.
        CSMconfig.installationRoot = nullptr;
        CSMconfig.connectionFile = nullptr;
        CSMconfig.launchInProgress = 0;
        g_uiPort = savedUi;
        g_exitPort = savedExit;
        g_agentPort = savedAgent;
        miSetSectionPointer(nullptr);
    }
    // The letter must be an upper-case one, as it is turned into an index by subtracting 'A'.
    // strncpy pads with NULs, so a short path fully replaces a longer one, and the last byte stays
    // zero from the memset in SetUp.
    static void setDrive(char letter, const std::string &path, bool enabled) {
        DriveSetting &d = ClientSettings.drives[letter - 'A'];
        std::strncpy(d.path, path.c_str(), sizeof d.path - 1);
        d.enabled = enabled;
    }
    // Drops path and returns the codes reported.
    std::vector<int> drop(const std::string &path) {
        // Clears earlier reports, so the codes returned belong to this drop alone.
        reports.reports.clear();
        SetDroppedFileName(path.c_str());
        HandleDroppedFile();
        return reports.codes();
    }
    std::string desktopEntry(const std::string &name, const std::string &body) {
        std::string path = data / name;
        WriteFile(path, "[Desktop Entry]\nType=Application\n" + body);
        return path;
    }
    // The engine runs beside the test, so this waits for the text "end" in the record before it
    // reads the arguments.
    Args engineArgs() { return RecordedArgs(WaitForText(record, "end")); }

    static constexpr char kEmpty[] = "\0";
    TempDir root, data;
    std::string rootText, record, appsrv;
    ChildExitPipe pipe;
    ReportRecorder reports;
    ExitPort savedExit{};
    UiPort savedUi{};
    AgentPort savedAgent{};
};

using Codes = std::vector<int>;

TEST_F(FileLaunch, ReadFileHeadAndConnectionFiles) {
    WriteFile(data / "empty", "");
    WriteFile(data / "abc", "abc");
    WriteFile(data / "big", std::string(100000, 'x'));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    mkfifo((data / "fifo").c_str(), 0644);
    auto t0 = std::chrono::steady_clock::now();
    for (const char *name : {"empty", "missing", "fifo", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFileHead((data / name).c_str(), 1000), nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)); // a FIFO never blocks
    char *text = ReadFileHead((data / "abc").c_str(), 1000);
    ASSERT_NE(text, nullptr);
    // A newline is added to the text read, so a last line without one still ends properly. The
    // buffer belongs to the caller and goes back through HostFree.
    EXPECT_STREQ(text, "abc\n");
    HostFree(text);
    text = ReadFileHead((data / "big").c_str(), 1000);
    ASSERT_NE(text, nullptr);
    // The limit of 1000 applies to the bytes read; the added newline makes 1001.
    EXPECT_EQ(std::strlen(text), 1001u);
    HostFree(text);

    const std::string marker = "[ApplicationServers]";
    // The marker has 20 characters, so 4980 spaces before it make it end exactly at byte 5000, the
    // last position that still counts. Leading NUL bytes must not stop the search, as they would
    // in a plain C string search.
    struct Case {
        const char *name;
        std::string content;
        bool yra;
    } cases[] = {
        {"at the start", marker + "\nA=\n", true},
        {"ending at byte 5000", std::string(5000 - marker.size(), ' ') + marker, true},
        {"beginning after byte 5000", std::string(5001, ' ') + marker, false},
        {"after NUL bytes", std::string(10, '\0') + marker, true},
        {"none", "[Other]\n", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(data / "c.ini", c.content);
        EXPECT_EQ(IsYRAFile((data / "c.ini").c_str()), c.yra);
    }
    EXPECT_FALSE(IsYRAFile((data / "missing").c_str()));
    EXPECT_FALSE(IsYRAFile((data / "fifo").c_str()));
}

TEST_F(FileLaunch, ALaunchFileStartsTheEngineOnIt) {
    std::string file = data / "x.yra";
    WriteFile(file, "[Launch]\n");
    EXPECT_EQ(drop(file), Codes{});
    // A launch file is handed over as the last argument by itself, without -desc or -fileparam.
    EXPECT_EQ(engineArgs(), (Args{rootText + "/qzyra", "-yraroot", rootText, "-nosplash", file}));
    EXPECT_EQ(CSMconfig.droppedFile, nullptr);
}

TEST_F(FileLaunch, OtherFilesGoThroughTheStaticAssociation) {
    std::string upper = data / "x.YRA"; // not a launch file: its extension is looked up
    WriteFile(upper, "x");
    EXPECT_EQ(drop(upper), Codes{});
    EXPECT_EQ(engineArgs(), (Args{rootText + "/qzyra", "-yraroot", rootText, "-nosplash", "-desc", "Sales Desk",
                                  "-fileparam", upper}));
    EXPECT_EQ(CSMconfig.droppedFile, nullptr);

    mkdir((data / "dir.d").c_str(), 0755);
    WriteFile(data / "dir.d/plain", "x");
    WriteFile(data / "x.pdf", "x");
    // In "dir.d/plain" the text after the last "." is "d/plain", which no connection lists, so the
    // error is a missing association and not a missing extension. "missing.txt" has a listed type,
    // yet the unreadable file is what gets reported.
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {data / "dir.d/plain", E_NO_ASSOCIATION_FOR_FILE}, // the "." of the directory counts
        {data / "x.pdf", E_NO_ASSOCIATION_FOR_FILE},
        {data / "missing.txt", E_DROPPED_FILE_UNREADABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Asserts, because the next lines read the first report and need it to exist.
        ASSERT_EQ(drop(c.path), Codes{c.code});
        EXPECT_EQ(reports.reports[0].flags, REPORT_OK);
        EXPECT_EQ(reports.reports[0].text1, c.path);
        EXPECT_EQ(CSMconfig.droppedFile, nullptr);
    }
    // Without any "." the file is refused before the drives are asked.
    ClientSettings.clientDrive = 0;
    WriteFile("/tmp/qzlaunch-noextension", "x");
    EXPECT_EQ(drop("/tmp/qzlaunch-noextension"), Codes{E_NO_FILE_EXTENSION});
    remove("/tmp/qzlaunch-noextension");
    // The same file was launched above; it has an extension, so it gets as far as the drive check
    // and fails there.
    EXPECT_EQ(drop(upper), Codes{E_DRIVE_MAPPING_DISABLED});
}

TEST_F(FileLaunch, DriveMapping) {
    std::string c = data / "c", f = data / "c/f", other = data / "c2";
    mkdir(c.c_str(), 0755);
    mkdir(f.c_str(), 0755);
    mkdir(other.c_str(), 0755);
    // Removes the C drive from SetUp, which covers the whole data directory and would contain
    // every path used here.
    std::memset(ClientSettings.drives, 0, sizeof ClientSettings.drives);
    setDrive('C', c, false);
    setDrive('F', f, true);
    setenv("QZ_TEST_DRIVE", other.c_str(), 1);
    setDrive('G', "$QZ_TEST_DRIVE", true); // drive paths may name variables
    symlink(f.c_str(), (data / "link").c_str());
    setDrive('H', data / "link", true);
    // A drive matches on whole directory names: "c2" and "c3" both begin with the text of C's path
    // but lie outside it. So the file in c2 is found on G, and the one in c3 on no drive.
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {f + "/x.txt", E_DRIVE_DISABLED}, // C contains it first and is disabled
        {other + "/x.txt", 0},           // G, through its variable
        {data / "c3/x.txt", E_DROPPED_FILE_NOT_MAPPED},
        {data / "x.txt", E_DROPPED_FILE_NOT_MAPPED},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(CheckDroppedFileMapping(k.path.c_str()), k.code);
    }
    // A dropped name is not expanded: "$QZ_TEST_DRIVE" is part of the name.
    EXPECT_EQ(CheckDroppedFileMapping((data / "$QZ_TEST_DRIVE/x.txt").c_str()), E_DROPPED_FILE_NOT_MAPPED);
    setDrive('C', c, true);
    // The first drive that contains the file decides, so enabling C is enough to turn the earlier
    // E_DRIVE_DISABLED into success.
    EXPECT_EQ(CheckDroppedFileMapping((f + "/x.txt").c_str()), 0);
    ClientSettings.clientDrive = 0;
    EXPECT_EQ(CheckDroppedFileMapping((other + "/x.txt").c_str()), E_DRIVE_MAPPING_DISABLED);
    unsetenv("QZ_TEST_DRIVE");
}

TEST_F(FileLaunch, DesktopEntriesRunOnlyTheCommandTheyPlainlyName) {
    std::string out = data / "ran", evil = data / "evil-ran";
    // The script writes one argument per line. The output path stands unquoted in it, so that path
    // must not contain blanks.
    WriteFile(data / "rec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + out + "\n", 0755);
    // Leaves a file behind if it is ever run, which is how the test notices a command taken from
    // the wrong place.
    WriteFile(data / "evil", "#!/bin/sh\ntouch " + evil + "\n", 0755);
    std::string words;
    for (int i = 1; i < 25; ++i) words += " w" + std::to_string(i);
    // Both the name and the comment carry an Exec= text that points to the evil script, ahead of
    // the real Exec line. "-drop %f" in the real command is removed before the words are counted.
    std::string entry = desktopEntry(
        "app.desktop", "Name=Exec=" + data / "evil" + "\nComment=Velmar published application Exec=" + data / "evil" +
                           "\nExec=" + data / "rec" + " a -drop %f" + words + "\n");
    EXPECT_EQ(drop(entry), Codes{});
    std::string expected = "a\n";
    // The limit of 20 words is used up by the program, "a" and w1 to w18; w19 to w24 are lost.
    for (int i = 1; i <= 18; ++i) expected.append("w").append(std::to_string(i)).append("\n");
    EXPECT_EQ(WaitForText(out, "w18\n"), expected); // 20 words: the program and 19
    EXPECT_NE(access(evil.c_str(), F_OK), 0);
    EXPECT_EQ(CSMconfig.droppedFile, nullptr);

    // An entry with the marker but no command is accepted and does nothing, so no code is
    // expected. A bare program name is refused before anything is started, while a full path to a
    // missing program gets as far as the start and gives E_EXEC_FAIL.
    struct Case {
        const char *name;
        std::string body;
        Codes codes;
    } cases[] = {
        {"no marker", "Comment=Something\nExec=" + data / "evil" + "\n", {E_NO_ASSOCIATION_FOR_FILE}},
        {"marker, no command", "Comment=Velmar published data\n", {}},
        {"two commands", "Comment=Velmar published data\nExec=" + data / "evil" + "\nExec=" + data / "evil" + "\n",
         {E_NO_ASSOCIATION_FOR_FILE}},
        {"program by name only", "Comment=Velmar published data\nExec=evil\n", {E_NO_ASSOCIATION_FOR_FILE}},
        {"program that cannot run", "Comment=Velmar published data\nExec=" + data / "missing-program" + "\n",
         {E_EXEC_FAIL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drop(desktopEntry("e.desktop", c.body)), c.codes);
        EXPECT_EQ(CSMconfig.droppedFile, nullptr);
    }
    EXPECT_NE(access(evil.c_str(), F_OK), 0);

    // Files that are not text, or too big to be an entry, or not files.
    WriteFile(data / "bin.desktop", std::string("\x7f" "ELF\0\0\x01Velmar published data\0Exec=/bin/sh\n", 40));
    WriteFile(data / "huge.desktop", std::string(10 * 1024 * 1024, 'x'));
    WriteFile(data / "empty.desktop", "");
    mkfifo((data / "fifo.desktop").c_str(), 0644);
    // The first two files can be read but hold no usable entry, so they end as files without an
    // association. The empty file and the FIFO yield no text at all and count as unreadable.
    EXPECT_EQ(drop(data / "bin.desktop"), Codes{E_NO_ASSOCIATION_FOR_FILE});
    EXPECT_EQ(drop(data / "huge.desktop"), Codes{E_NO_ASSOCIATION_FOR_FILE});
    EXPECT_EQ(drop(data / "empty.desktop"), Codes{E_DROPPED_FILE_UNREADABLE});
    EXPECT_EQ(drop(data / "fifo.desktop"), Codes{E_DROPPED_FILE_UNREADABLE});
}

TEST_F(FileLaunch, ADesktopEntryNamingASavedApplicationGoesToTheAgent) {
    std::string saved = data / "My App.lmagent";
    WriteFile(saved, "<AppData/>");
    // In the name, "_20" stands for the character with hex code 20, a space, so the entry refers
    // to "My App.lmagent". The file goes to the agent, and /usr/bin/qzcmgr is not started for it.
    std::string body = "Comment=Velmar published application\nExec=/usr/bin/qzcmgr -launch " + data / "My_20App.lmagent" +
                       " -drop %f\n";
    EXPECT_EQ(drop(desktopEntry("app.desktop", body)), Codes{});
    EXPECT_EQ(g_agent.launched, Args{saved});
    EXPECT_EQ(CSMconfig.droppedFile, nullptr);

    // "_00" would decode to a NUL, which would cut the file name short, so the entry is refused.
    std::string bad = "Comment=Velmar published application\nExec=/usr/bin/qzcmgr -launch " + data / "x_00.lmagent" + "\n";
    EXPECT_EQ(drop(desktopEntry("bad.desktop", bad)), Codes{E_NO_ASSOCIATION_FOR_FILE});
    // "_2E" decodes to ".", which gives "x.exe.lmagent".
    std::string renamed = "Comment=Velmar published application\nExec=/usr/bin/qzcmgr -launch " + data / "x_2Eexe.lmagent" + "\n";
    WriteFile(data / "x.exe.lmagent", "x");
    EXPECT_EQ(drop(desktopEntry("ok.desktop", renamed)), Codes{});
    EXPECT_EQ(g_agent.launched.back(), data / "x.exe.lmagent");

    // The entry is the one that worked above, so the new error comes from the missing agent alone.
    g_agent.present = false;
    EXPECT_EQ(drop(desktopEntry("app.desktop", body)), Codes{E_LMAGENT_FILE_UNLAUNCHABLE});
}

TEST_F(FileLaunch, ASavedApplicationDroppedWhileLoggedOffWaitsForTheLogon) {
    std::string saved = data / "a.lmagent";
    WriteFile(saved, "<AppData/>");
    g_agent.loggedIn = false;
    EXPECT_EQ(drop(saved), Codes{});
    EXPECT_EQ(g_agent.logonRequests, 1);
    // The name has to survive the logon, because ResumeFileLaunch gets no argument and takes the
    // file from here. It is cleared once the agent has received it.
    ASSERT_NE(CSMconfig.droppedFile, nullptr);
    EXPECT_EQ(std::string(CSMconfig.droppedFile), saved);
    EXPECT_TRUE(g_agent.launched.empty());
    g_agent.loggedIn = true;
    ResumeFileLaunch();
    EXPECT_EQ(g_agent.launched, Args{saved});
    EXPECT_EQ(CSMconfig.droppedFile, nullptr);
}

TEST_F(FileLaunch, TheLaunchOnlyStart) {
    // A launch file: the engine starts and the process ends with status 0.
    std::string file = data / "x.yra";
    WriteFile(file, "[Launch]\n");
    SetDroppedFileName(file.c_str());
    AttemptFileLaunch();
    EXPECT_EQ(g_agent.exits, std::vector<int>{0});
    EXPECT_EQ(engineArgs().back(), file);
    // Checks that a successful start reports nothing on its way out.
    EXPECT_TRUE(reports.reports.empty());

    // Every error is fatal.
    CSMconfig.launchInProgress = 0;
    SetDroppedFileName((data / "missing.txt").c_str());
    AttemptFileLaunch();
    ASSERT_EQ(reports.codes(), Codes{E_DROPPED_FILE_UNREADABLE});
    EXPECT_EQ(reports.reports[0].flags, REPORT_FATAL);
    EXPECT_FALSE(CSMIsLaunchOnly());

    reports.reports.clear();
    // Each further attempt stands for a new process, so state that an earlier one may have left in
    // this flag is reset by hand.
    CSMconfig.launchInProgress = 0;
    WriteFile(data / "y.pdf", "x");
    SetDroppedFileName((data / "y.pdf").c_str());
    AttemptFileLaunch();
    ASSERT_EQ(reports.codes(), Codes{E_NO_ASSOCIATION_FOR_FILE});
    EXPECT_EQ(reports.reports[0].flags, REPORT_FATAL);

    // Without an agent a saved application file can never be launched.
    reports.reports.clear();
    g_agent.present = false;
    // This file was written at the top of the test, so the error is due to the absent agent and
    // not to a missing file.
    SetLMAgentFileName((data / "x.yra").c_str());
    AttemptFileLaunch();
    EXPECT_EQ(reports.codes(), Codes{E_LMAGENT_FILE_UNLAUNCHABLE});
    EXPECT_FALSE(CSMIsLaunchOnly());
}

TEST_F(FileLaunch, PublishedContentAsksFirstAndNoEndsTheProcess) {
    std::string saved = data / "Report.lmagent", doc = data / "q.pdf";
    WriteFile(saved, "<AppData/>");
    // The desktop file beside the saved application shares its base name, and its "published data"
    // comment is what marks Report as content and leads to the question.
    WriteFile(data / "Report.desktop", "[Desktop Entry]\nComment=Velmar published data\n");
    WriteFile(doc, "x");
    SetLMAgentFileName(saved.c_str());
    SetDroppedFileName(doc.c_str());
    AttemptFileLaunch();
    // The question names both files without directory, and the application without its extension.
    // g_agent.answer is false by default, which is the "no" of this test.
    EXPECT_EQ(g_agent.questions, Args{"DoYouWantToOpenContent|Report|q.pdf"});
    ASSERT_FALSE(g_agent.exits.empty());
    // Only the first status is checked, since the recorded Terminate returns and later code may
    // call it again.
    EXPECT_EQ(g_agent.exits[0], 0);
    EXPECT_EQ(ReadFile(record), ""); // nothing started
}

TEST_F(FileLaunch, AnApplicationOpensAFileWithoutExtensionWithoutAQuestion) {
    std::string saved = data / "Editor.lmagent";
    WriteFile(saved, "<AppData/>");
    // Marked as an application, so the content question is not asked. The dropped file has no
    // extension either, so there is no type to ask about.
    WriteFile(data / "Editor.desktop", "[Desktop Entry]\nComment=Velmar published application\n");
    std::string plain = data / "notes";
    // The temporary directory has no "." in its name, so the file has no extension.
    ASSERT_EQ(plain.find('.'), std::string::npos);
    WriteFile(plain, "x");
    SetLMAgentFileName(saved.c_str());
    SetDroppedFileName(plain.c_str());
    AttemptFileLaunch();
    EXPECT_TRUE(g_agent.questions.empty());
    // The name "App" comes from the fake readAppFile and not from the file name "Editor".
    EXPECT_EQ(g_agent.indirect, Args{"App|" + plain});
    ASSERT_NE(CSMconfig.applicationName, nullptr);
    EXPECT_STREQ(CSMconfig.applicationName, "App");
    // The saved file has been replaced by the application name found in it, so both names must be
    // set again for the second attempt.
    EXPECT_EQ(CSMconfig.agentFile, nullptr);

    // A file type the application does not list is asked about.
    g_agent.knownExtension = false;
    WriteFile(data / "notes.xyz", "x");
    SetLMAgentFileName(saved.c_str());
    SetDroppedFileName((data / "notes.xyz").c_str());
    AttemptFileLaunch();
    // The extension is passed without its "." and comes before the application name.
    EXPECT_EQ(g_agent.questions, Args{"DoYouWantToExecuteApplication|xyz|App"});
    // The list spans both attempts, so a single 0 also shows that the first one did not end the
    // process.
    EXPECT_EQ(g_agent.exits, std::vector<int>{0});
}

} // namespace
