// The XML reader and writer: the lookups the agent's documents need, the
// escapes both ways, and bad documents.
#include "agent/xml_reader.h"
#include "agent/xml_writer.h"

#include <gtest/gtest.h>

#include "config/encodings.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The document is taken by value because GetXmlData wants writable text and the samples are
// literals. A null answer becomes "<null>", which keeps it apart from an empty value. The buffer
// holds 512 bytes, so longer values need a direct call.
std::string Get(std::string doc, const char *path, int index = 0) {
    char out[512];
    char *r = GetXmlData(doc.data(), path, index, out, sizeof out);
    return r ? std::string(r) : std::string("<null>");
}

// The sample is full of traps: the root's name as a tag inside a comment, a LogonMethod inside a
// processing instruction, both kinds of quotes, an escaped escape, CDATA beside references, and an
// empty element.
const char *kConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- a <LMAgent_Configuration> in a comment -->"
    "<LMAgent_Configuration>\n"
    "<ConfigurationFile><Location replaceServerLocation=\"true\">http://x/Velmar/LMAgent/config.xml</Location>"
    "</ConfigurationFile>\n"
    "<FolderDisplay><StartMenuDisplay><Enabled forcedefault='true' modifiable=\"false\"> True </Enabled>"
    "<RootFolder root=\"programs\">R&amp;D &amp;lt;x&gt;</RootFolder></StartMenuDisplay></FolderDisplay>\n"
    "<Request><Enumeration><Location replaceServerLocation=\"true\">http://x/enum.jsp</Location></Enumeration>"
    "<Resource><Location>http://x/launch.jsp</Location></Resource></Request>\n"
    "<Logon><?pi <LogonMethod>sson</LogonMethod> ?><LogonMethod>anonymous</LogonMethod><LogonMethod>prompt"
    "</LogonMethod><Empty/><EnableSavePassword>yes</EnableSavePassword></Logon>"
    "<Text><![CDATA[a <b> &amp; c]]> &#65;&#x41;</Text></LMAgent_Configuration>";

// Two AppDataSet elements, a FileType without content between two that have some, and an InName
// buried under Nested let the tests tell a direct child from a deeper one and one index from
// another.
const char *kEnumeration =
    "<OrvexProtocol version=\"4.1\"><ResponseAppData><AppDataSet>\n"
    "<ClientCookie name=\"ServerPreferenceInfo\">farm=F1</ClientCookie>\n"
    "<AppData><InName>Notepad</InName><FName>Notepad</FName><ClientType>yra30</ClientType><Details>"
    "<Settings appisdisabled=\"false\"><Folder>Tools</Folder><AppInStartmenu value=\"true\" root=\"programs\">"
    "Editors</AppInStartmenu></Settings><FileType name=\"Text\"><FileExtension>.txt</FileExtension></FileType>"
    "<FileType name=\"Rich\"/><FileType name=\"Third\"><FileExtension>.3</FileExtension></FileType>"
    "<Icon>AAAA</Icon></Details></AppData>\n"
    "<AppData><InName>Calc</InName><Details><Nested><InName>deep</InName></Nested></Details></AppData>"
    "</AppDataSet><AppDataSet><AppData><InName>Second</InName></AppData></AppDataSet>"
    "</ResponseAppData></OrvexProtocol>";

