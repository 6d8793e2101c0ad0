// Logging on: the vlm1 form, the methods, the dialog's request and answer,
// and the remembered credentials in a scratch HOME.
#include "agent/agent_catalogue.h"
#include "agent/logon.h"
#include "agent/orvex_password.h"
#include "agent/registry_store.h"
#include "common/yra_logon.h"
#include "config/password_encoding.h"
#include "launch/ui_port.h"

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The form's definition, apart from the encoder: plain bytes from the letters.
std::vector<uint8_t> Vlm1Decode(const std::string &letters, uint8_t mask) {
    // Two letters make a byte, A for 0 up to P for 15, high half first. Each byte was combined by
    // exclusive or with the mask and the encoded byte before it, and doing that again restores it.
    // With mask 0x5A, "CCHI" is 0x22 0x78: 0x22 ^ 0 ^ 0x5A is 0x78, an 'x', and 0x78 ^ 0x22 ^ 0x5A
    // is 0.
    std::vector<uint8_t> out;
    uint8_t prev = 0;
    for (size_t i = 0; i + 1 < letters.size(); i += 2) {
        const uint8_t b = static_cast<uint8_t>(((letters[i] - 'A') << 4) | (letters[i + 1] - 'A'));
        out.push_back(b ^ prev ^ mask);
        // The chain runs over the encoded bytes, so b is kept here and not the decoded value.
        prev = b;
    }
    return out;
}

std::string Vlm1(const std::string &text) {
    char out[ORVEX_PASSWORD_LIMIT];
    size_t size = sizeof out;
    EXPECT_EQ(Orvex_EncodePassword(text.c_str(), text.size(), 1, out, &size), 0);
    // The size that comes back counts the closing zero, which is left out of the string.
    return std::string(out, size ? size - 1 : 0);
}

TEST(Vlm1, LettersChainWithTheSharedMask) {
    const std::string abc = Vlm1("abc");
    // Three characters of two bytes each, at two letters a byte, make 12.
    ASSERT_EQ(abc.size(), 12u);
    for (char c : abc) EXPECT_TRUE(c >= 'A' && c <= 'P');
    // The same text gives the same letters each time; nothing random goes in.
    EXPECT_EQ(abc, Vlm1("abc"));
    EXPECT_EQ(Vlm1Decode(abc, kOrvexVlm1Mask), (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0}));
    EXPECT_EQ(Vlm1(""), "");
    // A table of masks through the core.
    const uint16_t units[] = {'x', 0x20AC};
    // Each unit is stored low byte first, so 0x20AC decodes to 0xAC, 0x20 whatever the mask.
    for (uint8_t mask : {0x00, 0x5A, 0xFF}) {
        char out[16];
        // Two units make 8 letters. The buffer is then read as a C string, so the encoder has to
        // close it with a zero.
        OrvexVlm1Letters(units, 2, mask, out);
        EXPECT_EQ(Vlm1Decode(out, mask), (std::vector<uint8_t>{'x', 0, 0xAC, 0x20}));
    }
}

TEST(Vlm1, SizeQueryAndLimits) {
    size_t size = 0;
    // A null output only asks for the size. The result is 1, as for a buffer that is too small,
    // and the size is 12 letters plus the closing zero.
    EXPECT_EQ(Orvex_vlm1_Encode("abc", 3, nullptr, &size), 1);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(Orvex_EncodePassword("abc", 3, 7, nullptr, &size), 2);
    char clear[3];
    size = sizeof clear;
    // The clear text form reports 4 for four characters, without counting a closing zero, unlike
    // the 13 above.
    EXPECT_EQ(Orvex_cleartext_Encode("abcd", 4, clear, &size), 1);
    EXPECT_EQ(size, 4u);
    // 63 characters fit the 256-byte field; 64 do not, and are never cut.
    AgentConfig c;
    // Each character takes four letters: 63 make 252, or 253 with the closing zero, and 64 would
    // need 257.
    c.password = std::string(63, 'p');
    EXPECT_EQ(DPSS_EncodeConfigPassword(&c), 0);
    EXPECT_EQ(c.password.size(), 252u);
    c.password = std::string(64, 'p');
    EXPECT_EQ(DPSS_EncodeConfigPassword(&c), LMA_MSG_PASSWORD_TOO_LONG);
    // A refused password is emptied, so the clear text does not stay behind in the configuration.
    EXPECT_TRUE(c.password.empty());
    c.password = std::string(5000, 'p');
    EXPECT_EQ(DPSS_EncodeConfigPassword(&c), LMA_MSG_PASSWORD_TOO_LONG);
}

