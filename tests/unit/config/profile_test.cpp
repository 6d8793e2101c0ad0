/*
 * Exercises three ways of reading settings: straight from a section body, through the process-wide
 * current section or profile, and from an ini file by path. They share the same ideas of matching,
 * where case and outer blanks don't count and the first copy of a key is used, and of turning text
 * into numbers and booleans. Locale tests check which encoding comes out. The memory and file
 * readers keep state between calls, so setup order and file names matter in those tests.
 */
#include <cstring>
#include <string>

#include "config/ini_file.h"
#include "config/profile_file.h"
#include "config/profile_memory.h"
#include "config/profile_rules.h"
#include "config/profile_section.h"
#include "config_test_support.h"

using namespace cfgtest;

namespace {

// An "h" anywhere or a "0x" selects base 16, and reading stops at the first character that is not
// a digit. So "fish" is f = 15 and "12 h" is 0x12 = 18. Reading starts at the "0x" when there is
// one, which makes "ab0x1g" 1 and loses the sign of "-0x10". Values too large stop at 2147483647.
TEST(ProfileRules, Numbers) {
    struct {
        const char *text;
        int expected;
    } rows[] = {
        {"0x1F", 31}, {"1Fh", 31}, {"31", 31},   {"x", 0},       {"fish", 15},  {"High", 0},
        {"12 h", 18}, {" -5", -5}, {"+7z", 7},   {"0X10", 16},   {"ab0x1g", 1}, {"", 0},
        {"0x", 0},    {"-0x10", 16}, {"99999999999", 2147483647}, {"0xFFFFFFFFFF", 2147483647},
    };
    for (auto &r : rows) EXPECT_EQ(_htoi(r.text), r.expected) << r.text;
}

// Only the whole words on, yes and true count, in any case. A trailing blank or the digit 1
// already means no.
TEST(ProfileRules, Booleans) {
    for (const char *yes : {"on", "YES", "True", "oN"}) EXPECT_TRUE(StringMeansYes(yes)) << yes;
    for (const char *no : {"1", "off", "y", "yes ", "", "truex"}) EXPECT_FALSE(StringMeansYes(no)) << no;
}

// A body as the section reader sees it.
constexpr char kBodyText[] = "; comment=1\0"
                                      "  Port \t=  1494  \0"
                                      "Empty=\0"
                                      "\n\0"
                                      "no equals sign\0"
                                      "#Hidden=1\0"
                                      "Port=9\0"
                                      "Flag=YES\0"
                                      "One=1\0"
                                      "Ten=10\0"
                                      " =orphan\0"
                                      "Last=x\0";
// Bytes keeps the embedded NULs but not the literal's own terminator, so the NUL that closes the
// body is added here.
const std::string kBody = Bytes(kBodyText) + std::string(1, '\0');

class SectionReader : public ConfigTest {
protected:
    const char *body_ = kBody.c_str();
    std::string Read(const char *key, const char *def = "dflt") {
        char out[64];
        int n = bGetPrivateProfileString(body_, key, def, out, sizeof out);
        // The returned count leaves out the NUL and describes what was stored, not the full length
        // of the value.
        EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
        return out;
    }
};

TEST_F(SectionReader, StringLookups) {
    EXPECT_EQ(Read("PORT"), "1494");      // blanks around key, "=" and value; first copy counts
    EXPECT_EQ(Read("Empty"), "dflt");     // an empty value reads as absent
    EXPECT_EQ(Read("; comment"), "dflt"); // comments never match
    EXPECT_EQ(Read("#Hidden"), "dflt");
    EXPECT_EQ(Read("no equals sign"), "dflt");
    char small[4];
    // Four bytes hold three characters and the NUL. Defaults are cut the same way, as the next
    // lookup shows.
    EXPECT_EQ(bGetPrivateProfileString(body_, "Port", "", small, sizeof small), 3);
    EXPECT_STREQ(small, "149");
    EXPECT_EQ(bGetPrivateProfileString(body_, "Missing", "long default", small, sizeof small), 3);
    EXPECT_STREQ(small, "lon");
    // The offset is that of the line, leading blanks included: "; comment=1" takes 11 bytes plus
    // its NUL, so the Port line begins at 12.
    EXPECT_EQ(bGetKeyOffsetInSection(body_, "port"), 12);
    EXPECT_EQ(bGetKeyOffsetInSection(body_, "Missing"), -1);
    EXPECT_EQ(bGetSectionLength(body_), static_cast<int>(kBody.size()));
    // The length counts the closing NUL, and an empty body still has two bytes.
    EXPECT_EQ(bGetSectionLength(std::string(2, '\0').c_str()), 2);
}

TEST_F(SectionReader, TypedLookups) {
    EXPECT_EQ(bGetPrivateProfileInt(body_, "Ten", 7), 10);
    EXPECT_EQ(bGetPrivateProfileInt(body_, "Missing", 7), 7);
    // Absent and empty both give the default, so a caller can't tell them apart through the typed
    // lookups.
    EXPECT_EQ(bGetPrivateProfileInt(body_, "Empty", -3), -3);
    EXPECT_EQ(bGetPrivateProfileLong(body_, "Port", 0), 1494);
    EXPECT_TRUE(bGetPrivateProfileBool(body_, "Flag", false));
    // The default applies only when the key is missing. A value that is present but not a yes word
    // gives false even with a default of true.
    EXPECT_FALSE(bGetPrivateProfileBool(body_, "One", true)); // "1" is not yes
    EXPECT_TRUE(bGetPrivateProfileBool(body_, "Missing", true));
    EXPECT_FALSE(bGetPrivateProfileBool(body_, "Missing", false));
}

TEST_F(SectionReader, EnumerationSkipsCommentsAndNamelessLines) {
    std::string seen;
    char key[16], value[16];
    // The index carries the position from one call to the next, so the loop must pass the same
    // variable throughout.
    int index = -1;
    for (bool more = bGetFirstEntry(body_, key, sizeof key, value, sizeof value, &index); more;
         more = bGetNextEntry(body_, key, sizeof key, value, sizeof value, &index))
        seen += std::string(key) + "=" + value + "@" + std::to_string(index) + " ";
    // Indexes count the skipped lines too: the comment is 0, so Port is 1, and the second Port is
    // 6 after a blank line, a line without "=" and a "#" line. Unlike a lookup, the enumeration
    // reports duplicates and empty values.
    EXPECT_EQ(seen, "Port=1494@1 Empty=@2 Port=9@6 Flag=YES@7 One=1@8 Ten=10@9 Last=x@11 ");
}

TEST_F(SectionReader, ConvertsValuesToTheLocale) {
    // The lambda returns a description of the first mismatch, and an empty string means success.
    EXPECT_EQ("", InLocale("en_US.ISO-8859-1", [] {
                  std::string body = Bytes("Name=M\xc3\xbcller\0Bad=\xff\0") + '\0';
                  char out[32];
                  bGetPrivateProfileString(body.c_str(), "name", "", out, sizeof out);
                  if (std::string(out) != "M\xfcller") return std::string("to Latin-1: ") + out;
                  bGetPrivateProfileStringInUTF8(body.c_str(), "name", "", out, sizeof out);
                  if (std::string(out) != "M\xc3\xbcller") return std::string("kept UTF-8: ") + out;
                  bGetPrivateProfileString(body.c_str(), "bad", "", out, sizeof out); // not UTF-8: raw
                  if (std::string(out) != "\xff") return std::string("raw fallback: ") + out;
                  // The default is taken to be in the locale's encoding, so it is converted on the
                  // way to UTF-8 just like the result of a Latin-1 source: e9 becomes c3 a9.
                  bGetPrivateProfileStringInUTF8(body.c_str(), "missing", "\xe9", out, sizeof out);
                  if (std::string(out) != "\xc3\xa9") return std::string("default to UTF-8: ") + out;
                  return std::string();
              }));
}

class MemoryReader : public ConfigTest {
protected:
    // Section and profile pointers outlive a test, while the strings they were set from do not.
    // Clearing them here keeps later tests from reading this one's data.
    void TearDown() override {
        miReleaseProfile();
        miSetSectionPointer(nullptr);
        ConfigTest::TearDown();
    }
};

TEST_F(MemoryReader, CurrentSectionWhateverTheName) {
    std::string body = Bytes("IgnoreErrors=5;7\0LongCommandLine=\"run me\"\0LongCommandLineX=\"\0N=0x10\0B=on\0") +
                       '\0';
    miSetSectionPointer(body.c_str());
    char out[64];
    // A ";" inside a value is ordinary text; it marks a comment only at the start of a line.
    EXPECT_EQ(miGetPrivateProfileString("Server", "IgnoreErrors", "", out, sizeof out), 3);
    EXPECT_STREQ(out, "5;7");
    miGetPrivateProfileString("Anything", "LongCommandLine", "", out, sizeof out);
    // The enclosing quotes are dropped. A value that is one lone quote, looked up next, comes back
    // empty.
    EXPECT_STREQ(out, "run me");
    EXPECT_EQ(miGetPrivateProfileStringInUTF8("x", "LongCommandLineX", "", out, sizeof out), 0);
    EXPECT_EQ(miGetPrivateProfileInt("x", "N", 3), 16);
    EXPECT_EQ(miGetPrivateProfileInt("x", "Missing", 3), 3);
    EXPECT_EQ(miGetPrivateProfileLong("x", "Missing", -4), -4);
    EXPECT_TRUE(miGetPrivateProfileBool("x", "B", false));
    EXPECT_TRUE(miGetPrivateProfileBool("x", "Missing", true));
}

TEST_F(MemoryReader, ProfileSectionsWithServerFallback) {
    // Header texts carry the distance from their NUL to the next header.
    std::string server = "[Server]";
    std::string serverLines = Bytes("Port=1\0");
    std::string client = "[QZClient]0";
    std::string clientLines = Bytes("Port=2\0Only=3\0");
    // The distance is 8: one for the header's own NUL and seven for "Port=1" with its NUL. The
    // last header carries 0 because no other follows.
    std::string first = server + std::to_string(1 + serverLines.size());
    std::string profile = std::string(1, '\0') + first + '\0' + serverLines + client + '\0' + clientLines + '\0';
    // The buffer has 45 bytes and the result is 44.
    EXPECT_EQ(miSetProfilePointer(profile.c_str()), static_cast<int>(profile.size() - 1));
    char out[16];
    miGetPrivateProfileStringInUTF8("server", "port", "d", out, sizeof out);
    EXPECT_STREQ(out, "1");
    miGetPrivateProfileStringInUTF8("Server", "Only", "d", out, sizeof out);
    EXPECT_STREQ(out, "3"); // not in Server: asked again of QZClient
    miGetPrivateProfileStringInUTF8("server", "Only", "d", out, sizeof out);
    EXPECT_STREQ(out, "d"); // only the exact name "Server" falls back
    // A refused profile also discards the one set before: the lookup that gave "3" above now gives
    // the default.
    EXPECT_EQ(miSetProfilePointer("no leading NUL"), 0);
    miGetPrivateProfileStringInUTF8("Server", "Only", "d", out, sizeof out);
    EXPECT_STREQ(out, "d");
}

class FileReader : public ConfigTest {
protected:
    // Returns exactly the reported number of characters rather than stopping at a NUL, because a
    // key list contains NULs between its names.
    std::string Get(const char *section, const char *key, int size = 64) {
        std::string out(static_cast<size_t>(size), '#');
        int n = GetPrivateProfileString(section, key, "dflt", out.data(), size, path_.c_str());
        return std::string(out.data(), static_cast<size_t>(n));
    }
    void SetUp() override {
        ConfigTest::SetUp();
        path_ = Path("module.ini");
    }
    std::string path_;
};

TEST_F(FileReader, LookupsListsAndDefaults) {
    // The line "x[y]=z" is taken as a header, so the second Port belongs to another section. The
    // later [proxy] is a duplicate that the search doesn't reach.
    WriteFile(path_, "top=0\r\n\r\n[ Proxy ]\r\n\r\n Host = h1 \r\nPort=8080\r\nx[y]=z\r\nPort=1\r\n[proxy]\r\nLate=1\r\n");
    EXPECT_EQ(Get("proxy", " HOST\t"), "h1");
    EXPECT_EQ(Get("Proxy", "top"), "dflt");
    EXPECT_EQ(Get("Proxy", "Late"), "dflt"); // a line with [ before ] is a header, and ends the search
    // Lines ahead of the first header belong to no section, and a null section name doesn't reach
    // them either.
    EXPECT_EQ(Get(nullptr, "top"), "dflt");
    // A null key asks for the key names, trimmed and each followed by a NUL. The count is 10 here
    // and leaves out the extra NUL that closes the list.
    EXPECT_EQ(Get("Proxy", nullptr), Bytes("Host\0Port\0"));
    // Two bytes are held back for the NULs that end the last name and the list, so 6 of the 8 are
    // names.
    EXPECT_EQ(Get("Proxy", nullptr, 8), Bytes("Host\0P")); // cut: size - 2
    EXPECT_EQ(Get("Proxy", "Host", 2), "h");
    EXPECT_EQ(Get("Nothing", "Host", 3), "df"); // the characters copied
    EXPECT_EQ(GetPrivateProfileInt("Proxy", "Port", 5, path_.c_str()), 8080);
    EXPECT_EQ(GetPrivateProfileInt("Proxy", "None", 5, path_.c_str()), 5);
    EXPECT_FALSE(GetPrivateProfileBool("Proxy", "Port", true, path_.c_str()));
    EXPECT_TRUE(GetPrivateProfileBool("Proxy", "None", true, path_.c_str()));

    char line[8];
    EXPECT_EQ(ReadOneLine(path_.c_str(), 2, line, sizeof line), 8); // "[ Proxy ]" cut: the size
    EXPECT_STREQ(line, "[ Proxy");
    // A line that fits returns its length plus one: "top=0" gives 6. Zero is therefore free to
    // mean that there is no such line, as for 99 and 0.
    EXPECT_EQ(ReadOneLine(path_.c_str(), 1, line, sizeof line), 6);
    EXPECT_EQ(ReadOneLine(path_.c_str(), 99, line, sizeof line), 0);
    EXPECT_EQ(ReadOneLine(path_.c_str(), 0, line, sizeof line), 0);
}

TEST_F(FileReader, CachedForTheProcess) {
    path_ = Path("cached.ini");
    EXPECT_EQ(Get("S", "k"), "dflt"); // no file yet: not cached
    WriteFile(path_, "[S]\nk=old\n");
    EXPECT_EQ(Get("S", "k"), "old");
    IniSection *s = LoadINIFileSection(path_.c_str(), "S", 0);
    AddSectionKey(s, "k", "new");
    ASSERT_TRUE(WriteSectionsToIniFile(path_.c_str(), &s, 1));
    FreeSection(s);
    // Once read, a file is served from memory, and even a write through this library doesn't
    // refresh it. A test must therefore write its file before the first successful read of that
    // path.
    EXPECT_EQ(Get("S", "k"), "old");
}

TEST_F(FileReader, EncodingSection) {
    EXPECT_EQ("", InLocale("en_US.ISO-8859-1", [this]() -> std::string {
                  struct {
                      const char *name, *encoding, *value, *expected;
                  } rows[] = {
                      {"utf8.ini", "UTF8", "\xc3\xa9", "\xc3\xa9"},   // left as it is
                      {"latin.ini", "ISO8859_1", "\xe9", "\xc3\xa9"}, // the locale's encoding
                      {"euc.ini", "EUC-JP", "\xc6\xfc", "\xe6\x97\xa5"},
                      {"sjis.ini", "SJIS", "\x93\xfa", "\xe6\x97\xa5"},
                      {"other.ini", "utf8", "\xe9", "\xc3\xa9"}, // unknown names: the locale's
                  };
                  // Each row uses its own file name, since a second read of the same path would
                  // come from the cache. Results are expected in UTF-8 whatever the source, and
                  // encoding names must match in case: "utf8" falls under the locale rule.
                  for (auto &r : rows) {
                      std::string path = Path(r.name);
                      WriteFile(path, std::string("[Encoding]\nInputEncoding=") + r.encoding + "\n[S]\nk=" + r.value + "\n");
                      char out[16];
                      GetPrivateProfileString("S", "k", "", out, sizeof out, path.c_str());
                      if (std::string(out) != r.expected) return std::string(r.name) + " gave " + out;
                  }
                  // A line that cannot be converted makes the whole file unreadable.
                  std::string bad = Path("bad.ini");
                  // The byte ff is not valid EUC-JP. The line k=1 before it converts well but is
                  // lost with the rest, so the default comes back.
                  WriteFile(bad, "[Encoding]\nInputEncoding=EUC-JP\n[S]\nk=1\nj=\xff\n");
                  char out[16];
                  GetPrivateProfileString("S", "k", "gone", out, sizeof out, bad.c_str());
                  return std::string(out) == "gone" ? std::string() : std::string("bad.ini was read");
              }));
}

} // namespace
