// qzctl's messages: the texts people read, from the app-defaults file the
// program itself uses (read as a file: no display is needed), one line on
// standard error each: "qzctl: <text, its %s filled> (<ERROR_NAME>)".
#include "qzctl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>

#include "common/error_codes.h"
#include "platform/csm_config.h"
#include "platform/message_format.h"
#include "platform/report.h"

namespace {

std::unordered_map<int, std::string> g_errorTexts, g_languageTexts;

// "Qzcmgr*NAME: text", a "\" at the end of a line continuing it, "\n" a line
// break (here a space: a message is one line).
void LoadResources(const std::string &path) {
    std::ifstream in(path);
    std::string line, logical;
    while (std::getline(in, line)) {
        bool more = !line.empty() && line.back() == '\\';
        if (more) line.pop_back();
        logical += line;
        if (more) continue;
        std::string entry = std::move(logical);
        logical.clear();
        const std::string prefix = "Qzcmgr*";
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        std::string name = entry.substr(prefix.size(), colon - prefix.size());
        std::string text = entry.substr(entry.find_first_not_of(" \t", colon + 1) == std::string::npos
                                            ? entry.size()
                                            : entry.find_first_not_of(" \t", colon + 1));
        for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, " ");
        while (!text.empty() && text.back() == ' ') text.pop_back();
        int code = qz::ErrorCodeFromName(name.c_str());
        if (code >= 0) {
            g_errorTexts[code] = text;
            continue;
        }
        for (int i = 0; i < L_LAST_STRING; ++i)
            if (const char *n = qz::LanguageTextName(i); n && name == n) g_languageTexts[i] = text;
    }
}

const char *ErrorTextOf(int code) {
    auto it = g_errorTexts.find(code);
    return it == g_errorTexts.end() ? nullptr : it->second.c_str();
}

const char *LanguageTextOf(int index) {
    auto it = g_languageTexts.find(index);
    return it == g_languageTexts.end() ? nullptr : it->second.c_str();
}

void Print(int code, const char *text1, const char *text2, bool typed = false) {
    const char *name = qz::ErrorCodeName(code);
    const char *format = ErrorTextOf(code);
    std::string line;
    if (format) {
        char text[2048];
        const char *args[] = {text1 ? text1 : "", text2 ? text2 : ""};
        qz::FormatMessageText(format, args, {}, text, sizeof text);
        line = text;
    } else {
        // Without the texts (no installation found) the details stand alone.
        line = text1 ? text1 : "";
        if (text2 && *text2) line += (line.empty() ? "" : ": ") + std::string(text2);
    }
    // The model's texts are in the files' encoding; words typed stay as typed.
    std::string shown = typed ? qzctl_printable(line) : qzctl_show(line);
    std::fprintf(stderr, "qzctl: %s (%s)\n", shown.c_str(), name ? name : "E_INTERNAL_ERROR");
    std::fflush(stderr);
}

int Sink(int code, int flags, const char *text1, const char *text2, bool) {
    Print(code, text1, text2);
    // A fatal report ends qzctl as its exit button ends the program.
    if ((flags & REPORT_FATAL) && !(flags & REPORT_NO_CONSOLE_EXIT)) std::exit(1);
    return 0;
}

} // namespace

void qzctl_messages_init(void) {
    if (CSMconfig.installationRoot) LoadResources(std::string(CSMconfig.installationRoot) + "/Qzcmgr");
    host_set_text_lookups(ErrorTextOf, LanguageTextOf);
    host_set_report_sink(Sink);
}

int qzctl_fail(int code, const char *detail) { return qzctl_fail2(code, detail, nullptr); }

int qzctl_fail2(int code, const char *text1, const char *text2) {
    Print(code, text1, text2);
    return QZCTL_FAILED;
}

int qzctl_fail_typed(int code, const char *text1, const char *text2) {
    Print(code, text1, text2, true);
    return QZCTL_FAILED;
}

int qzctl_fail_message(int code, const char *message) {
    const char *name = qz::ErrorCodeName(code);
    std::fprintf(stderr, "qzctl: %s (%s)\n", qzctl_show(message ? message : "").c_str(), name ? name : "E_INTERNAL_ERROR");
    std::fflush(stderr);
    return QZCTL_FAILED;
}

int qzctl_usage(const char *usage) {
    std::fprintf(stderr, "qzctl: usage: qzctl %s\n", usage);
    return QZCTL_USAGE;
}
