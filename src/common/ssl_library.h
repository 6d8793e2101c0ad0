// The SSL library's function table as the program and our libvlmssl.so share
// it: 59 pointer slots filled by the library's one exported entry point,
// "initialiseBufferedSSLSDKFunctionTable(table, 236)". Slots the program does
// not use stay null. Every call is single-threaded.
//
// Data functions the program hands in (user is the caller's value):
// - get-data: fills up to size bytes and sets *received (0 means "nothing
//   yet": the library asks again); answers 0, or 4 when the link failed.
// - put-data: sends all length bytes; 0 or 4.
// - source: copies pending plaintext into the buffer and sets *got (a second
//   call after everything was taken gives 0); 0, or 30 when size is too small.
// - sink: takes decrypted bytes; 0, or 9 when out of memory.
//
// Results: 0 success; 4 a data function failed; 9 no memory; 19 key store
// already open; 20 nothing complete yet; 21..39 relay (SOCKS 5) answers; 40
// host not found; 43 the peer closed the session; 44..55 alerts received; 59
// name mismatch or no expected name; 60..70 certificate errors; 72 no trust
// anchor could be loaded; 73 some of the named ones could not; 3 any other.
#pragma once

#include <cstdint>

extern "C" {

enum { SSL_TABLE_SLOTS = 59, SSL_TABLE_SIZE_ARGUMENT = 236 };

typedef int (*SslGetDataFn)(void *buffer, int size, int *received, void *user);
typedef int (*SslPutDataFn)(const void *data, int length, void *user);
typedef int (*SslSourceFn)(void *buffer, int size, int *got, void *user);
typedef int (*SslSinkFn)(const void *data, int length, void *user);
typedef int (*SslCredentialsFn)(void);
// The IPv4 addresses of a name (network order, null-terminated list), or null.
typedef char **(*SslHostLookupFn)(const char *name);

typedef int (*SslStartFn)(void);                                                   // 0
typedef int (*SslStopFn)(void);                                                    // 1
typedef int (*SslCreateContextFn)(void **context);                                 // 2
typedef int (*SslDestroyContextFn)(void **context);                                // 3
typedef int (*SslHandshakeFn)(void *context, SslGetDataFn, SslPutDataFn, void *user);  // 5
typedef int (*SslRelayHandshakeFn)(void *context, SslGetDataFn, SslPutDataFn, void *user, const char *host,
                                   uint16_t port);                                 // 7
typedef int (*SslSendFn)(void *context, SslSourceFn, SslPutDataFn, void *user);    // 11
typedef int (*SslRecvFn)(void *context, SslGetDataFn, SslSinkFn, void *user);      // 12
typedef int (*SslCloseFn)(void *context, SslPutDataFn, void *user);                // 13
typedef int (*SslAttachPolicyFn)(void *context, void *policy);                     // 15
typedef int (*SslSetTargetFn)(void *context, uint32_t address, uint16_t port);     // 16
typedef int (*SslSeedCheckFn)(int *scratch);                                       // 19
typedef int (*SslSeedFn)(void *context, const uint8_t *bytes, int length);         // 22
typedef void *(*SslCreatePolicyFn)(void);                                          // 23
typedef void (*SslDestroyPolicyFn)(void *policy);                                  // 24
typedef int (*SslCipherSuitesFn)(void *policy, const char *selector);              // 26
typedef int (*SslTrustedCAsFn)(void *policy, int count, char **names);             // 27
typedef int (*SslCommonNameFn)(void *policy, int reserved, const char *name);      // 28
typedef int (*SslOpenKeyStoreFn)(const char *directory);                           // 29
typedef int (*SslSetCredentialsFn)(SslCredentialsFn);                              // 30
typedef int (*SslSetHostLookupFn)(SslHostLookupFn);                                // 31
typedef int (*SslStrengthRangeFn)(void);                                           // 32
typedef int (*SslProtocolVersionFn)(void *policy, int selector, int reserved);     // 35
typedef int (*SslErrorDetailCountFn)(void);                                        // 49
typedef const char *(*SslErrorDetailFn)(int index);                                // 50
typedef int (*SslRevocationFn)(void *policy, int value);                           // 52

enum SslSlot {
    SSL_SLOT_START = 0,
    SSL_SLOT_STOP = 1,
    SSL_SLOT_CREATE_CONTEXT = 2,
    SSL_SLOT_DESTROY_CONTEXT = 3,
    SSL_SLOT_HANDSHAKE = 5,
    SSL_SLOT_RELAY_HANDSHAKE = 7,
    SSL_SLOT_SEND = 11,
    SSL_SLOT_RECV = 12,
    SSL_SLOT_CLOSE = 13,
    SSL_SLOT_ATTACH_POLICY = 15,
    SSL_SLOT_SET_TARGET = 16,
    SSL_SLOT_SEED_CHECK = 19,
    SSL_SLOT_SEED = 22,
    SSL_SLOT_CREATE_POLICY = 23,
    SSL_SLOT_DESTROY_POLICY = 24,
    SSL_SLOT_CIPHER_SUITES = 26,
    SSL_SLOT_TRUSTED_CAS = 27,
    SSL_SLOT_COMMON_NAME = 28,
    SSL_SLOT_OPEN_KEY_STORE = 29,
    SSL_SLOT_CREDENTIALS = 30,
    SSL_SLOT_HOST_LOOKUP = 31,
    SSL_SLOT_STRENGTH_RANGE = 32,
    SSL_SLOT_PROTOCOL_VERSION = 35,
    SSL_SLOT_ERROR_DETAIL_COUNT = 49,
    SSL_SLOT_ERROR_DETAIL = 50,
    SSL_SLOT_REVOCATION = 52,
};

// Library results the program gives a meaning of its own.
enum SslLibraryResult {
    SSLRES_OK = 0,
    SSLRES_GENERIC = 3,
    SSLRES_IO = 4,
    SSLRES_NO_MEMORY = 9,
    SSLRES_KEYSTORE_OPEN = 19,
    SSLRES_WOULD_BLOCK = 20,
    SSLRES_BAD_METHOD_RESPONSE = 21,
    SSLRES_BAD_CONNECT_RESPONSE = 22,
    SSLRES_UNSUPPORTED_ADDRESS_TYPE = 23,
    SSLRES_SOCKS_HANDSHAKE_FAILED = 29,
    SSLRES_BUFFER_TOO_SMALL = 30,
    SSLRES_HOST_NOT_FOUND = 40,
    SSLRES_CLOSED = 43,
    SSLRES_BAD_NAME = 59,
    SSLRES_SELF_SIGNED = 60,
    SSLRES_ISSUER_LOCALLY = 61,
    SSLRES_NOT_YET_VALID = 68,
    SSLRES_EXPIRED = 70,
    SSLRES_NO_CERTIFICATES = 72,
    SSLRES_SOME_CERTIFICATES = 73,
};

typedef int (*SslInitialiseTableFn)(void **table, int size);

} // extern "C"
