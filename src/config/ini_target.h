// The file a configuration path leads to, and whether this user may rewrite
// it. A path may be a symbolic link (a user's appsrv.ini kept elsewhere); a
// rewrite then replaces the link's target, not the link. Files and links
// owned by another user are never written: with a world-writable directory
// (an old per-user directory, a careless umask) another user could plant
// them there and read or change what we save. Files owned by the system
// administrator (an installation's shared files) are trusted.
#pragma once

#include <string>

namespace qz::config {

// Follows the symbolic links of the last component of path (at most 16) to
// the file it names, which need not exist. False when a link in the chain
// belongs to another user or the chain does not end; *refusal then says why.
bool ResolveIniTarget(const char *path, std::string *target, std::string *refusal);

// True when a file with this owner may be rewritten by us: our own, or the
// administrator's.
bool TrustedOwner(unsigned owner);

} // namespace qz::config
