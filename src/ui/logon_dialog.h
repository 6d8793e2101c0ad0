// The agent's logon dialog: the credentials the agent logs on with, and its
// browse dialog. Built once at startup, hidden; the agent runs it.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Builds the dialog under parent (the application shell); from the message
// machinery's step of CSMHostInit.
void NCSXLmaAuthInit(Widget parent);

} // extern "C"
