// qzctl: the command-line companion of qzcmgr. "qzctl [-yraroot DIR] COMMAND ARGS..."
#include "qzctl.h"

#include "common/error_codes.h"

#include <string>
#include <cstdio>
#include <cstring>

namespace {

QzctlCommand *g_commands = nullptr;

void usage() {
    std::fprintf(stderr, "Usage: qzctl [-yraroot DIR] COMMAND [ARGS...]\nCommands:\n");
    for (QzctlCommand *c = g_commands; c; c = c->next) std::fprintf(stderr, "  %s\n", c->usage);
}

} // namespace

QzctlCommand::QzctlCommand(const char *n, const char *u, QzctlFn f) : name(n), usage(u), fn(f), next(nullptr) {
    // Keep the list sorted so that the usage text does not depend on link order.
    QzctlCommand **p = &g_commands;
    while (*p && std::strcmp((*p)->name, n) < 0) p = &(*p)->next;
    next = *p;
    *p = this;
}

int qzctl_fail(int code, const char *detail) { return qzctl_fail2(code, detail, nullptr); }

int qzctl_fail2(int code, const char *text1, const char *text2) {
    const char *name = qz::ErrorCodeName(code);
    std::string detail = text1 ? text1 : "";
    if (text2 && *text2) detail += (detail.empty() ? "" : ": ") + std::string(text2);
    if (!detail.empty())
        std::fprintf(stderr, "%s: %s\n", name ? name : "E_INTERNAL_ERROR", qzctl_printable(detail).c_str());
    else
        std::fprintf(stderr, "%s\n", name ? name : "E_INTERNAL_ERROR");
    return code > 0 && code < 256 ? code : 1;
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
    int i = 1;
    if (i >= argc || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
        usage();
        return i >= argc ? 2 : 0;
    }
    for (QzctlCommand *c = g_commands; c; c = c->next) {
        if (std::strcmp(c->name, argv[i]) == 0) {
            qzctl_init(argv[0], yraroot);
            return c->fn(argc - i, argv + i);
        }
    }
    std::fprintf(stderr, "qzctl: unknown command '%s'\n", argv[i]);
    usage();
    return 2;
}