// The dialog and message boxes as a test answers them.
struct Script {
    std::vector<YraLogonRequest> requests;
    // The request holds plain pointers that may not outlive the dialog call, so its texts are
    // copied here for later checks.
    std::vector<std::string> requestUser, requestPassword, requestDomain, requestTree;
    std::vector<YraLogonInfo> answers; // texts as plain pointers; a null user name means Cancel
    std::vector<std::pair<std::string, std::string>> boxes;
};
// The dialog hooks are plain functions without a user argument, so they reach the running test's
// script through this pointer.
Script *g_script = nullptr;

char *Dup(const char *s) { return s ? strdup(s) : nullptr; }

int ScriptedDialog(const YraLogonRequest *r, YraLogonInfo **answer) {
    Script &s = *g_script;
    // Taken before the request is added, so request i gets answer i. When the answers run out the
    // dialog reports Cancel, which keeps a logon that asks again from looping for ever.
    const size_t i = s.requests.size();
    s.requests.push_back(*r);
    s.requestUser.push_back(r->userName ? r->userName : "");
    s.requestPassword.push_back(r->password ? r->password : "");
    s.requestDomain.push_back(r->domain ? r->domain : "");
    s.requestTree.push_back(r->ndsDefaultTree ? r->ndsDefaultTree : "");
    if (i >= s.answers.size() || !s.answers[i].userName) return YRA_LOGON_CANCELLED;
    auto *info = static_cast<YraLogonInfo *>(std::calloc(1, sizeof(YraLogonInfo)));
    *info = s.answers[i];
    // The struct copy above still points at the test's own texts. They are replaced by heap
    // copies, so the receiver never gets hold of a literal.
    info->userName = Dup(info->userName);
    info->password = Dup(info->password);
    info->domain = Dup(info->domain);
    info->fourth = Dup("");
    *answer = info;
    return YRA_LOGON_CONFIRMED;
}

bool ScriptedBox(const char *title, const char *text, int) {
    g_script->boxes.emplace_back(title, text);
    return true;
}

class Logon : public ::testing::Test {
protected:
    // Declared before env, which takes its path. Members are destroyed in reverse order, so env
    // goes before the directory does.
    qztest::TempDir home{"qzlogon"};
    qztest::ScopedEnv env{"HOME", home.path()};
    UiPort saved{};
    Script script;
    void SetUp() override {
        RegFileReset();
        // The port table is global, so it is saved whole and put back in TearDown; only the two
        // hooks below are replaced.
        saved = g_uiPort;
        g_uiPort.LogonDialog = ScriptedDialog;
        g_uiPort.AgentMessageBox = ScriptedBox;
        g_script = &script;
        gbIsSSONPasswordObsolete = 0;
    }
    void TearDown() override {
        g_uiPort = saved;
        g_script = nullptr;
        RegFileReset();
    }
    static YraLogonInfo Answer(const char *user, const char *password, const char *domain, int32_t type = 2,
                               uint8_t save = 0) {
        YraLogonInfo a{};
        a.credentialType = type;
        // The casts only satisfy the struct's types. ScriptedDialog copies the texts and does not
        // write to them, but they must live until the dialog has been answered.
        a.userName = const_cast<char *>(user);
        a.password = const_cast<char *>(password);
        a.domain = const_cast<char *>(domain);
        a.savePassword = save;
        return a;
    }
    std::string RegIni() {
        std::string text;
        qztest::ReadWholeFile(home / ".YRAClient/reg.ini", &text);
        return text;
    }
};

