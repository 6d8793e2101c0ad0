// qzctl connect: a connection through the socket chain that the settings
// configure, copied to and from standard input and output, so that a person
// can try their proxy settings from a shell. Standard error says which
// proxy carried it. There is no display here: a proxy that wants
// credentials the settings do not hold fails instead of prompting.
#include "qzctl.h"

#include "browse/browse_settings.h"
#include "common/error_codes.h"
#include "config/ini_file.h"
#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/proxy_layer.h"
#include "platform/config_paths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qzctl connect [--conn NAME] [--password -] HOST PORT\n");
    return 2;
}

// The lines whose proxy keys apply: a saved connection's own, then the
// client-wide ones; without a connection, the client-wide section alone.
IniSection *ProxySettings(const char *connection) {
    char path[CSM_PATH_BUFFER];
    IniSection *client = LoadINIFileSection(HostCSMGetConfigPathname(path), "QZClient", 0);
    if (!connection) return client;
    IniSection *entry = LoadINIFileSection(HostCSMGetConnectionPathname(path), connection, 0);
    if (!entry) {
        if (client) FreeSection(client);
        return nullptr;
    }
    if (client) {
        oldConcatSections(entry, client);
        FreeSection(client);
    }
    return entry;
}

// One line from standard input, read a byte at a time so that what follows
// it stays for the connection.
bool ReadPasswordLine(char *out, size_t size) {
    size_t n = 0;
    for (;;) {
        char c;
        ssize_t got = read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        if (n + 1 < size) out[n++] = c;
    }
    if (n > 0 && out[n - 1] == '\r') --n;
    out[n] = 0;
    return true;
}

int FailFor(int error, const char *detail) {
    if (error >= PROXYERR_BASE && error <= PROXYERR_LAST)
        return qzctl_fail(E_PROXY_CONNERR_HOST_MISSING + (error - PROXYERR_BASE), detail);
    if (error == NETERR_HOST_NOT_FOUND) return qzctl_fail(E_SERVER_NAMELOOKUP_FAILURE, detail);
    std::string text = std::string(detail) + ": " + std::strerror(error);
    return qzctl_fail(E_SERVER_CONNECTION_FAILURE, text.c_str());
}

void SayVia(int handle) {
    int type = PROXY_TYPE_NONE, port = 0;
    char host[4096] = {0};
    if (!PROXYActiveProxy(handle, &type, host, sizeof host, &port) || type == PROXY_TYPE_NONE) {
        std::fprintf(stderr, "direct\n");
        return;
    }
    const char *kind = type == PROXY_TYPE_SECURE ? "HTTP" : type == PROXY_TYPE_SOCKS_V4 ? "SOCKS4" : "SOCKS5";
    std::fprintf(stderr, "via %s %s:%d\n", kind, host, port);
}

bool WriteAll(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Copies both ways until the peer ends the stream; the end of standard
// input half-closes the connection so that the peer sees it.
int Copy(int handle) {
    int real = IPSTACKGetRealSocket(handle);
    bool inputOpen = true;
    char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{real, POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, inputOpen ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            int got = IPSTACKrecv(handle, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return got == 0 ? 0 : 1;
            if (!WriteAll(1, buffer, static_cast<size_t>(got))) return 1;
        }
        if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(0, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                inputOpen = false;
                shutdown(real, SHUT_WR);
                continue;
            }
            for (ssize_t done = 0; done < got;) {
                int sent = IPSTACKsend(handle, buffer + done, static_cast<int>(got - done), 0);
                if (sent <= 0) return 1;
                done += sent;
            }
        }
    }
}

int Connect(int argc, char **argv) {
    const char *connection = nullptr;
    bool passwordFromInput = false;
    int k = 1;
    for (; k < argc; ++k) {
        if (std::strcmp(argv[k], "--conn") == 0 && k + 1 < argc) {
            connection = argv[++k];
        } else if (std::strcmp(argv[k], "--password") == 0 && k + 1 < argc && std::strcmp(argv[k + 1], "-") == 0) {
            passwordFromInput = true;
            ++k;
        } else {
            break;
        }
    }
    if (argc - k != 2) return Usage();
    const char *host = argv[k];
    char *end = nullptr;
    long port = std::strtol(argv[k + 1], &end, 10);
    if (!*argv[k + 1] || *end || port < 1 || port > 65535) return Usage();

    IniSection *settings = ProxySettings(connection);
    if (connection && !settings) return qzctl_fail(E_CSM_CONNECTION_NOTFOUND, connection);
    BrowseSettings browse;
    ReadBrowseSettings(settings ? settings->body : "", &browse);
    if (settings) FreeSection(settings);
    ProxyCfgData &proxy = browse.proxy;
    if (passwordFromInput) ReadPasswordLine(proxy.password, sizeof proxy.password);

    SSLconfig ssl{};
    IPSTACKconstruct(&proxy, &ssl, nullptr, browse.anchorPath.c_str());

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host, &to.sin_addr) != 1) {
        hostent *entry = IPSTACKgethostbyname(host);
        if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0])
            return qzctl_fail(E_SERVER_NAMELOOKUP_FAILURE, host);
        std::memcpy(&to.sin_addr, entry->h_addr_list[0], 4);
    }

    int handle = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle < 0) return FailFor(IPSTACKGetLastError(), "socket");
    if (IPSTACKconnect(handle, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        int error = IPSTACKGetLastError();
        IPSTACKclosesocket(handle);
        return FailFor(error, host);
    }
    SayVia(handle);
    int rc = Copy(handle);
    IPSTACKclosesocket(handle);
    return rc;
}

QzctlCommand g_connect("connect", "connect [--conn NAME] [--password -] HOST PORT", Connect);

} // namespace
