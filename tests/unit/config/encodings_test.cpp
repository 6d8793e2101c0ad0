/*
 * These tests check text conversion between the locale's encoding and UTF-8, UTF-16 and EUC-JP
 * against byte strings written out by hand. Checks that depend on a locale run in a child process
 * through InLocale, where an empty string means success and other text says what went wrong. The
 * calls take the buffer size in and give the used size back through the same variable, so the
 * tests set it again before reusing it. Later tests remove or damage the library link in the
 * installation root and look at the recorded reports, and the last one loads the library directly.
 */
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/encodings.h"
#include "config_test_support.h"
#include "platform/csm_config.h"

using namespace cfgtest;

namespace {

// Independent byte forms of the same texts.
const std::string kLatin1 = "Gr\xfc\xdf" "e";
// The final "e" is a literal of its own because a hex escape takes in each hex digit that follows:
// "\x9fe" would be one oversized escape.
const std::string kLatin1Utf8 = "Gr\xc3\xbc\xc3\x9f" "e";
const std::string kEuc = "\xc6\xfc\xcb\xdc\xb8\xec"; // 日本語
const std::string kEucUtf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";

// Checks the reported size along with the text: it must be the string length plus one for the NUL.
// On a mismatch or a failure the result is "<size N>", which equals none of the expected texts and
// shows the size in the message.
std::string ToUtf8(const std::string &local, bool *ok) {
    char out[64];
    size_t size = sizeof out;
    *ok = StringFromLocalToUTF8(local.c_str(), out, &size) != 0;
    return *ok && size == std::strlen(out) + 1 ? std::string(out) : "<size " + std::to_string(size) + ">";
}

std::string ToLocal(const std::string &utf8, bool *ok) {
    char out[64];
    size_t size = sizeof out;
    *ok = StringFromUTF8ToLocal(utf8.c_str(), out, &size) != 0;
    return *ok && size == std::strlen(out) + 1 ? std::string(out) : "<size " + std::to_string(size) + ">";
}

class Encodings : public ConfigTest {};

TEST_F(Encodings, TextsRoundTripUnderEachLocale) {
    struct Case {
        const char *locale;
        int id;
        std::string local, utf8;
    } cases[] = {
        {"en_US.ISO-8859-1", ENCODING_LOCAL_SINGLE_BYTE, kLatin1, kLatin1Utf8},
        {"de_DE.ISO-8859-1", ENCODING_LOCAL_SINGLE_BYTE, kLatin1, kLatin1Utf8},
        {"ja_JP.EUC-JP", ENCODING_EUC_JP, kEuc, kEucUtf8},
        {"en_US.UTF-8", ENCODING_UTF8, kEucUtf8, kEucUtf8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ("", InLocale(c.locale, [&]() -> std::string {
                      if (CurrentLocale() != c.id) return "CurrentLocale " + std::to_string(CurrentLocale());
                      if (GetNativeCharsetID() != c.id) return "GetNativeCharsetID";
                      bool ok1, ok2;
                      // The second conversion starts from the output of the first, not from
                      // c.utf8, so this is a true round trip.
                      std::string utf8 = ToUtf8(c.local, &ok1);
                      std::string back = ToLocal(utf8, &ok2);
                      if (!ok1 || utf8 != c.utf8) return "to UTF-8 gave " + utf8;
                      if (!ok2 || back != c.local) return "back gave " + back;
                      return "";
                  }))
            << c.locale;
    }
}

TEST_F(Encodings, UnconvertibleTextAndShortBuffersFail) {
    EXPECT_EQ("", InLocale("en_US.ISO-8859-1", [] {
                  bool ok;
                  ToLocal(kEucUtf8, &ok); // Japanese has no Latin-1 form
                  if (ok) return std::string("converted Japanese to Latin-1");
                  // In Latin-1 each byte value is a character. These two become two bytes each in
                  // UTF-8, five with the NUL, well within the 64 of ToUtf8.
                  ToUtf8("\xff\xfe", &ok);
                  if (!ok) return std::string("Latin-1 bytes are all valid");
                  char small[4];
                  size_t size = sizeof small; // "Gr" + two 2-byte letters + "e" + NUL needs 8
                  if (StringFromLocalToUTF8(kLatin1.c_str(), small, &size)) return std::string("fitted in 4 bytes");
                  // The terminator is looked for at the size the failed call left behind, so that
                  // size must still lie between 1 and 4.
                  if (small[size - 1] != '\0') return std::string("unterminated on failure");
                  return std::string();
              }));
    EXPECT_EQ("", InLocale("ja_JP.EUC-JP", [] {
                  bool ok;
                  ToUtf8("\xc6", &ok); // a cut EUC-JP character
                  return ok ? std::string("converted half a character") : std::string();
              }));
}

TEST_F(Encodings, NamesCompareAcrossEncodingsFoldingOnlyAscii) {
    EXPECT_EQ("", InLocale("en_US.ISO-8859-1", [] {
                  struct {
                      const char *a;
                      // The ids are written as plain numbers: 4 goes with the UTF-8 bytes, 1 with
                      // the Latin-1 bytes and, in the check below, 2 with EUC-JP.
                      int encA;
                      const char *b;
                      int encB;
                      int ignoreCase, expected;
                  } rows[] = {
                      {"QZClient", 4, "qzclient", 1, 1, 1},
                      {"QZClient", 4, "qzclient", 1, 0, 0},
                      {"M\xc3\xbcller", 4, "m\xfcller", 1, 1, 1},  // ü the same in both encodings
                      {"M\xc3\x9cller", 4, "m\xfcller", 1, 1, 0},  // Ü is not folded to ü
                      {"M\xc3\xbcller", 4, "M\xfcller ", 1, 1, 0}, // blanks count
                  };
                  for (auto &r : rows)
                      if (StringsEquivalent(r.a, r.encA, r.b, r.encB, r.ignoreCase) != r.expected)
                          return std::string("row ") + r.a + " / " + r.b;
                  return std::string();
              }));
    EXPECT_EQ("", InLocale("ja_JP.EUC-JP", [] {
                  return StringsEquivalent(kEucUtf8.c_str(), 4, kEuc.c_str(), 2, 1) ? std::string()
                                                                                    : std::string("EUC vs UTF-8");
              }));
}

TEST_F(Encodings, SingleCharactersAndUtf16) {
    EXPECT_EQ("", InLocale("ja_JP.EUC-JP", [] {
                  unsigned char out[8];
                  int length = 0;
                  // The return value counts the input bytes used, and length the output bytes: C6
                  // FC is two bytes in and E6 97 A5 three out.
                  if (FromEUCtoUTF8(reinterpret_cast<const unsigned char *>(kEuc.c_str()), out, &length) != 2 ||
                      length != 3 || std::memcmp(out, kEucUtf8.data(), 3) != 0)
                      return std::string("FromEUCtoUTF8");
                  const unsigned char *p = reinterpret_cast<const unsigned char *>(kEuc.c_str());
                  uint16_t unit = 0;
                  // The call moves p past the character it read, here by two bytes, so that a
                  // caller can walk through a string.
                  if (!FromEUCToUnicode(&p, &unit) || unit != 0x65E5 || p != reinterpret_cast<const unsigned char *>(kEuc.c_str()) + 2)
                      return std::string("FromEUCToUnicode");
                  unsigned char euc[4];
                  if (FromUnicodeToEUC(0x65E5, euc) != 2 || std::memcmp(euc, kEuc.data(), 2) != 0)
                      return std::string("FromUnicodeToEUC");
                  if (FromUnicodeToEUC(0x0E01, euc) != 0) return std::string("Thai has no EUC-JP form");
                  return std::string();
              }));
    unsigned char out[4];
    int length = 0;
    // U+FFFD splits into the bits 1111, 111111 and 111101, which after the UTF-8 lead and
    // continuation marks give EF BF BD.
    EXPECT_EQ(FromUCS4toUTF8(0xFFFD, out, &length), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "\xef\xbf\xbd");
    // D800 is a surrogate, half of a UTF-16 pair and no character by itself, so it has no UTF-8
    // form.
    EXPECT_EQ(FromUCS4toUTF8(0xD800, out, &length), 0);

    char unicode[16];
    size_t size = sizeof unicode;
    ASSERT_TRUE(host_stringToWindowsUnicode("Ab\xfc", unicode, &size)); // the C locale reads as Latin-1
    // Three letters and the terminator make four units of two bytes.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(unicode, 8), Bytes("A\0b\0\xfc\0\0\0"));
}

TEST_F(Encodings, ListsConvertInPlaceOrNotAtAll) {
    char list[32] = "ab\0c\0"; // "ab", "c", end
    size_t size = sizeof list;
    ASSERT_TRUE(StringListFromUTF8toUTF16(list, &size));
    // "ab" takes three units with its NUL, "c" two and the end of the list one: six units, or 12
    // bytes.
    EXPECT_EQ(std::string(list, size), Bytes("a\0b\0\0\0c\0\0\0\0\0"));
    // size now holds the 12 bytes used, so it must be set back to the full capacity before the
    // next call.
    size = sizeof list;
    ASSERT_TRUE(StringListFromUnicodeToLocal(list, &size));
    EXPECT_EQ(std::string(list, size), Bytes("ab\0c\0\0"));

    char tight[8] = "ab\0c\0"; // the UTF-16 list needs 12 bytes
    size = sizeof tight;
    EXPECT_FALSE(StringListFromUTF8toUTF16(tight, &size));
    // Six bytes are the whole original list with both closing NULs. They must be untouched, since
    // a half-converted list could be read in neither encoding.
    EXPECT_EQ(std::string(tight, 6), Bytes("ab\0c\0\0"));
}

TEST_F(Encodings, MissingLibraryIsReportedOnceAndEachEntryPointOnce) {
    unlink(Path("GLYPHCONV.DLL").c_str());
    char out[16];
    size_t size = sizeof out;
    EXPECT_EQ(StringFromLocalToUTF8("x", out, &size), 0);
    size = sizeof out;
    EXPECT_EQ(StringFromLocalToUTF8("x", out, &size), 0);
    EXPECT_EQ(CurrentLocale(), 0);
    // Either code is accepted for the failed load, but the two together may appear just once over
    // three calls.
    EXPECT_EQ(CountReports(E_DYNLOAD_FAILED) + CountReports(E_DLL_NOT_FOUND), 1);
    // Two names were asked for: StringFromLocalToUTF8, whose second call adds no report, and
    // CurrentLocale.
    ASSERT_EQ(CountReports(E_ENTRY_POINT_NOT_FOUND), 2);
    EXPECT_EQ(Reports().back().text1, "CurrentLocale");
    EXPECT_EQ(Reports()[0].text1, Path("GLYPHCONV.DLL"));
}

TEST_F(Encodings, BrokenLibraryAndNoRoot) {
    // The link has to go first: a write that followed it would land in the built library that the
    // other tests load.
    unlink(Path("GLYPHCONV.DLL").c_str());
    WriteFile(Path("GLYPHCONV.DLL"), "not a shared object");
    EXPECT_EQ(CurrentLocale(), 0);
    ASSERT_EQ(CountReports(E_DYNLOAD_FAILED), 1);
    EXPECT_FALSE(Reports()[0].text2.empty()); // the loader's reason

    // Without the reset, the failed load above would still be remembered and the missing root
    // would not be tried.
    EncodingsResetLibrary();
    ClearReports();
    std::free(CSMconfig.installationRoot);
    CSMconfig.installationRoot = nullptr;
    EXPECT_EQ(GetNativeCharsetID(), 0);
    EXPECT_TRUE(Reports().empty());
}

} // namespace

namespace {

// Conversions the program itself never calls, but the library offers by name.
TEST(GlyphConvLibrary, OffersTheFurtherConversions) {
    void *library = dlopen(std::getenv("QZ_GLYPHCONV"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto toSjis = reinterpret_cast<uint16_t (*)(uint16_t)>(dlsym(library, "FromJisToSJis"));
    auto toJis = reinterpret_cast<uint16_t (*)(uint16_t)>(dlsym(library, "FromSJisToJis"));
    auto eucToSjis = reinterpret_cast<GlyphStringFn>(dlsym(library, "StringFromEUCToSJIS"));
    ASSERT_TRUE(toSjis && toJis && eucToSjis);
    // Worked through: the lead byte is (0x24 - 0x21) / 2 + 0x81 = 0x82, and as 0x24 is even, the
    // second is 0x22 + 0x7E = 0xA0.
    EXPECT_EQ(toSjis(0x2422), 0x82A0); // あ
    EXPECT_EQ(toJis(0x82A0), 0x2422);
    EXPECT_EQ(toSjis(0x467C), 0x93FA); // 日
    EXPECT_EQ(toJis(0x93FA), 0x467C);
    // Both bytes lie below 0x21, where JIS rows and cells begin, so there is no character and the
    // result is 0.
    EXPECT_EQ(toSjis(0x1020), 0);
    char out[16];
    size_t size = sizeof out;
    ASSERT_TRUE(eucToSjis(kEuc.c_str(), out, &size));
    // The size includes the NUL, seven bytes here. The first pair agrees with the single-character
    // check: C6FC less 8080 is 467C, which gives 93FA.
    EXPECT_EQ(std::string(out, size), std::string("\x93\xfa\x96\x7b\x8c\xea", 6) + '\0');
    dlclose(library);
}

} // namespace
