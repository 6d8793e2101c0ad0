// Process entry: the platform handle carries the argument vector in and the
// exit status out.
#include "app/spine.h"
#include "platform/dispatcher.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/vp.h"

extern "C" {

// Tables that AppMain asks for but that no module of this program registers;
// they stay null and nothing calls through them.
void *g_pVlmOsTable = nullptr;
void *g_pGraphCallTable = nullptr;
void *g_pSCACallTable = nullptr;
void *g_pMMACallTable = nullptr;

} // extern "C"

namespace {

HVP g_appHandle = nullptr;

int32_t PlatAppMain(HVP handle) {
    VpArgs args{};
    g_pVpCallTable->Vp_getInfo(handle, VP_INFO_ARGS, &args, sizeof args);
    return OldMain(args.argc, args.argv);
}

int32_t AppMain(HVP handle) {
    g_appHandle = handle;
    LibMgrUseTable("VLMPATH", &g_pPathCallTable);
    LibMgrUseTable("VLMFILE", &g_pFileCallTable);
    LibMgrUseTable("VLMTMR", &g_pTmrCallTable);
    LibMgrUseTable("VLMEVT", &g_pEvtCallTable);
    LibMgrUseTable("VLMTHRD", &g_pThrdCallTable);
    LibMgrUseTable("VLMOS", &g_pVlmOsTable);
    LibMgrUseTable("VLMGRAPH", &g_pGraphCallTable);
    LibMgrUseTable("VLMSCA", &g_pSCACallTable);
    LibMgrUseTable("VLMMMA", &g_pMMACallTable);
    int32_t status = PlatAppMain(handle);
    g_pVpCallTable->Vp_setTerminateStatus(handle, status);
    if (g_pLibMgrCallTable) {
        LibMgrReleaseTable(&g_pMMACallTable);
        LibMgrReleaseTable(&g_pSCACallTable);
        LibMgrReleaseTable(&g_pPathCallTable);
        LibMgrReleaseTable(&g_pFileCallTable);
        LibMgrReleaseTable(&g_pGraphCallTable);
        LibMgrReleaseTable(&g_pTmrCallTable);
        LibMgrReleaseTable(&g_pThrdCallTable);
        LibMgrReleaseTable(&g_pVlmOsTable);
        LibMgrReleaseTable(&g_pEvtCallTable);
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    HVP hVP = nullptr;
    Vp_create(&hVP);
    VpArgs args{argc, argv};
    Vp_setInfo(hVP, VP_INFO_ARGS, &args, sizeof args);
    AppMain(hVP);
    int32_t status = 0;
    Vp_getTerminateStatus(hVP, &status);
    Vp_destroy(&hVP);
    return status;
}
