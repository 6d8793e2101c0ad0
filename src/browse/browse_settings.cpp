// Reading a connection's browse, proxy and SSL settings from its section.
//
// The keys are read straight from the section body with the section reader.
// The in-memory reader's current section is left alone: the body belongs to
// the caller and is freed after the browse, and later readers must not be
// left pointing at it.
#include "browse/browse_settings.h"

#include "browse/enumerate_servers.h"
#include "config/profile_section.h"
#include "platform/csm_config.h"
#include "proxycfg/proxy_sources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The buffer starts zeroed and size is passed on as its capacity, so a longer value is bounded by
// size; callers pass 256 for CA names and BROWSE_ADDRESS_SIZE for addresses.
std::string readText(const char *section, const char *key, const char *def, int size = 4096) {
    std::vector<char> out(static_cast<size_t>(size), 0);
    bGetPrivateProfileString(section, key, def, out.data(), size);
    return std::string(out.data());
}

// snprintf writes at most size - 1 characters and a terminator, so an overlong setting is
// shortened rather than spilling into the next field.
void copyCut(char *out, size_t size, const std::string &text) {
    std::snprintf(out, size, "%s", text.c_str());
}

// Case is ignored, and a missing or unknown name gives 2, the same as the empty default that
// readSSL passes.
int cipherFromName(const std::string &name) {
    if (strcasecmp(name.c_str(), "COM") == 0) return 0;
    if (strcasecmp(name.c_str(), "GOV") == 0) return 1;
    return 2;
}

int protocolFromName(const std::string &name) {
    if (strcasecmp(name.c_str(), "ssl") == 0) return 1;
    if (strcasecmp(name.c_str(), "tls") == 0) return 2;
    return 3;
}

// Starts from a cleared SSLconfig, so nothing survives from an earlier read. Apart from the CA
// list, a bad value falls back to a default and does not fail the read.
int readSSL(const char *section, BrowseSettings *settings) {
    SSLconfig &ssl = settings->ssl;
    ssl = SSLconfig{};
    ssl.useSSL = bGetPrivateProfileBool(section, "SSLEnable", false) ? 1 : 0;
    std::string relay = readText(section, "SSLProxyHost", "*");
    ssl.relayPort = 443;
    // The port follows the first colon. "relay:8443" gives host "relay" and port 8443; "relay:0"
    // or "relay:70000" keeps 443, and the colon part is cut from the host either way.
    size_t colon = relay.find(':');
    if (colon != std::string::npos) {
        long port = std::strtol(relay.c_str() + colon + 1, nullptr, 10);
        if (port > 0 && port <= 65535) ssl.relayPort = static_cast<uint16_t>(port);
        relay.resize(colon);
    }
    copyCut(ssl.relayHost, sizeof ssl.relayHost, relay);
    copyCut(ssl.commonName, sizeof ssl.commonName, readText(section, "SSLCommonName", ""));
    ssl.cipherSuite = cipherFromName(readText(section, "SSLCiphers", ""));
    ssl.protocolVersion = protocolFromName(readText(section, "SecureChannelProtocol", "detect"));
    copyCut(ssl.userName, sizeof ssl.userName, readText(section, "AUTHUserName", ""));
    copyCut(ssl.password, sizeof ssl.password, readText(section, "AUTHPassword", ""));
    ssl.revocationPolicy = 0;

    // The count is held to 0 to 65535 because ssl.caCount has 16 bits. The keys run from
    // SSLCACert0 to SSLCACert(count - 1).
    int count = bGetPrivateProfileInt(section, "SSLNoCACerts", 0);
    if (count < 0) count = 0;
    if (count > 65535) count = 65535;
    settings->caNames.clear();
    for (int i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", "SSLCACert", i);
        std::string name = readText(section, key, "", 256);
        // One empty entry drops the names already read, so the caller sees a full list or none.
        // The size test at the end then differs from count and gives 1001.
        if (name.empty()) {
            settings->caNames.clear();
            break;
        }
        settings->caNames.push_back(name);
    }
    // The pointers are taken only once caNames is complete, since a later push_back could move the
    // strings. They point into this settings object, so it must outlive the use of ssl.caNames,
    // and a copy would still point at the original's strings.
    settings->caPointers.clear();
    for (auto &name : settings->caNames) settings->caPointers.push_back(name.data());
    ssl.caCount = static_cast<uint16_t>(settings->caNames.size());
    ssl.caNames = settings->caPointers.empty() ? nullptr : settings->caPointers.data();
    return static_cast<int>(settings->caNames.size()) == count ? 0 : 1001;
}

} // namespace

