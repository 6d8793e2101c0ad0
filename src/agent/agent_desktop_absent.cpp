// Desktop and menu entries and their clean-up are not built yet: nothing is
// placed, so there is nothing to clean up or purge, and no desktop link
// directory is known. The lists still record what an enumeration offered.
#include "agent/agent_seams.h"

void UDT_start_enum(void) {}
void UDT_done_enum(void) {}
void UDT_purge(int) {}
void UDT_deselect(void) {}
void DPUI_AppendStartMenu(DPUI *, const AppData *) {}
void DPUI_AppendDeskTop(DPUI *, const AppData *) {}
bool UDT_HasDesktopLinkDirectory(void) { return false; }

void Appcln_XmlDataCallback(std::vector<std::string> *list, const AppData *application) {
    if (list && application) list->emplace_back(application->inName);
}
void Appcln_PerformDesktopCleanup2(DPUI *, std::vector<std::string> *, std::vector<std::string> *, int) {}
void Appcln_PerformDesktopCleanup(std::vector<std::string> *, int) {}
void DPCache_DeleteAllFiles(const std::string &, const char *) {}
