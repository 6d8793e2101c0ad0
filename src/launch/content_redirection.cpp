/*
 * Hands URLs to external commands chosen by their scheme. SetupContentRedirection fills the linked
 * list g_contentHandlers from the configured scheme names, or with two built-in entries when that
 * leaves it empty; AddContentHandler checks each entry and refuses incomplete or duplicate ones.
 * Os_executeShellCmd picks a handler with SelectContentHandler, puts the quoted URL into its
 * command and runs that under /bin/sh, waiting briefly to see whether it fails at once. Until the
 * list is filled, no URL is accepted.
 */
#include "launch/content_redirection.h"

#include "config/profile_file.h"
#include "config/profile_memory.h"
#include "launch/child_registry.h"
#include "platform/memory.h"
#include "platform/spawn.h"

#include <cstring>
#include <strings.h>
#include <sys/wait.h>

extern char **environ;

ContentRedirectionHandler *g_contentHandlers = nullptr;

namespace {

constexpr int kMaxPercentS = 6;
constexpr unsigned kCommandWaitMs = 100;
constexpr int kValueSize = 4096;
const char kAbsent[] = "#####";

char *copyText(const char *text) {
    size_t n = std::strlen(text ? text : "");
    char *copy = static_cast<char *>(HostMalloc(n + 1, 1));
    if (copy) std::memcpy(copy, text ? text : "", n + 1);
    return copy;
}

bool containsIgnoringCase(const std::vector<std::string> &list, const std::string &item) {
    for (const std::string &s : list)
        if (strcasecmp(s.c_str(), item.c_str()) == 0) return true;
    return false;
}

// Splits at ";", "," and spaces; each part becomes a "scheme://" prefix.
std::vector<std::string> prefixList(const char *text) {
    std::vector<std::string> out;
    std::string part;
    auto flush = [&]() {
        if (part.empty()) return;
        if (part.find("://") == std::string::npos) part += "://";
        if (!containsIgnoringCase(out, part)) out.push_back(part);
        part.clear();
    };
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == ';' || *p == ',' || *p == ' ')
            flush();
        else
            part += *p;
    }
    flush();
    return out;
}

bool beginsIgnoringCase(const char *url, const std::string &prefix) {
    return strncasecmp(url, prefix.c_str(), prefix.size()) == 0;
}

void freeHandler(ContentRedirectionHandler *h) {
    HostFree(h->name);
    HostFree(h->path);
    HostFree(h->command);
    delete h->accept;
    delete h->reject;
    delete h;
}

// The environment for a command with its own PATH, made before fork.
std::vector<std::string> environmentWithPath(const char *path) {
    // The inherited PATH is left out and the new one appended, so the command's own path replaces
    // the old one instead of extending it.
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
    env.push_back(std::string("PATH=") + path);
    return env;
}

// The pointers lead into the strings of words, which must stay alive and unchanged until the spawn
// is done. The closing null ends the array as exec expects.
std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> out;
    for (std::string &w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

void addFromSchemeSet(const char *name, const char *configPath, const char *protocolPath) {
    // Here -1 stands for a missing key, so a count of 0 in the first file is kept and does not
    // fall through to the second.
    int count = GetPrivateProfileInt(name, "PercentS", -1, configPath);
    if (count == -1) count = GetPrivateProfileInt(name, "PercentS", 0, protocolPath);
    const char *keys[] = {"Path", "Command", "AcceptURLType", "RejectURLType"};
    std::string values[4];
    for (int i = 0; i < 4; ++i) {
        std::vector<char> buffer(kValueSize);
        // Each key falls back to the protocol file on its own. The marker kAbsent tells a missing
        // key from one set to nothing, and an empty value in the first file therefore wins.
        GetPrivateProfileString(name, keys[i], kAbsent, buffer.data(), kValueSize, configPath);
        if (std::strcmp(buffer.data(), kAbsent) == 0)
            GetPrivateProfileString(name, keys[i], "", buffer.data(), kValueSize, protocolPath);
        values[i] = buffer.data();
    }
    AddContentHandler(name, values[0].c_str(), values[1].c_str(), count, values[2].c_str(), values[3].c_str());
}

void addBuiltIn(const char *name, const char *percentKey, int percentDefault, const char *commandKey,
                const char *commandDefault, const char *pathKey, const char *acceptKey, const char *acceptDefault,
                const char *rejectKey, const char *rejectDefault) {
    std::vector<char> command(kValueSize), path(kValueSize), accept(kValueSize), reject(kValueSize);
    int count = miGetPrivateProfileInt("QZClient", percentKey, percentDefault);
    miGetPrivateProfileString("QZClient", commandKey, commandDefault, command.data(), kValueSize);
    miGetPrivateProfileString("QZClient", pathKey, "", path.data(), kValueSize);
    miGetPrivateProfileString("QZClient", acceptKey, acceptDefault, accept.data(), kValueSize);
    miGetPrivateProfileString("QZClient", rejectKey, rejectDefault, reject.data(), kValueSize);
    AddContentHandler(name, path.data(), command.data(), count, accept.data(), reject.data());
}

} // namespace

