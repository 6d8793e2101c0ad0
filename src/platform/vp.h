// The platform handle ("VLMVP"): the argument vector and the exit status of
// the process, and the information codes of Vp_setInfo / Vp_getInfo.
#pragma once

#include <cstdint>

extern "C" {

struct VpHandle {
    int32_t terminateStatus;
    int32_t argc;
    char **argv;
};
typedef VpHandle *HVP;

// Code 2: {argument count, argument vector}.
struct VpArgs {
    int32_t argc;
    char **argv;
};
// Code 3: the program file's DOS date and time, size and absolute path.
struct VpModuleInfo {
    uint16_t dosDate;
    uint16_t dosTime;
    uint32_t size;
    char path[4096];
};
enum { VP_INFO_ARGS = 2, VP_INFO_MODULE = 3 };

struct VpCallTable {
    HVP (*Vp_queryHandle)(void);
    void *reserved;
    int32_t (*Vp_setInfo)(HVP handle, int32_t code, const void *record, uint32_t size);
    int32_t (*Vp_getInfo)(HVP handle, int32_t code, void *record, uint32_t size);
    int32_t (*Vp_setTerminateStatus)(HVP handle, int32_t status);
    int32_t (*Vp_getTerminateStatus)(HVP handle, int32_t *status);
};

extern const VpCallTable *g_pVpCallTable;

int32_t Vp_create(HVP *out);
int32_t Vp_destroy(HVP *handle);
HVP Vp_queryHandle(void);
int32_t Vp_setInfo(HVP handle, int32_t code, const void *record, uint32_t size);
int32_t Vp_getInfo(HVP handle, int32_t code, void *record, uint32_t size);
int32_t Vp_setTerminateStatus(HVP handle, int32_t status);
int32_t Vp_getTerminateStatus(HVP handle, int32_t *status);
int32_t VpInitialize(void);
int32_t VpShutdown(void);

// One pass of the primary thread (from the X loop's work procedure).
int32_t Vp_begin(void);

// The program file's absolute path, resolved from argv[0] as a search of PATH
// would, falling back to /proc/self/exe.
char *GetModuleFileName(const char *argv0, char *out, uint32_t size);

// DOS-format date and time of a time stamp (local time).
uint16_t VpDosDate(int64_t unixTime);
uint16_t VpDosTime(int64_t unixTime);

} // extern "C"
