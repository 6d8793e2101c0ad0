// The chosen session options written into a request.
#include "agent/agent_config.h"

#include "agent/xml_writer.h"

#include <string>

namespace {

// Turns the chosen session options into the text of one YRA_Options element. CodeText maps 1-based
// selections to fixed words, Build assembles the element in memory, and the two exported functions
// measure or copy the result. An option that is unset or out of range leaves its element out, so
// the least that comes back is an empty YRA_Options pair. Both exported functions run Build
// afresh, so options changed between measuring and writing can change the size needed.
const char *CodeText(const std::optional<YraOptionList> &list, const char *const *names, int count) {
    if (!list || !list->selection || *list->selection < 1 || *list->selection > count) return nullptr;
    return names[*list->selection - 1];
}

// The element as text; the writer functions escape every value.
std::string Build(const YraOptions &o) {
    std::string out;
    auto element = [&](const char *name, const std::string &inner) {
        out += std::string("<") + name + ">" + inner + "</" + name + ">";
    };
    auto text = [](const std::string &t) {
        // The size call bounds the escaped text and one byte is added for the NUL; returning
        // through c_str() drops the unused rest.
        std::string buf(XML_Write_Size_Text(t.c_str(), t.size()) + 1, '\0');
        XML_Write_AddText(buf.data(), t.c_str(), t.size());
        return std::string(buf.c_str());
    };
    std::string inner;
    std::swap(out, inner);
    if (o.displaySize && o.displaySize->selection) {
        const YraDisplaySelection &s = *o.displaySize->selection;
        std::string v;
        if (s.kind == 1) v = "<Percent>" + std::to_string(s.a) + "</Percent>";
        if (s.kind == 2)
            v = "<Dimension><Width>" + std::to_string(s.a) + "</Width><Height>" + std::to_string(s.b) +
                "</Height></Dimension>";
        if (s.kind == 3 && (s.a == 1 || s.a == 2)) v = std::string("<Mode>") + (s.a == 1 ? "seamless" : "fullscreen") + "</Mode>";
        if (!v.empty()) element("DisplaySize", "<Value>" + v + "</Value>");
    }
    static const char *const depths[] = {"1", "2", "4", "8"};
    static const char *const audio[] = {"off", "low", "medium", "high"};
    static const char *const keys[] = {"Local", "Remote", "FullScreenOnly"};
    if (const char *d = CodeText(o.colorDepth, depths, 4)) element("ColorDepth", std::string("<Value>") + d + "</Value>");
    if (const char *a = CodeText(o.audio, audio, 4)) element("Audio", a);
    if (const char *k = CodeText(o.keyPassthrough, keys, 3)) element("TransparentKeyPassthrough", k);
    if (!o.templateFile.empty()) element("YRA_TemplateFile", text(o.templateFile));
    // inner takes the finished children and leaves out empty, so the wrapper encloses them.
    std::swap(out, inner);
    element("YRA_Options", inner);
    return out;
}

} // namespace

size_t YRAOptions_calculateBuffersize(const YraOptions *options) {
    return options ? Build(*options).size() : 0;
}

int YRAOptions_writeValueData(const YraOptions *options, char *buffer, size_t *size) {
    if (!options || !size) return 1;
    const std::string text = Build(*options);
    // A missing or short buffer is answered with the room needed, NUL included, while success
    // reports the length without it: 41, then 40, for 40 characters.
    if (!buffer || *size < text.size() + 1) {
        *size = text.size() + 1;
        return 1;
    }
    XML_Write_AddRaw(buffer, text.c_str(), text.size());
    *size = text.size();
    return 0;
}
