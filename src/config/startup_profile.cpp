#include "config/startup_profile.h"

#include "config/ini_file.h"
#include "config/profile_memory.h"
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/report.h"

namespace {

// The installed section: it lives as long as the reader answers from it.
IniSection *g_startupSection = nullptr;

const MemIniCallTable *MemIni() {
    if (!g_pMemIniCallTable) MemIniLoad(&g_pMemIniCallTable);
    return g_pMemIniCallTable;
}

} // namespace

extern "C" {

void CSMInstallStartupSection(void) {
    char userPath[CSM_PATH_BUFFER] = "";
    char modulePath[CSM_PATH_BUFFER] = "";
    HostCSMGetConfigPathname(userPath);
    HostCSMGetProtocolPathname(modulePath);

    // A missing file or section ends the program inside the report.
    IniSection *merged = LoadINIFileSection(userPath, "QZClient", 1);
    if (!merged) return;
    if (IniSection *defaults = LoadINIFileSection(modulePath, "QZClient", 0)) {
        oldConcatSections(merged, defaults);
        FreeSection(defaults);
    }
    MemIni()->miSetSectionPointer(merged->body);
    FreeSection(g_startupSection); // only a second install has one to replace
    g_startupSection = merged;
    CSMconfig.dynamicFileTypes = MemIni()->miGetPrivateProfileBool("QZClient", "UseDynamicFileTypeAssociation", false);
}

void SetupIgnoredErrors(void) {
    char value[128];
    // With no profile installed the reader answers from the merged QZClient section.
    MemIni()->miGetPrivateProfileString("Server", "IgnoreErrors", "", value, sizeof value);
    SetupIgnoredErrorsFromText(value);
}

} // extern "C"
