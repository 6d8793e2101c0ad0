// The interface list is built once per process, so every check runs in a
// child with a network namespace of its own: nothing here touches the
// machine's interfaces or sends anything.
#include "platform/host.h"

#include "platform/memory.h"
#include "support/temp_dir.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <string>

using qztest::TempDir;
using qztest::RunCheckInChild;

namespace {

// A check in the child can only hand back a string, so a skip travels in it as a prefix;
// checkChild looks for this text at the start, and any other non-empty string counts as a failure.
const char *kSkip = "SKIP: ";

// Enters a new network namespace and runs `commands` as an ip batch.
std::string enterNamespace(const std::string &commands) {
    // unshare moves the calling process itself, so this must run in the child, before the list is
    // first built. The shell started by std::system below inherits the new namespace, which is why
    // ip changes that one.
    if (unshare(CLONE_NEWNET) != 0) return std::string(kSkip) + "no network namespace here";
    TempDir tmp;
    tmp.writeFile("batch", commands);
    std::string cmd = "ip -batch " + tmp / "batch" + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::string(kSkip) + "ip could not set up the namespace";
    return "";
}

std::string addressText(const sockaddr_in &a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

void checkChild(const std::string &result) {
    // GTEST_SKIP returns from this helper, not from the test, so callers make it their last
    // statement.
    if (result.rfind(kSkip, 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}

TEST(HostIfInfo, KeepsUpNonLoopbackInterfacesOnce) {
    // "brd +" derives the broadcast address from the prefix: with /24 the last byte 7 becomes 255,
    // the value compared below.
    std::string batch = "link set lo up\n"
                        "link add v0 type veth peer name v1\n"
                        "addr add 198.51.100.7/24 brd + dev v0\n"
                        "addr add 203.0.113.9/24 dev v1\n" // v1 stays down
                        "link set v0 up\n"
                        "link add w0 type veth peer name w1\n"
                        "addr add 192.0.2.5/24 dev w0\n"
                        "link set w0 up\n";
    // Enough aliases that the first 1024-byte answer is too short.
    for (int i = 1; i <= 40; ++i)
        batch += "addr add 198.51.100." + std::to_string(100 + i) + "/24 dev v0 label v0:" + std::to_string(i) + "\n";
    checkChild(RunCheckInChild([&]() -> std::string {
        if (std::string e = enterNamespace(batch); !e.empty()) return e;
        Mem_load(nullptr);
        IfInfo *list = GetIfInfo();
        if (!list) return "no interfaces listed";
        std::string seen;
        // lo, v1, w1 and the 40 aliases of v0 must all be missing, so the text holds two entries,
        // v0 before w0.
        for (IfInfo *i = list; i; i = i->next) seen += std::string(i->name) + "=" + addressText(i->address) + " ";
        if (seen != "v0=198.51.100.7 w0=192.0.2.5 ") return "listed: " + seen;
        if (!(list->flags & IFF_BROADCAST)) return "broadcast flag lost";
        if (addressText(list->broadcast) != "198.51.100.255") return "broadcast " + addressText(list->broadcast);
        if (GetIfInfo() != list) return "the list was built again";
        return "";
    }));
}

TEST(HostIfInfo, LocalAddressLengthRules) {
    std::string batch = "link add v0 type veth peer name v1\n"
                        "addr add 198.51.100.7/24 dev v0\n"
                        "link set v0 up\n";
    checkChild(RunCheckInChild([&]() -> std::string {
        if (std::string e = enterNamespace(batch); !e.empty()) return e;
        Mem_load(nullptr);
        unsigned char raw[8] = {};
        int rawLen = 0;
        // rawLen starts at 0, so a 4 must come from the call; the bytes are in network order, 198
        // first.
        if (!GetLocalIPAddress(raw, &rawLen) || rawLen != 4) return "GetLocalIPAddress failed";
        if (raw[0] != 198 || raw[1] != 51 || raw[2] != 100 || raw[3] != 7) return "wrong raw address";

        // "198.51.100.7" needs 13 bytes with its NUL.
        char buf[32] = "untouched";
        // len goes in as the buffer's size and comes back as the size needed: 12 is refused with
        // code 4 and becomes 13, and the text stays untouched.
        int len = 12;
        if (Os_getLocalIPAddress(buf, &len) != 4 || len != 13) return "short buffer not refused";
        if (std::strcmp(buf, "untouched") != 0) return "short buffer was written";
        len = 13;
        if (Os_getLocalIPAddress(buf, &len) != 0 || len != 13) return "exact buffer refused";
        if (std::strcmp(buf, "198.51.100.7") != 0) return std::string("text ") + buf;
        len = 100;
        // A null buffer gets code 4 and the needed length even when len claims 100, so a caller
        // can ask for the size first.
        if (Os_getLocalIPAddress(nullptr, &len) != 4 || len != 13) return "no buffer: length not given";
        return "";
    }));
}

TEST(HostIfInfo, NoAddressWithOnlyLoopback) {
    checkChild(RunCheckInChild([]() -> std::string {
        if (std::string e = enterNamespace("link set lo up\n"); !e.empty()) return e;
        Mem_load(nullptr);
        if (GetIfInfo() != nullptr) return "loopback was listed";
        unsigned char raw[4];
        int rawLen = 0;
        if (GetLocalIPAddress(raw, &rawLen)) return "an address without interfaces";
        char buf[32];
        int len = sizeof buf;
        // 32 bytes are ample, so code 1 means no address, distinct from the 4 for a short buffer.
        if (Os_getLocalIPAddress(buf, &len) != 1) return "expected 1 without an address";
        return "";
    }));
}

} // namespace
