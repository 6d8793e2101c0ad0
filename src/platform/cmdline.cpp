/*
 * Builds one argument vector from an environment variable and argv, takes the program's own
 * options out of it, and ends the program early for help, version or an unknown option.
 * ConvertEnvToArg must run before ExtendArgList, which reallocates its vector; ReadCLConfig then
 * edits that vector in place and calls the table handlers, several of which store copies in
 * CSMconfig. CLConsoleOptions only looks at argv, so its rules for skipping values have to stay in
 * step with ReadCLConfig.
 */
#include "platform/cmdline.h"

#include "common/error_codes.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/process_exit.h"
#include "platform/report.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The text needs no terminator of its own, since length decides. Null when the allocation fails;
// the handlers release their copies with HostFree.
char *copyText(const char *text, size_t length) {
    char *p = static_cast<char *>(HostMalloc(length + 1, 1));
    if (!p) return nullptr;
    std::memcpy(p, text, length);
    p[length] = '\0';
    return p;
}

bool usageHandler(CLOption *) {
    CSMPrintUsage(CSMconfig.programName ? CSMconfig.programName : "qzcmgr");
    CSMexit(0);
    return true;
}

bool yraRootHandler(CLOption *entry) {
    if (!entry->value) return false;
    size_t n = std::strlen(entry->value);
    // Longer roots are beyond every path buffer built from them.
    if (n > 255) return false;
    // The copy is made before the old root is freed, so a refused or failed value leaves the
    // previous root in place.
    char *copy = copyText(entry->value, n);
    if (!copy) return false;
    HostFree(CSMconfig.installationRoot);
    CSMconfig.installationRoot = copy;
    return true;
}

bool launchHandler(CLOption *entry) {
    if (!entry->value) return false;
    char *decoded = DecodeLaunchArgument(entry->value);
    if (!decoded) return false;
    SetLMAgentFileName(decoded);
    // SetLMAgentFileName keeps a copy of its own, so the decoded text is released here.
    HostFree(decoded);
    return true;
}

bool dropHandler(CLOption *entry) {
    if (entry->value && *entry->value) SetDroppedFileName(entry->value);
    return true;
}

bool descriptionHandler(CLOption *entry) {
    if (!entry->value) return false;
    size_t n = std::strlen(entry->value);
    // A saved connection's description never holds more than this.
    if (n > 255) return false;
    char *copy = copyText(entry->value, n);
    if (!copy) return false;
    HostFree(CSMconfig.description);
    CSMconfig.description = copy;
    return true;
}

// Gives -1 for the terminating NUL too, which DecodeLaunchArgument relies on to stop its look
// ahead at the end of the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const CLOption *ownOption(const char *word);

// The X toolkit's own options (which it takes out of the vector when it
// starts): how many words after the option it takes, or -1 when word is
// none of them. A unique beginning of a name counts, as for the toolkit.
int toolkitOption(const char *word) {
    static const struct {
        const char *name;
        int takes;
    } kOptions[] = {
        {"+rv", 0},          {"+synchronous", 0}, {"-background", 1},  {"-bd", 1},           {"-bg", 1},
        {"-bordercolor", 1}, {"-borderwidth", 1}, {"-bw", 1},          {"-display", 1},      {"-fg", 1},
        {"-fn", 1},          {"-font", 1},        {"-foreground", 1},  {"-geometry", 1},     {"-iconic", 0},
        {"-name", 1},        {"-reverse", 0},     {"-rv", 0},          {"-selectionTimeout", 1},
        {"-synchronous", 0}, {"-title", 1},       {"-xnllanguage", 1}, {"-xrm", 1},          {"-xtsessionID", 1},
    };
    size_t n = std::strlen(word);
    int found = -1, matches = 0;
    for (const auto &o : kOptions) {
        if (std::strcmp(word, o.name) == 0) return o.takes;
        // Two characters at least, so a lone "-" or "+" is no option. "-geom" begins only
        // -geometry and takes 1 word; "-fo" begins both -font and -foreground, so it gives -1.
        if (n >= 2 && std::strncmp(word, o.name, n) == 0) {
            found = o.takes;
            ++matches;
        }
    }
    return matches == 1 ? found : -1;
}

// Moves the null after the last word down as well, so the vector stays terminated. The removed
// word is not freed, and argv[*argc] must be readable.
void removeElement(int *argc, char **argv, int index) {
    for (int i = index; i < *argc; ++i) argv[i] = argv[i + 1];
    --*argc;
}

} // namespace

