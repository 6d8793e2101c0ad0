/*
 * Checks how the list of connections is built from appsrv.ini, kept sorted, searched, counted and
 * used to start a connection. Most tests write a small file, call ReadConnections or
 * MainReadConnections and look at the nodes hanging from connlistHead. The ordering test fills
 * lmalistHead directly through AddToConnectList. Both heads are globals that outlive a test, so
 * the fixture empties them at the end.
 */
#include "model_fixture.h"

#include <cstring>
#include <unistd.h>

#include "common/error_codes.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"

namespace {

std::vector<std::string> Names(const ConnListNode *head) {
    std::vector<std::string> names;
    for (; head; head = head->next) names.emplace_back(head->description);
    return names;
}

// The base class clears only connlistHead when a test starts, so nodes left in lmalistHead would
// reach the next test if they were not deleted here.
class ListTest : public ModelTest {
protected:
    void TearDown() override {
        DeleteConnList(&connlistHead);
        DeleteConnList(&lmalistHead);
        ModelTest::TearDown();
    }
};

TEST_F(ListTest, HandWrittenDuplicatesAndMissingSections) {
    // Ghost has no section, which ends the reading there: Later is left out although its own
    // section exists.
    WriteFile(Path("appsrv.ini"), "[ApplicationServers]\nwork=\nZed=\nWork=\n ; note\nalpha=\nGhost=\nLater=\n"
                                  "[work]\nAddress=w1\n[Zed]\nAddress=z\n[Work]\nAddress=w2\n[alpha]\nAddress=a\n"
                                  "[Later]\nAddress=l\n[Zed]\nAddress=second-copy\n");
    bool found = false;
    ReadConnections("Work", &found);
    EXPECT_TRUE(found) << "-desc matches the key exactly";
    // The requested name must match a key exactly, and "Work" does. Its section is then looked up
    // ignoring case, so [work] with w1 is found before [Work] with w2.
    EXPECT_STREQ(CurrentConnData.address, "w1") << "section names ignore case: [work] comes first";
    EXPECT_EQ(Names(connlistHead), (std::vector<std::string>{"alpha", "work", "Zed"}))
        << "one node per name ignoring case, sorted; reading stops at a key without its section";
    EXPECT_TRUE(Reported(E_CSM_APPSRV_SECTION_MISSING));
    // Positions count from 0 in sorted order: alpha is 0, work 1 and Zed 2, so 3 and -1 below fall
    // just outside the list.
    ConnListNode *zed = DoesItemExist(connlistHead, 2, nullptr);
    ASSERT_NE(zed, nullptr);
    EXPECT_STREQ(zed->address, "z") << "the first section of a name counts";
    EXPECT_EQ(ItemIndex(connlistHead, "WORK"), 1);
    EXPECT_EQ(ItemIndex(connlistHead, "nobody"), -1);
    EXPECT_EQ(DoesItemExist(connlistHead, 3, nullptr), nullptr);
    EXPECT_EQ(DoesItemExist(connlistHead, -1, nullptr), nullptr);
}

TEST_F(ListTest, MissingFileIsAnEmptyListAndAMissingSectionIsReported) {
    // Starts as true so that the check below proves the call resets it.
    bool found = true;
    ReadConnections("x", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(connlistHead, nullptr);
    EXPECT_TRUE(reports.empty());
    // A file that exists but lacks the [ApplicationServers] section is an error, unlike no file at
    // all.
    WriteFile(Path("appsrv.ini"), "[Other]\nA=1\n");
    ReadConnections(nullptr, &found);
    EXPECT_TRUE(Reported(E_CSM_APPSERVERLIST_MISSING));
}

TEST_F(ListTest, SessionMarkersSurviveAReload) {
    WriteFile(Path("appsrv.ini"), "[ApplicationServers]\nA=\nB=\n[A]\n[B]\n");
    ReadConnections(nullptr, nullptr);
    // The test's own process is certain to be running, so the marker counts as a live session.
    connlistHead->next->pid = getpid();
    ReadConnections(nullptr, nullptr);
    EXPECT_EQ(connlistHead->next->pid, getpid());
    EXPECT_EQ(CountConnListActiveEntries(connlistHead), 1);
    connlistHead->pid = 0x7ffffff0; // no such process
    // Still 1 because of B alone. Counting also resets the marker of a process that has gone, so
    // A's pid becomes 0.
    EXPECT_EQ(CountConnListActiveEntries(connlistHead), 1);
    EXPECT_EQ(connlistHead->pid, 0);
}

TEST_F(ListTest, InsertionOrderByTag) {
    // Tag -2 comes first, then -1, then the positive tags, ordered by name and not by number: "app
    // a" with 7 precedes "app b" with 5. Positive tags accept exact repeats, -1 refuses them but
    // tells "Folder" from "folder", and 0 refuses a name that differs only in case.
    struct {
        const char *description;
        int tag;
        bool added;
    } steps[] = {
        {"app b", 5, true},   {"Folder", -1, true},  {"folder", -1, true}, {"Folder", -1, false},
        {"..", -2, true},     {"app a", 7, true},    {"app a", 7, true},   {"Saved", 0, true},
        {"saved", 0, false},
    };
    for (const auto &s : steps) EXPECT_EQ(AddToConnectList(&lmalistHead, s.description, "", s.tag), s.added);
    EXPECT_EQ(Names(lmalistHead),
              (std::vector<std::string>{"..", "Folder", "folder", "app a", "app a", "app b", "Saved"}));
    // Nine steps, two of them refused.
    EXPECT_EQ(SizeOfConnList(lmalistHead), 7);
}

TEST_F(ListTest, MainReadConnectionsResults) {
    WriteFile(Path("appsrv.ini"), "[ApplicationServers]\nRun me=\n[Run me]\nAddress=r\n");
    // Static, so the lambda can use it without a capture.
    static std::string started;
    ConnectionStarter start = [](const char *d) {
        started = d;
        return 0;
    };
    // The results are 0 when no name is given, 1 when the connection was started, 2 when the name
    // is not found and 3 when the starter returns nonzero.
    EXPECT_EQ(MainReadConnections(nullptr, start), 0);
    EXPECT_EQ(SizeOfConnList(connlistHead), 1);
    EXPECT_EQ(MainReadConnections("Run me", start), 1);
    EXPECT_EQ(started, "Run me");
    EXPECT_EQ(MainReadConnections("run ME", start), 2) << "the -desc name is compared exactly";
    EXPECT_TRUE(Reported(E_CSM_CONNECTION_NOTFOUND));
    EXPECT_EQ(MainReadConnections("Run me", [](const char *) { return 1; }), 3);
}

} // namespace
