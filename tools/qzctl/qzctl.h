// qzctl subcommands register themselves here; each is a few lines over the
// modules the program uses. A command returns the process exit status: 0 on
// success; on failure it prints the program's error name to standard error.
#pragma once

typedef int (*QzctlFn)(int argc, char **argv); // argv[0] is the subcommand name

struct QzctlCommand {
    QzctlCommand(const char *name, const char *usage, QzctlFn fn);
    const char *name;
    const char *usage;
    QzctlFn fn;
    QzctlCommand *next;
};

// Prints "NAME" (the error code's name) and an optional detail to stderr and
// returns a non-zero status for the code.
int qzctl_fail(int code, const char *detail);

// Bring up the platform modules qzctl needs (registry, memory, paths,
// the configuration paths from YRAROOT or -yraroot). Called once by main.
void qzctl_init(const char *argv0, const char *yraroot);
