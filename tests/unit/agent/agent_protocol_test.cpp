// The agent's request documents, body encoding, answer walks, error
// identifiers and message catalogue.
#include "agent/agent_catalogue.h"
#include "agent/agent_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Written documents are compared with this prologue byte for byte. The resource request names
// another root element in its DOCTYPE, so its test spells the prologue out instead.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE OrvexProtocol SYSTEM \"Orvex.dtd\">";

// Drives a request writer through its two calls. With a null buffer it returns 1 and reports a
// size; with a buffer it returns 0, writes the text and sets the size to what was used.
template <typename R, typename W> std::string Written(const R &r, W writer) {
    size_t size = 0;
    EXPECT_EQ(writer(&r, nullptr, &size), 1);
    // Filled with a nonzero byte, so the terminating zero that ends the text can only have come
    // from the writer.
    std::vector<char> buf(size + 1, '\x7f');
    size_t room = buf.size();
    EXPECT_EQ(writer(&r, buf.data(), &room), 0);
    const std::string text(buf.data());
    // The second call reports the exact length with its terminator, so a text of 10 characters
    // gives 11. The first call may report more, hence the looser check that follows.
    EXPECT_EQ(room, text.size() + 1);
    EXPECT_LE(text.size() + 1, size); // the size is a bound, escapes included
    return text;
}

// Everything not set here stays zero. A null address leaves the ClientAddress element out of the
// document altogether.
AppEnumRequest Enum(Credentials c, const char *address = nullptr) {
    AppEnumRequest r{};
    r.desiredDetails = kOrvexDesiredDetails;
    r.serverTypes = kOrvexServerTypes;
    r.clientTypes = kOrvexClientTypes;
    r.credentials = c;
    r.clientName = "host1";
    r.clientAddress = address;
    return r;
}

TEST(AgentRequests, EnumerationForEachCredentialKind) {
    // The two type constants set by Enum each expand to a pair of elements, in this order. The
    // comparison is on the whole string, so a change of order fails as surely as a missing
    // element.
    const std::string pre = kHead +
                            "<OrvexProtocol version=\"4.1\"><RequestAppData><Scope traverse=\"onelevel\" "
                            "type=\"LMFolder\"/><DesiredDetails>all</DesiredDetails><ServerType>x</ServerType>"
                            "<ServerType>win32</ServerType><ClientType>yra30</ClientType><ClientType>content"
                            "</ClientType>";
    const std::string post = "<ClientName>host1</ClientName></RequestAppData></OrvexProtocol>";
    // A last credential number of 1 gives AnonymousUser even though a name, password and domain
    // are supplied. When it is 0, the number before it picks the domain type: 0 writes NT, 2
    // writes NDS. An empty string still writes its element, whereas a null password or domain
    // drops it.
    struct Case {
        Credentials c;
        std::string credentials;
    } cases[] = {
        {{"u", "pw", "d", 1, 0, 1}, "<Credentials><AnonymousUser/></Credentials>"},
        {{"joe", "ABCD", "corp", 1, 0, 0},
         "<Credentials><UserName>joe</UserName><Password encoding=\"vlm1\">ABCD</Password><Domain type=\"NT\">corp"
         "</Domain></Credentials>"},
        {{".joe.sales", "AB", "TREE", 1, 2, 0},
         "<Credentials><UserName>.joe.sales</UserName><Password encoding=\"vlm1\">AB</Password><Domain "
         "type=\"NDS\">TREE</Domain></Credentials>"},
        // Smart cards carry no credentials of their own: empty elements.
        {{"", "", "", 1, 0, 0},
         "<Credentials><UserName></UserName><Password encoding=\"vlm1\"></Password><Domain type=\"NT\"></Domain>"
         "</Credentials>"},
        {{"R&D <x>", nullptr, nullptr, 1, 0, 0}, "<Credentials><UserName>R&amp;D &lt;x&gt;</UserName></Credentials>"},
    };
    for (const Case &k : cases) EXPECT_EQ(Written(Enum(k.c), Orvex_makeRequestApp), pre + k.credentials + post);
    // Searching for the tail is enough here, since the loop has already compared the rest. The
    // address must sit directly after the client name and close the request data.
    EXPECT_NE(Written(Enum(cases[1].c, "10.0.0.7"), Orvex_makeRequestApp)
                  .find("<ClientName>host1</ClientName><ClientAddress>10.0.0.7</ClientAddress></RequestAppData>"),
              std::string::npos);
}

