// The proxy layer of the socket chain: slots 1 to 11 of a SocketInterface
// (no select), configured by one ProxyCfgData.
//
// Contract: PROXYSetCfg copies the configuration (type 0 becomes None, a
// timeout of 0 becomes 30000 ms) and puts the base interface below the layer
// until the chain hands over its own table; PROXYSetDownstream then stores
// the table it is given, the first one after each PROXYSetCfg (later ones
// until the next PROXYSetCfg are ignored); PROXYGetSocketInterface fills
// slots 1 to 11 and clears select.
#pragma once

#include "common/proxy_cfg_data.h"
#include "common/socket_interface.h"

extern "C" {

int PROXYsocket(int family, int type, int protocol);
int PROXYconnect(int handle, const struct sockaddr *address, int addressLength);
int PROXYbind(int handle, const struct sockaddr *address, int addressLength);
int PROXYsend(int handle, const void *data, int length, int flags);
int PROXYsendto(int handle, const void *data, int length, int flags, const struct sockaddr *address,
                int addressLength);
int PROXYrecv(int handle, void *buffer, int size, int flags);
int PROXYrecvfrom(int handle, void *buffer, int size, int flags, struct sockaddr *source, int *inOutAddressLength);
int PROXYclosesocket(int handle);
struct hostent *PROXYgethostbyname(const char *name);
const char *PROXYHostnameFromFakeIP(const void *address);
int PROXYGetCurrentSocket(int handle);
int PROXYSetCfg(const ProxyCfgData *configuration);
int PROXYGetCfg(ProxyCfgData *destination);
// 1 when the operating system can create such a socket (closed again), else 0.
int PROXYTestSocket(int family, int type, int protocol);
int PROXYSetDownstream(const SocketInterface *table);
SocketInterface *PROXYGetSocketInterface(SocketInterface *table);

// Back to the state of a fresh process: no configuration, no downstream,
// and nothing the layer keeps for the process (tests).
void PROXYLayerReset(void);

// The proxy that carries a connected socket: 1 with its type (1 for a direct
// entry), host and port, or 0 when the socket is not proxied or not yet
// connected through an entry.
int PROXYActiveProxy(int handle, int *type, char *host, int hostSize, int *port);
// The display name of the kind carrying the socket ("SOCKS v5 (TCP)"), or null.
const char *PROXYActiveProxyName(int handle);

} // extern "C"
