// qzctl settings: the client settings record, shown and edited the way the
// settings dialog does (read from qzclient.ini, edited, written back).
#include "qzctl.h"
#include "qzctl_fields.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/error_codes.h"
#include "model/client_settings.h"

namespace {

using namespace qzctl_field;

std::vector<QzctlField> SettingsFields(ClientSettingsData &s) {
    std::vector<QzctlField> f = {
        Text("keyboardLayout", s.keyboardLayout),     Text("keyboardType", s.keyboardType),
        Text("keyboardMappingFile", s.keyboardMappingFile), Text("keyboardDescription", s.keyboardDescription),
        Flag("soundEnabled", &s.soundEnabled),        Flag("compress", &s.compress),
        Flag("clientManagement", &s.clientManagement), Flag("minimizeOnUse", &s.minimizeOnUse),
        Flag("popupOnExit", &s.popupOnExit),
    };
    for (int i = 0; i < CLIENT_HOTKEYS; ++i) {
        f.push_back(Text("hotkeys." + std::to_string(i + 1) + ".key", s.hotkeys[i].key));
        f.push_back(Text("hotkeys." + std::to_string(i + 1) + ".shift", s.hotkeys[i].shift));
    }
    f.push_back(Flag("updatesAllowed", &s.updatesAllowed));
    f.push_back(U16("comPortCount", &s.comPortCount));
    for (int i = 0; i < CLIENT_COM_PORTS; ++i) f.push_back(Text("comPorts." + std::to_string(i + 1), s.comPorts[i]));
    f.push_back(Text("browserProtocol", s.browserProtocol));
    for (int i = 0; i < CLIENT_BROWSER_SLOTS; ++i)
        f.push_back(Text("tcpBrowserAddresses." + std::to_string(i + 1), s.tcpBrowserAddresses[i]));
    for (int i = 0; i < CLIENT_BROWSER_SLOTS; ++i)
        f.push_back(Text("httpBrowserAddresses." + std::to_string(i + 1), s.httpBrowserAddresses[i]));
    for (int i = 0; i < CLIENT_GROUPS; ++i)
        f.push_back(Text("tcpGroupNames." + std::to_string(i + 1), s.tcpGroupNames[i]));
    f.insert(f.end(), {
                          Flag("sslEnable", &s.sslEnable),
                          U16("desiredHRes", &s.desiredHRes),
                          U16("desiredVRes", &s.desiredVRes),
                          Flag("useFullScreen", &s.useFullScreen),
                          U16("desiredColor", &s.desiredColor),
                          Flag("approximateColors", &s.approximateColors),
                          U32("screenPercent", &s.screenPercent),
                          U16("windowSizeMode", &s.windowSizeMode),
                          U16("persistentCachePercent", &s.persistentCachePercent),
                          Text("persistentCachePath", s.persistentCachePath),
                          I32("persistentCacheSize", &s.persistentCacheSize),
                          I32("persistentCacheMinBitmap", &s.persistentCacheMinBitmap),
                          Flag("clientPrinter", &s.clientPrinter),
                          Flag("clientDrive", &s.clientDrive),
                      });
    for (int d = 0; d < CLIENT_DRIVES; ++d) {
        std::string base = std::string("drives.") + static_cast<char>('A' + d) + ".";
        f.push_back(Text(base + "path", s.drives[d].path));
        f.push_back(Flag(base + "enabled", &s.drives[d].enabled));
        f.push_back(I16(base + "readAccess", &s.drives[d].readAccess));
        f.push_back(I16(base + "writeAccess", &s.drives[d].writeAccess));
    }
    f.insert(f.end(), {
                          Flag("useAlternateAddress", &s.useAlternateAddress),
                          Flag("useBrowserSettings", &s.useBrowserSettings),
                      });
    AddProxyFields(f, s);
    f.insert(f.end(), {
                          Flag("transportReconnectEnabled", &s.transportReconnectEnabled),
                          U32("transportReconnectRetries", &s.transportReconnectRetries),
                          U32("transportReconnectDelay", &s.transportReconnectDelay),
                          Flag("useIconWindow", &s.useIconWindow),
                          Flag("mouseSendsControlV", &s.mouseSendsControlV),
                          Text("keyPassthrough", s.keyPassthrough),
                          Text("keyPassthroughEscapeChar", s.keyPassthroughEscapeChar),
                          Text("keyPassthroughEscapeShift", s.keyPassthroughEscapeShift),
                          Text("encryptionLevelSession", s.encryptionLevelSession),
                          Flag("lmaLastView", &s.lmaLastView),
                          Flag("lmaSavePassword", &s.lmaSavePassword),
                          Flag("lmaLogoffTQApps", &s.lmaLogoffTQApps),
                          U32("lmaLoginOption", &s.lmaLoginOption),
                          Text("lmaFolder", s.lmaFolder),
                          Flag("showLMADesktopUI", &s.showLMADesktopUI),
                          Flag("allowAudioInput", &s.allowAudioInput),
                      });
    return f;
}

int settings(int argc, char **argv) {
    ReadClientSettings();
    std::vector<QzctlField> fields = SettingsFields(ClientSettings);
    if (argc == 1) {
        QzctlPrintFields(fields);
        return 0;
    }
    if (std::strcmp(argv[1], "set") != 0 || argc < 3) return qzctl_fail(E_BAD_ARG, "usage: settings [set KEY=VALUE...]");
    for (int i = 2; i < argc; ++i) {
        std::string key;
        const char *value = nullptr;
        if (!QzctlSplitPair(argv[i], &key, &value)) return qzctl_fail(E_BAD_ARG, argv[i]);
        if (QzctlSetField(fields, key, value) != 0) {
            RevertSettingsData();
            return qzctl_fail(E_BAD_ARG, argv[i]);
        }
    }
    if (!WriteSettings()) return qzctl_fail(E_CANNOT_WRITE_INI_FILE, nullptr);
    return 0;
}

QzctlCommand g_settings("settings", "settings [set KEY=VALUE...]  show the client settings, or change fields", settings);

} // namespace

