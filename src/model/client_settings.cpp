/*
 * Loads, compares, reverts and saves the client settings, with one field table describing how most
 * record fields map to keys in two ini sections. A load builds the record in layers (defaults, the
 * Glaze section, the client section, the agent's options) and then copies it to
 * originalClientSettings, the baseline for change detection and revert. A save works on a copy: it
 * edits the sections under a file lock, and the copy becomes both records only after the file was
 * written. Values that depend on each other, such as window mode, COM ports and proxy, are handled
 * by name outside the table.
 */
#include "model/client_settings.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_lock.h"
#include "config/profile_section.h"
#include "model/agent_port.h"
#include "model/field_table.h"
#include "model/ini_snapshot.h"
#include "model/proxy_keys.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/report.h"

// The shared reading and writing helpers.
using namespace qz::model;

extern "C" {
// The settings in use. Editing changes this record alone; originalClientSettings keeps the last
// loaded or saved state until the next load or successful save.
ClientSettingsData ClientSettings;
ClientSettingsData originalClientSettings;

// The position is the numeric level used by both conversion functions at the end of the file, so
// entries must not be reordered.
const char *const encryptionInternalStrings[6] = {
    "None", "Basic", "RC5 (40 bit)", "RC5 (56 bit)", "RC5 (128 bit)", "RC5 (128 bit - Login Only)",
};
}