TEST(AgentRequests, ReconnectAndResource) {
    // With both leading numbers at 1 the document asks for both session types, disconnected ahead
    // of active. The empty domain still produces an empty Domain element.
    ReconnectRequest r{1, 1, {"u", "P", "", 1, 0, 0}, "host1", "win32", "yra30"};
    EXPECT_EQ(Written(r, Orvex_makeRequestReconnectSession),
              kHead + "<OrvexProtocol version=\"4.1\"><RequestReconnectSessionData><Credentials><UserName>u</UserName>"
                      "<Password encoding=\"vlm1\">P</Password><Domain type=\"NT\"></Domain></Credentials><ClientName>"
                      "host1</ClientName><ServerType>win32</ServerType><ClientType>yra30</ClientType><SessionType>"
                      "disconnected</SessionType><SessionType>active</SessionType></RequestReconnectSessionData>"
                      "</OrvexProtocol>");
    ResourceRequest q{};
    q.resourceName = "Note&pad";
    q.credentials = {nullptr, nullptr, nullptr, 1, 0, 1};
    q.clientName = "host1";
    q.logonMethod = "smartcard_prompt";
    q.hostId = "12";
    q.sessionId = "3";
    // This field is already markup and goes in unchanged: its a&amp;b is not escaped a second
    // time. The resource name is plain text, so Note&pad becomes Note&amp;pad.
    q.serverPreference = "<ClientCookie name=\"ServerPreferenceInfo\">a&amp;b</ClientCookie>";
    EXPECT_EQ(Written(q, DPReqest_generateResRequest),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE LMAgentResourceRequest SYSTEM \"Orvex.dtd\">"
              "<LMAgentResourceRequest><Resource>Note&amp;pad</Resource><Credentials><AnonymousUser/></Credentials>"
              "<ClientName>host1</ClientName><LogonMethod>smartcard_prompt</LogonMethod><HostId type=\"omx-host-id\">"
              "12</HostId><SessionId>3</SessionId><ClientCookie name=\"ServerPreferenceInfo\">a&amp;b</ClientCookie>"
              "</LMAgentResourceRequest>");
}

// The address decides the form of the body, and its ending is matched without regard to case, as
// ENUM.JSP shows.
TEST(AgentRequests, BodyFormEncodedOnlyForJsp) {
    std::string body;
    ASSERT_TRUE(Apputils_AllocAnsiToUTF8orEncoded("<a b=\"1%&+\"/>", "http://s/x/ENUM.JSP", &body));
    // The space becomes a plus sign, so a real plus must become %2B to stay distinct. Equals,
    // percent and ampersand turn into %3D, %25 and %26, while quotes, slash and angle brackets
    // pass through. The equals sign after the field name is not encoded.
    EXPECT_EQ(body, "xmlDocument=<a+b%3D\"1%25%26%2B\"/>");
    // The same string is reused on purpose: the result must replace the earlier body, not be
    // appended to it.
    ASSERT_TRUE(Apputils_AllocAnsiToUTF8orEncoded("<a b/>", "http://s/x/enum.xml", &body));
    EXPECT_EQ(body, "<a b/>");
}

// Gathers what the walk callbacks deliver, in order of arrival, so tests can check it once the
// walk has returned.
struct Seen {
    std::vector<AppData> apps;
    std::vector<std::string> elements;
    std::vector<XmlErrorInfo> errors;
    std::vector<SessionData> sessions;
    std::vector<FarmInfo> farms;
};