int ReadBrowseSettings(const char *section, BrowseSettings *settings) {
    BrowseOpenParams &open = settings->open;
    open = BrowseOpenParams{};

    // The dialog's 1 or 16 wins over the key. Otherwise the comparison is exact: "UDP" selects
    // UDP, while "udp" or any other text selects HTTP.
    std::string protocol = readText(section, "BrowserProtocol", "UDP");
    if (connectionBrowserProtocol == 1 || connectionBrowserProtocol == 16)
        settings->udp = connectionBrowserProtocol == 1;
    else
        settings->udp = protocol == "UDP";

    // One reader of the proxy keys for every part of the program.
    ProxyCfgDataSectionParse(&settings->proxy, PROXY_TYPE_NONE, section);
    // The result is held until the end, so the remaining settings are filled even on 1001;
    // EnumerateServers gives up on that code only when SSL is on.
    int rc = readSSL(section, settings);
    ProxyCfgData &proxy = settings->proxy;
    // The overrides come after the section has been parsed, or the parse would overwrite them.
    // Each field is replaced on its own, so a host from the dialog can go with a port from the
    // section.
    if (connectionProxyType != 0) proxy.type = connectionProxyType;
    if (connectionProxyHost[0]) copyCut(proxy.host, sizeof proxy.host, connectionProxyHost);
    if (connectionProxyPort != 0) proxy.port = connectionProxyPort;
    if (connectionProxyUsername[0]) copyCut(proxy.userName, sizeof proxy.userName, connectionProxyUsername);
    if (connectionProxyPassword[0]) copyCut(proxy.password, sizeof proxy.password, connectionProxyPassword);

    const char *base = settings->udp ? "TcpBrowserAddress" : "HttpBrowserAddress";
    // A short DNS alias that a site points at its browse server.
    const char *primaryDefault = settings->udp ? "" : "qzbrowse";
    // An address from the dialog replaces the whole list: slots 1 to 14 stay empty from the reset
    // above.
    if (connectionServLoc[0]) {
        copyCut(open.primary, sizeof open.primary, connectionServLoc);
        copyCut(open.addresses[0], sizeof open.addresses[0], connectionServLoc);
    } else {
        std::string primary = readText(section, base, primaryDefault, BROWSE_ADDRESS_SIZE);
        copyCut(open.primary, sizeof open.primary, primary);
        copyCut(open.addresses[0], sizeof open.addresses[0], primary);
        // Without a primary address UDP skips the numbered keys, while HTTP reads them regardless.
        // The numbers start at 2, so key 2 fills addresses[1] and key 15 fills addresses[14].
        if (!settings->udp || !primary.empty()) {
            for (int i = 2; i <= BROWSE_ADDRESS_COUNT; ++i) {
                char key[64];
                std::snprintf(key, sizeof key, "%s%d", base, i);
                copyCut(open.addresses[i - 1], sizeof open.addresses[i - 1],
                        readText(section, key, "", BROWSE_ADDRESS_SIZE));
            }
        }
    }

    // Only bit 0 counts: 1 and 3 turn the flag on, 2 leaves it off.
    open.flags = (bGetPrivateProfileInt(section, "UseAlternateAddress", 0) & 1) ? uint32_t{BROWSE_OPEN_ALTERNATE_ADDRESS} : 0u;
    int retry = bGetPrivateProfileInt(section, "BrowserRetry", 3);
    int timeout = bGetPrivateProfileInt(section, "BrowserTimeout", 1000);
    // The module's fields are 16 bits: keep the values inside them rather than wrap.
    open.requestRetry = static_cast<uint16_t>(retry < 1 ? 1 : (retry > 10 ? 10 : retry));
    // For example, 70000 becomes 65535, where a plain cast would give 4464. A 0 passes through
    // here, and the HTTP module's open turns it into 1000.
    open.readTimeout = static_cast<uint16_t>(timeout < 0 ? 0 : (timeout > 65535 ? 65535 : timeout));

    const char *root = CSMconfig.installationRoot ? CSMconfig.installationRoot : "";
    // The text is kept in settings because open.anchorPath is a bare pointer, which
    // EnumerateServers sets to this string after the call.
    settings->anchorPath = std::string(root) + "/xxx";
    return rc;
}
