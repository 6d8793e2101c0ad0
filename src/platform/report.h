// Reporting errors and information to the user, by code (see common/error_codes.h).
//
// Before the message boxes exist, a report goes to standard error in the
// console form ("<label>: <code> (<name>)" and a help line, in the language of
// LANG); a fatal one then ends the process with the code as its status. Once
// the user interface has loaded its texts it installs a sink, and reports are
// shown in message boxes instead.
//
// flags: 1 fatal (exit button), 2 OK button, 4 Cancel button, 0x8000 a fatal
// code that must not end the program on the console.
#pragma once

#include <cstdint>

enum : int { REPORT_FATAL = 1, REPORT_OK = 2, REPORT_CANCEL = 4, REPORT_NO_CONSOLE_EXIT = 0x8000 };

extern "C" {

// Both return 0, or 1 when the user closed the box with Cancel. They do not
// return when the report ends the program.
int host_error(int code, int flags, const char *text1, const char *text2);
int host_info(int code, int flags, const char *text1, const char *text2);

// The message text of a code once the texts are loaded, otherwise its name
// (or "(null)" for a code without one).
const char *host_error_getstring(int code);
// The language text of an index once loaded, otherwise its name (or "(null)").
const char *host_language_string(int index);
const char *NCSXMGetLanguageString(int index);

// The ignore list: codes for which reports show nothing.
bool host_error_is_ignored(int code);
void host_add_ignored_error(int code);
void host_clear_ignored_errors();
// Splits an IgnoreErrors value at "," and ";" and adds every number from 1 to
// 232 to the ignore list (at most 127 characters of the value are read).
void SetupIgnoredErrorsFromText(const char *value);

// Installed by the message boxes: shows one report and returns its answer.
typedef int (*HostReportSink)(int code, int flags, const char *text1, const char *text2, bool information);
void host_set_report_sink(HostReportSink sink);
// Installed once the resource texts are loaded; each returns null for an
// index it has no text for.
typedef const char *(*HostTextLookup)(int index);
void host_set_text_lookups(HostTextLookup errorText, HostTextLookup languageText);

// The console form of a report, written to standard error; returns true when
// the report is fatal on the console (flags & 1 and not 0x8000), after
// writing "Exiting.".
bool host_console_report(int code, int flags);

// A report that ends the process does so through CSMexit
// (platform/process_exit.h): with the code itself on the console, 1 from a
// message box.

// True once the message boxes have installed their sink.
bool host_report_sink_installed(void);

} // extern "C"
