// Desktop entries are files anyone may drop on the window or hand over:
// the reader and its word splitting must stay in bounds and within their
// limits on any bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launch/desktop_entry.h"

using namespace qz::launch;

namespace {

void CheckWords(const std::vector<std::string> &words, int launchSlot) {
    if (words.size() > kMaxCommandWords) std::abort();
    if (launchSlot < -1 || launchSlot > static_cast<int>(words.size())) std::abort();
    if (launchSlot > 0 && words[static_cast<size_t>(launchSlot) - 1] != "-launch") std::abort();
    for (const std::string &w : words)
        if (w.empty() || w.find_first_of(" \t") != std::string::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    for (bool complete : {true, false}) {
        DesktopEntry e = ParseDesktopEntry(text, size, complete);
        if (e.kind == DesktopEntryKind::Command) {
            if (e.words.empty()) std::abort();
            CheckWords(e.words, e.launchSlot);
        } else if (!e.words.empty()) {
            std::abort(); // nothing to run unless it is a command
        }
    }
    std::vector<std::string> words;
    int slot = -2;
    CollectCommandWords(std::string(text, size), &words, &slot);
    CheckWords(words, slot);
    return 0;
}
