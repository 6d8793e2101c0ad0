// Starting a published application or a reconnected session is not built
// yet: the user is told so with the agent's "cannot be started" message.
#include "agent/agent_controller.h"
#include "agent/agent_seams.h"

int Applnch_LaunchApplication(DPUI *, const AppData *) {
    Cfgdlg_StatusBox(nullptr, nullptr, 145, 183, 3);
    return 183;
}

int DPUI_LaunchSession(const SessionData *, DPUI *) { return 183; }
