/*
 * Pins down the stored form of a password: four hex digits of count, two of key, then the
 * scrambled bytes, where the count covers the key and the data. The key comes from the low byte of
 * the host clock, so tests that need exact text install a fixed clock first. Encoding and decoding
 * are checked against known text, against each other, on damaged input and finally through a real
 * ini file.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "common/password_scramble.h"
#include "config/ini_file.h"
#include "config/password_encoding.h"
#include "config_test_support.h"
#include "platform/host.h"

using namespace cfgtest;

namespace {

uint32_t g_clock = 0;
uint32_t FakeClock() { return g_clock; }

struct ClockGuard {
    explicit ClockGuard(uint32_t value) {
        g_clock = value;
        host_set_clock(FakeClock);
    }
    // Puts the host's own clock back even when an assertion leaves the test early, so a fixed key
    // can't leak into later tests.
    ~ClockGuard() { host_set_clock(nullptr); }
};

// Taken by value because EncryptToAscii scrambles its input in place, and the callers still
// compare against their clear text.
std::string Encode(std::string clear) {
    char out[600];
    int n = EncryptToAscii(reinterpret_cast<unsigned char *>(clear.data()), static_cast<int>(clear.size()), out,
                           sizeof out);
    return n ? std::string(out, static_cast<size_t>(n)) : std::string("<refused>");
}

// outSize may be less than the buffer to test the limit, but must not exceed its 300 bytes.
std::string Decode(const std::string &text, int outSize = 300) {
    unsigned char out[300];
    int n = DecryptFromAscii(text.c_str(), static_cast<int>(text.size()), out, outSize);
    return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
}

TEST(Password, ExactTextForKnownKeys) {
    // Key 0xff makes k | M = 0xff whatever M is: "ab" -> 'a'^ff = 9e, 'b'^9e^ff = 03.
    {
        ClockGuard clock(0x12ff);
        // The count is 3, one key byte plus two data bytes. Each data byte is also mixed with the
        // scrambled byte before it, so a change early in the text alters what follows.
        EXPECT_EQ(Encode("ab"), "0003ff9e03");
    }
    // A zero clock byte falls back to F.
    {
        ClockGuard clock(0x1200);
        std::string text = Encode("x");
        char key[3];
        std::snprintf(key, sizeof key, "%02x", PASSWORD_SCRAMBLE_FALLBACK_KEY);
        EXPECT_EQ(text.substr(0, 6), std::string("0002") + key);
        EXPECT_EQ(Decode(text), "x");
    }
    EXPECT_EQ(Encode(""), "000100"); // nothing to scramble: the key stays 0
}

TEST(Password, RoundTripsWithTheRealClockInLowerCaseHex) {
    // Bytes above 0x7f and control characters must survive as well. Six characters give 2 * 7 + 4
    // = 18 digits.
    for (std::string clear : {std::string("s3cret"), std::string("\xe9t\xe9 \x01\xff"), std::string(200, 'p')}) {
        std::string text = Encode(clear);
        ASSERT_EQ(text.size(), 2 * (clear.size() + 1) + 4);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        EXPECT_EQ(Decode(text), clear);
        EXPECT_EQ(text.find(clear), std::string::npos);
    }
}

TEST(Password, MalformedTextsDecodeToNothing) {
    ClockGuard clock(0xff);
    // With key ff the text is 0004ff9e039f: four bytes follow the count. The rows below break the
    // count, the length or the output size one at a time.
    const std::string good = Encode("abc"); // 0004ff....
    struct {
        const char *why;
        std::string text;
        int outSize;
    } rows[] = {
        {"shorter than the count", "000", 300},
        {"a count of zero", "0000ff9e03", 300},
        {"more bytes claimed than held", "0009" + good.substr(4), 300},
        {"count above the output size", good, 3},
    };
    for (auto &r : rows) EXPECT_EQ(Decode(r.text, r.outSize), "") << r.why;
    // Upper-case digits read as 0: a text, but not the password.
    std::string upper = good;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The count 0004 has no letters and still reads correctly, but the key ff turns into 00 and 9e
    // into 90, so decoding yields other bytes.
    EXPECT_NE(Decode(upper), "abc");
    EXPECT_EQ(Decode(good, 4), "abc"); // n + 1 bytes of output are enough
}

TEST(Password, TooSmallOutputRefusesButStillScrambles) {
    ClockGuard clock(0xff);
    unsigned char data[] = {'a', 'b'};
    char out[10]; // 2(n + 1) + 4: one byte short of the terminator
    EXPECT_EQ(EncryptToAscii(data, 2, out, sizeof out), 0);
    // The input is already scrambled when the size check refuses, so a caller can't retry with the
    // same buffer. That is why a fresh array is used below.
    EXPECT_EQ(data[0], 0x9e);
    char big[11];
    unsigned char again[] = {'a', 'b'};
    EXPECT_EQ(EncryptToAscii(again, 2, big, sizeof big), 10);
}

TEST(Password, BuildingBlocks) {
    const unsigned char a[] = {0x01, 0xab}, b[] = {0xff};
    char text[16];
    EXPECT_EQ(BinToAscii2(a, 2, b, 1, text, sizeof text), 10);
    EXPECT_STREQ(text, "000301abff");
    // Ten digits need an eleventh byte for the NUL. The refused call must also leave text intact,
    // because the next step decodes it.
    EXPECT_EQ(BinToAscii2(a, 2, b, 1, text, 10), 0);
    unsigned char back[4];
    EXPECT_EQ(AsciiToBin(text, 10, back, sizeof back), 3);
    EXPECT_EQ(back[1], 0xab);
    unsigned char data[] = {'q', 'w', 'e'};
    unsigned char key = 0x42;
    // A non-zero key is used as given and comes back unchanged, ready for decoding.
    RunEncodeBuffer(&key, data, 3);
    EXPECT_EQ(key, 0x42);
    RunDecodeBuffer(key, data, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 3), "qwe");
}

class StoredPassword : public ConfigTest {};

TEST_F(StoredPassword, NeverReachesTheFileInTheClear) {
    const std::string clear = "Tr0ub4dor";
    std::string file = Path("appsrv.ini");
    WriteFile(file, "[Office]\nAddress=host\n");
    IniSection *s = LoadINIFileSection(file.c_str(), "Office", 0);
    ASSERT_NE(s, nullptr);
    std::string copy = clear;
    std::string text = Encode(copy);
    ASSERT_EQ(AddSectionKey(s, "Password", text.c_str()), 0);
    ASSERT_TRUE(WriteSectionsToIniFile(file.c_str(), &s, 1));
    FreeSection(s);
    std::string bytes = ReadFile(file);
    EXPECT_NE(bytes.find("Password=" + text + "\n"), std::string::npos);
    EXPECT_EQ(bytes.find(clear), std::string::npos);
    // No temporary copy holding the password text may stay behind; only the ini file and its lock
    // are expected.
    EXPECT_TRUE(OtherFiles({"appsrv.ini", "appsrv.ini.lock"}).empty());
}

} // namespace
