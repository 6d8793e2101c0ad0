/*
 * Routes error and information reports to an installed sink or, without one, to stderr. Report
 * first checks the ignore list, then prefers the sink and returns its answer; the console path may
 * end the process through CSMexit. Message texts come from optional lookups, with the symbolic
 * code name as fallback. The sink, the lookups and the ignore list are process-wide state without
 * locking.
 */
#include "platform/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error_codes.h"
#include "platform/message_format.h"
#include "platform/process_exit.h"

namespace {

// Grown 8 entries at a time.
std::vector<int> &IgnoredErrors() {
    static std::vector<int> *list = new std::vector<int>(); // never destroyed: exit() may run mid-report
    return *list;
}

// These three are null until installed; reports then go to the console and texts fall back to
// names.
HostReportSink g_sink = nullptr;
HostTextLookup g_errorText = nullptr;
HostTextLookup g_languageText = nullptr;

struct ConsoleTexts {
    const char *label;
    const char *help;
};

// The Japanese texts are EUC-JP: the locale has lost any ".UTF-8" by now.
ConsoleTexts ConsoleTextsForLang() {
    const char *lang = std::getenv("LANG");
    // The underscore is part of the comparison, so "de_DE" selects German while a plain "de" gets
    // English.
    if (lang && std::strncmp(lang, "de_", 3) == 0) return {"Fehler", "Weitere Informationen finden Sie in der Dokumentation."};
    if (lang && std::strncmp(lang, "ja_", 3) == 0)
        return {"\xa5\xa8\xa5\xe9\xa1\xbc",
                "\xbe\xdc\xa4\xb7\xa4\xaf\xa4\xcf\xa5\xc9\xa5\xad\xa5\xe5\xa5\xe1\xa5\xf3\xa5\xc8\xa4\xf2"
                "\xbb\xb2\xbe\xc8\xa4\xb7\xa4\xc6\xa4\xaf\xa4\xc0\xa4\xb5\xa4\xa4\xa1\xa3"};
    return {"Error", "Please refer to the documentation."};
}

// A report nobody sees must not let a caller that expects the end of the
// process carry on: an exit-only report still ends it, others count as
// answered by their first button.
int IgnoredReport(int code, int flags) {
    // Fatal with neither an OK nor a Cancel button is what counts as exit-only here. With a sink
    // the status is 1, without one it is the code itself, and only there does
    // REPORT_NO_CONSOLE_EXIT prevent the exit.
    if ((flags & REPORT_FATAL) && !(flags & (REPORT_OK | REPORT_CANCEL))) {
        if (g_sink) CSMexit(1);
        else if (!(flags & REPORT_NO_CONSOLE_EXIT)) CSMexit(code);
        return 0;
    }
    // The result is a button number: 0 for OK, and 1 for Cancel when there is no OK.
    if (flags & REPORT_OK) return 0;
    return (flags & REPORT_CANCEL) ? 1 : 0;
}

int Report(int code, int flags, const char *text1, const char *text2, bool information) {
    if (host_error_is_ignored(code)) return IgnoredReport(code, flags);
    if (g_sink) {
        // This one code is also written to stderr before the sink gets it. The copy is cut to 1023
        // bytes, and null arguments show as empty text.
        if (code == E_XERROR) {
            char text[1024];
            const char *args[] = {text1, text2};
            qz::FormatMessageText(host_error_getstring(code), args, {}, text, sizeof text);
            std::fprintf(stderr, "%s\n", text);
        }
        return g_sink(code, flags, text1, text2, information);
    }
    // CSMexit normally does not return, so 0 is the answer to a non-fatal console report.
    if (host_console_report(code, flags)) CSMexit(code);
    return 0;
}

} // namespace

extern "C" {

int host_error(int code, int flags, const char *text1, const char *text2) {
    return Report(code, flags, text1, text2, false);
}

// Differs from host_error only in the flag passed to the sink; on the console both look alike.
int host_info(int code, int flags, const char *text1, const char *text2) {
    return Report(code, flags, text1, text2, true);
}

// Prints the report but does not end the process: the return value tells the caller whether to do
// so. The report's argument texts are not shown here.
bool host_console_report(int code, int flags) {
    ConsoleTexts t = ConsoleTextsForLang();
    const char *name = qz::ErrorCodeName(code);
    std::fprintf(stderr, "%s: %d (%s)\n", t.label, code, name ? name : "(null)");
    std::fprintf(stderr, "%s\n", t.help);
    bool fatal = (flags & REPORT_FATAL) && !(flags & REPORT_NO_CONSOLE_EXIT);
    if (fatal) std::fputs("Exiting.\n", stderr);
    std::fflush(stderr);
    return fatal;
}

// Tries the installed lookup, then the symbolic name, then "(null)", so the result is never null
// and can go straight to a formatter.
const char *host_error_getstring(int code) {
    if (g_errorText) {
        if (const char *text = g_errorText(code)) return text;
    }
    const char *name = qz::ErrorCodeName(code);
    return name ? name : "(null)";
}

const char *host_language_string(int index) {
    if (g_languageText) {
        if (const char *text = g_languageText(index)) return text;
    }
    const char *name = qz::LanguageTextName(index);
    return name ? name : "(null)";
}

const char *NCSXMGetLanguageString(int index) { return host_language_string(index); }

bool host_error_is_ignored(int code) {
    for (int c : IgnoredErrors())
        if (c == code) return true;
    return false;
}

void host_add_ignored_error(int code) {
    std::vector<int> &list = IgnoredErrors();
    // Reserving by hand gives capacities that grow by 8 instead of the library's own growth steps.
    if (list.size() == list.capacity()) list.reserve(list.capacity() + 8);
    list.push_back(code);
}

void host_clear_ignored_errors() { IgnoredErrors().clear(); }

// Adds to the list without clearing it. "12, 7;abc" adds 12 and 7 and skips "abc"; characters
// after the digits of an item are ignored. Only the first 127 bytes of the value are used.
void SetupIgnoredErrorsFromText(const char *value) {
    if (!value) return;
    char text[128];
    std::snprintf(text, sizeof text, "%s", value);
    const char *p = text;
    while (*p) {
        size_t len = std::strcspn(p, ",;");
        const char *q = p;
        while (q < p + len && (*q == ' ' || *q == '\t')) ++q;
        long number = 0;
        bool digits = false;
        // The bound on number stops the accumulation at 10009 at the latest, so a long run of
        // digits cannot overflow.
        while (q < p + len && *q >= '0' && *q <= '9' && number <= 1000) {
            number = number * 10 + (*q++ - '0');
            digits = true;
        }
        if (digits && number >= 1 && number < E_LAST_ERROR) host_add_ignored_error(int(number));
        p += len;
        // Steps over the separator; without this the next strcspn would return 0 and the loop
        // would never end.
        if (*p) ++p;
    }
}

// Passing null removes the sink and returns reports to the console.
void host_set_report_sink(HostReportSink sink) { g_sink = sink; }

bool host_report_sink_installed(void) { return g_sink != nullptr; }

// Both lookups are replaced together; a null one restores the fallback to names.
void host_set_text_lookups(HostTextLookup errorText, HostTextLookup languageText) {
    g_errorText = errorText;
    g_languageText = languageText;
}

} // extern "C"
