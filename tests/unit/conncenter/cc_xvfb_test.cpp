// The Connection Center window on a real X server with real Motif widgets,
// against real stand-in engines (qzyra) running on the same display.
#include <gtest/gtest.h>

#include "conncenter/cc_lock.h"
#include "conncenter/cc_root_events.h"
#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"

#include "common/error_codes.h"
#include "platform/report.h"
#include "support/xvfb_server.h"

#include <Xm/List.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::unique_ptr<qztest::XvfbServer> g_server;
std::string g_displayName;
Display *g_dpy = nullptr;
XtAppContext g_app = nullptr;
Widget g_top = nullptr;
std::vector<std::pair<int, int>> g_reports;  // {code, information}

int recordReport(int code, int, const char *, const char *, bool information) {
    g_reports.push_back({code, information ? 1 : 0});
    return 0;
}

const char *languageText(int index) {
    switch (index) {
    case L_CC_COUNTERS: return "Sessions: %d Applications: %d";
    case L_ZLC_ON: return "On";
    case L_ZLC_OFF: return "Off";
    case L_SSL_APP_SUFFIX: return "SSL %d bit";
    default: return nullptr;
    }
}

long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the program's event loop does with root property changes.
void route(XEvent *e) { ccRootPropertyChanged(e); }

// Runs the toolkit until pred holds or the time is up.
bool pump(const std::function<bool()> &pred, long timeoutMs) {
    const long deadline = nowMs() + timeoutMs;
    for (;;) {
        if (pred && pred()) return true;
        if (nowMs() >= deadline) return pred ? pred() : true;
        XtInputMask m = XtAppPending(g_app);
        if (m & XtIMXEvent) {
            XEvent e;
            XtAppNextEvent(g_app, &e);
            route(&e);
            XtDispatchEvent(&e);
        } else if (m) {
            XtAppProcessEvent(g_app, m);
        } else {
            pollfd p = {ConnectionNumber(g_dpy), POLLIN, 0};
            poll(&p, 1, 20);
        }
    }
}

struct Engine {
    pid_t pid = -1;
    int status = -1;
    bool exited() {
        if (status != -1) return true;
        int s;
        if (waitpid(pid, &s, WNOHANG) == pid) status = s;
        return status != -1;
    }
    // The process stays but does nothing more: no answer, and no
    // publishing itself again once its entries are removed.
    bool hang() {
        int s;
        return pid > 0 && kill(pid, SIGSTOP) == 0 && waitpid(pid, &s, WUNTRACED) == pid && WIFSTOPPED(s);
    }
    void stop() {
        if (pid > 0 && !exited()) {
            kill(pid, SIGTERM);
            kill(pid, SIGCONT);  // a hung one must wake to see it
            for (int i = 0; i < 100 && !exited(); ++i) usleep(20000);
            if (!exited()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    }
};

Engine startEngine(const std::string &apps, const std::string &mode = "") {
    const char *build = std::getenv("QZ_BUILD_DIR");
    std::string path = std::string(build ? build : ".") + "/installation/engine/qzyra";
    std::vector<std::string> env = {"DISPLAY=" + g_displayName, "XAUTHORITY=" + qztest::XvfbServer::authority(),
                                    "PATH=/usr/bin:/bin", "QZYRA_APPS=" + apps,
                                    "QZYRA_CC=" + mode, "USER=tester"};
    std::vector<char *> envp;
    for (std::string &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const char *argv[] = {path.c_str(), "-desc", "test", nullptr};
    Engine e;
    EXPECT_EQ(posix_spawn(&e.pid, path.c_str(), nullptr, nullptr, const_cast<char **>(argv), envp.data()), 0);
    return e;
}

int sessionIndexOf(pid_t pid) {
    const auto &t = ccSessionTable();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].entry.sessionId2 == static_cast<uint32_t>(pid)) return static_cast<int>(i);
    return -1;
}

// The row of a session (app -1) or of one of its applications.
int rowOf(pid_t pid, int app = -1) {
    const auto &t = ccSessionTable();
    int row = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].entry.sessionId2 == static_cast<uint32_t>(pid)) return row + 1 + app;
        row += 1 + static_cast<int>(t[i].applications.size());
    }
    return -1;
}

std::string text(XmString s) {
    char *t = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}

std::string labelText(Widget w) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    std::string out = text(s);
    XmStringFree(s);
    return out;
}

std::vector<std::string> items(Widget list) {
    XmStringTable table = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &table, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(text(table[i]));
    return out;
}

