/*
 * Decides what to start for a file by its suffix, its contents and the drive it lies on, and
 * carries the launch across a wait for the agent's logon. AttemptFileLaunch begins a launch-only
 * start and HandleDroppedFile opens a dropped file; both work from the names kept in CSMconfig.
 * The helpers return a positive error code or one of three states, and these decide whether the
 * dropped name is cleared or stays. A name that stays is what ResumeFileLaunch picks up once the
 * agent is logged in, so clearing it too early loses the launch.
 */
#include "launch/file_launch.h"

#include "common/error_codes.h"
#include "launch/child_registry.h"
#include "launch/desktop_entry.h"
#include "launch/session_launcher.h"
#include "launch/ui_port.h"
#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/file_types.h"
#include "platform/cmdline.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "platform/spawn.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t kConnectionFileHead = 5000;
constexpr size_t kContentAddressMax = 255;
constexpr size_t kInNameSize = 256;
constexpr size_t kEntryPathMax = 4095;

// What handling a file came to, besides an error code (> 0).
enum : int {
    HANDLED = 0,   // done: the dropped file is cleared
    WAITING = -1,  // waits for the agent: the names stay
    REPORTED = -2, // the failure is reported already: the dropped file is cleared
};

bool endsWith(const std::string &text, const char *suffix) {
    // The length is compared first because size() - n would wrap around for a text shorter than
    // the suffix. The match is case-sensitive: "a.YRA" does not end with ".yra".
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The text after the last "." of the whole path ("" when there is none).
std::string extensionOf(const std::string &path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string baseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExtension(const std::string &name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void reportFatal(int code, const std::string &text1, const char *text2) {
    host_error(code, REPORT_FATAL, text1.c_str(), text2);
}

int launchAgentFile(const std::string &path) {
    // A logged-in agent gets the file at once, which finishes the drop. Otherwise the result is
    // WAITING, so that the name is still there when ResumeFileLaunch runs.
    if (!g_agentPort.Present()) return E_LMAGENT_FILE_UNLAUNCHABLE;
    if (g_agentPort.LoggedIn()) {
        if (g_agentPort.LMALaunchFile(path.c_str()) != 0) return E_LMAGENT_FILE_UNLAUNCHABLE;
        return HANDLED;
    }
    // The launch resumes after the next enumeration.
    if (CSMconfig.launchInProgress)
        g_agentPort.SetDropFlag(true);
    else
        g_agentPort.RequestLaunchLogon();
    return WAITING;
}

int runDesktopCommand(const qz::launch::DesktopEntry &entry) {
    // argv needs writable characters, and its pointers lead into this copy, so words must stay
    // alive and unchanged until SpawnProcess has returned.
    std::vector<std::string> words = entry.words;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    SpawnRequest request = SpawnDefaults(words[0].c_str(), argv.data());
    pid_t child = 0;
    int error = 0;
    int result = SpawnProcess(&request, &child, &error);
    if (result == SPAWN_FORK_FAILED || result == SPAWN_BAD_REQUEST) {
        // The caller builds its message from errno, so the error from the spawn is put back there.
        errno = error;
        return E_FORK_FAIL;
    }
    if (result == SPAWN_EXEC_FAILED) {
        // Reported here because the message names the program, while HandleDroppedFile would name
        // the dropped file. REPORTED keeps it from reporting a second time.
        host_error(E_EXEC_FAIL, LaunchErrorFlags(), words[0].c_str(), std::strerror(error));
        return REPORTED;
    }
    RegisterChild(child, CHILD_DESKTOP_COMMAND);
    return HANDLED;
}

// HANDLED has two meanings here, told apart by agentFile: filled in, the caller goes on to launch
// that file; left empty, the command was started or the entry had none.
int handleDesktopEntry(const std::string &path, std::string *agentFile) {
    std::string text;
    bool complete = false;
    if (!qz::launch::ReadHeadBytes(path.c_str(), qz::launch::kDesktopEntryLimit, &text, &complete))
        return E_DROPPED_FILE_UNREADABLE;
    qz::launch::DesktopEntry entry = qz::launch::ParseDesktopEntry(text.data(), text.size(), complete);
    switch (entry.kind) {
    case qz::launch::DesktopEntryKind::NoMarker:
    case qz::launch::DesktopEntryKind::Invalid:
        return E_NO_ASSOCIATION_FOR_FILE;
    case qz::launch::DesktopEntryKind::NoCommand:
        return HANDLED;
    case qz::launch::DesktopEntryKind::Command:
        break;
    }
    // The slot may equal the word count when "-launch" came last, hence the upper bound. With
    // {/bin/x, -launch, /a/b.lmagent} and slot 2 the agent file is taken directly and /bin/x is
    // not run.
    if (entry.launchSlot >= 0 && entry.launchSlot < static_cast<int>(entry.words.size()) &&
        endsWith(entry.words[entry.launchSlot], ".lmagent")) {
        char *decoded = DecodeLaunchArgument(entry.words[entry.launchSlot].c_str());
        // A decoded NUL or a name that no longer ends in ".lmagent" would
        // name another file than the entry shows.
        if (!decoded) return E_NO_ASSOCIATION_FOR_FILE;
        std::string name = decoded;
        HostFree(decoded);
        if (!endsWith(name, ".lmagent")) return E_NO_ASSOCIATION_FOR_FILE;
        *agentFile = name;
        return HANDLED;
    }
    return runDesktopCommand(entry);
}

int launchStatically(const std::string &path) {
    std::string extension = extensionOf(path);
    char description[4096];
    if (!FindAssoc(extension.c_str(), description, sizeof description)) return E_NO_ASSOCIATION_FOR_FILE;
    // The path travels as the value of "-fileparam"; the null entry ends the list.
    const char *extra[] = {"-fileparam", path.c_str(), nullptr};
    int result = MakeConnection(description, false, extra);
    if (result == CONNECTION_FAILED) return REPORTED;
    // A started engine has cleared the launch names itself; an engine that
    // already ran has only been signalled, and the drop is done with.
    return result == CONNECTION_SIGNALLED ? HANDLED : WAITING;
}

int handleOtherFile(const std::string &path) {
    if (path.find('.') == std::string::npos) return E_NO_FILE_EXTENSION;
    // The drive is checked before an association is looked up, so a file outside the mapped drives
    // yields the mapping error and starts nothing.
    int mapped = CheckDroppedFileMapping(path.c_str());
    if (mapped != 0) return mapped;
    if (CSMconfig.dynamicFileTypes) {
        int r = LaunchByDynamicAssociation(path.c_str());
        // Success becomes WAITING because 0 equals HANDLED, which would clear the dropped name
        // while a launch or logon may still need it.
        return r != 0 ? r : WAITING;
    }
    return launchStatically(path);
}

// One pass over the dropped file P; a desktop entry may name an agent file,
// which is then taken (once) as the dropped file.
int handleFile(std::string *path) {
    if (access(path->c_str(), R_OK) != 0) return E_DROPPED_FILE_UNREADABLE;
    if (endsWith(*path, ".yra")) {
        // The result is not looked at: started or failed, the dropped name is cleared in the same
        // way.
        MakeConnection(path->c_str(), true, nullptr);
        return HANDLED;
    }
    if (endsWith(*path, ".lmagent")) return launchAgentFile(*path);
    if (endsWith(*path, ".desktop")) {
        std::string agentFile;
        int r = handleDesktopEntry(*path, &agentFile);
        if (r != HANDLED || agentFile.empty()) return r;
        *path = agentFile;
        // The configured name is replaced before the launch. If the agent is not logged in yet,
        // ResumeFileLaunch then finds the agent file and need not read the desktop entry again.
        SetDroppedFileName(agentFile.c_str());
        if (access(path->c_str(), R_OK) != 0) return E_DROPPED_FILE_UNREADABLE;
        return launchAgentFile(*path);
    }
    return handleOtherFile(*path);
}

// A dropped file together with the saved agent application it is to be
// opened with (the agent's desktop entry tells content from application).
void openDroppedWithAgentFile(const std::string &dropped) {
    std::string agentFile = CSMconfig.agentFile;
    if (access(agentFile.c_str(), R_OK) != 0) {
        reportFatal(E_LMAGENT_FILE_UNREADABLE, agentFile, std::strerror(errno));
        return;
    }
    if (!endsWith(agentFile, ".lmagent")) return;
    // The entry is expected beside the agent file: "/a/Word.lmagent" leads to "/a/Word.desktop".
    std::string entryPath = agentFile.substr(0, agentFile.rfind('.')) + ".desktop";
    if (entryPath.size() > kEntryPathMax) entryPath.resize(kEntryPathMax);
    std::string text;
    bool complete = false;
    if (!qz::launch::ReadHeadBytes(entryPath.c_str(), qz::launch::kDesktopEntryLimit, &text, &complete)) {
        reportFatal(E_DROPPED_FILE_UNREADABLE, entryPath, std::strerror(errno));
        return;
    }
    qz::launch::DesktopEntry entry = qz::launch::ParseDesktopEntry(text.data(), text.size(), complete);
    // Without the marker both names stay, and AttemptFileLaunch goes on with the agent file. An
    // entry with a missing or unusable command still passes, since just the marker and the content
    // flag matter here.
    if (entry.kind == qz::launch::DesktopEntryKind::NoMarker) return;
    int mapped = CheckDroppedFileMapping(dropped.c_str());
    if (mapped != 0) {
        reportFatal(mapped, dropped, nullptr);
        return;
    }
    if (entry.publishedContent) {
        std::string entryName = withoutExtension(baseName(entryPath));
        if (!g_uiPort.YesNoConfirm("DoYouWantToOpenContent", entryName.c_str(), baseName(dropped).c_str()))
            CSMexit(0);
        if (g_agentPort.UDT_try_indirect_application(nullptr, dropped.c_str())) CSMexit(0);
        // The agent file is dropped from the configuration first, then the dropped file is opened
        // by its own type. AttemptFileLaunch finds no agent file afterwards and ends there.
        SetLMAgentFileName(nullptr);
        HandleDroppedFile();
        return;
    }
    std::string extension;
    size_t dot = dropped.rfind('.');
    // The dot is kept here, so "/d/a.doc" gives ".doc"; the question further down skips it with +
    // 1. A name without a dot is passed to the agent as null.
    if (dot != std::string::npos) extension = dropped.substr(dot);
    char inName[kInNameSize] = "";
    bool known = false;
    if (!g_agentPort.Appcln_FileExtensionInFile(agentFile.c_str(), dot == std::string::npos ? nullptr : extension.c_str(),
                                                       inName, sizeof inName, &known)) {
        reportFatal(E_LMAGENT_FILE_UNREADABLE, agentFile, std::strerror(errno));
        return;
    }
    if (!known && !g_uiPort.YesNoConfirm("DoYouWantToExecuteApplication",
                                                extension.empty() ? "" : extension.c_str() + 1, inName))
        CSMexit(0);
    if (g_agentPort.UDT_try_indirect_application(inName, dropped.c_str())) CSMexit(0);
    // These steps leave the dropped file and the application name set and the agent file cleared.
    // That is the state in which ResumeFileLaunch launches the application by name with the
    // dropped file.
    g_agentPort.SetDropFlag(true);
    SetApplicationName(inName);
    SetLMAgentFileName(nullptr);
}

} // namespace

extern "C" {

char *ReadFileHead(const char *path, size_t limit) {
    std::string bytes;
    if (!qz::launch::ReadHeadBytes(path, limit, &bytes, nullptr)) return nullptr;
    void *block = nullptr;
    // Two bytes more than the text: a 3-byte file takes a 5-byte block, with the line feed at
    // index 3 and the NUL at index 4.
    if (Mem_alloc(MEM_POOL_DEFAULT, bytes.size() + 2, &block) != 0 || !block) return nullptr;
    char *text = static_cast<char *>(block);
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\n';
    text[bytes.size() + 1] = '\0';
    return text;
}

bool IsYRAFile(const char *path) {
    std::string bytes;
    if (!qz::launch::ReadHeadBytes(path, kConnectionFileHead, &bytes, nullptr)) return false;
    // The contents decide here, not the suffix. The search runs over the counted bytes, so a NUL
    // in the file does not end it.
    return bytes.find("[ApplicationServers]") != std::string::npos;
}

void HandleDroppedFile(void) {
    if (!CSMconfig.droppedFile) return;
    // handleFile may replace both this copy and the configured name with an agent file, so an
    // error names the file that was tried last.
    std::string path = CSMconfig.droppedFile;
    int r = handleFile(&path);
    if (r == WAITING) return;
    if (r > 0) host_error(r, LaunchErrorFlags(), path.c_str(), std::strerror(errno));
    SetDroppedFileName(nullptr);
}

int CheckDroppedFileMapping(const char *path) {
    if (!ClientSettings.clientDrive) return E_DRIVE_MAPPING_DISABLED;
    // The dropped name is taken as it stands: a "$NAME" in it is part of
    // the file's name, not a variable. Only the configured drives expand.
    std::vector<char> file(PATH_BUFFER_SIZE), drive(PATH_BUFFER_SIZE);
    if (Path_copy(file.data(), path ? path : "") != 0) return E_DROPPED_FILE_NOT_MAPPED;
    for (const DriveSetting &d : ClientSettings.drives) {
        if (!d.path[0]) continue;
        // A drive whose path cannot be converted is passed over, and the ones after it still get
        // their turn.
        if (Path_initFromNative(drive.data(), d.path) != 0) continue;
        // The first drive that contains the file decides. With a disabled /home/u listed before an
        // enabled /home/u/docs, /home/u/docs/a.txt gives E_DRIVE_DISABLED.
        if (Path_validateParentDirectory(file.data(), drive.data()) == 0) return d.enabled ? 0 : E_DRIVE_DISABLED;
    }
    return E_DROPPED_FILE_NOT_MAPPED;
}

int LaunchByStaticAssociation(const char *path) {
    int r = launchStatically(path ? path : "");
    // Failures that were already reported and launches under way both become 0, which leaves the
    // missing association as the one error a caller sees.
    return r == E_NO_ASSOCIATION_FOR_FILE ? r : 0;
}

int LaunchByDynamicAssociation(const char *path) {
    if (!g_agentPort.Present()) return E_NO_ASSOCIATIONS_DEFINED;
    std::string address = path ? path : "";
    // The shortened address serves the lookup alone; the launch below gets the full path.
    if (address.size() > kContentAddressMax) address.resize(kContentAddressMax);
    char inName[kInNameSize] = "";
    switch (g_agentPort.find_matching_fta(address.c_str(), inName, sizeof inName)) {
    case 0:
        SetApplicationName(inName);
        g_agentPort.SetDropFlag(true);
        g_agentPort.LaunchApplicationUsingInName(inName, 1, path);
        return 0;
    case 1:
        return E_NO_ASSOCIATION_FOR_FILE;
    case 2:
        // If the agent is logged in, this answer is final. Before logon it is not, so the launch
        // is put off and ResumeFileLaunch repeats the lookup through HandleDroppedFile.
        if (g_agentPort.LoggedIn()) return E_NO_ASSOCIATIONS_DEFINED;
        g_agentPort.SetDropFlag(true);
        if (!CSMconfig.launchInProgress) g_agentPort.RequestLaunchLogon();
        return 0;
    default:
        return E_INTERNAL_ERROR;
    }
}

void AttemptFileLaunch(void) {
    // Set before anything is opened, because launchAgentFile and LaunchByDynamicAssociation read
    // it to choose between setting the drop flag alone and requesting a logon.
    CSMconfig.launchInProgress = 1;
    if (CSMconfig.droppedFile) {
        std::string dropped = CSMconfig.droppedFile;
        if (access(dropped.c_str(), R_OK) != 0) {
            reportFatal(E_DROPPED_FILE_UNREADABLE, dropped, std::strerror(errno));
            SetDroppedFileName(nullptr);
        } else if (!CSMconfig.agentFile) {
            HandleDroppedFile();
        } else {
            openDroppedWithAgentFile(dropped);
        }
    }
    // Tested afresh, since openDroppedWithAgentFile may have cleared the name. An unreadable
    // dropped file does not keep the agent file from being tried.
    if (CSMconfig.agentFile) {
        std::string agentFile = CSMconfig.agentFile;
        if (access(agentFile.c_str(), R_OK) != 0) {
            reportFatal(E_LMAGENT_FILE_UNREADABLE, agentFile, std::strerror(errno));
            SetLMAgentFileName(nullptr);
            return;
        }
        if (g_agentPort.UDT_try_indirect(agentFile.c_str())) CSMexit(0);
        // Without an agent nothing would ever take the file up.
        if (!g_agentPort.Present()) {
            reportFatal(E_LMAGENT_FILE_UNLAUNCHABLE, agentFile, nullptr);
            SetLMAgentFileName(nullptr);
            return;
        }
        // The agent file name stays set, and ResumeFileLaunch hands it to the agent after logon.
        g_agentPort.SetDropFlag(true);
    }
}

void ResumeFileLaunch(void) {
    if (!g_agentPort.LoggedIn()) return;
    if (CSMconfig.droppedFile) {
        // An application name means the choice was already made, so the file goes straight to that
        // application. Without one the file is sorted by kind again, now with a logged-in agent.
        if (CSMconfig.applicationName) {
            std::string dropped = CSMconfig.droppedFile;
            std::string name = CSMconfig.applicationName;
            g_agentPort.LaunchApplicationUsingInName(name.c_str(), 1, dropped.c_str());
        } else {
            HandleDroppedFile();
        }
        return;
    }
    if (CSMconfig.agentFile) {
        std::string agentFile = CSMconfig.agentFile;
        if (g_agentPort.LMALaunchFile(agentFile.c_str()) != 0)
            reportFatal(E_LMAGENT_FILE_UNLAUNCHABLE, agentFile, nullptr);
    }
}

} // extern "C"