namespace qz::launch {

// Inside single quotes the shell expands nothing; a quote in the text has to close the string, add
// an escaped quote and open it again. So it's becomes 'it'\''s'.
std::string ShellQuote(const char *text) {
    std::string out = "'";
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += '\'';
    return out;
}

// Replaces at most count places: with count 1, "a %s || b %s" and the URL x give "a 'x' || b %s".
// Only the command is scanned, so a %s inside the URL is left alone.
std::string SubstituteUrl(const char *command, int count, const char *url) {
    std::string quoted = ShellQuote(url);
    std::string out;
    int replaced = 0;
    for (const char *p = command ? command : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && replaced < count) {
            out += quoted;
            ++replaced;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

const ContentRedirectionHandler *SelectContentHandler(const char *url) {
    if (!url) return nullptr;
    for (const ContentRedirectionHandler *h = g_contentHandlers; h; h = h->next) {
        bool selected = false;
        for (const std::string &prefix : *h->accept) {
            if (beginsIgnoringCase(url, prefix)) {
                selected = true;
                break;
            }
        }
        for (const std::string &prefix : *h->reject)
            if (beginsIgnoringCase(url, prefix)) return nullptr;
        if (selected) return h;
    }
    return nullptr;
}

} // namespace qz::launch

extern "C" {

bool AddContentHandler(const char *name, const char *path, const char *command, int percentCount,
                       const char *accept, const char *reject) {
    if (!name || !command || !*command || percentCount <= 0) return false;
    std::vector<std::string> acceptList = prefixList(accept);
    if (acceptList.empty()) return false;
    for (const ContentRedirectionHandler *h = g_contentHandlers; h; h = h->next)
        if (strcasecmp(h->name, name) == 0) return false;
    std::vector<std::string> rejectList = prefixList(reject);
    for (const std::string &a : acceptList)
        if (containsIgnoringCase(rejectList, a)) return false;

    auto *h = new ContentRedirectionHandler{};
    h->name = copyText(name);
    h->path = copyText(path);
    h->command = copyText(command);
    h->percentCount = percentCount;
    h->accept = new std::vector<std::string>(std::move(acceptList));
    h->reject = new std::vector<std::string>(std::move(rejectList));
    // A failed copy drops the handler before it is linked, so the list holds no entry with a null
    // text.
    if (!h->name || !h->path || !h->command) {
        freeHandler(h);
        return false;
    }
    // New handlers go to the front, so the one added last is asked first.
    h->next = g_contentHandlers;
    g_contentHandlers = h;
    return true;
}

void FreeContentHandlers(void) {
    while (g_contentHandlers) {
        ContentRedirectionHandler *next = g_contentHandlers->next;
        freeHandler(g_contentHandlers);
        g_contentHandlers = next;
    }
}

// Every command child starts with only the standard descriptors (the spawn
// service closes the rest), so the display descriptor needs no keeping here.
void SetupContentRedirection(int, const char *configPath, const char *protocolPath) {
    std::vector<char> schemes(kValueSize);
    miGetPrivateProfileString("QZClient", "ContentRedirectionScheme", "", schemes.data(), kValueSize);
    std::string name;
    auto flush = [&]() {
        if (!name.empty()) addFromSchemeSet(name.c_str(), configPath ? configPath : "", protocolPath ? protocolPath : "");
        name.clear();
    };
    for (const char *p = schemes.data(); *p; ++p) {
        if (*p == ';' || *p == ',' || *p == ' ')
            flush();
        else
            name += *p;
    }
    flush();
    // The built-in entries are added only if the list is still empty; one configured handler is
    // enough to leave both out.
    if (g_contentHandlers) return;
    // The count of 3 covers the three %s of the default command, in which the shell tries each
    // program until one succeeds.
    addBuiltIn("Browser", "CRBrowserPercentS", 3, "CRBrowserCommand",
               "$YRAROOT/util/urlrun %s || ${BROWSER:=netscape} %s || mozilla %s", "CRBrowserPath",
               "CRBrowserAcceptURLtype", "http,https", "CRBrowserRejectURLtype", "");
    addBuiltIn("Player", "CRPlayerPercentS", 1, "CRPlayerCommand", "realplay %s", "CRPlayerPath",
               "CRPlayerAcceptURLtype", "rtsp,rtspu,pnm", "CRPlayerRejectURLtype", "mms");
}

bool Os_executeShellCmd(const char *url) {
    const ContentRedirectionHandler *h = qz::launch::SelectContentHandler(url);
    if (!h) return false;
    if (h->percentCount < 1 || h->percentCount > kMaxPercentS) return false;

    // argv points into words, and envp below into env, so all of them are declared here to outlive
    // SpawnProcess.
    std::vector<std::string> words = {"/bin/sh", "-c", qz::launch::SubstituteUrl(h->command, h->percentCount, url)};
    std::vector<char *> argv = pointers(words);
    std::vector<std::string> env;
    std::vector<char *> envp;
    SpawnRequest request = SpawnDefaults("/bin/sh", argv.data());
    if (h->path && *h->path) {
        env = environmentWithPath(h->path);
        envp = pointers(env);
        request.envp = envp.data();
    }
    request.newSession = true;
    request.stdoutFd = SPAWN_DEVNULL;
    request.stderrFd = SPAWN_DEVNULL;

    // SIGCHLD has to be blocked before the child exists; a command that ends at once could
    // otherwise be reaped before WatchSetPid names it. Both ways out below call WatchEnd.
    WatchBegin();
    pid_t child = 0;
    int error = 0;
    int result = SpawnProcess(&request, &child, &error);
    if (result != SPAWN_OK) {
        WatchEnd();
        return false;
    }
    RegisterChild(child, CHILD_SHELL_COMMAND);
    WatchSetPid(child);
    int status = 0;
    bool ended = WatchWait(kCommandWaitMs, &status);
    WatchEnd();
    // False only for a command that ended within kCommandWaitMs by a signal or with a status other
    // than 0, such as the shell's 127 for a command not found. One still running after 100 ms
    // counts as started.
    return !(ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0));
}

bool LaunchBrowserWithURL(const char *url) { return Os_executeShellCmd(url); }

} // extern "C"
