// Run-time loading of libraries, with the loader's last error kept.
#include "platform/host.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>

namespace {

// The loader's last error for host_DynamicError; empty when the call succeeded.
char g_dynamicError[512];
bool g_hasDynamicError = false;

// Copies the text, as a later loader call may overwrite what dlerror returned; anything past 511
// characters is cut. Null marks success and leaves the old text unread.
void keepDynamicError(const char *text) {
    g_hasDynamicError = text != nullptr;
    if (text) std::snprintf(g_dynamicError, sizeof g_dynamicError, "%s", text);
}

// Failed loads store this all-ones address, so resolving and unloading test for it as well as for
// null.
void *const kNoLibrary = reinterpret_cast<void *>(~uintptr_t{0});

} // namespace

extern "C" {

int host_DynamicLoad(const char *path, void **outLibrary) {
    if (!outLibrary) return 1107;
    void *lib = path ? dlopen(path, RTLD_LAZY) : nullptr;
    if (!lib) {
        keepDynamicError(path ? dlerror() : "no library path");
        *outLibrary = kNoLibrary;
        return 1107;
    }
    keepDynamicError(nullptr);
    *outLibrary = lib;
    return 0;
}

int host_ResolveSymbol(void *library, const char *name, void **outAddress) {
    if (!library || library == kNoLibrary || !name) {
        keepDynamicError("no library loaded");
        return 1017;
    }
    // Drops any stale error first: a symbol's address may itself be null, so only dlerror after
    // dlsym tells failure.
    dlerror();
    void *address = dlsym(library, name);
    if (const char *err = dlerror()) {
        keepDynamicError(err);
        if (outAddress) *outAddress = nullptr;
        return 1017;
    }
    keepDynamicError(nullptr);
    if (outAddress) *outAddress = address;
    return 0;
}

// The caller's handle ends as null, so a second unload of it skips dlclose.
int host_DynamicUnload(void **library) {
    if (library && *library && *library != kNoLibrary) dlclose(*library);
    if (library) *library = nullptr;
    keepDynamicError(nullptr);
    return 0;
}

const char *host_DynamicError(void) { return g_hasDynamicError ? g_dynamicError : nullptr; }

} // extern "C"
