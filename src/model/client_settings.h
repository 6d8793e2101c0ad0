// The client-wide settings: one record of fixed-size fields (no pointers, so
// a whole-record copy is one memory copy) read from qzclient.ini, with the
// module.ini QZClient section as defaults, and a twin holding the values as
// last read or written. The settings dialog edits ClientSettings in place and
// saves or reverts it as a whole. Main thread only.
#pragma once

#include <cstdint>

#include "common/proxy_cfg_data.h"
#include "config/ini_section.h"

extern "C" {

struct HotkeySetting {
    char key[21];
    char shift[21];
};

struct DriveSetting {
    char path[261];
    uint8_t enabled;
    int16_t readAccess;  // 0, 1 or 2: interpreted by the session engine
    int16_t writeAccess;
};

enum { CLIENT_HOTKEYS = 15, CLIENT_COM_PORTS = 32, CLIENT_BROWSER_SLOTS = 15, CLIENT_GROUPS = 3, CLIENT_DRIVES = 26 };

struct ClientSettingsData {
    char keyboardLayout[41];
    char keyboardType[41];
    char keyboardMappingFile[81];
    char keyboardDescription[81];
    uint8_t soundEnabled; // the inverse of DisableSound
    uint8_t compress;
    uint8_t clientManagement;
    uint8_t minimizeOnUse;
    uint8_t popupOnExit;
    HotkeySetting hotkeys[CLIENT_HOTKEYS];
    uint8_t updatesAllowed;
    uint16_t comPortCount;
    char comPorts[CLIENT_COM_PORTS][257];
    char browserProtocol[25];
    char tcpBrowserAddresses[CLIENT_BROWSER_SLOTS][65];
    char httpBrowserAddresses[CLIENT_BROWSER_SLOTS][65];
    char tcpGroupNames[CLIENT_GROUPS][65];
    uint8_t sslEnable;
    uint16_t desiredHRes;
    uint16_t desiredVRes;
    uint8_t useFullScreen;
    uint16_t desiredColor; // colour-depth index 1..4 (stored 1, 2, 4, 8)
    uint8_t approximateColors;
    uint32_t screenPercent;
    uint16_t windowSizeMode; // 0 fixed, 1 per cent of the screen, 2 full screen without window manager
    uint16_t persistentCachePercent;
    char persistentCachePath[4098];
    int32_t persistentCacheSize;
    int32_t persistentCacheMinBitmap;
    uint8_t clientPrinter;
    uint8_t clientDrive;
    DriveSetting drives[CLIENT_DRIVES];
    uint8_t useAlternateAddress;
    uint8_t useBrowserSettings;
    ProxyCfgData proxy;
    int32_t socksProtocolVersion;
    char socksProxyHost[4096];
    uint32_t socksProxyPort;
    char socksUserName[4096];
    char socksPassword[4096];
    uint32_t socksTimeout;
    uint8_t transportReconnectEnabled;
    uint32_t transportReconnectRetries;
    uint32_t transportReconnectDelay;
    uint8_t useIconWindow;
    uint8_t mouseSendsControlV;
    char keyPassthrough[270];
    char keyPassthroughEscapeChar[21];
    char keyPassthroughEscapeShift[21];
    char encryptionLevelSession[38];
    uint8_t lmaLastView;
    uint8_t lmaSavePassword;
    uint8_t lmaLogoffTQApps;
    uint32_t lmaLoginOption;
    char lmaFolder[4095];
    uint8_t showLMADesktopUI;
    uint8_t allowAudioInput;
};

extern ClientSettingsData ClientSettings;
extern ClientSettingsData originalClientSettings;

// Fills ClientSettings from the file at path (defaults first; the QZClient
// section of module.ini stands behind the user's), then copies it to
// originalClientSettings. A missing file or section leaves the defaults.
// Returns 1.
int LoadClientSettings(const char *path);
// LoadClientSettings on qzclient.ini; nothing when its path is unknown.
void ReadClientSettings(void);
// Writes ClientSettings into the file (created 0600 when missing) and on
// success copies it to originalClientSettings. Keys it does not own are kept;
// when nothing would change the file is not rewritten. True when the file
// holds the settings.
bool SaveSettingsData(const char *path);
bool WriteSettings(void);
void RevertSettingsData(void);
// True when a field the settings dialog edits differs from the saved copy,
// or the agent's pending options have changed.
bool HaveSettingsChanged(void);
void CopyClientSettings(const ClientSettingsData *src, ClientSettingsData *dst);

// The stored names of the encryption levels 0..5.
extern const char *const encryptionInternalStrings[6];
// The index of the last name matching the first 37 characters of text; 0
// when none does.
int NumericEncryptionLevelFromInternalString(const char *text);
// The name of level 0..5; "" for any other level.
const char *InternalEncryptionLevelStringFromNumeric(int level);

} // extern "C"

#include "model/field_table.h"

namespace qz::model {
// The record's fields: keys (section 0 Glaze3.0, 1 QZClient), members,
// kinds, words and defaults, in the order a save sets them.
const FieldTable &SettingsTable();
// LoadClientSettings on sections already read: glaze and user (the user's
// QZClient; null when the file has none) in the section reader's form.
void LoadClientSettingsFromBodies(const char *glaze, const char *user);
// The two sections of the file at path as saving ClientSettings would leave
// them; the caller frees both (FreeSection). False when out of memory.
bool SettingsAsSaved(const char *path, IniSection **glaze, IniSection **client);
// The proxy type for a stored ProxyType name, ignoring letter case; 0 (not
// set) for a name the program does not know, so that a save keeps it.
int32_t ProxyTypeFromName(const char *name);
// The stored name a save writes for a type, or null for a type whose
// ProxyType line a save leaves as it is.
const char *ProxyTypeSaveName(int32_t type);
// Creates path with mode 0600 when it does not exist; E_CANNOT_CREATE_INI_FILE
// (reported) when it cannot be made. Returns 0 when the file exists.
int EnsureIniFileExists(const char *path);
} // namespace qz::model