extern "C" {

CLOption g_firstOptionTable[] = {
    {"-?", nullptr, "", nullptr, 0, usageHandler},
    {"-h", nullptr, "", nullptr, 0, usageHandler},
    {"-help", nullptr, "", "-help                      Show this message.", 0, usageHandler},
    {"-yraroot", nullptr, "", "-yraroot <directory>       Set Location of Client Installation Files.", 2, yraRootHandler},
    {"-launch", nullptr, "", "-launch <lmagent file>     Launch a connection using LMAgent file.", 2, launchHandler},
    {"-drop", nullptr, "", "-drop <file>               Launch a connection on a dropped file.", 1, dropHandler},
    {nullptr, nullptr, nullptr, nullptr, 0, nullptr},
};

CLOption g_secondOptionTable[] = {
    {"-desc", nullptr, "", "-desc <description>        Connection to use from Connection File.", 2, descriptionHandler},
    {"-description", nullptr, "", "-description <description> Connection to use from Connection File.", 2,
     descriptionHandler},
    {nullptr, nullptr, nullptr, nullptr, 0, nullptr},
};

void CSMPrintUsage(const char *programName) { CSMPrintUsageTo(programName, stderr); }

void CSMPrintUsageTo(const char *programName, FILE *out) {
    std::fprintf(out, "Usage: %s [options] [Connection File]\n", programName);
    // Entries without help text, such as -? and -h, are accepted but not listed.
    for (CLOption *o = g_firstOptionTable; o->name; ++o)
        if (o->help && *o->help) std::fprintf(out, "\t%s\n", o->help);
    std::fprintf(out, "\tConnection File is a .yra connection file.\n");
}

void CLConsoleOptions(int argc, char **argv) {
    const char *program = argc > 0 && argv[0] ? argv[0] : "qzcmgr";
    // A separate pass over all words, so "--help" or "--version" counts even after a positional
    // word or where an option's value would stand.
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        if (std::strcmp(argv[i], "--help") == 0) {
            CSMPrintUsageTo(program, stdout);
            std::fflush(stdout);
            CSMexit(0);
            return;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("qzcmgr %s\n", QZ_VERSION);
            std::fflush(stdout);
            CSMexit(0);
            return;
        }
    }
    const char *positional = nullptr;
    for (int i = 1; i < argc && !positional; ++i) {
        const char *word = argv[i];
        if (!word) continue;
        if (const CLOption *o = ownOption(word)) {
            // As ReadCLConfig: a value is the next word unless it is an
            // option; a value missing is its error to report.
            bool value = i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-';
            if (o->valueMode == 2 && !value) return;
            if (o->valueMode != 0 && value) ++i;
            continue;
        }
        int takes = toolkitOption(word);
        if (takes >= 0) {
            // With its value missing at the end, this carries i past argc and the loop ends
            // without a positional word.
            i += takes;
            continue;
        }
        positional = word;
    }
    // An existing file whose name begins with "-" is let through as a connection file would be.
    if (!positional || positional[0] != '-' || access(positional, F_OK) == 0) return;
    // The word is neither an option nor a file.
    host_console_report(E_BAD_OPTION, REPORT_FATAL);
    CSMPrintUsage(program);
    CSMexit(E_BAD_OPTION);
}

void ConvertEnvToArg(const char *variable, int *argcOut, char ***argvOut, const char *programName) {
    std::vector<std::string> words;
    const char *text = variable ? std::getenv(variable) : nullptr;
    for (const char *p = text ? text : ""; *p;) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        // Quotes count only at the start of a word: a"b c" gives the two words a"b and c", while
        // "b c" gives one. An empty pair of quotes gives an empty word.
        if (*p == '"' || *p == '\'') {
            // A quoted word runs to the same quote, or to the end; no escapes.
            char quote = *p++;
            const char *end = std::strchr(p, quote);
            if (!end) end = p + std::strlen(p);
            words.emplace_back(p, end);
            p = *end ? end + 1 : end;
        } else {
            const char *start = p;
            while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
            words.emplace_back(start, p);
        }
    }
    // n counts the program name and one more slot holds the null: two words give n = 3 and four
    // slots. v[0] is the caller's pointer, not a copy, so it must not be freed with the words.
    int n = static_cast<int>(words.size()) + 1;
    auto **v = static_cast<char **>(HostMalloc(sizeof(char *) * (n + 1), 0));
    v[0] = const_cast<char *>(programName);
    for (int i = 1; i < n; ++i) v[i] = copyText(words[i - 1].data(), words[i - 1].size());
    v[n] = nullptr;
    *argcOut = n;
    *argvOut = v;
}

