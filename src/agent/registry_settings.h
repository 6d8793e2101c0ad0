// Single values of the agent's key that the controller, the view and the
// logon read and write on their own (current user, "SOFTWARE\VELMAR\Lumesh
// Agent"). A missing or unreadable value gives the fallback.
#pragma once

#include <cstdint>
#include <string>

int32_t GetViewRegSetting(int32_t fallback);           // "lastView"
bool SetViewRegSetting(int32_t view);
int32_t GetLoginOptionRegSetting(int32_t fallback);    // "Login Option"
bool GetLMAFolderRegSetting(std::string *folder);      // "lastFolder"
bool SetLMAFolderRegSetting(const std::string &folder);
bool GetLogoffTQAppsRegSetting(void);                  // "LogoffTQApps", off when missing
bool ClearPasswordRegSetting(void);                    // "lastPassword" set to the empty text
