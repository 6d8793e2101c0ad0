// The browse front end: settings in, module opened, list out.
#include "browse/enumerate_servers.h"

#include "browse/browse_module.h"
#include "browse/browse_settings.h"
#include "browse/http_browse.h"
#include "browse/udp_browse.h"
#include "common/error_codes.h"
#include "config/glyphconv_abi.h"
#include "net/ssl_layer.h"
#include "platform/registry.h"

#include <cstring>
#include <vector>

extern "C" {
int connectionBrowserProtocol = -1;
char connectionServLoc[65] = "";
int connectionProxyType = 0;
char connectionProxyHost[4096] = "";
int connectionProxyPort = 0;
char connectionProxyUsername[64] = "";
char connectionProxyPassword[64] = "";
bool G_fEnumAppsOnly = false;
}

namespace {

std::vector<char> g_result;

const char kEmptyList[2] = {0, 0};

// A UTF-16LE list in the local encoding. The local text can be longer than
// the UTF-16 one (three bytes from two), so the list is converted in a
// buffer with room to grow.
bool unicodeListToLocal(const uint8_t *data, uint32_t size, std::vector<char> *out) {
    std::vector<char> buffer(static_cast<size_t>(size) * 2 + 4, 0);
    std::memcpy(buffer.data(), data, size);
    size_t capacity = buffer.size();
    if (!StringListFromUnicodeToLocal(buffer.data(), &capacity)) return false;
    if (capacity > buffer.size()) return false;
    buffer.resize(capacity);
    // The converted list must still end with an empty name.
    if (buffer.empty() || buffer.back() != 0) buffer.push_back(0);
    if (buffer.size() < 2 || buffer[buffer.size() - 2] != 0) buffer.push_back(0);
    *out = std::move(buffer);
    return true;
}

// A UTF-8 list (the HTTP module's) in the local encoding, name by name.
bool utf8ListToLocal(const uint8_t *data, uint32_t size, std::vector<char> *out) {
    out->clear();
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    while (p < end && *p) {
        size_t n = strnlen(p, static_cast<size_t>(end - p));
        if (p + n >= end) return false;
        std::vector<char> local(StringToCurrentEncodingCapacity(n) + 8, 0);
        size_t capacity = local.size();
        if (!StringFromUTF8ToLocal(p, local.data(), &capacity)) return false;
        size_t length = strnlen(local.data(), local.size());
        out->insert(out->end(), local.data(), local.data() + length);
        out->push_back(0);
        p += n + 1;
    }
    out->push_back(0);
    if (out->size() < 2) out->push_back(0);
    return true;
}

} // namespace

