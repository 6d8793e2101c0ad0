// The agent configuration: every element read, the merge under its flags,
// locations, the registry copy, and fetches with redirects.
#include "agent/agent_config.h"
#include "agent/http_client.h"
#include "agent/registry_store.h"
#include "agent_test_support.h"

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>
#include <string>

using namespace agenttest;

namespace {

// Flattens the name and value pairs into a map; if a name came twice, the later value would win.
// Returning by value lets callers index the result directly, and an absent name then reads as an
// empty string.
std::map<std::string, std::string> Describe(const AgentConfig &c) {
    std::map<std::string, std::string> m;
    for (const auto &[k, v] : Config_Describe(c)) m[k] = v;
    return m;
}

// Takes the document by value because Config_ReadDocument gets a writable buffer, so a caller's
// string stays as it was. The buffer dies on return, so the result must hold its own copies of the
// text. Whether the document was accepted is read from the valid field.
AgentConfig Read(std::string doc) {
    AgentConfig c;
    Config_ReadDocument(doc.data(), &c);
    return c;
}

// The least a document needs to be accepted: a location each for the configuration, the
// enumeration and the resource. RefusedDocuments takes them away one at a time.
const std::string kRequired =
    "<ConfigurationFile><Location>http://a:8080/Velmar/LMAgent/config.xml</Location></ConfigurationFile>"
    "<Request><Enumeration><Location>http://a:8080/enum.jsp</Location></Enumeration>"
    "<Resource><Location>http://a:8080/launch.jsp</Location></Resource></Request>";

// Passing required replaces the standard block as a whole instead of adding to it, so such a
// caller must supply the three locations itself if the document is to be valid.
std::string Doc(const std::string &body, const std::string &required = kRequired) {
    return "<?xml version=\"1.0\"?><LMAgent_Configuration>" + required + body + "</LMAgent_Configuration>";
}

TEST(AgentConfigRead, DefaultsOfAMinimalDocument) {
    auto m = Describe(Read(Doc("")));
    std::map<std::string, std::string> expected = {
        {"valid", "1"}, {"startMenuEnabled", "1"}, {"startMenuEnabledModifiable", "1"}, {"startMenuRoot", "Velmar"},
        {"desktopEnabled", "0"}, {"desktopIconName", kDefaultDesktopIconName}, {"systemTrayEnabled", "1"},
        {"refreshOnStart", "1"}, {"refreshOnResourceRequest", "1"}, {"pollEnabled", "0"}, {"pollPeriod", "0"},
        {"loginOption", "0"}, {"allowPrompt", "1"}, {"allowAnonymous", "0"}, {"logonModifiable", "1"},
        {"reconnectLogonDisconnected", ""}, {"reconnectFromLogonModifiable", "0"}, {"yraOptions", "0"},
        {"configRedirectNow", "0"}, {"configLocationModifiable", "1"}, {"enumReplaceServer", "0"},
    };
    // Indexing a missing name gives "", so a misspelt row fails unless it expects "" itself. The
    // reconnectLogonDisconnected row does, and passes for an unset value and an absent name alike.
    for (const auto &[k, v] : expected) EXPECT_EQ(m[k], v) << k;
}

TEST(AgentConfigRead, EveryElementOfTheDocument) {
    // Several values probe how text is read. "TRUE" in Enabled counts as true but "yes" does not,
    // so desktopEnabled is 1 and its modifiable flag 0. "  Apps  " loses its blanks. The
    // UserInterface switches are stricter about case: "true" gives 1 for ServerSettings, "True"
    // gives 0 for FolderDisplaySettings. The first logon method becomes the default, and sson,
    // listed after the unknown "bogus", leaves allowSson at 0.
    const std::string body =
        "<FolderDisplay><StartMenuDisplay><Enabled forcedefault=\"true\" modifiable=\"false\">false</Enabled>"
        "<RootFolder root=\"programs\" forcedefault=\"TRUE\">  Apps  </RootFolder></StartMenuDisplay>"
        "<DesktopDisplay><Enabled modifiable=\"yes\">TRUE</Enabled><Icon><Name forcedefault=\"true\">Desk</Name>"
        "<Location replaceServerLocation=\"true\">http://a:8080/i.ico</Location></Icon></DesktopDisplay>"
        "<SystemTrayMenuDisplay><Enabled>no</Enabled></SystemTrayMenuDisplay></FolderDisplay>"
        "<DesktopIntegration><StartMenu>ignore</StartMenu><Desktop>replace</Desktop></DesktopIntegration>"
        "<Logon forcedefault=\"true\"><LogonMethod>Anonymous</LogonMethod><LogonMethod>smartcard_sson</LogonMethod>"
        "<LogonMethod>bogus</LogonMethod><LogonMethod>sson</LogonMethod><EnableSavePassword>true</EnableSavePassword>"
        "<SupportNDS>true</SupportNDS><NDS_Settings><DefaultTree>TREE</DefaultTree></NDS_Settings></Logon>"
        "<UserInterface><ServerSettings>true</ServerSettings><FolderDisplaySettings>True</FolderDisplaySettings>"
        "<RefreshSettings>true</RefreshSettings></UserInterface>"
        "<FileCleanup><Logoff>true</Logoff><Exit>false</Exit></FileCleanup>"
        "<ReconnectOptions><ReconnectFromLogon forcedefault=\"true\"><Disconnected>true</Disconnected>"
        "<Active>false</Active></ReconnectFromLogon><ReconnectFromButton><Active>true</Active>"
        "</ReconnectFromButton></ReconnectOptions>"
        "<YRA_Options><DisplaySize><Options><Percent>75</Percent><Percent>50</Percent><Dimension><Width>800</Width>"
        "<Height>600</Height></Dimension><Dimension><Width>1</Width></Dimension><Dimension><Width>1024</Width>"
        "<Height>768</Height></Dimension><Mode>seamless</Mode><Mode>Fullscreen</Mode></Options></DisplaySize>"
        "<ColorDepth><Options>4</Options><Options>8</Options><Options>16</Options><Options>1</Options>"
        "</ColorDepth><Audio><Options>high</Options></Audio><YRA_TemplateFile>t.ica</YRA_TemplateFile>"
        "<TransparentKeyPassthrough><Options>REMOTE</Options><Options>local</Options>"
        "</TransparentKeyPassthrough></YRA_Options>";
    // The negative period is kept as read, -3, so any limit on it has to be applied where the
    // value is used. Smartcard_Location under Resource lacks replaceServerLocation, and its flag
    // stays 0 although the plain location beside it has the flag set.
    const std::string required =
        "<ConfigurationFile><Location forcedefault=\"true\" modifiable=\"false\" replaceServerLocation=\"true\" "
        "RedirectNow=\"true\">http://a:8080/c.xml</Location><Refresh><Poll><Enabled>true</Enabled><Period>-3</Period>"
        "</Poll></Refresh></ConfigurationFile>"
        "<Request><Enumeration><Location replaceServerLocation=\"true\">http://a:8080/e.jsp</Location>"
        "<Smartcard_Location replaceServerLocation=\"true\">http://a:8080/es.jsp</Smartcard_Location>"
        "<Refresh><OnApplicationStart modifiable=\"false\">false</OnApplicationStart>"
        "<OnResourceRequest forcedefault=\"true\">false</OnResourceRequest>"
        "<Poll forcedefault=\"true\"><Enabled>true</Enabled><Period>12</Period></Poll></Refresh></Enumeration>"
        "<Resource><Location replaceServerLocation=\"true\">http://a:8080/l.jsp</Location>"
        "<Smartcard_Location>http://a:8080/ls.jsp</Smartcard_Location></Resource>"
        "<Reconnect><Location replaceServerLocation=\"true\">http://a:8080/r.jsp</Location>"
        "<Smartcard_Location replaceServerLocation=\"true\">http://a:8080/rs.jsp</Smartcard_Location></Reconnect>"
        "</Request>";
    auto m = Describe(Read(Doc(body, required)));
    // Option lists keep document order, as "75,50" shows. Entries that cannot be used are dropped:
    // the Dimension with a width alone is missing from "800x600,1024x768", and four color depths
    // leave two codes.
    std::map<std::string, std::string> expected = {
        {"startMenuEnabled", "0"}, {"startMenuEnabledForce", "1"}, {"startMenuEnabledModifiable", "0"},
        {"startMenuRoot", "Apps"}, {"startMenuRootIsPrograms", "1"}, {"startMenuRootForce", "1"},
        {"desktopEnabled", "1"}, {"desktopEnabledModifiable", "0"}, {"desktopIconName", "Desk"},
        {"desktopIconNameForce", "1"}, {"desktopIconLocation", "http://a:8080/i.ico"},
        {"desktopIconReplaceServer", "1"}, {"systemTrayEnabled", "0"}, {"startMenuIntegration", "1"},
        {"desktopIntegration", "2"}, {"configLocation", "http://a:8080/c.xml"}, {"configLocationForce", "1"},
        {"configLocationModifiable", "0"}, {"configLocationReplaceServer", "1"}, {"configRedirectNow", "1"},
        {"configPollEnabled", "1"}, {"configPollPeriod", "-3"}, {"enumLocation", "http://a:8080/e.jsp"},
        {"enumReplaceServer", "1"}, {"enumSmartcardLocation", "http://a:8080/es.jsp"},
        {"enumSmartcardReplaceServer", "1"}, {"refreshOnStart", "0"}, {"refreshOnStartModifiable", "0"},
        {"refreshOnResourceRequest", "0"}, {"refreshOnResourceRequestForce", "1"}, {"pollForce", "1"},
        {"pollEnabled", "1"}, {"pollPeriod", "12"}, {"resourceLocation", "http://a:8080/l.jsp"},
        {"resourceReplaceServer", "1"}, {"resourceSmartcardLocation", "http://a:8080/ls.jsp"},
        {"resourceSmartcardReplaceServer", "0"}, {"reconnectLocation", "http://a:8080/r.jsp"},
        {"reconnectReplaceServer", "1"}, {"reconnectSmartcardReplaceServer", "1"}, {"logonForce", "1"},
        {"loginOption", "1"}, {"defaultLogonMethod", "1"}, {"allowAnonymous", "1"}, {"allowSmartcardSson", "1"},
        {"allowSson", "0"}, {"allowPrompt", "0"}, {"enableSavePassword", "1"}, {"supportNds", "1"},
        {"ndsDefaultTree", "TREE"}, {"showServerSettings", "1"}, {"showFolderDisplaySettings", "0"},
        {"showRefreshSettings", "1"}, {"showReconnectSettings", "0"}, {"cleanupOnLogoff", "1"},
        {"cleanupOnExit", "0"}, {"reconnectFromLogonForce", "1"}, {"reconnectLogonDisconnected", "1"},
        {"reconnectLogonActive", "0"}, {"reconnectFromButtonModifiable", "0"}, {"reconnectButtonActive", "1"},
        {"yraOptions", "1"}, {"yraOptions.displaySize.percents", "75,50"},
        {"yraOptions.displaySize.dimensions", "800x600,1024x768"}, {"yraOptions.displaySize.modes", "1"},
        {"yraOptions.colorDepth", "3,4"}, {"yraOptions.audio", "4"}, {"yraOptions.templateFile", "t.ica"},
        {"yraOptions.keyPassthrough", "2,1"}, {"valid", "1"},
    };
    for (const auto &[k, v] : expected) EXPECT_EQ(m[k], v) << k;
}

TEST(AgentConfigRead, RefusedDocuments) {
    EXPECT_EQ(Read("<LMAgent_Configuration>" + kRequired).valid, 0); // no end tag
    EXPECT_EQ(Read("<Other>" + kRequired + "</Other>").valid, 0);
    for (const char *drop : {"<ConfigurationFile>", "<Enumeration>", "<Resource>"}) {
        std::string required = kRequired;
        size_t at = required.find(drop);
        size_t loc = required.find("<Location>", at);
        required.replace(loc, 10, "<Elsewhere>");
        // The search for the end tag starts at the renamed start tag and so finds its partner.
        // Renaming both, 10 and 11 characters long, keeps the tags balanced, which leaves the
        // missing location as the one reason for refusal.
        required.replace(required.find("</Location>", loc), 11, "</Elsewhere>");
        EXPECT_EQ(Read(Doc("", required)).valid, 0) << drop;
    }
    EXPECT_EQ(Read(Doc("<YRA_Options></YRA_Options>")).yraOptions.has_value(), true); // offered nothing, still stored
    std::string truncated = Doc("");
    truncated.resize(truncated.size() / 2);
    EXPECT_EQ(Read(truncated).valid, 0);
}

// forcedefault x modifiable x present in the user's configuration.
TEST(AgentConfigMerge, GovernedSettings) {
    // Runs the eight combinations over one number and one string setting. Just one of them, force
    // 0, modifiable 1 and present 1, keeps the user's value; the other seven take the server's.
    for (int force = 0; force < 2; ++force)
        for (int modifiable = 0; modifiable < 2; ++modifiable)
            for (int present = 0; present < 2; ++present) {
                std::string flags = std::string(" forcedefault=\"") + (force ? "true" : "false") +
                                    "\" modifiable=\"" + (modifiable ? "true" : "false") + "\"";
                AgentConfig fresh = Read(Doc("<FolderDisplay><StartMenuDisplay><Enabled" + flags +
                                             ">false</Enabled><RootFolder" + flags +
                                             ">Server</RootFolder></StartMenuDisplay></FolderDisplay>"));
                AgentConfig current;
                // Without this block the fields stay unset, which is what "not present" means to
                // the merge: an unset value is filled whatever the flags say.
                if (present) {
                    current.startMenuEnabled = 1;
                    current.startMenuRoot = "Mine";
                }
                Cfgenum_CopyNewConfig(&current, &fresh, nullptr);
                const bool taken = force || !modifiable || !present;
                const std::string c = "force " + std::to_string(force) + " modifiable " +
                                      std::to_string(modifiable) + " present " + std::to_string(present);
                EXPECT_EQ(current.startMenuEnabled, taken ? 0 : 1) << c;
                EXPECT_EQ(current.startMenuRoot, taken ? "Server" : "Mine") << c;
                // The flags themselves come from the new document in every combination, even when
                // the user's value is kept, so the next merge can go by the server's latest rules.
                EXPECT_EQ(current.startMenuEnabledForce, force) << c;
                EXPECT_EQ(current.startMenuEnabledModifiable, modifiable) << c;
            }
}

TEST(AgentConfigMerge, LoginOptionAndLocations) {
    struct Case {
        const char *logon;
        // 1 when the user's anonymous logon outlives the merge. It needs more than an unforced
        // setting: the new document must still offer the method. The second case no longer offers
        // it; the third does, but forcedefault puts the first listed method, prompt, in its place.
        int kept;
    } cases[] = {{"<Logon><LogonMethod>prompt</LogonMethod><LogonMethod>anonymous</LogonMethod></Logon>", 1},
                 {"<Logon><LogonMethod>prompt</LogonMethod></Logon>", 0},
                 {"<Logon forcedefault=\"true\"><LogonMethod>prompt</LogonMethod><LogonMethod>anonymous</LogonMethod>"
                  "</Logon>",
                  0}};
    for (const Case &c : cases) {
        AgentConfig current;
        current.loginOption = LOGON_ANONYMOUS;
        AgentConfig fresh = Read(Doc(c.logon));
        Cfgenum_CopyNewConfig(&current, &fresh, nullptr);
        EXPECT_EQ(*current.loginOption, c.kept ? LOGON_ANONYMOUS : LOGON_PROMPT) << c.logon;
    }
    // Services named on a:8080, the document fetched through b: services on b.
    AgentConfig current;
    current.configLocation = "http://mine/config.xml";
    AgentConfig fresh = Read(Doc(
        "", "<ConfigurationFile><Location>http://a:8080/c.xml</Location></ConfigurationFile><Request><Enumeration>"
            "<Location replaceServerLocation=\"true\">http://a:8080/Velmar/enum.jsp?x=1</Location></Enumeration>"
            "<Resource><Location>https://a:8080/launch.jsp</Location></Resource></Request>"));
    // Neither the blanks around the fetch location nor its upper case scheme may disturb the
    // replacement. Just its host and port, b:81, are taken: enumLocation keeps its own http, path
    // and query.
    Cfgenum_CopyNewConfig(&current, &fresh, " HTTPS://b:81/Velmar/LMAgent/config.xml ");
    EXPECT_EQ(current.enumLocation, "http://b:81/Velmar/enum.jsp?x=1");
    EXPECT_EQ(current.resourceLocation, "https://a:8080/launch.jsp"); // not marked
    EXPECT_EQ(current.configLocation, "http://mine/config.xml");      // the user's choice stands
}

TEST(AgentConfigLocations, CompletionAndServerPart) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"srv", "http://srv/Velmar/LMAgent/config.xml"},
        {"http://srv/", "http://srv/Velmar/LMAgent/config.xml"},
        {" srv:81 ", "http://srv:81/Velmar/LMAgent/config.xml"},
        {"https://srv/a/b.xml", "https://srv/a/b.xml"},
        {"HTTP://srv", "HTTP://srv/Velmar/LMAgent/config.xml"},
        {"srv/q?u=http://x", "http://srv/q?u=http://x"},
    };
    for (const Case &c : cases) {
        std::string u = c.in;
        Cfgenum_SetDefaultConfigurationPath(&u);
        EXPECT_EQ(u, c.out) << c.in;
    }
    std::string loc = "http://a/p?next=http://z/";
    // Only the leading host is exchanged. The second address, inside the query, stays, and the
    // client location contributes b:1 but neither its path nor its upper case scheme.
    Cfgenum_ReplaceServerLocationWithClientLocation(&loc, "HTTP://b:1/x");
    EXPECT_EQ(loc, "http://b:1/p?next=http://z/");
}

