/*
 * Answers lookups by scanning whole files held in memory as UTF-8 lines. Load looks in a map keyed
 * by the path string as given; on a miss it reads and splits the file, converts its lines with the
 * function ConverterFor picks, and stores the result only when every step succeeded. The public
 * functions share that map and scan from the first line on each call. ProfileFileCacheClear
 * empties it, which invalidates the pointers Load has returned.
 */
#include "config/profile_file.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/encodings.h"
#include "config/ini_text.h"
#include "config/profile_rules.h"
#include "config/text_convert.h"

using qz::config::CopyCut;
using qz::config::EqualsNoCase;
using qz::config::TrimBlanks;

namespace {

constexpr size_t kLineLook = 269; // bytes of a line the reader looks at

struct CachedFile {
    std::vector<std::string> lines; // UTF-8, no empty lines
};

// The map object is never destroyed, so a lookup made during static destruction still finds it.
std::map<std::string, CachedFile> &Cache() {
    static std::map<std::string, CachedFile> *cache = new std::map<std::string, CachedFile>();
    return *cache;
}

typedef int (*StringFn)(const char *, char *, size_t *);

// The [Encoding] section's InputEncoding names the file's encoding; without
// it EUC-JP locales read EUC-JP and every other locale its own encoding.
StringFn ConverterFor(const std::vector<std::string> &lines) {
    // This runs on the unconverted bytes and compares exactly, so case and blanks count here,
    // unlike in the key lookups. The first InputEncoding line after the header decides; an unknown
    // name falls back to the locale's choice.
    bool afterEncodingHeader = false;
    for (const std::string &line : lines) {
        if (line == "[Encoding]") afterEncodingHeader = true;
        else if (afterEncodingHeader && line.compare(0, 14, "InputEncoding=") == 0) {
            std::string_view v = std::string_view(line).substr(14);
            if (v == "ISO8859_1") return StringFromLocalToUTF8;
            if (v == "SJIS") return StringFromSJISToUTF8;
            if (v == "EUC-JP") return StringFromEUCToUTF8;
            // Null means the lines are UTF-8 already and Load leaves them alone.
            if (v == "UTF8" || v == "UTF-8") return nullptr;
            break;
        }
    }
    return CurrentLocale() == ENCODING_EUC_JP ? StringFromEUCToUTF8 : StringFromLocalToUTF8;
}

const CachedFile *Load(const char *path) {
    auto it = Cache().find(path);
    if (it != Cache().end()) return &it->second;
    std::string text;
    if (!qz::config::ReadTextFile(path, &text)) return nullptr;
    CachedFile file;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) file.lines.emplace_back(text, pos, end - pos);
        // Skips a whole run of line ends, so CR LF counts as one break and blank lines vanish;
        // stored line numbers therefore count non-empty lines only.
        pos = text.find_first_not_of("\r\n", end);
        if (pos == std::string::npos) break;
    }
    if (StringFn convert = ConverterFor(file.lines)) {
        for (std::string &line : file.lines) {
            if (!qz::config::HasHighBytes(line)) continue;
            std::string out(3 * line.size() + 4, '\0');
            // In: the room in the buffer. Out: the bytes written with their NUL, which the resize
            // below takes off. One line that cannot be converted rejects the whole file.
            size_t size = out.size();
            if (!convert(line.c_str(), out.data(), &size) || size == 0) return nullptr;
            out.resize(size - 1);
            line = std::move(out);
        }
    }
    // A std::map does not move its elements, so this pointer stays good while other files are
    // added.
    return &Cache().emplace(path, std::move(file)).first->second;
}

// Cut before trimming, the same limit that the scan puts on lines, so an overlong name is compared
// on equal terms.
std::string Wanted(const char *text) {
    std::string utf8 = qz::config::LocalToUtf8OrRaw(text);
    if (utf8.size() > kLineLook) utf8.resize(kLineLook);
    return std::string(TrimBlanks(utf8));
}

int CopyDefault(const char *defaultValue, char *out, int size) {
    return CopyCut(out, size, defaultValue ? defaultValue : "");
}

} // namespace

extern "C" {

int GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *out, int size,
                            const char *path) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    const CachedFile *file = path ? Load(path) : nullptr;
    if (!file || !section) return CopyDefault(defaultValue, out, size);
    const std::string wantedSection = Wanted(section);
    const std::string wantedKey = key ? Wanted(key) : std::string();
    bool inWanted = false, keyLineSeen = false;
    int listLength = 0;
    for (const std::string &whole : file->lines) {
        std::string_view line = std::string_view(whole).substr(0, kLineLook);
        size_t open = line.find('[');
        size_t close = open == std::string_view::npos ? open : line.find(']', open);
        if (close != std::string_view::npos) {
            // A header after the section's first key line ends the search, so a later section of
            // the same name is not read. If the first had no key line, the search goes on to the
            // next one.
            if (keyLineSeen) break;
            inWanted = EqualsNoCase(TrimBlanks(line.substr(open + 1, close - open - 1)), wantedSection);
            continue;
        }
        size_t eq = line.find('=');
        if (!inWanted || eq == std::string_view::npos) continue;
        keyLineSeen = true;
        std::string_view k = TrimBlanks(line.substr(0, eq));
        if (key) {
            // Returns at the first match, so of duplicate keys the upper one wins, even with an
            // empty value.
            if (EqualsNoCase(k, wantedKey)) return CopyCut(out, size, TrimBlanks(line.substr(eq + 1)));
            continue;
        }
        if (k.empty()) continue; // an empty name would end the list early
        // Room for the name, its NUL and the list's final NUL. With size 10, "alpha" fits and
        // takes 6 bytes; "beta" would need 12, so at most two bytes of it are kept, two NULs close
        // the list and the result is 8.
        if (static_cast<size_t>(listLength) + k.size() + 2 > static_cast<size_t>(size)) {
            if (size < 2) return 0;
            CopyCut(out + listLength, size - 1 - listLength, k);
            out[size - 2] = '\0';
            out[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(out + listLength, k.data(), k.size());
        listLength += static_cast<int>(k.size());
        out[listLength++] = '\0';
        out[listLength] = '\0';
    }
    // A section without keys gives the default, as a missing section does.
    if (!key && listLength > 0) return listLength;
    return CopyDefault(defaultValue, out, size);
}

int GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *path) {
    char text[270];
    // With an empty default, a result of 0 means that the key is missing or its value is blank;
    // both give defaultValue.
    return GetPrivateProfileString(section, key, "", text, sizeof text, path) > 0 ? _htoi(text) : defaultValue;
}

bool GetPrivateProfileBool(const char *section, const char *key, bool defaultValue, const char *path) {
    char text[270];
    return GetPrivateProfileString(section, key, "", text, sizeof text, path) > 0 ? StringMeansYes(text)
                                                                                     : defaultValue;
}

int ReadOneLine(const char *path, int lineNumber, char *out, int size) {
    if (!path || !out || size <= 0 || lineNumber < 1) return 0;
    const CachedFile *file = Load(path);
    if (!file || static_cast<size_t>(lineNumber) > file->lines.size()) return 0;
    const std::string &line = file->lines[static_cast<size_t>(lineNumber) - 1];
    int n = CopyCut(out, size, line);
    // A 5-byte line returns 6 when size is 10. When size is 4 the line is cut and the result is 4.
    return static_cast<size_t>(n) < line.size() ? size : n + 1;
}

void ProfileFileCacheClear(void) { Cache().clear(); }

} // extern "C"