namespace {

constexpr const char kGlaze[] = "Glaze3.0";
constexpr const char kClient[] = "QZClient";
// A timeout equal to this is saved by removing the key, so the file carries the line only for
// another value.
constexpr int kDefaultProxyTimeout = 30000;
// Tags each row with its section, so that one table serves both: ReadRows and WriteRows are called
// once for each tag.
enum : uint8_t { kGlazeSection = 0, kClientSection = 1 };

// Runs parallel to kHotkeyShifts: index 0 is Alt+Ctrl with F1, index 12 Alt with Minus, index 14
// Shift with F12. Both arrays must keep the same order and length.
const char *const kHotkeyKeys[CLIENT_HOTKEYS] = {"F1", "F2", "F3", "F4",  "F5",    "F6",   "F7", "F8",
                                                 "F9", "F10", "F11", "F12", "Minus", "Plus", "F12"};
const char *const kHotkeyShifts[CLIENT_HOTKEYS] = {"Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl",  "Alt+Ctrl",
                                                   "Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl",  "Alt+Ctrl",
                                                   "Alt+Ctrl", "Alt+Ctrl", "Alt",      "Alt+Shift", "Shift"};

// Expands to two arguments, offset and size, for text rows that need the buffer's size; CSN gives
// the offset alone for rows whose kind already implies the width.
#define CS(member) offsetof(ClientSettingsData, member), sizeof(ClientSettingsData::member)
#define CSN(member) offsetof(ClientSettingsData, member)

// Every field of the record, in the order a save sets its key (new keys go
// to the front of a section, so a fresh file lists them the other way up).
FieldTable BuildSettingsTable() {
    using namespace qz::model::rows;
    using K = FieldKind;
    const uint8_t G = kGlazeSection, C = kClientSection;
    // The distance from one repeated element to the next. Drive and hotkey fields lie inside an
    // array of structs, so the step is the whole struct, not the field; plain arrays such as
    // comPorts pass the size of one element instead.
    const size_t drive = sizeof(DriveSetting), hotkey = sizeof(HotkeySetting);
    // Rows with a custom flag have their special reading or writing done in ReadGlaze,
    // ReadClientSection, ReadAgentOptions or WriteSettingsRecord, several of them by key name.
    // Renaming such a key here without changing it there would cut that link. Rows without a key
    // describe fields that have no line of their own in the file.
    FieldTable t = {
        In(G, Number(K::U16, "DesiredHRES", "desiredHRes", CSN(desiredHRes), 640, kCustomWrite)),
        In(G, Number(K::U16, "DesiredVRES", "desiredVRes", CSN(desiredVRes), 480, kCustomWrite)),
        In(G, Number(K::U32, "ScreenPercent", "screenPercent", CSN(screenPercent), 75, kCustom)),
        In(G, Number(K::U16, nullptr, "windowSizeMode", CSN(windowSizeMode), 0, kCustom)),
        In(G, Number(K::U16, "DesiredColor", "desiredColor", CSN(desiredColor), 1, kCustom)),
        In(G, Flag("ApproximateColors", "approximateColors", CSN(approximateColors), "Yes", "No", 0)),
        In(G, Flag("UseFullScreen", "useFullScreen", CSN(useFullScreen), "Yes", "No", 0, kCustomWrite)),
        In(G, Number(K::U16, "PersistentCachePercent", "persistentCachePercent", CSN(persistentCachePercent), 3)),
        In(G, Number(K::I32, "PersistentCacheSize", "persistentCacheSize", CSN(persistentCacheSize), 0)),
        In(G, Number(K::I32, "PersistentCacheMinBitmap", "persistentCacheMinBitmap", CSN(persistentCacheMinBitmap),
                     0)),
        In(G, Text("PersistentCachePath", "persistentCachePath", CS(persistentCachePath), "Cache")),

        In(C, Key("NoWindowManager", kCustom)),
        In(C, Flag("ClientPrinter", "clientPrinter", CSN(clientPrinter), "On", "Off", 0)),
        In(C, Flag("ClientDrive", "clientDrive", CSN(clientDrive), "On", "Off", 1)),
        // Z down to A, so that a fresh file lists A to Z.
        In(C, Repeat(Number(K::I16, "DriveWriteAccess%s", "drives.%s.writeAccess", CSN(drives[0].writeAccess), 0,
                            kDescending),
                     CLIENT_DRIVES, drive, IndexForm::Letter, 1)),
        In(C, Repeat(Number(K::I16, "DriveReadAccess%s", "drives.%s.readAccess", CSN(drives[0].readAccess), 0),
                     CLIENT_DRIVES, drive, IndexForm::Letter, 1)),
        In(C, Repeat(Flag("DriveEnabled%s", "drives.%s.enabled", CSN(drives[0].enabled), "Yes", "No", 1),
                     CLIENT_DRIVES, drive, IndexForm::Letter, 1)),
        In(C, Repeat(Text("DrivePath%s", "drives.%s.path", CS(drives[0].path), nullptr, kLead), CLIENT_DRIVES, drive,
                     IndexForm::Letter, 1)),
        In(C, Flag("SSLEnable", "sslEnable", CSN(sslEnable), "On", "Off", 0)),
        In(C, Text("BrowserProtocol", "browserProtocol", CS(browserProtocol), "UDP")),
        In(C, Repeat(Text("TcpBrowserAddress%s", "tcpBrowserAddresses.%s", CS(tcpBrowserAddresses[0]), nullptr,
                          kOrRemove),
                     CLIENT_BROWSER_SLOTS, sizeof ClientSettingsData::tcpBrowserAddresses[0],
                     IndexForm::NumberFromSecond, 2)),
        In(C, Repeat(Text("HttpBrowserAddress%s", "httpBrowserAddresses.%s", CS(httpBrowserAddresses[0]), nullptr,
                          kOrRemove),
                     CLIENT_BROWSER_SLOTS, sizeof ClientSettingsData::httpBrowserAddresses[0],
                     IndexForm::NumberFromSecond, 2)),
        In(C, Repeat(Text("TcpGroupName%s", "tcpGroupNames.%s", CS(tcpGroupNames[0]), nullptr, kOrRemove),
                     CLIENT_GROUPS, sizeof ClientSettingsData::tcpGroupNames[0], IndexForm::Number)),
        In(C, Text("KeyboardLayout", "keyboardLayout", CS(keyboardLayout), "(User Profile)", kOrRemove)),
        In(C, Text("KeyboardType", "keyboardType", CS(keyboardType), "(Default)", kOrRemove)),
        In(C, Text("KeyboardMappingFile", "keyboardMappingFile", CS(keyboardMappingFile), nullptr, kOrRemove)),
        In(C, Text("KeyboardDescription", "keyboardDescription", CS(keyboardDescription), nullptr, kOrRemove)),
        In(C, Repeat(Text("ComPort%s", "comPorts.%s", CS(comPorts[0]), nullptr, kOrRemove | kCustomRead),
                     CLIENT_COM_PORTS, sizeof ClientSettingsData::comPorts[0], IndexForm::Number)),
        In(C, Number(K::U16, "LastComPortNum", "comPortCount", CSN(comPortCount), 0, kCustom)),
        In(C, Flag("UseAlternateAddress", "useAlternateAddress", CSN(useAlternateAddress), "1", "0", 0)),
        In(C, Flag("UseBrowserSettings", "useBrowserSettings", CSN(useBrowserSettings), "1", "0", 0)),
    };
    // The table is split in two so that the proxy rows land at this point; their place decides
    // when a save sets their keys.
    qz::model::AddProxyRows<ClientSettingsData>(&t, C, -1, true);
    // DisableSound stores the opposite of soundEnabled, hence kInverse: sound is on by default
    // while the key speaks of turning it off.
    FieldTable rest = {
        In(C, Flag("TransportReconnectEnabled", "transportReconnectEnabled", CSN(transportReconnectEnabled), "True",
                   "False", 1)),
        In(C, Number(K::U32, "TransportReconnectRetries", "transportReconnectRetries", CSN(transportReconnectRetries),
                     3)),
        In(C, Number(K::U32, "TransportReconnectDelay", "transportReconnectDelay", CSN(transportReconnectDelay), 30)),
        In(C, Flag("DisableSound", "soundEnabled", CSN(soundEnabled), "True", "False", 1, kInverse)),
        In(C, Flag("Compress", "compress", CSN(compress), "True", "False", 1)),
        In(C, Flag("ClientManagement", "clientManagement", CSN(clientManagement), "On", "Off", 1)),
        In(C, Flag("UpdatesAllowed", "updatesAllowed", CSN(updatesAllowed), "True", "False", 1)),
        In(C, Flag("MinimizeOnUse", "minimizeOnUse", CSN(minimizeOnUse), "True", "False", 0)),
        In(C, Flag("PopupOnExit", "popupOnExit", CSN(popupOnExit), "True", "False", 0)),
        In(C, Flag("AllowAudioInput", "allowAudioInput", CSN(allowAudioInput), "True", "False", 0)),
        In(C, Text("EncryptionLevelSession", "encryptionLevelSession", CS(encryptionLevelSession), "Basic")),
        In(C, Text("TransparentKeyPassthrough", "keyPassthrough", CS(keyPassthrough), "FullScreenOnly")),
        In(C, Text("KeyPassthroughEscapeChar", "keyPassthroughEscapeChar", CS(keyPassthroughEscapeChar), "F2")),
        In(C, Text("KeyPassthroughEscapeShift", "keyPassthroughEscapeShift", CS(keyPassthroughEscapeShift), "Ctrl")),
        // Each hotkey's default is its own (below).
        In(C, Repeat(Text("Hotkey%sShift", "hotkeys.%s.shift", CS(hotkeys[0].shift)), CLIENT_HOTKEYS, hotkey,
                     IndexForm::Number, 3)),
        In(C, Repeat(Text("Hotkey%sChar", "hotkeys.%s.key", CS(hotkeys[0].key)), CLIENT_HOTKEYS, hotkey,
                     IndexForm::Number, 3)),
        // Read, never written; not the settings dialog's.
        In(C, Flag("UseIconWindow", "useIconWindow", CSN(useIconWindow), "True", "False", 0, kNoWrite | kNoCompare)),
        In(C, Flag("MouseSendsControlV", "mouseSendsControlV", CSN(mouseSendsControlV), "True", "False", 0,
                   kNoWrite | kNoCompare)),
        In(C, Flag("ShowLMADesktopUI", "showLMADesktopUI", CSN(showLMADesktopUI), "True", "False", 0,
                   kCustom | kNoCompare)),
        // The agent's options come from its registry store.
        In(C, Flag(nullptr, "lmaLastView", CSN(lmaLastView), nullptr, nullptr, 0, kCustom | kNoCompare)),
        In(C, Flag(nullptr, "lmaSavePassword", CSN(lmaSavePassword), nullptr, nullptr, 0, kCustom | kNoCompare)),
        In(C, Flag(nullptr, "lmaLogoffTQApps", CSN(lmaLogoffTQApps), nullptr, nullptr, 0, kCustom | kNoCompare)),
        In(C, Number(K::U32, nullptr, "lmaLoginOption", CSN(lmaLoginOption), 0, kCustom | kNoCompare)),
        In(C, Text(nullptr, "lmaFolder", CS(lmaFolder), "/", kCustom | kNoCompare)),
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

#undef CS
#undef CSN

// Index 3 is stored as 4 and index 4 as 8; 0 and anything outside 1 to 4 are stored as 0.
// ReadGlaze goes the other way with ColorIndexFromStored, so the two must agree.
int StoredColorFromIndex(int index) {
    static const int kStored[] = {0, 1, 2, 4, 8};
    return index >= 1 && index <= 4 ? kStored[index] : 0;
}

void SetDefaults(ClientSettingsData *s) {
    // Clears fields that have no table row, and the unused tail of each text buffer, before the
    // defaults go in.
    std::memset(s, 0, sizeof *s);
    ApplyDefaults(qz::model::SettingsTable(), s);
    // The repeated hotkey rows can carry just one default for all elements, so the individual ones
    // are set after ApplyDefaults.
    for (int i = 0; i < CLIENT_HOTKEYS; ++i) {
        CopyField(s->hotkeys[i].key, kHotkeyKeys[i]);
        CopyField(s->hotkeys[i].shift, kHotkeyShifts[i]);
    }
}

void ReadGlaze(const char *g, ClientSettingsData *s) {
    ReadRows(qz::model::SettingsTable(), kGlazeSection, g, s);
    // -1 stands for a missing key. The presence of the key itself selects percentage mode:
    // ScreenPercent=50 gives 50 and windowSizeMode 1, while without the line the percentage is 75
    // and the mode stays as it was. A value of -5 is clamped to 0 and still selects mode 1.
    long percent = bGetPrivateProfileLong(g, "ScreenPercent", -1);
    if (percent == -1) {
        s->screenPercent = 75;
    } else {
        s->screenPercent = static_cast<uint32_t>(ClampLong(percent, 0, 4294967295L));
        s->windowSizeMode = 1;
    }
    s->desiredColor = ColorIndexFromStored(bGetPrivateProfileLong(g, "DesiredColor", 1));
}

void ReadClientSection(const char *c, ClientSettingsData *s) {
    ReadRows(qz::model::SettingsTable(), kClientSection, c, s);
    // Full screen needs both keys, and UseFullScreen lives in the other section, so ReadGlaze must
    // have run first. Coming later, this also overrides the mode 1 that a ScreenPercent line has
    // set.
    if (s->useFullScreen && bGetPrivateProfileBool(c, "NoWindowManager", false)) s->windowSizeMode = 2;
    // Slots are counted from 1 and the array from 0; the first slot is left as read.
    for (int slot = 2; slot <= CLIENT_BROWSER_SLOTS; ++slot)
        if (std::strcmp(s->tcpBrowserAddresses[slot - 1], "---------------") == 0)
            CopyField(s->tcpBrowserAddresses[slot - 1], "-----");
    qz::model::ReadSettingsProxy(c, s);
    // The upper limit keeps the loop below inside comPorts. It also decides which lines count:
    // with LastComPortNum=2 a ComPort3 line is not read, and that port keeps its default.
    s->comPortCount = static_cast<uint16_t>(ReadLong(c, "LastComPortNum", 0, 0, CLIENT_COM_PORTS));
    char key[40];
    for (int port = 1; port <= s->comPortCount; ++port) {
        std::snprintf(key, sizeof key, "ComPort%d", port);
        ReadText(c, key, "", s->comPorts[port - 1]);
    }
}

void ReadAgentOptions(ClientSettingsData *s) {
    const AgentPort &h = g_agentPort;
    // Shared by three getters, but copied only after a getter returned true, so a value from one
    // never reaches another's field. When a slot is null or answers false, the field keeps its
    // default.
    bool flag = false;
    if (h.GetViewRegSetting && h.GetViewRegSetting(&flag)) s->lmaLastView = flag;
    uint32_t option = 0;
    if (h.GetLoginOptionRegSetting && h.GetLoginOptionRegSetting(&option)) s->lmaLoginOption = option;
    if (h.Cfgdlg_GetSavePasswordSetting && h.Cfgdlg_GetSavePasswordSetting(&flag)) s->lmaSavePassword = flag;
    char folder[sizeof s->lmaFolder] = "";
    // A null slot, a false answer and an empty folder all end in "/", so lmaFolder is not left
    // empty.
    if (!h.GetLMAFolderRegSetting || !h.GetLMAFolderRegSetting(folder, sizeof folder) || !folder[0])
        CopyField(folder, "/");
    CopyField(s->lmaFolder, folder);
    if (h.GetLogoffTQAppsRegSetting && h.GetLogoffTQAppsRegSetting(&flag)) s->lmaLogoffTQApps = flag;
}


// Called when the save reaches the ProxyType row, and sets the related proxy keys in one go
// because which of them may stay depends on the type.
void WriteProxy(SectionEdit &c, const ClientSettingsData *s) {
    const ProxyCfgData &p = s->proxy;
    // A type without a save name, such as SocksV4 or Script, leaves the ProxyType line as it
    // stands in the file.
    if (const char *name = qz::model::ProxyTypeSaveName(p.type)) c.Text("ProxyType", name);
    if (p.timeout == kDefaultProxyTimeout) c.Remove("ProxyTimeout");
    else c.Unsigned("ProxyTimeout", static_cast<uint32_t>(p.timeout));
    // With no proxy or an automatic one, an address or login left in the file would be stale, so
    // all four keys go.
    if (p.type == PROXY_TYPE_NONE || p.type == PROXY_TYPE_AUTO) {
        c.Remove("ProxyHost");
        c.Remove("ProxyPort");
        c.Remove("ProxyUsername");
        c.Remove("ProxyPassword");
    } else if (p.type == PROXY_TYPE_SECURE || p.type == PROXY_TYPE_SOCKS || p.type == PROXY_TYPE_SOCKS_V4 ||
               p.type == PROXY_TYPE_SOCKS_V5) {
        // Host and port are saved together in ProxyHost. An empty host removes the line, so no
        // bare port is written.
        if (p.host[0]) {
            c.Text("ProxyHost", qz::model::JoinHostPort(p.host, p.port).c_str());
        } else {
            c.Remove("ProxyHost");
        }
    }
    // A script proxy, or a type this program does not know, keeps its lines;
    // the older SOCKS form is converted.
    c.Remove("YRASOCKSProtocolVersion");
    // Together with the line above, these removals run for every type, so a saved file no longer
    // holds the older keys beside the current ones.
    c.Remove("YRASOCKSProxyHost");
    c.Remove("YRASOCKSProxyPortNumber");
    c.Remove("YRASOCKSrfc1929UserName");
    c.Remove("YRASOCKSrfc1929Password");
}

// Sets the keys of both sections; s becomes what a reload of them gives.
void WriteSettingsRecord(SectionEdit &g, SectionEdit &c, ClientSettingsData *s) {
    // Done before any row is written, so the file and the record agree that the UDP protocol goes
    // without SSL.
    if (std::strcmp(s->browserProtocol, "UDP") == 0) s->sslEnable = 0;
    // The highest port in use, not the number of ports in use: with ports 1 and 3 filled it is 3.
    // A count of 2 would make the next load stop before ComPort3.
    int lastPort = 0;
    for (int port = 1; port <= CLIENT_COM_PORTS; ++port)
        if (s->comPorts[port - 1][0]) lastPort = port;
    s->comPortCount = static_cast<uint16_t>(lastPort);
    // The mode decides which size keys survive. Mode 1 writes ScreenPercent and removes both
    // resolutions; mode 2 removes all three and writes UseFullScreen=Yes and NoWindowManager=True,
    // the pair ReadClientSection turns back into 2. Other modes write the resolutions and remove
    // ScreenPercent, because a leftover line would select mode 1 at the next load.
    const uint16_t mode = s->windowSizeMode;
    const FieldTable &t = qz::model::SettingsTable();
    WriteRows(t, kGlazeSection, g, s, [&](const FieldRow &row) {
        std::string_view key = row.key ? row.key : "";
        if (key == "DesiredHRES" || key == "DesiredVRES") {
            if (mode == 1 || mode == 2) g.Remove(row.key);
            else g.Unsigned(row.key, key == "DesiredHRES" ? s->desiredHRes : s->desiredVRes);
        } else if (key == "ScreenPercent") {
            if (mode == 1) g.Unsigned(row.key, s->screenPercent);
            else g.Remove(row.key);
        } else if (key == "DesiredColor") {
            g.Number(row.key, StoredColorFromIndex(s->desiredColor));
        } else if (key == "UseFullScreen") {
            g.Text(row.key, mode == 2 ? "Yes" : "No");
        }
    });
    // LastComPortNum takes the value worked out above. ProxyType is the trigger for the whole
    // proxy group, so WriteProxy runs at that row's place in the key order.
    WriteRows(t, kClientSection, c, s, [&](const FieldRow &row) {
        std::string_view key = row.key ? row.key : "";
        if (key == "NoWindowManager") c.Text(row.key, mode == 2 ? "True" : "False");
        else if (key == "LastComPortNum") c.Number(row.key, lastPort);
        else if (key == "ProxyType") WriteProxy(c, s);
    });
    // Saving goes by windowSizeMode; a different useFullScreen in the record is overruled here,
    // after the file was given the same answer.
    s->useFullScreen = mode == 2;
}

} // namespace

namespace qz::model {

const FieldTable &SettingsTable() {
    // Built at the first call and kept until the program ends, so callers may hold the reference,
    // and no use can come before the table exists.
    static const FieldTable table = BuildSettingsTable();
    return table;
}

// The order of the steps matters: each layer overwrites the one before, and the baseline is copied
// last so that freshly loaded values do not count as changes. Either body may be null, and its
// keys then read as missing.
void LoadClientSettingsFromBodies(const char *glaze, const char *user) {
    ClientSettingsData *s = &ClientSettings;
    SetDefaults(s);
    if (glaze) ReadGlaze(glaze, s);
    std::string merged;
    if (user) {
        // The last byte counted by the length is left off, here and for the module's body, so that
        // the second list of lines follows the first directly instead of after its end mark.
        merged.assign(user, static_cast<size_t>(bGetSectionLength(user)) - 1);
        char modulePath[CSM_PATH_BUFFER];
        HostCSMGetProtocolPathname(modulePath);
        // The module file is an optional addition: without a path, or when its section cannot be
        // loaded, the user's lines stand alone. It is not looked at when the user's section is
        // missing. Its text is copied, so the section can be freed at once.
        if (IniSection *module = modulePath[0] ? LoadINIFileSection(modulePath, kClient, 0) : nullptr) {
            merged.append(module->body, static_cast<size_t>(bGetSectionLength(module->body)) - 1);
            FreeSection(module);
        }
    }
    // Closes the joined list again. When nothing was joined, these two zero bytes alone form an
    // empty section, so the readers below get a valid body and not null.
    merged.append(2, '\0');
    const char *c = merged[0] ? merged.c_str() : "\0";
    ReadClientSection(c, s);
    ReadAgentOptions(s);
    // Read here and not through the table, because it is forced to false when the user's file has
    // no client section.
    s->showLMADesktopUI = user && bGetPrivateProfileBool(c, "ShowLMADesktopUI", false);
    CopyClientSettings(&ClientSettings, &originalClientSettings);
}

// Builds the sections a save would produce, without writing the file or touching ClientSettings.
// On true the caller owns both sections and must free them; on false both pointers are null.
bool SettingsAsSaved(const char *path, IniSection **glaze, IniSection **client) {
    qz::model::IniSnapshot file;
    file.Load(path);
    *glaze = file.Section(kGlaze);
    *client = file.Section(kClient);
    if (!*glaze || !*client) {
        FreeSection(*glaze);
        FreeSection(*client);
        *glaze = *client = nullptr;
        return false;
    }
    static ClientSettingsData next; // too large for a small stack
    // WriteSettingsRecord changes the record it is given, for example sslEnable and comPortCount,
    // so it works on a copy. The static buffer is overwritten at each call.
    CopyClientSettings(&ClientSettings, &next);
    SectionEdit g(*glaze), c(*client);
    WriteSettingsRecord(g, c, &next);
    return true;
}

// Compares whole names without regard to letter case, so "socks" cannot be taken for "SocksV4",
// whatever the order of the table. Null and unknown names both give PROXY_TYPE_NOT_SET.
int32_t ProxyTypeFromName(const char *name) {
    static const struct {
        const char *name;
        int32_t type;
    } kNames[] = {{"None", PROXY_TYPE_NONE},       {"Secure", PROXY_TYPE_SECURE}, {"SocksV4", PROXY_TYPE_SOCKS_V4},
                  {"SocksV5", PROXY_TYPE_SOCKS_V5}, {"Auto", PROXY_TYPE_AUTO},     {"Script", PROXY_TYPE_SCRIPT},
                  {"Socks", PROXY_TYPE_SOCKS}};
    if (!name) return PROXY_TYPE_NOT_SET;
    for (const auto &n : kNames)
        if (strcasecmp(n.name, name) == 0) return n.type;
    return PROXY_TYPE_NOT_SET;
}

// Null tells WriteProxy not to write a type. That covers types ProxyTypeFromName does recognise,
// so the two functions are not exact inverses.
const char *ProxyTypeSaveName(int32_t type) {
    switch (type) {
    case PROXY_TYPE_NONE: return "None";
    case PROXY_TYPE_SECURE: return "Secure";
    case PROXY_TYPE_AUTO: return "Auto";
    case PROXY_TYPE_SOCKS: return "Socks";
    default: return nullptr;
    }
}

int EnsureIniFileExists(const char *path) {
    if (!path || !*path) {
        host_error(E_CANNOT_CREATE_INI_FILE, REPORT_CANCEL, path ? path : "", nullptr);
        return E_CANNOT_CREATE_INI_FILE;
    }
    // An existing file is left untouched; its content and permissions are not checked here.
    if (access(path, F_OK) == 0) return 0;
    // O_EXCL creates the file only if nothing has that name, so one made since the check above is
    // neither opened nor emptied. O_NOFOLLOW refuses a symbolic link as the last part of the path,
    // and mode 0600 limits access to the owner.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // EEXIST means that the file appeared between the check and the open; that is as good as
    // having created it, so it counts as success.
    if (fd < 0 && errno != EEXIST) {
        host_error(E_CANNOT_CREATE_INI_FILE, REPORT_CANCEL, path, std::strerror(errno));
        return E_CANNOT_CREATE_INI_FILE;
    }
    if (fd >= 0) close(fd);
    return 0;
}

} // namespace qz::model

extern "C" {

int LoadClientSettings(const char *path) {
    qz::model::IniSnapshot file;
    file.Load(path);
    // A section the file does not have is passed on as a null body, which leaves that part of the
    // record at its defaults. The result is 1 in either case.
    qz::model::LoadClientSettingsFromBodies(file.Body(kGlaze), file.Body(kClient));
    return 1;
}

void ReadClientSettings(void) {
    char path[CSM_PATH_BUFFER];
    // Without a path the record is left exactly as it is; not even the defaults are set.
    if (!HostCSMGetConfigPathname(path) || !path[0]) return;
    LoadClientSettings(path);
}

bool SaveSettingsData(const char *path) {
    // Comes before all the file steps, so the agent's pending options are committed even when the
    // ini file cannot be saved afterwards.
    if (g_agentPort.CommitTempCopyOfLMAConfig) g_agentPort.CommitTempCopyOfLMAConfig();
    // Must come before the load, which expects a file to be there; a first save thus starts from
    // an empty one.
    if (qz::model::EnsureIniFileExists(path) != 0) return false;
    // Taken before the file is read. If the read came first, a change made by another holder of
    // the lock in between would be overwritten with old content.
    qz::config::IniFileLock lock(path); // from the read to the rewrite
    if (!lock.Held()) return false;
    qz::model::IniSnapshot file;
    if (!file.Load(path)) {
        host_error(E_CSM_OPEN_ORIGINAL_INI_FAILED, REPORT_FATAL | REPORT_OK, path,
                   errno ? std::strerror(errno) : "not a text file");
        return false;
    }
    // These two sections belong to this function and are freed on every path from here on. The
    // bodies obtained from file later are separate and stay as they were read.
    IniSection *glaze = file.Section(kGlaze);
    IniSection *client = file.Section(kClient);
    if (!glaze || !client) {
        FreeSection(glaze);
        FreeSection(client);
        host_error(E_MEMORY, REPORT_OK, nullptr, nullptr);
        return false;
    }
    static ClientSettingsData next; // too large for a small stack
    // Until the file is written, every adjustment goes to the copy, so a failed save leaves
    // ClientSettings as the user set it.
    CopyClientSettings(&ClientSettings, &next);
    SectionEdit g(glaze), c(client);
    WriteSettingsRecord(g, c, &next);
    IniSection *both[2] = {glaze, client};
    // The same two sections as they were loaded, in the same order as both, so that FinishSave can
    // set each edited section against its original by index.
    const char *read[2] = {file.Body(kGlaze), file.Body(kClient)};
    // An error from either edit is handed on, the Glaze one first, and FinishSave's result alone
    // decides whether the save counts.
    bool ok = qz::model::FinishSave(path, g.error ? g.error : c.error, nullptr, both, read, 2);
    FreeSection(glaze);
    FreeSection(client);
    // After a success both records take the saved state, so the field comparison in
    // HaveSettingsChanged finds no difference. After a failure neither is touched and the edits
    // still count as unsaved.
    if (ok) {
        CopyClientSettings(&next, &ClientSettings);
        CopyClientSettings(&next, &originalClientSettings);
    }
    return ok;
}

bool WriteSettings(void) {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConfigPathname(path) || !path[0]) return false;
    return SaveSettingsData(path);
}

// Restores the record only; the agent's temporary configuration copy is not touched.
void RevertSettingsData(void) { CopyClientSettings(&originalClientSettings, &ClientSettings); }

bool HaveSettingsChanged(void) {
    // Compares by table row, so padding bytes play no part, and rows marked kNoCompare, such as
    // the agent's options, are meant to stay out. The agent's pending edits are asked about
    // separately below.
    if (RecordsDiffer(qz::model::SettingsTable(), &ClientSettings, &originalClientSettings)) return true;
    return g_agentPort.TempLMAConfigHasChanged && g_agentPort.TempLMAConfigHasChanged();
}

void CopyClientSettings(const ClientSettingsData *src, ClientSettingsData *dst) {
    // A copy onto itself is skipped because memcpy does not allow overlapping blocks; a null on
    // either side makes the call do nothing.
    if (src && dst && src != dst) std::memcpy(dst, src, sizeof *dst);
}

int NumericEncryptionLevelFromInternalString(const char *text) {
    int level = 0;
    if (!text) return 0;
    // The limit of 37 is longer than the longest entry (26 characters), so the terminator takes
    // part and only an exact, case-sensitive match counts: "Basic" gives 1. Text that matches
    // nothing gives 0, the same as "None", so callers cannot tell the two apart.
    for (int i = 0; i < 6; ++i)
        if (std::strncmp(text, encryptionInternalStrings[i], 37) == 0) level = i;
    return level;
}

const char *InternalEncryptionLevelStringFromNumeric(int level) {
    // The range check protects the six-entry table; a level outside 0 to 5 gives an empty text,
    // never null.
    return level >= 0 && level <= 5 ? encryptionInternalStrings[level] : "";
}

} // extern "C"
