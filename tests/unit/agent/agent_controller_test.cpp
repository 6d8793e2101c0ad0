// The agent's controller against the fake agent web server: start,
// enumeration, the view's folders, the two timers on the fake clock, failed
// and refused exchanges, log-off, and the options page's working copy.
#include <gtest/gtest.h>

// After gtest: Xlib's macros would clash with its names.
#include "agent/agent.h"
#include "agent/agent_controller.h"
#include "agent/agent_options.h"
#include "agent/http_client.h"
#include "agent/logon.h"
#include "agent/registry_settings.h"
#include "agent/registry_store.h"
#include "agent_test_support.h"
#include "common/yra_logon.h"
#include "launch/ui_port.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace agenttest;

namespace {

struct Box {
    std::string title, text;
    int flags;
};

// What the replaced UI functions saw and what they are to answer. They are plain functions without
// a data argument, so they reach it through g_rec. An empty logonUser makes the logon dialog
// cancel, as an empty serverAnswer does for the prompt. lastLogon starts as confirmed, so a test
// whose logon needs no dialog does not look cancelled.
struct Recorder {
    std::vector<Box> boxes;
    int listsShown = 0;
    std::string folderShown;
    bool menus[3] = {false, false, false};
    std::string serverAnswer; // empty: the prompt is cancelled
    int prompts = 0;
    int logonDialogs = 0;
    std::string logonUser, logonPassword;
    int lastLogon = YRA_LOGON_CONFIRMED;
};
Recorder *g_rec = nullptr;

bool RecBox(const char *title, const char *text, int flags) {
    g_rec->boxes.push_back({title, text, flags});
    return true;
}
void RecList(const char *folder) {
    ++g_rec->listsShown;
    g_rec->folderShown = folder ? folder : "";
}
void RecMenus(bool a, bool b, bool c) {
    g_rec->menus[0] = a;
    g_rec->menus[1] = b;
    g_rec->menus[2] = c;
}
bool RecPrompt(char *out, int size) {
    ++g_rec->prompts;
    std::snprintf(out, size_t(size), "%s", g_rec->serverAnswer.c_str());
    return !g_rec->serverAnswer.empty();
}
char *Dup(const std::string &s) { return strdup(s.c_str()); }
// The answer and its strings come from calloc and strdup and are not freed here, so they pass to
// the receiver. On a cancel the answer is null and there is nothing to release. Both paths also
// note the result, which RecLastLogon reports later.
int RecLogon(const YraLogonRequest *, YraLogonInfo **answer) {
    ++g_rec->logonDialogs;
    if (g_rec->logonUser.empty()) {
        g_rec->lastLogon = YRA_LOGON_CANCELLED;
        *answer = nullptr;
        return YRA_LOGON_CANCELLED;
    }
    auto *info = static_cast<YraLogonInfo *>(std::calloc(1, sizeof(YraLogonInfo)));
    info->credentialType = YRA_CREDENTIALS_WINDOWS;
    info->userName = Dup(g_rec->logonUser);
    info->password = Dup(g_rec->logonPassword);
    info->domain = Dup("DOM");
    info->fourth = Dup("");
    *answer = info;
    g_rec->lastLogon = YRA_LOGON_CONFIRMED;
    return YRA_LOGON_CONFIRMED;
}
int RecLastLogon() { return g_rec->lastLogon; }

// A poll of 0 hours is written as disabled but with a period of 6, so an agent that looked at the
// period alone would arm a timer. With anonymous set, that method is listed first and becomes the
// default, so the agent logs on without the dialog.
std::string ConfigXml(bool anonymous, int pollHours, int configPollHours) {
    const std::string base = "http://@SERVER@/Velmar/LMAgent/";
    auto poll = [](int h) {
        return "<Poll><Enabled>" + std::string(h > 0 ? "true" : "false") + "</Enabled><Period>" +
               std::to_string(h > 0 ? h : 6) + "</Period></Poll>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LMAgent_Configuration>"
           "<FolderDisplay><StartMenuDisplay><Enabled>true</Enabled><RootFolder root=\"programs\">Velmar</RootFolder>"
           "</StartMenuDisplay><DesktopDisplay><Enabled>false</Enabled><Icon><Name>Velmar Apps</Name></Icon>"
           "</DesktopDisplay></FolderDisplay>"
           "<ConfigurationFile><Location replaceServerLocation=\"true\">" +
           base + "config.xml</Location><Refresh>" + poll(configPollHours) +
           "</Refresh></ConfigurationFile>"
           "<Request><Enumeration><Location replaceServerLocation=\"true\">" +
           base + "enum.jsp</Location><Refresh><OnApplicationStart>true</OnApplicationStart>" + poll(pollHours) +
           "</Refresh></Enumeration><Resource><Location replaceServerLocation=\"true\">" + base +
           "launch.jsp</Location></Resource><Reconnect><Location replaceServerLocation=\"true\">" + base +
           "reconnect.jsp</Location></Reconnect></Request><Logon>" +
           (anonymous ? "<LogonMethod>anonymous</LogonMethod><LogonMethod>prompt</LogonMethod>"
                      : "<LogonMethod>prompt</LogonMethod>") +
           "<EnableSavePassword>true</EnableSavePassword></Logon></LMAgent_Configuration>\n";
}

// A file that cannot be opened gives an empty list, which lets requests() answer 0 before there is
// a log.
std::vector<std::string> Lines(const std::string &path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void HttpDone(void *d, HttpPacket *p) {
    *static_cast<bool *>(d) = true;
    if (p) Http_destroy(p->http);
}

// Runs the agent against recorded UI functions and a temporary HOME. home comes first among the
// members because env and log are built from its path.
class Controller : public Dispatcher {
protected:
    qztest::TempDir home{"qzctrl"};
    qztest::ScopedEnv env{"HOME", home.path()};
    Recorder rec;
    UiPort savedUi{};
    std::string log = home / "server.log";

    void SetUp() override {
        Dispatcher::SetUp();
        RegFileReset();
        savedUi = g_uiPort;
        g_rec = &rec;
        g_uiPort.AgentMessageBox = RecBox;
        g_uiPort.ShowAgentList = RecList;
        g_uiPort.AgentSessionMenus = RecMenus;
        g_uiPort.AskServerURL = RecPrompt;
        g_uiPort.LogonDialog = RecLogon;
        g_uiPort.LastLogonStatus = RecLastLogon;
        std::memset(&ClientSettings, 0, sizeof ClientSettings);
        std::snprintf(ClientSettings.lmaFolder, sizeof ClientSettings.lmaFolder, "/");
        ClientSettings.lmaLastView = 1;
        originalClientSettings = ClientSettings;
        // The agent's state is global and outlives a single test, so it is reset before LMAInit
        // sets it up again. ClientSettings has been filled by then.
        DPUI_ResetForTests();
        LMAInit();
    }
    void TearDown() override {
        // The agent is reset and the saved UI functions are put back before g_rec becomes null,
        // because the recorders use that pointer without a check.
        DPUI_ResetForTests();
        g_uiPort = savedUi;
        g_rec = nullptr;
        Dispatcher::TearDown();
    }

    // Writes config.xml as a side effect, so it has to run before the server that gets these
    // arguments is started.
    std::vector<std::string> serverArgs(bool anonymous = true, int poll = 0, int configPoll = 0) {
        home.writeFile("config.xml", ConfigXml(anonymous, poll, configPoll));
        return {"--config", home / "config.xml", "--log", log, "--apps", "3"};
    }

    // Matches the beginning of the path, so a request with a query string counts too. The count
    // covers the whole log: it is 1 for enum.jsp after start(), and later requests add to that.
    int requests(const std::string &endpoint) {
        int n = 0;
        for (const std::string &l : Lines(log))
            if (l.find("\"path\": \"/Velmar/LMAgent/" + endpoint) != std::string::npos) ++n;
        return n;
    }

    // ready is clear while a configuration or enumeration exchange runs, so this is what the tests
    // wait for.
    bool idle() { return g_dpui.cfgState.ready != 0; }

    // Starts the agent as the startup sequence does in the agent view.
    void start(FakeAgentServer &server) {
        ASSERT_TRUE(server.ready());
        Cfgenum_RegSetConfigurationURL(server.url("/Velmar/LMAgent/config.xml"));
        LMA_ReadConfiguration(1, 1, 1);
            // Waits for three things, since the log can show a request before its answer has been
            // handled. The count must be exactly 1, so a test that calls this more than once on
            // the same path has to begin each round with an empty log.
            ASSERT_TRUE(PassUntil([&] { return idle() && requests("enum.jsp") == 1 && g_dpui.loggedOn; }));
    }

    // Sets the behaviour of the enumeration endpoint ("" clears it).
    void behave(FakeAgentServer &server, const std::string &mode) {
        const std::string control = server.url("/_control?path=/Velmar/LMAgent/enum.jsp&mode=") + mode;
        HttpHandle *h = nullptr;
        bool done = false;
        ASSERT_EQ(Http_create(g_hPrimaryThread, MEM_POOL_DEFAULT, &h), 0);
        ASSERT_EQ(Http_get(h, control.c_str(), &done, HttpDone), 0);
        // The mode must be in force before the next enumeration is sent, so the control request is
        // seen through to its end. done lives in this stack frame, which is a second reason to
        // wait.
        ASSERT_TRUE(PassUntil([&] { return done; }));
    }

    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (ConnListNode *n = lmalistHead; n; n = n->next) out.push_back(n->description);
        return out;
    }
};

TEST_F(Controller, StartFetchesTheConfigurationEnumeratesAndShowsTheFolder) {
    FakeAgentServer server(serverArgs());
    start(server);
    EXPECT_EQ(requests("config.xml"), 1);
    EXPECT_EQ(g_dpui.appList.size(), 3u);
    EXPECT_TRUE(g_dpui.configured);
    // The three applications live in "Tools": the top shows that folder only.
    EXPECT_EQ(shown(), std::vector<std::string>{"Tools"});
    EXPECT_EQ(lmalistHead->tag, -1);
    EXPECT_STREQ(lmalistHead->address, "Folder");
    EXPECT_TRUE(rec.menus[0] && rec.menus[1]);
    EXPECT_TRUE(rec.boxes.empty());

    // Rows are numbered from 1 here. This activation hits "Tools" and opens it; the same number
    // further down hits "..", which leads back to "/".
    LMAActivateItem(1);
    EXPECT_STREQ(ClientSettings.lmaFolder, "/Tools");
    std::string stored;
    ASSERT_TRUE(GetLMAFolderRegSetting(&stored));
    EXPECT_EQ(stored, "/Tools");
    EXPECT_EQ(shown(), (std::vector<std::string>{"..", "App0", "App1", "App2"}));
    EXPECT_EQ(rec.folderShown, "/Tools");
    LMAActivateItem(1);
    EXPECT_STREQ(ClientSettings.lmaFolder, "/");
    EXPECT_EQ(shown(), std::vector<std::string>{"Tools"});
}

TEST_F(Controller, ATimerExpiryWhileAnExchangeRunsStartsNoOther) {
    FakeAgentServer server(serverArgs(true, 1, 2));
    start(server);
    ASSERT_NE(WinTimer(0)->timer, nullptr);
    ASSERT_NE(WinTimer(1)->timer, nullptr);
    // An enumeration is under way: the configuration timer finds ready clear.
    LMAEnumerateApplications();
    ASSERT_FALSE(idle());
    // Both expiries come while ready is clear and must be dropped, not put off. If they were held
    // back, the counts at the end would be 2 and 3 instead of 1 and 2.
    DPUI_PerformTimers(&g_dpui, DPUI_TIMER_CONFIG);
    DPUI_PerformTimers(&g_dpui, DPUI_TIMER_ENUM);
    ASSERT_TRUE(PassUntil([&] { return idle() && requests("enum.jsp") == 2; }));
    for (int i = 0; i < 20; ++i) Pass();
    EXPECT_EQ(requests("config.xml"), 1);
    EXPECT_EQ(requests("enum.jsp"), 2);
}

TEST_F(Controller, TimersFireAtTheirPeriodsAndReArmingKeepsTheCountdown) {
    FakeAgentServer server(serverArgs(true, 2, 3));
    start(server);
    const uint32_t hour = 3600000;
    // An hour in, the same period armed again must not restart it.
    AdvanceInNextWait(hour + 10);
    Pass();
    // At 1 hour and 10 ms, arming with the unchanged 2 hours must leave the running timer alone.
    // The next step brings the clock to 2 hours and 20 ms, when the enumeration is due; a
    // restarted countdown would have run for little more than one hour.
    DPUI_SetEnumTimer(&g_dpui, true);
    EXPECT_EQ(requests("enum.jsp"), 1);
    AdvanceInNextWait(hour + 10);
    ASSERT_TRUE(PassUntil([&] { return requests("enum.jsp") == 2 && idle(); }));
    EXPECT_EQ(requests("config.xml"), 1);
    // The configuration comes again at three hours, without an enumeration.
    AdvanceInNextWait(hour + 10);
    ASSERT_TRUE(PassUntil([&] { return requests("config.xml") == 2 && idle(); }));
    for (int i = 0; i < 20; ++i) Pass();
    // The enumeration is next due at about 4 hours and the clock stands just past 3, so a third
    // request could only have been caused by the configuration fetch.
    EXPECT_EQ(requests("enum.jsp"), 2);
    EXPECT_EQ(g_dpui.armedHours[0], 2);
    EXPECT_EQ(g_dpui.armedHours[1], 3);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(Controller, LogOffKillsTheTimersAndTheNextLogonArmsThemAgain) {
    FakeAgentServer server(serverArgs(true, 1, 2));
    start(server);
    LMA_LogOffCommand();
    EXPECT_FALSE(g_dpui.loggedOn);
    // Slot 0 is the enumeration timer and slot 1 the configuration timer. Log-off has to kill
    // both, or an expiry could start an exchange after the user has left.
    EXPECT_EQ(WinTimer(0)->timer, nullptr);
    EXPECT_EQ(WinTimer(1)->timer, nullptr);
    EXPECT_FALSE(rec.menus[0] || rec.menus[1] || rec.menus[2]);
    LMAEnumerateApplications();
    ASSERT_TRUE(PassUntil([&] { return idle() && requests("enum.jsp") == 2 && g_dpui.loggedOn; }));
    EXPECT_NE(WinTimer(0)->timer, nullptr);
    EXPECT_NE(WinTimer(1)->timer, nullptr);
}

TEST_F(Controller, AServerThatIsDownKeepsTheListAndRefreshWorksAfterwards) {
    std::optional<FakeAgentServer> server;
    server.emplace(serverArgs());
    start(*server);
    const size_t before = g_dpui.appList.size();
    // The configuration still names the server, which is gone now.
    server.reset();
    LMAEnumerateApplications();
    ASSERT_TRUE(PassUntil([&] { return idle() && !rec.boxes.empty(); }));
    EXPECT_EQ(rec.boxes.back().title, "Published applications");
    EXPECT_EQ(rec.boxes.back().flags & 2, 2);
    EXPECT_EQ(g_dpui.appList.size(), before);
    EXPECT_FALSE(g_dpui.loggedOn);
    // A server that cannot be reached says nothing about the credentials, so no retry is asked
    // for. The old list stays on view although loggedOn is cleared.
    EXPECT_FALSE(retryInfo[0]);
    EXPECT_EQ(shown(), std::vector<std::string>{"Tools"});
}

TEST_F(Controller, ErrorAnswersGiveTheirMessageAndOnlyRefusedCredentialsAskForARetry) {
    struct Case {
        // retry is compared with retryInfo[0] and credentials with retryInfo[3]. Of the four
        // answers, just the one for bad credentials sets them.
        const char *mode;
        bool retry;
        bool credentials;
    } cases[] = {
        {"status=500:AllServersDown", false, false},
        {"status=500:ThornwickErrorBadCredentials", true, true},
        {"status=500:not-a-known-id:Server%20on%20fire", false, false},
        {"slow=10,status=500", false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode);
        // The loop starts a new agent for each case within one test, so it repeats part of SetUp.
        // rec is overwritten in place, which keeps g_rec valid. The log is deleted because start()
        // waits for a count of exactly 1, and the stored password is cleared so that the dialog
        // comes up once.
        DPUI_ResetForTests();
        LMAInit();
        rec = Recorder{};
        rec.logonUser = "alice";
        rec.logonPassword = "secret";
        std::remove(log.c_str());
        ClearPasswordRegSetting();
        std::vector<std::string> args = serverArgs(false);
        FakeAgentServer server(args);
        start(server);
        ASSERT_EQ(rec.logonDialogs, 1);
        std::string user, domain, password;
        bool remember = false;
        int32_t type = 0;
        ASSERT_TRUE(DPSS_SetLastCredentials("alice", "DOM", "secret", true, YRA_CREDENTIALS_WINDOWS));
        behave(server, k.mode);
        rec.boxes.clear();
        LMAEnumerateApplications();
        ASSERT_TRUE(PassUntil([&] { return idle() && !rec.boxes.empty(); }));
        EXPECT_EQ(rec.boxes[0].title, "Published applications");
        // This mode carries an id the agent does not know, followed by free text. The text is then
        // shown as it stands, with "%20" turned back into a blank.
        if (std::strstr(k.mode, "fire")) {
            EXPECT_EQ(rec.boxes[0].text, "Server on fire");
        }
        EXPECT_EQ(retryInfo[0] != 0, k.retry);
        EXPECT_EQ(retryInfo[3] != 0, k.credentials);
        EXPECT_FALSE(g_dpui.loggedOn);
        EXPECT_TRUE(g_dpui.config.userName.empty());
        // The remembered credentials are left alone here; only the event
        // loop's retry of a refusal forgets the password.
        ASSERT_TRUE(DPSS_GetLastCredentials(&user, &domain, &password, &remember, true, &type));
        EXPECT_EQ(password, "secret");
        EXPECT_EQ(g_dpui.appList.size(), 3u);
        // Nothing in this test runs the retry that a refusal asks for, so the request is cleared
        // by hand before the refresh.
        std::memset(retryInfo, 0, sizeof retryInfo);
        // Refresh still works once the server behaves again.
        behave(server, "");
        LMAEnumerateApplications();
        ASSERT_TRUE(PassUntil([&] { return idle() && g_dpui.loggedOn; }));
        // Three in all: the one from start(), the failed one and the good one, with no automatic
        // repeat in between.
        EXPECT_EQ(requests("enum.jsp"), 3);
    }
}

TEST_F(Controller, ACancelledLogonShowsNothingAndLeavesTheAgentReady) {
    FakeAgentServer server(serverArgs(false));
    ASSERT_TRUE(server.ready());
    Cfgenum_RegSetConfigurationURL(server.url("/Velmar/LMAgent/config.xml"));
    // start() cannot be used here, since it waits for an enumeration. logonUser is empty, so the
    // dialog cancels and none is sent.
    LMA_ReadConfiguration(1, 1, 1);
    ASSERT_TRUE(PassUntil([&] { return idle() && rec.logonDialogs == 1; }));
    for (int i = 0; i < 10; ++i) Pass();
    EXPECT_TRUE(LogonCancelled());
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(requests("enum.jsp"), 0);
    EXPECT_TRUE(idle());
}

TEST_F(Controller, NoServerKnownAsksForOneAndACancelStops) {
    rec.serverAnswer = "";
    LMA_ReadConfiguration(1, 1, 1);
    // The prompt comes up inside the call itself, so there is nothing to wait for. The empty
    // answer cancels it, and ready is still set afterwards.
    EXPECT_EQ(rec.prompts, 1);
    EXPECT_TRUE(idle());
    FakeAgentServer server(serverArgs());
    ASSERT_TRUE(server.ready());
    rec.serverAnswer = server.url("/Velmar/LMAgent/config.xml");
    LMA_ReadConfiguration(1, 1, 1);
    EXPECT_EQ(rec.prompts, 2);
    ASSERT_TRUE(PassUntil([&] { return idle() && g_dpui.loggedOn; }));
    std::string stored;
    ASSERT_TRUE(Cfgenum_RegReadConfigurationURL(&stored));
    EXPECT_EQ(stored, rec.serverAnswer);
}

TEST_F(Controller, AFailedConfigurationFetchReportsAndAsksForTheServerThroughTheRetry) {
    FakeAgentServer server({"--behave", "/Velmar/LMAgent/config.xml=status=404", "--log", log});
    ASSERT_TRUE(server.ready());
    Cfgenum_RegSetConfigurationURL(server.url("/Velmar/LMAgent/config.xml"));
    LMA_ReadConfiguration(1, 1, 1);
    ASSERT_TRUE(PassUntil([&] { return idle() && !rec.boxes.empty(); }));
    EXPECT_EQ(rec.boxes[0].title, "Configuration");
    EXPECT_EQ(rec.boxes[0].flags, 3);
    EXPECT_FALSE(g_dpui.configured);
    EXPECT_EQ(std::string(pc_InvalidLocation()), server.url("/Velmar/LMAgent/config.xml"));
    // The first byte asks for a retry and the last says whether the credentials are to blame. The
    // last is clear here, so the retry leads to the server prompt instead of a logon.
    ASSERT_TRUE(retryInfo[0]);
    EXPECT_FALSE(retryInfo[3]);
    // The request is copied and its flag cleared before LogonRetry runs, so a flag set during the
    // retry would be a new one. serverAnswer is empty, so the prompt is cancelled and the chain
    // ends after one.
    unsigned char request[4] = {retryInfo[0], retryInfo[1], retryInfo[2], retryInfo[3]};
    retryInfo[0] = 0;
    LogonRetry(request);
    EXPECT_EQ(rec.prompts, 1);
}

TEST_F(Controller, SetTimerAcceptsOnlyItsTwoSlotsAndTheirOwner) {
    MessageWindow *other = nullptr;
    ASSERT_TRUE(CreateMessageWindow(DPUI_SystemTrayProc, &other));
    // The slots are 0 and 1, so 2 is refused. A slot belongs to the window that set it: other can
    // neither set nor kill slot 0 until g_dpui.window has killed its timer, and then may take it.
    EXPECT_EQ(SetTimer(g_dpui.window, 2, 1000), nullptr);
    ASSERT_NE(SetTimer(g_dpui.window, 0, 1000), nullptr);
    EXPECT_EQ(SetTimer(other, 0, 1000), nullptr);
    EXPECT_FALSE(KillTimer(other, 0));
    EXPECT_TRUE(KillTimer(g_dpui.window, 0));
    EXPECT_NE(SetTimer(other, 0, 1000), nullptr);
    KillTimer(other, 0);
    DestroyMessageWindow(&other);
    EXPECT_EQ(DPUI_HoursToMs(2), 7200000u);
    EXPECT_EQ(DPUI_HoursToMs(0), 0u);
    // 100000 hours would be 360,000,000,000 ms, more than 32 bits hold, so the result stops at the
    // largest signed 32-bit value instead of wrapping round to a shorter period.
    EXPECT_EQ(DPUI_HoursToMs(100000), 2147483647u);
}

// ---- the view's list, from applications put in directly

std::shared_ptr<AppData> App(const char *name, const char *folder, int type = 1, bool disabled = false) {
    auto a = std::make_shared<AppData>();
    std::snprintf(a->inName, sizeof a->inName, "%s", name);
    std::snprintf(a->fName, sizeof a->fName, "%s", name);
    std::snprintf(a->folder, sizeof a->folder, "%s", folder);
    a->clientType = type;
    a->disabled = disabled ? 1 : 0;
    return a;
}

TEST_F(Controller, TheViewListsOneFolderLevelAndSkipsDisabledApplications) {
    g_dpui.appList = {App("Draw", "/Office/Tools/Draw"), App("Writer", "/Office"), App("Calc", "/Office"),
                      App("Other", "/Office2"), App("Hidden", "/Office", 1, true), App("Slash", "/Office/"),
                      App("Doc", "/Office", 3), App("Top", "/")};
    std::snprintf(ClientSettings.lmaFolder, sizeof ClientSettings.lmaFolder, "/Office");
    // Seen from "/Office", the folder "/Office/Tools/Draw" adds just its next level, Tools.
    // "/Office2" shares the letters but is another folder, and "/Office/" with its final slash is
    // not matched, so Slash is absent. Folders come before applications, which are sorted by name.
    DisplayAllApps();
    EXPECT_EQ(shown(), (std::vector<std::string>{"..", "Tools", "Calc", "Doc", "Writer"}));
    ConnListNode *doc = DoesItemExist(lmalistHead, 3, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->address, "Content");
    EXPECT_STREQ(LMAAppOfNode(doc)->inName, "Doc");
    std::snprintf(ClientSettings.lmaFolder, sizeof ClientSettings.lmaFolder, "/");
    DisplayAllApps();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Office", "Office2", "Top"}));
}

TEST_F(Controller, LongNamesThousandsOfApplicationsAndUnknownTypes) {
    std::string longName(300, 'x');
    longName.replace(0, 6, "\xe4\xf6\xfc\xdf\xe9\xe8"); // local single-byte letters
    g_dpui.appList.push_back(App(longName.c_str(), "/"));
    for (int i = 0; i < 1000; ++i) g_dpui.appList.push_back(App(("App" + std::to_string(i)).c_str(), "/Many"));
    g_dpui.appList.push_back(App("Viewer", "/", 2));
    DisplayAllApps();
    ASSERT_EQ(SizeOfConnList(lmalistHead), 3);
    // Many comes first as a folder, one row for its 1000 applications. The long name begins with
    // byte 0xe4, which sorts after "Viewer" only if bytes are compared as unsigned; as a signed
    // char it would be negative and come earlier.
    EXPECT_EQ(std::string(lmalistHead->description), "Many");
    // Cut to the list's 40 characters, after "Viewer" in byte order.
    EXPECT_EQ(std::string(lmalistHead->next->next->description), longName.substr(0, 40));
    std::snprintf(ClientSettings.lmaFolder, sizeof ClientSettings.lmaFolder, "/Many");
    DisplayAllApps();
    EXPECT_EQ(SizeOfConnList(lmalistHead), 1001);
    EXPECT_STREQ(DoesItemExist(lmalistHead, 1, nullptr)->description, "App0");
    EXPECT_STREQ(DoesItemExist(lmalistHead, 1000, nullptr)->description, "App999");
    // An application kind this program cannot start is refused plainly.
    g_dpui.loggedOn = 1;
    // Already logged on, and anonymously, so LMALaunch needs no credentials and gets as far as the
    // application's type, 2 for Viewer.
    g_dpui.config.loginOption = LOGON_ANONYMOUS;
    LMALaunch(g_dpui.appList.back().get());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "This kind of published item cannot be started by this program.");
}

// ---- the options page's working copy

TEST_F(Controller, OptionsCancelChangesNothingAndOkSavesExactlyTheChangedValue) {
    FakeAgentServer server(serverArgs(true, 2, 0));
    start(server);
    const std::string reg = home / ".YRAClient/reg.ini";
    const std::string before = Slurp(reg);
    // Without this check the later comparison would also pass for two unreadable files, since
    // Slurp returns an empty string for one.
    ASSERT_FALSE(before.empty());
    AgentConfig saved;
    Cfgenum_RegReadConfiguration(&saved);

    TakeTempCopyOfLMAConfig();
    EXPECT_FALSE(TempLMAConfigHasChanged());
    LMAEditConfig()->pollPeriod = 5;
    LMAEditConfig()->startMenuRoot = "  Work  ";
    EXPECT_TRUE(TempLMAConfigHasChanged());
    // The cancel path: both edits are dropped, the registry file stays the same byte for byte, and
    // the configuration in use still polls every 2 hours.
    RestoreUneditedLMAConfig();
    SetInConfigDlg(false);
    EXPECT_EQ(Slurp(reg), before);
    EXPECT_EQ(g_dpui.config.pollPeriod, 2);

    // Begins again with a fresh copy. Had the cancelled "  Work  " lingered, startMenuRoot would
    // turn up among the changed values below.
    TakeTempCopyOfLMAConfig();
    LMAEditConfig()->pollPeriod = 5;
    ASSERT_TRUE(TempLMAConfigHasChanged());
    CommitTempCopyOfLMAConfig();
    SetInConfigDlg(false);
    AgentConfig after;
    Cfgenum_RegReadConfiguration(&after);
    std::vector<std::string> changed;
    auto a = Config_Describe(saved), b = Config_Describe(after);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) changed.push_back(b[i].first + "=" + b[i].second);
    EXPECT_EQ(changed, std::vector<std::string>{"pollPeriod=5"});
    // Committing also arms the running enumeration timer anew, from 2 hours to 5, without a
    // restart of the agent.
    EXPECT_EQ(g_dpui.armedHours[0], 5);
}

} // namespace
