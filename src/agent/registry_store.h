// The agent's registry store: Windows-style registry calls over one INI
// file per user, $HOME/.YRAClient/reg.ini (mode 0600; rewritten through the
// INI layer's safe rewrite, whose temporary file is 0600 too). A key is the
// section "root:subkey"; a value is the line name=TYPE:data, only REG_DWORD
// and REG_SZ being supported. An open key is a private copy of its section:
// it reaches the file when closed, and only if it was created or changed.
//
// Results: 0 success, 1 buffer too small (the size needed is returned),
// 2 not found or failed, 3 an argument is missing, 4 type not supported.
#pragma once

#include <cstdint>

extern "C" {

struct IniSection;

struct RegKeyRecord {
    IniSection *section;
    uint8_t created;
    uint8_t modified;
};
typedef RegKeyRecord *HKEY;

enum : uint32_t {
    REG_BINARY = 0,
    REG_DWORD = 1,
    REG_DWORD_LITTLE_ENDIAN = 2,
    REG_DWORD_BIG_ENDIAN = 3,
    REG_EXPAND_SZ = 4,
    REG_LINK = 5,
    REG_MULTI_SZ = 6,
    REG_NONE = 7,
    REG_QWORD = 8,
    REG_QWORD_LITTLE_ENDIAN = 9,
    REG_SZ = 10,
    REG_INVALID = 11,
};
enum : uint32_t { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
enum { REG_SECTION_NAME_MAX = 270, REG_LINE_MAX = 269, REG_SZ_MAX = 262 };

// Root names: plain texts in the same file.
#define HKEY_CURRENT_USER "CurrentUser"
#define HKEY_LOCAL_MACHINE "LocalMachine"
#define HKEY_CLASSES_ROOT "Root"
#define LMA_AGENT_KEY "SOFTWARE\\VELMAR\\Lumesh Agent"

int32_t RegOpenKeyEx(const char *root, const char *subkey, uint32_t reserved, uint32_t access, HKEY *out);
int32_t RegOpenKey(const char *root, const char *subkey, HKEY *out);
int32_t RegCreateKeyEx(const char *root, const char *subkey, uint32_t reserved, const char *keyClass,
                       uint32_t options, uint32_t access, const void *security, HKEY *out, uint32_t *disposition);
int32_t RegQueryValueEx(HKEY key, const char *name, uint32_t *reserved, uint32_t *type, void *data, uint32_t *size);
int32_t RegSetValueEx(HKEY key, const char *name, uint32_t reserved, uint32_t type, const void *data, uint32_t size);
int32_t RegSetValue(HKEY key, const char *name, uint32_t type, const void *data, uint32_t size);
int32_t RegDeleteValue(HKEY key, const char *name);
int32_t RegCloseKey(HKEY key);

// The store's path ("" when $HOME/.YRAClient cannot be named); made once.
const char *RegFileInit(void);
// Test seam: name the store afresh on the next call (after HOME changed).
void RegFileReset(void);

} // extern "C"