// In a path ' goes one level down and # names an attribute. The index counts only at a name marked
// with [: LogonMethod[ with 1 is "prompt", while LogonMethod with 1 is still the first,
// "anonymous". Content is decoded once, so &amp;lt; becomes &lt; and stops there, and inside CDATA
// &amp; stays as written.
TEST(XmlReader, QualifiedPathsOnTheConfiguration) {
    struct Case {
        const char *path;
        int index;
        const char *value;
    } cases[] = {
        {"LMAgent_Configuration'ConfigurationFile'Location", 0, "http://x/Velmar/LMAgent/config.xml"},
        {"LMAgent_Configuration'ConfigurationFile'Location#replaceServerLocation", 0, "true"},
        {"LMAgent_Configuration'FolderDisplay'StartMenuDisplay'Enabled#forcedefault", 0, "true"},
        {"LMAgent_Configuration'FolderDisplay'StartMenuDisplay'Enabled#modifiable", 0, "false"},
        {"LMAgent_Configuration'FolderDisplay'StartMenuDisplay'RootFolder", 0, "R&D &lt;x>"},
        {"LMAgent_Configuration'FolderDisplay'StartMenuDisplay'RootFolder#root", 0, "programs"},
        {"LMAgent_Configuration'FolderDisplay'StartMenuDisplay'RootFolder#missing", 0, ""},
        // The processing instruction's content is no element.
        {"LMAgent_Configuration'Logon'LogonMethod[", 0, "anonymous"},
        {"LMAgent_Configuration'Logon'LogonMethod[", 1, "prompt"},
        {"LMAgent_Configuration'Logon'LogonMethod[", 2, ""},
        {"LMAgent_Configuration'Logon'LogonMethod", 1, "anonymous"},
        {"LMAgent_Configuration'Logon'Empty", 0, ""},
        {"LMAgent_Configuration'Logon'Empty'Child", 0, ""},
        {"LMAgent_Configuration'Text", 0, "a <b> &amp; c AA"},
        {"LMAgent_Configuration'Location", 0, ""}, // only direct children
    };
    for (const Case &c : cases) EXPECT_EQ(Get(kConfig, c.path, c.index), c.value) << c.path << "[" << c.index << "]";
    // A # with no name after it is a bad path and gives null, unlike an attribute that is merely
    // absent, which gives an empty string.
    EXPECT_EQ(Get(kConfig, "LMAgent_Configuration'Logon#"), "<null>");

    std::string doc = kConfig;
    uint8_t b = 9;
    EXPECT_TRUE(XML_Parse_GetBool(doc.data(), "LMAgent_Configuration'FolderDisplay'StartMenuDisplay'Enabled", 0, &b));
    EXPECT_EQ(b, 1); // " True " trimmed, any case
    // "yes" is not taken as true: the call succeeds and stores 0.
    EXPECT_TRUE(XML_Parse_GetBool(doc.data(), "LMAgent_Configuration'Logon'EnableSavePassword", 0, &b));
    EXPECT_EQ(b, 0);
    // An empty element makes the call fail and leaves b alone, so a default set beforehand
    // survives. The 9 is neither answer and would show a write.
    b = 9;
    EXPECT_FALSE(XML_Parse_GetBool(doc.data(), "LMAgent_Configuration'Logon'Empty", 0, &b));
    EXPECT_EQ(b, 9);
    // "anonymous" has 9 characters and the buffer 5. The reported 9 leaves out the terminator, so
    // a caller who allocates from it must add one.
    char small[5];
    size_t size = sizeof small;
    EXPECT_EQ(XML_Parse_GetString(doc.data(), "LMAgent_Configuration'Logon'LogonMethod", 0, small, &size, nullptr), 0);
    EXPECT_EQ(size, 9u); // refused with the needed length, never cut
    EXPECT_EQ(std::string(doc), kConfig); // reading leaves the text as it was
}

TEST(XmlReader, EnumerationSampleAndDeletion) {
    EXPECT_EQ(Get(kEnumeration, "OrvexProtocol'ResponseAppData'AppDataSet'AppData'InName"), "Notepad");
    EXPECT_EQ(Get(kEnumeration, "OrvexProtocol'ResponseAppData'AppDataSet'ClientCookie#name"), "ServerPreferenceInfo");
    std::string doc = kEnumeration;
    // The pointer returned lies just after the '<', so app - 1 is where the element's markup
    // starts. Get copies the text from there on, and AppData becomes the first name of the path.
    char *app = GotoQualifiedTag(doc.data(), "OrvexProtocol'ResponseAppData'AppDataSet'AppData", 0);
    ASSERT_NE(app, nullptr);
    // Index 2 at the marked FileType is the third one. Without the mark the next line gets the
    // first, "Text".
    EXPECT_EQ(Get(app - 1, "AppData'Details'FileType[#name", 2), "Third");
    EXPECT_EQ(Get(app - 1, "AppData'Details'FileType#name", 2), "Text");
    EXPECT_EQ(Get(app - 1, "AppData'Details'Settings'AppInStartmenu"), "Editors");
    EXPECT_EQ(Get(app - 1, "AppData'Details'Settings'AppInStartmenu#root"), "programs");
    // Content includes the nested markup; a name one level deeper is not a child.
    EXPECT_EQ(Get(kEnumeration, "OrvexProtocol'ResponseAppData'AppDataSet'AppData[", 1),
              "<InName>Calc</InName><Details><Nested><InName>deep</InName></Nested></Details>");
    EXPECT_EQ(Get(kEnumeration, "OrvexProtocol'ResponseAppData'AppDataSet'AppData[#x", 1), "");
    // The mark works in the middle of a path as well: AppData 1 is Calc, and its Details has an
    // InName only under Nested, so the answer is empty.
    EXPECT_EQ(Get(kEnumeration, "OrvexProtocol'ResponseAppData'AppDataSet'AppData['Details'InName", 1), "");

    // The element is cut out of the text in place, so app must not be used after this. With the
    // first AppDataSet gone, the same path reaches the second.
    size_t removed = DeleteQualifiedElement(doc.data(), "OrvexProtocol'ResponseAppData'AppDataSet", 0);
    EXPECT_GT(removed, 0u);
    EXPECT_EQ(Get(doc, "OrvexProtocol'ResponseAppData'AppDataSet'AppData'InName"), "Second");
    // A path that matches nothing removes nothing and returns 0.
    EXPECT_EQ(DeleteQualifiedElement(doc.data(), "OrvexProtocol'Nothing", 0), 0u);
}

