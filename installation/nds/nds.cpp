// NDS.DLL: browseNDSContext over directory trees described in a text file.
//
// The file: NDS_TREE_FILE if set, else "ndstree.txt" beside this library.
// It is read afresh on every query, at most 1 MiB. Lines (blanks separate
// words; "#" starts a comment line):
//   tree NAME              the following lines describe the tree NAME
//                          (compared without regard to letter case)
//   / CHILD...             contexts at the top of the tree
//   PARENT CHILD...        contexts inside the context named PARENT
// A context is known by its own name within its tree; naming a parent again
// adds to its children. A name may appear as a child of its own descendant:
// such a cycle is only followed as far as the user opens it, and a context
// deeper than 32 levels is refused. A node gets at most 10,000 children.
//
// The query is "TREE REST": the tree is its first word. The node passed in
// is the tree's top when its full name is empty, else the context of that
// dotted full name ("sales.corp"), whose first part names the entry in the file.
// Failures answer 0 with a malloc'ed text.
//
// With NDS_QUERY_LOG set, each query is appended to that file as a line.
#include "common/nds_abi.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileLimit = 1 << 20;
constexpr size_t kChildLimit = 10000;
constexpr int kDepthLimit = 32;

char *Error(const std::string &text) {
    char *p = static_cast<char *>(std::malloc(text.size() + 1));
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

std::string TreeFile() {
    const char *env = std::getenv("NDS_TREE_FILE");
    if (env && *env) return env;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&browseNDSContext), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/ndstree.txt";
    }
    return "ndstree.txt";
}

bool ReadFile(const std::string &path, std::string *out, std::string *why) {
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) {
        *why = "cannot open the directory tree file " + path;
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
        if (out->size() > kFileLimit) {
            std::fclose(f);
            *why = "the directory tree file " + path + " is larger than 1 MiB";
            return false;
        }
    }
    std::fclose(f);
    return true;
}

std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

void Log(const char *query) {
    const char *log = std::getenv("NDS_QUERY_LOG");
    if (!log || !*log) return;
    if (FILE *f = std::fopen(log, "ae")) {
        std::fprintf(f, "%s\n", query);
        std::fclose(f);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int browseNDSContext(const char *query, NdsContextNode *node,
                                                                       char **error) {
    if (error) *error = nullptr;
    if (!query || !node || !error) {
        if (error) *error = Error("no query or node given");
        return 0;
    }
    Log(query);
    const std::vector<std::string> q = Words(query);
    if (q.empty()) {
        *error = Error("no tree named in the query");
        return 0;
    }
    const std::string full = node->fullName ? node->fullName : "";
    int depth = full.empty() ? 0 : 1;
    for (char c : full) depth += c == '.';
    if (depth >= kDepthLimit) {
        *error = Error("the context " + full + " lies deeper than 32 levels");
        return 0;
    }
    const std::string parent = full.empty() ? "/" : full.substr(0, full.find('.'));
    std::string text, why;
    if (!ReadFile(TreeFile(), &text, &why)) {
        *error = Error(why);
        return 0;
    }
    bool inTree = false, treeFound = false;
    std::vector<std::string> children;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "tree") {
            inTree = words.size() > 1 && strcasecmp(words[1].c_str(), q[0].c_str()) == 0;
            treeFound = treeFound || inTree;
            continue;
        }
        if (!inTree || words[0] != parent) continue;
        for (size_t i = 1; i < words.size(); ++i) {
            if (children.size() >= kChildLimit) {
                *error = Error("the context " + (full.empty() ? q[0] : full) + " has more than 10000 children");
                return 0;
            }
            children.push_back(words[i]);
        }
    }
    if (!treeFound) {
        *error = Error("no directory tree named " + q[0]);
        return 0;
    }
    NdsContextNode *first = nullptr, **link = &first;
    for (const std::string &c : children) {
        auto *n = static_cast<NdsContextNode *>(std::calloc(1, sizeof(NdsContextNode)));
        const std::string name = full.empty() ? c : c + "." + full;
        if (n) {
            n->name = Error(c);
            n->fullName = Error(name);
        }
        if (!n || !n->name || !n->fullName) {
            if (n) {
                std::free(n->name);
                std::free(n->fullName);
                std::free(n);
            }
            for (NdsContextNode *k = first; k;) {
                NdsContextNode *next = k->nextSibling;
                std::free(k->name);
                std::free(k->fullName);
                std::free(k);
                k = next;
            }
            *error = Error("out of memory");
            return 0;
        }
        *link = n;
        link = &n->nextSibling;
    }
    // Children already there are the program's; add behind them.
    NdsContextNode **tail = &node->firstChild;
    while (*tail) tail = &(*tail)->nextSibling;
    *tail = first;
    return 1;
}
