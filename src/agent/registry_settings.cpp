/*
 * Reads and writes single values under the agent's per-user key through the registry store. A
 * getter opens the key, queries one value and closes the key again, so no handle or cached value
 * outlives a call. A setter creates the key when it is missing, and its change reaches the file
 * when the key is closed.
 */
#include "agent/registry_settings.h"

#include "agent/registry_store.h"

namespace {

int32_t ReadDword(const char *name, int32_t fallback) {
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return fallback;
    int32_t v = 0;
    uint32_t size = 4;
    const bool ok = RegQueryValueEx(key, name, nullptr, nullptr, &v, &size) == 0;
    RegCloseKey(key);
    return ok ? v : fallback;
}

bool Write(const char *name, uint32_t type, const void *data, uint32_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return false;
    const int32_t rc = RegSetValueEx(key, name, 0, type, data, size);
    // The close comes first in the test so that the key is released even when the set failed; its
    // result counts because closing is what writes the file.
    return RegCloseKey(key) == 0 && rc == 0;
}

} // namespace

int32_t GetViewRegSetting(int32_t fallback) { return ReadDword("lastView", fallback); }

bool SetViewRegSetting(int32_t view) { return Write("lastView", REG_DWORD, &view, 4); }

int32_t GetLoginOptionRegSetting(int32_t fallback) { return ReadDword("Login Option", fallback); }

bool GetLMAFolderRegSetting(std::string *folder) {
    HKEY key = nullptr;
    if (!folder || RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return false;
    char buf[300];
    uint32_t size = sizeof buf;
    const bool ok = RegQueryValueEx(key, "lastFolder", nullptr, nullptr, buf, &size) == 0;
    RegCloseKey(key);
    if (ok) *folder = buf;
    return ok;
}

bool SetLMAFolderRegSetting(const std::string &folder) {
    return Write("lastFolder", REG_SZ, folder.c_str(), static_cast<uint32_t>(folder.size() + 1));
}

bool GetLogoffTQAppsRegSetting(void) { return ReadDword("LogoffTQApps", 0) != 0; }

bool ClearPasswordRegSetting(void) { return Write("lastPassword", REG_SZ, "", 1); }