TEST_F(Logon, TypedCredentialsAreUsedEncodedAndRememberedWithoutThePassword) {
    AgentConfig c;
    c.loginOption = LOGON_PROMPT;
    // The blanks around the name and the domain are there to be trimmed; "  joe " has to arrive as
    // "joe".
    script.answers = {Answer("  joe ", "s3cret", " corp ")};
    ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &c));
    EXPECT_EQ(c.userName, "joe");
    EXPECT_EQ(c.domain, "corp");
    EXPECT_EQ(c.domainType, 0);
    EXPECT_EQ(c.password, Vlm1("s3cret"));
    ASSERT_EQ(script.requests.size(), 1u);
    EXPECT_EQ(script.requests[0].formKind, YRA_FORM_WINDOWS);
    EXPECT_EQ(script.requests[0].enableSavePassword, 0);
    const std::string reg = RegIni();
    EXPECT_NE(reg.find("lastUserName=REG_SZ:joe"), std::string::npos);
    // The line end right after the colon proves that the value is empty; without it any stored
    // password would match too.
    EXPECT_NE(reg.find("lastPassword=REG_SZ:\n"), std::string::npos);
    EXPECT_EQ(reg.find("s3cret"), std::string::npos);
}

TEST_F(Logon, RememberedPasswordOnlyWhereTheConfigurationAllowsIt) {
    AgentConfig c;
    c.loginOption = LOGON_PROMPT;
    c.enableSavePassword = 1;
    script.answers = {Answer("joe", "s3cret", "corp", 2, 1)};
    ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &c));
    std::string reg = RegIni();
    EXPECT_EQ(reg.find("s3cret"), std::string::npos); // scrambled, never in clear
    EXPECT_NE(reg.find("lastSavePassword=REG_DWORD:1"), std::string::npos);
    // The next logon takes the remembered credentials without asking.
    AgentConfig again;
    again.loginOption = LOGON_PROMPT;
    again.enableSavePassword = 1;
    ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &again));
    // Still the one request from the first logon. The script has no second answer, so another
    // dialog would have been cancelled and the logon would have failed.
    EXPECT_EQ(script.requests.size(), 1u);
    // The stored password is turned back to the clear one before encoding, so it equals the typed
    // one letter for letter.
    EXPECT_EQ(again.password, Vlm1("s3cret"));
    EXPECT_EQ(again.userName, "joe");
    // A configuration that forbids remembering asks, with name and domain
    // filled but no password, and does not store one even when asked to.
    AgentConfig strict;
    strict.loginOption = LOGON_PROMPT;
    // Added as the second answer, which the second request picks up. It asks to save the password,
    // although this configuration leaves enableSavePassword off.
    script.answers.push_back(Answer("joe", "other", "corp", 2, 1));
    ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &strict));
    ASSERT_EQ(script.requests.size(), 2u);
    EXPECT_EQ(script.requestUser[1], "joe");
    EXPECT_EQ(script.requestDomain[1], "corp");
    EXPECT_EQ(script.requestPassword[1], "");
    reg = RegIni();
    // The 1 stored by the first logon has to be overwritten and the old password emptied, not
    // merely left unused.
    EXPECT_NE(reg.find("lastSavePassword=REG_DWORD:0"), std::string::npos);
    EXPECT_NE(reg.find("lastPassword=REG_SZ:\n"), std::string::npos);
}