// An item takes precedence: an error passed along with one would not be recorded. OnSession
// differs, as it looks at both arguments independently.
void OnApp(void *data, void *item, XmlErrorInfo *error) {
    auto *s = static_cast<Seen *>(data);
    if (item) {
        auto *it = static_cast<AppEnumItem *>(item);
        s->apps.push_back(it->data);
        // Copied by pointer and length, so it is exactly the markup of one element, with its
        // entities still escaped.
        s->elements.emplace_back(it->element, it->length);
    } else if (error) {
        s->errors.push_back(*error);
    }
}
// The returned pointer is only a number and must not be dereferenced. Counting after the push
// makes the first server preference 1 and the second 2, so neither can be confused with the null
// that marks an application without one. The walk hands the value back in farmInfo.
void *OnFarm(void *data, FarmInfo *info, int) {
    auto *s = static_cast<Seen *>(data);
    s->farms.push_back(*info);
    return reinterpret_cast<void *>(s->farms.size());
}
void OnSession(void *data, void *item, XmlErrorInfo *error) {
    auto *s = static_cast<Seen *>(data);
    if (item) s->sessions.push_back(static_cast<SessionItem *>(item)->data);
    if (error) s->errors.push_back(*error);
}

// Takes the text by value so that the walk works on its own writable copy. Both callbacks fill the
// same Seen.
Seen Walk(std::string doc) {
    Seen s;
    Orvex_WalkEnumeration(doc.data(), &s, OnApp, &s, OnFarm);
    return s;
}

// The parts are pasted in as they are, so callers must pass text that is already escaped.
std::string App(const std::string &in, const std::string &f, const std::string &type, const std::string &inner) {
    return "<AppData><InName>" + in + "</InName><FName>" + f + "</FName><ClientType>" + type +
           "</ClientType><Details>" + inner + "</Details></AppData>";
}
// Wraps content in a complete enumeration answer. An ErrorId may take the place of the sets, which
// places it directly under ResponseAppData.
std::string Answer(const std::string &sets) {
    return "<?xml version=\"1.0\"?><OrvexProtocol version=\"4.1\"><ResponseAppData>" + sets +
           "</ResponseAppData></OrvexProtocol>";
}

