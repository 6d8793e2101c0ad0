// Test driver for the proxy credentials dialog: a Motif program with the
// dialog wired to the proxy layer as the program wires it, that opens one
// tunnel per argument ("PROXYPORT:DESTPORT", an HTTP proxy on 127.0.0.1 with
// no credentials set) and prints "connected N" or "failed N ERROR" for each,
// and "prompt HOST:PORT" whenever the layer asks for credentials.
// The end-to-end test answers the dialog when it comes up.
#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/proxy_credentials_port.h"
#include "ui/proxy_auth_dialog.h"

#include <Xm/Xm.h>

#include <arpa/inet.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Says on standard output when the layer asks, then lets the dialog ask.
int announce(const char *host, int port, const char *label, char *user, int userSize, char *password,
             int passwordSize) {
    std::printf("prompt %s:%d\n", host, port);
    std::fflush(stdout);
    return NCSXProxyAuthPort()->ask(host, port, label, user, userSize, password, passwordSize);
}
const ProxyCredentialsPort kAnnouncingPort = {announce};

} // namespace

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "Qzcmgr", nullptr, 0, &argc, argv, nullptr, XmNmappedWhenManaged, False,
                                   XmNwidth, 10, XmNheight, 10, nullptr);
    XtRealizeWidget(top);
    NCSXProxyAuthInit(top);
    ProxySetCredentialsPort(&kAnnouncingPort);
    for (int i = 1; i < argc; ++i) {
        unsigned proxyPort = 0, destinationPort = 0;
        if (std::sscanf(argv[i], "%u:%u", &proxyPort, &destinationPort) != 2) return 2;
        ProxyCfgData proxy{};
        proxy.type = PROXY_TYPE_SECURE;
        proxy.port = static_cast<int>(proxyPort);
        proxy.timeout = 10000;
        std::snprintf(proxy.host, sizeof proxy.host, "127.0.0.1");
        SSLconfig ssl{};
        IPSTACKconstruct(&proxy, &ssl, nullptr, "");
        int h = IPSTACKsocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(destinationPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (IPSTACKconnect(h, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
            std::printf("connected %d\n", i);
        } else {
            int error = IPSTACKGetLastError();
            const char *name = ProxyErrorName(error);
            std::printf("failed %d %s\n", i, name ? name : "other");
        }
        std::fflush(stdout);
        IPSTACKclosesocket(h);
    }
    return 0;
}
