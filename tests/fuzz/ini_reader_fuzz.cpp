// Feeds arbitrary bytes to every INI reader as a file's text, then rewrites
// it in memory and checks that the rewrite kept what it was told to keep.
// Only the file reader needs a path: it gets an in-memory file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "config/ini_file.h"
#include "config/ini_text.h"
#include "config/profile_file.h"
#include "config/profile_section.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/report.h"

namespace {

int Quiet(int, int, const char *, const char *, bool) { return 0; }

int g_fd = -1;
char g_path[64];

void Setup() {
    Mem_load(&g_pMemCallTable);
    host_set_report_sink(Quiet);
    CSMconfig.installationRoot = strdup(QZ_GLYPHCONV_DIR);
    g_fd = memfd_create("ini", MFD_CLOEXEC);
    if (g_fd < 0) std::abort();
    // The /proc/self/fd name lets readers that take a path open the memory file.
    std::snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
}

// Emptying the file first keeps the tail of a longer earlier input out, and writing at offset 0
// makes the file position irrelevant.
void Put(const uint8_t *data, size_t size) {
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
}

// Walks the entries with index as the cursor, carried from the first call to the next, and looks
// each key up again by name as text, number and flag.
void ReadAll(const char *body) {
    char key[64], value[300];
    int index = -1;
    for (bool more = bGetFirstEntry(body, key, sizeof key, value, sizeof value, &index); more;
         more = bGetNextEntry(body, key, sizeof key, value, sizeof value, &index)) {
        bGetPrivateProfileString(body, key, "", value, sizeof value);
        bGetPrivateProfileInt(body, key, 0);
        bGetPrivateProfileBool(body, key, false);
    }
    bGetSectionLength(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;

    Put(data, size);
    char out[300];
    // Each input is read through the same path, so text cached for an earlier one must go before
    // the file is read.
    ProfileFileCacheClear();
    GetPrivateProfileString("S", nullptr, "", out, sizeof out, g_path);
    GetPrivateProfileString("S", "k", "", out, sizeof out, g_path);
    ReadOneLine(g_path, 2, out, sizeof out);

    std::string text(reinterpret_cast<const char *>(data), size);
    qz::config::CutTextAtNuls(&text);
    IniSection *s = qz::config::LoadINISectionFromText(text, "S");
    // Without a section S in the input an empty one stands in, so the rewrite below is tested
    // either way.
    if (s) ReadAll(s->body);
    else s = CreateEmptyIniSection("S");
    if (AddSectionKey(s, "FuzzKey", "v") != 0) std::abort();
    const std::string written = qz::config::RewriteINIText(text, &s, 1);
    FreeSection(s);
    if (written.find('\0') != std::string::npos) std::abort();

    // The key set must read back from the rewritten text.
    IniSection *again = qz::config::LoadINISectionFromText(written, "S");
    // Offset 0 counts as found; a negative one means the key is missing.
    if (!again || bGetKeyOffsetInSection(again->body, "FuzzKey") < 0) std::abort();
    FreeSection(again);
    const std::string deleted = qz::config::DeleteINISectionText(written, "S");
    // Finding the section again is the failure: if the input held it twice, removing one copy
    // would leave the other to be loaded here.
    if (IniSection *gone = qz::config::LoadINISectionFromText(deleted, "S")) {
        FreeSection(gone);
        std::abort();
    }
    return 0;
}