// Only the pointers are appended, so argv's strings must outlive the vector. With 2 words present
// and an argc of 4, three are added: six slots, the null in v[5].
void ExtendArgList(int *argcInOut, char ***argvInOut, int argc, char **argv) {
    int have = *argcInOut;
    int add = argc > 1 ? argc - 1 : 0;
    auto **v = static_cast<char **>(HostRealloc(*argvInOut, sizeof(char *) * (have + add + 1), 0));
    for (int i = 0; i < add; ++i) v[have + i] = argv[i + 1];
    v[have + add] = nullptr;
    *argvInOut = v;
    *argcInOut = have + add;
}

// After a removal the next word slides into position i, so i moves on only past words that match
// nothing. A repeated option calls its handler again, and for -yraroot the last accepted value
// stays.
void ReadCLConfig(CLOption *table, int *argcInOut, char **argv) {
    int i = 0;
    while (i < *argcInOut) {
        CLOption *match = nullptr;
        for (CLOption *o = table; o->name; ++o)
            if (argv[i] && std::strcmp(argv[i], o->name) == 0) {
                match = o;
                break;
            }
        if (!match) {
            ++i;
            continue;
        }
        removeElement(argcInOut, argv, i);
        if (match->valueMode == 0) {
            match->handler(match);
            continue;
        }
        // A word beginning with "-" is never taken as a value, so "-drop -launch x" runs the -drop
        // handler without one and then matches -launch.
        if (i < *argcInOut && argv[i] && argv[i][0] != '-') {
            match->value = argv[i];
            // The handler and the report both use argv[i], so the word may be removed only
            // afterwards.
            if (!match->handler(match)) host_error(E_BAD_ARG, REPORT_FATAL, match->name, argv[i]);
            removeElement(argcInOut, argv, i);
        } else {
            if (match->valueMode == 2) host_error(E_MISSING_ARG, REPORT_FATAL, match->name, nullptr);
            match->handler(match);
        }
    }
}

// "my_20file+1" becomes "my file 1", as 2 * 16 + 0 = 32 is a space. A "_" without two hex digits
// after it stays as it is, so a literal "_" before two such digits has to be written "_5F".
char *DecodeLaunchArgument(const char *value) {
    if (!value) return nullptr;
    std::string out;
    for (const char *p = value; *p; ++p) {
        if (*p == '_' && hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) {
            char byte = static_cast<char>(hexValue(p[1]) * 16 + hexValue(p[2]));
            // A NUL would cut the path into the name of another file.
            if (byte == '\0') return nullptr;
            out.push_back(byte);
            p += 2;
        } else if (*p == '+') {
            out.push_back(' ');
        } else {
            out.push_back(*p);
        }
    }
    return copyText(out.data(), out.size());
}

} // extern "C"

extern "C" bool CLProgramLang(const char *lang, char *out, int size) {
    static const char *const kSuffixes[] = {".UTF8", ".UTF-8", ".utf8", ".utf-8"};
    if (!out || size <= 0) return false;
    if (!lang) {
        std::snprintf(out, static_cast<size_t>(size), "%s", "en_US.ISO8859-1");
        return true;
    }
    // "en_US.UTF-8@euro" matches at 5 and gives "en_US". False when no spelling matches or the
    // shortened name does not fit with its terminator.
    for (const char *suffix : kSuffixes) {
        const char *at = std::strstr(lang, suffix);
        if (!at) continue;
        int n = static_cast<int>(at - lang);
        if (n > 1023 || n >= size) return false;
        std::snprintf(out, static_cast<size_t>(size), "%.*s", n, lang);
        return true;
    }
    return false;
}

namespace {
// Only whole names match, as in ReadCLConfig; a shortened "-lau" is left for toolkitOption, which
// does not know it either.
const CLOption *ownOption(const char *word) {
    for (CLOption *table : {g_firstOptionTable, g_secondOptionTable})
        for (const CLOption *o = table; o->name; ++o)
            if (std::strcmp(word, o->name) == 0) return o;
    return nullptr;
}
} // namespace