TEST(AgentConfigOptions, ChosenOptionsMustBeOffered) {
    AgentConfig c = Read(Doc("<YRA_Options><ColorDepth><Options>4</Options><Options>8</Options>"
                             "</ColorDepth><DisplaySize><Options><Dimension><Width>800</Width><Height>600</Height>"
                             "</Dimension></Options></DisplaySize></YRA_Options>"));
    ASSERT_TRUE(c.yraOptions && c.yraOptions->colorDepth && c.yraOptions->displaySize);
    c.yraOptions->colorDepth->selection = 1; // "2" is not offered
    // Kind 2 is a width and height pair. The width 800 is offered, but both numbers have to match
    // one offered Dimension, so 601 gets the selection cleared.
    c.yraOptions->displaySize->selection = YraDisplaySelection{2, 800, 601};
    Cfgenum_CheckYraOptions(&c);
    EXPECT_FALSE(c.yraOptions->colorDepth->selection);
    EXPECT_FALSE(c.yraOptions->displaySize->selection);
    c.yraOptions->colorDepth->selection = 4;
    c.yraOptions->displaySize->selection = YraDisplaySelection{2, 800, 600};
    Cfgenum_CheckYraOptions(&c);
    EXPECT_EQ(c.yraOptions->colorDepth->selection, 4);
    EXPECT_TRUE(c.yraOptions->displaySize->selection);
}

