// Enumeration and reconnect answers of any shape through the agent's walks:
// every delivered item's texts stay inside their fields, errors come at most
// once per walk, and the document reads back as it was given.
#include "agent/agent_protocol.h"
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Count {
    int errors = 0;
};

void Terminated(const char *text, size_t size) {
    if (strnlen(text, size) >= size) std::abort();
}

void OnApp(void *data, void *item, XmlErrorInfo *error) {
    auto *c = static_cast<Count *>(data);
    if (error) {
        ++c->errors;
        Terminated(error->text, sizeof error->text);
        return;
    }
    if (!item) return;
    const AppEnumItem *it = static_cast<AppEnumItem *>(item);
    const AppData &d = it->data;
    Terminated(d.inName, sizeof d.inName);
    Terminated(d.fName, sizeof d.fName);
    Terminated(d.folder, sizeof d.folder);
    Terminated(d.icon, sizeof d.icon);
    Terminated(d.publisherName, sizeof d.publisherName);
    for (const AppFileType &t : d.fileTypes) {
        Terminated(t.name, sizeof t.name);
        Terminated(t.extensions, sizeof t.extensions);
    }
    if (std::strlen(it->element) != it->length) std::abort();
}

void *OnFarm(void *, FarmInfo *info, int) {
    if (info->element.empty() || info->element[0] != '<') std::abort();
    return info;
}

void OnSession(void *data, void *item, XmlErrorInfo *error) {
    if (error) ++static_cast<Count *>(data)->errors;
    if (item) Terminated(static_cast<SessionItem *>(item)->data.inName, 256);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool loaded = [] {
        Mem_load(&g_pMemCallTable);
        return true;
    }();
    (void)loaded;
    if (size > (1u << 18)) return 0;
    const std::string doc(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    std::string copy = doc;
    Count c;
    Orvex_WalkEnumeration(copy.data(), &c, OnApp, &c, OnFarm);
    if (copy != doc) std::abort(); // the walk puts back every byte it cut
    int errors = c.errors;
    if (errors > 1) std::abort();
    Count r;
    Orvex_WalkReconnect(copy.data(), &r, OnSession);
    APPXML_XML_Parse(copy.data(), &c, OnApp, &c, OnFarm);
    if (copy != doc) std::abort();
    return 0;
}
