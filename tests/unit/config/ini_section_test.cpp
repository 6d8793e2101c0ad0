/*
 * Builds a section in memory, edits it through the section calls and compares the result as joined
 * text, so line order and stray blanks show up. A body is a run of NUL-terminated lines closed by
 * an empty one, and bodySize counts that last NUL too. The sections made here belong to the test,
 * which hands them back with FreeSection.
 */
#include <string>

#include "common/error_codes.h"
#include "config/ini_section.h"
#include "config_test_support.h"

using namespace cfgtest;

namespace {

// The body as text, lines joined with "|".
std::string Lines(const IniSection *s) {
    std::string out;
    // Steps on by the line's length plus its NUL and stops at the empty string, so a body without
    // the closing double NUL would be read past its end.
    for (const char *p = s->body; *p; p += std::string(p).size() + 1) out += std::string(out.empty() ? "" : "|") + p;
    return out;
}

IniSection *SectionWith(std::string_view lines) { return qz::config::MakeSection("Test", lines); }

class Section : public ConfigTest {};

TEST_F(Section, RecordShape) {
    IniSection *s = CreateEmptyIniSection("QZClient");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->unused, 0);
    EXPECT_STREQ(s->name, "QZClient");
    EXPECT_EQ(s->nameCapacity, 32u);
    EXPECT_EQ(s->bodySize, 2u);
    EXPECT_EQ(s->bodyCapacity, 512u);
    EXPECT_EQ(s->body[0], '\0');
    EXPECT_EQ(s->body[1], '\0');
    FreeSection(s);

    s = CreateEmptyIniSection(std::string(40, 'n').c_str());
    EXPECT_EQ(s->nameCapacity, 48u);
    // Growing past 512 bytes rounds (needed + old capacity) up to 128.
    std::string big(600, 'v');
    // In use afterwards are 2 bytes for "K=", 600 for the value, the line's NUL and the closing
    // one: 604. 604 + 512 = 1116, which rounds up to 1152.
    ASSERT_EQ(AddSectionKey(s, "K", big.c_str()), 0);
    EXPECT_EQ(s->bodySize, 2u + 600 + 2);
    EXPECT_EQ(s->bodyCapacity, 1152u);
    FreeSection(s);
}

TEST_F(Section, AddKeyReplacesInPlaceOrInsertsFirst) {
    IniSection *s = SectionWith(Bytes("; note\0a=1\0\n\0  Port  =  1494 \0z=9\0"));
    // The key matches despite case and surrounding blanks, and the line is rewritten in the
    // caller's spelling without them.
    ASSERT_EQ(AddSectionKey(s, "PORT", "2598"), 0);
    EXPECT_EQ(Lines(s), "; note|a=1|\n|PORT=2598|z=9");
    ASSERT_EQ(AddSectionKey(s, "New", "x"), 0);
    EXPECT_EQ(Lines(s), "New=x|; note|a=1|\n|PORT=2598|z=9");
    EXPECT_EQ(s->bodySize, std::string("New=x|; note|a=1|\n|PORT=2598|z=9").size() + 2);
    FreeSection(s);
}

TEST_F(Section, BadKeysAndValuesLeaveTheSectionAlone) {
    IniSection *s = SectionWith(Bytes("a=1\0"));
    struct {
        const char *key, *value;
        int code;
    } rows[] = {
        {"a", "1\nAddress=evil", E_INI_VALUE_SYNTAX}, {"a", "1\r", E_INI_VALUE_SYNTAX}, {"b\nc", "x", E_INI_KEY_SYNTAX},
        {"b=c", "x", E_INI_KEY_SYNTAX},               {"", "x", E_INI_KEY_SYNTAX},      {";b", "x", E_INI_KEY_SYNTAX},
    };
    // A line break would start another line in the file, and "=" or a leading ";" in a key would
    // change how the line reads back. The refusal has to come before the body is touched.
    for (auto &r : rows) EXPECT_EQ(AddSectionKey(s, r.key, r.value), r.code) << r.key;
    EXPECT_EQ(Lines(s), "a=1");
    FreeSection(s);
    EXPECT_EQ(CreateEmptyIniSection("a\r\n[b]"), nullptr);
}

TEST_F(Section, DeleteRemovesEveryCopyButNotComments) {
    IniSection *s = SectionWith(Bytes("Password=1\0;Password=c\0x=2\0password = 3\0"));
    DeleteSectionKey(s, "PASSWORD");
    EXPECT_EQ(Lines(s), ";Password=c|x=2");
    DeleteSectionKey(s, "x");
    // Lines starting with ";" match no key, not even their own text.
    DeleteSectionKey(s, ";Password");
    EXPECT_EQ(Lines(s), ";Password=c");
    FreeSection(s);
}

TEST_F(Section, GetKeyIsUntrimmedAndSeesEmptyValues) {
    IniSection *s = SectionWith(Bytes(" Key = spaced \0Empty=\0"));
    char out[INI_VALUE_BUFFER];
    ASSERT_TRUE(GetSectionKey(s, "key", out));
    EXPECT_STREQ(out, " spaced ");
    // An empty value counts as found here, while bGetPrivateProfileString treats it as absent.
    ASSERT_TRUE(GetSectionKey(s, "EMPTY", out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(GetSectionKey(s, "missing", out));
    FreeSection(s);
}

TEST_F(Section, ConcatAppendsAndTakesTheSecondName) {
    IniSection *user = qz::config::MakeSection("QZClient", Bytes("a=1\0"));
    IniSection *module = qz::config::MakeSection("Defaults", Bytes("a=0\0b=2\0"));
    // The first section's lines stay in front, so a lookup that takes the first copy prefers them.
    // The second section is left unchanged and is still freed separately.
    oldConcatSections(user, module);
    EXPECT_EQ(Lines(user), "a=1|a=0|b=2");
    EXPECT_STREQ(user->name, "Defaults");
    EXPECT_EQ(Lines(module), "a=0|b=2");
    IniSection *empty = CreateEmptyIniSection("E");
    oldConcatSections(empty, module);
    EXPECT_EQ(Lines(empty), "a=0|b=2");
    EXPECT_EQ(empty->bodySize, module->bodySize);
    FreeSection(user);
    FreeSection(module);
    FreeSection(empty);
}

} // namespace
