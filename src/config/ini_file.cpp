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
#include "config/ini_lock.h"
#include "config/ini_target.h"
#include "config/ini_text.h"
#include "config/text_convert.h"
#include "platform/report.h"

using qz::config::EqualsNoCase;

namespace {

int RealOpen(const char *path, int flags, mode_t mode) { return open(path, flags, mode); }
const IniFileIo kRealIo = {RealOpen, write, close, fsync, rename, unlink, ftruncate, fchmod, fchown};
IniFileIo g_io = kRealIo;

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
        // A last line without its line end must not swallow the new header,
        // nor change what it says: a bare CR it ends with stays its text.
        if (!out.empty() && out.back() != '\n') out.append(out.back() == '\r' ? "\r\n" : fileEol);
        AppendSection(&out, plan.sections[j], {}, fileEol);
        out.append(fileEol);
    }
    return out;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = g_io.write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string TempName(const std::string &path, int counter) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%x", counter);
    return path + suffix;
}

// Under the lock no other save is running, so every temporary name is left
// over from a save that died; each holds a full copy, passwords included.
void RemoveStaleTemps(const std::string &path) {
    for (int counter = 0; counter < kTempNames; ++counter) g_io.unlink(TempName(path, counter).c_str());
}

// Creates the first free temporary name exclusively, mode 0600.
int CreateTemp(const std::string &path, std::string *tempPath, int *error) {
    for (int counter = 0; counter < kTempNames; ++counter) {
        *tempPath = TempName(path, counter);
        int fd = g_io.open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        *error = errno;
    }
    tempPath->clear();
    return -1;
}

// Makes the renamed file durable: the directory entry is synced too.
void SyncDirectory(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = g_io.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    g_io.fsync(fd);
    g_io.close(fd);
}

// Copies the new text into someone else's file where it stands; Damaged when
// the file may have been changed part-way.
enum class CopyBack { Done, Untouched, Damaged };

CopyBack CopyIntoOriginal(const std::string &path, const struct stat &read, const std::string &text, int *error) {
    int fd = g_io.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return CopyBack::Untouched;
    }
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != read.st_ino || now.st_dev != read.st_dev) {
        *error = errno ? errno : ESTALE;
        g_io.close(fd);
        return CopyBack::Untouched;
    }
    // Written over the old text from the start and only then cut: the file
    // is never made longer before the new text is in it.
    errno = 0;
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, text) &&
              g_io.ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    if (!ok) *error = errno ? errno : EIO;
    if (ok && g_io.fsync(fd) != 0 && errno != EINVAL) {
        ok = false;
        *error = errno;
    }
    if (g_io.close(fd) != 0 && ok) {
        ok = false;
        *error = errno;
    }
    return ok ? CopyBack::Done : CopyBack::Damaged;
}

void ReportWrite(const char *path, const char *reason) { host_error(E_CANNOT_WRITE_INI_FILE, REPORT_CANCEL, path, reason); }