int selectedPos(Widget list) {
    int *positions = nullptr, count = 0;
    if (!XmListGetSelectedPos(list, &positions, &count)) return 0;
    int p = positions[0];
    XtFree(reinterpret_cast<char *>(positions));
    return p;
}

void select(int row) { XmListSelectPos(ccWin.serverList, row + 1, True); }
void press(Widget button) { XtCallCallbacks(button, XmNactivateCallback, nullptr); }
bool sensitive(Widget w) { return XtIsSensitive(w); }
int reported(int code) {
    int n = 0;
    for (auto &r : g_reports) n += r.first == code;
    return n;
}

class ConnectionCenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The engines go with the server when the test crashes: they lose their display.
        g_server = std::make_unique<qztest::XvfbServer>("1024x768x24");
        g_displayName = g_server->display();
        ASSERT_FALSE(g_displayName.empty());
        XtToolkitInitialize();
        g_app = XtCreateApplicationContext();
        int argc = 1;
        char name[] = "qzcctest";
        char *argv[] = {name, nullptr};
        g_dpy = XtOpenDisplay(g_app, g_displayName.c_str(), "qzcctest", "Qzcmgr", nullptr, 0, &argc, argv);
        ASSERT_NE(g_dpy, nullptr);
        g_top = XtVaAppCreateShell("qzcctest", "Qzcmgr", applicationShellWidgetClass, g_dpy, XtNmappedWhenManaged,
                                   False, XtNwidth, 10, XtNheight, 10, nullptr);
        XtRealizeWidget(g_top);
        ccData.display = g_dpy;
        ccData.appContext = g_app;
        ccData.rootWindow = RootWindow(g_dpy, 0);
        ASSERT_TRUE(XInternAtoms(g_dpy, const_cast<char **>(kCCAtomNames), CC_ATOM_COUNT, False, ccData.atoms));
        host_set_report_sink(recordReport);
        host_set_text_lookups(nullptr, languageText);
        CCBuildWindows(g_top, nullptr);
        XSelectInput(g_dpy, ccData.rootWindow, PropertyChangeMask);
    }
    static void TearDownTestSuite() {
        g_server.reset();
    }
    void SetUp() override {
        // A free lock and empty lists, as the program's Refresh leaves them.
        CCSmashProperties(*ccStore());
        g_reports.clear();
        ccOpen();
        pump(nullptr, 100);
    }
    void TearDown() override {
        ccOkButtonCB(nullptr, nullptr, nullptr);
        ccPropOKCB(nullptr, nullptr, nullptr);
        for (Engine &e : engines) e.stop();
        // Let a command time-out of this test run out before the next.
        if (ccData.commandTimer) XtRemoveTimeOut(ccData.commandTimer);
        ccData.commandTimer = 0;
        ccData.commandPending = false;
        pump(nullptr, 50);
    }
    Engine &engine(const std::string &apps, const std::string &mode = "") {
        engines.push_back(startEngine(apps, mode));
        return engines.back();
    }
    std::deque<Engine> engines;  // references stay valid as engines are added
};

