#include "model/client_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_lock.h"
#include "config/profile_section.h"
#include "model/agent_port.h"
#include "model/ini_snapshot.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/report.h"

// The shared reading and writing helpers.
using namespace qz::model;

extern "C" {
ClientSettingsData ClientSettings;
ClientSettingsData originalClientSettings;

const char *const encryptionInternalStrings[6] = {
    "None", "Basic", "RC5 (40 bit)", "RC5 (56 bit)", "RC5 (128 bit)", "RC5 (128 bit - Login Only)",
};
}

namespace {

constexpr const char kGlaze[] = "Glaze3.0";
constexpr const char kClient[] = "QZClient";
constexpr int kDefaultProxyTimeout = 30000;

const char *const kHotkeyKeys[CLIENT_HOTKEYS] = {"F1", "F2", "F3", "F4",  "F5",    "F6",   "F7", "F8",
                                                 "F9", "F10", "F11", "F12", "Minus", "Plus", "F12"};
const char *const kHotkeyShifts[CLIENT_HOTKEYS] = {"Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl",  "Alt+Ctrl",
                                                   "Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl", "Alt+Ctrl",  "Alt+Ctrl",
                                                   "Alt+Ctrl", "Alt+Ctrl", "Alt",      "Alt+Shift", "Shift"};

int StoredColorFromIndex(int index) {
    static const int kStored[] = {0, 1, 2, 4, 8};
    return index >= 1 && index <= 4 ? kStored[index] : 0;
}

void SlotKey(char *out, size_t size, const char *base, int slot) {
    // Slot 1 of the browser address lists has no number.
    if (slot == 1) std::snprintf(out, size, "%s", base);
    else std::snprintf(out, size, "%s%d", base, slot);
}

void SetDefaults(ClientSettingsData *s) {
    std::memset(s, 0, sizeof *s);
    CopyField(s->keyboardLayout, "(User Profile)");
    CopyField(s->keyboardType, "(Default)");
    s->soundEnabled = 1;
    s->compress = 1;
    s->clientManagement = 1;
    for (int i = 0; i < CLIENT_HOTKEYS; ++i) {
        CopyField(s->hotkeys[i].key, kHotkeyKeys[i]);
        CopyField(s->hotkeys[i].shift, kHotkeyShifts[i]);
    }
    s->updatesAllowed = 1;
    CopyField(s->browserProtocol, "UDP");
    s->desiredHRes = 640;
    s->desiredVRes = 480;
    s->desiredColor = 1;
    s->screenPercent = 75;
    s->persistentCachePercent = 3;
    CopyField(s->persistentCachePath, "Cache");
    s->clientDrive = 1;
    s->proxy.type = PROXY_TYPE_NONE;
    s->proxy.timeout = kDefaultProxyTimeout;
    s->socksProtocolVersion = -1;
    s->socksProxyPort = 1080;
    s->socksTimeout = 5000;
    s->transportReconnectEnabled = 1;
    s->transportReconnectRetries = 3;
    s->transportReconnectDelay = 30;
    CopyField(s->keyPassthrough, "FullScreenOnly");
    CopyField(s->keyPassthroughEscapeChar, "F2");
    CopyField(s->keyPassthroughEscapeShift, "Ctrl");
    CopyField(s->encryptionLevelSession, "Basic");
    CopyField(s->lmaFolder, "/");
}

void ReadGlaze(const char *g, ClientSettingsData *s) {
    s->desiredHRes = ReadClamped<uint16_t>(g, "DesiredHRES", 640);
    s->desiredVRes = ReadClamped<uint16_t>(g, "DesiredVRES", 480);
    long percent = bGetPrivateProfileLong(g, "ScreenPercent", -1);
    if (percent == -1) {
        s->screenPercent = 75;
    } else {
        s->screenPercent = static_cast<uint32_t>(ClampLong(percent, 0, 4294967295L));
        s->windowSizeMode = 1;
    }
    s->useFullScreen = bGetPrivateProfileBool(g, "UseFullScreen", false);
    s->desiredColor = ColorIndexFromStored(bGetPrivateProfileLong(g, "DesiredColor", 1));
    s->approximateColors = bGetPrivateProfileBool(g, "ApproximateColors", false);
    bGetPrivateProfileString(g, "PersistentCachePath", "Cache", s->persistentCachePath, 4096);
    s->persistentCacheMinBitmap = ReadClamped<int32_t>(g, "PersistentCacheMinBitmap", 0);
    s->persistentCachePercent = ReadClamped<uint16_t>(g, "PersistentCachePercent", 3);
    // A size worked out from a large disk must not wrap into a negative one.
    s->persistentCacheSize = ReadClamped<int32_t>(g, "PersistentCacheSize", 0);
}

void ReadProxy(const char *c, ClientSettingsData *s) {
    bool typeGiven = qz::model::ReadProxyTypeAndHost(c, &s->proxy);
    if (typeGiven) {
        ReadText(c, "ProxyUsername", "", s->proxy.userName);
        s->proxy.timeout = ReadClamped<int32_t>(c, "ProxyTimeout", kDefaultProxyTimeout);
        ReadText(c, "ProxyPassword", "", s->proxy.password);
    }
    s->socksProtocolVersion = ReadClamped<int32_t>(c, "YRASOCKSProtocolVersion", -1);
    s->socksTimeout = ReadClamped<uint32_t>(c, "YRASOCKSTimeout", 5000);
    ReadText(c, "YRASOCKSProxyHost", "", s->socksProxyHost);
    s->socksProxyPort = ReadClamped<uint32_t>(c, "YRASOCKSProxyPortNumber", 1080);
    ReadText(c, "YRASOCKSrfc1929UserName", "", s->socksUserName);
    ReadText(c, "YRASOCKSrfc1929Password", "", s->socksPassword);
    if (typeGiven) return;
    // The older SOCKS-only form; without a host it names no proxy at all.
    if (s->socksProtocolVersion == -1 || !s->socksProxyHost[0]) {
        s->proxy.type = PROXY_TYPE_NONE;
        return;
    }
    qz::model::ProxyFromSocks(&s->proxy, s->socksProxyHost, s->socksProxyPort, s->socksUserName, s->socksPassword);
    s->proxy.timeout = static_cast<int32_t>(ClampLong(s->socksTimeout, 0, 2147483647L));
}

void ReadClientSection(const char *c, ClientSettingsData *s) {
    s->transportReconnectEnabled = bGetPrivateProfileBool(c, "TransportReconnectEnabled", true);
    s->transportReconnectRetries = ReadClamped<uint32_t>(c, "TransportReconnectRetries", 3);
    s->transportReconnectDelay = ReadClamped<uint32_t>(c, "TransportReconnectDelay", 30);
    ReadText(c, "BrowserProtocol", "UDP", s->browserProtocol);
    s->sslEnable = bGetPrivateProfileBool(c, "SSLEnable", false);
    if (s->useFullScreen && bGetPrivateProfileBool(c, "NoWindowManager", false)) s->windowSizeMode = 2;

    char key[40];
    for (int slot = 1; slot <= CLIENT_BROWSER_SLOTS; ++slot) {
        SlotKey(key, sizeof key, "HttpBrowserAddress", slot);
        ReadText(c, key, "", s->httpBrowserAddresses[slot - 1]);
    }
    for (int slot = 1; slot <= CLIENT_BROWSER_SLOTS; ++slot) {
        SlotKey(key, sizeof key, "TcpBrowserAddress", slot);
        char value[65];
        ReadText(c, key, "", value);
        if (slot >= 2 && std::strcmp(value, "---------------") == 0) CopyField(value, "-----");
        CopyField(s->tcpBrowserAddresses[slot - 1], value);
    }
    for (int g = 1; g <= CLIENT_GROUPS; ++g) {
        std::snprintf(key, sizeof key, "TcpGroupName%d", g);
        ReadText(c, key, "", s->tcpGroupNames[g - 1]);
    }
    s->useAlternateAddress = bGetPrivateProfileInt(c, "UseAlternateAddress", 0) != 0;
    s->useBrowserSettings = bGetPrivateProfileInt(c, "UseBrowserSettings", 0) != 0;

    ReadProxy(c, s);

    ReadText(c, "KeyboardLayout", "(User Profile)", s->keyboardLayout);
    ReadText(c, "KeyboardType", "(Default)", s->keyboardType);
    ReadText(c, "KeyboardMappingFile", "", s->keyboardMappingFile);
    ReadText(c, "KeyboardDescription", "", s->keyboardDescription);
    s->updatesAllowed = bGetPrivateProfileBool(c, "UpdatesAllowed", true);
    s->comPortCount = static_cast<uint16_t>(ReadLong(c, "LastComPortNum", 0, 0, CLIENT_COM_PORTS));
    for (int port = 1; port <= s->comPortCount; ++port) {
        std::snprintf(key, sizeof key, "ComPort%d", port);
        ReadText(c, key, "", s->comPorts[port - 1]);
    }
    s->clientPrinter = bGetPrivateProfileBool(c, "ClientPrinter", false);
    s->clientDrive = bGetPrivateProfileBool(c, "ClientDrive", true);

    for (int d = 0; d < CLIENT_DRIVES; ++d) {
        DriveSetting &drive = s->drives[d];
        char letter = static_cast<char>('A' + d);
        std::snprintf(key, sizeof key, "DrivePath%c", letter);
        ReadText(c, key, "", drive.path);
        if (!drive.path[0]) {
            std::memset(&drive, 0, sizeof drive);
            continue;
        }
        std::snprintf(key, sizeof key, "DriveEnabled%c", letter);
        drive.enabled = bGetPrivateProfileBool(c, key, true);
        std::snprintf(key, sizeof key, "DriveReadAccess%c", letter);
        drive.readAccess = ReadClamped<int16_t>(c, key, 0);
        std::snprintf(key, sizeof key, "DriveWriteAccess%c", letter);
        drive.writeAccess = ReadClamped<int16_t>(c, key, 0);
    }

    s->soundEnabled = !bGetPrivateProfileBool(c, "DisableSound", false);
    s->compress = bGetPrivateProfileBool(c, "Compress", true);
    s->clientManagement = bGetPrivateProfileBool(c, "ClientManagement", true);
    s->allowAudioInput = bGetPrivateProfileBool(c, "AllowAudioInput", false);
    s->minimizeOnUse = bGetPrivateProfileBool(c, "MinimizeOnUse", false);
    s->popupOnExit = bGetPrivateProfileBool(c, "PopupOnExit", false);
    s->useIconWindow = bGetPrivateProfileBool(c, "UseIconWindow", false);
    s->mouseSendsControlV = bGetPrivateProfileBool(c, "MouseSendsControlV", false);
    ReadText(c, "EncryptionLevelSession", "Basic", s->encryptionLevelSession);
    ReadText(c, "TransparentKeyPassthrough", "FullScreenOnly", s->keyPassthrough);
    ReadText(c, "KeyPassthroughEscapeChar", "F2", s->keyPassthroughEscapeChar);
    ReadText(c, "KeyPassthroughEscapeShift", "Ctrl", s->keyPassthroughEscapeShift);
    for (int h = 1; h <= CLIENT_HOTKEYS; ++h) {
        std::snprintf(key, sizeof key, "Hotkey%dShift", h);
        ReadText(c, key, kHotkeyShifts[h - 1], s->hotkeys[h - 1].shift);
        std::snprintf(key, sizeof key, "Hotkey%dChar", h);
        ReadText(c, key, kHotkeyKeys[h - 1], s->hotkeys[h - 1].key);
    }
}

void ReadAgentOptions(ClientSettingsData *s) {
    const AgentPort &h = g_agentPort;
    bool flag = false;
    if (h.GetViewRegSetting && h.GetViewRegSetting(&flag)) s->lmaLastView = flag;
    uint32_t option = 0;
    if (h.GetLoginOptionRegSetting && h.GetLoginOptionRegSetting(&option)) s->lmaLoginOption = option;
    if (h.Cfgdlg_GetSavePasswordSetting && h.Cfgdlg_GetSavePasswordSetting(&flag)) s->lmaSavePassword = flag;
    char folder[sizeof s->lmaFolder] = "";
    if (!h.GetLMAFolderRegSetting || !h.GetLMAFolderRegSetting(folder, sizeof folder) || !folder[0])
        CopyField(folder, "/");
    CopyField(s->lmaFolder, folder);
    if (h.GetLogoffTQAppsRegSetting && h.GetLogoffTQAppsRegSetting(&flag)) s->lmaLogoffTQApps = flag;
}

void WriteGlaze(SectionEdit &g, SectionEdit &c, ClientSettingsData *s) {
    g.Unsigned("DesiredHRES", s->desiredHRes);
    g.Unsigned("DesiredVRES", s->desiredVRes);
    if (s->windowSizeMode == 1) {
        g.Unsigned("ScreenPercent", s->screenPercent);
        g.Remove("DesiredHRES");
        g.Remove("DesiredVRES");
    } else {
        g.Remove("ScreenPercent");
    }
    g.Number("DesiredColor", StoredColorFromIndex(s->desiredColor));
    g.Flag("ApproximateColors", s->approximateColors, "Yes", "No");
    if (s->windowSizeMode == 2) {
        g.Text("UseFullScreen", "Yes");
        c.Text("NoWindowManager", "True");
        g.Remove("DesiredHRES");
        g.Remove("DesiredVRES");
    } else {
        g.Text("UseFullScreen", "No");
        c.Text("NoWindowManager", "False");
    }
    // What was written is what a reload gives.
    s->useFullScreen = s->windowSizeMode == 2;
    g.Unsigned("PersistentCachePercent", s->persistentCachePercent);
    g.Number("PersistentCacheSize", s->persistentCacheSize);
    g.Number("PersistentCacheMinBitmap", s->persistentCacheMinBitmap);
    g.Text("PersistentCachePath", s->persistentCachePath);
}

void WriteProxy(SectionEdit &c, const ClientSettingsData *s) {
    const ProxyCfgData &p = s->proxy;
    if (const char *name = qz::model::ProxyTypeSaveName(p.type)) c.Text("ProxyType", name);
    if (p.timeout == kDefaultProxyTimeout) c.Remove("ProxyTimeout");
    else c.Unsigned("ProxyTimeout", static_cast<uint32_t>(p.timeout));
    if (p.type == PROXY_TYPE_NONE || p.type == PROXY_TYPE_AUTO) {
        c.Remove("ProxyHost");
        c.Remove("ProxyPort");
        c.Remove("ProxyUsername");
        c.Remove("ProxyPassword");
    } else if (p.type == PROXY_TYPE_SECURE || p.type == PROXY_TYPE_SOCKS || p.type == PROXY_TYPE_SOCKS_V4 ||
               p.type == PROXY_TYPE_SOCKS_V5) {
        if (p.host[0]) {
            c.Text("ProxyHost", qz::model::JoinHostPort(p.host, p.port).c_str());
        } else {
            c.Remove("ProxyHost");
        }
    }
    // A script proxy, or a type this program does not know, keeps its lines.
    c.Remove("YRASOCKSProtocolVersion");
    c.Remove("YRASOCKSProxyHost");
    c.Remove("YRASOCKSProxyPortNumber");
    c.Remove("YRASOCKSrfc1929UserName");
    c.Remove("YRASOCKSrfc1929Password");
}

void WriteClientSection(SectionEdit &c, ClientSettingsData *s) {
    char key[40];
    c.Flag("ClientPrinter", s->clientPrinter, "On", "Off");
    c.Flag("ClientDrive", s->clientDrive, "On", "Off");
    // Z down to A: new keys go first, so a fresh file lists A to Z.
    for (int d = CLIENT_DRIVES - 1; d >= 0; --d) {
        const DriveSetting &drive = s->drives[d];
        char letter = static_cast<char>('A' + d);
        char names[4][24];
        std::snprintf(names[0], sizeof names[0], "DriveWriteAccess%c", letter);
        std::snprintf(names[1], sizeof names[1], "DriveReadAccess%c", letter);
        std::snprintf(names[2], sizeof names[2], "DriveEnabled%c", letter);
        std::snprintf(names[3], sizeof names[3], "DrivePath%c", letter);
        if (!drive.path[0]) {
            for (auto &n : names) c.Remove(n);
            continue;
        }
        c.Number(names[0], drive.writeAccess);
        c.Number(names[1], drive.readAccess);
        c.Flag(names[2], drive.enabled, "Yes", "No");
        c.Text(names[3], drive.path);
    }
    if (std::strcmp(s->browserProtocol, "UDP") == 0) s->sslEnable = 0;
    c.Flag("SSLEnable", s->sslEnable, "On", "Off");
    c.Text("BrowserProtocol", s->browserProtocol);
    for (int slot = 1; slot <= CLIENT_BROWSER_SLOTS; ++slot) {
        SlotKey(key, sizeof key, "TcpBrowserAddress", slot);
        c.TextOrRemove(key, s->tcpBrowserAddresses[slot - 1]);
        SlotKey(key, sizeof key, "HttpBrowserAddress", slot);
        c.TextOrRemove(key, s->httpBrowserAddresses[slot - 1]);
    }
    for (int g = 1; g <= CLIENT_GROUPS; ++g) {
        std::snprintf(key, sizeof key, "TcpGroupName%d", g);
        c.TextOrRemove(key, s->tcpGroupNames[g - 1]);
    }
    c.TextOrRemove("KeyboardLayout", s->keyboardLayout);
    c.TextOrRemove("KeyboardType", s->keyboardType);
    c.TextOrRemove("KeyboardMappingFile", s->keyboardMappingFile);
    c.TextOrRemove("KeyboardDescription", s->keyboardDescription);
    int lastPort = 0;
    for (int port = 1; port <= CLIENT_COM_PORTS; ++port) {
        std::snprintf(key, sizeof key, "ComPort%d", port);
        c.TextOrRemove(key, s->comPorts[port - 1]);
        if (s->comPorts[port - 1][0]) lastPort = port;
    }
    c.Number("LastComPortNum", lastPort);
    s->comPortCount = static_cast<uint16_t>(lastPort);
    c.Flag("UseAlternateAddress", s->useAlternateAddress, "1", "0");
    c.Flag("UseBrowserSettings", s->useBrowserSettings, "1", "0");
    WriteProxy(c, s);
    c.Flag("TransportReconnectEnabled", s->transportReconnectEnabled, "True", "False");
    c.Unsigned("TransportReconnectRetries", s->transportReconnectRetries);
    c.Unsigned("TransportReconnectDelay", s->transportReconnectDelay);
    c.Flag("DisableSound", !s->soundEnabled, "True", "False");
    c.Flag("Compress", s->compress, "True", "False");
    c.Flag("ClientManagement", s->clientManagement, "On", "Off");
    c.Flag("UpdatesAllowed", s->updatesAllowed, "True", "False");
    c.Flag("MinimizeOnUse", s->minimizeOnUse, "True", "False");
    c.Flag("PopupOnExit", s->popupOnExit, "True", "False");
    c.Flag("AllowAudioInput", s->allowAudioInput, "True", "False");
    c.Text("EncryptionLevelSession", s->encryptionLevelSession);
    c.Text("TransparentKeyPassthrough", s->keyPassthrough);
    c.Text("KeyPassthroughEscapeChar", s->keyPassthroughEscapeChar);
    c.Text("KeyPassthroughEscapeShift", s->keyPassthroughEscapeShift);
    for (int h = 1; h <= CLIENT_HOTKEYS; ++h) {
        std::snprintf(key, sizeof key, "Hotkey%dShift", h);
        c.Text(key, s->hotkeys[h - 1].shift);
        std::snprintf(key, sizeof key, "Hotkey%dChar", h);
        c.Text(key, s->hotkeys[h - 1].key);
    }
}

bool Flag(uint8_t a, uint8_t b) { return (a != 0) != (b != 0); }
template <size_t N> bool Text(const char (&a)[N], const char (&b)[N]) { return std::strncmp(a, b, N) != 0; }

bool ProxyDiffers(const ProxyCfgData &a, const ProxyCfgData &b) {
    return a.type != b.type || a.port != b.port || a.timeout != b.timeout || Text(a.host, b.host) ||
           Text(a.scriptURL, b.scriptURL) || Text(a.bypassList, b.bypassList) || Text(a.userName, b.userName) ||
           Text(a.password, b.password) || Flag(a.favorBrowserConnectionSetting, b.favorBrowserConnectionSetting) ||
           Flag(a.useFQDN, b.useFQDN) || Flag(a.fallback, b.fallback);
}

bool SettingsDiffer(const ClientSettingsData &a, const ClientSettingsData &b) {
    if (Text(a.keyboardLayout, b.keyboardLayout) || Text(a.keyboardType, b.keyboardType) ||
        Text(a.keyboardMappingFile, b.keyboardMappingFile) || Text(a.keyboardDescription, b.keyboardDescription))
        return true;
    for (int i = 0; i < CLIENT_HOTKEYS; ++i)
        if (Text(a.hotkeys[i].key, b.hotkeys[i].key) || Text(a.hotkeys[i].shift, b.hotkeys[i].shift)) return true;
    if (Flag(a.soundEnabled, b.soundEnabled) || Flag(a.compress, b.compress) ||
        Flag(a.clientManagement, b.clientManagement) || Flag(a.minimizeOnUse, b.minimizeOnUse) ||
        Flag(a.popupOnExit, b.popupOnExit) || Flag(a.allowAudioInput, b.allowAudioInput) ||
        Text(a.keyPassthrough, b.keyPassthrough) || Text(a.keyPassthroughEscapeChar, b.keyPassthroughEscapeChar) ||
        Text(a.keyPassthroughEscapeShift, b.keyPassthroughEscapeShift) || Flag(a.updatesAllowed, b.updatesAllowed) ||
        a.comPortCount != b.comPortCount)
        return true;
    for (int i = 0; i < CLIENT_COM_PORTS; ++i)
        if (Text(a.comPorts[i], b.comPorts[i])) return true;
    if (Text(a.browserProtocol, b.browserProtocol)) return true;
    for (int i = 0; i < CLIENT_BROWSER_SLOTS; ++i)
        if (Text(a.tcpBrowserAddresses[i], b.tcpBrowserAddresses[i]) ||
            Text(a.httpBrowserAddresses[i], b.httpBrowserAddresses[i]))
            return true;
    for (int i = 0; i < CLIENT_GROUPS; ++i)
        if (Text(a.tcpGroupNames[i], b.tcpGroupNames[i])) return true;
    if (Flag(a.sslEnable, b.sslEnable) || a.desiredHRes != b.desiredHRes || a.desiredVRes != b.desiredVRes ||
        Flag(a.useFullScreen, b.useFullScreen) || a.desiredColor != b.desiredColor ||
        Flag(a.approximateColors, b.approximateColors) || a.screenPercent != b.screenPercent ||
        a.windowSizeMode != b.windowSizeMode || a.persistentCachePercent != b.persistentCachePercent ||
        Text(a.persistentCachePath, b.persistentCachePath) || a.persistentCacheSize != b.persistentCacheSize ||
        a.persistentCacheMinBitmap != b.persistentCacheMinBitmap || Flag(a.clientPrinter, b.clientPrinter) ||
        Flag(a.clientDrive, b.clientDrive))
        return true;
    for (int i = 0; i < CLIENT_DRIVES; ++i) {
        const DriveSetting &x = a.drives[i], &y = b.drives[i];
        if (Text(x.path, y.path) || Flag(x.enabled, y.enabled) || x.readAccess != y.readAccess ||
            x.writeAccess != y.writeAccess)
            return true;
    }
    return Flag(a.useAlternateAddress, b.useAlternateAddress) || Flag(a.useBrowserSettings, b.useBrowserSettings) ||
           ProxyDiffers(a.proxy, b.proxy) || a.socksProtocolVersion != b.socksProtocolVersion ||
           Text(a.socksProxyHost, b.socksProxyHost) || a.socksProxyPort != b.socksProxyPort ||
           Text(a.socksUserName, b.socksUserName) || Text(a.socksPassword, b.socksPassword) ||
           a.socksTimeout != b.socksTimeout || Flag(a.transportReconnectEnabled, b.transportReconnectEnabled) ||
           a.transportReconnectRetries != b.transportReconnectRetries ||
           a.transportReconnectDelay != b.transportReconnectDelay ||
           Text(a.encryptionLevelSession, b.encryptionLevelSession);
}

} // namespace

