/*
 * Gives the ui table a callable function in every slot, so code below the user interface gets
 * "no", "cancelled" or no effect until the real ones are filled in.
 */
#include "launch/ui_port.h"

#include "common/yra_logon.h"

namespace {

void noWindow() {}
bool sayNo(const char *, const char *, const char *) { return false; }
void noBoxes(_WidgetRec *) {}
int noLogon(const YraLogonRequest *, YraLogonInfo **answer) {
    // Cleared so that a caller looking at the answer after a cancel finds null, not an
    // uninitialised pointer.
    if (answer) *answer = nullptr;
    return YRA_LOGON_CANCELLED;
}
bool noMessage(const char *, const char *, int) { return false; }

} // namespace

extern "C" {

UiPort g_uiPort = {noWindow, sayNo, noBoxes, noLogon, noMessage};

} // extern "C"
