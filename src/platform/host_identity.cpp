// User and host names, and the process's identities.
#include "platform/host.h"

#include <climits>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

void copyTruncated(const char *text, char *buffer, size_t size) {
    size_t len = std::strlen(text);
    if (len > size - 1) len = size - 1;
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
}

uid_t g_realUid, g_effectiveUid;
gid_t g_realGid, g_effectiveGid;

} // namespace

extern "C" {

char *GetUserName(char *buffer, size_t size) {
    if (!buffer || size == 0) return nullptr;
    if (const char *login = getlogin()) {
        copyTruncated(login, buffer, size);
        return buffer;
    }
    long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd entry;
    passwd *result = nullptr;
    if (getpwuid_r(getuid(), &entry, storage.data(), storage.size(), &result) != 0 || !result) {
        buffer[0] = '\0';
        return nullptr;
    }
    copyTruncated(result->pw_name, buffer, size);
    return buffer;
}

int VlmGetComputerName(char *buffer, uint32_t *inOutSize) {
    if (!buffer || !inOutSize || *inOutSize == 0) return 0;
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof name) != 0) name[0] = '\0';
    name[HOST_NAME_MAX] = '\0';
    copyTruncated(name, buffer, *inOutSize);
    *inOutSize = static_cast<uint32_t>(std::strlen(buffer) + 1);
    return 1;
}

void InitialiseIdentity(void) {
    g_realUid = getuid();
    g_effectiveUid = geteuid();
    g_realGid = getgid();
    g_effectiveGid = getegid();
    DropPrivileges();
}

// Changing only the effective identities back to the real ones (or to what
// was recorded) is always permitted, so the results are not examined.
void DropPrivileges(void) {
    // Group first: without the user identity the group could no longer change.
    [[maybe_unused]] int rc = setegid(g_realGid);
    rc = seteuid(g_realUid);
}

void RegainPrivileges(void) {
    [[maybe_unused]] int rc = seteuid(g_effectiveUid);
    rc = setegid(g_effectiveGid);
}

} // extern "C"