TEST(AgentAnswers, ApplicationsFoldersTypesAndServerPreferences) {
    // The unknown element with a nested child stands ahead of the file types and the icon, so
    // those are found only if the walk steps over it correctly.
    const std::string settings =
        "<Settings appisdisabled=\"true\"><Folder>\\Office\\Tools</Folder><Description>Edit &amp; write</Description>"
        "<AppInStartmenu value=\"true\" root=\"programs\">Editors</AppInStartmenu><AppOnDesktop value=\"false\"/>"
        "<PublisherName>F1</PublisherName><Unknown><Deep/></Unknown></Settings>"
        "<FileType name=\"Text\"><FileExtension>.txt</FileExtension><FileExtension>.log</FileExtension></FileType>"
        "<FileType name=\"Pdf\"><FileExtension>.pdf</FileExtension></FileType><Icon>AB</Icon>";
    // For a content application the details come from ContentSettings. The ordinary Settings block
    // and the file type are decoys that must leave no trace in the result.
    const std::string content =
        "<Settings><Folder>Wrong</Folder></Settings><ContentSettings><Folder>Docs</Folder><ContentAddress>"
        "http://x/a.pdf</ContentAddress><PublisherName>P</PublisherName></ContentSettings>"
        "<FileType name=\"Ignored\"><FileExtension>.x</FileExtension></FileType>";
    // Three sets: the first has a server preference and two applications, the second only a
    // ClientCookie of another name, the third a preference of its own.
    const std::string doc = Answer(
        "<AppDataSet><ClientCookie name=\"ServerPreferenceInfo\">farm=F1</ClientCookie>" +
        App("Note", "Note/pad: \"v1.0\"", "yra30", settings) + App("Doc", "", "content", content) +
        "</AppDataSet><AppDataSet><Extra>x</Extra>" + App("Plain", "Sch\xc3\xb6n &lt;b&gt;", "viewsoft", "") +
        "<ClientCookie name=\"other\">no</ClientCookie></AppDataSet>"
        "<AppDataSet><ClientCookie name=\"ServerPreferenceInfo\">farm=F2</ClientCookie>" +
        App("Third", "T", "weird", "") + "</AppDataSet>");
    Seen s = Walk(doc);
    ASSERT_EQ(s.apps.size(), 4u);
    const AppData &a = s.apps[0];
    EXPECT_STREQ(a.inName, "Note");
    // Slash, colon, both quotes and the dot each become an underscore, while the space stays. The
    // inName field is checked separately.
    EXPECT_STREQ(a.fName, "Note_pad_ _v1_0_");
    EXPECT_EQ(a.disabled, 1);
    EXPECT_STREQ(a.folder, "\\Office\\Tools");
    EXPECT_STREQ(a.description, "Edit & write");
    EXPECT_STREQ(a.startMenuFolder, "Editors");
    EXPECT_EQ(a.inStartMenu, 1);
    EXPECT_EQ(a.onDesktop, 0);
    EXPECT_EQ(a.startMenuRootIsPrograms, 1);
    EXPECT_STREQ(a.publisherName, "F1");
    EXPECT_STREQ(a.icon, "AB"); // a short icon is kept as given; the view judges it
    ASSERT_EQ(a.fileTypes.size(), 2u);
    EXPECT_STREQ(a.fileTypes[0].name, "Text");
    // Extensions are joined without a separator; the leading dot of each one marks where it
    // begins.
    EXPECT_STREQ(a.fileTypes[0].extensions, ".txt.log");
    EXPECT_STREQ(a.fileTypes[1].extensions, ".pdf");
    // The client type is stored as a number: yra30 gives 1, content gives 3, and a name that is
    // not known, such as weird, gives 0.
    EXPECT_EQ(a.clientType, 1);
    const AppData &d = s.apps[1];
    // The FName element was empty, so the display name falls back to InName.
    EXPECT_STREQ(d.fName, "Doc");
    EXPECT_STREQ(d.folder, "Docs");
    EXPECT_STREQ(d.contentAddress, "http://x/a.pdf");
    // The publisher P stood in ContentSettings, yet it is not taken over for content.
    EXPECT_STREQ(d.publisherName, "");
    EXPECT_TRUE(d.fileTypes.empty());
    EXPECT_EQ(d.clientType, 3);
    // Entities are decoded and the UTF-8 bytes survive. Angle brackets are kept, unlike the slash,
    // colon, quotes and dot in the first name.
    EXPECT_STREQ(s.apps[2].fName, "Sch\xc3\xb6n <b>");
    EXPECT_EQ(s.apps[3].clientType, 0);
    // One server preference per set that has one, tagging that set only.
    ASSERT_EQ(s.farms.size(), 2u);
    EXPECT_EQ(s.farms[0].element, "<ClientCookie name=\"ServerPreferenceInfo\">farm=F1</ClientCookie>");
    EXPECT_EQ(s.farms[0].publisherName, "F1");
    EXPECT_EQ(s.apps[0].farmInfo, reinterpret_cast<void *>(1));
    EXPECT_EQ(s.apps[1].farmInfo, reinterpret_cast<void *>(1));
    // The second set has no ServerPreferenceInfo, and the value from the first set must not carry
    // over into it.
    EXPECT_EQ(s.apps[2].farmInfo, nullptr);
    EXPECT_EQ(s.apps[3].farmInfo, reinterpret_cast<void *>(2));
    EXPECT_EQ(s.elements[2], App("Plain", "Sch\xc3\xb6n &lt;b&gt;", "viewsoft", ""));
    EXPECT_TRUE(s.errors.empty());
}

