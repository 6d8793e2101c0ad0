/*
 * Forwards each text-conversion call to the function of the same name in a library loaded at run
 * time. A wrapper passes its slot to Get, which has Resolve look up the address in g_entries; on a
 * first use Resolve goes through OpenLibrary, and later calls take the stored address. When no
 * address can be had, the wrapper returns 0 without touching its arguments. The load result and
 * the addresses are shared static state, which EncodingsResetLibrary clears together.
 */
#include "config/encodings.h"

#include <dlfcn.h>
#include <string>

#include "common/error_codes.h"
#include "platform/csm_config.h"
#include "platform/report.h"

namespace {

constexpr const char *kLibraryName = "GLYPHCONV.DLL";

// tried with a null handle means the load failed, which OpenLibrary must tell apart from not
// having tried yet.
struct Library {
    bool tried = false;
    void *handle = nullptr;
};
Library g_library;

struct EntryPoint {
    const char *name;
    void *address;
    bool reported;
};

// Every entry point of this file, so that a reset can forget them all.
EntryPoint g_entries[] = {
    {"StringFromLocalToUTF8", nullptr, false},  {"StringFromUTF8ToLocal", nullptr, false},
    {"StringFromEUCToUTF8", nullptr, false},    {"StringFromSJISToUTF8", nullptr, false},
    {"FromEUCtoUTF8", nullptr, false},          {"FromUCS4toUTF8", nullptr, false},
    {"FromEUCToUnicode", nullptr, false},       {"FromUnicodeToEUC", nullptr, false},
    {"host_stringToWindowsUnicode", nullptr, false}, {"StringListFromUTF8toUTF16", nullptr, false},
    {"StringListFromUnicodeToLocal", nullptr, false}, {"StringToCurrentEncoding", nullptr, false},
    {"StringsEquivalent", nullptr, false},      {"CurrentLocale", nullptr, false},
    {"GetNativeCharsetID", nullptr, false},
};

// Values index g_entries, so both must keep the same order: kEucToUnicode is 6 and picks
// "FromEUCToUnicode", the seventh entry. A mismatch would call a function through the wrong
// signature.
enum Slot {
    kLocalToUtf8, kUtf8ToLocal, kEucToUtf8, kSjisToUtf8, kEucCharToUtf8, kUcs4ToUtf8, kEucToUnicode, kUnicodeToEuc,
    kToWindowsUnicode, kListUtf8ToUtf16, kListUnicodeToLocal, kToCurrentEncoding, kStringsEquivalent, kCurrentLocale,
    kNativeCharset,
};

bool HaveRoot() { return CSMconfig.installationRoot && *CSMconfig.installationRoot; }

// Loaded once: a library that failed to load is not tried again.
void *OpenLibrary() {
    if (g_library.tried) return g_library.handle;
    g_library.tried = true;
    // Needs a non-null root, which Resolve checks first; a root of "/opt/app" gives
    // "/opt/app/GLYPHCONV.DLL".
    std::string path = std::string(CSMconfig.installationRoot) + "/" + kLibraryName;
    // Clears any older error, so that the text read after a failed dlopen belongs to this load.
    dlerror();
    // RTLD_LOCAL keeps the library's exports, named like the wrappers below, out of the lookup for
    // libraries loaded later.
    g_library.handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!g_library.handle) {
        const char *why = dlerror();
        // Reported with an OK button: the callers carry on with unconverted texts.
        if (why && *why) host_error(E_DYNLOAD_FAILED, REPORT_OK, path.c_str(), why);
        else host_error(E_DLL_NOT_FOUND, REPORT_OK, path.c_str(), nullptr);
    }
    return g_library.handle;
}

void *Resolve(Slot slot) {
    EntryPoint &e = g_entries[slot];
    if (e.address) return e.address;
    // Leaves before tried or reported is set, so a root configured later still gets its load and
    // its reports.
    if (!HaveRoot()) return nullptr;
    if (void *library = OpenLibrary()) e.address = dlsym(library, e.name);
    // A failed load ends here too, so the first call then reports both the library and the entry
    // point.
    if (!e.address && !e.reported) {
        // Once per entry point: a report per conversion would bury the user in boxes.
        e.reported = true;
        host_error(E_ENTRY_POINT_NOT_FOUND, REPORT_OK, e.name, kLibraryName);
    }
    return e.address;
}

