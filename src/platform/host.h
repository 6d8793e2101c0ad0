// Host services called by name: environment, path searches, the tick clock,
// date and time, network interfaces, user and host names, run-time loading,
// a small keyed list and random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

extern "C" {

// Environment.
char *host_getEnvVar(const char *name, char *buffer, size_t size);
// The "name=value" text comes from pool 1 and stays with the environment.
bool host_setEnvVar(const char *name, const char *value);
int host_setEnv(const char *name, const char *value, int overwrite);
// Replaces $NAME by its value; null when the limit (characters, the NUL
// extra) is used up before the end.
char *host_expandVars(const char *source, char *out, size_t limit);

// Path searches.
char *host_findPath(const char *name, const char *list, char *out, size_t size);
bool host_checkDir(const char *directory, const char *const *names, int count);
char *host_getRealPath(const char *path, char *out, size_t size);
char *host_backupPath(char *path);
char *host_getAbsPath(const char *path, char *out, size_t size);
char *host_getExecPath(const char *name, char *out, size_t size);

// Tick clock: milliseconds since host_init_time, on the monotonic clock.
void host_init_time(void);
uint32_t host_getmsec(void);
uint32_t Os_GetTickCountInMs(void);
// Sleeps the whole time even when signals arrive.
void host_sleep(uint32_t ms);
void Os_Delay(uint32_t ms);
// Test seam: replaces the tick clock (null restores the real one).
typedef uint32_t (*HostClockFn)(void);
void host_set_clock(HostClockFn fn);

struct OsDate {
    uint8_t day;
    uint8_t month;
    uint16_t year;
};
struct OsTime {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;
};
void Os_GetDate(OsDate *date);
void Os_GetTime(OsTime *time);

// Network interfaces (IPv4, up, not loopback), built once.
struct IfInfo {
    char name[16];
    uint32_t flags;
    struct sockaddr_in address;
    struct sockaddr_in broadcast;
    IfInfo *next;
};
IfInfo *GetIfInfo(void);
bool GetLocalIPAddress(void *out, int *outLength);
int Os_getLocalIPAddress(char *buffer, int *inOutLength);

// User and host.
char *GetUserName(char *buffer, size_t size);
int VlmGetComputerName(char *buffer, uint32_t *inOutSize);

// Sizes of the file system holding `path`. Totals of more than 32 bits are
// packed (bits 32..39 into bits 0..7, flag 4); from 2^40 up a value saturates
// at all ones. False on error.
bool host_CdmDosGetDiskFreeSpace(const char *path, uint32_t *outTotal, uint32_t *outFree, uint32_t *outBlockSize,
                                 uint16_t *outFlags);
// The arithmetic of host_CdmDosGetDiskFreeSpace on statvfs figures
// (`freeBlocks` are all free blocks, `availBlocks` those free to ordinary users).
struct HostFsFigures {
    uint64_t blocks;
    uint64_t freeBlocks;
    uint64_t availBlocks;
    uint64_t blockSize;
};
void host_packDiskSpace(const HostFsFigures *figures, bool superuser, uint32_t *outTotal, uint32_t *outFree,
                        uint32_t *outBlockSize, uint16_t *outFlags);

// Run-time loading: 0, or 1107 (load) / 1017 (symbol) with the loader's text
// kept for host_DynamicError.
int host_DynamicLoad(const char *path, void **outLibrary);
int host_ResolveSymbol(void *library, const char *name, void **outAddress);
int host_DynamicUnload(void **library);
const char *host_DynamicError(void);

int read_entropy_store(void *buffer, size_t size);
int closesocket(int descriptor);

void InitialiseIdentity(void);
void DropPrivileges(void);
void RegainPrivileges(void);
int StrUpper(char *text);

// Keyed list. The header and entries come from pool 1; an emptied header is
// released with HostFree. lAddEntry returns 0, or -1 without a list or memory.
struct KeyedListEntry {
    KeyedListEntry *next;
    int32_t key;
    void *userData;
    void (*destructor)(void *);
};
struct KeyedList {
    KeyedListEntry *first;
    int32_t count;
};
KeyedList *createList(void);
int lAddEntry(KeyedList *list, int32_t key, void *userData, void (*destructor)(void *));
int lFindEntry(KeyedList *list, int32_t key, void **outUserData);
int lRemoveEntry(KeyedList *list, int32_t key);
int lUpdateEntryHandle(KeyedList *list, int32_t oldKey, int32_t newKey);

} // extern "C"