// Text that is too long is shortened, not refused: 5000 icon characters arrive as 2047 and 600
// name characters as 255, and the application is still delivered.
TEST(AgentAnswers, LongTextsAreCutToTheirFields) {
    const std::string icon(5000, 'C'), name(600, 'n');
    Seen s = Walk(Answer("<AppDataSet>" + App(name, "", "yra30", "<Icon>" + icon + "</Icon>") + "</AppDataSet>"));
    ASSERT_EQ(s.apps.size(), 1u);
    EXPECT_EQ(std::strlen(s.apps[0].icon), 2047u);
    EXPECT_EQ(std::strlen(s.apps[0].inName), 255u);
}

// The source is the element that directly holds the error. Two identifiers share 2001,
// expired-credentials gives 2002, version-mismatch gives 2008, and the others here fall to 2007.
// Matching is case-sensitive, so Failed-Credentials counts as unknown; that case also shows that
// an error ahead of a set keeps its applications from being delivered.
TEST(AgentAnswers, ErrorFormsReportedOnce) {
    struct Case {
        std::string body;
        int32_t code;
        const char *source, *text;
    } cases[] = {
        {"<OrvexProtocol><ResponseError><ErrorId>unspecified</ErrorId></ResponseError></OrvexProtocol>", 2007,
         "OrvexProtocol", "unspecified"},
        {Answer("<ErrorId>failed-credentials</ErrorId>"), 2001, "ResponseAppData", "failed-credentials"},
        {Answer("<ErrorId>must-change-credentials</ErrorId>"), 2001, "ResponseAppData", "must-change-credentials"},
        {Answer("<ErrorId>expired-credentials</ErrorId>"), 2002, "ResponseAppData", "expired-credentials"},
        {Answer("<ErrorId>version-mismatch</ErrorId>"), 2008, "ResponseAppData", "version-mismatch"},
        {Answer("<ErrorId>Failed-Credentials</ErrorId><AppDataSet>" + App("A", "", "yra30", "") + "</AppDataSet>"),
         2007, "ResponseAppData", "Failed-Credentials"},
    };
    for (const Case &k : cases) {
        Seen s = Walk(k.body);
        ASSERT_EQ(s.errors.size(), 1u) << k.body;
        EXPECT_EQ(s.errors[0].code, k.code) << k.body;
        EXPECT_STREQ(s.errors[0].source, k.source);
        EXPECT_STREQ(s.errors[0].text, k.text);
        EXPECT_TRUE(s.apps.empty());
    }
}

TEST(AgentAnswers, ElementsWithoutEndTagsEndTheirSet) {
    // The application B never closes before its set does. Only A is required to arrive; the lower
    // bound leaves open whether C from the next set does.
    Seen s = Walk(Answer("<AppDataSet>" + App("A", "", "yra30", "") + "<AppData><InName>B</InName></AppDataSet>"
                         "<AppDataSet>" + App("C", "", "yra30", "") + "</AppDataSet>"));
    ASSERT_GE(s.apps.size(), 1u);
    EXPECT_STREQ(s.apps[0].inName, "A");
    // The text ends inside an application: those before it stay delivered.
    Seen t = Walk("<OrvexProtocol><ResponseAppData><AppDataSet>" + App("A", "", "yra30", "") + "<AppData><InName>B");
    ASSERT_EQ(t.apps.size(), 1u);
    // Texts cut off at various depths must let the walk return, and without an error: only an
    // ErrorId is reported as one.
    for (const char *junk : {"", "<", "<OrvexProtocol", "<OrvexProtocol><ResponseAppData><AppDataSet><AppData/>",
                             "&#0;<!--", "<?xml"}) {
        Seen u = Walk(junk);
        EXPECT_TRUE(u.errors.empty());
    }
}

