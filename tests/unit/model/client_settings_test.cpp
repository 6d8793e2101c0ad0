/*
 * Round-trip tests of the client settings. Text is written to a temporary qzclient.ini,
 * LoadClientSettings fills the global ClientSettings, SaveSettingsData writes it back, and the
 * keys then found in the file are compared. Loading also sets the state that HaveSettingsChanged
 * compares with; a successful save or a revert brings the two together again, a failed save does
 * not. Further tests cover module.ini as a second source, the agent hooks and the names of the
 * encryption levels.
 */
#include "model_fixture.h"

#include "common/error_codes.h"
#include "model/agent_port.h"
#include "model/client_settings.h"

namespace {

using KeyList = std::vector<std::pair<std::string, std::string>>;

// Gives a marker for a missing key, so that absent and empty stay distinct; the first of several
// equal keys wins.
std::string Value(const KeyList &keys, const std::string &key) {
    for (const auto &k : keys)
        if (k.first == key) return k.second;
    return "<absent>";
}

class ClientSettingsTest : public ModelTest {
protected:
    // Replaces the whole file before reading it, so nothing an earlier load or save left there
    // takes part.
    void Load(const std::string &text) {
        WriteFile(Path("qzclient.ini"), text);
        LoadClientSettings(Path("qzclient.ini").c_str());
    }
};

TEST_F(ClientSettingsTest, AllDefaultSaveWritesTheListedKeysAndASecondSaveNothing) {
    // No qzclient.ini at all: the save makes the file.
    ASSERT_FALSE(Exists(Path("qzclient.ini")));
    ASSERT_TRUE(SaveSettingsData(Path("qzclient.ini").c_str()));
    std::string file = ReadFile(Path("qzclient.ini"));
    // Lists of pairs compare in order, so these expectations fix the sequence in which keys are
    // written as well as their values.
    KeyList glaze = Keys(file, "Glaze3.0"), client = Keys(file, "QZClient");
    KeyList expectGlaze = {{"PersistentCachePath", "Cache"}, {"PersistentCacheMinBitmap", "0"},
                           {"PersistentCacheSize", "0"},     {"PersistentCachePercent", "3"},
                           {"UseFullScreen", "No"},          {"ApproximateColors", "No"},
                           {"DesiredColor", "1"},            {"DesiredVRES", "480"},
                           {"DesiredHRES", "640"}};
    EXPECT_EQ(glaze, expectGlaze);
    KeyList expectClient = {
        {"Hotkey15Char", "F12"},          {"Hotkey15Shift", "Shift"},       {"Hotkey14Char", "Plus"},
        {"Hotkey14Shift", "Alt+Shift"},   {"Hotkey13Char", "Minus"},        {"Hotkey13Shift", "Alt"},
    };
    // Hotkeys 15 to 13 have their own defaults; the rest follow one pattern in falling order, so h
    // = 12 gives Hotkey12Char=F12 and Hotkey12Shift=Alt+Ctrl.
    for (int h = 12; h >= 1; --h) {
        std::string hotkey = std::string("Hotkey").append(std::to_string(h));
        expectClient.push_back({hotkey + "Char", std::string("F").append(std::to_string(h))});
        expectClient.push_back({hotkey + "Shift", "Alt+Ctrl"});
    }
    KeyList rest = {{"KeyPassthroughEscapeShift", "Ctrl"},
                    {"KeyPassthroughEscapeChar", "F2"},
                    {"TransparentKeyPassthrough", "FullScreenOnly"},
                    {"EncryptionLevelSession", "Basic"},
                    {"AllowAudioInput", "False"},
                    {"PopupOnExit", "False"},
                    {"MinimizeOnUse", "False"},
                    {"UpdatesAllowed", "True"},
                    {"ClientManagement", "On"},
                    {"Compress", "True"},
                    {"DisableSound", "False"},
                    {"TransportReconnectDelay", "30"},
                    {"TransportReconnectRetries", "3"},
                    {"TransportReconnectEnabled", "True"},
                    {"ProxyType", "None"},
                    {"UseBrowserSettings", "0"},
                    {"UseAlternateAddress", "0"},
                    {"LastComPortNum", "0"},
                    {"KeyboardType", "(Default)"},
                    {"KeyboardLayout", "(User Profile)"},
                    {"BrowserProtocol", "UDP"},
                    {"SSLEnable", "Off"},
                    {"ClientDrive", "On"},
                    {"ClientPrinter", "Off"},
                    {"NoWindowManager", "False"}};
    expectClient.insert(expectClient.end(), rest.begin(), rest.end());
    EXPECT_EQ(client, expectClient);
    EXPECT_FALSE(HaveSettingsChanged());

    // Marks the file so that a rewrite with identical text would show too, which comparing the
    // contents alone could not reveal.
    Age(Path("qzclient.ini"));
    ASSERT_TRUE(SaveSettingsData(Path("qzclient.ini").c_str()));
    EXPECT_TRUE(Aged(Path("qzclient.ini"))) << "an unchanged save rewrote the file";
    EXPECT_EQ(ReadFile(Path("qzclient.ini")), file);
}

TEST_F(ClientSettingsTest, ReadingFollowsTheStoredForms) {
    Load("[Glaze3.0]\nDesiredColor=8\nScreenPercent=50\nUseFullScreen=yes\nPersistentCacheSize=99999999999\n"
         "[QZClient]\nnowindowmanager=TRUE\nLastComPortNum=40\nComPort1=/dev/ttyS0\nComPort32=/dev/ttyS31\n"
         "TcpBrowserAddress2=---------------\nTcpBrowserAddress=---------------\n"
         "ProxyType=Secure\nProxyHost=gw.example:8080\nDrivePathC=/home\nDriveEnabledC=0\n");
    const ClientSettingsData &s = ClientSettings;
    // The stored number is not the one kept in memory: 8 in the file becomes 4 here, and a save
    // turns it back into 8.
    EXPECT_EQ(s.desiredColor, 4);
    EXPECT_EQ(s.windowSizeMode, 2) << "full screen without a window manager wins over a percentage";
    EXPECT_EQ(s.screenPercent, 50u);
    EXPECT_EQ(s.persistentCacheSize, 2147483647) << "clamped, not wrapped";
    // The file asks for 40 ports, but the count stops at 32. Key numbers start at 1 and slots at
    // 0, so ComPort32 lands in slot 31.
    EXPECT_EQ(s.comPortCount, 32);
    EXPECT_STREQ(s.comPorts[31], "/dev/ttyS31");
    // The numbered key fills slot 1 and the plain one slot 0. The same row of dashes is shortened
    // to five in slot 1 and kept as text in slot 0.
    EXPECT_STREQ(s.tcpBrowserAddresses[1], "-----");
    EXPECT_STREQ(s.tcpBrowserAddresses[0], "---------------") << "slot 1 is never a placeholder";
    EXPECT_EQ(s.proxy.type, PROXY_TYPE_SECURE);
    // One key feeds two fields: "gw.example:8080" is split at the colon into host and port.
    EXPECT_STREQ(s.proxy.host, "gw.example");
    EXPECT_EQ(s.proxy.port, 8080);
    // Drive letters count from A = 0, so C is slot 2; D was not in the file and its path stays
    // empty.
    EXPECT_EQ(s.drives[2].enabled, 0) << "\"0\" is not a true boolean";
    EXPECT_EQ(s.drives[3].path[0], '\0');
}

TEST_F(ClientSettingsTest, UserQZClientComesFirstAndModuleIniOnlyBehindIt) {
    WriteFile(Path("module.ini"), "[QZClient]\nKeyboardLayout=German\nMinimizeOnUse=True\nShowLMADesktopUI=On\n");
    Load("[Glaze3.0]\nDesiredHRES=800\n");
    EXPECT_STREQ(ClientSettings.keyboardLayout, "(User Profile)") << "no user QZClient: module.ini is not used";
    EXPECT_FALSE(ClientSettings.showLMADesktopUI);
    // Now the user file has the section, so module.ini fills in the keys it lacks: MinimizeOnUse
    // and ShowLMADesktopUI come from there, while French wins over German.
    Load("[QZClient]\nKeyboardLayout=French\n");
    EXPECT_STREQ(ClientSettings.keyboardLayout, "French");
    EXPECT_TRUE(ClientSettings.minimizeOnUse);
    EXPECT_TRUE(ClientSettings.showLMADesktopUI);
}

TEST_F(ClientSettingsTest, SaveConvertsAndKeepsWhatItMust) {
    // Each case looks at one key, so an input with several effects appears once for each of them.
    struct Case {
        const char *qzclient;
        const char *key, *expected; // in QZClient after a save
    } cases[] = {
        // The older SOCKS form becomes the proxy keys.
        {"[QZClient]\nYRASOCKSProtocolVersion=5\nYRASOCKSProxyHost=socks.lan\n", "ProxyHost", "socks.lan:1080"},
        {"[QZClient]\nYRASOCKSProtocolVersion=5\nYRASOCKSProxyHost=socks.lan\n", "YRASOCKSProxyHost", "<absent>"},
        {"[QZClient]\nYRASOCKSProtocolVersion=5\nYRASOCKSProxyHost=socks.lan\n", "ProxyType", "Socks"},
        // A version without a host names no proxy: never ProxyHost=:1080.
        {"[QZClient]\nYRASOCKSProtocolVersion=4\n", "ProxyType", "None"},
        {"[QZClient]\nYRASOCKSProtocolVersion=4\n", "ProxyHost", "<absent>"},
        // Types this reader knows but the writer does not name, or does not know at all, stay.
        {"[QZClient]\nProxyType=socksv5\nProxyHost=s5:1081\n", "ProxyType", "socksv5"},
        {"[QZClient]\nProxyType=socksv5\nProxyHost=s5:1081\n", "ProxyHost", "s5:1081"},
        {"[QZClient]\nProxyType=Script\nProxyHost=keep.me\n", "ProxyHost", "keep.me"},
        {"[QZClient]\nProxyType=Tomorrow\nProxyHost=keep.me:3\n", "ProxyType", "Tomorrow"},
        {"[QZClient]\nProxyType=Tomorrow\nProxyHost=keep.me:3\n", "ProxyHost", "keep.me:3"},
        {"[QZClient]\nProxyType=None\nProxyHost=gone:1\nProxyUsername=u\n", "ProxyUsername", "<absent>"},
        {"[QZClient]\nBrowserProtocol=UDP\nSSLEnable=On\n", "SSLEnable", "Off"},
        {"[QZClient]\nLastComPortNum=40\nComPort3=/dev/x\nComPort35=/dev/y\n", "LastComPortNum", "3"},
        {"[QZClient]\nLastComPortNum=40\nComPort3=/dev/x\nComPort35=/dev/y\n", "ComPort35", "/dev/y"},
        {"[QZClient]\nUnknownKey=stays\n", "UnknownKey", "stays"},
        {"[QZClient]\nProxyTimeout=30000\n", "ProxyTimeout", "<absent>"},
    };
    // In the port cases 40 is cut to the 32 slots, and the last one in use is 3, so LastComPortNum
    // becomes 3. ComPort35 lies beyond the slots and stays in the file untouched. A SOCKS host
    // without a port is saved with 1080 added.
    for (const Case &c : cases) {
        Load(c.qzclient);
        ASSERT_TRUE(SaveSettingsData(Path("qzclient.ini").c_str())) << c.qzclient;
        EXPECT_EQ(Value(Keys(ReadFile(Path("qzclient.ini")), "QZClient"), c.key), c.expected) << c.qzclient;
    }
}

TEST_F(ClientSettingsTest, ColourIndexRoundTrip) {
    Load("[Glaze3.0]\nDesiredColor=8\n");
    ASSERT_TRUE(SaveSettingsData(Path("qzclient.ini").c_str()));
    EXPECT_EQ(Value(Keys(ReadFile(Path("qzclient.ini")), "Glaze3.0"), "DesiredColor"), "8");
    Load("[Glaze3.0]\nDesiredColor=16\n");
    EXPECT_EQ(ClientSettings.desiredColor, 16);
    ASSERT_TRUE(SaveSettingsData(Path("qzclient.ini").c_str()));
    // 16 is kept as read but written as 0, so unlike 8 this value does not survive a save.
    EXPECT_EQ(Value(Keys(ReadFile(Path("qzclient.ini")), "Glaze3.0"), "DesiredColor"), "0");
}

TEST_F(ClientSettingsTest, ChangeDetectionRevertAndAgentHooks) {
    Load("[QZClient]\nDrivePathA=/mnt\n");
    EXPECT_FALSE(HaveSettingsChanged());
    ClientSettings.drives[0].writeAccess = 2;
    EXPECT_TRUE(HaveSettingsChanged());
    // Puts the last loaded values back, which undoes the edit to the drive.
    RevertSettingsData();
    EXPECT_FALSE(HaveSettingsChanged());
    // Compress is on by default, so 7 replaces one true value with another; flags are compared as
    // true or false, not by number.
    ClientSettings.compress = 7; // any true value is the same flag
    EXPECT_FALSE(HaveSettingsChanged());
    ClientSettings.lmaFolder[0] = 'x'; // agent fields are the agent's to compare
    EXPECT_FALSE(HaveSettingsChanged());
    // Static, because a lambda can become a plain function pointer only without captures, and a
    // static needs none.
    static bool changed = true;
    g_agentPort.TempLMAConfigHasChanged = [] { return changed; };
    // The settings themselves still match; the agent's answer alone turns the result to changed.
    EXPECT_TRUE(HaveSettingsChanged());
    // Reports success with an empty text, the case in which the loader has to supply "/" itself.
    g_agentPort.GetLMAFolderRegSetting = [](char *out, int) {
        out[0] = '\0';
        return true;
    };
    Load("");
    EXPECT_STREQ(ClientSettings.lmaFolder, "/") << "an empty agent folder reads as the root";
}

TEST_F(ClientSettingsTest, FailedWriteLeavesTheSettingsChanged) {
    Load("[QZClient]\n");
    ClientSettings.popupOnExit = 1;
    // A directory in the file's place cannot be rewritten.
    std::string dir = root_ + "/config/dir.ini";
    // Opening a directory for writing fails even for root, which removing write permission would
    // not ensure.
    mkdir(dir.c_str(), 0700);
    EXPECT_FALSE(SaveSettingsData(dir.c_str()));
    // If a failed save counted as done, the edit would no longer look unsaved and could be lost.
    EXPECT_TRUE(HaveSettingsChanged());
}

TEST(EncryptionLevels, NamesAndNumbers) {
    EXPECT_EQ(NumericEncryptionLevelFromInternalString("RC5 (56 bit)"), 3);
    EXPECT_EQ(NumericEncryptionLevelFromInternalString("RC5 (128 bit - Login Only)"), 5);
    // The name matches regardless of case; the stored form is "Basic".
    EXPECT_EQ(NumericEncryptionLevelFromInternalString("basic"), 0);
    EXPECT_STREQ(InternalEncryptionLevelStringFromNumeric(4), "RC5 (128 bit)");
    // Numbers outside the table, above or below, give an empty string and not a null pointer, so
    // callers can use the result as text.
    EXPECT_STREQ(InternalEncryptionLevelStringFromNumeric(9), "");
    EXPECT_STREQ(InternalEncryptionLevelStringFromNumeric(-1), "");
}

} // namespace