bool RunRewrite(const char *path, const Plan &plan) {
    if (!path) return false;
    // Only existing files are rewritten, and a missing one gets no lock file.
    if (access(path, F_OK) != 0 && errno == ENOENT) {
        host_error(E_CSM_OPEN_ORIGINAL_INI_FAILED, REPORT_FATAL | REPORT_OK, path, std::strerror(ENOENT));
        return false;
    }
    qz::config::IniFileLock lock(path);
    if (!lock.Held()) return false;
    const std::string &target = lock.Target();

    std::string original;
    struct stat info;
    int readError = 0;
    size_t nulLine = 0;
    if (!qz::config::ReadTextFile(target.c_str(), &original, &readError, &info, &nulLine)) {
        host_error(E_CSM_OPEN_ORIGINAL_INI_FAILED, REPORT_FATAL | REPORT_OK, path, qz::config::ReadErrorText(readError));
        return false;
    }
    if (nulLine) {
        // Read with the bad line cut short; written back, the rest of that
        // line would be lost for good.
        std::string reason = "line " + std::to_string(nulLine) +
                             " holds a NUL byte, so it is not a text file and was left as it is; remove that byte "
                             "to save again";
        ReportWrite(path, reason.c_str());
        return false;
    }
    if (!qz::config::TrustedOwner(info.st_uid)) {
        ReportWrite(path, "it belongs to another user");
        return false;
    }
    const std::string text = Rewrite(original, plan);
    const bool ours = info.st_uid == geteuid();

    RemoveStaleTemps(target);
    std::string tempPath;
    int error = 0;
    int temp = CreateTemp(target, &tempPath, &error);
    if (temp < 0) {
        ReportWrite(path, std::strerror(error));
        return false;
    }
    errno = 0;
    bool ok = WriteAll(temp, text);
    if (ok && ours) {
        // The new file takes the original's place: it gets its mode, and its
        // group where we may give it.
        ok = g_io.fchmod(temp, info.st_mode & 07777) == 0;
        if (ok && info.st_gid != getegid()) g_io.fchown(temp, static_cast<uid_t>(-1), info.st_gid);
    }
    ok = ok && g_io.fsync(temp) == 0;
    if (!ok) {
        error = errno ? errno : EIO;
        g_io.close(temp);
        g_io.unlink(tempPath.c_str());
        ReportWrite(path, std::strerror(error));
        return false;
    }
    if (ours) {
        if (g_io.close(temp) != 0 || g_io.rename(tempPath.c_str(), target.c_str()) != 0) {
            error = errno ? errno : EIO;
            g_io.unlink(tempPath.c_str());
            ReportWrite(path, std::strerror(error));
            return false;
        }
        SyncDirectory(target);
        return true;
    }
    switch (CopyIntoOriginal(target, info, text, &error)) {
    case CopyBack::Done:
        g_io.close(temp);
        g_io.unlink(tempPath.c_str());
        return true;
    case CopyBack::Untouched:
        g_io.close(temp);
        g_io.unlink(tempPath.c_str());
        break;
    case CopyBack::Damaged:
        // The temporary file holds the complete new text: it takes the
        // original's place, with the original's mode and, when allowed, owner.
        g_io.fchmod(temp, info.st_mode & 07777);
        g_io.fchown(temp, info.st_uid, info.st_gid);
        g_io.close(temp);
        if (g_io.rename(tempPath.c_str(), target.c_str()) != 0) {
            // Keep the only complete copy and name it in the report.
            ReportWrite(path, tempPath.c_str());
            return false;
        }
        SyncDirectory(target);
        break;
    }
    ReportWrite(path, std::strerror(error));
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

void IniSetFileIo(const IniFileIo *io) {
    g_io = kRealIo;
    if (!io) return;
    if (io->open) g_io.open = io->open;
    if (io->write) g_io.write = io->write;
    if (io->close) g_io.close = io->close;
    if (io->fsync) g_io.fsync = io->fsync;
    if (io->rename) g_io.rename = io->rename;
    if (io->unlink) g_io.unlink = io->unlink;
    if (io->ftruncate) g_io.ftruncate = io->ftruncate;
    if (io->fchmod) g_io.fchmod = io->fchmod;
    if (io->fchown) g_io.fchown = io->fchown;
}

IniSection *LoadINIFileSection(const char *path, const char *name, int reportErrors) {
    if (!path || !name) return nullptr;
    std::string file;
    int error = 0;
    if (!qz::config::ReadTextFile(path, &file, &error)) {
        if (reportErrors) host_error(E_CANNOT_READ_INI_FILE, REPORT_FATAL, path, qz::config::ReadErrorText(error));
        return nullptr;
    }
    IniSection *section = qz::config::LoadINISectionFromText(file, name);
    if (!section && reportErrors) host_error(E_MISSING_INI_SECTION, REPORT_FATAL, path, name);
    return section;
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

IniSection *LoadINISectionFromText(std::string_view file, const char *name) {
    std::string lines;
    if (!name || !FindSection(file, name, &lines)) return nullptr;
    // Named as asked, so that a rewrite writes the name the callers use.
    return MakeSection(LocalToUtf8OrRaw(name), lines);
}

std::string RewriteINIText(std::string_view file, IniSection **sections, int count) {
    Plan plan;
    plan.sections = sections;
    plan.count = sections ? count : 0;
    return Rewrite(file, plan);
}

std::string DeleteINISectionText(std::string_view file, const char *name) {
    Plan plan;
    plan.deleteName = name;
    return name ? Rewrite(file, plan) : std::string(file);
}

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