// Four entries, of which A and D are delivered. B is a content application, and C has a different
// host identifier type and no session identifier. D shows that an unusable number does not reject
// the session.
TEST(AgentAnswers, ReconnectUsesOnlyAcceptedSessions) {
    std::string doc =
        "<OrvexProtocol version=\"4.1\"><ResponseReconnectSessionData><AppDataSet>"
        "<AppData><InName>A</InName><ClientType>yra30</ClientType><HostId type=\"omx-host-id\">12</HostId>"
        "<SessionId>3</SessionId></AppData>"
        "<AppData><InName>B</InName><ClientType>content</ClientType><HostId type=\"omx-host-id\">1</HostId>"
        "<SessionId>1</SessionId></AppData>"
        "<AppData><InName>C</InName><ClientType>yra30</ClientType><HostId type=\"other\">1</HostId></AppData>"
        "<AppData><InName>D</InName><ClientType>yra30</ClientType><HostId type=\"omx-host-id\">99999999999"
        "</HostId><SessionId>x</SessionId></AppData>"
        "<ErrorId>workspace-reconnect-incomplete</ErrorId></AppDataSet>"
        "</ResponseReconnectSessionData></OrvexProtocol>";
    Seen s;
    Orvex_WalkReconnect(doc.data(), &s, OnSession);
    ASSERT_EQ(s.sessions.size(), 2u);
    EXPECT_STREQ(s.sessions[0].inName, "A");
    EXPECT_EQ(s.sessions[0].hostId, 12);
    EXPECT_EQ(s.sessions[0].sessionId, 3);
    EXPECT_STREQ(s.sessions[1].inName, "D");
    EXPECT_EQ(s.sessions[1].hostId, 0); // out of range: no number
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].code, 2007);
    // The ErrorId lies inside the AppDataSet here, yet the source is still the response element.
    // The error comes in addition to the sessions and does not discard them.
    EXPECT_STREQ(s.errors[0].source, "ResponseReconnectSessionData");
    // A session without its end tag ends the walk: no hang, nothing from it.
    std::string open = "<OrvexProtocol><ResponseReconnectSessionData><AppDataSet><AppData><InName>E</InName>"
                       "<ClientType>yra30</ClientType><HostId type=\"omx-host-id\">7</HostId>";
    Seen o;
    Orvex_WalkReconnect(open.data(), &o, OnSession);
    EXPECT_TRUE(o.sessions.empty());
    EXPECT_STREQ(s.errors[0].text, "workspace-reconnect-incomplete");
    // A refusal directly under the response gives the same code as in an enumeration: 2002 for
    // expired credentials.
    std::string refused = "<OrvexProtocol><ResponseReconnectSessionData><ErrorId>expired-credentials</ErrorId>"
                          "</ResponseReconnectSessionData></OrvexProtocol>";
    Seen r;
    Orvex_WalkReconnect(refused.data(), &r, OnSession);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].code, 2002);
}

// The saved form is a bare application followed by its server preference, without the protocol
// envelope. OnApp copies the data when it is called, so farmInfo can be 1 only if the walk has
// found the later preference and called OnFarm beforehand.
TEST(AgentAnswers, SavedApplicationFileKeepsItsServerPreference) {
    std::string doc = App("Note", "N", "yra30", "") + "<ClientCookie name=\"ServerPreferenceInfo\">f</ClientCookie>";
    Seen s;
    APPXML_XML_Parse(doc.data(), &s, OnApp, &s, OnFarm);
    ASSERT_EQ(s.apps.size(), 1u);
    ASSERT_EQ(s.farms.size(), 1u);
    EXPECT_EQ(s.apps[0].farmInfo, reinterpret_cast<void *>(1));
}

// Each of the three lookups is tried with its own identifiers, and 0 means there is no message for
// one. The enumeration lookup ignores case, unlike the walk, which gives Failed-Credentials the
// general code 2007.
TEST(AgentErrors, IdentifiersToMessageNumbers) {
    struct Case {
        int (*lookup)(const char *);
        const char *id;
        int number;
    } cases[] = {
        {Appenum_GetErrorResourceID, "failed-credentials", 300},
        {Appenum_GetErrorResourceID, "FAILED-CREDENTIALS", 300},
        {Appenum_GetErrorResourceID, "AllServersDown", 331},
        {Appenum_GetErrorResourceID, "ResourceUnavailable", 336},
        {Appenum_GetErrorResourceID, "workspace-reconnect-incomplete", 0},
        {Appenum_GetErrorResourceID, "", 0},
        {SessionRecon_GetErrorResourceID, "not-licensed", 385},
        {SessionRecon_GetErrorResourceID, "XmlParserErrorBadXml", 332},
        {SessionRecon_GetErrorResourceID, "InternalError", 392},
        {Applnch_GetErrorResourceID, "InvalidFarmSettings", 345},
        {Applnch_GetErrorResourceID, "AppRemoved", 369},
        {Applnch_GetErrorResourceID, "ThornwickErrorOther", 375},
        {Applnch_GetErrorResourceID, "no-server", 0},
    };
    for (const Case &k : cases) EXPECT_EQ(k.lookup(k.id), k.number) << k.id;
}

