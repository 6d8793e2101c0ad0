// The application agent as the startup sequence, the event loop and the exit
// call it. What the model, the launcher and the main window ask of the agent
// goes through the agent port instead (model/agent_port.h), which the agent
// fills in LMAConnectPort. Main thread only.
#pragma once

#include "model/agent_port.h"

#include <X11/Xlib.h>

extern "C" {

// Logon retry request of the agent, read and cleared by the event loop:
// [0] requested, [1] first argument of LMA_ReadConfiguration, [2] retry a
// launch, [3] the credentials were refused.
extern unsigned char retryInfo[4];

// Fills the slots of the port that the agent answers; the others keep their
// no-agent answers. Once, before LMAInit.
void LMAConnectPort(AgentPort *port);

// Startup: the agent's state and registry values, then desktop integration
// (the selection through which a second instance hands launches over).
void LMAInit(void);
void UDT_init(Display *display);
// Reads the agent configuration (first: the startup call) and, with a last
// view of the agent, logs on.
void LMA_ReadConfiguration(int first, int lastView1, int lastView2);

// Event loop: a launch handed over by another instance (SelectionRequest);
// true when the event was consumed.
bool UDT_indirect_launch(XEvent *event);
// A logon retry the agent asked for (a copy of retryInfo, already cleared).
void LogonRetry(const unsigned char request[4]);
// The agent's last logon dialog was cancelled (LastYraLogonStatus).
bool LogonCancelled(void);

// From CSMexit: logs off and frees what the agent holds.
void LMAExit(void);

} // extern "C"