namespace qz::model {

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
    if (access(path, F_OK) == 0) return 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    ClientSettingsData *s = &ClientSettings;
    SetDefaults(s);
    qz::model::IniSnapshot file;
    file.Load(path);
    if (const char *glaze = file.Body(kGlaze)) {
        ReadGlaze(glaze, s);
    }
    const char *user = file.Body(kClient);
    std::string merged;
    if (user) {
        merged.assign(user, static_cast<size_t>(bGetSectionLength(user)) - 1);
        char modulePath[CSM_PATH_BUFFER];
        HostCSMGetProtocolPathname(modulePath);
        if (IniSection *module = modulePath[0] ? LoadINIFileSection(modulePath, kClient, 0) : nullptr) {
            merged.append(module->body, static_cast<size_t>(bGetSectionLength(module->body)) - 1);
            FreeSection(module);
        }
    }
    merged.append(2, '\0');
    const char *c = merged[0] ? merged.c_str() : "\0";
    ReadClientSection(c, s);
    ReadAgentOptions(s);
    s->showLMADesktopUI = user && bGetPrivateProfileBool(c, "ShowLMADesktopUI", false);
    CopyClientSettings(&ClientSettings, &originalClientSettings);
    return 1;
}

void ReadClientSettings(void) {
    char path[CSM_PATH_BUFFER];
    if (!HostCSMGetConfigPathname(path) || !path[0]) return;
    LoadClientSettings(path);
}

