// The command line: options from QZCMGR_OPTS and argv, matched against the
// two option tables, and the usage text.
#pragma once

#include <cstdio>

extern "C" {

struct CLOption;
typedef bool (*CLOptionHandler)(CLOption *entry);

// One accepted option; a table of them ends with an entry whose name is null.
struct CLOption {
    const char *name;   // matched exactly, case-sensitive
    char *value;        // filled in when the option takes a value
    const char *defaultValue;
    const char *help;   // usage line, or null
    int valueMode;      // 0 no value, 1 optional value, 2 required value
    CLOptionHandler handler;
};

// Read before the toolkit sees the arguments (-?, -h, -help, -yraroot, -launch, -drop).
extern CLOption g_firstOptionTable[];
// Read after the toolkit removed its own options (-desc, -description).
extern CLOption g_secondOptionTable[];

// A new vector: the program name followed by the words of the environment
// variable. The vector and its words are allocated from pool 1.
void ConvertEnvToArg(const char *variable, int *argcOut, char ***argvOut, const char *programName);
// Appends argv[1..argc] (with the terminating null) after the vector's words.
void ExtendArgList(int *argcInOut, char ***argvInOut, int argc, char **argv);
// Matches and removes the table's options from the vector.
void ReadCLConfig(CLOption *table, int *argcInOut, char **argv);

// Decodes a -launch value: "_" and two hex digits give that byte, "+" a space.
// Returns an allocated copy (HostFree), or null when it cannot be allocated or
// would hold a NUL byte.
char *DecodeLaunchArgument(const char *value);

// Writes the usage text to standard error (then the caller exits 0).
void CSMPrintUsage(const char *programName);
// The same, to out.
void CSMPrintUsageTo(const char *programName, FILE *out);

// The console options, looked at before anything else and before any
// display is opened: "--help" prints the usage text and "--version" the
// version on standard output and the process ends with status 0; a first
// positional word (what no option of the program or of the X toolkit takes)
// that begins with "-" and names no existing file is reported in the console
// form as E_BAD_OPTION, with the usage text, and ends the process. Returns
// when none of these applies.
void CLConsoleOptions(int argc, char **argv);

// The LANG the program runs its files in, from the user's: a ".UTF-8" (in
// any of its spellings) and what follows it removed; "en_US.ISO8859-1" when
// LANG is not set. Writes it into out (size bytes); false when LANG is to be
// left as it is.
bool CLProgramLang(const char *lang, char *out, int size);

} // extern "C"
