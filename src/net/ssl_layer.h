// The SSL layer's calls that the socket chain and the browse modules use.
//
// Contract: SSLEnsureStarted answers 0 or an SSL result (6 library not
// loadable, 7 entry point missing, 9 no memory, policy or key store); callers
// add 1200. SSLGetInterface fills every slot but bind and select.
#pragma once

#include "common/socket_interface.h"

#include <cstdint>

extern "C" {

typedef void (*SSLDelayFn)(uint32_t milliseconds);

int SSLEnsureStarted(int *errorCell, const char *keyStoreDirectory, uint32_t timeout, SSLDelayFn delay);
int SSLSetCipherSuites(int selector);
int SSLSetProtocolVersion(int selector);
int SSLSetCAs(char **names, uint16_t count);
int SSLSetRevocationPolicy(int value);
int SSLSetCommonName(const char *name);
const char *SSLGetCommonName(void);
int SSLSetGateway(const char *host, uint16_t port, int setByConfiguration);
int SSLIsDistinctGateway(void);
int SSLSetCredentials(const char *user, const char *password);
int SSLGetStrengthRange(void);
int SSLtoclienterror(int result);
int SSLSetLowerInterface(const SocketInterface *table);
SocketInterface *SSLGetInterface(SocketInterface *table);

// The gateway text as last set ("*", "!", "PLAINTEXT" or a relay host).
const char *SSLGetGateway(void);

// Back to the state of a fresh process: no lower interface, the gateway "*",
// no common name or credentials (tests).
void SSLLayerReset(void);

} // extern "C"
