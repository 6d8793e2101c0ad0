/*
 * Checks how start-up options travel from an environment variable and the command line into
 * CSMconfig. ConvertEnvToArg splits the variable into words, ExtendArgList adds the command's own
 * words behind them, and ReadCLConfig takes the options it knows out of that vector and stores
 * their values. The fixture clears CSMconfig and both option tables before a test and releases the
 * stored strings after it, because this state is global and would leak from one test into the
 * next.
 */
#include "platform/cmdline.h"
#include "platform/csm_config.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The environment's words are the vector's own; the program keeps them for
// its whole run, a test gives them back.
void freeEnvVector(char **argv, int words) {
    // Index 0 is skipped because it is the program name the caller passed in, not a word taken
    // from the environment.
    for (int i = 1; i <= words; ++i) HostFree(argv[i]);
    HostFree(argv);
}

std::vector<std::string> envWords(const char *value) {
    if (value)
        setenv("QZTEST_OPTS", value, 1);
    else
        unsetenv("QZTEST_OPTS");
    int argc = 0;
    char **argv = nullptr;
    ConvertEnvToArg("QZTEST_OPTS", &argc, &argv, "prog");
    std::vector<std::string> out(argv + 1, argv + argc);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_EQ(argv[argc], nullptr);
    // argc counts the program name too, so there are argc - 1 words to free; out already holds its
    // own copies.
    freeEnvVector(argv, argc - 1);
    return out;
}

struct CmdlineTest : ::testing::Test {
    void SetUp() override {
        Mem_load(nullptr);
        std::memset(&CSMconfig, 0, sizeof CSMconfig);
        // Each table ends at an entry whose name is null. The value fields are cleared so that a
        // test starts without options found by an earlier one.
        for (CLOption *o = g_firstOptionTable; o->name; ++o) o->value = nullptr;
        for (CLOption *o = g_secondOptionTable; o->name; ++o) o->value = nullptr;
    }
    void TearDown() override {
        // SetUp clears the structure with memset, which would lose these pointers, so the strings
        // are freed here first.
        char **owned[] = {&CSMconfig.installationRoot, &CSMconfig.description, &CSMconfig.agentFile,
                          &CSMconfig.droppedFile, &CSMconfig.applicationName};
        for (char **p : owned) {
            HostFree(*p);
            *p = nullptr;
        }
    }
};

// A closing quote ends a word even without a blank, so 'a b'c gives two words; a missing one lets
// the word run to the end. A backslash is an ordinary character and does not protect the blank
// after it.
TEST_F(CmdlineTest, EnvironmentWordsHonourQuotesWithoutEscapes) {
    struct Case {
        const char *value;
        std::vector<std::string> words;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"  -desc   'My Server'  ", {"-desc", "My Server"}},
        {"-desc \"a b\" x", {"-desc", "a b", "x"}},
        {"'a b'c", {"a b", "c"}},
        {"'unterminated word", {"unterminated word"}},
        {"a\\ b", {"a\\", "b"}},
    };
    for (const Case &c : cases) EXPECT_EQ(envWords(c.value), c.words) << (c.value ? c.value : "(unset)");
}

TEST_F(CmdlineTest, ExtendArgListAppendsAfterTheEnvironmentWords) {
    setenv("QZTEST_OPTS", "-desc one", 1);
    int argc = 0;
    char **argv = nullptr;
    ConvertEnvToArg("QZTEST_OPTS", &argc, &argv, "prog");
    // ReadCLConfig takes entries out of argv, so the environment words are remembered here or they
    // could not be freed at the end.
    std::vector<char *> words(argv + 1, argv + argc);
    char a0[] = "prog", a1[] = "-desc", a2[] = "two";
    char *cmd[] = {a0, a1, a2, nullptr};
    // The command's own program name is not appended: 3 entries from the environment plus 3 from
    // the command, less that name, make 5.
    ExtendArgList(&argc, &argv, 3, cmd);
    ASSERT_EQ(argc, 5);
    EXPECT_STREQ(argv[3], "-desc");
    EXPECT_STREQ(argv[4], "two");
    EXPECT_EQ(argv[5], nullptr);
    // The later -desc wins.
    ReadCLConfig(g_secondOptionTable, &argc, argv);
    EXPECT_EQ(argc, 1);
    ASSERT_NE(CSMconfig.description, nullptr);
    EXPECT_STREQ(CSMconfig.description, "two");
    for (char *w : words) HostFree(w);
    HostFree(argv);
}

// An underscore and two hex digits of either case stand for one byte, so _2F and _2f both give a
// slash, and a plus sign gives a blank. An underscore without two hex digits stays as it is, while
// _00 refuses the whole value.
TEST_F(CmdlineTest, LaunchValueDecoding) {
    struct Case {
        const char *in;
        const char *out; // null: refused
    } cases[] = {
        {"_2Fhome_2fme_2Fa+b.lmagent", "/home/me/a b.lmagent"},
        {"plain", "plain"},
        {"_zz_4", "_zz_4"},
        {"bad_00name", nullptr},
        {"end_", "end_"},
    };
    for (const Case &c : cases) {
        char *got = DecodeLaunchArgument(c.in);
        if (!c.out) {
            EXPECT_EQ(got, nullptr) << c.in;
        } else {
            ASSERT_NE(got, nullptr) << c.in;
            EXPECT_STREQ(got, c.out);
        }
        HostFree(got);
    }
}

TEST_F(CmdlineTest, OptionsAreRemovedAndOthersKept) {
    char a0[] = "prog", a1[] = "-bogus", a2[] = "-drop", a3[] = "-yraroot", a4[] = "/opt/r", a5[] = "file.txt",
         a6[] = "-launch", a7[] = "x_2Fy";
    char *argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
    int argc = 8;
    // Five of the eight words go: -drop alone, then -yraroot and -launch with a value each. The
    // three left move up, in order, and the null end moves with them.
    ReadCLConfig(g_firstOptionTable, &argc, argv);
    // -drop takes no value here because the next word starts with "-".
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "-bogus");
    EXPECT_STREQ(argv[2], "file.txt");
    EXPECT_EQ(argv[3], nullptr);
    EXPECT_STREQ(CSMconfig.installationRoot, "/opt/r");
    EXPECT_STREQ(CSMconfig.agentFile, "x/y");
    EXPECT_EQ(CSMconfig.droppedFile, nullptr);
    EXPECT_TRUE(CSMIsLaunchOnly());
}

TEST_F(CmdlineTest, MatchingIsExactAndCaseSensitive) {
    char a0[] = "prog", a1[] = "-DESC", a2[] = "x", a3[] = "-desc", a4[] = "Exact Name";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    int argc = 5;
    ReadCLConfig(g_secondOptionTable, &argc, argv);
    // Only -desc and its value are removed, 5 - 2 = 3; -DESC stays together with the x behind it.
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "-DESC");
    EXPECT_STREQ(CSMconfig.description, "Exact Name");
}

TEST_F(CmdlineTest, DroppedFileMakesLaunchOnlyUntilCleared) {
    EXPECT_FALSE(CSMIsLaunchOnly());
    SetDroppedFileName("/tmp/some file");
    EXPECT_TRUE(CSMIsLaunchOnly());
    SetDroppedFileName(nullptr);
    EXPECT_FALSE(CSMIsLaunchOnly());
}

} // namespace
