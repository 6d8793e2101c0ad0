// The main window's agent-view behaviour, which needs no saved connections:
// what each view shows, the folder bar, and the arrow keys replayed one move
// per pass of the event loop. Real Motif widgets on a private Xvfb.
#include <gtest/gtest.h>

#include <memory>

#include <Xm/List.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "model/agent_port.h"
#include "model/connection_list.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "ui/main_window.h"
#include "support/xvfb_server.h"
#include "ui/window_records.h"

namespace {

// Starts the private X server before the first suite and stops it after the last. The order
// matters: the suite's set-up opens its display by passing no name to Xt, which then reads
// DISPLAY, so the variable has to name the running server by that time. The 1 given to setenv
// replaces a DISPLAY that is already set, which keeps the tests off the desktop of whoever runs
// them.
class XServer : public ::testing::Environment {
  public:
    void SetUp() override {
        server_ = std::make_unique<qztest::XvfbServer>("1280x1024x24");
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
    }
    void TearDown() override { server_.reset(); }

  private:
    std::unique_ptr<qztest::XvfbServer> server_;
};

// What Folder() reports to the window. A test changes it before MakeViewLMA(1), and SetUp puts it
// back to the top folder.
const char *g_folder = "/";
const char *Folder() { return g_folder; }
// The last position handed to Activate(). Motif list positions start at 1, so 0 means that nothing
// was launched yet.
int g_activated = 0;
void Activate(int position) { g_activated = position; }

XtAppContext g_app = nullptr;

// XSync makes the server act on what has been sent, so the events this causes are in the queue
// before the loop looks. The loop then runs until no event, timer or input is waiting.
void Pump() {
    XSync(XtDisplay(yraDialog->shell), False);
    while (XtAppPending(g_app)) XtAppProcessEvent(g_app, XtIMAll);
}

class MainWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadLibMgr(&g_pLibMgrCallTable);
        Mem_load(&g_pMemCallTable);
        static int argc = 1;
        static char name[] = "qzcmgr";
        static char *argv[] = {name, nullptr};
        Widget shell = XtVaAppInitialize(&g_app, "Qzcmgr", nullptr, 0, &argc, argv, nullptr, nullptr);
        yraDialog = new YraDialog{};
        yraDialog->shell = shell;
        yraDialog->appContext = g_app;
        g_agentPort.AgentFolder = Folder;
        g_agentPort.AgentActivate = Activate;
        Widget main = CSMCreateMainWindow(shell);
        // As the app-defaults file gives them.
        XtVaSetValues(yraDialog->listConnectionsDesc, XmNvisibleItemCount, 12, nullptr);
        XtVaSetValues(yraDialog->listConnectionsServ, XmNvisibleItemCount, 12, nullptr);
        XtManageChild(main);
        MakeViewLMA(0);
        XtRealizeWidget(shell);
        Pump();
    }
    // The fixture's window is shared by the tests, so the list is emptied and filled again for
    // each one. Rows 1 to 5 are the applications with 100 to 104 as their last argument, and row 6
    // is Office with -1.
    void SetUp() override {
        DeleteConnList(&lmalistHead);
        const char *apps[] = {"Calculator", "Editor", "Mail", "Paint", "Terminal"};
        for (int i = 0; i < 5; ++i) AddToConnectList(&lmalistHead, apps[i], "", 100 + i);
        AddToConnectList(&lmalistHead, "Office", "", -1);
        ASSERT_EQ(SizeOfConnList(lmalistHead), 6);
        g_folder = "/";
    }
    // Back to the connection view, so that MakeViewLMA(1) in the next test is a real change of
    // view.
    void TearDown() override {
        MakeViewLMA(0);
        Pump();
    }
    static int Count(Widget list) {
        int n = 0;
        XtVaGetValues(list, XmNitemCount, &n, nullptr);
        return n;
    }
    // First selected row of the description list, counted from 1, or 0 when nothing is selected.
    // Motif allocates the position array and the caller frees it; XtFree accepts the null left
    // when there is no selection.
    static int Selected() {
        int *pos = nullptr, n = 0, p = 0;
        if (XmListGetSelectedPos(yraDialog->listConnectionsDesc, &pos, &n) && n > 0) p = pos[0];
        XtFree(reinterpret_cast<char *>(pos));
        return p;
    }
};

