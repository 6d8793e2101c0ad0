// The agent's exchanges: body encoding, the enumeration and reconnect posts
// and their answers, the cache of the last enumeration answer, the error
// identifier tables and the client's name and address.
#include "agent/agent_protocol.h"

#include "agent/agent_config.h"
#include "agent/http_client.h"
#include "agent/registry_store.h"
#include "config/text_convert.h"
#include "platform/host.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Carries an enumeration or reconnect request to the server and hands the answer to the document
// walks. A start function has the request written as text, Post encodes and sends it, and
// ExchangeCallback later walks the answer or reports the failure; a heap Exchange holds the state
// between the two. Enumeration answers are also saved to disk, from where they can be walked again
// without the server. The rest turns server identifiers into message numbers by table position and
// finds the client's name and address.
const char *const kEnumErrors[] = {
    "failed-credentials", "no-server", "must-change-credentials", "expired-credentials", "account-locked-out",
    "invalid-logon-hours", "account-disabled", "version-mismatch", "bad-request", "no-alt-address", "parser-error",
    "unspecified", "Ticketing-Disabled", "GroupEnumeration-Disabled", "FolderEnumeration-Disabled", "InvalidFields",
    "ThornwickErrorBadCredentials", "InvalidFarmSettings", "OrvexFarmSettingsUnsupported", "InvalidVelmarServer",
    "InvalidFarmName", "InvalidTcpPort", "TransportNotSupported", "InvalidRelayServerPort",
    "NoVelmarServerSpecifiedTemplate", "NoConfigurationFile", "ThornwickErrorCredentialsMustChange",
    "ThornwickErrorCredentialsExpired", "ThornwickErrorAccountLockedOut", "ThornwickErrorInvalidLogonHours",
    "ThornwickErrorAccountDisabled", "AllServersDown", "XmlParserErrorBadXml", "ThornwickErrorUnspecified",
    "AuthenticationMethodNotAllowed", "ThornwickErrorOther", "ResourceUnavailable"};
// The position of an entry decides its message number, here 385 to 392, so an insertion in the
// middle renumbers everything after it.
const char *const kReconnectErrors[] = {
    "not-licensed", "not-trusted", "WorkspaceControlReconnectPartial",
    "WorkspaceControlReconnectNotSupportedOrTrusted", "CredentialsNotInitialized", "XmlParserErrorGeneric",
    "XmlParserErrorBadXml", "InternalError"};
const char *const kLaunchErrors[] = {
    "InvalidFarmSettings", "OrvexFarmSettingsUnsupported", "InvalidVelmarServer", "InvalidFarmName",
    "InvalidTcpPort", "TransportNotSupported", "InvalidRelayServerPort", "InvalidFields",
    "NoVelmarServerSpecifiedTemplate", "NoConfigurationFile", "ThornwickErrorBadCredentials",
    "ThornwickErrorCredentialsMustChange", "ThornwickErrorCredentialsExpired", "ThornwickErrorAccountLockedOut",
    "ThornwickErrorInvalidLogonHours", "ThornwickErrorAccountDisabled", "AllServersDown", "XmlParserErrorBadXml",
    "XmlParserErrorGeneric", "InternalError", "SettingUnsettableControlField", "SettingClientUnsettableControlField",
    "BadTemplate", "UnknownControlField", "AppRemoved", "NoURLMapping", "NoSecureGatewayServerPort",
    "RelayServersNotAllowed", "ThornwickErrorUnspecified", "ThornwickTRServerOverloaded", "ThornwickErrorOther"};

template <size_t N> constexpr int Count(const char *const (&)[N]) { return static_cast<int>(N); }

// Lives on the heap from the start function until the exchange ends. Post deletes it when sending
// fails, ExchangeCallback in the other case. It owns body and url because the post is given
// pointers into them.
struct Exchange {
    bool reconnect;
    void *userData;
    uint8_t *ready;
    OrvexItemCallback item;
    OrvexCompletionCallback completion;
    void *farmData;
    OrvexFarmCallback farm;
    std::string body;
    std::string url;
};

void SetText(char *out, size_t size, const char *text) {
    out[0] = '\0';
    if (text) std::snprintf(out, size, "%s", text);
}

