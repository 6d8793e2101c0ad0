// Sections as the settings and connection records read them: the input is
// a whole qzclient.ini (Glaze3.0 and QZClient into the client settings) and
// the body of one saved connection (into its entry record). Files are
// hand-edited and copied between machines, so any text must read into the
// fixed fields without overrunning them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "config/ini_file.h"
#include "config/ini_text.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/report.h"

namespace {

int Quiet(int, int, const char *, const char *, bool) { return 0; }

template <size_t N> void MustBeTerminated(const char (&field)[N]) {
    if (!std::memchr(field, '\0', N)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int fd = [] {
        Mem_load(&g_pMemCallTable);
        host_set_report_sink(Quiet);
        CSMconfig.installationRoot = strdup("/nonexistent-qz-root");
        return memfd_create("qzclient", MFD_CLOEXEC);
    }();
    static char path[64];
    if (fd < 0) std::abort();
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    LoadClientSettings(path);
    MustBeTerminated(ClientSettings.keyboardLayout);
    MustBeTerminated(ClientSettings.browserProtocol);
    MustBeTerminated(ClientSettings.proxy.host);
    MustBeTerminated(ClientSettings.lmaFolder);

    std::string text = "[Entry]\n" + std::string(reinterpret_cast<const char *>(data), size);
    qz::config::CutTextAtNuls(&text);
    IniSection *s = qz::config::LoadINISectionFromText(text, "Entry");
    if (!s) std::abort();
    ConnData entry = {};
    qz::model::ReadConnEntry(s->body, "Entry", &entry);
    MustBeTerminated(entry.address);
    MustBeTerminated(entry.password);
    MustBeTerminated(entry.proxy.host);
    if (entry.fileTypeCount < 0) std::abort();
    char types[300];
    qz::model::JoinFileTypes(&entry, types, sizeof types);
    qz::model::FreeConnData(&entry);
    FreeSection(s);
    return 0;
}
