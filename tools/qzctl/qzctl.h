// qzctl subcommands register themselves here; each is a few lines over the
// modules the program uses. A command returns the process exit status: 0 on
// success; on failure it prints the program's error name to standard error.
#pragma once

#include <string>
#include <string_view>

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
// The same with the two texts a message may take.
int qzctl_fail2(int code, const char *text1, const char *text2);

// Text between the user's terminal and the files: qzctl runs in the locale
// qzcmgr derives for its files and remembers the terminal's (called by main).
void qzctl_setup_locale(void);
// A word typed at the terminal as the files hold it. False, after reporting
// E_BAD_ARG naming the character, when the files' encoding cannot hold one.
bool qzctl_from_terminal(std::string_view text, std::string *out);
// Text from the files (or any outside input in their encoding) as the
// terminal shows it: converted, with control characters escaped as \xNN.
std::string qzctl_show(std::string_view fileText);
// Outside input already in the terminal's encoding, control characters escaped.
std::string qzctl_printable(std::string_view text);
// A secret's value from the command line; "-" reads it as one line from
// standard input instead, so that it stays out of the process list.
bool qzctl_secret(const char *value, std::string *out);

// Bring up the platform modules qzctl needs (registry, memory, paths,
// the configuration paths from YRAROOT or -yraroot). Called once by main.
void qzctl_init(const char *argv0, const char *yraroot);
