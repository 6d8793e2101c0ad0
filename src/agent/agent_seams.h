// What the controller calls in the parts of the agent that come later: the
// desktop and menu entries, their clean-up, and the launch of a published
// application or reconnected session. agent_desktop_absent.cpp and
// agent_launch_absent.cpp give their "not there" answers until then.
#pragma once

#include "agent/agent_protocol.h"

#include <string>
#include <vector>

struct DPUI;

// Desktop integration.
void UDT_start_enum(void);
void UDT_done_enum(void);
void UDT_purge(int all);
void UDT_deselect(void);
void DPUI_AppendStartMenu(DPUI *controller, const AppData *application);
void DPUI_AppendDeskTop(DPUI *controller, const AppData *application);
// True when the desktop integration found a directory for desktop links.
bool UDT_HasDesktopLinkDirectory(void);

// Clean-up of the entries placed by an enumeration. The lists hold the
// in-names placed.
void Appcln_XmlDataCallback(std::vector<std::string> *list, const AppData *application);
void Appcln_PerformDesktopCleanup2(DPUI *controller, std::vector<std::string> *previous,
                                   std::vector<std::string> *current, int mode);
void Appcln_PerformDesktopCleanup(std::vector<std::string> *list, int mode);
void DPCache_DeleteAllFiles(const std::string &directory, const char *pattern);

// Launches. 0 when the launch is under way or done; otherwise the agent's
// catalogue message that tells why not (already shown).
int Applnch_LaunchApplication(DPUI *controller, const AppData *application);
int DPUI_LaunchSession(const SessionData *session, DPUI *controller);