// Ends the exchange and frees its context, so it must run once for each successful post. A null
// packet is handled like a status other than 200: the item callback gets an error record instead
// of an item.
void ExchangeCallback(void *context, HttpPacket *packet) {
    auto *x = static_cast<Exchange *>(context);
    const bool ok = packet && packet->statusCode == 200;
    std::string text;
    XmlErrorInfo error;
    std::memset(&error, 0, sizeof error);
    if (ok) {
        // The content is taken by its length, so it needs no terminator, and is converted because
        // the walks expect the local character set.
        if (packet->content) text = qz::config::Utf8ToLocalOrRaw(std::string(packet->content, packet->contentLength));
    } else {
        error.code = ORVEX_ERR_HTTP;
        if (packet) {
            SetText(error.text, sizeof error.text, packet->errorText);
            if (!x->reconnect) SetText(error.detail, sizeof error.detail, packet->errorId);
        }
    }
    // The packet dies with the handle; everything needed is copied.
    if (packet) Http_destroy(packet->http);
    if (ok) {
        if (!x->reconnect) {
            // Saved before the walk, error answers included: the next start
            // shows what the server said last.
            Appenum_SaveAppDataCache(text);
            // The walk puts NULs into the text while it reads, which is why it gets the writable
            // string itself.
            Orvex_WalkEnumeration(text.data(), x->userData, x->item, x->farmData, x->farm);
        } else {
            Orvex_WalkReconnect(text.data(), x->userData, x->item);
        }
        // A reconnect raises its flag before the completion runs, so the completion already sees
        // it set. A successful enumeration leaves the flag alone and signals its end through the
        // completion only.
        if (x->reconnect && x->ready) *x->ready = 1;
        if (x->completion) x->completion(x->userData);
    } else {
        // The error goes out before the flag is raised, so whoever sees the flag can rely on the
        // error having been delivered. No completion follows a failure.
        if (x->item) x->item(x->userData, nullptr, &error);
        if (x->ready) *x->ready = 1;
    }
    delete x;
}

// Takes ownership of x on every path: a false return means that it has been deleted and that no
// callback will use it.
bool Post(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url, const std::string &request, Exchange *x) {
    if (!url || !*url || !Apputils_AllocAnsiToUTF8orEncoded(request, url, &x->body)) {
        delete x;
        return false;
    }
    x->url = url;
    HttpHandle *http = nullptr;
    if (Http_create(thread, memoryContext, &http) != 0) {
        delete x;
        return false;
    }
    // A refused start released the handle already.
    if (Http_postForm(http, x->url.c_str(), x->body.c_str(), x, ExchangeCallback) != 0) {
        delete x;
        return false;
    }
    // From here x belongs to the callback, which may already have deleted it, so nothing may touch
    // it any more.
    return true;
}

// Runs a writer twice: the first call, without a buffer, must answer 1 and the bound, the second
// fills the buffer. The writer then reports its length plus one, so a room of 501 yields 500
// characters.
template <typename Request, typename Writer> bool Write(const Request *r, Writer writer, std::string *out) {
    size_t size = 0;
    if (writer(r, nullptr, &size) != 1 || size == 0) return false;
    std::vector<char> buf(size + 1);
    size_t room = buf.size();
    if (writer(r, buf.data(), &room) != 0) return false;
    out->assign(buf.data(), room - 1);
    return true;
}

} // namespace

extern "C" {

// Answers first plus the table index. Zero stands for an unknown, null or empty identifier, so
// first has to be above zero. With the enumeration table, "No-Server" matches index 1 and gives
// 301.
int Apputils_GetErrorResourceID(const char *id, const char *const *table, int count, int first) {
    if (!id || !*id) return 0;
    for (int i = 0; i < count; ++i)
        if (strcasecmp(id, table[i]) == 0) return first + i;
    return 0;
}

int Appenum_GetErrorResourceID(const char *id) {
    return Apputils_GetErrorResourceID(id, kEnumErrors, Count(kEnumErrors), 300);
}

// The enumeration table is asked first and wins for identifiers in both tables:
// "XmlParserErrorBadXml" gives 332 here, not 391.
int SessionRecon_GetErrorResourceID(const char *id) {
    const int m = Appenum_GetErrorResourceID(id);
    return m ? m : Apputils_GetErrorResourceID(id, kReconnectErrors, Count(kReconnectErrors), 385);
}

// The launch table has its own range from 345, so the same identifier differs by operation:
// "InvalidFields" is 352 here but 315 for an enumeration.
int Applnch_GetErrorResourceID(const char *id) {
    return Apputils_GetErrorResourceID(id, kLaunchErrors, Count(kLaunchErrors), 345);
}

} // extern "C"

