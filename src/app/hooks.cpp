// Plugs the subsystems that exist into the startup hooks.
#include "app/startup_hooks.h"
#include "ui/splash.h"

void CSMInstallHooks() {
    g_csmHooks.CSMShowSplash = CSMShowSplash;
    g_csmHooks.CSMRemoveSplash = CSMRemoveSplash;
}
