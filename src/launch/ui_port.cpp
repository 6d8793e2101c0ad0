#include "launch/ui_port.h"

#include "common/yra_logon.h"

namespace {

void noWindow() {}
bool sayNo(const char *, const char *, const char *) { return false; }
void noBoxes(_WidgetRec *) {}
int noLogon(const YraLogonRequest *, YraLogonInfo **answer) {
    if (answer) *answer = nullptr;
    return YRA_LOGON_CANCELLED;
}
bool noMessage(const char *, const char *, int) { return false; }
int cancelled() { return YRA_LOGON_CANCELLED; }
void noLabel(const char *) {}
void noCursor(bool) {}
void noList(const char *) {}
void noMenus(bool, bool, bool) {}
bool noPrompt(char *out, int size) {
    if (out && size > 0) out[0] = '\0';
    return false;
}
void noPage(int) {}

} // namespace

extern "C" {

UiPort g_uiPort = {noWindow, sayNo,  noBoxes,  noLogon, noMessage, cancelled,
                   noLabel,  noCursor, noList, noMenus, noPrompt, noPage};

} // extern "C"
