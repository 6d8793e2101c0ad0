// The shipped app-defaults file holds a usable text for every code.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "platform/message_format.h"
#include "common/proxy_cfg_data.h"
#include "ui/props_rules.h"

namespace {

// Loads the resource file once for the whole suite and looks texts up through Xrm, without a
// display or widgets.
class AppDefaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char *src = std::getenv("QZ_SOURCE_DIR");
        ASSERT_NE(src, nullptr);
        std::string path = std::string(src) + "/installation/resources/Qzcmgr";
        XrmInitialize();
        db_ = XrmGetFileDatabase(path.c_str());
        ASSERT_NE(db_, nullptr) << path;
    }

    // The value as the toolkit finds it for an application resource of the program.
    static const char *Lookup(const char *name) {
        // Xrm wants a full name and a full class with equally many components. The last component
        // is the same in both, so "L_COPY_OF" is asked for as "qzcmgr.L_COPY_OF" and
        // "Qzcmgr.L_COPY_OF".
        std::string n = std::string("qzcmgr.") + name, c = std::string("Qzcmgr.") + name;
        char *type = nullptr;
        XrmValue value;
        if (!XrmGetResource(db_, n.c_str(), c.c_str(), &type, &value)) return nullptr;
        // The pointer leads into the database's own memory, so callers neither free nor change it.
        return static_cast<const char *>(value.addr);
    }

    static XrmDatabase db_;
};
XrmDatabase AppDefaults::db_ = nullptr;

TEST_F(AppDefaults, EveryErrorCodeHasAText) {
    int named = 0;
    for (int code = 0; code < E_LAST_ERROR; ++code) {
        const char *name = qz::ErrorCodeName(code);
        // Numbers without a name are gaps in the code range, not errors.
        if (!name) continue;
        ++named;
        const char *text = Lookup(name);
        ASSERT_NE(text, nullptr) << name;
        // A text that merely repeats its resource name tells the user nothing, so it counts as
        // missing.
        EXPECT_STRNE(text, name) << name;
        EXPECT_GT(std::strlen(text), 10u) << name;
        qz::MessageFormatUse use = qz::ScanMessageFormat(text);
        // An error text may take up to two strings and no number; any other conversion would not
        // match the arguments.
        EXPECT_LE(use.texts, 2) << name << ": " << text;
        EXPECT_EQ(use.numbers, 0) << name << ": " << text;
        EXPECT_EQ(use.unknown, 0) << name << ": " << text;
    }
    // Since unnamed codes are skipped above, this count is what notices a name that got lost. It
    // has to change along with the set of named codes.
    EXPECT_EQ(named, 231);
}

TEST_F(AppDefaults, EveryLanguageTextHasAText) {
    for (int index = 1; index < L_LAST_STRING; ++index) {
        const char *name = qz::LanguageTextName(index);
        const char *text = Lookup(name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_STRNE(text, name) << name;
        qz::MessageFormatUse use = qz::ScanMessageFormat(text);
        EXPECT_EQ(use.unknown, 0) << name << ": " << text;
        // Only three texts take arguments; a stray percent conversion in any other one fails the
        // default case.
        switch (index) {
        case L_COPY_OF: EXPECT_TRUE(use.texts == 1 && use.numbers == 1) << text; break;
        case L_CC_COUNTERS: EXPECT_TRUE(use.texts == 0 && use.numbers == 2) << text; break;
        case L_SSL_APP_SUFFIX: EXPECT_TRUE(use.texts == 0 && use.numbers == 1) << text; break;
        default: EXPECT_TRUE(use.texts == 0 && use.numbers == 0) << name << ": " << text;
        }
    }
}

TEST_F(AppDefaults, CopyOfKeepsCopiedNamesWithinForty) {
    const char *format = Lookup("L_COPY_OF");
    ASSERT_NE(format, nullptr);
    // The connection list passes 44 less the format's length as the precision.
    long precision = 44 - long(std::strlen(format));
    // For a 14-byte format whose conversion is the four bytes "%.*s", 10 bytes are literal and the
    // precision is 30, which makes 40 in all. A format of 44 bytes or more would leave no room for
    // the name.
    ASSERT_GT(precision, 0);
    std::string description(40, 'd');
    const char *texts[] = {description.c_str()};
    char out[1024];
    size_t n = qz::FormatMessageText(format, texts, std::span<const long>(&precision, 1), out, sizeof out);
    EXPECT_LE(n, 40u) << out;
    // The limit alone would also pass if the description were cut away entirely.
    EXPECT_NE(std::strstr(out, "ddd"), nullptr) << out;
}

TEST_F(AppDefaults, QuestionsAndBoxLabels) {
    for (const char *q : {"DoYouWantToDeleteSection", "DoYouWantToClearCache", "DoYouWantToOpenContent",
                          "DoYouWantToExecuteApplication"}) {
        const char *text = Lookup(q);
        ASSERT_NE(text, nullptr) << q;
        qz::MessageFormatUse use = qz::ScanMessageFormat(text);
        EXPECT_LE(use.texts, 2) << q;
        EXPECT_EQ(use.numbers + use.unknown, 0) << q;
    }
    for (const char *box : {"EDialog", "IDialog", "YesNoDialog"})
        for (const char *label : {"dialogTitle", "okLabelString", "cancelLabelString"}) {
            // Spells out the widget path, with the shell named after its box plus "_popup" as
            // Motif does for dialogs. Name and class both have five components; if their depths
            // differed the lookup could not match.
            std::string n = std::string("qzcmgr.toplevel.") + box + "_popup." + box + "." + label;
            std::string c = std::string("Qzcmgr.ToplevelShell.XmDialogShell.XmMessageBox.") + label;
            char *type = nullptr;
            XrmValue value;
            EXPECT_TRUE(XrmGetResource(db_, n.c_str(), c.c_str(), &type, &value)) << box << " " << label;
        }
}

} // namespace

// A refusal names the rule it applies: the range or the form wanted.
TEST_F(AppDefaults, ValidationMessagesNameTheirRule) {
    // Most codes come from calling the checks with bad input, so a check that starts returning
    // another code is held to that code's text. Inputs lie just outside the rule or far from it:
    // 100 is below 300, 70000 above 32767.
    struct Case {
        int code;
        std::vector<const char *> says;
    } cases[] = {
        {qz::ui::CheckFixedSize("100", "400"), {"300", "32767"}},
        {qz::ui::CheckFixedSize("800", "70000"), {"300", "32767"}},
        {qz::ui::CheckScreenPercent("0"), {"1 to 100"}},
        {qz::ui::CheckProxy(PROXY_TYPE_SOCKS, "  ", "", nullptr), {"host name", "IP address", "1 to 65535"}},
        {E_CSM_MUST_SPECIFY_SERVER, {"host name", "IP address"}},
    };
    for (const Case &c : cases) {
        // Zero would mean that the check accepted the bad input.
        ASSERT_NE(c.code, 0);
        const char *name = qz::ErrorCodeName(c.code);
        const char *text = Lookup(name);
        ASSERT_NE(text, nullptr) << name;
        // The match is literal, so rewording a range, say "1-100" for "1 to 100", fails here.
        for (const char *s : c.says) EXPECT_NE(std::strstr(text, s), nullptr) << name << " lacks \"" << s << "\": " << text;
    }
}
