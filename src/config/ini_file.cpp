#include "config/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/encodings.h"
#include "config/ini_text.h"
#include "config/text_convert.h"
#include "platform/report.h"

using qz::config::EqualsNoCase;

namespace {

int RealOpen(const char *path, int flags, mode_t mode) { return open(path, flags, mode); }
const IniFileIo kRealIo = {RealOpen, write, close};
const IniFileIo *g_io = &kRealIo;

constexpr int kTempNames = 100;

bool IsAscii(std::string_view text) { return !qz::config::HasHighBytes(text); }

// A header (the locale's encoding) against a name in the locale's encoding.
bool HeaderMatchesLocalName(std::string_view header, const char *name) {
    if (IsAscii(header) && IsAscii(name)) return EqualsNoCase(header, name);
    std::string utf8 = qz::config::LocalToUtf8OrRaw(header);
    int locale = CurrentLocale();
    if (locale == ENCODING_UNKNOWN) return EqualsNoCase(header, name);
    return StringsEquivalent(utf8.c_str(), ENCODING_UTF8, name, locale, 1) != 0;
}

// A header (the locale's encoding) against a UTF-8 name.
bool HeaderMatchesUtf8Name(std::string_view header, const char *name) {
    if (IsAscii(header)) return EqualsNoCase(header, name);
    return EqualsNoCase(qz::config::LocalToUtf8OrRaw(header), name);
}

const char *ReasonText(int error) { return error ? std::strerror(error) : "not a text file"; }

// Writes a given section: its header (the file's own header line when it
// names the section exactly), then its lines, each ended with eol.
void AppendSection(std::string *out, const IniSection *s, std::string_view fileHeader, const char *eol) {
    if (!fileHeader.empty()) {
        out->append(fileHeader).append(eol);
    } else if (s->name && s->name[0]) {
        out->append("[").append(qz::config::Utf8ToLocalOrRaw(s->name)).append("]").append(eol);
    }
    for (const char *p = s->body; p && *p; p += std::strlen(p) + 1) {
        std::string line = qz::config::Utf8ToLocalOrRaw(p);
        // The writer ends every line itself; "\n" is the blank-line marker.
        line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
        out->append(line).append(eol);
    }
}

// What one rewrite does with the sections of the file.
struct Plan {
    IniSection **sections = nullptr; // write: the given sections
    int count = 0;
    const char *deleteName = nullptr; // delete: the name to drop
};

std::string Rewrite(std::string_view file, const Plan &plan) {
    std::vector<qz::config::IniLine> lines = qz::config::SplitIniLines(file);
    const char *fileEol = !lines.empty() && lines[0].crlf ? "\r\n" : "\n";
    std::vector<bool> written(static_cast<size_t>(plan.count), false);
    std::string out;
    out.reserve(file.size() + 1024);
    size_t i = 0;
    while (i < lines.size() && !qz::config::OpensBlock(lines[i].text)) ++i;
    out.append(file.substr(0, i < lines.size() ? lines[i].begin : file.size()));
    while (i < lines.size()) {
        size_t end = i + 1;
        while (end < lines.size() && !qz::config::OpensBlock(lines[end].text)) ++end;
        size_t blockBegin = lines[i].begin;
        size_t blockEnd = end < lines.size() ? lines[end].begin : file.size();
        std::string_view name = qz::config::HeaderName(lines[i].text);
        bool copy = true;
        if (!name.empty() && plan.deleteName) {
            copy = !HeaderMatchesLocalName(name, plan.deleteName);
        } else if (!name.empty()) {
            for (int j = 0; j < plan.count; ++j) {
                IniSection *s = plan.sections[j];
                if (written[static_cast<size_t>(j)] || !s || !s->name || !HeaderMatchesUtf8Name(name, s->name)) continue;
                bool sameName = qz::config::LocalToUtf8OrRaw(name) == s->name;
                // The section keeps the line end its header had.
                bool ended = lines[i].next < file.size() || file.back() == '\n';
                AppendSection(&out, s, sameName ? lines[i].text : std::string_view{},
                              !ended ? fileEol : lines[i].crlf ? "\r\n" : "\n");
                written[static_cast<size_t>(j)] = true;
                copy = false;
                break;
            }
        }
        if (copy) out.append(file.substr(blockBegin, blockEnd - blockBegin));
        i = end;
    }
    for (int j = 0; j < plan.count; ++j) {
        if (written[static_cast<size_t>(j)] || !plan.sections[j]) continue;
        // A last line without its line end must not swallow the new header.
        if (!out.empty() && out.back() != '\n') out.append(fileEol);
        AppendSection(&out, plan.sections[j], {}, fileEol);
        out.append(fileEol);
    }
    return out;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = g_io->write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Creates the first free temporary name exclusively, mode 0600.
int CreateTemp(const std::string &path, std::string *tempPath, int *error) {
    for (int counter = 0; counter < kTempNames; ++counter) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%x", counter);
        *tempPath = path + suffix;
        int fd = g_io->open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        *error = errno;
    }
    tempPath->clear();
    return -1;
}

// Copies the new text into the original where it stands; Damaged when the
// original may have been changed part-way.
enum class CopyBack { Done, Untouched, Damaged };

CopyBack CopyIntoOriginal(const char *path, const std::string &text, int *error) {
    int fd = g_io->open(path, O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return CopyBack::Untouched;
    }
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        *error = errno ? errno : EINVAL;
        g_io->close(fd);
        return CopyBack::Untouched;
    }
    // Claim the space first, so that a full disk fails before a byte changes.
    if (static_cast<off_t>(text.size()) > now.st_size && fallocate(fd, 0, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        *error = errno;
        g_io->close(fd);
        return CopyBack::Untouched;
    }
    errno = 0;
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, text) && ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    if (!ok) *error = errno ? errno : EIO;
    if (ok && fsync(fd) != 0 && errno != EINVAL) {
        ok = false;
        *error = errno;
    }
    if (g_io->close(fd) != 0 && ok) {
        ok = false;
        *error = errno;
    }
    return ok ? CopyBack::Done : CopyBack::Damaged;
}

