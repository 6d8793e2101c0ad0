// Reading the desktop entries the agent writes for published applications
// and content: the marker in the comment and the one command line. Only an
// "Exec=" line of the [Desktop Entry] group counts, so text in a name or a
// comment can never become a command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qz::launch {

// The marker of the agent's entries, followed by " data" or " application".
inline constexpr char kPublishedMarker[] = "Velmar published";

// How much of a desktop entry is read.
inline constexpr size_t kDesktopEntryLimit = 64 * 1024;

// The most words a command may have (the program and 19 arguments).
inline constexpr size_t kMaxCommandWords = 20;
// The longest command line accepted.
inline constexpr size_t kMaxCommandLength = 4095;

enum class DesktopEntryKind {
    NoMarker, // not one of the agent's entries
    NoCommand, // the marker, but no Exec line: nothing to run
    Invalid,   // the marker, and a command that cannot be taken as it stands
    Command,   // words holds the command to run
};

struct DesktopEntry {
    DesktopEntryKind kind = DesktopEntryKind::NoMarker;
    bool publishedContent = false; // the marker is followed by " data"
    std::vector<std::string> words; // word 0 the program, at most 20
    int launchSlot = -1;            // the index after "-launch", -1 when none
};

// text: the bytes read from the file; complete: false when the read stopped
// at a limit, so that a cut last line is not taken for a whole one.
DesktopEntry ParseDesktopEntry(const char *text, size_t length, bool complete);

// The words of an Exec command (runs of spaces and tabs separate; quotes are
// plain characters): "-drop" goes with the word after it, "-launch" marks
// the next slot, at most 20 words are kept.
void CollectCommandWords(const std::string &command, std::vector<std::string> *words, int *launchSlot);

// Bytes 0.. of a regular file, at most limit; false when it cannot be
// opened, is not a regular file, or nothing could be read. *complete says
// whether the whole file was read.
bool ReadHeadBytes(const char *path, size_t limit, std::string *out, bool *complete);

} // namespace qz::launch
