// The settings dialog's agent page: the agent's working copy of its
// configuration shown in frames (server, refresh, reconnect) chosen by an
// option menu; each control writes the working copy as it changes. Built
// once into settingsLMA1Form; filled by LMAApplyConfigToUI. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

void LMABuildOptionsPage(Widget page);
// Fills the page from the working copy; updateApply recomputes Apply.
void LMAApplyConfigToUI(int updateApply);

} // extern "C"