TEST(AgentCatalogue, EveryMessageTheAgentShowsHasAText) {
    LmaCatalogueReset();
    // The single numbers and the three ranges together take in the message numbers expected from
    // the identifier lookups, such as 300, 331, 345, 375 and 392. A number newly shown to the user
    // belongs here too.
    std::vector<int> numbers = {98,  126, 127, 135, 139, 140, 141, 142, 145, 146, 155, 156, 157, 158, 159, 160,
                                161, 162, 167, 168, 169, 175, 176, 177, 179, 180, 183, 207, 208, 209, 210, 211,
                                212, 384, 406, 407, 408, 409, 410, 411, 5001, 5002, 5003};
    for (int n = 300; n <= 336; ++n) numbers.push_back(n);
    for (int n = 345; n <= 375; ++n) numbers.push_back(n);
    for (int n = 385; n <= 392; ++n) numbers.push_back(n);
    for (int n : numbers) {
        const std::string text = LmaMessage(n);
        // A missing message comes back as this fixed text and not as an empty string, so a gap is
        // found by comparing with it.
        EXPECT_NE(text, "NLS catalogue error") << n;
        EXPECT_GT(text.size(), 3u) << n;
    }
    EXPECT_EQ(LmaMessage(9999), "NLS catalogue error");
    char small[8];
    // Eight bytes hold seven characters and the terminating zero. The return value counts the
    // characters stored, not the length of the full message.
    EXPECT_EQ(LoadStringNLS(nullptr, 300, small, sizeof small), 7);
    EXPECT_STREQ(small, "The ser");
}

} // namespace

#include "agent/registry_store.h"
#include "agent_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using agenttest::FakeAgentServer;

// Runs each exchange with HOME pointing at a temporary directory. Members are built in declaration
// order, so home must stay ahead of env, which reads its path. Both exist before SetUp runs.
class AgentExchanges : public agenttest::Dispatcher {
protected:
    qztest::TempDir home{"qzexchange"};
    qztest::ScopedEnv env{"HOME", home.path()};
    void SetUp() override {
        Dispatcher::SetUp();
        RegFileReset();
    }
    // Mirrors SetUp in reverse, so the reset happens while the base fixture is still up.
    void TearDown() override {
        RegFileReset();
        Dispatcher::TearDown();
    }
};

// Counting completions lets one test wait for the end of an exchange and another demand that none
// was reported.
struct Outcome {
    Seen seen;
    int completions = 0;
};
// An exchange passes one data pointer to both its item callback and its completion callback, so
// that pointer has to be the Outcome. These adapters pick out the Seen that the plain callbacks
// expect.
void OnAppOf(void *data, void *item, XmlErrorInfo *error) { OnApp(&static_cast<Outcome *>(data)->seen, item, error); }
void OnSessionOf(void *data, void *item, XmlErrorInfo *error) {
    OnSession(&static_cast<Outcome *>(data)->seen, item, error);
}
void Completed(void *data) { ++static_cast<Outcome *>(data)->completions; }

