// State shared by the socket and packet levels of the UDP browse module.
// Internal to the module: other code goes through udp_browse.h.
#pragma once

#include "browse/browse_module.h"
#include "net/ipstack.h"

#include <netinet/in.h>
#include <vector>

namespace udpstate {

enum AddressFlag : uint8_t { kUsable = 0, kUnusable = 1, kMarker = 2 };

struct BrowserEntry {
    char name[BROWSE_ADDRESS_SIZE] = {};
    AddressFlag flag = kUnusable;
    sockaddr_in address{};
    std::vector<sockaddr_in> roundRobin;   // set when the name has several addresses
};

struct LocalInterface {
    sockaddr_in address{};     // the interface address with the module's own port
    sockaddr_in broadcast{};
};

extern const VlmAsockCallTable *asock;
extern BrowserEntry browsers[BROWSE_ADDRESS_COUNT];
extern std::vector<LocalInterface> locals;
extern uint32_t openFlags;           // BROWSE_OPEN_ALTERNATE_ADDRESS
extern int proxyType;
extern int proxyTimeout;

uint16_t serverPort();               // network order
void pump();

} // namespace udpstate
