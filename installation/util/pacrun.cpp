// pacrun: evaluates a proxy auto-configuration script for qzcmgr.
//
//   pacrun PAC.JS FindProxyForURL URL HOST  < script
//
// Reads the script from standard input, runs the support script PAC.JS and
// then the script, calls FindProxyForURL(URL, HOST) and prints its answer on
// one line. Exit status: 0 answered; 6 the script does not compile; 7 it
// failed while running or ran out of time; 8 it has no FindProxyForURL or
// gave no answer; 1 wrong use; 2 the evaluator itself failed.
//
// PACRUN_MYIP, when set, is the address myIpAddress() answers (for tests;
// otherwise the evaluator works it out from this host's name).
#include <pacparser.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A script that needs longer than this is stopped; the caller's own limit is
// longer still, so this is the limit a user meets.
constexpr unsigned kTimeLimitSeconds = 5;
constexpr size_t kScriptLimit = 1024 * 1024;

enum Exit { kAnswered = 0, kUsage = 1, kInternal = 2, kCompile = 6, kRunFailed = 7, kNoFunction = 8 };

bool g_functionMissing = false;

void onAlarm(int) { _exit(kRunFailed); }

int quietPrinter(const char *format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (std::strstr(text, "not defined")) g_functionMissing = true;
    std::fputs(text, stderr);
    return 0;
}

bool readAll(int fd, std::string *out, size_t limit) {
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buffer, static_cast<size_t>(n));
        if (out->size() > limit) return false;
    }
}

bool readFile(const char *path, std::string *out) {
    FILE *f = std::fopen(path, "re");
    if (!f) return false;
    bool ok = readAll(fileno(f), out, kScriptLimit);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5 || std::strcmp(argv[2], "FindProxyForURL") != 0) {
        std::fprintf(stderr, "usage: pacrun PAC.JS FindProxyForURL URL HOST < script\n");
        return kUsage;
    }
    std::signal(SIGALRM, onAlarm);
    alarm(kTimeLimitSeconds);

    std::string support, script;
    if (!readFile(argv[1], &support)) {
        std::fprintf(stderr, "pacrun: cannot read %s\n", argv[1]);
        return kInternal;
    }
    if (!readAll(0, &script, kScriptLimit)) {
        std::fprintf(stderr, "pacrun: cannot read the script (or it is over %zu bytes)\n", kScriptLimit);
        return kInternal;
    }
    // The program hands over a text with its terminating NUL.
    while (!script.empty() && script.back() == '\0') script.pop_back();
    if (script.find('\0') != std::string::npos) {
        std::fprintf(stderr, "pacrun: the script holds a NUL byte\n");
        return kCompile;
    }

    pacparser_set_error_printer(quietPrinter);
    if (!pacparser_init()) return kInternal;
    if (const char *ip = std::getenv("PACRUN_MYIP"); ip && *ip) pacparser_setmyip(ip);
    if (!pacparser_parse_pac_string(support.c_str())) {
        pacparser_cleanup();
        return kInternal;
    }
    if (!pacparser_parse_pac_string(script.c_str())) {
        pacparser_cleanup();
        return kCompile;
    }
    g_functionMissing = false;
    char *answer = pacparser_find_proxy(argv[3], argv[4]);
    if (!answer) {
        pacparser_cleanup();
        return g_functionMissing ? kNoFunction : kRunFailed;
    }
    std::printf("%s\n", answer);
    pacparser_cleanup();
    return std::fflush(stdout) == 0 ? kAnswered : kInternal;
}