// Fixture for tests that write the registry file. HOME points into a temporary directory so that
// the user's own settings are not touched. home is declared before env because env is built from
// its path, and for the same reason it is destroyed after env.
class AgentConfigStore : public Dispatcher {
protected:
    qztest::TempDir home{"qzcfgstore"};
    qztest::ScopedEnv env{"HOME", home.path()};
    void SetUp() override {
        Dispatcher::SetUp();
        RegFileReset();
    }
    void TearDown() override {
        RegFileReset();
        Dispatcher::TearDown();
    }
};

TEST_F(AgentConfigStore, RegistryRoundTrip) {
    AgentConfig c = Read(Doc("<YRA_Options><Audio><Options>low</Options></Audio></YRA_Options>"));
    c.yraOptions->audio->selection = 2;
    c.loginOption = LOGON_ANONYMOUS;
    ASSERT_TRUE(Cfgenum_RegSaveConfiguration(&c));
    AgentConfig back;
    Cfgenum_RegReadConfiguration(&back);
    for (const char *k : {"configLocation", "enumLocation", "resourceLocation", "startMenuRoot", "desktopIconName",
                          "startMenuEnabled", "desktopEnabled", "systemTrayEnabled", "refreshOnStart", "loginOption",
                          "pollPeriod", "startMenuRootIsPrograms"})
        EXPECT_EQ(Describe(back)[k], Describe(c)[k]) << k;
    EXPECT_EQ(back.yraOptions.has_value(), false); // option lists come only from a document
    back.yraOptions = c.yraOptions;
    // The lists are borrowed from c, but the selection is emptied first; the 2 found afterwards
    // must therefore have come from the registry.
    back.yraOptions->audio->selection.reset();
    Cfgenum_RegReadYRAConfiguration(&back);
    EXPECT_EQ(back.yraOptions->audio->selection, 2);
    std::string url;
    EXPECT_TRUE(Cfgenum_RegReadConfigurationURL(&url));
    EXPECT_EQ(url, "http://a:8080/Velmar/LMAgent/config.xml");
}

