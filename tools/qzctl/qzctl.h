// qzctl subcommands register themselves here; each is a few lines over the
// modules the program uses. A command returns the process exit status:
// QZCTL_OK, QZCTL_FAILED (after a message: qzctl_fail) or QZCTL_USAGE (the
// words were wrong: qzctl_usage). Messages go to standard error, one line
// each: "qzctl: <the app-defaults text, its %s filled> (<ERROR_NAME>)"; the
// model's own reports (host_error) come out the same way.
#pragma once

#include <string>
#include <string_view>

enum { QZCTL_OK = 0, QZCTL_FAILED = 1, QZCTL_USAGE = 2 };

typedef int (*QzctlFn)(int argc, char **argv); // argv[0] is the subcommand name

struct QzctlCommand {
    // usage: the command's words ("conn list | show NAME ..."), shown by
    // qzctl --help; help: what it does, and its output, for qzctl help NAME.
    QzctlCommand(const char *name, const char *usage, QzctlFn fn, const char *help = nullptr);
    const char *name;
    const char *usage;
    QzctlFn fn;
    const char *help;
    QzctlCommand *next;
};

// Prints the message of code, detail filling its first %s, and returns
// QZCTL_FAILED.
int qzctl_fail(int code, const char *detail);
// The same with the two texts a message may take.
int qzctl_fail2(int code, const char *text1, const char *text2);
// The same for texts in the terminal's encoding (words as typed), where
// qzctl_fail takes texts in the files' encoding.
int qzctl_fail_typed(int code, const char *text1, const char *text2);
// Prints a message already written for people (the agent's catalogue texts)
// under code's name, and returns QZCTL_FAILED.
int qzctl_fail_message(int code, const char *message);
// Prints "qzctl: usage: qzctl <usage>" and returns QZCTL_USAGE.
int qzctl_usage(const char *usage);
// Loads the message texts of the installation and routes the model's
// reports through them (called by qzctl_init).
void qzctl_messages_init(void);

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