bool RunRewrite(const char *path, const Plan &plan) {
    if (!path) return false;
    std::string original;
    struct stat info;
    int readError = 0;
    if (!qz::config::ReadTextFile(path, &original, &readError, &info)) {
        host_error(E_CSM_OPEN_ORIGINAL_INI_FAILED, REPORT_FATAL | REPORT_OK, path, ReasonText(readError));
        return false;
    }
    const std::string text = Rewrite(original, plan);

    std::string tempPath;
    int error = 0;
    int temp = CreateTemp(path, &tempPath, &error);
    if (temp < 0) {
        host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, path, std::strerror(error));
        return false;
    }
    bool ok = WriteAll(temp, text) && fsync(temp) == 0;
    if (!ok) {
        error = errno ? errno : EIO;
        g_io->close(temp);
        unlink(tempPath.c_str());
        host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, path, std::strerror(error));
        return false;
    }
    switch (CopyIntoOriginal(path, text, &error)) {
    case CopyBack::Done:
        g_io->close(temp);
        unlink(tempPath.c_str());
        return true;
    case CopyBack::Untouched:
        g_io->close(temp);
        unlink(tempPath.c_str());
        break;
    case CopyBack::Damaged:
        // The temporary file holds the complete new text: it takes the
        // original's place, with the original's mode and, when allowed, owner.
        fchmod(temp, info.st_mode & 07777);
        if (fchown(temp, info.st_uid, info.st_gid) != 0) { /* another user's file: ours now */ }
        g_io->close(temp);
        if (rename(tempPath.c_str(), path) != 0) {
            // Keep the only complete copy and name it in the report.
            host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, path, tempPath.c_str());
            return false;
        }
        break;
    }
    host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, path, std::strerror(error));
    return false;
}

// The body lines of the first section matching name, converted to UTF-8.
bool FindSection(std::string_view file, const char *name, std::string *lines) {
    std::vector<qz::config::IniLine> all = qz::config::SplitIniLines(file);
    for (size_t i = 0; i < all.size(); ++i) {
        std::string_view header = qz::config::HeaderName(all[i].text);
        if (header.empty() || !HeaderMatchesLocalName(header, name)) continue;
        for (size_t j = i + 1; j < all.size() && !qz::config::OpensBlock(all[j].text); ++j) {
            std::string_view line = all[j].text;
            if (line.empty()) lines->append("\n");
            else lines->append(qz::config::LocalToUtf8OrRaw(line));
            lines->push_back('\0');
        }
        return true;
    }
    return false;
}

} // namespace

extern "C" {

void IniSetFileIo(const IniFileIo *io) { g_io = io ? io : &kRealIo; }

IniSection *LoadINIFileSection(const char *path, const char *name, int reportErrors) {
    if (!path || !name) return nullptr;
    std::string file;
    if (!qz::config::ReadTextFile(path, &file)) {
        if (reportErrors) host_error(E_CANNOT_READ_INI_FILE, REPORT_FATAL, path, nullptr);
        return nullptr;
    }
    std::string lines;
    if (!FindSection(file, name, &lines)) {
        if (reportErrors) host_error(E_MISSING_INI_SECTION, REPORT_FATAL, path, name);
        return nullptr;
    }
    // Named as asked, so that a rewrite writes the name the callers use.
    return qz::config::MakeSection(qz::config::LocalToUtf8OrRaw(name), lines);
}

bool WriteSectionsToIniFile(const char *path, IniSection **sections, int count) {
    if (count < 0 || (count > 0 && !sections)) return false;
    Plan plan;
    plan.sections = sections;
    plan.count = count;
    return RunRewrite(path, plan);
}

bool DeleteSectionofIniFile(const char *path, const char *name) {
    if (!name) return false;
    Plan plan;
    plan.deleteName = name;
    return RunRewrite(path, plan);
}

} // extern "C"

namespace qz::config {

bool ListINIFileSections(const char *path, std::vector<std::string> *names) {
    std::string file;
    if (!path || !names || !qz::config::ReadTextFile(path, &file)) return false;
    for (const qz::config::IniLine &line : qz::config::SplitIniLines(file)) {
        std::string_view name = qz::config::HeaderName(line.text);
        if (!name.empty()) names->emplace_back(name);
    }
    return true;
}

} // namespace qz::config
