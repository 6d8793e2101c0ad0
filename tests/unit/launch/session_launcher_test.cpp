/*
 * Tests of starting the engine for a saved connection or a launch file, run against a real child
 * script. The fixture points the installation root at a temporary directory, replaces the exit,
 * window and agent hooks with recorders and links one node into the connection list.
 * MakeConnection then starts the script, the record file shows which arguments it got, and reaping
 * the child through the exit pipe clears the node's pid. With QZ_TEST_STAY set the script stays
 * alive, so that a second request meets a running engine.
 */
#include "launch/session_launcher.h"

#include "common/error_codes.h"
#include "config/profile_memory.h"
#include "launch/child_registry.h"
#include "launch/pid_markers.h"
#include "launch/ui_port.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "platform/csm_config.h"
#include "platform/process_exit.h"
#include "platform/report.h"

#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

using namespace launchtest;
using qz::launch::EngineArguments;
using Args = std::vector<std::string>;

// The hooks are plain function pointers without a context argument, so what they see is kept in
// globals, which SetUp resets before each test.
std::vector<int> g_exits;
int g_iconified = 0;
std::vector<bool> g_dropFlags;
const char *g_location = nullptr;

// Unlike a real exit this returns, so MakeConnection still delivers its result and the test can
// check the status afterwards.
void recordExit(int status) { g_exits.push_back(status); }
void recordIconify() { ++g_iconified; }
void recordDropFlag(bool on) { g_dropFlags.push_back(on); }
const char *location() { return g_location; }

ConnListNode makeNode(const char *description) {
    ConnListNode n{};
    // One byte less than the field is copied; the node starts zeroed, so a long name is cut but
    // still terminated.
    std::strncpy(n.description, description, sizeof n.description - 1);
    return n;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        InitPlatform();
        WriteFakeEngine(root.path());
        rootText = root.path();
        // The configuration gets a pointer into rootText's own buffer. The string is therefore a
        // member and must not change during a test; TearDown drops the pointer before the member
        // is destroyed.
        CSMconfig.installationRoot = rootText.data();
        CSMconfig.launchInProgress = 0;
        record = root / "record";
        setenv("QZ_TEST_RECORD", record.c_str(), 1);
        unsetenv("QZ_TEST_STAY");
        // The ports are saved before the recorders go in; saving later would make TearDown restore
        // the recorders.
        saved = g_uiPort;
        savedExit = g_exitPort;
        savedAgent = g_agentPort;
        g_exitPort.Terminate = recordExit;
        g_uiPort.IconifyMainWindow = recordIconify;
        g_agentPort.SetDropFlag = recordDropFlag;
        g_agentPort.ConfigurationLocation = location;
        g_exits.clear();
        g_dropFlags.clear();
        g_iconified = 0;
        g_location = nullptr;
        CurrentConnData.windowSizeMode = 0;
        ClientSettings.minimizeOnUse = 0;
        node = makeNode("Sales Desk");
        // The list holds the address of a fixture member, which is why TearDown empties it before
        // the fixture goes away.
        connlistHead = &node;
        miSetSectionPointer(kNoSettings);
    }
    void TearDown() override {
        connlistHead = nullptr;
        CSMconfig.installationRoot = nullptr;
        CSMconfig.launchInProgress = 0;
        // The names are cleared while the recorders are still installed, so a hook reached from
        // these calls is still a test one.
        SetDroppedFileName(nullptr);
        SetApplicationName(nullptr);
        SetLMAgentFileName(nullptr);
        g_uiPort = saved;
        g_exitPort = savedExit;
        g_agentPort = savedAgent;
        miSetSectionPointer(nullptr);
    }
    // Waits for the script's closing line by default, so that a half-written argument list is not
    // compared.
    Args recorded(const char *needle = "end") { return RecordedArgs(WaitForText(record, needle)); }

    static constexpr char kNoSettings[] = "\0";
    TempDir root;
    std::string rootText;
    std::string record;
    // Members are built before SetUp runs, so the exit pipe and the report sink are in place
    // before the first child starts.
    ChildExitPipe pipe;
    ReportRecorder reports;
    ConnListNode node{};
    ExitPort savedExit{};
    UiPort saved{};
    AgentPort savedAgent{};
};

