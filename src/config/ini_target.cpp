/*
 * Follows a path's links by hand, one lstat and readlink at a time, so that each link's owner
 * passes TrustedOwner before the link is followed.
 */
#include "config/ini_target.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::config {

bool TrustedOwner(unsigned owner) { return owner == geteuid() || owner == 0; }

bool ResolveIniTarget(const char *path, std::string *target, std::string *refusal) {
    std::string p = path ? path : "";
    // Seventeen looks allow sixteen links and the file behind them; a loop of links runs out here.
    for (int hop = 0; hop <= 16; ++hop) {
        struct stat st;
        // A name that lstat cannot find is accepted as well, so a file yet to be created has a
        // target.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = p;
            return true;
        }
        if (!TrustedOwner(st.st_uid)) {
            *refusal = "it is reached through a symbolic link (" + p + ") that belongs to another user";
            return false;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *target = p;
            return true;
        }
        std::string next(link, static_cast<size_t>(n));
        if (next.empty() || next[0] != '/') {
            size_t slash = p.rfind('/');
            next = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + next;
        }
        p = next;
    }
    *refusal = "it is reached through too many symbolic links";
    return false;
}

} // namespace qz::config
