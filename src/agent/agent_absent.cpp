// The agent is not built yet: the port keeps its no-agent answers, there is
// nothing to start, read, hand over or shut down, and no logon is ever asked
// for or cancelled.
#include "agent/agent.h"

extern "C" {

unsigned char retryInfo[4];

void LMAConnectPort(AgentPort *) {}
void LMAInit(void) {}
void UDT_init(Display *) {}
void LMA_ReadConfiguration(int, int, int) {}
bool UDT_indirect_launch(XEvent *) { return false; }
void LogonRetry(const unsigned char[4]) {}
bool LogonCancelled(void) { return false; }
void LMAExit(void) {}

} // extern "C"