bool SaveSettingsData(const char *path) {
    if (g_agentPort.CommitTempCopyOfLMAConfig) g_agentPort.CommitTempCopyOfLMAConfig();
    if (qz::model::EnsureIniFileExists(path) != 0) return false;
    qz::config::IniFileLock lock(path); // from the read to the rewrite
    if (!lock.Held()) return false;
    qz::model::IniSnapshot file;
    if (!file.Load(path)) {
        host_error(E_CSM_OPEN_ORIGINAL_INI_FAILED, REPORT_FATAL | REPORT_OK, path,
                   errno ? std::strerror(errno) : "not a text file");
        return false;
    }
    IniSection *glaze = file.Section(kGlaze);
    IniSection *client = file.Section(kClient);
    if (!glaze || !client) {
        FreeSection(glaze);
        FreeSection(client);
        host_error(E_MEMORY, REPORT_OK, nullptr, nullptr);
        return false;
    }
    static ClientSettingsData next; // too large for a small stack
    CopyClientSettings(&ClientSettings, &next);
    SectionEdit g(glaze), c(client);
    WriteGlaze(g, c, &next);
    WriteClientSection(c, &next);
    IniSection *both[2] = {glaze, client};
    const char *read[2] = {file.Body(kGlaze), file.Body(kClient)};
    bool ok = qz::model::FinishSave(path, g.error ? g.error : c.error, nullptr, both, read, 2);
    FreeSection(glaze);
    FreeSection(client);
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

void RevertSettingsData(void) { CopyClientSettings(&originalClientSettings, &ClientSettings); }

bool HaveSettingsChanged(void) {
    if (SettingsDiffer(ClientSettings, originalClientSettings)) return true;
    return g_agentPort.TempLMAConfigHasChanged && g_agentPort.TempLMAConfigHasChanged();
}

void CopyClientSettings(const ClientSettingsData *src, ClientSettingsData *dst) {
    if (src && dst && src != dst) std::memcpy(dst, src, sizeof *dst);
}

int NumericEncryptionLevelFromInternalString(const char *text) {
    int level = 0;
    if (!text) return 0;
    for (int i = 0; i < 6; ++i)
        if (std::strncmp(text, encryptionInternalStrings[i], 37) == 0) level = i;
    return level;
}

const char *InternalEncryptionLevelStringFromNumeric(int level) {
    return level >= 0 && level <= 5 ? encryptionInternalStrings[level] : "";
}

} // extern "C"
