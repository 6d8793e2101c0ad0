#include "launch/ui_port.h"

namespace {

void noWindow() {}
bool sayNo(const char *, const char *, const char *) { return false; }
void noBoxes(_WidgetRec *) {}

} // namespace

extern "C" {

UiPort g_uiPort = {noWindow, sayNo, noBoxes};

} // extern "C"
