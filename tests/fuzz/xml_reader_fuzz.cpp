// Server documents of any shape through the agent's XML reader: the
// lookups the configuration and the enumeration make, deletion, and the
// whole configuration read.
#include "agent/agent_config.h"
#include "agent/xml_reader.h"
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool loaded = [] {
        Mem_load(&g_pMemCallTable);
        return true;
    }();
    (void)loaded;
    if (size > (1u << 18)) return 0;
    // A document ends at its first NUL, as a received text does.
    std::string doc(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    static const char *const paths[] = {
        "OrvexProtocol'ResponseAppData'AppDataSet'AppData'InName",
        "OrvexProtocol'ResponseAppData'AppDataSet'AppData[",
        "AppData'Details'FileType[#name",
        "a'b#c",
        "a'b[",
        "r",
        "a#",
    };
    char out[300];
    for (const char *p : paths)
        for (int index = 0; index < 3; ++index) {
            std::string copy = doc;
            if (GetXmlData(copy.data(), p, index, out, sizeof out) && std::strlen(out) >= sizeof out) std::abort();
            if (copy != doc) std::abort(); // reading leaves the text as it was
            size_t size2 = 64;
            XML_Parse_GetString(copy.data(), p, index, out, &size2, nullptr);
        }
    std::string copy = doc;
    size_t removed = DeleteQualifiedElement(copy.data(), "OrvexProtocol'ResponseAppData'AppDataSet", 0);
    if (removed > doc.size() || std::strlen(copy.c_str()) != doc.size() - removed) std::abort();
    copy = doc;
    AgentConfig config;
    Config_ReadDocument(copy.data(), &config);
    return 0;
}
