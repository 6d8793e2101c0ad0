// urlrun URL: opens a URL in the user's browser. The URL is handed to the
// browser as one argument of its own and never passes through a shell, so
// no character in it can run anything else.
//
// BROWSER, when set, names the browser: a list of commands separated by ":"
// of which the first is used, each a program and its words separated by
// spaces, where "%s" stands for the URL (appended when absent). Without
// BROWSER the desktop's own opener, xdg-open, is used. The exit status is
// the browser's; 127 when it cannot be started, 2 for a bad call.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> browserCommand(const char *browser, const char *url) {
    std::string first = browser;
    size_t colon = first.find(':');
    if (colon != std::string::npos) first.resize(colon);
    std::vector<std::string> words;
    bool placed = false;
    size_t i = 0;
    while (i < first.size()) {
        while (i < first.size() && (first[i] == ' ' || first[i] == '\t')) ++i;
        size_t start = i;
        while (i < first.size() && first[i] != ' ' && first[i] != '\t') ++i;
        if (i == start) continue;
        std::string word = first.substr(start, i - start);
        if (word == "%s") {
            word = url;
            placed = true;
        }
        words.push_back(word);
    }
    if (!words.empty() && !placed) words.push_back(url);
    return words;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || !argv[1][0]) {
        std::fprintf(stderr, "Usage: urlrun URL\n");
        return 2;
    }
    const char *url = argv[1];
    // A browser would read a leading "-" as one of its options.
    if (url[0] == '-') {
        std::fprintf(stderr, "urlrun: not a URL: %s\n", url);
        return 2;
    }
    std::vector<std::string> words;
    const char *browser = std::getenv("BROWSER");
    if (browser && *browser) words = browserCommand(browser, url);
    if (words.empty()) words = {"xdg-open", url};

    std::vector<char *> args;
    for (std::string &w : words) args.push_back(w.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "urlrun: cannot start %s: %s\n", args[0], std::strerror(errno));
    return 127;
}