// Escapes just the characters that would break a form field or be changed by its decoding; other
// bytes, UTF-8 sequences included, pass unchanged. "a b&c" becomes "a+b%26c".
std::string Apputils_ConvertForJSP(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    for (unsigned char c : utf8) {
        if (c == ' ') {
            out += '+';
        } else if (c == '%' || c == '&' || c == '+' || c == '=') {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool Apputils_AllocAnsiToUTF8orEncoded(const std::string &text, const char *url, std::string *body) {
    std::string utf8;
    if (!qz::config::HasHighBytes(text)) utf8 = text;
    else if (!qz::config::LocalToUtf8(text, &utf8)) return false;
    const size_t n = url ? std::strlen(url) : 0;
    // Only the last four characters count, so a URL with a query after ".jsp" gets the plain body.
    // The length test keeps the pointer from starting before the URL.
    if (n >= 4 && strcasecmp(url + n - 4, ".jsp") == 0) *body = "xmlDocument=" + Apputils_ConvertForJSP(utf8);
    else *body = std::move(utf8);
    return true;
}

bool Appenum_StartEnumeration(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url,
                              const AppEnumRequest *request, void *controller, uint8_t *readyFlag,
                              OrvexItemCallback item, OrvexCompletionCallback completion, void *farmData,
                              OrvexFarmCallback farm) {
    std::string text;
    // The request is written out before the Exchange is allocated, so this early return has
    // nothing to free.
    if (!request || !Write(request, Orvex_makeRequestApp, &text)) return false;
    auto *x = new Exchange{false, controller, readyFlag, item, completion, farmData, farm, {}, {}};
    return Post(thread, memoryContext, url, text, x);
}

bool SessionRecon_StartReconnect(ThrdRecord *thread, MemPoolHandle memoryContext, const char *url,
                                 const ReconnectRequest *request, void *controller, uint8_t *readyFlag,
                                 OrvexItemCallback item, OrvexCompletionCallback completion) {
    std::string text;
    if (!request || !Write(request, Orvex_makeRequestReconnectSession, &text)) return false;
    auto *x = new Exchange{true, controller, readyFlag, item, completion, nullptr, nullptr, {}, {}};
    return Post(thread, memoryContext, url, text, x);
}

std::string Appenum_AppDataCachePath(void) {
    std::string dir;
    if (!Cfgenum_AppCacheDirectory(&dir)) return {};
    return dir + "/appdata.xml";
}

bool Appenum_SaveAppDataCache(const std::string &text) {
    const std::string path = Appenum_AppDataCachePath();
    if (path.empty()) return false;
    // Whole or not at all: a reader never meets half an answer.
    const std::string temp = path + ".new";
    // Mode 0600 keeps a newly created file to its owner, O_NOFOLLOW refuses a symbolic link under
    // the temporary name, and O_TRUNC discards what an interrupted save left behind.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t off = 0; ok && off < text.size();) {
        // A write may take only part of the text, so off advances by what was accepted; zero or an
        // error ends the save.
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n <= 0) ok = false;
        else off += static_cast<size_t>(n);
    }
    // close can still report a write error, so its result is checked before the rename replaces
    // the previous answer.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// out is cleared at the start and again on a failed read, so false always comes with an empty
// string. An empty file counts as loaded.
bool Appenum_LoadAppDataCache(std::string *out) {
    const std::string path = Appenum_AppDataCachePath();
    out->clear();
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            out->clear();
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
        if (out->size() > static_cast<size_t>(HTTP_RECEIVE_LIMIT)) { // never more than an answer can be
            ::close(fd);
            out->clear();
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The items point into the local text, which is gone when this returns; callbacks have to copy
// what they keep.
bool Appenum_StartEnumerationCache(void *userData, OrvexItemCallback item, void *farmData, OrvexFarmCallback farm) {
    std::string text;
    if (!Appenum_LoadAppDataCache(&text)) return false;
    Orvex_WalkEnumeration(text.data(), userData, item, farmData, farm);
    return true;
}

std::string Orvex_ClientName(size_t limit, bool launch) {
    std::string name;
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Velmar\\YRA Client", &key) == 0) {
        char buf[263];
        uint32_t size = sizeof buf;
        if (RegQueryValueEx(key, "ClientName", nullptr, nullptr, buf, &size) == 0) {
            // The stored value may fill the buffer without a terminator, so the last byte is
            // forced to NUL.
            buf[sizeof buf - 1] = '\0';
            name = buf;
        }
        RegCloseKey(key);
    }
    // An empty registry value counts as none, and the system's name is used instead.
    if (name.empty()) {
        char buf[256] = "";
        if (launch) {
            uint32_t size = sizeof buf;
            if (VlmGetComputerName(buf, &size) != 1) buf[0] = '\0';
        } else if (::gethostname(buf, sizeof buf - 1) != 0) {
            buf[0] = '\0';
        }
        buf[sizeof buf - 1] = '\0';
        name = buf;
    }
    // limit counts bytes, not characters.
    if (name.size() > limit) name.resize(limit);
    return name;
}

std::string Orvex_ClientAddress(void) {
    char buf[64];
    int len = sizeof buf;
    if (Os_getLocalIPAddress(buf, &len) != 0) return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}
