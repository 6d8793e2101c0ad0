#include "conncenter/cc_time_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The user's locale for times. Startup shortens LANG to its base name for the
// session engine, so the names tried add the encoding the program runs in,
// then UTF-8.
locale_t OpenTimeLocale(const char *name) {
    if (!name || !*name) return static_cast<locale_t>(0);
    std::string base = name;
    const char *codeset = nl_langinfo(CODESET);
    const std::string tries[] = {base, base + "." + (codeset ? codeset : ""), base + ".UTF-8", base + ".utf8"};
    for (const std::string &t : tries) {
        locale_t loc = newlocale(LC_TIME_MASK, t.c_str(), static_cast<locale_t>(0));
        if (loc) return loc;
    }
    return static_cast<locale_t>(0);
}

const char *UserTimeLocaleName() {
    const char *names[] = {"LC_ALL", "LC_TIME", "LANG"};
    for (const char *n : names) {
        const char *v = std::getenv(n);
        if (v && *v) return v;
    }
    return nullptr;
}

} // namespace

std::string ccTimeText(uint32_t t, const char *localeName) {
    if (t == 0) return std::string();
    time_t when = static_cast<time_t>(t);
    struct tm local;
    if (!localtime_r(&when, &local)) return std::string();
    static locale_t user = OpenTimeLocale(UserTimeLocaleName());
    locale_t loc = localeName ? OpenTimeLocale(localeName) : user;
    locale_t c = loc ? loc : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char text[128];
    size_t n = c ? strftime_l(text, sizeof text, "%x %X", &local, c) : 0;
    if (localeName && loc) freelocale(loc);
    if (!loc && c) freelocale(c);
    return std::string(text, n);
}
