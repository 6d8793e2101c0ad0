/*
 * Keeps the process's argument vector, exit status and program file information behind one static
 * handle, and brings the platform layer up and down. VpInitialize loads the memory table and the
 * library manager first, because the registrations that follow use them, and then the
 * synchronisation module; VpShutdown starts with that module. Vp_create and Vp_destroy wrap the
 * two. The program file information is worked out at the first request and kept.
 */
#include "platform/vp.h"

#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

const VpCallTable *g_pVpCallTable = nullptr;

namespace {

VpHandle g_handle;
VpModuleInfo g_moduleInfo;
// Set even when the lookup failed, so a zeroed record is kept too, and a later change of argv does
// not alter it.
bool g_moduleInfoDone = false;

// Entries are assigned by position; the null fills the reserved slot.
const VpCallTable kVpTable = {
    Vp_queryHandle, nullptr, Vp_setInfo, Vp_getInfo, Vp_setTerminateStatus, Vp_getTerminateStatus,
};

int32_t platformLoadHook() { return 0; }
int32_t applicationLoadHook() { return 0; }

} // namespace

extern "C" {

// Packs the years since 1980 from bit 9, the month from bit 5 and the day below: 15 March 2024
// gives 44, 3 and 15, which is 0x586F.
uint16_t VpDosDate(int64_t unixTime) {
    time_t t = static_cast<time_t>(unixTime);
    struct tm tmv;
    localtime_r(&t, &tmv);
    int year = tmv.tm_year + 1900 - 1980;
    // Earlier dates keep their month and day but move to 1980.
    if (year < 0) year = 0;
    return static_cast<uint16_t>(year << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
}

// Seconds are halved to fit five bits: 13:45:30 packs as 13, 45 and 15, which is 0x6DAF.
uint16_t VpDosTime(int64_t unixTime) {
    time_t t = static_cast<time_t>(unixTime);
    struct tm tmv;
    localtime_r(&t, &tmv);
    return static_cast<uint16_t>(tmv.tm_hour << 11 | tmv.tm_min << 5 | tmv.tm_sec / 2);
}

char *GetModuleFileName(const char *argv0, char *out, uint32_t size) {
    if (!out || size == 0) return nullptr;
    out[0] = '\0';
    char found[4096];
    if (argv0 && host_getExecPath(argv0, found, sizeof found)) {
        char real[PATH_MAX];
        // A path that does not fit together with its NUL is not cut short; the link below is tried
        // instead.
        if (realpath(found, real) && std::strlen(real) < size) {
            std::memcpy(out, real, std::strlen(real) + 1);
            return out;
        }
    }
    // readlink adds no NUL, hence the spare byte.
    ssize_t n = readlink("/proc/self/exe", found, sizeof found - 1);
    if (n <= 0 || static_cast<uint32_t>(n) >= size) return nullptr;
    found[n] = '\0';
    std::memcpy(out, found, static_cast<size_t>(n) + 1);
    return out;
}

HVP Vp_queryHandle(void) { return &g_handle; }

int32_t Vp_setInfo(HVP handle, int32_t code, const void *record, uint32_t size) {
    if (!handle || !record) return 1;
    if (code != VP_INFO_ARGS) return 3;
    if (size < sizeof(VpArgs)) return 1;
    const auto *args = static_cast<const VpArgs *>(record);
    handle->argc = args->argc;
    // Keeps the pointer, so the vector must outlive its use through the handle.
    handle->argv = args->argv;
    return 0;
}

int32_t Vp_getInfo(HVP handle, int32_t code, void *record, uint32_t size) {
    if (!handle || !record) return 1;
    if (code == VP_INFO_ARGS) {
        if (size < sizeof(VpArgs)) return 1;
        auto *args = static_cast<VpArgs *>(record);
        args->argc = handle->argc;
        args->argv = handle->argv;
        return 0;
    }
    if (code == VP_INFO_MODULE) {
        if (!g_moduleInfoDone) {
            std::memset(&g_moduleInfo, 0, sizeof g_moduleInfo);
            const char *argv0 = handle->argc > 0 && handle->argv ? handle->argv[0] : nullptr;
            if (GetModuleFileName(argv0, g_moduleInfo.path, sizeof g_moduleInfo.path)) {
                struct stat st;
                // If this fails, the path stays and date, time and size remain 0.
                if (stat(g_moduleInfo.path, &st) == 0) {
                    g_moduleInfo.dosDate = VpDosDate(st.st_mtime);
                    g_moduleInfo.dosTime = VpDosTime(st.st_mtime);
                    g_moduleInfo.size = static_cast<uint32_t>(st.st_size);
                }
            }
            g_moduleInfoDone = true;
        }
        if (size < sizeof g_moduleInfo) return 1;
        std::memcpy(record, &g_moduleInfo, sizeof g_moduleInfo);
        return 0;
    }
    return 3;
}

int32_t Vp_setTerminateStatus(HVP handle, int32_t status) {
    if (!handle) return 1;
    handle->terminateStatus = status;
    return 0;
}

int32_t Vp_getTerminateStatus(HVP handle, int32_t *status) {
    if (!handle || !status) return 1;
    *status = handle->terminateStatus;
    return 0;
}

int32_t VpInitialize(void) {
    Mem_load(&g_pMemCallTable);
    LoadLibMgr(&g_pLibMgrCallTable);
    if (g_pLibMgrCallTable) {
        g_pLibMgrCallTable->LibMgrLoad("VLMMEM", nullptr, const_cast<MemCallTable *>(g_pMemCallTable), nullptr);
        g_pLibMgrCallTable->LibMgrLoad("VLMVP", nullptr, const_cast<VpCallTable *>(&kVpTable), nullptr);
    }
    // Set directly, so the table is there without a library manager too.
    g_pVpCallTable = &kVpTable;
    Sync_load();
    LibMgrUseTable("VLMSNC", &g_pSyncCallTable);
    platformLoadHook();
    applicationLoadHook();
    return 0;
}

int32_t VpShutdown(void) {
    Sync_unload();
    LibMgrReleaseTable(&g_pSyncCallTable);
    LibMgrReleaseTable(&g_pVpCallTable);
    LibMgrReleaseTable(&g_pMemCallTable);
    if (g_pLibMgrCallTable) {
        g_pLibMgrCallTable->LibMgrUnload("VLMMEM");
        g_pLibMgrCallTable->LibMgrUnload("VLMVP");
    }
    return 0;
}

int32_t Vp_begin(void) {
    // Without a thread call table there is nothing to run, which counts as success.
    if (!g_pThrdCallTable) return 0;
    return g_pThrdCallTable->Thrd_givePrimaryControl();
}

int32_t Vp_create(HVP *out) {
    if (!out) return 1;
    VpInitialize();
    *out = &g_handle;
    return 0;
}

// The handle is static, so nothing is freed; its arguments and status remain.
int32_t Vp_destroy(HVP *handle) {
    if (!handle) return 1;
    VpShutdown();
    *handle = nullptr;
    return 0;
}

} // extern "C"
