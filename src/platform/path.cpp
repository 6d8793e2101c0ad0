/*
 * Implements the path operations on caller-supplied buffers and publishes them as one call table
 * through the module registry. Most operations work on the text alone: they build the result in a
 * std::string or a view, check its length and only then write it back with store.
 * Path_initFromNative also expands variables, and Path_validateParentDirectory asks the file
 * system, using Path_extractComponent and Path_truncate to climb towards an existing ancestor.
 * Output buffers carry no size argument and are taken to hold PATH_BUFFER_SIZE bytes.
 */
#include "platform/path.h"

#include "platform/host.h"
#include "platform/registry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

const PathCallTable *g_pPathCallTable = nullptr;

namespace {

// The order must follow the fields of PathCallTable, since the entries are matched by position.
const PathCallTable kPathTable = {
    Path_initFromNative,
    Path_extractNative,
    Path_initFromDos,
    Path_extractDos,
    Path_append,
    Path_copy,
    Path_truncate,
    Path_componentCount,
    Path_extractComponent,
    Path_combine,
    Path_validateParentDirectory,
};

// Checks no length, so callers must do that first. The text must not overlap out, because memcpy
// is used.
void store(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

// The components of a path after its root, without empty ones.
std::vector<std::string_view> components(std::string_view path) {
    // The views point into the caller's text and are valid only as long as it is. "/usr//lib/"
    // gives "usr" and "lib"; "." and ".." are kept as ordinary components.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Copies `src` into `dst` when it has at most PATH_TEXT_MAX characters;
// otherwise empties `dst` and returns `code`.
int32_t boundedCopy(char *dst, const char *src, int32_t code) {
    if (!dst) return code;
    size_t len = src ? std::strlen(src) : 0;
    // A null source is treated like one that is too long.
    if (!src || len > PATH_TEXT_MAX) {
        dst[0] = '\0';
        return code;
    }
    // memmove allows the source and destination to overlap; the extra byte is the NUL.
    std::memmove(dst, src, len + 1);
    return 0;
}

// Is `inner` the directory `outer` or below it, on whole components?
bool withinDirectory(std::string_view inner, std::string_view outer) {
    while (outer.size() > 1 && outer.back() == '/') outer.remove_suffix(1);
    // The root needs its own case: for "/etc" the boundary test below would look for a second "/"
    // at index 1 and fail.
    if (outer == "/") return !inner.empty() && inner.front() == '/';
    if (inner.substr(0, outer.size()) != outer) return false;
    // The prefix must end at a component boundary: "/data/app2" starts with "/data/app", but the
    // character at index 9 is "2", so it is not inside.
    return inner.size() == outer.size() || inner[outer.size()] == '/';
}

} // namespace

extern "C" {

int32_t Path_load(void) {
    if (!g_pLibMgrCallTable) return 0;
    return g_pLibMgrCallTable->LibMgrLoad("VLMPATH", nullptr, const_cast<PathCallTable *>(&kPathTable), nullptr);
}

int32_t Path_unload(void) {
    if (!g_pLibMgrCallTable) return 0;
    return g_pLibMgrCallTable->LibMgrUnload("VLMPATH");
}

int32_t Path_initFromNative(char *out, const char *native) {
    if (!out) return 5;
    // The length test applies to the unexpanded text; the expansion gets the same limit for its
    // result. On failure out is left empty.
    if (!native || std::strlen(native) > PATH_TEXT_MAX || !host_expandVars(native, out, PATH_TEXT_MAX)) {
        out[0] = '\0';
        return 5;
    }
    return 0;
}

int32_t Path_extractNative(const char *path, char *out) { return boundedCopy(out, path, 4); }

int32_t Path_initFromDos(char *out, const char *dos) {
    if (dos && std::strlen(dos) <= PATH_TEXT_MAX) return 0;
    if (out) out[0] = '\0';
    return 6;
}

int32_t Path_extractDos(const char *, char *) { return 0; }

int32_t Path_copy(char *dst, const char *src) { return boundedCopy(dst, src, 2); }

int32_t Path_append(char *path, const char *component) {
    // An empty component succeeds before path is even looked at, so a null path is an error only
    // when there is something to append.
    if (!component || !*component) return 0;
    if (!path) return 1;
    std::string_view comp(component);
    for (;;) {
        if (comp.starts_with('/'))
            comp.remove_prefix(1);
        else if (comp.starts_with("./"))
            comp.remove_prefix(2);
        else
            break;
    }
    if (comp.empty()) return 0;

    // Trailing "/" and "/." are dropped from the base, so "/data/./" plus "/./sub" becomes
    // "/data/sub". A base of "/" is kept, and "/." is reduced to it.
    std::string_view base(path);
    for (;;) {
        if (base.size() > 1 && base.ends_with('/'))
            base.remove_suffix(1);
        else if (base.size() > 1 && base.ends_with("/."))
            base.remove_suffix(base.size() == 2 ? 1 : 2); // "/." is the root
        else
            break;
    }
    std::string result(base);
    // An empty base gets no separator, so the result stays relative: "" plus "/etc" gives "etc".
    if (!result.empty() && result != "/") result += '/';
    result += comp;
    if (result.size() > PATH_TEXT_MAX) return 1;
    store(path, result);
    return 0;
}

// Cleans up less than Path_append: it drops a single leading "/" from src and leaves "./" alone.
// An empty dst takes src unchanged, so an absolute src stays absolute. Results may have at most
// PATH_TEXT_MAX - 1 characters, one fewer than for Path_append, and dst is untouched on failure.
int32_t Path_combine(char *dst, const char *src) {
    if (!src || !*src) return 0;
    if (!dst) return 1;
    std::string_view add(src);
    std::string result(dst);
    if (result.empty()) {
        result = add;
    } else {
        if (add.starts_with('/')) add.remove_prefix(1);
        if (!result.ends_with('/')) {
            if (result.size() > PATH_TEXT_MAX - 2) return 1;
            result += '/';
        }
        result += add;
    }
    if (result.size() > PATH_TEXT_MAX - 1) return 1;
    store(dst, result);
    return 0;
}

int32_t Path_truncate(char *path, int32_t n) {
    if (!path || n <= 0 || !*path) return 0;
    std::string body(path);
    // Without this a trailing "/" would count as an empty last component and use up one of the n
    // steps.
    if (body.size() > 1 && body.back() == '/') body.pop_back();
    bool rooted = body.front() == '/';
    // The root is held in a flag apart from the body, so it can be removed last. "/usr/lib"
    // becomes "/usr" for n = 1, "/" for n = 2 and "" for n = 3.
    if (rooted) body.erase(0, 1);
    for (int32_t i = 0; i < n; ++i) {
        if (!body.empty()) {
            size_t slash = body.find_last_of('/');
            body.resize(slash == std::string::npos ? 0 : slash);
            while (!body.empty() && body.back() == '/') body.pop_back();
        } else if (rooted) {
            rooted = false;
        } else {
            break;
        }
    }
    std::string result = rooted ? "/" + body : body;
    // The result is never longer than the original, so no length check is needed.
    store(path, result);
    return 0;
}

int32_t Path_componentCount(const char *path, int32_t *outCount) {
    if (!path || !*path || !outCount) return 0;
    std::string_view p(path);
    // "/usr/lib" counts as 3, "usr/lib" as 2 and "/" as 1.
    int32_t count = p.front() == '/' ? 1 : 0;
    count += static_cast<int32_t>(components(p).size());
    *outCount = count;
    return 0;
}

int32_t Path_extractComponent(const char *path, int32_t index, char *out) {
    if (!out) return 0;
    // Clearing out first means it must not be the same buffer as path.
    out[0] = '\0';
    if (!path || !*path) return 0;
    std::string_view p(path);
    bool rooted = p.front() == '/';
    if (index == 0) {
        if (!rooted) return 7;
        store(out, "/");
        return 0;
    }
    std::vector<std::string_view> parts = components(p);
    // For the root alone, an index other than 0 succeeds with an empty result.
    if (parts.empty()) return 0;
    int32_t count = static_cast<int32_t>(parts.size());
    // With the three parts of "/a/b/c", index 1 gives position 0, -1 gives 2, 9 is held at 2 and
    // -9 at 0. Negative indexes never reach the root.
    int32_t pos;
    if (index > 0)
        pos = index > count ? count - 1 : index - 1;
    else
        pos = -index > count ? 0 : count + index;
    store(out, parts[static_cast<size_t>(pos)]);
    return 0;
}

int32_t Path_validateParentDirectory(const char *path, const char *directory) {
    if (!path || !directory) return 1;
    if (std::strlen(path) > PATH_TEXT_MAX - 1) return 1;

    // The directory as it really is, so that a mapped folder reached through
    // a link is still recognised.
    char dirBuf[PATH_MAX];
    std::string dir;
    if (realpath(directory, dirBuf))
        dir = dirBuf;
    else if (host_getAbsPath(directory, dirBuf, sizeof dirBuf))
        dir = dirBuf;
    else
        return 1;

    char current[PATH_BUFFER_SIZE];
    store(current, path);
    for (;;) {
        // Matching the directory as written settles the case where it does not exist yet; climbing
        // past it would end at an ancestor outside it.
        if (std::strcmp(current, directory) == 0) return 0;
        char resolved[PATH_MAX];
        // The nearest existing ancestor decides, with its links resolved.
        if (realpath(current, resolved)) return withinDirectory(resolved, dir) ? 0 : 9;
        // Only a missing entry justifies climbing; other failures, such as denied access, are
        // reported as errors.
        if (errno != ENOENT) return 1;
        char last[PATH_BUFFER_SIZE];
        Path_extractComponent(current, -1, last);
        // A ".." behind a missing component cannot be resolved, and simply dropping it would
        // misjudge where the path leads, so the path is refused.
        if (std::strcmp(last, "..") == 0) return 9;
        Path_truncate(current, 1);
        // A relative path has run out of components without meeting an existing one.
        if (!*current) return 9;
    }
}

} // extern "C"
