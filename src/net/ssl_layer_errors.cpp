// How SSL and chain failures are shown: the network error number becomes a
// client code, the client code a message, and the SSL library's own details
// fill the message's places.
#include "net/ssl_layer_impl.h"

#include "common/error_codes.h"
#include "platform/report.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace qz::net::ssl;

namespace {

std::string g_details[4];
bool g_haveDetail[4] = {false, false, false, false};

// The message text with each "%s" replaced by the next detail (an empty text
// when there is none); any other "%" is kept as written.
std::string Fill(const char *text) {
    std::string out;
    int next = 0;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < 4 && g_haveDetail[next]) out += g_details[next];
            ++next;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

} // namespace

extern "C" {

void SslErrorSetParameters(const char *text1, const char *text2, const char *text3, const char *text4) {
    const char *texts[4] = {text1, text2, text3, text4};
    for (int i = 0; i < 4; ++i) {
        g_haveDetail[i] = texts[i] != nullptr;
        g_details[i] = texts[i] ? std::string(texts[i]).substr(0, 1023) : std::string();
    }
}

void SslErrorFetchDetails(void **table) {
    auto detail = Slot<SslErrorDetailFn>(table, SSL_SLOT_ERROR_DETAIL);
    if (!detail) return;
    const char *t[4];
    for (int i = 0; i < 4; ++i) t[i] = detail(i + 1);
    SslErrorSetParameters(t[0], t[1], t[2], t[3]);
}

const char *SslErrorGetParameter(int index) {
    if (index < 1 || index > 4 || !g_haveDetail[index - 1]) return nullptr;
    return g_details[index - 1].c_str();
}

int SSLErrorToClientCode(int code) {
    if (code >= 1000000 && code <= 1099999) return code - 998800;
    if (code >= 1100000 && code <= 1100004) return code - 1100000 + 1300;
    if (code >= 1200000 && code <= 1200025) return code - 1200000 + 1400;
    return code;
}

int SSLClientCodeToErrorIndex(int client) {
    switch (client) {
    case 1034: return E_BR_ERROR_IO_ERROR;
    case 1071: return E_CSM_NO_MASTER_BROWSER;
    case 1272: return E_SSLSDK_FAILED_TO_LOAD_ANY_CERTIFICATES;
    case 1273: return E_SSLSDK_FAILED_TO_LOAD_ALL_CERTIFICATES;
    default: break;
    }
    if (client >= 1201 && client <= 1274) return E_SSLSDK_RENEGOTIATE + (client - 1201);
    if (client >= 1300 && client <= 1304) return E_SSL_CONNREFUSED + (client - 1300);
    if (client >= 1400 && client <= 1425) return E_PROXY_CONNERR_HOST_MISSING + (client - 1400);
    return 0;
}

int SSLErrorDialogue(int code, int flags) {
    const bool library = code >= 1000000 && code <= 1099999;
    const int client = SSLErrorToClientCode(code);
    const int index = SSLClientCodeToErrorIndex(client);
    if (index == 0) return 0;
    const int buttons = flags & (REPORT_OK | REPORT_CANCEL) ? flags & (REPORT_OK | REPORT_CANCEL) : REPORT_OK;
    if (library) {
        std::string text = Fill(host_error_getstring(index));
        host_error(E_SSL_GENERIC, buttons, text.c_str(), nullptr);
    } else {
        host_error(index, buttons, SslErrorGetParameter(1), SslErrorGetParameter(2));
    }
    return 1;
}

int displaySSLError(int code) { return SSLErrorDialogue(code, 2); }

void showSSLError(void **table, int result) {
    SslErrorFetchDetails(table);
    if (displaySSLError(1000000 + result)) return;
    // A result without a message of its own is still shown, never dropped.
    char text[64];
    std::snprintf(text, sizeof text, "SSL error %d", result);
    host_error(E_SSL_GENERIC, REPORT_OK, text, nullptr);
}

} // extern "C"
