// The logon dialog's rules that need no window: NDS names split and joined,
// the server label's host, and the browse query's bound.
// gtest first: the X headers define names it uses.
#include <gtest/gtest.h>

#include "ui/logon_dialog_internal.h"

#include <string>

using namespace qz::ui::logon;

TEST(LogonRules, NdsNamesSplitAndJoined) {
    struct Case {
        const char *given, *name, *context;
    } split[] = {
        {".joe.sales.corp", "joe", "sales.corp"},
        {"joe.sales", "joe", "sales"},
        {"joe", "joe", ""},
        {".joe", "joe", ""},
        {"", "", ""},
        {"..x", "", "x"},
    };
    for (const Case &c : split) {
        std::string n, x;
        SplitNdsName(c.given, &n, &x);
        EXPECT_EQ(n, c.name) << c.given;
        EXPECT_EQ(x, c.context) << c.given;
    }
    // Confirming unchanged gives the initial full name back.
    std::string n, x;
    SplitNdsName(".joe.sales.corp", &n, &x);
    EXPECT_EQ(JoinNdsName(n, x), ".joe.sales.corp");
    EXPECT_EQ(JoinNdsName("joe", "sales"), ".joe.sales");
    EXPECT_EQ(JoinNdsName("joe", ".sales"), ".joe.sales");
    EXPECT_EQ(JoinNdsName(".joe.hr", "sales"), ".joe.hr"); // complete already: no context added
    EXPECT_EQ(JoinNdsName("joe", ""), ".joe");
    EXPECT_EQ(JoinNdsName("", "sales"), "");
}

TEST(LogonRules, ServerLabelHost) {
    EXPECT_EQ(ServerHost("http://srv.example:8080/Velmar/LMAgent/enum.jsp"), "SRV.EXAMPLE:8080");
    EXPECT_EQ(ServerHost("HTTPS://secure.example/x?u=http://other/"), "SECURE.EXAMPLE");
    EXPECT_EQ(ServerHost("srv/path"), "SRV");
    EXPECT_EQ(ServerHost(""), "");
}

TEST(LogonRules, BrowseQueryCutAtABlank) {
    EXPECT_EQ(BrowseQuery("CORP", "x"), "CORP x");
    const std::string q = BrowseQuery(std::string(200, 't'), std::string(60, 'a') + " " + std::string(60, 'b'));
    EXPECT_LE(q.size(), 269u);
    EXPECT_EQ(q, std::string(200, 't') + " " + std::string(60, 'a'));
}