TEST_F(Logon, EmptyUserNameAsksAgainAndCancelFails) {
    AgentConfig c;
    c.loginOption = LOGON_PROMPT;
    c.userName = "old";
    // Three blanks trim to an empty name, which brings up the message box and a second dialog. The
    // null name then cancels that one.
    script.answers = {Answer("   ", "x", "d"), Answer(nullptr, nullptr, nullptr)};
    EXPECT_FALSE(DPSS_AquireUserLogin(nullptr, nullptr, &c));
    EXPECT_EQ(script.requests.size(), 2u);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].first, LmaMessage(LMA_MSG_NO_USER_TITLE));
    EXPECT_EQ(script.boxes[0].second, LmaMessage(LMA_MSG_NO_USER_TEXT));
    // The earlier "old" must not survive a cancelled logon.
    EXPECT_TRUE(c.userName.empty());
    EXPECT_EQ(RegIni().find("lastUserName"), std::string::npos); // nothing remembered from a cancelled logon
}

TEST_F(Logon, NdsFormNeedsATreeAndSendsNdsCredentials) {
    AgentConfig c;
    c.loginOption = LOGON_PROMPT;
    c.supportNds = 1;
    script.answers = {Answer("joe", "p", "d"), Answer(".joe.sales.corp", "p", "CORP", YRA_CREDENTIALS_NDS)};
    ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &c));
    EXPECT_EQ(script.requests[0].formKind, YRA_FORM_WINDOWS); // no tree to offer
    // Support for NDS alone is not enough to offer its form; a default tree has to be set as well.
    c.ndsDefaultTree = "CORP";
    ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &c));
    EXPECT_EQ(script.requests[1].formKind, YRA_FORM_WINDOWS_OR_NDS);
    EXPECT_EQ(script.requestTree[1], "CORP");
    EXPECT_EQ(c.userName, ".joe.sales.corp");
    EXPECT_EQ(c.domain, "CORP");
    // The tree name is passed on in the domain field, and type 2 marks it as one; a Windows domain
    // has type 0.
    EXPECT_EQ(c.domainType, 2);
}

TEST_F(Logon, MethodsWithoutADialog) {
    // These three succeed without a dialog and clear the name, password and domain that were set
    // before.
    for (int32_t option : {LOGON_ANONYMOUS, LOGON_SMARTCARD_PROMPT, LOGON_SMARTCARD_SSON}) {
        AgentConfig c;
        c.loginOption = option;
        c.userName = "u";
        c.password = "p";
        c.domain = "d";
        ASSERT_TRUE(DPSS_AquireUserLogin(nullptr, nullptr, &c)) << option;
        EXPECT_TRUE(c.userName.empty() && c.domain.empty()) << option;
        EXPECT_EQ(c.password, "") << option;
    }
    EXPECT_TRUE(script.requests.empty());
    // Single sign-on falls back to the dialog and becomes a prompt logon.
    AgentConfig sso;
    sso.loginOption = LOGON_NT_SSON;
    AgentConfig backup;
    script.answers = {Answer("joe", "p", "d")};
    ASSERT_TRUE(DPUI_PerformLogin(false, &sso, &backup));
    EXPECT_EQ(sso.loginOption, LOGON_PROMPT);
    // The change of method is carried over to the backup configuration too.
    EXPECT_EQ(backup.loginOption, LOGON_PROMPT);
    // The only scripted answer is used up, so a dialog here would be cancelled and the call would
    // fail.
    EXPECT_TRUE(DPUI_PerformLogin(true, &sso, &backup)); // logged on: no new logon
    EXPECT_EQ(script.requests.size(), 1u);
}

TEST_F(Logon, TooLongPasswordRefusedWithItsMessage) {
    AgentConfig c;
    c.loginOption = LOGON_PROMPT;
    // One character more than the 63 that fit. It is a named string because Answer keeps only the
    // pointer, which has to stay valid during the logon.
    const std::string longPassword(64, 'x');
    script.answers = {Answer("joe", longPassword.c_str(), "d")};
    EXPECT_FALSE(DPSS_AquireUserLogin(nullptr, nullptr, &c));
    // One box and no second dialog: unlike an empty user name, a password that is too long ends
    // the logon.
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].second, LmaMessage(LMA_MSG_PASSWORD_TOO_LONG));
    EXPECT_TRUE(c.password.empty());
}

} // namespace