// Counts completions instead of just noting one, so a fetch that reports twice along a redirect
// chain is caught.
struct Fetched {
    int calls = 0;
    bool ok = false;
};
void FetchDone(void *d, bool ok) {
    auto *f = static_cast<Fetched *>(d);
    ++f->calls;
    f->ok = ok;
}

// Redirect chains end: A -> B -> A stops at the visited location, a
// location differing only in case is not fetched again, and a refused
// document changes and saves nothing.
TEST_F(AgentConfigStore, FetchFollowsRedirectsABoundedNumberOfTimes) {
    // Builds a document that names next as its location and asks to be redirected there at once.
    // @SERVER@ is a placeholder for the server's address, which is not known yet when the files
    // are written; the last assertion of the test sees it replaced.
    auto doc = [&](const char *next) {
        return Doc("", std::string("<ConfigurationFile><Location RedirectNow=\"true\">http://@SERVER@/") + next +
                           "</Location></ConfigurationFile><Request><Enumeration><Location>http://@SERVER@/e.jsp"
                           "</Location></Enumeration><Resource><Location>http://@SERVER@/l.jsp</Location>"
                           "</Resource></Request>");
    };
    home.writeFile("a.xml", doc("b.xml"));
    home.writeFile("b.xml", doc("a.xml"));
    home.writeFile("same.xml", doc("SAME.xml"));
    home.writeFile("bad.xml", "<LMAgent_Configuration>" + kRequired);
    FakeAgentServer server({"--file", "/a.xml=" + home / "a.xml", "--file", "/b.xml=" + home / "b.xml", "--file",
                            "/same.xml=" + home / "same.xml", "--file", "/bad.xml=" + home / "bad.xml", "--log",
                            home / "log.json"});
    ASSERT_TRUE(server.ready());
    // Counts the GET entries in the server's log, moving one past each hit so that the search goes
    // on. The log grows through all cases, which is why the loop below compares differences with
    // before.
    auto gets = [&]() {
        std::string log;
        qztest::ReadWholeFile(home / "log.json", &log);
        int n = 0;
        for (size_t at = 0; (at = log.find("\"method\": \"GET\"", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    struct Case {
        const char *path;
        bool ok;
        // Requests expected: /a.xml leads to /b.xml, whose target was already visited, so 2;
        // /same.xml points to itself in other case, so 1; /bad.xml is fetched once and refused.
        int gets;
    } cases[] = {{"/a.xml", true, 2}, {"/same.xml", true, 1}, {"/bad.xml", false, 1}};
    int before = 0;
    for (const Case &c : cases) {
        AgentConfig inUse;
        CfgenumController controller{&inUse, 1, 0, 0};
        Fetched f;
        ASSERT_TRUE(Cfgenum_GetConfigurationFile(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, server.url(c.path).c_str(),
                                                 &controller, &f, FetchDone, false, true));
        // The call returns with the exchange still running and ready cleared. It is set again when
        // the exchange ends, whether or not the document was good; otherwise the controller would
        // look busy for ever.
        EXPECT_EQ(controller.ready, 0);
        PassUntil([&] { return f.calls > 0; });
        // A few more turns of the dispatcher give a second, unwanted completion the chance to show
        // up before calls is checked.
        for (int i = 0; i < 3; ++i) Pass();
        EXPECT_EQ(f.calls, 1) << c.path;
        EXPECT_EQ(f.ok, c.ok) << c.path;
        EXPECT_EQ(controller.ready, 1) << c.path;
        EXPECT_EQ(gets() - before, c.gets) << c.path;
        before = gets();
        std::string url;
        // True for each of the three rows, but dependent on their order: after /bad.xml the URL
        // read is the one an earlier case saved.
        EXPECT_EQ(Cfgenum_RegReadConfigurationURL(&url), c.ok || std::string(c.path) != "/a.xml") << c.path;
    }
    // The refused document saved nothing over the earlier good one.
    AgentConfig stored;
    Cfgenum_RegReadConfiguration(&stored);
    // /same.xml was accepted and names /SAME.xml, so that location was saved, although it was not
    // itself requested.
    EXPECT_EQ(stored.configLocation, server.url("/SAME.xml"));
}

} // namespace

namespace {

// The desktop icon: stored from a 200, kept through transient failures,
// cleared when the server refuses it for good.
TEST_F(AgentConfigStore, DesktopIconCachedAndKeptThroughTransientFailures) {
    FakeAgentServer server;
    ASSERT_TRUE(server.ready());
    // Sets how the server behaves, then asks for the icon and waits until that request is over. An
    // empty mode restores normal answers.
    auto fetch = [&](const std::string &mode) {
        bool done = false;
        HttpHandle *h = nullptr;
        Http_create(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, &h);
        // A lambda without captures converts to the plain callback type. done travels through the
        // data pointer, so it must stay alive until the wait below ends.
        Http_get(h, server.url("/_control?path=*&mode=" + mode).c_str(), &done, [](void *d, HttpPacket *p) {
            *static_cast<bool *>(d) = true;
            Http_destroy(p->http);
        });
        PassUntil([&] { return done; });
        // The request's memory comes from the counted pool: back to where it
        // was, the request has completed.
        const int64_t idle = LiveBlocks();
        EXPECT_TRUE(Cfgenum_GetDesktopIcon(nullptr, kCountedPool, server.url("/Velmar/LMAgent/icon.ico").c_str()));
        EXPECT_GT(LiveBlocks(), idle);
        EXPECT_TRUE(PassUntil([&] { return LiveBlocks() == idle; }));
    };
    fetch("");
    std::string first;
    ASSERT_TRUE(Cfgenum_GetDesktopIconLocation(&first));
    std::string bytes;
    ASSERT_TRUE(qztest::ReadWholeFile(first, &bytes));
    EXPECT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(first.rfind(home.path() + "/.YRAClient/cache/Velmar/LMAgent/AppCache/", 0), 0u) << first;
    for (const char *transient : {"status=503", "close-early", "truncate=20"}) {
        fetch(transient);
        std::string now;
        EXPECT_TRUE(Cfgenum_GetDesktopIconLocation(&now)) << transient;
        EXPECT_EQ(now, first) << transient;
    }
    // A new good answer is stored under a new name and the old file is deleted, so whoever uses
    // the icon has to ask for its location again rather than keep the path.
    fetch("");
    std::string second;
    ASSERT_TRUE(Cfgenum_GetDesktopIconLocation(&second));
    EXPECT_NE(second, first);
    EXPECT_NE(::access(first.c_str(), F_OK), 0) << "the icon it replaced stays behind";
    fetch("status=404");
    EXPECT_FALSE(Cfgenum_GetDesktopIconLocation(nullptr));
    EXPECT_NE(::access(second.c_str(), F_OK), 0);
}

} // namespace

namespace {

TEST(AgentConfigOptions, ChosenOptionsWrittenIntoARequest) {
    YraOptions o;
    char small[8];
    size_t size = sizeof small;
    // Eight bytes cannot hold the 27 characters of the empty element. The call answers 1 and puts
    // the needed size into size, 28 with the terminating zero, so a caller can allocate and try
    // again.
    EXPECT_EQ(YRAOptions_writeValueData(&o, small, &size), 1);
    EXPECT_EQ(size, std::string("<YRA_Options></YRA_Options>").size() + 1);
    o.displaySize = YraDisplaySize{};
    o.displaySize->selection = YraDisplaySelection{1, 75, 0};
    o.colorDepth = YraOptionList{4, {3, 4}};
    // A list without a selection has nothing chosen, so the output contains no Audio element at
    // all. colorDepth has code 4 selected, which is written as 8.
    o.audio = YraOptionList{};
    o.keyPassthrough = YraOptionList{3, {3}};
    o.templateFile = "a&b<.ica";
    // The filler makes a missing terminator visible: c_str() would run on into the # characters
    // and the comparison would fail.
    std::string buf(YRAOptions_calculateBuffersize(&o) + 1, '#');
    size = buf.size();
    ASSERT_EQ(YRAOptions_writeValueData(&o, buf.data(), &size), 0);
    EXPECT_EQ(std::string(buf.c_str()),
              "<YRA_Options><DisplaySize><Value><Percent>75</Percent></Value></DisplaySize><ColorDepth><Value>8"
              "</Value></ColorDepth><TransparentKeyPassthrough>FullScreenOnly</TransparentKeyPassthrough>"
              "<YRA_TemplateFile>a&amp;b&lt;.ica</YRA_TemplateFile></YRA_Options>");
}

} // namespace