// The cast is unchecked: Fn must match the declaration in glyphconv_abi.h for that slot.
template <typename Fn> Fn Get(Slot slot) { return reinterpret_cast<Fn>(Resolve(slot)); }

} // namespace

extern "C" {

// Addresses are dropped along with the handle, since they point into the closed library and
// Resolve would return them unchecked. Clearing the flags allows a new load and new reports.
void EncodingsResetLibrary(void) {
    if (g_library.handle) dlclose(g_library.handle);
    g_library = Library{};
    for (EntryPoint &e : g_entries) {
        e.address = nullptr;
        e.reported = false;
    }
}

int StringFromLocalToUTF8(const char *source, char *destination, size_t *inOutSize) {
    auto fn = Get<GlyphStringFn>(kLocalToUtf8);
    return fn ? fn(source, destination, inOutSize) : 0;
}

int StringFromUTF8ToLocal(const char *source, char *destination, size_t *inOutSize) {
    auto fn = Get<GlyphStringFn>(kUtf8ToLocal);
    return fn ? fn(source, destination, inOutSize) : 0;
}

int StringFromEUCToUTF8(const char *source, char *destination, size_t *inOutSize) {
    auto fn = Get<GlyphStringFn>(kEucToUtf8);
    return fn ? fn(source, destination, inOutSize) : 0;
}

int StringFromSJISToUTF8(const char *source, char *destination, size_t *inOutSize) {
    auto fn = Get<GlyphStringFn>(kSjisToUtf8);
    return fn ? fn(source, destination, inOutSize) : 0;
}

int FromEUCtoUTF8(const unsigned char *source, unsigned char *destination, int *outLength) {
    auto fn = Get<int (*)(const unsigned char *, unsigned char *, int *)>(kEucCharToUtf8);
    return fn ? fn(source, destination, outLength) : 0;
}

int FromUCS4toUTF8(uint32_t codePoint, unsigned char *destination, int *outLength) {
    auto fn = Get<int (*)(uint32_t, unsigned char *, int *)>(kUcs4ToUtf8);
    return fn ? fn(codePoint, destination, outLength) : 0;
}

// On a missing function *source does not move, so a loop over characters has to stop at 0.
int FromEUCToUnicode(const unsigned char **source, uint16_t *outUnit) {
    auto fn = Get<int (*)(const unsigned char **, uint16_t *)>(kEucToUnicode);
    return fn ? fn(source, outUnit) : 0;
}

int FromUnicodeToEUC(uint16_t unit, unsigned char *destination) {
    auto fn = Get<int (*)(uint16_t, unsigned char *)>(kUnicodeToEuc);
    return fn ? fn(unit, destination) : 0;
}

int host_stringToWindowsUnicode(const char *text, char *destination, size_t *inOutSize) {
    auto fn = Get<GlyphStringFn>(kToWindowsUnicode);
    return fn ? fn(text, destination, inOutSize) : 0;
}

int StringListFromUTF8toUTF16(char *list, size_t *inOutSize) {
    auto fn = Get<int (*)(char *, size_t *)>(kListUtf8ToUtf16);
    return fn ? fn(list, inOutSize) : 0;
}

int StringListFromUnicodeToLocal(char *list, size_t *inOutSize) {
    auto fn = Get<int (*)(char *, size_t *)>(kListUnicodeToLocal);
    return fn ? fn(list, inOutSize) : 0;
}

// With no size passed, the caller must provide the room: 21 bytes for a 10-byte text.
int StringToCurrentEncoding(const char *text, char *out) {
    auto fn = Get<int (*)(const char *, char *)>(kToCurrentEncoding);
    return fn ? fn(text, out) : 0;
}

// Here 0 means either different texts or no library; HeaderMatchesLocalName asks CurrentLocale
// first and compares directly when that gives 0.
int StringsEquivalent(const char *a, int encodingA, const char *b, int encodingB, int ignoreCase) {
    auto fn = Get<int (*)(const char *, int, const char *, int, int)>(kStringsEquivalent);
    return fn ? fn(a, encodingA, b, encodingB, ignoreCase) : 0;
}

// The fallback 0 equals ENCODING_UNKNOWN, so callers need no separate test for a missing library.
int CurrentLocale(void) {
    auto fn = Get<int (*)(void)>(kCurrentLocale);
    return fn ? fn() : 0;
}

int GetNativeCharsetID(void) {
    auto fn = Get<int (*)(void)>(kNativeCharset);
    return fn ? fn() : 0;
}

} // extern "C"