TEST(EngineArguments, VectorsForConnectionsAndLaunchFiles) {
    const char *extra[] = {"-fileparam", "/d/x.doc", nullptr};
    // A connection name follows -desc, and a location given with it is left out. A launch file
    // stands alone at the end, with -TQ before it only when the location is neither null nor
    // empty.
    EXPECT_EQ(EngineArguments("/r", "Sales", false, "ignored", nullptr),
              (Args{"/r/qzyra", "-yraroot", "/r", "-nosplash", "-desc", "Sales"}));
    EXPECT_EQ(EngineArguments("/r", "Sales", false, nullptr, extra),
              (Args{"/r/qzyra", "-yraroot", "/r", "-nosplash", "-desc", "Sales", "-fileparam", "/d/x.doc"}));
    EXPECT_EQ(EngineArguments("/r", "/t/a.yra", true, nullptr, nullptr),
              (Args{"/r/qzyra", "-yraroot", "/r", "-nosplash", "/t/a.yra"}));
    EXPECT_EQ(EngineArguments("/r", "/t/a.yra", true, "", nullptr),
              (Args{"/r/qzyra", "-yraroot", "/r", "-nosplash", "/t/a.yra"}));
    EXPECT_EQ(EngineArguments("/r", "/t/a.yra", true, "http://cfg/x", nullptr),
              (Args{"/r/qzyra", "-yraroot", "/r", "-nosplash", "-TQ", "http://cfg/x", "/t/a.yra"}));
    // Extra arguments stop when the vector holds 19.
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back(std::string("x").append(std::to_string(i)));
    std::vector<const char *> p;
    for (auto &m : many) p.push_back(m.c_str());
    p.push_back(nullptr);
    // Program, -yraroot, root, -nosplash, -desc and the name take 6 of the 19 places. That leaves
    // 13 for extras, x0 to x12, and the other 17 are dropped.
    Args v = EngineArguments("/r", "S", false, nullptr, p.data());
    ASSERT_EQ(v.size(), 19u);
    EXPECT_EQ(v.back(), "x12");
}

TEST_F(Launcher, ASavedConnectionStartsTheEngineAndMarksItsNodeUntilItEnds) {
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    EXPECT_EQ(recorded(), (Args{rootText + "/qzyra", "-yraroot", rootText, "-nosplash", "-desc", "Sales Desk"}));
    ASSERT_GT(node.pid, 0);
    EXPECT_EQ(RegisteredChildKind(node.pid), CHILD_SESSION);
    EXPECT_TRUE(reports.reports.empty());
    bool ended = false;
    // Reap takes the pid by value, so its comparison still works after ChildExited has cleared
    // node.pid.
    pipe.Reap(node.pid, &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(node.pid, 0);
}

TEST_F(Launcher, ARunningEngineIsSignalledInsteadOfStartedTwice) {
    setenv("QZ_TEST_STAY", "1", 1);
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    recorded();
    int first = node.pid;
    ASSERT_GT(first, 0);
    // The name differs from the node's only in case, and the lookup must still find the running
    // engine.
    EXPECT_EQ(MakeConnection("SALES DESK", false, nullptr), CONNECTION_SIGNALLED);
    WaitForText(record, "usr2");
    EXPECT_EQ(RecordedArgs(ReadFile(record)).size(), 6u); // nothing else started
    // No kill is needed: the script's SIGUSR2 trap writes its line and exits.
    pipe.Reap(first);
    EXPECT_EQ(node.pid, 0);
}

TEST_F(Launcher, DuplicatesAllowedStartASecondEngineThatTheNodeThenNames) {
    // Static, so the text stays valid until TearDown resets the section pointer after the test
    // body has returned.
    static const char kAllow[] = "AllowDuplicateSessions=True\0";
    miSetSectionPointer(kAllow);
    setenv("QZ_TEST_STAY", "1", 1);
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    recorded();
    int first = node.pid;
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    int second = node.pid;
    EXPECT_NE(second, first);
    WaitForText(record, "usr2"); // the running one still hears about it
    // The first script ended itself on SIGUSR2. The second runs on until the SIGTERM below, which
    // lets the test look at the node between the two ends.
    pipe.Reap(first);
    EXPECT_EQ(node.pid, second); // the older engine's end clears nothing
    kill(second, SIGTERM);
    pipe.Reap(second);
    EXPECT_EQ(node.pid, 0);
}

TEST_F(Launcher, InSeamlessModeNoPidIsChecked) {
    CurrentConnData.windowSizeMode = 3;
    setenv("QZ_TEST_STAY", "1", 1);
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    recorded();
    int first = node.pid;
    // The first engine is still running, yet in mode 3 the result is a start and not a signal.
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    EXPECT_EQ(ReadFile(record).find("usr2"), std::string::npos);
    kill(first, SIGTERM);
    kill(node.pid, SIGTERM);
    pipe.Reap(first);
}

TEST_F(Launcher, AMissingOrUnusableEngineIsReportedAndMarksNothing) {
    std::string engine = root / "qzyra";
    // The first two cases fail the search for an executable file. The third has its execute bit,
    // so it passes that search and fails only at exec, because its interpreter does not exist;
    // hence the other code.
    struct Case {
        const char *name;
        const char *content; // null: no engine at all
        int mode;
        int code;
    } cases[] = {
        {"missing", nullptr, 0, E_FIND_FAIL},
        {"not executable", "#!/bin/sh\n", 0644, E_FIND_FAIL},
        {"cannot be executed", "#!/nonexistent/interpreter\n", 0755, E_EXEC_FAIL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the fixture's working script, or the file of the previous case; the "missing"
        // case puts nothing in its place.
        remove(engine.c_str());
        if (c.content) WriteFile(engine, c.content, c.mode);
        reports.reports.clear();
        node.pid = 0;
        EXPECT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_FAILED);
        ASSERT_EQ(reports.codes(), (std::vector<int>{c.code}));
        EXPECT_EQ(reports.reports[0].flags, REPORT_OK);
        EXPECT_EQ(reports.reports[0].text1, "qzyra");
        EXPECT_FALSE(reports.reports[0].text2.empty());
        EXPECT_EQ(node.pid, 0);
        EXPECT_EQ(g_iconified, 0);
    }
    // During the launch-only start the same failure is fatal, and the
    // process does not end as if the launch had worked.
    CSMconfig.launchInProgress = 1;
    SetDroppedFileName("/tmp/x.yra");
    reports.reports.clear();
    // The file left by the last case, with its missing interpreter, is what makes this start fail.
    EXPECT_EQ(MakeConnection("/tmp/x.yra", true, nullptr), CONNECTION_FAILED);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.reports[0].flags, REPORT_FATAL);
    EXPECT_TRUE(g_exits.empty());
}

