/*
 * Checks how a chain of socket layers routes calls, which downstream table the proxy layer
 * connects through, and how proxy results become error numbers and names. The layer tests build
 * their chains by hand, each layer pointing to the one below, and read the route of a call from a
 * shared trace and from return values. That trace has to be cleared before each call that is
 * compared with it. The proxy test works on process-wide state, so it resets that state before and
 * after itself.
 */
#include "net/ipstack.h"
#include "net/net_results.h"
#include "net/proxy_layer.h"
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Each fake slot below appends a fragment ending in a semicolon, so one string comparison checks
// both which layers ran and in what order.
std::string g_trace;

int bottomConnect(SocketLayer *, int handle, const sockaddr *, int) {
    g_trace += "bottom:" + std::to_string(handle) + ";";
    return 7;
}
int bottomSend(SocketLayer *, int, const void *, int length, int) {
    g_trace += "bottom-send;";
    return length;
}
// Raising the handle by one proves that the lower layer receives what this override passes on, not
// the caller's original arguments.
int middleConnect(SocketLayer *layer, int handle, const sockaddr *a, int n) {
    g_trace += "middle;";
    return SocketLayerConnect(layer->next, handle + 1, a, n);
}

// These initialisers are positional: connect is the third member and send the fifth. A slot
// inserted in the type shifts them all.
const SocketLayerType kBottom = {"bottom", nullptr, bottomConnect, nullptr, bottomSend, nullptr, nullptr,
                                 nullptr,  nullptr, nullptr,       nullptr, nullptr,    nullptr};
const SocketLayerType kMiddle = {"middle", nullptr, middleConnect, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,  nullptr, nullptr,       nullptr, nullptr, nullptr};
const SocketLayerType kEmpty = {"empty", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The two connect functions add different bases to the handle, so a result names both the table
// used and the handle it got: 101 is this one with handle 1, 201 the other.
int tableConnect(int handle, const sockaddr *, int) { return 100 + handle; }
int otherConnect(int handle, const sockaddr *, int) { return 200 + handle; }

} // namespace

TEST(SocketLayer, UnfilledSlotsPassDownAndOverridesSeeTheLayerBelow) {
    SocketLayer bottom{&kBottom, nullptr};
    SocketLayer middle{&kMiddle, &bottom};
    SocketLayer top{&kEmpty, &middle};
    g_trace.clear();
    // Handle 3 enters at the top, whose empty slot passes it on; the middle layer makes it 4, and
    // the bottom layer's 7 comes back unchanged.
    EXPECT_EQ(SocketLayerConnect(&top, 3, nullptr, 0), 7);
    EXPECT_EQ(g_trace, "middle;bottom:4;");
    g_trace.clear();
    // The middle layer has no send slot, so it leaves no fragment in the trace.
    EXPECT_EQ(SocketLayerSend(&top, 3, "abc", 3, 0), 3);
    EXPECT_EQ(g_trace, "bottom-send;");

    // Nobody below provides bind or a lookup: the answers of an unknown handle.
    errno = 0;
    EXPECT_EQ(SocketLayerBind(&top, 3, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOTSOCK);
    EXPECT_EQ(SocketLayerGetHostByName(&top, "x"), nullptr);
    EXPECT_EQ(SocketLayerGetRealSocket(&top, 9), 9);
    EXPECT_EQ(SocketLayerFakeOrReal(&top, "\0\0\0\x81"), nullptr);
}

TEST(SocketLayer, TableLayerCallsTheTablesSlots) {
    SocketInterface table;
    clearSocketInterface(&table);
    table.connect = tableConnect;
    SocketTableLayer bottom;
    SocketTableLayerInit(&bottom, &table);
    SocketLayer top{&kEmpty, &bottom.layer};
    EXPECT_EQ(SocketLayerConnect(&top, 5, nullptr, 0), 105);
    errno = 0;
    // An empty slot in the table gives the same answer as a chain that ends without a provider.
    EXPECT_EQ(SocketLayerSend(&top, 5, "a", 1, 0), -1);
    EXPECT_EQ(errno, ENOTSOCK);
}

// The chain hands the proxy layer its downstream table after configuring it;
// that table must be the one used, and a reconfiguration takes a new one.
TEST(ProxyLayerDownstream, TheTableGivenAfterEachConfigurationIsUsed) {
    NetLayersReset();
    ProxyCfgData direct{};
    direct.type = PROXY_TYPE_NONE;
    ASSERT_EQ(PROXYSetCfg(&direct), 0);
    SocketInterface table;
    getBaseSocketInterface(&table);
    table.connect = tableConnect;
    ASSERT_EQ(PROXYSetDownstream(&table), 0);
    EXPECT_EQ(PROXYconnect(1, nullptr, 0), 101);

    SocketInterface other = table;
    other.connect = otherConnect;
    PROXYSetDownstream(&other);
    EXPECT_EQ(PROXYconnect(1, nullptr, 0), 101) << "a second table before the next configuration is ignored";

    ASSERT_EQ(PROXYSetCfg(&direct), 0);
    PROXYSetDownstream(&other);
    EXPECT_EQ(PROXYconnect(1, nullptr, 0), 201);

    ProxyCfgData out{};
    PROXYGetCfg(&out);
    // The configuration never set a time-out, yet it reads back as 30000.
    EXPECT_EQ(out.timeout, 30000);
    NetLayersReset();
}

TEST(NetResults, ProxyResultsMapToTheirErrorNumbersAndNames) {
    struct Case { int result; int error; const char *name; };
    const Case cases[] = {
        {PROXYRES_NO_MEMORY, 1200002, "E_PROXY_CONNERR_ALLOC_FAILURE"},
        {PROXYRES_NO_PROXY_HOST, 1200000, "E_PROXY_CONNERR_HOST_MISSING"},
        {PROXYRES_UNKNOWN_TYPE, 1200013, "E_PROXY_CONNERR_INTERNAL_ERROR"},
        {PROXYRES_AUTH_FAILED, 1200009, "E_PROXY_CONNERR_AUTH_FAILED"},
        {PROXYRES_SCRIPT_FETCH_FAILED, 1200021, "E_PROXY_DTCTERR_SCRIPT_GENERAL_FAILURE"},
        {PROXYRES_PROXY_REFUSED, 1200011, "E_PROXY_CONNERR_PROXY_REFUSED"},
        {PROXYRES_SCRIPT_BAD_RESULT, 1200025, "E_PROXY_DTCTERR_SCRIPT_BAD_RESULT"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProxyResultToProxyError(c.result), c.error) << c.result;
        EXPECT_STREQ(ProxyErrorName(c.error), c.name);
    }
    EXPECT_EQ(ProxyResultToProxyError(0), 0);
    // A result without a mapping of its own falls back to the internal error, while 0 stays 0.
    EXPECT_EQ(ProxyResultToProxyError(99), PROXYERR_INTERNAL_ERROR);
    EXPECT_EQ(ProxyErrorName(1200026), nullptr);
}
