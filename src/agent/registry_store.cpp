// The registry store over reg.ini.
#include "agent/registry_store.h"

#include "config/ini_file.h"
#include "config/ini_section.h"
#include "config/text_convert.h"
#include "platform/host.h"
#include "platform/memory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_storePath;
std::string g_storeDir;

const char *const kTypeNames[] = {"REG_BINARY", "REG_DWORD", "REG_DWORD_LITTLE_ENDIAN", "REG_DWORD_BIG_ENDIAN",
                                  "REG_EXPAND_SZ", "REG_LINK", "REG_MULTI_SZ", "REG_NONE", "REG_QWORD",
                                  "REG_QWORD_LITTLE_ENDIAN", "REG_SZ", "REG_INVALID"};

// Joins root and subkey with a colon and refuses a name of more than 269 characters, since the
// limit of 270 counts the NUL.
bool SectionName(const char *root, const char *subkey, std::string *out) {
    if (!root || !subkey) return false;
    *out = std::string(root) + ":" + subkey;
    return out->size() + 1 <= REG_SECTION_NAME_MAX;
}

// The store exists (created 0600) in its directory (created 0700).
bool EnsureStore() {
    // This call comes first because it also fills g_storeDir, which the mkdir below needs.
    const char *path = RegFileInit();
    if (!*path) return false;
    if (::mkdir(g_storeDir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // Without O_TRUNC an existing store keeps its content, and the mode applies just to a file
    // created here.
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Takes over the section: on failure it is freed here, so callers must not free it again.
HKEY MakeKey(IniSection *section) {
    auto *k = static_cast<RegKeyRecord *>(HostMalloc(sizeof(RegKeyRecord), 2));
    if (!k) {
        FreeSection(section);
        return nullptr;
    }
    k->section = section;
    return k;
}

} // namespace

extern "C" {

// The text belongs to g_storePath, so the pointer holds until RegFileReset. A failed attempt
// leaves the path empty, and the next call tries again.
const char *RegFileInit(void) {
    if (g_storePath.empty()) {
        char dir[4096];
        // The 9 covers the eight characters of "/reg.ini" and the NUL; a path that is not absolute
        // is refused.
        if (host_expandVars("$HOME/.YRAClient", dir, sizeof dir) && dir[0] == '/' &&
            std::strlen(dir) + 9 < sizeof dir) {
            g_storeDir = dir;
            g_storePath = g_storeDir + "/reg.ini";
        }
    }
    return g_storePath.c_str();
}

void RegFileReset(void) {
    g_storePath.clear();
    g_storeDir.clear();
}

int32_t RegOpenKeyEx(const char *root, const char *subkey, uint32_t, uint32_t, HKEY *out) {
    if (!out) return 3;
    *out = nullptr;
    std::string name;
    if (!SectionName(root, subkey, &name)) return 2;
    const char *path = RegFileInit();
    if (!*path) return 2;
    IniSection *section = LoadINIFileSection(path, name.c_str(), 0);
    if (!section) return 2;
    *out = MakeKey(section);
    return *out ? 0 : 2;
}

int32_t RegOpenKey(const char *root, const char *subkey, HKEY *out) { return RegOpenKeyEx(root, subkey, 0, 0, out); }

int32_t RegCreateKeyEx(const char *root, const char *subkey, uint32_t, const char *, uint32_t, uint32_t, const void *,
                       HKEY *out, uint32_t *disposition) {
    if (!out) return 3;
    *out = nullptr;
    std::string name;
    if (!SectionName(root, subkey, &name)) return 2;
    // Opening is tried first so that an existing section keeps its values; the empty section below
    // is for a key that could not be opened.
    if (RegOpenKeyEx(root, subkey, 0, 0, out) == 0) {
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return 0;
    }
    // The INI layer rewrites only files that exist.
    if (!EnsureStore()) return 2;
    IniSection *section = CreateEmptyIniSection(name.c_str());
    if (!section) return 2;
    *out = MakeKey(section);
    if (!*out) return 2;
    (*out)->created = 1;
    if (disposition) *disposition = REG_CREATED_NEW_KEY;
    return 0;
}

// Splits the stored line at its first colon into type and data: "REG_SZ:abc" needs 4 bytes with
// the NUL. With a null data pointer it can report type and size, and a *size below the need gives
// 1 even then. The type is stored on success alone.
int32_t RegQueryValueEx(HKEY key, const char *name, uint32_t *, uint32_t *type, void *data, uint32_t *size) {
    if (!key || !name || (data && !size)) return 3;
    char line[INI_VALUE_BUFFER];
    if (!GetSectionKey(key->section, name, line) || !line[0]) return 2;
    const char *colon = std::strchr(line, ':');
    if (!colon) return 2;
    const std::string typeName(line, static_cast<size_t>(colon - line));
    // One past the last type, so a name missing from the table falls through to result 4.
    uint32_t code = REG_INVALID + 1;
    for (uint32_t i = 0; i <= REG_INVALID; ++i)
        if (typeName == kTypeNames[i]) code = i;
    const char *value = colon + 1;
    if (code == REG_DWORD) {
        if (size && *size < 4) {
            *size = 4;
            return 1;
        }
        errno = 0;
        // Base 0 also accepts "0x10" as 16. Out-of-range text is clamped and then refused, as are
        // the two limits themselves, so 3000000000 gives 2.
        long long v = std::strtoll(value, nullptr, 0);
        if (v > INT32_MAX) v = INT32_MAX; // the 32-bit conversion's limits
        if (v < INT32_MIN) v = INT32_MIN;
        if (v == INT32_MAX || v == INT32_MIN) return 2;
        const int32_t n = static_cast<int32_t>(v);
        if (data) std::memcpy(data, &n, 4);
        if (size) *size = 4;
    } else if (code == REG_SZ) {
        const uint32_t needed = static_cast<uint32_t>(std::strlen(value) + 1);
        if (size && *size < needed) {
            *size = needed;
            return 1;
        }
        if (data) std::memcpy(data, value, needed);
        if (size) *size = needed;
    } else {
        return 4;
    }
    if (type) *type = code;
    return 0;
}

int32_t RegSetValueEx(HKEY key, const char *name, uint32_t, uint32_t type, const void *data, uint32_t size) {
    if (!key || !name || !data) return 3;
    std::string value;
    if (type == REG_DWORD) {
        if (size != 4) return 2;
        int32_t n = 0;
        std::memcpy(&n, data, 4);
        value = "REG_DWORD:" + std::to_string(n);
    } else if (type == REG_SZ) {
        // The text must end in NUL, because its length comes from strlen and the size argument is
        // not used for REG_SZ.
        const char *text = static_cast<const char *>(data);
        if (std::strlen(text) > REG_SZ_MAX) return 2;
        value = std::string("REG_SZ:") + text;
    } else {
        return 4;
    }
    // The whole line must come back whole from the INI layer.
    const std::string line = qz::config::LocalToUtf8OrRaw(std::string(name) + "=" + value);
    // Name, "=" and type count too: with "lastFolder" an ASCII text may have 269 - 11 - 7 = 251
    // bytes, less than REG_SZ_MAX.
    if (line.size() > REG_LINE_MAX) return 2;
    if (AddSectionKey(key->section, name, value.c_str()) != 0) return 2;
    key->modified = 1;
    return 0;
}

int32_t RegSetValue(HKEY key, const char *name, uint32_t type, const void *data, uint32_t size) {
    return RegSetValueEx(key, name, 0, type, data, size);
}

int32_t RegDeleteValue(HKEY key, const char *name) {
    if (!key || !name) return 3;
    char line[INI_VALUE_BUFFER];
    // A value that is not there still gives 0, and the key is not marked, so its closing does not
    // rewrite the file for nothing.
    if (GetSectionKey(key->section, name, line)) {
        DeleteSectionKey(key->section, name);
        key->modified = 1;
    }
    return 0;
}

// Frees the key even when the write failed and 2 is returned, so the handle must not be used or
// closed again.
int32_t RegCloseKey(HKEY key) {
    if (!key) return 3;
    int32_t rc = 0;
    // A key only read must not put back an older copy over another's write.
    if (key->created || key->modified) {
        if (!EnsureStore() || !WriteSectionsToIniFile(RegFileInit(), &key->section, 1)) rc = 2;
    }
    FreeSection(key->section);
    HostFree(key);
    return rc;
}

} // extern "C"
