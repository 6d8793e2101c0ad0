// Saved connection entries of appsrv.ini: the entry being shown or edited
// (CurrentConnData), its snapshot as last read (originalConnData), reading,
// saving, deleting and change detection. Every key written here is also read
// by the session engine, so spellings and boolean words are fixed per key.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/proxy_cfg_data.h"
#include "config/ini_section.h"

extern "C" {

struct FileTypeElement {
    char *typeName;          // owned (HostMalloc)
    const char *description; // the association map's text, or null; the map lives for the process
    FileTypeElement *next;
};

struct ConnData {
    char *description; // owned (HostMalloc); null or "" for a new entry
    char address[65];
    char username[257];
    char domain[257];
    char password[257]; // clear text in memory, stored encoded
    char initialProgram[257]; // "#" and a name: a published application
    char workDirectory[257];
    uint16_t desiredHRes;
    uint16_t desiredVRes;
    uint32_t screenPercent;
    uint16_t windowSizeMode; // 0 fixed, 1 per cent, 2 full screen, 3 seamless, 4 the client-wide default
    uint8_t useDefaultColors;
    uint16_t desiredColor; // index 1..4; another stored value is kept as it is
    uint8_t approximateColors;
    uint8_t useDefaultColormap;
    uint8_t persistentCacheEnabled;
    uint8_t mouseSendsControlV;
    uint8_t clientAudio;
    int16_t audioBandwidthLimit;
    uint8_t enableAudioInput;
    uint8_t compress;
    uint8_t proxyUseDefault;
    ProxyCfgData proxy; // type 0: a stored type this program does not know, kept on save
    int32_t socksProtocolVersion;
    char socksProxyHost[4096];
    uint32_t socksProxyPort;
    char socksUserName[4096];
    char socksPassword[4096];
    uint32_t socksTimeout;
    int32_t encryptionLevel;
    int32_t browserProtocolType; // 1 UDP, 16 HTTP on TCP, -1 not set
    uint8_t useDefaultBrowserProtocol;
    uint8_t sslEnable;
    uint8_t useDefaultServerLocation;
    char locHttpBrowserAddress[65];
    char locTcpBrowserAddress[65];
    uint32_t zlKeyboardMode;
    uint32_t zlMouseMode;
    uint8_t transportReconnectDefault;
    uint8_t transportReconnectEnabled;
    uint32_t transportReconnectRetries;
    uint32_t transportReconnectDelay;
    uint8_t allowSmartCardLogon;
    FileTypeElement *fileTypes;
    int32_t fileTypeCount;
    // An EncryptionLevelSession name this program does not know, written back
    // as it was so that a save never weakens the session; the properties
    // dialog clears it when the user picks a level.
    char keptEncryptionLevel[38];
};

extern ConnData CurrentConnData;
extern ConnData originalConnData;
// Set while CurrentConnData is a copy made by MakeCopyOfCurrentConnection
// (its snapshot is then the source's, which the copy does not own).
extern bool g_currentConnIsCopy;

// CurrentConnData becomes a new, empty entry with the defaults (client-wide
// values taken from ClientSettings); the snapshot's description is emptied.
void InitializeNewUnixConnection(void);
// Trims and checks the description (see ValidateConnDescription), then saves
// the current entry into appsrv.ini under it. True when written.
bool WriteConnData(void);
// Saves CurrentConnData under description: Version=1 in QZClient, the key in
// ApplicationServers, the entry's section; keys this program does not own
// are kept. The file is made (0600) when missing. All in one rewrite; when
// nothing would change the file is not touched.
bool SaveUnixConnectionData(const char *path, const char *description);
// Saves an edited entry that was read as previous (the snapshot's
// description): written under its current description first, in one rewrite
// that also moves its ApplicationServers key; only then is a section under
// another name removed. A failed write therefore never loses the entry.
bool SaveEditedConnection(const char *path, const char *previous);
// WriteConnData for an entry being edited (read as the snapshot's description).
bool WriteEditedConnData(void);
// Removes the entry's key from ApplicationServers, then its section. Null or
// "" means the current entry's description.
bool DeleteConnection(const char *description);
bool SaveChangedConnectionData(const char *path, const char *description);
// True when the current entry differs from the snapshot in what is saved.
// Trims the current description first.
bool ConnectionDataHasChanged(void);
// The properties dialog's server-location texts not yet moved into the entry
// (null when none); compared with the snapshot's addresses.
void SetPendingServerLocations(const char *tcp, const char *http);

// Remove leading, or trailing, space characters in place; EatTrailingSpaces
// never removes the first character. Both return text.
char *EatLeadingSpaces(char *text);
char *EatTrailingSpaces(char *text);

} // extern "C"

#include "model/field_table.h"

namespace qz::model {

// The entry's fields: keys, members, kinds, words and defaults, in the order
// a save sets them.
const FieldTable &EntryTable();

// Reads an entry from a section body into out (its description becomes
// name); client-wide defaults come from ClientSettings. out's previous
// contents are released.
void ReadConnEntry(const char *body, const char *name, ConnData *out);
// The entry's section as saving data would leave it: body (the section as
// the file holds it, in the section reader's form; null for none) with every
// key a save sets. Null when out of memory; the caller frees it (FreeSection).
IniSection *EntryAsSaved(const ConnData *data, const char *body);
// Deep copy; dst's previous contents are released.
bool CopyConnData(const ConnData *src, ConnData *dst);
void FreeConnData(ConnData *data);
// Replaces the description with a copy of text.
bool SetConnDescription(ConnData *data, const char *text);
// The longest description the file holds: its section header and its
// ApplicationServers line stay within the 269 bytes of an entry line. The
// list shows 40 characters of it.
constexpr size_t kDescriptionMaxBytes = 267;
// 0, or E_INI_KEY_SYNTAX for a description that cannot name an entry: empty
// or only spaces, longer than kDescriptionMaxBytes, holding "=", "]" or a
// control character, or beginning with "[", ";" or "#". why (may be null)
// says which, for people.
int ValidateConnDescription(const char *description, std::string *why = nullptr);
// The name of a copy of source by the L_COPY_OF text, at most 40 characters.
void MakeCopyDescription(const char *source, char *out, int size);
// Makes the current entry a copy of itself: renamed by MakeCopyDescription
// and without file types (a type belongs to one saved entry).
bool MakeCopyOfCurrentConnection(void);
// The entry's FileType value as a save writes it.
void JoinFileTypes(const ConnData *data, char *out, int size);

} // namespace qz::model
