/*
 * Exercises reading, saving, copying, renaming and deleting entries of appsrv.ini through the
 * model's global record, CurrentConnData. A typical test writes the file by hand or through
 * SaveNew, loads an entry with Read, changes fields and saves. It then compares the file text, the
 * record and the collected reports with what is expected. New records go through WriteConnData and
 * edited ones through WriteEditedConnData, which relies on a Read before it. Since the record is
 * shared, each Read or SaveNew replaces what the previous step left there.
 */
#include "model_fixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "model/file_types.h"
#include "model/section_edit.h"

namespace {

using qz::model::CopyField;
using KeyList = std::vector<std::pair<std::string, std::string>>;

// Returns the first match, case-sensitively. The marker for a missing key differs from an empty
// string, so a key written as "First=" can be told from one that is not there.
std::string Value(const KeyList &keys, const std::string &key) {
    for (const auto &k : keys)
        if (k.first == key) return k.second;
    return "<absent>";
}

class EntryTest : public ModelTest {
protected:
    std::string Appsrv() const { return Path("appsrv.ini"); }
    // A null name rereads the list without asking for an entry; the result is then of no interest.
    bool Read(const char *name) {
        bool found = false;
        ReadConnections(name, &found);
        return found;
    }
    // Overwrites CurrentConnData, so a test that needs the earlier record must Read it again
    // afterwards.
    bool SaveNew(const char *name) {
        InitializeNewUnixConnection();
        qz::model::SetConnDescription(&CurrentConnData, name);
        return WriteConnData();
    }
};

TEST_F(EntryTest, NewDefaultEntryWritesTheListedKeysWithoutAnAppsrvIni) {
    ASSERT_FALSE(Exists(Appsrv()));
    InitializeNewUnixConnection();
    qz::model::SetConnDescription(&CurrentConnData, "First");
    CopyField(CurrentConnData.address, "srv1");
    ASSERT_TRUE(WriteConnData());
    struct stat st;
    ASSERT_EQ(stat(Appsrv().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds encoded passwords";
    std::string file = ReadFile(Appsrv());
    EXPECT_EQ(Keys(file, "QZClient"), (KeyList{{"Version", "1"}}));
    EXPECT_EQ(Keys(file, "ApplicationServers"), (KeyList{{"First", ""}}));
    KeyList expected = {{"WinStationDriver", "YRA 3.0"},
                        {"TransportDriver", "TCP/IP"},
                        {"DisableCtrlAltDel", "On"},
                        {"EncryptionLevelSession", "Basic"},
                        {"TransportReconnectDefault", "True"},
                        {"ProxyUseDefault", "On"},
                        {"Compress", "On"},
                        {"EnableAudioInput", "No"},
                        {"AudioBandwidthLimit", "1"},
                        {"ClientAudio", "On"},
                        {"MouseSendsControlV", "Off"},
                        {"UseDefaultSettingForColormap", "Yes"},
                        {"ZLMouseMode", "2"},
                        {"ZLKeyboardMode", "0"},
                        {"Address", "srv1"}};
    // Comparing whole vectors also checks the order of the keys and that no further key was
    // written. A new default key has to be added to the list above at its place in the file.
    EXPECT_EQ(Keys(file, "First"), expected);

    // Ageing comes before the read and the save, so a rewrite by either would show as a fresh
    // modification time even if the text came out the same.
    Age(Appsrv());
    ASSERT_TRUE(Read("First"));
    EXPECT_FALSE(ConnectionDataHasChanged());
    ASSERT_TRUE(WriteEditedConnData());
    EXPECT_TRUE(Aged(Appsrv())) << "an unchanged save rewrote the file";
    EXPECT_EQ(ReadFile(Appsrv()), file);
}

// Each section covers a different group of reading rules. No size key at all gives window mode 4,
// which is why B is expected to have it.
TEST_F(EntryTest, ReadingMissingMisspeltAndSpecialValues) {
    LoadClientSettings(Path("qzclient.ini").c_str());
    // These values are set in memory only. They give sections B and C a client-wide proxy to fall
    // back on, with a host and port that occur nowhere in the entries.
    CopyField(ClientSettings.proxy.host, "corp.proxy");
    ClientSettings.proxy.type = PROXY_TYPE_SECURE;
    ClientSettings.proxy.port = 3128;
    WriteFile(Appsrv(), "[ApplicationServers]\nA=\nB=\nC=\nD=\nE=\n"
                        "[A]\n  address = srv-a  \ninitialprogram=#Calc\ntwimode=on\nEncryptionLevelSession=basic\n"
                        "[B]\nAddress=b\nTWIMode=On\nAudioBandwidthLimit=-1\nClientAudio=On\nProxyType=SOCKSV4\n"
                        "ProxyHost=:99\nFileType=doc;txt,,pdf\n"
                        "[C]\nAddress=c\nDesiredHRES=800\nEncryptionLevelSession=RC5 (56 bit)\nProxyUseDefault=Off\n"
                        "YRASOCKSProtocolVersion=5\n"
                        "[D]\nScreenPercent=60\nUseFullScreen=Yes\nNoWindowManager=True\nDesiredColor=16\n"
                        "[E]\nProxyType=Quantum\n");
    ASSERT_TRUE(Read("A"));
    // Key names match in any letter case, and the spaces around the equals sign and after the
    // value are dropped.
    EXPECT_STREQ(CurrentConnData.address, "srv-a");
    EXPECT_EQ(CurrentConnData.windowSizeMode, 3);
    // Level names, unlike key names, are matched with their case: "Basic" is what a new entry
    // writes, while "basic" counts as unknown and its text is stored beside the level.
    EXPECT_STREQ(CurrentConnData.keptEncryptionLevel, "basic") << "an unknown level is kept, not read as None";
    ASSERT_TRUE(Read("B"));
    EXPECT_EQ(CurrentConnData.windowSizeMode, 4) << "TWIMode only counts for a published application";
    // ClientAudio=On is present, but the bandwidth limit of -1 wins and leaves audio off.
    EXPECT_FALSE(CurrentConnData.clientAudio);
    EXPECT_EQ(CurrentConnData.proxy.type, PROXY_TYPE_SOCKS_V4);
    EXPECT_STREQ(CurrentConnData.proxy.host, "corp.proxy") << "an empty host takes the client-wide one";
    // ProxyHost=:99 has a port but no host. The host and port are taken together from the client
    // settings, so 99 is dropped for 3128, while the type SOCKSV4 still comes from the entry.
    EXPECT_EQ(CurrentConnData.proxy.port, 3128);
    // Both the semicolon and the comma separate types, and the empty piece between two commas is
    // skipped: "doc;txt,,pdf" gives doc, txt and pdf.
    EXPECT_EQ(CurrentConnData.fileTypeCount, 3);
    ASSERT_TRUE(Read("C"));
    EXPECT_EQ(CurrentConnData.windowSizeMode, 0);
    EXPECT_EQ(CurrentConnData.desiredHRes, 800);
    // One dimension is enough to select the fixed size mode; the one not given reads as 0.
    EXPECT_EQ(CurrentConnData.desiredVRes, 0);
    EXPECT_EQ(CurrentConnData.encryptionLevel, 3);
    // The kept text is for unknown levels only. "RC5 (56 bit)" is recognised as level 3, so
    // nothing is kept.
    EXPECT_EQ(CurrentConnData.keptEncryptionLevel[0], '\0');
    EXPECT_EQ(CurrentConnData.proxy.type, PROXY_TYPE_SECURE) << "a SOCKS version without a host is no proxy of its own";
    ASSERT_TRUE(Read("D"));
    // D sets both ScreenPercent=60 and UseFullScreen=Yes; full screen takes precedence over the
    // percentage.
    EXPECT_EQ(CurrentConnData.windowSizeMode, 2);
    // The presence of DesiredColor is what switches the default colours off; no separate key says
    // so.
    EXPECT_FALSE(CurrentConnData.useDefaultColors);
    EXPECT_EQ(CurrentConnData.desiredColor, 16);
    ASSERT_TRUE(Read("E"));
    EXPECT_EQ(CurrentConnData.proxy.type, PROXY_TYPE_NOT_SET);
}

TEST_F(EntryTest, SavingNeverWeakensOrLosesUnknownValues) {
    WriteFile(Appsrv(), "[ApplicationServers]\nA=\n[A]\nAddress=a\nEncryptionLevelSession=RC9 (512 bit)\n"
                        "ProxyUseDefault=Off\nProxyType=Quantum\nProxyHost=q:1\nDesiredColor=16\n"
                        "FileType=doc;txt,pdf\nCustomKey=mine\n");
    ASSERT_TRUE(Read("A"));
    // Some real change is needed here, because a save of an unchanged record leaves the file alone
    // and would prove nothing about the other keys.
    CopyField(CurrentConnData.username, "joe");
    ASSERT_TRUE(WriteEditedConnData());
    KeyList keys = Keys(ReadFile(Appsrv()), "A");
    EXPECT_EQ(Value(keys, "EncryptionLevelSession"), "RC9 (512 bit)");
    EXPECT_EQ(Value(keys, "ProxyType"), "Quantum");
    EXPECT_EQ(Value(keys, "ProxyHost"), "q:1");
    EXPECT_EQ(Value(keys, "DesiredColor"), "16");
    // Types are written back with commas only, so the semicolon of "doc;txt,pdf" becomes a comma
    // while the order stays.
    EXPECT_EQ(Value(keys, "FileType"), "doc,txt,pdf");
    EXPECT_EQ(Value(keys, "CustomKey"), "mine");
    EXPECT_EQ(Value(keys, "Username"), "joe");
}

// Adding a stored field to ConnData calls for a state here that gives it a value other than its
// default; otherwise a field lost on saving would still compare as equal.
TEST_F(EntryTest, EveryStateSurvivesASaveAndARead) {
    // The lambdas capture nothing, which lets them convert to the plain function pointer. Names
    // must differ, as every state is saved as an entry of the same file.
    struct State {
        const char *name;
        void (*apply)(ConnData &);
    } states[] = {
        {"fixed", [](ConnData &d) { d.windowSizeMode = 0, d.desiredHRes = 1024, d.desiredVRes = 768; }},
        {"percent", [](ConnData &d) { d.windowSizeMode = 1, d.screenPercent = 50; }},
        {"full", [](ConnData &d) { d.windowSizeMode = 2; }},
        {"seamless", [](ConnData &d) { d.windowSizeMode = 3, CopyField(d.initialProgram, "#Word"); }},
        {"colours", [](ConnData &d) { d.useDefaultColors = 0, d.desiredColor = 3, d.useDefaultColormap = 0, d.approximateColors = 1; }},
        {"own proxy", [](ConnData &d) { d.proxyUseDefault = 0, d.proxy.type = PROXY_TYPE_SOCKS, CopyField(d.proxy.host, "s"), d.proxy.port = 1080; }},
        {"protocol", [](ConnData &d) { d.useDefaultBrowserProtocol = 0, d.browserProtocolType = 16, d.sslEnable = 1; }},
        {"location", [](ConnData &d) { d.useDefaultServerLocation = 0, CopyField(d.locHttpBrowserAddress, "h:80"); }},
        {"reconnect", [](ConnData &d) { d.transportReconnectDefault = 0, d.transportReconnectEnabled = 0, d.transportReconnectRetries = 9, d.transportReconnectDelay = 5; }},
        {"smartcard", [](ConnData &d) { d.allowSmartCardLogon = 1, d.persistentCacheEnabled = 1, d.encryptionLevel = 4; }},
        {"secrets", [](ConnData &d) { CopyField(d.password, std::string(256, 'p').c_str()), CopyField(d.username, "u"), CopyField(d.domain, "dom"); }},
        {"types", [](ConnData &d) { qz::model::AddFileType(&d, "doc"), qz::model::AddFileType(&d, "xls"); }},
    };
    for (const State &s : states) {
        InitializeNewUnixConnection();
        qz::model::SetConnDescription(&CurrentConnData, s.name);
        CopyField(CurrentConnData.address, "srv");
        s.apply(CurrentConnData);
        // The record is copied before the save, so it shows both what the save did to
        // CurrentConnData and what the later read should bring back.
        ConnData saved = {};
        qz::model::CopyConnData(&CurrentConnData, &saved);
        ASSERT_TRUE(WriteConnData()) << s.name;
        // The password is encoded for the file, but that must happen on a copy: a second save of a
        // scrambled record would encode it twice.
        EXPECT_STREQ(CurrentConnData.password, saved.password) << "the save must not scramble the record";
        ASSERT_TRUE(Read(s.name)) << s.name;
        // ConnectionDataHasChanged compares CurrentConnData with originalConnData. Placing the
        // saved copy there turns it into a field comparison between what was written and what was
        // read.
        qz::model::CopyConnData(&saved, &originalConnData);
        EXPECT_FALSE(ConnectionDataHasChanged()) << s.name;
        qz::model::FreeConnData(&saved);
    }
    ASSERT_TRUE(Read("secrets"));
    EXPECT_EQ(std::strlen(CurrentConnData.password), 256u);
    // The password is 256 times the letter p, so a single p in the stored value would mean that
    // plain text got through.
    EXPECT_EQ(Value(Keys(ReadFile(Appsrv()), "secrets"), "Password").find("p"), std::string::npos);
    CurrentConnData.password[0] = '\0';
    ASSERT_TRUE(WriteEditedConnData());
    // An emptied password removes its key altogether instead of leaving "Password=" behind.
    EXPECT_EQ(Value(Keys(ReadFile(Appsrv()), "secrets"), "Password"), "<absent>");
}

// Carriage returns, both comment styles, uneven spacing and an unknown key are all details that
// would be lost if the file were rebuilt from parsed values instead of edited in place.
const char kFixture[] = "; hand-written\r\n"
                        "[ApplicationServers]\r\n"
                        "Alpha=\r\n"
                        "Beta=\r\n"
                        "\r\n"
                        "[Alpha]\r\n"
                        "Address=alpha.lan\r\n"
                        "# a comment\r\n"
                        "FileType=doc\r\n"
                        "\r\n"
                        "[Beta]\r\n"
                        "Address = beta.lan   \r\n"
                        "Custom=1\r\n";

TEST_F(EntryTest, CopyRenameAndDeleteKeepOtherEntriesByteForByte) {
    WriteFile(Appsrv(), kFixture);
    // Beta is never loaded or changed, so its text is compared with this slice after each of the
    // three operations.
    std::string beta = SectionText(kFixture, "Beta");
    ASSERT_TRUE(Read("Alpha"));
    // The copy exists only in CurrentConnData until WriteConnData adds it to the file.
    ASSERT_TRUE(qz::model::MakeCopyOfCurrentConnection());
    EXPECT_STREQ(CurrentConnData.description, "Copy of Alpha");
    EXPECT_EQ(CurrentConnData.fileTypeCount, 0) << "a type belongs to one saved entry";
    ASSERT_TRUE(WriteConnData());
    std::string file = ReadFile(Appsrv());
    EXPECT_EQ(SectionText(file, "Beta"), beta);
    EXPECT_EQ(SectionText(file, "Alpha"), SectionText(kFixture, "Alpha"));
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // file still begins with the comment line.
    EXPECT_EQ(file.rfind("; hand-written\r\n", 0), 0u);

    // CurrentConnData holds the copy at this point, so Alpha has to be read again before it can be
    // renamed.
    ASSERT_TRUE(Read("Alpha"));
    qz::model::SetConnDescription(&CurrentConnData, "Gamma");
    ASSERT_TRUE(WriteEditedConnData());
    file = ReadFile(Appsrv());
    // A rename must leave neither the old section nor the old key in the list, and the entry's
    // file types must move to the new name.
    EXPECT_EQ(SectionText(file, "Alpha"), "");
    EXPECT_EQ(Value(Keys(file, "ApplicationServers"), "Alpha"), "<absent>");
    EXPECT_EQ(Value(Keys(file, "Gamma"), "FileType"), "doc");
    EXPECT_EQ(SectionText(file, "Beta"), beta);

    ASSERT_TRUE(DeleteConnection("Gamma"));
    file = ReadFile(Appsrv());
    EXPECT_EQ(SectionText(file, "Gamma"), "");
    EXPECT_EQ(Value(Keys(file, "ApplicationServers"), "Gamma"), "<absent>");
    EXPECT_EQ(SectionText(file, "Beta"), beta);
    Read(nullptr);
    EXPECT_EQ(SizeOfConnList(connlistHead), 2); // Beta and the copy
}

TEST_F(EntryTest, DescriptionsThatCannotNameAnEntryAreRefused) {
    WriteFile(Appsrv(), kFixture);
    // One byte over the limit, so only its length makes this name invalid.
    const std::string tooLong(qz::model::kDescriptionMaxBytes + 1, 'x');
    const char *bad[] = {"", "   ", "a=b", "line\nbreak", "[x", ";x", "#x", "tab\there", tooLong.c_str()};
    std::string before = ReadFile(Appsrv());
    for (const char *d : bad) {
        // Reports pile up during a test; without clearing, the report for one bad name would
        // satisfy the check for the next.
        reports.clear();
        EXPECT_FALSE(SaveNew(d)) << d;
        EXPECT_TRUE(Reported(E_INI_KEY_SYNTAX)) << d;
    }
    EXPECT_EQ(ReadFile(Appsrv()), before);
    reports.clear();
    // Differs from the fixture's Alpha in case only, so it is well formed and must fail for being
    // a duplicate.
    EXPECT_FALSE(SaveNew("alpha")) << "names are unique ignoring letter case";
    EXPECT_TRUE(Reported(E_CSM_DESCRIPTION_NONUNIQUE));
    EXPECT_EQ(ReadFile(Appsrv()), before);
    // A closing bracket at the end is dropped along with the outer spaces, so the entry is stored
    // under "Trimmed".
    EXPECT_TRUE(SaveNew("  Trimmed]  "));
    ASSERT_TRUE(Read("Trimmed"));
}

TEST_F(EntryTest, NamesLongerThanTheListShowsAreSavedUpToWhatTheFileHolds) {
    // A hand-written entry with a 53-character name reads and saves again.
    const std::string hand = "Accounts receivable terminal server in the north wing";
    ASSERT_EQ(hand.size(), 53u);
    WriteFile(Appsrv(), "[ApplicationServers]\n" + hand + "=\n\n[" + hand + "]\nAddress=ar1\n");
    ASSERT_TRUE(Read(hand.c_str()));
    // The address is changed so that the save has to write the long name back to the file.
    CopyField(CurrentConnData.address, "ar2");
    reports.clear();
    EXPECT_TRUE(WriteEditedConnData());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Value(Keys(ReadFile(Appsrv()), hand), "Address"), "ar2");

    const std::string longest(qz::model::kDescriptionMaxBytes, 'L');
    EXPECT_TRUE(SaveNew(longest.c_str()));
    ASSERT_TRUE(Read(longest.c_str()));
    EXPECT_EQ(std::string(CurrentConnData.description), longest);

    reports.clear();
    // One character more than the name that was just saved, which pins the limit from both sides.
    EXPECT_FALSE(SaveNew((longest + "L").c_str()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, E_INI_KEY_SYNTAX);
    // The message gives the limit in figures, so a change of the limit has to be matched here.
    EXPECT_NE(reports[0].text2.find("too long (at most 267 characters)"), std::string::npos) << reports[0].text2;
}

TEST_F(EntryTest, CopyNamesStayWithinFortyCharacters) {
    char name[64];
    std::string forty(40, 'n');
    // "Copy of " and forty characters make 48, which would fit the 64-byte buffer. The name
    // therefore has to be shortened by the limit on names, not by the size passed in.
    qz::model::MakeCopyDescription(forty.c_str(), name, sizeof name);
    EXPECT_LE(std::strlen(name), 40u);
    EXPECT_EQ(std::string(name).rfind("Copy of ", 0), 0u) << "before the texts load, the built-in form is used";
}

TEST_F(EntryTest, AFailedWriteNeverLosesTheEditedEntry) {
    WriteFile(Appsrv(), kFixture);
    ASSERT_TRUE(Read("Alpha"));
    qz::model::SetConnDescription(&CurrentConnData, "Renamed");
    // Opening works and each write fails as on a full disk, so the save gets as far as writing.
    // The table is static because its address stays installed until it is replaced.
    static const IniFileIo failing = {
        [](const char *p, int f, mode_t m) { return open(p, f, m); },
        [](int, const void *, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        },
        [](int fd) { return close(fd); },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    IniSetFileIo(&failing);
    // An EXPECT rather than an ASSERT, so the next line puts normal file access back even when
    // this check fails.
    EXPECT_FALSE(WriteEditedConnData());
    IniSetFileIo(nullptr);
    EXPECT_TRUE(Reported(E_CANNOT_WRITE_INI_FILE));
    // The failed rename leaves the file as it was, with Alpha still present under its old name.
    EXPECT_EQ(ReadFile(Appsrv()), kFixture);
    EXPECT_TRUE(Read("Alpha"));
}

TEST_F(EntryTest, FileTypesBelongToOneSavedEntry) {
    WriteFile(Path("module.ini"), "[File Type Associations]\nWord document=doc;docx\nSheet=xls,doc\n");
    BuildFileAssocMap(Path("module.ini").c_str());
    // "doc" is listed under both descriptions; the first one in the file is returned.
    EXPECT_STREQ(FindAssocDescr("doc"), "Word document");
    WriteFile(Appsrv(), kFixture);
    ASSERT_TRUE(Read("Beta"));
    reports.clear();
    // The type is taken from the parentheses and compared ignoring case, so DOC collides with the
    // doc that Alpha has saved while Beta is being edited.
    EXPECT_FALSE(CheckAllFileAssoc("Word document (DOC)"));
    ASSERT_TRUE(Reported(E_DUPLICATE_ASSOCIATION));
    // The report names the entry that holds the type, which tells the user where to look.
    EXPECT_EQ(reports.back().text1, "Alpha");
    EXPECT_TRUE(CheckAllFileAssoc("Sheet (xls)"));
    ASSERT_TRUE(Read("Alpha"));
    EXPECT_TRUE(CheckAllFileAssoc("doc")) << "an entry may take back its own type";
    EXPECT_EQ(AddFileAssoc("Word document (doc)"), nullptr) << "already listed";
    EXPECT_STREQ(AddFileAssoc("Word document (docx)"), "Word document");
    // The list is doc, docx here. Index 0 removes doc, and index 5 lies past the end and is
    // ignored, which leaves docx alone.
    DelFileAssoc(0);
    DelFileAssoc(5);
    ASSERT_EQ(CurrentConnData.fileTypeCount, 1);
    EXPECT_STREQ(CurrentConnData.fileTypes->typeName, "docx");
    char owner[41];
    // Alpha has lost doc in memory only. The lookup still names it as the owner, because the
    // change has not been saved.
    EXPECT_TRUE(FindAssoc("DOC", owner, sizeof owner));
    EXPECT_STREQ(owner, "Alpha");
}

TEST(Spaces, EatLeadingAndTrailing) {
    char a[] = "  x y  ", b[] = " ", c[] = "";
    // The trailing spaces are cut off in the buffer itself, which is why the next call on the same
    // array returns "x y" without them.
    EXPECT_STREQ(EatTrailingSpaces(a), "  x y");
    EXPECT_STREQ(EatLeadingSpaces(a), "x y");
    EXPECT_STREQ(EatTrailingSpaces(b), " ") << "the first character stays";
    EXPECT_STREQ(EatLeadingSpaces(c), "");
}

} // namespace
