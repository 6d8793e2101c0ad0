// What the SSL layer's files share: the library table of the socket layer,
// its policy and the gateway, and the loader both the layer and the SSL
// transport driver use (each with a table of its own).
#pragma once

#include "common/ssl_library.h"
#include "net/ssl_layer.h"

#include <cstdint>

namespace qz::net::ssl {

// The socket layer's table (null until SSLEnsureStarted succeeds) and policy.
void **Table();
void *Policy();
uint32_t HandshakeTimeout();
void Delay(uint32_t milliseconds);

// The gateway as last set: "*", "!", "PLAINTEXT" or a relay host.
const char *Gateway();
uint16_t GatewayPort();

template <typename F> F Slot(void **table, int slot) {
    return table ? reinterpret_cast<F>(table[slot]) : nullptr;
}

// Drops every socket record (their contexts included).
void ResetSockets();

} // namespace qz::net::ssl

extern "C" {

// Loads <root>/libvlmssl.so and lets it fill the table: 0, 6 when the library
// cannot be loaded, 7 when its entry point is missing or refuses the table.
int SSLInitialiseFunctionTable(void **table, int size);

// Slot 19, then 16 bytes of /dev/random into slot 22: 0, or 8 when the bytes
// cannot be read.
int SSLDoSeeding(void **table, void *context);

// The library's error details (slot 50, indexes 1 to 4), kept for the next
// error display.
void SslErrorFetchDetails(void **table);
// The details as the next display will use them (1 to 4), or null.
const char *SslErrorGetParameter(int index);

// The process-wide protocol selector (0 to 3).
int SSLGetProtocolVersion(void);
// A name resolved by the layer below the SSL layer.
struct hostent *SSLLowerGetHostByName(const char *name);

// The SSL table of the socket layer (null while SSL is not started).
void **SSLGetFnTable(void);

} // extern "C"
