// The agent's exchanges with its server: the enumeration, resource and
// reconnect request documents, their bodies, the walks of the enumeration
// and reconnect answers (error elements, applications, sessions, server
// preference), the copy of the last enumeration answer on disk, and the
// server error identifiers with their catalogue message numbers.
//
// Callbacks run on the dispatcher thread of the request. What a callback
// keeps it copies: items and error records die when it returns.
#pragma once

#include "agent/xml_reader.h"
#include "platform/dispatcher.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct YraOptions;

extern "C" {

extern const char *const Orvex_PasswordType[4]; // cleartext vlm1 rsa56 rsa128
extern const char *const Orvex_DomainType[3];   // NT UNIX NDS

struct Credentials {
    const char *userName; // null: element left out (empty: written empty)
    const char *password;
    const char *domain;
    int32_t passwordEncoding;
    int32_t domainType;
    uint8_t anonymous; // only an empty AnonymousUser element
};

// Multi-strings: texts each NUL-terminated, the list ended by an empty text.
struct AppEnumRequest {
    const char *desiredDetails;
    const char *serverTypes;
    const char *clientTypes;
    Credentials credentials;
    const char *clientName;
    const char *clientAddress; // null: left out
};

struct ResourceRequest {
    const char *resourceName;
    Credentials credentials;
    const char *clientName;
    const char *clientAddress;     // optional
    const char *logonMethod;       // optional
    const YraOptions *yraOptions;  // optional
    const char *hostId;            // optional, decimal
    const char *sessionId;         // optional, decimal
    const char *serverPreference;  // optional: a ClientCookie element, inserted as it is
};

struct ReconnectRequest {
    uint8_t reconnectDisconnected;
    uint8_t reconnectActive;
    Credentials credentials;
    const char *clientName;
    const char *serverType;
    const char *clientType;
};

// Writers: with buffer null (or *size too small) 1 and *size = the bound
// needed including the NUL; else 0 and *size = length written + 1.
size_t Crediental_calculateBuffersize(const Credentials *credentials);
size_t RequestApp_calculateBuffersize(const AppEnumRequest *request);
size_t DPReqest_calculateBuffersize(const ResourceRequest *request);
size_t ReconnectSession_calculateBuffersize(const ReconnectRequest *request);
int Orvex_makeRequestApp(const AppEnumRequest *request, char *buffer, size_t *size);
int DPReqest_generateResRequest(const ResourceRequest *request, char *buffer, size_t *size);
int Orvex_makeRequestReconnectSession(const ReconnectRequest *request, char *buffer, size_t *size);

// Client types: "yra30" 1, "viewsoft" 2, "content" 3, "all" 4; else 0 and false.
bool GetOrvexClientType(const char *text, int32_t *type);

// Server identifier to message number; 0 when unknown. Letter case ignored.
int Apputils_GetErrorResourceID(const char *id, const char *const *table, int count, int first);
int Appenum_GetErrorResourceID(const char *id);
int SessionRecon_GetErrorResourceID(const char *id);
int Applnch_GetErrorResourceID(const char *id);

} // extern "C"

// XmlErrorInfo codes of the agent's exchanges.
enum : int32_t {
    ORVEX_ERR_HTTP = 1,
    ORVEX_ERR_CREDENTIALS = 2001,
    ORVEX_ERR_EXPIRED = 2002,
    ORVEX_ERR_OTHER = 2007,
    ORVEX_ERR_VERSION = 2008,
};

struct FarmInfo {
    std::string element;       // the ClientCookie element, "<" to ">"
    std::string publisherName; // of the set's first application
};

struct AppFileType {
    char name[256];
    char extensions[256]; // joined without separator
};

struct AppData {
    char inName[256];
    char fName[256];
    uint8_t disabled;
    char folder[256];
    char description[256];
    char contentAddress[256];
    char startMenuFolder[256];
    uint8_t inStartMenu;
    uint8_t onDesktop;
    int32_t startMenuRootIsPrograms;
    std::vector<AppFileType> fileTypes;
    char publisherName[256];
    char icon[2048];
    int32_t clientType;
    void *farmInfo; // the farm callback's node for the application's set (may be null)
};

struct AppEnumItem {
    const char *element; // the AppData element's text
    size_t length;
    AppData data;
};

struct SessionData {
    char inName[256];
    int32_t clientType;
    int32_t hostId;
    int32_t sessionId;
};
struct SessionItem {
    const char *element;
    size_t length;
    SessionData data;
};

// item: AppEnumItem* (enumeration) or SessionItem* (reconnect), or null with
// an error record.
typedef void (*OrvexItemCallback)(void *userData, void *item, XmlErrorInfo *error);
typedef void (*OrvexCompletionCallback)(void *userData);
// Answers the node that tags the set's applications (may be null).
typedef void *(*OrvexFarmCallback)(void *farmData, FarmInfo *info, int reserved);

// Posts the enumeration; true when under way. readyFlag (may be null) is
// set when a refused answer ends the exchange; the completion runs only
// after a 200 answer was walked.
bool Appenum_StartEnumeration(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url,
                              const AppEnumRequest *request, void *controller, uint8_t *readyFlag,
                              OrvexItemCallback item, OrvexCompletionCallback completion, void *farmData,
                              OrvexFarmCallback farm);
// Walks the cached answer like a fresh one (no completion); false without one.
bool Appenum_StartEnumerationCache(void *userData, OrvexItemCallback item, void *farmData, OrvexFarmCallback farm);
bool Appenum_SaveAppDataCache(const std::string &text);
bool Appenum_LoadAppDataCache(std::string *out);
// The cache file's path ("" when the cache directory cannot be made).
std::string Appenum_AppDataCachePath(void);

// Posts the reconnect request; readyFlag is set when the exchange ends.
bool SessionRecon_StartReconnect(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url,
                                 const ReconnectRequest *request, void *controller, uint8_t *readyFlag,
                                 OrvexItemCallback item, OrvexCompletionCallback completion);

// The walks over a writable document (local character set).
void Orvex_WalkEnumeration(char *document, void *userData, OrvexItemCallback item, void *farmData,
                           OrvexFarmCallback farm);
void Orvex_WalkReconnect(char *document, void *userData, OrvexItemCallback item);
// One saved application file: a single AppData element (and its
// ClientCookie after it, if any).
void APPXML_XML_Parse(char *document, void *userData, OrvexItemCallback item, void *farmData,
                      OrvexFarmCallback farm);

// Body encoding: local text to UTF-8, form-encoded after "xmlDocument=" when
// the URL ends in ".jsp" (any case). False when the text cannot be converted.
bool Apputils_AllocAnsiToUTF8orEncoded(const std::string &text, const char *url, std::string *body);
std::string Apputils_ConvertForJSP(const std::string &utf8);
// fName's rule: . : " \ / [ ] , ; become "_" (single-byte characters only).
void MakeValidString(char *text);

// What the controller puts in: the client name (registry "ClientName" of
// LocalMachine "Software\Velmar\YRA Client", else the host name, or the
// computer name for a launch), cut to limit; the local IPv4 address ("" none).
std::string Orvex_ClientName(size_t limit, bool launch);
std::string Orvex_ClientAddress(void);

// The desired details, server types and client types the agent sends.
extern const char kOrvexDesiredDetails[];
extern const char kOrvexServerTypes[];
extern const char kOrvexClientTypes[];
