// The desktop folder icon: fetched into the application cache.
#include "agent/agent_config.h"

#include "agent/http_client.h"
#include "agent/registry_store.h"
#include "platform/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fetches the desktop folder icon over HTTP, writes it to a file in the application cache and
// remembers that file's path in the agent's registry key. Cfgenum_GetDesktopIcon starts the
// request; Cfgenum_HttpIconCallback saves a good answer under a new name and hands the path to
// Cfgenum_SetDesktopIcon, which deletes the previous file and stores the new path.
// Cfgenum_GetDesktopIconLocation reads the path back and forgets it once the file can no longer be
// opened. The registry value is what links these calls.
std::string CachedIcon() {
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return {};
    char buf[300];
    uint32_t size = sizeof buf;
    std::string out;
    if (RegQueryValueEx(key, "Cached Icon Location", nullptr, nullptr, buf, &size) == 0) out = buf;
    RegCloseKey(key);
    return out;
}

void StoreCachedIcon(const std::string &path) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return;
    RegSetValueEx(key, "Cached Icon Location", 0, REG_SZ, path.c_str(), static_cast<uint32_t>(path.size() + 1));
    RegCloseKey(key);
}

bool Readable(const std::string &path) {
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool MakeDirectories(const std::string &path) {
    // Creates the levels from the top down: "/a/b" gives mkdir of "/a" at index 2 and of "/a/b" at
    // 4. Starting at 1 keeps the leading slash from producing an empty part.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A new file in the cache, created exclusively: names taken by an earlier
// run (the tick count starts again each run) are skipped.
int CreateCacheFile(const std::string &directory, const char *extension, std::string *path) {
    uint32_t n = Os_GetTickCountInMs();
    for (int attempt = 0; attempt < 1000; ++attempt, ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%c%u.%s", '/', n, extension);
        *path = directory + name;
        int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a taken name leads to another try, so "/5000.ico" is followed by "/5001.ico".
        // Success and other errors end the search at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

bool Cfgenum_AppCacheDirectory(std::string *out) {
    HKEY key = nullptr;
    std::string dir;
    if (RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) == 0) {
        char buf[300];
        uint32_t size = sizeof buf;
        if (RegQueryValueEx(key, "Application Cache", nullptr, nullptr, buf, &size) == 0) dir = buf;
        RegCloseKey(key);
    }
    if (dir.empty()) {
        char home[4096];
        // A result that is not absolute is refused, because its directories would be created under
        // the current working directory.
        if (!host_expandVars("$HOME/.YRAClient/cache/Velmar/LMAgent/AppCache", home, sizeof home) || home[0] != '/')
            return false;
        dir = home;
    }
    if (!MakeDirectories(dir)) return false;
    *out = dir;
    return true;
}

void Cfgenum_SetDesktopIcon(const char *path) {
    const std::string next = path ? path : "";
    // Read before the new path is stored; afterwards nothing would name the old file and it would
    // stay in the cache.
    const std::string old = CachedIcon();
    // The new file may carry the old one's name: never delete what was just written.
    if (!old.empty() && old != next) ::unlink(old.c_str());
    StoreCachedIcon(Readable(next) ? next : std::string());
}

bool Cfgenum_GetDesktopIconLocation(std::string *out) {
    const std::string cached = CachedIcon();
    if (Readable(cached)) {
        if (out) *out = cached;
        return true;
    }
    StoreCachedIcon(std::string());
    return false;
}

// True means that the request was started, not that an icon has arrived.
bool Cfgenum_GetDesktopIcon(void *, MemPoolHandle memoryContext, const char *url) {
    HttpHandle *h = nullptr;
    if (url && *url && Http_create(THRD_PRIMARY_HANDLE, memoryContext, &h) == 0 &&
        Http_get(h, url, nullptr, Cfgenum_HttpIconCallback) == 0)
        return true;
    Cfgenum_SetDesktopIcon("");
    return false;
}

void Cfgenum_HttpIconCallback(void *, HttpPacket *packet) {
    // A 404 drops the cached icon, while 0, 2 and 500 to 599 keep it for a later fetch.
    const int32_t status = packet->statusCode;
    if (status == 200 && packet->content) {
        std::string dir, path;
        int fd = Cfgenum_AppCacheDirectory(&dir) ? CreateCacheFile(dir, "ico", &path) : -1;
        bool written = fd >= 0;
        // A write may take only part of the data: if 4096 of 5000 bytes go first, the next round
        // writes 904 from offset 4096.
        for (int32_t off = 0; written && off < packet->contentLength;) {
            ssize_t n = ::write(fd, packet->content + off, static_cast<size_t>(packet->contentLength - off));
            if (n <= 0) written = false;
            off += n > 0 ? static_cast<int32_t>(n) : 0;
        }
        // Closing can report a late write error, so it is checked before the path is published.
        if (fd >= 0 && ::close(fd) != 0) written = false;
        if (written) {
            Cfgenum_SetDesktopIcon(path.c_str());
        } else if (fd >= 0) {
            ::unlink(path.c_str()); // a failed write keeps the icon cached before
        }
    } else if (status != 2 && status != 0 && (status < 500 || status > 599)) {
        Cfgenum_SetDesktopIcon(""); // the server refused it for good
    }
    Http_destroy(packet->http);
}
