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

// Error display. SslErrorSetParameters keeps up to four detail texts (null
// for none) for the next display. SSLErrorDialogue shows a network error
// number (1000000 + an SSL library result, 1100000..1100004, a proxy error)
// or a client code as its message and answers 1, or 0 when the code has no
// row of its own (nothing shown). displaySSLError(code) is
// SSLErrorDialogue(code, 2); showSSLError fetches the library's details and
// shows 1000000 + result, falling back to the generic SSL message.
void SslErrorSetParameters(const char *text1, const char *text2, const char *text3, const char *text4);
int SSLErrorDialogue(int code, int flags);
int displaySSLError(int code);
void showSSLError(void **table, int result);
// The client code of a network error number as the error display maps it
// (1000000 + r to 1200 + r, 1100000 + i to 1300 + i, 1200000 + i to 1400 + i),
// other codes unchanged.
int SSLErrorToClientCode(int code);
// The error-code name index shown for a client code, or 0 when none.
int SSLClientCodeToErrorIndex(int clientCode);

// Back to the state of a fresh process: no lower interface, the gateway "*",
// no common name or credentials (tests).
void SSLLayerReset(void);

} // extern "C"