// Names match in any case. What can't be decoded stays as written: number zero, no digits, no
// semicolon, an unknown name, a number too big for the type or for the locale's characters. One
// pass only: &amp;lt; gives &lt; and not <.
TEST(XmlReader, References) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"&amp;lt;", "&lt;"},       {"&#65;&#x41;&#X41;", "AAA"}, {"&LT;&Gt;&apos;&quot;", "<>'\""},
        {"&#0;x", "&#0;x"},         {"&#;", "&#;"},                {"&#65", "&#65"},
        {"a & b", "a & b"},         {"&#x100;", "&#x100;"},        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&unknown;", "&unknown;"},
    };
    for (const Case &c : cases) {
        std::string t = c.in;
        // UnEscape works in place and returns the new length. The string has to be cut to it, or
        // the old tail would stay behind the decoded text.
        t.resize(UnEscape(t.data(), t.size()));
        EXPECT_EQ(t, c.out) << c.in;
    }
    // 233 is 0xE9, which fits one byte, while the 0x100 in the table above does not and is left
    // alone.
    std::string latin = "&#233;";
    latin.resize(UnEscape(latin.data(), latin.size()));
    EXPECT_EQ(latin, "\xe9"); // the C locale is single-byte here
}

// Bad documents: an answer, never a crash, a hang or a deep stack.
TEST(XmlReader, BadDocuments) {
    // 200000 open tags and no close: a reader that called itself for each level would run out of
    // stack here.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    deep += "x";
    EXPECT_EQ(Get(deep, "a'a'b"), "");
    // To reach b the reader must pass 300000 spaces and 100000 nested elements and pair each close
    // with its open. A rescan from the start at each level would look like a hang.
    std::string closed = "<r>" + std::string(100000 * 3, ' ');
    for (int i = 0; i < 100000; ++i) closed += "<a>";
    for (int i = 0; i < 100000; ++i) closed += "</a>";
    closed += "<b>found</b></r>";
    EXPECT_EQ(Get(closed, "r'b"), "found");
    // Each text breaks off or goes wrong inside a different construct: attribute value, tag,
    // comment, CDATA, instruction, unquoted value, reference. The answer has to be an empty
    // string, since a null would show as "<null>".
    for (const char *t : {"<r><a x=\"1", "<r><a", "<r><!-- ", "<r><![CDATA[", "<r><?x", "<r><a x=1></a></r>",
                          "<", "", "<r>&#x41"}) {
        EXPECT_EQ(Get(t, "r'a#x"), "") << t;
        EXPECT_EQ(Get(t, "r'a"), "") << t;
    }
    std::string refs = "<r>";
    // Each round is 10 characters that decode to 2, so a million characters become 200000. The
    // buffer of 300000 is smaller than the raw text, which shows that the limit applies to the
    // decoded value.
    for (int i = 0; i < 100000; ++i) refs += "&amp;&#65;";
    refs += "</r>";
    std::string value(300000, '\0');
    ASSERT_NE(GetXmlData(refs.data(), "r", 0, value.data(), value.size()), nullptr);
    EXPECT_EQ(std::string(value.c_str()).size(), 200000u);
}

