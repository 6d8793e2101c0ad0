// Transport drivers: small event-driven objects over one non-blocking socket,
// run by a dispatcher thread (normally the primary one). The agent's HTTP
// client opens its connections through them; no proxy applies.
//
// Contract for the owner of an object:
// - every delivery runs on the object's thread, from the dispatcher pass;
// - the delivery function may write, disconnect or destroy the object (itself
//   included): destruction inside a delivery is deferred until the delivery
//   has unwound, so the object stays valid for the rest of that call;
// - after a terminal connection delivery (kind 1 with a status other than 0)
//   the object is watched for nothing and delivers nothing more;
// - a descriptor that is closed is taken off the dispatcher's trigger first.
//
// Operation answers: 0 success, 1 unsupported code or library failure,
// 2 system failure (errno kept in lastError), 3 pending or would block,
// 4 not connected or closed, 5 out of memory, 9 bad address or not multicast,
// 10 unknown driver, 14 no lower driver (the SSL driver).
#pragma once

#include "platform/dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

extern "C" {

struct TdoObject;

enum : int32_t {
    TDO_KIND_CONNECTION = 1,
    TDO_KIND_DATA = 2,
    TDO_KIND_WRITABLE = 3,
    TDO_KIND_WRITE_DONE = 4,
};
// Connection statuses (kind 1).
enum : int32_t {
    TDO_CONNECTED = 0,
    TDO_FAILED = 2,
    TDO_TIMED_OUT = 6,
    TDO_UNREACHABLE = 7,
    TDO_REFUSED = 8,
    TDO_PEER_CLOSED = 11,
};
// Write-completion statuses (kind 4).
enum : int32_t { TDO_WRITE_DONE = 12, TDO_WRITE_FAILED = 1 };

// Kind 1: status. Kind 2: status 0, value = bytes waiting (0: the peer
// closed; for datagram drivers an empty datagram). Kind 3: status 0.
// Kind 4: status, value = the caller's value, data and length of the write.
struct TdoDelivery {
    TdoObject *object;
    int32_t kind;
    int32_t status;
    intptr_t value;
    const void *data;
    int32_t length;
};
typedef void (*TdoDeliveryFn)(void *userData, TdoDelivery *delivery);

struct TdoObjectOps {
    int32_t (*destroy)(TdoObject *object);
    // local may be null; remote is "host:port" (the SSL driver takes its
    // address record instead). 0 connected, 3 connecting, else failed.
    int32_t (*connect)(TdoObject *object, const void *local, const void *remote);
    int32_t (*disconnect)(TdoObject *object);
    int32_t (*read)(TdoObject *object, void *buffer, int32_t size, int32_t *got);
    // 0: all sent and completed at once; 3: taken and queued (never resend).
    int32_t (*write)(TdoObject *object, const void *data, int32_t length, int32_t *written, intptr_t value);
    int32_t (*cancelWrite)(TdoObject *object);
    int32_t (*getInfo)(TdoObject *object, int32_t code, void *value, int32_t *inOutLength);
    int32_t (*setInfo)(TdoObject *object, int32_t code, const void *value, int32_t length);
    void *(*getUserData)(TdoObject *object);
    void (*setUserData)(TdoObject *object, void *userData);
};

struct TdoAddressOps {
    int32_t (*IP_ResolveAddress)(TdoObject *object, const char *text, struct sockaddr_in *out, int32_t *length);
    int32_t (*IP_GetAddress)(TdoObject *object, char *out, size_t size);
};

struct IoRequest {
    uint8_t *data; // a copy of what is still to send
    int32_t length;
    int32_t sent;
    intptr_t value;
    int32_t status;
    IoRequest *next;
};

enum : int32_t { TDO_IDLE = 0, TDO_CONNECTING = 1, TDO_STATE_CONNECTED = 2, TDO_CLOSED_BY_PEER = 4 };

// The plain drivers' object. The SSL driver keeps its own record behind the
// same first two members.
struct TdoObject {
    const TdoObjectOps *ops;
    const TdoAddressOps *address;
    int32_t descriptor;
    TdoDeliveryFn deliver;
    void *userData;
    int32_t lastError;
    int32_t state;
    TObject *event;
    SyncCriticalSection *queueLock;
    IoRequest *first;
    IoRequest *last;
    struct sockaddr_in peer;
    struct sockaddr_in source;
    struct ip_mreq membership;
    uint8_t datagram;
    uint8_t joined;
    uint8_t inDelivery;     // a delivery of this object is running
    uint8_t destroyPending; // destroyed inside it: freed when it unwinds
};

// Finds the driver by its exact name ("TCP", "UDP", "MULTICAST", "SSLSOCKS").
int32_t VPTDO_create(const char *name, ThrdRecord *thread, void *userData, TdoDeliveryFn deliver, TdoObject **out);
// "SSLSOCKS" (any case) or "vlmtdo.dll".
const char *VPTDO_GetDLLName(const char *driverName);

typedef int32_t (*TdoCreateFn)(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out);
// The plain library's get-library: the create function for a driver name.
int32_t SOCK_GetLibrary(const char *driverName, TdoCreateFn *out);

int32_t TCP_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out);
int32_t UDP_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out);
int32_t MULTCAST_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out);
// The SSL driver (its own library); answers 1 while it is not built in.
int32_t SSLSOCKS_create(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, TdoObject **out);

// The SSL driver's connect address.
struct SslSocksAddress {
    int32_t useRelay;
    char relayHost[256];
    uint16_t relayPort;
    char targetHost[256];
    uint16_t targetPort;
};

int32_t IP_ResolveAddress(TdoObject *object, const char *text, struct sockaddr_in *out, int32_t *length);
int32_t IP_GetAddress(TdoObject *object, char *out, size_t size);

// Shared by the plain drivers (and usable by a stacked driver).
int32_t SOCK_Initialize(TdoObject *object, ThrdRecord *thread, TdoDeliveryFn deliver, void *userData);
void SOCK_processDelivery(void *context, TObject *event);
int32_t SOCK_disconnect(TdoObject *object);

} // extern "C"