TEST_F(AgentExchanges, EnumerationSavesTheAnswerAndReportsRefusals) {
    FakeAgentServer server({"--apps", "3"});
    ASSERT_TRUE(server.ready());
    AppEnumRequest r = Enum({nullptr, nullptr, nullptr, 1, 0, 1});
    Outcome ok;
    uint8_t ready = 0;
    // OnFarm has a data pointer of its own and casts it to Seen, so it gets ok.seen while the
    // other callbacks get ok. The address string is a temporary that dies with this statement, so
    // its pointer must not be used after the call returns.
    ASSERT_TRUE(Appenum_StartEnumeration(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT,
                                         server.url("/Velmar/LMAgent/enum.jsp").c_str(), &r, &ok, &ready, OnAppOf,
                                         Completed, &ok.seen, OnFarm));
    ASSERT_TRUE(PassUntil([&] { return ok.completions > 0; }));
    EXPECT_EQ(ok.seen.apps.size(), 3u);
    EXPECT_EQ(ok.seen.farms.size(), 1u);
    std::string cached;
    ASSERT_TRUE(Appenum_LoadAppDataCache(&cached));
    EXPECT_NE(cached.find("<InName>App2</InName>"), std::string::npos);
    // The cache walks like a fresh answer.
    Seen again;
    // The cached walk has no completion callback, so plain OnApp with a Seen is enough. The null
    // farm callback shows that server preferences may be ignored.
    ASSERT_TRUE(Appenum_StartEnumerationCache(&again, OnApp, nullptr, nullptr));
    EXPECT_EQ(again.apps.size(), 3u);

    FakeAgentServer refusing({"--behave", "/Velmar/LMAgent/enum.jsp=status=500:AllServersDown:all down"});
    ASSERT_TRUE(refusing.ready());
    Outcome bad;
    ASSERT_TRUE(Appenum_StartEnumeration(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT,
                                         refusing.url("/Velmar/LMAgent/enum.jsp").c_str(), &r, &bad, &ready, OnAppOf,
                                         Completed, nullptr, nullptr));
    ASSERT_TRUE(PassUntil([&] { return !bad.seen.errors.empty(); }));
    // Waiting stops at the first error. The extra passes give a late completion or a second error
    // time to appear, without which the next checks would prove little.
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(bad.completions, 0);
    ASSERT_EQ(bad.seen.errors.size(), 1u);
    // A refusal by HTTP status carries code 1, apart from the 2001 to 2008 of errors found inside
    // an answer. The message goes to text and the identifier to detail.
    EXPECT_EQ(bad.seen.errors[0].code, 1);
    EXPECT_STREQ(bad.seen.errors[0].text, "all down");
    EXPECT_STREQ(bad.seen.errors[0].detail, "AllServersDown");
    // A refused answer leaves the last good copy in place.
    ASSERT_TRUE(Appenum_LoadAppDataCache(&cached));
    EXPECT_NE(cached.find("<InName>App2</InName>"), std::string::npos);
    // Nothing to post to: not started, no callback.
    EXPECT_FALSE(Appenum_StartEnumeration(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, "", &r, &bad, &ready, OnAppOf,
                                          Completed, nullptr, nullptr));
}

TEST_F(AgentExchanges, ReconnectDeliversSessionsAndTheIncompleteMark) {
    FakeAgentServer server({"--sessions", "2"});
    ASSERT_TRUE(server.ready());
    ReconnectRequest r{1, 0, {"u", "P", "", 1, 0, 0}, "host1", "win32", "yra30"};
    Outcome o;
    uint8_t ready = 0;
    ASSERT_TRUE(SessionRecon_StartReconnect(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT,
                                            server.url("/Velmar/LMAgent/reconnect.jsp").c_str(), &r, &o, &ready,
                                            OnSessionOf, Completed));
    // The incomplete mark does not count as a refusal: the exchange still completes, with both
    // sessions and one error delivered. In the refused enumeration no completion came at all.
    ASSERT_TRUE(PassUntil([&] { return o.completions > 0; }));
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(o.seen.sessions.size(), 2u);
    EXPECT_EQ(o.seen.sessions[1].hostId, 11);
    EXPECT_EQ(o.seen.sessions[1].sessionId, 2);
    ASSERT_EQ(o.seen.errors.size(), 1u);
    EXPECT_STREQ(o.seen.errors[0].text, "workspace-reconnect-incomplete");
}

} // namespace
