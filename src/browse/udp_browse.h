// The UDP browse module: finds the master browser of a server farm (by the
// configured browser addresses in groups of five, then by broadcast) and asks
// it for the list of servers or published applications.
//
// Contract: one browse at a time (the module state is process-wide). Every
// wait is bounded by the read time-out; a master that keeps answering without
// finishing the list gives up after the retry count. Result codes at this
// level: 0, 5 I/O error, 6 read time-out, 16 invalid reply, 17 invalid
// sequence, 19 no master, 23 no UDP socket, or a code from an error packet.
#pragma once

#include "browse/browse_module.h"
#include "platform/host.h"

#include <cstdint>
#include <netinet/in.h>

extern "C" {

// Socket level.
int IoOpen(void);
void IoClose(void);
int IoRead(sockaddr_in *source, uint8_t *buffer, int size, int *received);
int IoWrite(const sockaddr_in *address, const uint8_t *packet, int length);
int IoBroadcast(const uint8_t *packet, int length, int interfaceIndex);
int IoLocalAddress(void);
int IoAddressCheck(const char *name, sockaddr_in *record, int numericOnly);
int IoAddressCheck2(const char *name, sockaddr_in *record, int numericOnly, sockaddr_in **addressList);
bool IoSameAddress(const sockaddr_in *a, const sockaddr_in *b);
int IoLocateNearestProtocolServer(void);

// Packet level.
int BrRequestMasterBrowser(sockaddr_in *address, uint32_t flags);
// Waits for a datagram of the expected command. `source` in: when its address
// is set, only datagrams from that address and port count; out: the sender,
// or the reply address the datagram carries.
int BrRead(uint8_t expectedCommand, sockaddr_in *source, uint8_t *buffer, int size, int *received);
int BrWrite(const sockaddr_in *address, uint8_t *packet, int length);
int BrBroadcast(uint8_t *packet, int length);
void BrPurgeInput(void);

uint32_t Getmsec(void);

// Hooks for the program and for tests.
// Called while a browse waits, about every 10 ms, so the caller's display can
// stay alive; it must not start another browse.
typedef void (*BrowsePumpFn)(void);
void BrowseSetPump(BrowsePumpFn pump);
// The port browsers listen on (0 restores 1604): lets tests and benchmarks
// run a browser on a free loopback port.
void BrowseSetServerPort(uint16_t port);
// Where the local interfaces come from (null restores GetIfInfo).
typedef IfInfo *(*BrowseInterfaceSource)(void);
void BrowseSetInterfaceSource(BrowseInterfaceSource source);

// Module state, process-wide.
extern int hSocket;
extern uint16_t UDPPort;
extern sockaddr_in G_MasterAddress;
extern int G_fMasterAddress;
extern int G_fBrowserAddress;
extern uint16_t G_RequestRetry;
extern uint16_t G_ReadTimeout;

} // extern "C"
