/*
 * Looks up messages by number in a catalogue that is opened on first use, and gives a fixed error
 * text for what it cannot find. LoadStringNLS takes the handle from Open and fills the caller's
 * buffer; LmaMessage wraps that in a string. The handle and the flag that an open was tried are
 * kept between calls until LmaCatalogueReset clears them.
 */
#include "agent/agent_catalogue.h"

#include "common/error_codes.h"
#include "config/text_convert.h"
#include "platform/report.h"

#include <nl_types.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kCatalogueError[] = "NLS catalogue error";
bool g_opened = false;
nl_catd g_catalogue = reinterpret_cast<nl_catd>(-1);

nl_catd Open() {
    if (g_opened) return g_catalogue;
    // Set before the attempt, so that a failure is remembered too: later messages neither try nor
    // report it again.
    g_opened = true;
    g_catalogue = catopen("lma.nls", 0);
    if (g_catalogue == reinterpret_cast<nl_catd>(-1)) {
        const char *lang = std::getenv("LANG");
        if (!lang || std::strncmp(lang, "en_", 3) != 0) {
            ::setenv("LANG", "en_US", 1);
            g_catalogue = catopen("lma.nls", 0);
        }
        host_error(E_LMAGENT_NLS_CATALOGUE_UNREADABLE, 2, nullptr, nullptr);
    }
    return g_catalogue;
}

} // namespace

extern "C" int LoadStringNLS(void *, int number, char *out, int size) {
    if (!out || size <= 0) return 0;
    const nl_catd cat = Open();
    const char *text = kCatalogueError;
    if (cat != reinterpret_cast<nl_catd>(-1)) {
        // catgets answers its default (our own pointer) when the number is missing.
        const char *one = catgets(cat, 1, number, kCatalogueError);
        if (one != kCatalogueError) {
            text = one;
        } else {
            const char *two = catgets(cat, 2, number, kCatalogueError);
            if (two != kCatalogueError) text = two;
        }
    }
    return qz::config::CopyCut(out, size, text);
}

std::string LmaMessage(int number) {
    char buf[16380];
    const int n = LoadStringNLS(nullptr, number, buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n));
}

void LmaCatalogueReset(void) {
    if (g_opened && g_catalogue != reinterpret_cast<nl_catd>(-1)) catclose(g_catalogue);
    g_opened = false;
    g_catalogue = reinterpret_cast<nl_catd>(-1);
}
