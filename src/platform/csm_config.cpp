/*
 * Holds the startup record and the setters for three of its names, which go through replaceCopy so
 * that each slot is null or owns its copy.
 */
#include "platform/csm_config.h"

#include "platform/memory.h"

#include <cstring>

CSMConfig CSMconfig;
char AbsExecPath[256];

namespace {

char *replaceCopy(char **slot, const char *name) {
    // Freed before name is read, so name must not point into the slot's old text.
    HostFree(*slot);
    *slot = nullptr;
    if (!name) return nullptr;
    size_t n = std::strlen(name);
    auto *copy = static_cast<char *>(HostMalloc(n + 1, 1));
    if (!copy) return nullptr;
    std::memcpy(copy, name, n + 1);
    *slot = copy;
    return copy;
}

} // namespace

extern "C" {

bool CSMIsLaunchOnly(void) { return CSMconfig.agentFile != nullptr || CSMconfig.droppedFile != nullptr; }

void SetLMAgentFileName(const char *name) { replaceCopy(&CSMconfig.agentFile, name); }
char *SetDroppedFileName(const char *name) { return replaceCopy(&CSMconfig.droppedFile, name); }
char *SetApplicationName(const char *name) { return replaceCopy(&CSMconfig.applicationName, name); }

} // extern "C"
