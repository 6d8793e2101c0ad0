// qzctl: the command-line companion of qzcmgr. "qzctl [-yraroot DIR] COMMAND ARGS..."
#include "qzctl.h"

#include "common/error_codes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

QzctlCommand *g_commands = nullptr;

const char kStatuses[] = "Exit status: 0 success, 1 failure (a message on standard error), 2 wrong words.\n";

void Usage(FILE *out) {
    std::fprintf(out, "Usage: qzctl [-yraroot DIR] COMMAND [ARGS...]\n       qzctl help [COMMAND] | --help | "
                      "--version\nCommands:\n");
    for (QzctlCommand *c = g_commands; c; c = c->next) std::fprintf(out, "  %s\n", c->usage);
    std::fputs(kStatuses, out);
}

QzctlCommand *Find(const char *name) {
    for (QzctlCommand *c = g_commands; c; c = c->next)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

int Help(const char *name) {
    if (!name) {
        Usage(stdout);
        return QZCTL_OK;
    }
    QzctlCommand *c = Find(name);
    if (!c) return qzctl_usage("help [COMMAND]");
    std::printf("Usage: qzctl %s\n", c->usage);
    if (c->help) std::printf("%s", c->help);
    std::fputs(kStatuses, stdout);
    return QZCTL_OK;
}

} // namespace

QzctlCommand::QzctlCommand(const char *n, const char *u, QzctlFn f, const char *h)
    : name(n), usage(u), fn(f), help(h), next(nullptr) {
    // Keep the list sorted so that the usage text does not depend on link order.
    QzctlCommand **p = &g_commands;
    while (*p && std::strcmp((*p)->name, n) < 0) p = &(*p)->next;
    next = *p;
    *p = this;
}

int main(int argc, char **argv) {
    qzctl_setup_locale();
    // "-yraroot DIR" may stand anywhere; it is taken out before the command sees its words.
    const char *yraroot = nullptr;
    for (int k = 1; k + 1 < argc; ++k) {
        if (std::strcmp(argv[k], "-yraroot") != 0) continue;
        yraroot = argv[k + 1];
        for (int m = k; m + 2 <= argc; ++m) argv[m] = argv[m + 2];
        argc -= 2;
        break;
    }
    if (argc < 2) {
        Usage(stderr);
        return QZCTL_USAGE;
    }
    const char *word = argv[1];
    if (!std::strcmp(word, "-h") || !std::strcmp(word, "--help")) return Help(nullptr);
    if (!std::strcmp(word, "help")) return argc > 3 ? qzctl_usage("help [COMMAND]") : Help(argc == 3 ? argv[2] : nullptr);
    if (!std::strcmp(word, "--version") || !std::strcmp(word, "version")) {
        std::printf("qzctl %s\n", QZ_VERSION);
        return QZCTL_OK;
    }
    QzctlCommand *c = Find(word);
    if (!c) {
        std::fprintf(stderr, "qzctl: unknown command \"%s\"\n", qzctl_printable(word).c_str());
        Usage(stderr);
        return QZCTL_USAGE;
    }
    qzctl_init(argv[0], yraroot);
    int status = c->fn(argc - 1, argv + 1);
    // A command that still hands back an error code has failed.
    return status == QZCTL_OK || status == QZCTL_USAGE ? status : QZCTL_FAILED;
}
