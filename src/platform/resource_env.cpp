/*
 * Builds search-path variables by putting an entry under the given root in front of whatever the
 * variable already holds, so that the root is searched first.
 */
#include "platform/resource_env.h"

#include <cstdlib>
#include <string>

namespace {

constexpr size_t kMaxValue = 1023;

// Prepends root "/" suffix to the variable's value.
bool PrependSearchPath(const char *name, const char *root, const char *suffix) {
    std::string value = root ? root : "";
    value += '/';
    value += suffix;
    if (value.size() > kMaxValue) return false;
    if (const char *old = std::getenv(name)) {
        // Keep whole entries of the old list only: half a path names another file.
        std::string rest = old;
        if (value.size() + rest.size() <= kMaxValue) {
            value += rest;
        } else {
            // With room for 10 characters, the old list "abc:defgh:i" adds 4 for "abc:" and 6 for
            // "defgh:", then stops at "i"; nothing after the first entry that does not fit is
            // tried.
            size_t pos = 0;
            while (pos <= rest.size()) {
                size_t end = rest.find(':', pos);
                if (end == std::string::npos) end = rest.size();
                size_t piece = end - pos + (end < rest.size() ? 1 : 0);
                if (value.size() + piece > kMaxValue) break;
                value.append(rest, pos, piece);
                pos = end + 1;
            }
        }
    }
    return setenv(name, value.c_str(), 1) == 0;
}

} // namespace

extern "C" {

bool XSetupNLSPATH(const char *root) { return PrependSearchPath("NLSPATH", root, "nls/%l/%N:"); }

bool XSetupXUSERFILE(const char *root) {
    // Both calls run before their results are joined, so a failure of the first does not skip the
    // second.
    bool user = PrependSearchPath("XUSERFILESEARCHPATH", root, "%N:");
    bool dir = PrependSearchPath("XAPPLRESDIR", root, ":");
    return user && dir;
}

} // extern "C"