TEST(XmlWriter, EscapesAndRoundTrips) {
    // Written raw, this text would close its own element and end its attribute at the quote. The
    // last two bytes are one UTF-8 character that must pass unchanged.
    const std::string nasty = "R&D <x</UserName></Credentials> \"q\" 'a' \xc3\xa9";
    XmlHeaderOptions header{1, "OrvexProtocol SYSTEM \"Orvex.dtd\""};
    // The fixed markup below takes 101 bytes.
    size_t size = XML_Write_Size_XMLHeader(&header) +
                  XML_Write_Size_Text(nasty.c_str(), 0) + XML_Write_Size_Attribute("name", nasty.c_str()) + 120;
    // One byte more for the terminator. The '#' filling means that the string comparisons below
    // work only if the writer ends its text itself.
    std::vector<char> buf(size + 1, '#');
    char *p = XML_Write_XMLHeader(buf.data(), &header);
    EXPECT_STREQ(buf.data(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE OrvexProtocol SYSTEM \"Orvex.dtd\">");
    // Each call returns the place where the next one goes on. For the header the computed size is
    // exact, not just an upper bound.
    EXPECT_EQ(static_cast<size_t>(p - buf.data()), XML_Write_Size_XMLHeader(&header));
    p = XML_Write_AddOpenTag(p, "Credentials", 0);
    // The attribute lands in the tag written just before, so it has to follow the open tag before
    // any content. An empty tag has its own call for this, used below.
    p = XML_Write_AddAttribute(p, "name", nasty.c_str());
    p = XML_Write_AddOpenTag(p, "UserName", 0);
    p = XML_Write_AddText(p, nasty.c_str(), 0);
    p = XML_Write_AddCloseTag(p, "UserName", 0);
    p = XML_Write_AddEmptyTag(p, "AnonymousUser", 0);
    p = XML_Write_AddAttributeToEmpty(p, "k", "v");
    // Raw markup goes in without escaping. The bare & in it is no reference, so the reader hands
    // it back as it stands.
    p = XML_Write_AddRaw(p, "<ClientCookie>a&b</ClientCookie>", 0);
    p = XML_Write_AddCloseTag(p, "Credentials", 0);
    ASSERT_LE(static_cast<size_t>(p - buf.data()), size);
    std::string doc(buf.data());
    EXPECT_NE(doc.find("R&amp;D &lt;x&lt;/UserName&gt;"), std::string::npos);
    EXPECT_EQ(doc.find('\n'), std::string::npos);
    // The full text coming back from both places proves that the writer's escapes and the reader's
    // decoding match, quotes included.
    EXPECT_EQ(Get(doc, "Credentials'UserName"), nasty);
    EXPECT_EQ(Get(doc, "Credentials#name"), nasty);
    EXPECT_EQ(Get(doc, "Credentials'AnonymousUser#k"), "v");
    EXPECT_EQ(Get(doc, "Credentials'ClientCookie"), "a&b");
    char one[16];
    XML_Write_AddText(one, "R&D", 0);
    EXPECT_STREQ(one, "R&amp;D");
}

} // namespace

namespace {

// In a UTF-8 locale a numeric reference gives the whole character.
TEST(XmlReader, ReferencesInAUtf8Locale) {
    // The locale and the installation root belong to the whole process, so they are changed in a
    // child and the other tests keep the C locale. The child reports with a string: empty is
    // success, anything else is the reason.
    std::string failure = qztest::RunCheckInChild([]() -> std::string {
        Mem_load(&g_pMemCallTable);
        qztest::TempDir root("qzxmlroot");
        const char *library = std::getenv("QZ_GLYPHCONV");
        if (!library || ::symlink(library, (root / "GLYPHCONV.DLL").c_str()) != 0) return "no conversion library";
        // The root must point at the directory with the linked library before the reset on the
        // next line, so that a later load looks there.
        CSMconfig.installationRoot = strdup(root.path().c_str());
        EncodingsResetLibrary();
        if (!std::setlocale(LC_ALL, "C.UTF-8")) return "no C.UTF-8 locale";
        struct Case {
            const char *in, *out;
        } cases[] = {{"&#233;", "\xc3\xa9"}, {"&#x1F600;!", "\xf0\x9f\x98\x80!"}, {"&#xD800;", "&#xD800;"},
                     {"&#x110000;", "&#x110000;"}, {"&#65;", "A"}};
        // 233 becomes two bytes and 0x1F600 four, both shorter than their references, so decoding
        // in place has room. 0xD800 is a surrogate and 0x110000 lies just past the last code
        // point, 0x10FFFF, so both stay as text.
        for (const Case &c : cases) {
            std::string t = c.in;
            t.resize(UnEscape(t.data(), t.size()));
            if (t != c.out) return std::string("wrong decoding of ") + c.in + ": " + t;
        }
        return "";
    });
    EXPECT_EQ(failure, "");
}

} // namespace