TEST_F(MainWindow, EachViewShowsItsOwnCommands) {
    YraDialog *r = yraDialog;
    struct {
        Widget w;
        bool inAgentView;
    } items[] = {{r->entryNew, false},       {r->entryCopy, false},          {r->entryDelete, false},
                 {r->entryProp, false},      {r->refreshButton, true},       {r->entryLogoffLMA, true},
                 {r->entryDisconnectLMA, true}, {r->entryReconnectLMA, true}, {r->iconListForm, true}};
    // Going 1, 0, 1 tests the change in both directions and ends in the agent view, which the
    // checks after the loop rely on.
    for (int view : {1, 0, 1}) {
        MakeViewLMA(view);
        Pump();
        // An item must be managed exactly when its flag matches the view: entryNew (false) in view
        // 0 gives false == false, so it shows, while in view 1 it gives false == true and is
        // hidden.
        for (auto &item : items) EXPECT_EQ(XtIsManaged(item.w), item.inAgentView == (view == 1)) << XtName(item.w);
        EXPECT_EQ(XmToggleButtonGetState(r->lMAViewButton), view == 1);
        EXPECT_EQ(XmToggleButtonGetState(r->connectionViewButton), view == 0);
    }
    // The agent view: both lists hold the applications; only Connect works.
    EXPECT_EQ(Count(r->listConnectionsDesc), 6);
    EXPECT_EQ(Count(r->listConnectionsServ), 6);
    EXPECT_FALSE(XtIsSensitive(r->yraNewIcon));
    EXPECT_FALSE(XtIsSensitive(r->yracopyIcon));
    EXPECT_TRUE(XtIsSensitive(r->yraConnectIcon));
    EXPECT_TRUE(MainAgentViewShown());
}

TEST_F(MainWindow, FolderBarOnlyBelowTheTopFolder) {
    MakeViewLMA(1);
    Pump();
    EXPECT_FALSE(XtIsManaged(yraDialog->folderForm));
    MakeViewLMA(0);
    // Changed while the connection view is up, so the next switch to the agent view has to pick up
    // the new folder.
    g_folder = "/Office";
    MakeViewLMA(1);
    Pump();
    EXPECT_TRUE(XtIsManaged(yraDialog->folderForm));
}

// Three Down keys are only queued at first. Each PendingArrowEvents() call then applies one move,
// 1 to 2 to 3 to 4, and returns true while further moves remain.
TEST_F(MainWindow, ArrowKeysOnAnIconAreReplayedOneMovePerPass) {
    MakeViewLMA(1);
    Pump();
    SelectListItem(1, false);
    SetMainSelectedPosition(1, 1);
    Widget icon = XtNameToWidget(yraDialog->rowcolumnIconList, "appIcon1");
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(XtIsManaged(icon));
    Display *d = XtDisplay(icon);
    // Keys go where Motif's focus is: on the icon, as after a Tab.
    XmProcessTraversal(icon, XmTRAVERSE_CURRENT);
    Pump();
    ASSERT_EQ(XmGetFocusWidget(icon), icon);
    // The events go straight to XtDispatchEvent without passing through the server, so no pass of
    // the event loop can slip in between the three. A KeyPress carries a keycode, hence the lookup
    // from the keysym.
    for (int i = 0; i < 3; ++i) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = d;
        e.xkey.window = XtWindow(icon);
        e.xkey.keycode = XKeysymToKeycode(d, XK_Down);
        XtDispatchEvent(&e);
    }
    EXPECT_EQ(Selected(), 1) << "moved before the loop replayed it";
    EXPECT_TRUE(PendingArrowEvents());
    EXPECT_EQ(Selected(), 2);
    EXPECT_TRUE(PendingArrowEvents());
    EXPECT_EQ(Selected(), 3);
    EXPECT_FALSE(PendingArrowEvents()); // the last one
    EXPECT_EQ(Selected(), 4);
    // With the queue empty a further call moves nothing, and the position stays 4.
    EXPECT_FALSE(PendingArrowEvents());
    EXPECT_EQ(MainSelectedPosition(1), 4);
    // An icon's activation launches the row it stands for.
    XtCallCallbacks(XtNameToWidget(yraDialog->rowcolumnIconList, "appIcon2"), XmNactivateCallback, nullptr);
    // Row 4 is selected at this point, so 2 shows that the position comes from the icon and not
    // from the selection.
    EXPECT_EQ(g_activated, 2);
}

TEST_F(MainWindow, SwitchingViewsDropsQueuedMoves) {
    MakeViewLMA(1);
    Pump();
    SelectListItem(1, false);
    Widget icon = XtNameToWidget(yraDialog->rowcolumnIconList, "appIcon1");
    ASSERT_NE(icon, nullptr);
    XmProcessTraversal(icon, XmTRAVERSE_CURRENT);
    Pump();
    // Two moves, not one: applying the last queued move returns false as well, so with a single
    // key the checks below could not tell a kept queue from a dropped one.
    for (int i = 0; i < 2; ++i) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = XtDisplay(icon);
        e.xkey.window = XtWindow(icon);
        e.xkey.keycode = XKeysymToKeycode(XtDisplay(icon), XK_Down);
        XtDispatchEvent(&e);
    }
    ASSERT_EQ(Selected(), 1); // queued, not yet applied
    MakeViewLMA(0);
    EXPECT_FALSE(PendingArrowEvents());
    MakeViewLMA(1);
    // Coming back to the agent view must not revive the old moves either.
    EXPECT_FALSE(PendingArrowEvents());
}

} // namespace

// The environment is registered before RUN_ALL_TESTS so that its SetUp comes ahead of the suite's.
// GoogleTest takes ownership of the object and deletes it.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XServer);
    return RUN_ALL_TESTS();
}