TEST_F(ConnectionCenter, TwoEnginesListedAndCommandsReachTheRightOne) {
    Engine &a = engine("Notepad;#Calc");
    Engine &b = engine("Mail");
    ASSERT_TRUE(pump([] { return ccSessionTable().size() == 2 && items(ccWin.clientList).size() == 5; }, 10000));
    EXPECT_EQ(labelText(ccWin.counters), "Sessions: 2 Applications: 3");
    // Names are looked up off the interface thread and arrive later.
    ASSERT_TRUE(pump([] { return items(ccWin.clientList)[0] == "localhost"; }, 10000));

    const int aRow = rowOf(a.pid);
    ASSERT_GE(aRow, 0);
    std::vector<std::string> names = items(ccWin.serverList), clients = items(ccWin.clientList);
    EXPECT_EQ(names[static_cast<size_t>(aRow)], "localhost");
    EXPECT_EQ(names[static_cast<size_t>(aRow + 1)], "Notepad");
    EXPECT_EQ(names[static_cast<size_t>(aRow + 2)], "Calc");  // "#" dropped
    EXPECT_EQ(clients[static_cast<size_t>(aRow + 1)], "");
    EXPECT_FALSE(items(ccWin.timeList)[static_cast<size_t>(aRow)].empty());

    // An application row: the same row in all three lists, Terminate only.
    select(aRow + 2);
    EXPECT_EQ(selectedPos(ccWin.clientList), aRow + 3);
    EXPECT_EQ(selectedPos(ccWin.timeList), aRow + 3);
    EXPECT_TRUE(sensitive(ccWin.terminate));
    EXPECT_FALSE(sensitive(ccWin.logoff));
    EXPECT_FALSE(sensitive(ccWin.properties));
    EXPECT_TRUE(sensitive(ccWin.iconify));

    // Terminate Calc: the engine drops it and the lists follow.
    press(ccWin.terminate);
    EXPECT_TRUE(ccData.commandPending);
    ASSERT_TRUE(pump([&] { return !ccData.commandPending && items(ccWin.clientList).size() == 4; }, 5000));
    EXPECT_FALSE(a.exited());

    // Log off engine a: it ends, b stays.
    select(rowOf(a.pid));
    EXPECT_TRUE(sensitive(ccWin.logoff));
    EXPECT_FALSE(sensitive(ccWin.terminate));
    press(ccWin.logoff);
    ASSERT_TRUE(pump([&] { return a.exited() && ccSessionTable().size() == 1 && !ccData.commandPending; }, 5000));
    EXPECT_TRUE(WIFEXITED(a.status) && WEXITSTATUS(a.status) == 0);
    EXPECT_EQ(sessionIndexOf(b.pid), 0);
    EXPECT_FALSE(b.exited());
    EXPECT_EQ(labelText(ccWin.counters), "Sessions: 1 Applications: 1");

    // Disconnect marks nothing pending; b ends and the table empties.
    select(rowOf(b.pid));
    press(ccWin.disconnect);
    EXPECT_FALSE(ccData.commandPending);
    press(ccWin.disconnect);  // never "wait for the previous"
    EXPECT_EQ(reported(E_CC_WAIT_PREVIOUS), 0);
    ASSERT_TRUE(pump([&] { return b.exited() && ccSessionTable().empty(); }, 5000));
    EXPECT_EQ(items(ccWin.clientList).size(), 0u);
    for (Widget w : {ccWin.logoff, ccWin.properties, ccWin.disconnect, ccWin.terminate, ccWin.iconify, ccWin.restore})
        EXPECT_FALSE(sensitive(w));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(ConnectionCenter, NoAnswerWarnsAndRemoveTakesOnlyThatSession) {
    Engine &hung = engine("Stuck;Frozen");
    Engine &well = engine("Fine");
    ASSERT_TRUE(pump([] { return items(ccWin.clientList).size() == 5; }, 10000));
    // Dead, not merely mute: an engine that still runs its event loop puts
    // itself back into the list as soon as it is removed.
    ASSERT_TRUE(hung.hang());
    select(rowOf(hung.pid));
    press(ccWin.logoff);
    press(ccWin.logoff);
    EXPECT_EQ(reported(E_CC_WAIT_PREVIOUS), 1);
    EXPECT_FALSE(pump([] { return XtIsManaged(ccWin.warningBox); }, 2500));
    ASSERT_TRUE(pump([] { return XtIsManaged(ccWin.warningBox); }, 1500));
    EXPECT_FALSE(ccData.commandPending);

    ccWarningRemoveCB(nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump([] { return ccSessionTable().size() == 1; }, 5000));
    EXPECT_EQ(sessionIndexOf(well.pid), 0);
    ASSERT_EQ(ccSessionTable()[0].applications.size(), 1u);
    EXPECT_EQ(ccSessionTable()[0].applications[0].name, "Fine");
    EXPECT_FALSE(hung.exited());
    EXPECT_FALSE(XtIsManaged(ccWin.warningBox));
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(ConnectionCenter, RetryWaitsAgainWithoutResending) {
    Engine &late = engine("Slow", "delay=3600");
    ASSERT_TRUE(pump([] { return items(ccWin.clientList).size() == 2; }, 10000));
    select(rowOf(late.pid));
    press(ccWin.iconify);
    ASSERT_TRUE(pump([] { return XtIsManaged(ccWin.warningBox); }, 4000));
    ccWarningRetryCB(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ccData.commandPending);
    // The late answer ends the wait, and no second warning comes.
    ASSERT_TRUE(pump([] { return !ccData.commandPending; }, 3000));
    EXPECT_FALSE(pump([] { return XtIsManaged(ccWin.warningBox); }, 3200));
}

TEST_F(ConnectionCenter, PropertiesShowMovingCountersAndResetRestartsThem) {
    Engine &e = engine("Desk");
    ASSERT_TRUE(pump([] { return items(ccWin.clientList).size() == 2; }, 10000));
    select(rowOf(e.pid));
    press(ccWin.properties);
    ASSERT_TRUE(pump([] { return XtIsManaged(ccWin.propForm) && labelText(ccWin.framesI) != ""; }, 5000));
    EXPECT_EQ(labelText(ccWin.server), "srv-test");
    EXPECT_EQ(labelText(ccWin.user), "QZLAB\\tester");
    EXPECT_EQ(labelText(ccWin.encryption), "Basic");
    EXPECT_EQ(labelText(ccWin.zlc), "On");
    const long first = std::atol(labelText(ccWin.framesI).c_str());
    EXPECT_GT(first, 0);
    EXPECT_EQ(std::atol(labelText(ccWin.bpfI).c_str()), 300);
    // Asked again every second: the counters move.
    ASSERT_TRUE(pump([&] { return std::atol(labelText(ccWin.framesI).c_str()) > first; }, 4000));

    ccPropResetCB(nullptr, nullptr, nullptr);
    EXPECT_EQ(labelText(ccWin.framesI), "0");
    EXPECT_EQ(labelText(ccWin.bytesO), "0");
    EXPECT_EQ(labelText(ccWin.bpfI), "0");
    ASSERT_TRUE(pump([] { return labelText(ccWin.framesI) != "0"; }, 4000));
    EXPECT_LT(std::atol(labelText(ccWin.framesI).c_str()), first + 100);

    ccPropOKCB(nullptr, nullptr, nullptr);
    EXPECT_FALSE(ccData.statusRefreshActive);
    EXPECT_FALSE(XtIsManaged(ccWin.propForm));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(ConnectionCenter, EngineAnswersAliveOrFailure) {
    Engine &alive = engine("A", "alive");
    Engine &failing = engine("F", "fail");
    ASSERT_TRUE(pump([] { return items(ccWin.clientList).size() == 4; }, 10000));
    select(rowOf(alive.pid));
    press(ccWin.properties);
    ASSERT_TRUE(pump([] { return reported(E_CC_ALIVE) == 1; }, 4000));
    EXPECT_FALSE(ccData.statusRefreshActive);
    EXPECT_FALSE(XtIsManaged(ccWin.propForm));

    select(rowOf(failing.pid));
    press(ccWin.logoff);
    ASSERT_TRUE(pump([] { return reported(E_CC_TERMINATION_FAILED) == 1; }, 4000));
    EXPECT_FALSE(failing.exited());
    EXPECT_FALSE(ccData.commandTimer);
}

TEST_F(ConnectionCenter, EnginesComingAndGoingLoseNoUpdate) {
    const int n = 8;
    for (int i = 0; i < n; ++i) engine("App" + std::to_string(i));
    ASSERT_TRUE(pump([] { return ccSessionTable().size() == n; }, 20000))
        << "sessions listed: " << ccSessionTable().size();
    for (int i = 0; i < n; i += 2) kill(engines[static_cast<size_t>(i)].pid, SIGTERM);
    ASSERT_TRUE(pump([] { return ccSessionTable().size() == n / 2; }, 20000));
    for (int i = 0; i < n; ++i) {
        Engine &e = engines[static_cast<size_t>(i)];
        EXPECT_EQ(sessionIndexOf(e.pid) >= 0, i % 2 == 1) << i;
    }
    for (const CCSession &s : ccSessionTable()) EXPECT_EQ(s.applications.size(), 1u);
    // Refresh clears everything; every live engine publishes again.
    ccRefreshCB();
    ASSERT_TRUE(pump([] { return ccSessionTable().size() == n / 2; }, 10000));
}

TEST_F(ConnectionCenter, DamagedListsShowNothing) {
    CCPropertyStore &s = *ccStore();
    std::vector<uint8_t> forty(40, 1), apps = {1, 2, 3};
    s.Replace(ccData.atoms[CC_ATOM_PUBAPP_LIST], XA_CARDINAL, 8, apps.data(), 3);
    s.Replace(ccData.atoms[CC_ATOM_SESSION_LIST], XA_CARDINAL, 8, forty.data(), 40);
    s.Flush();
    pump(nullptr, 300);
    EXPECT_TRUE(ccSessionTable().empty());
    EXPECT_FALSE(sensitive(ccWin.logoff));
    // Of the wrong type: also nothing.
    std::vector<uint8_t> one(21, 1);
    s.Replace(ccData.atoms[CC_ATOM_SESSION_LIST], XA_STRING, 8, one.data(), 21);
    s.Flush();
    pump(nullptr, 300);
    EXPECT_TRUE(ccSessionTable().empty());
    s.Replace(ccData.atoms[CC_ATOM_SESSION_LIST], XA_CARDINAL, 8, one.data(), 21);
    s.Flush();
    ASSERT_TRUE(pump([] { return ccSessionTable().size() == 1; }, 2000));
    EXPECT_EQ(ccSessionTable()[0].applications.size(), 0u);
}

// A client that writes a huge application list again and again while the
// window is open: the lists are read once per burst of changes, the window
// shows their head with a note, and the same bytes again change nothing.
TEST_F(ConnectionCenter, HugeListsWrittenInALoopAreReadOncePerBurstAndCut) {
    Display *other = XOpenDisplay(g_displayName.c_str());
    ASSERT_NE(other, nullptr);
    const Window root = RootWindow(other, 0);
    const uint32_t started = 1700000000u;
    std::vector<uint8_t> session = {127, 0, 0, 1, 1, 0, 7, 0, 0, 0};
    session.insert(session.end(), reinterpret_cast<const uint8_t *>(&started),
                   reinterpret_cast<const uint8_t *>(&started) + 4);
    session.insert(session.end(), {127, 0, 0, 1, 0, 0, 2});
    // 100,000 applications of that session: about 1.9 MB.
    std::vector<uint8_t> apps;
    const size_t count = 100000;
    for (size_t i = 0; i < count; ++i) {
        apps.insert(apps.end(), session.begin(), session.begin() + 10);
        apps.insert(apps.end(), reinterpret_cast<const uint8_t *>(&started),
                    reinterpret_cast<const uint8_t *>(&started) + 4);
        char name[16];
        std::snprintf(name, sizeof name, "App%06zu", i);
        apps.insert(apps.end(), name, name + std::strlen(name) + 1);
    }
    ASSERT_GT(apps.size(), 1800000u);
    auto write = [&](Atom atom, const std::vector<uint8_t> &data) {
        XChangeProperty(other, root, atom, XA_CARDINAL, 8, PropModeReplace, data.data(), static_cast<int>(data.size()));
    };
    write(ccData.atoms[CC_ATOM_SESSION_LIST], session);
    // A burst of 30 versions; only the last one names its first application "FinalName".
    for (int round = 0; round < 30; ++round) {
        apps[14 + 3] = static_cast<uint8_t>('a' + round % 26);
        if (round == 29) std::memcpy(&apps[14], "FinalName", 9);
        write(ccData.atoms[CC_ATOM_PUBAPP_LIST], apps);
    }
    XSync(other, False);

    // Work measured in the window's own X requests: a rebuild per change
    // would read 1.9 MB and refill the lists thirty times over.
    const unsigned long before = NextRequest(g_dpy);
    ASSERT_TRUE(pump([] {
        auto names = items(ccWin.serverList);
        return names.size() > 1 && names[1] == "FinalName";
    }, 60000));
    pump(nullptr, 300);  // names arriving, and any stray rebuild
    const unsigned long requests = NextRequest(g_dpy) - before;
    EXPECT_LT(requests, 1500u) << "X requests for one burst";

    // Cut to what the window shows, and it says so.
    EXPECT_TRUE(ccListsCut());
    EXPECT_EQ(items(ccWin.serverList).size(), static_cast<size_t>(CC_MAX_SHOWN_ROWS));
    EXPECT_EQ(items(ccWin.clientList).size(), static_cast<size_t>(CC_MAX_SHOWN_ROWS));
    EXPECT_NE(labelText(ccWin.cutNote).find("1000"), std::string::npos) << labelText(ccWin.cutNote);

    // The same bytes written again: read, but the lists are not refilled
    // (the selection the user made stays).
    select(5);
    for (int round = 0; round < 10; ++round) write(ccData.atoms[CC_ATOM_PUBAPP_LIST], apps);
    XSync(other, False);
    pump(nullptr, 400);
    EXPECT_EQ(selectedPos(ccWin.clientList), 6);

    // Short lists again: the note goes.
    std::vector<uint8_t> few(apps.begin(), apps.begin() + 2 * 24);
    write(ccData.atoms[CC_ATOM_PUBAPP_LIST], few);
    XSync(other, False);
    ASSERT_TRUE(pump([] { return items(ccWin.serverList).size() == 3; }, 5000));
    EXPECT_FALSE(ccListsCut());
    EXPECT_EQ(labelText(ccWin.cutNote), " ");
    XCloseDisplay(other);
}

} // namespace
