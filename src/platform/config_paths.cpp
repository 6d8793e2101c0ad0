#include "platform/config_paths.h"

#include "platform/csm_config.h"
#include "platform/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every caller's buffer holds at least this much.
constexpr size_t kPathLimit = 260;

enum class InstallKind { Unknown, Single, Shared };
InstallKind g_kind = InstallKind::Unknown;

char *putPath(char *buffer, const std::string &path) {
    // A cut path would name another file: hand back nothing instead.
    if (path.size() + 1 > kPathLimit) {
        buffer[0] = '\0';
        return buffer;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}

std::string rootText(const char *root) { return root ? root : ""; }

bool copyFileExclusive(const std::string &from, int toFd) {
    // Not blocking, and only a regular file: a FIFO would wait for ever.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    char chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(toFd, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    return ok && fsync(toFd) == 0;
}

// Makes the user's copy from the installation's: written completely under a
// private temporary name first, then linked into place, so that a failed copy
// leaves no file and a second instance racing us keeps whichever copy won.
void makeUserCopy(const std::string &installCopy, const std::string &userCopy, const std::string &userDir) {
    struct stat st;
    if (stat(installCopy.c_str(), &st) != 0) return;
    std::string pattern = userDir + ".copyXXXXXX";
    std::string tmp = pattern;
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = copyFileExclusive(installCopy, fd);
    close(fd);
    if (ok) {
        mode_t mask = umask(0);
        umask(mask);
        chmod(tmp.c_str(), 0600 & ~mask);
        if (link(tmp.c_str(), userCopy.c_str()) != 0 && errno != EEXIST) {
            // Some file systems have no hard links; a rename that may replace a
            // copy made meanwhile by another instance is then the best we have.
            if (access(userCopy.c_str(), F_OK) != 0) rename(tmp.c_str(), userCopy.c_str());
        }
    }
    unlink(tmp.c_str());
}

// The per-user directory holds stored passwords: 0700 whatever the umask.
// One left group- or world-writable (as earlier versions made it under a
// umask of 000) is closed too, so that no one else can plant files in it.
void privateUserDir(const std::string &userDir) {
    struct stat st;
    if (lstat(userDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
    if ((st.st_mode & 07777) == 0700) return;
    if ((st.st_mode & 022) || (st.st_mode & 0700) != 0700) chmod(userDir.c_str(), 0700);
}

} // namespace

extern "C" {

const char *GetHomeDir(void) {
    const char *home = std::getenv("HOME");
    if (home) return home;
    struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_dir) return pw->pw_dir;
    return "";
}

char *LocateConfigFile(char *buffer, const char *fileName, const char *installationRoot) {
    std::string root = rootText(installationRoot);
    if (g_kind == InstallKind::Unknown) {
        struct stat st;
        std::string marker = root + "/config/.server";
        g_kind = lstat(marker.c_str(), &st) == 0 ? InstallKind::Shared : InstallKind::Single;
    }
    std::string installCopy = root + "/config/" + fileName;
    if (g_kind == InstallKind::Single) return putPath(buffer, installCopy);

    std::string userDir = std::string(GetHomeDir()) + "/.YRAClient/";
    std::string userCopy = userDir + fileName;
    if (userCopy.size() + 1 > kPathLimit) return putPath(buffer, userCopy);
    privateUserDir(userDir);
    if (access(userCopy.c_str(), F_OK) == 0) return putPath(buffer, userCopy);
    DIR *d = opendir(userDir.c_str());
    if (d) {
        closedir(d);
    } else if (mkdir(userDir.c_str(), 0700) != 0) {
        return putPath(buffer, installCopy);
    }
    privateUserDir(userDir);
    makeUserCopy(installCopy, userCopy, userDir);
    return putPath(buffer, userCopy);
}

char *HostCSMGetConfigPathname(char *buffer) {
    return LocateConfigFile(buffer, "qzclient.ini", CSMconfig.installationRoot);
}

char *HostCSMGetConnectionPathname(char *buffer) {
    if (CSMconfig.connectionFile && *CSMconfig.connectionFile) return putPath(buffer, CSMconfig.connectionFile);
    return LocateConfigFile(buffer, "appsrv.ini", CSMconfig.installationRoot);
}

char *HostCSMGetProtocolPathname(char *buffer) {
    return putPath(buffer, rootText(CSMconfig.installationRoot) + "/config/" + "module.ini");
}

char *HostCSMGetKeybdPathname(char *buffer) {
    return putPath(buffer, rootText(CSMconfig.installationRoot) + "/keyboard/" + "keyboard.ini");
}

char *HostCSMGetDescription(char *buffer) {
    if (!CSMconfig.description) {
        buffer[0] = '\0';
        return nullptr;
    }
    return putPath(buffer, CSMconfig.description);
}

char *setInitialYRARoot(const char *programName, char *buffer, size_t size) {
    if (size) buffer[0] = '\0';
    char program[4096] = "";
    bool found = false;
    if (programName && std::strchr(programName, '/')) {
        found = host_getAbsPath(programName, program, sizeof program) != nullptr;
    } else if (programName) {
        char path[1024];
        if (host_getEnvVar("PATH", path, sizeof path))
            found = host_findPath(programName, path, program, sizeof program) != nullptr;
    }
    if (found) {
        char real[4096];
        if (host_getRealPath(program, real, sizeof real)) {
            char abs[4096];
            if (host_getAbsPath(real, abs, sizeof abs) && std::strlen(abs) < sizeof AbsExecPath)
                std::memcpy(AbsExecPath, abs, std::strlen(abs) + 1);
        }
    }

    std::string root;
    const char *env = std::getenv("YRAROOT");
    if (env && *env && std::strlen(env) <= 255) {
        root = env;
    } else if (!found) {
        return buffer;
    } else {
        static const char *const kMarker[] = {"Qzyra"};
        std::string dir = program;
        size_t slash = dir.rfind('/');
        dir = slash == 0 ? "/" : dir.substr(0, slash);
        const char *home = std::getenv("HOME");
        if (host_checkDir(dir.c_str(), kMarker, 1)) {
            root = dir;
        } else if (home && std::strlen(home) <= 234 &&
                   host_checkDir((std::string(home) + "/YRAClient/linuxx86/").c_str(), kMarker, 1)) {
            root = std::string(home) + "/YRAClient/linuxx86/";
        } else {
            root = "/usr/lib/YRAClient";
        }
        host_setEnv("YRAROOT", root.c_str(), 1);
    }
    if (root.size() + 1 <= size) std::memcpy(buffer, root.c_str(), root.size() + 1);
    return buffer;
}

// Test seam: forget the installation kind decided earlier in this process.
void CSMResetInstallKind(void) { g_kind = InstallKind::Unknown; }

} // extern "C"
