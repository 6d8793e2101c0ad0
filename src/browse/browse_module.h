// The browse module interface shared by the UDP and HTTP browse modules: a
// load function that hands out a table of nine entries, and the records the
// entries take.
//
// Contract: every entry but load takes (module state, record, status out) and
// returns 0 or a result code (1001 out of memory, 1004 buffer too small, 1011
// nothing to free, 1015 not open, 1032 already open, 1034 network error or no
// reply, 1071 no master browser, 1072 transport not available, 1073 the socket
// chain refuses datagrams, 23 no UDP socket, 5 socket set-up failed, or a code
// carried by the browser's error reply). A result buffer handed out by the
// enumerate or data request entry belongs to the caller until it gives it
// back with the free entry.
#pragma once

#include "common/proxy_cfg_data.h"
#include "common/ssl_config.h"
#include "platform/registry.h"

#include <cstdint>

extern "C" {

struct BrowseModuleState {
    uint8_t open;
    uint8_t flags;   // bit 0 SSL configured; bit 1 SSL without a distinct relay
};

typedef int (*BrowseEntryFn)(BrowseModuleState *state, void *record, uint16_t *status);

struct BrowseLoadRecord;
struct BrowseModuleTable {
    int (*load)(BrowseLoadRecord *record);
    BrowseEntryFn query;
    BrowseEntryFn open;
    BrowseEntryFn close;
    BrowseEntryFn information;
    BrowseEntryFn noop;
    BrowseEntryFn enumerate;
    BrowseEntryFn dataRequest;
    BrowseEntryFn freeBuffer;
};

struct BrowseLoadRecord {
    int entryCount;                        // out: 9
    const BrowseModuleTable *table;        // out
    BrowseModuleState *state;              // out
    const LibMgrCallTable *registry;       // in: kept by the module
};

enum { BROWSE_ADDRESS_COUNT = 15, BROWSE_ADDRESS_SIZE = 65 };

enum : uint32_t { BROWSE_OPEN_ALTERNATE_ADDRESS = 1 };

struct BrowseOpenParams {
    char primary[BROWSE_ADDRESS_SIZE];
    char addresses[BROWSE_ADDRESS_COUNT][BROWSE_ADDRESS_SIZE];   // [0] is the primary
    uint16_t requestRetry;
    uint16_t readTimeout;            // milliseconds
    uint16_t lanaNumber;             // kept, unused by UDP
    uint32_t flags;                  // BROWSE_OPEN_ALTERNATE_ADDRESS
    const ProxyCfgData *proxy;
    const char *anchorPath;
    const SSLconfig *ssl;
};

enum : uint16_t { BROWSE_ENUM_SERVERS = 1, BROWSE_ENUM_APPS_BIT = 32, BROWSE_ENUM_APPS = 33 };
enum : uint8_t { BROWSE_REQUEST_UNICODE = 1 };

struct BrowseEnumRequest {
    uint8_t *buffer;       // out: the list, or null
    uint32_t size;         // out: its size in bytes
    uint16_t enumType;     // always 2
    uint16_t enumFlags;    // BROWSE_ENUM_SERVERS or BROWSE_ENUM_APPS
    uint8_t flags;         // BROWSE_REQUEST_UNICODE: in asks for version 2, out says the list is UTF-16LE
};

struct BrowseDataRequest {
    uint8_t *buffer;       // out
    uint32_t size;         // out
    const char *name;      // may be null
    uint16_t selector;
};

struct BrowseInformation {
    uint8_t *buffer;
    uint32_t size;         // in: capacity; out on 1004: the size needed
};

int UDPLoad(BrowseLoadRecord *record);

} // extern "C"