extern "C" {

void EnumerateServersReset(void) { g_result.clear(); }

int EnumerateServers(const char *section, char **result, void *, void *, void *) {
    if (result) *result = nullptr;
    if (!section || !result) return 3;

    BrowseSettings settings;
    // An empty CA entry leaves no list: SSL never goes on with a wider trust.
    if (ReadBrowseSettings(section, &settings) == 1001 && settings.ssl.useSSL == 1) return 1001;
    settings.open.proxy = &settings.proxy;
    settings.open.ssl = &settings.ssl;
    settings.open.anchorPath = settings.anchorPath.c_str();

    BrowseLoadRecord load{};
    load.registry = g_pLibMgrCallTable;
    int rc = settings.udp ? UDPLoad(&load) : HTTPLoad(&load);
    if (rc != 0) return rc;
    uint16_t status = 0;
    rc = load.table->open(load.state, &settings.open, &status);
    if (rc != 0) return rc;
    G_fMasterAddress = 0;

    BrowseEnumRequest request{};
    request.enumType = 2;
    request.enumFlags = G_fEnumAppsOnly ? BROWSE_ENUM_APPS : BROWSE_ENUM_SERVERS;
    request.flags = BROWSE_REQUEST_UNICODE;
    rc = load.table->enumerate(load.state, &request, &status);

    std::vector<char> list;
    if (rc == 0) {
        if (!request.buffer || request.size == 0) {
            list.assign(kEmptyList, kEmptyList + sizeof kEmptyList);
        } else if (request.flags & BROWSE_REQUEST_UNICODE) {
            if (!unicodeListToLocal(request.buffer, request.size, &list)) rc = 1000;
        } else if (!settings.udp) {
            if (!utf8ListToLocal(request.buffer, request.size, &list)) rc = 1000;
        } else {
            list.assign(request.buffer, request.buffer + request.size);
        }
    }
    // Give the buffer back and close on every path, so a failed browse leaks
    // neither the socket nor the address lists.
    if (request.buffer) load.table->freeBuffer(load.state, &request, &status);
    int closed = load.table->close(load.state, nullptr, &status);
    if (rc != 0) return rc;

    g_result = std::move(list);
    *result = g_result.data();
    return closed;
}

int translateBrowserError(int code) {
    switch (code) {
    case 1: return E_BR_ERROR_INVALID_HEADER;
    case 2: return E_BR_ERROR_INVALID_COMMAND;
    case 3: return E_BR_ERROR_INVALID_PARAMETER;
    case 4: return E_BR_ERROR_NOT_ENOUGH_MEMORY;
    case 5: return E_BR_ERROR_IO_ERROR;
    case 6: return E_BR_ERROR_READ_TIMEOUT;
    case 14: return E_BR_ERROR_DATABASE_LOCATE;
    case 16: return E_BR_ERROR_INVALID_REPLY;
    case 17: return E_BR_ERROR_INVALID_SEQUENCE;
    case 18: return E_BR_ERROR_APPLICATION_LOCATE;
    case 19: return E_BR_ERROR_NO_MASTER;
    case 22: return E_BR_ERROR_IPX_NOT_AVAILABLE;
    case 23: return E_BR_ERROR_TCP_NOT_AVAILABLE;
    case 24: return E_BR_ERROR_NETBIOS_NOT_AVAILABLE;
    case 26: return E_BR_ERROR_OUT_OF_LICENSES;
    case 27: return E_BR_ERROR_NO_WINSTATIONS_AVAILABLE;
    case 33: return E_BR_ERROR_SERVERS_OVERLOADED;
    case 34: return E_BR_ERROR_APPLICATION_DISABLED;
    case 35: return E_BR_ERROR_ALTADDRESS_NOT_DEFINED;
    case 36: return E_BR_ERROR_OMX_UNKNOWN_ERROR;
    case 37: return E_BR_ERROR_HOST_UNREACHABLE;
    case 48: return E_BR_ERROR_XML_INVALID_RESPONSE;
    case 49: return E_BR_ERROR_XML_UNSPECIFIED;
    case 50: return E_BR_ERROR_XML_VERSION_MISMATCH;
    case 51: return E_BR_ERROR_XML_BAD_REQUEST;
    case 52: return E_BR_ERROR_XML_PARSER_ERROR;
    default: return code;
    }
}

int BrowseResultToErrorCode(int code) {
    if (code == 0) return 0;
    if (code >= 1 && code <= 52) {
        int translated = translateBrowserError(code);
        // A browser number without a row of its own has no text to show.
        return translated != code ? translated : E_INTERNAL_ERROR;
    }
    switch (code) {
    case 1001: return E_BR_ERROR_NOT_ENOUGH_MEMORY;
    case 1034: return E_BR_ERROR_IO_ERROR;
    case 1071: return E_CSM_NO_MASTER_BROWSER;
    case 1072:
    case 1073: return E_BR_ERROR_TCP_NOT_AVAILABLE;
    case 1110: return E_SERVER_CONNECTION_FAILURE;
    case 1111: return E_SERVER_NAMELOOKUP_FAILURE;
    default: break;
    }
    // The SSL and proxy rows of the error display; an SSL result without a
    // row of its own still shows as an SSL error.
    int index = SSLClientCodeToErrorIndex(code);
    if (index) return index;
    if (code >= 1200 && code <= 1299) return E_SSL_GENERIC;
    return E_INTERNAL_ERROR;
}

} // extern "C"