TEST_F(Launcher, AStartedEngineEndsTheLaunchOnlyMode) {
    // In the main window (a drop): the names are cleared and the program goes on.
    SetDroppedFileName("/tmp/x.yra");
    SetApplicationName("App");
    // A copy, because a successful start clears the dropped name and the recorded argument is
    // compared after that.
    std::string name = CSMconfig.droppedFile; // the launcher must not use a freed name
    ASSERT_EQ(MakeConnection(CSMconfig.droppedFile, true, nullptr), CONNECTION_STARTED);
    EXPECT_FALSE(CSMIsLaunchOnly());
    EXPECT_EQ(CSMconfig.applicationName, nullptr);
    EXPECT_TRUE(g_exits.empty());
    EXPECT_EQ(g_dropFlags, std::vector<bool>{false});
    EXPECT_EQ(recorded().back(), name);

    // The launch-only start: the process ends with status 0.
    remove(record.c_str());
    SetLMAgentFileName("/tmp/a.lmagent");
    CSMconfig.launchInProgress = 1;
    ASSERT_EQ(MakeConnection("/tmp/y.yra", true, nullptr), CONNECTION_STARTED);
    EXPECT_EQ(g_exits, std::vector<int>{0});
}

TEST_F(Launcher, MinimizeOnUseIconifiesAfterTheStart) {
    ClientSettings.minimizeOnUse = 1;
    ASSERT_EQ(MakeConnection("Sales Desk", false, nullptr), CONNECTION_STARTED);
    EXPECT_EQ(g_iconified, 1);
    pipe.Reap(node.pid);
}

TEST_F(Launcher, ALaunchFileGetsTheAgentsConfigurationLocation) {
    // SetUp leaves this null, so a launch file gets a -TQ pair only in tests that set it.
    g_location = "https://agent.example/config.xml";
    ASSERT_EQ(MakeConnection("/f/app.yra", true, nullptr), CONNECTION_STARTED);
    EXPECT_EQ(recorded(), (Args{rootText + "/qzyra", "-yraroot", rootText, "-nosplash", "-TQ",
                                "https://agent.example/config.xml", "/f/app.yra"}));
}

TEST_F(Launcher, TheClipboardToolIsStartedOnceAndSignalledAfterwards) {
    mkdir((root / "util").c_str(), 0755);
    // Here the SIGUSR2 trap does not exit, so the tool outlives the second call and keeps its pid.
    // "$#" writes the argument count, which makes "start 0" mean started without arguments; a
    // second start would add another such line to the text compared below.
    WriteFile(root / "util/clipsnap",
              "#!/bin/sh\necho \"start $#\" >> \"$QZ_TEST_RECORD\"\n"
              "trap 'echo usr2 >> \"$QZ_TEST_RECORD\"' USR2\ntrap 'exit 0' TERM\n"
              "while :; do sleep 0.05; done\n",
              0755);
    ASSERT_EQ(LaunchClipsnap(), 0);
    pid_t tool = ClipsnapPid();
    ASSERT_GT(tool, 0);
    WaitForText(record, "start 0");
    ASSERT_EQ(LaunchClipsnap(), 0);
    EXPECT_EQ(ClipsnapPid(), tool);
    std::string text = WaitForText(record, "usr2");
    EXPECT_EQ(text, "start 0\nusr2\n");
    kill(tool, SIGTERM);
    pipe.Reap(tool);
    EXPECT_EQ(ClipsnapPid(), 0);

    // The tool has ended and its pid is 0, so the next call has to look for the file again. The
    // report names it relative to the installation root.
    remove((root / "util/clipsnap").c_str());
    EXPECT_EQ(LaunchClipsnap(), E_FIND_FAIL);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.reports[0].text1, "util/clipsnap");
}

} // namespace
