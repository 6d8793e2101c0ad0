// The credentials prompt and the credentials kept per proxy.
#include "net/proxy_credentials_port.h"
#include "net/proxy_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Asks for proxy credentials through an installed prompt table and keeps a user and password per
// proxy in process memory. ProxyGetUserNameAndPassword writes the prompt's answer to the ProxyDesc
// only; the kept map changes through ProxyRememberCredentials and ProxyForgetAllCredentials.
// Neither the table pointer nor the map is locked.
const ProxyCredentialsPort *g_port = nullptr;

struct Kept {
    std::string user, password;
};
std::map<std::string, Kept> g_kept;

std::string key(const char *host, uint16_t port) { return std::string(host ? host : "") + ":" + std::to_string(port); }

void wipe(std::string &s) {
    // Volatile writes keep the compiler from dropping stores to text that is not read again; they
    // must come before clear, which sets the size to zero.
    volatile char *p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

void setText(char **field, const char *text) {
    // The old text is freed first, so text must not point into it; empty text leaves the field
    // null.
    std::free(*field);
    *field = text && *text ? strdup(text) : nullptr;
}

} // namespace

extern "C" {

void ProxySetCredentialsPort(const ProxyCredentialsPort *port) { g_port = port; }

int ProxyAuthDialog(const char *host, int port, const char *label, char *user, int userSize, char *password,
                    int passwordSize) {
    if (!g_port || !g_port->ask) return 0;
    return g_port->ask(host ? host : "", port, label ? label : "", user, userSize, password, passwordSize) == 1 ? 1
                                                                                                                 : 0;
}

} // extern "C"

void ProxyRememberCredentials(const char *host, uint16_t port, const char *user, const char *password) {
    Kept &k = g_kept[key(host, port)];
    wipe(k.password);
    k.user = user ? user : "";
    k.password = password ? password : "";
}

bool ProxyRecallCredentials(const char *host, uint16_t port, std::string *user, std::string *password) {
    auto it = g_kept.find(key(host, port));
    // An entry without a user counts as missing, and the outputs stay untouched.
    if (it == g_kept.end() || it->second.user.empty()) return false;
    *user = it->second.user;
    *password = it->second.password;
    return true;
}

void ProxyForgetAllCredentials() {
    for (auto &entry : g_kept) wipe(entry.second.password);
    g_kept.clear();
}

int ProxyGetUserNameAndPassword(ProxyDesc *proxy, const char *label) {
    // 11 equals PROXYRES_AUTH_FAILED and also answers a cancelled or impossible prompt.
    if (!proxy) return 11;
    char user[64] = {0}, password[64] = {0};
    std::snprintf(user, sizeof user, "%s", proxy->userName ? proxy->userName : "");
    std::snprintf(password, sizeof password, "%s", proxy->password ? proxy->password : "");
    int ok = ProxyAuthDialog(proxy->host, proxy->port, label, user, sizeof user, password, sizeof password);
    int answer = 11;
    if (ok == 1) {
        // A field the user leaves empty keeps the descriptor's present value.
        if (user[0]) setText(&proxy->userName, user);
        if (password[0]) setText(&proxy->password, password);
        answer = 0;
    }
    // Reached after OK and cancel alike, so the password copy does not linger on the stack.
    volatile char *p = password;
    for (size_t i = 0; i < sizeof password; ++i) p[i] = 0;
    return answer;
}
