// Feeds arbitrary bytes as appsrv.ini to the one-read index and checks every
// section it finds against the section loader, then lists, sorts and reads the
// saved connections the way qzctl and the main window do.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/ini_file.h"
#include "config/ini_text.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "model/ini_snapshot.h"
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
    g_path = g_dir + "/appsrv.ini";
    std::atexit(Cleanup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);

    qz::model::IniSnapshot file;
    if (!file.Load(g_path.c_str())) return 0;
    std::vector<qz::model::SavedName> names;
    qz::model::SavedConnections(file, g_path.c_str(), &names);
    // The loader keeps a carriage return that ends a last line without a
    // line feed; the index drops it, as the model always has. Only those
    // files (as read: a NUL ends its line) are not compared.
    std::string read(reinterpret_cast<const char *>(data), size);
    qz::config::CutTextAtNuls(&read);
    bool comparable = read.empty() || read.back() != '\r';
    for (const qz::model::SavedName &n : names) {
        if (!comparable) break;
        // What the index gives is what the loader gives for the same name.
        std::string name(n.name);
        IniSection *loaded = LoadINIFileSection(g_path.c_str(), name.c_str(), 0);
        const char *body = file.BodyAt(n.section);
        if (!loaded || !body) std::abort();
        size_t length = 0;
        while (body[length]) length += std::strlen(body + length) + 1;
        if (std::memcmp(loaded->body, body, length + 1) != 0) std::abort();
        FreeSection(loaded);
    }
    qz::model::SortSavedConnections(&names);
    if (!names.empty()) {
        std::string first(names.front().name);
        qz::model::ReadSavedConnection(g_path.c_str(), first.c_str());
    }
    ReadConnectionsFrom(g_path.c_str(), nullptr, nullptr);
    DeleteConnList(&connlistHead);
    return 0;
}
