// Feeds arbitrary bytes to every INI reader as a file, then rewrites it and
// checks that the rewrite kept what it was told to keep.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "config/ini_file.h"
#include "config/profile_file.h"
#include "config/profile_section.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/report.h"

namespace {

int Quiet(int, int, const char *, const char *, bool) { return 0; }

std::string g_dir, g_path;

void Cleanup() {
    unlink(g_path.c_str());
    rmdir(g_dir.c_str());
}

void Setup() {
    Mem_load(&g_pMemCallTable);
    host_set_report_sink(Quiet);
    CSMconfig.installationRoot = strdup(QZ_GLYPHCONV_DIR);
    char pattern[] = "/tmp/qzfuzzXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_dir = pattern;
    g_path = g_dir + "/f.ini";
    std::atexit(Cleanup);
}

void Put(const uint8_t *data, size_t size) {
    int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
}

std::string Get() {
    std::string text;
    int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[8192];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    return text;
}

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
    ProfileFileCacheClear();
    GetPrivateProfileString("S", nullptr, "", out, sizeof out, g_path.c_str());
    GetPrivateProfileString("S", "k", "", out, sizeof out, g_path.c_str());
    ReadOneLine(g_path.c_str(), 2, out, sizeof out);

    IniSection *s = LoadINIFileSection(g_path.c_str(), "S", 0);
    if (s) ReadAll(s->body);
    else s = CreateEmptyIniSection("S");
    if (AddSectionKey(s, "FuzzKey", "v") != 0) std::abort();
    bool hadText = memchr(data, 0, size) == nullptr;
    bool written = WriteSectionsToIniFile(g_path.c_str(), &s, 1);
    FreeSection(s);
    if (hadText != written) std::abort(); // text files are rewritten, others refused
    if (!written) {
        if (Get() != std::string(reinterpret_cast<const char *>(data), size)) std::abort();
        return 0;
    }
    // The key set must read back from the rewritten file.
    IniSection *again = LoadINIFileSection(g_path.c_str(), "S", 0);
    if (!again || bGetKeyOffsetInSection(again->body, "FuzzKey") < 0) std::abort();
    FreeSection(again);
    if (!DeleteSectionofIniFile(g_path.c_str(), "S")) std::abort();
    if (IniSection *gone = LoadINIFileSection(g_path.c_str(), "S", 0)) {
        FreeSection(gone);
        std::abort();
    }
    return 0;
}
