// Content redirection: URLs handed to configurable local commands (the
// user's browser or media player). A handler accepts URLs by scheme prefix
// and runs its shell command with the URL quoted as one shell word in place
// of each "%s", so that no character of a URL can change what the command
// does. Main thread only.
#pragma once

#include <string>
#include <vector>

extern "C" {

struct ContentRedirectionHandler {
    char *name;
    char *path;    // PATH for the command; empty: the inherited one
    char *command; // shell command with up to six "%s"
    int percentCount;
    std::vector<std::string> *accept; // "scheme://" prefixes
    std::vector<std::string> *reject;
    ContentRedirectionHandler *next;
};

// The handler list, most recently added first.
extern ContentRedirectionHandler *g_contentHandlers;

// Builds the handler list once at startup from the scheme sets that
// ContentRedirectionScheme names (qzclient.ini first, then module.ini), or
// the built-in "Browser" and "Player". The display descriptor is closed in
// every command's child.
void SetupContentRedirection(int displayDescriptor, const char *configPath, const char *protocolPath);
// Adds a handler (see the .cpp for the rules); false when it was not added.
bool AddContentHandler(const char *name, const char *path, const char *command, int percentCount,
                       const char *accept, const char *reject);
void FreeContentHandlers(void);

// Runs the handler for url: true when a handler took it and its command did
// not fail within 100 ms.
bool Os_executeShellCmd(const char *url);
bool LaunchBrowserWithURL(const char *url);

} // extern "C"

namespace qz::launch {

// text in single quotes, each "'" written as '\''.
std::string ShellQuote(const char *text);
// command with its first `count` "%s" replaced by the quoted url; every other
// character, "%" included, is kept.
std::string SubstituteUrl(const char *command, int count, const char *url);
// The handler that would run url, or null (none selected, or rejected).
const ContentRedirectionHandler *SelectContentHandler(const char *url);

} // namespace qz::launch
