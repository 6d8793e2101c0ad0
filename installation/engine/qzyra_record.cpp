// Recording half of the engine: what it was started with, as a test or a
// curious user sees it. Records are blocks of NAME=VALUE lines ended by an
// empty line; a value's backslashes and line feeds are written as "\\" and
// "\n" so that every record stays one block.
#include "qzyra.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace qzyra {
namespace {

// The environment qzcmgr exports for its children.
const char *const kRecordedVariables[] = {
    "YRAROOT", "DISPLAY", "LANG", "NLSPATH", "XUSERFILESEARCHPATH", "XAPPLRESDIR",
};

void AppendEscaped(std::string &out, const char *text) {
    for (const char *p = text; *p; ++p) {
        if (*p == '\\') {
            out += "\\\\";
        } else if (*p == '\n') {
            out += "\\n";
        } else {
            out += *p;
        }
    }
}

void AppendLine(std::string &out, const std::string &name, const char *value) {
    out += name;
    out += '=';
    AppendEscaped(out, value);
    out += '\n';
}

// Open descriptors, leaving out the one that reads the directory.
std::string OpenDescriptors() {
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) {
        return "?";
    }
    const int own = dirfd(dir);
    std::vector<int> fds;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const int fd = atoi(entry->d_name);
        if (fd != own) {
            fds.push_back(fd);
        }
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (i) {
            text += ',';
        }
        text += std::to_string(fds[i]);
    }
    return text;
}

// A line of /proc/self/status ("SigIgn:\t0000000000001000"), value only.
std::string StatusField(const char *field) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "?";
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    const std::string key = std::string("\n") + field + ":";
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        return "?";
    }
    size_t start = at + key.size();
    while (start < text.size() && (text[start] == '\t' || text[start] == ' ')) {
        ++start;
    }
    const size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One write with O_APPEND: the kernel places it whole at the end of the file.
void AppendRecord(const std::string &record) {
    const char *path = getenv("QZYRA_RECORD");
    if (!path || !*path) {
        return;
    }
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    ssize_t written;
    do {
        written = write(fd, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    close(fd);
}

} // namespace

void RecordStart(int argc, char **argv) {
    const char *path = getenv("QZYRA_RECORD");
    if (!path || !*path) {
        return;
    }
    // Listed before the record file is opened, so that it does not show.
    const std::string fds = OpenDescriptors();
    std::string record;
    AppendLine(record, "argc", std::to_string(argc).c_str());
    for (int i = 0; i < argc; ++i) {
        AppendLine(record, "argv[" + std::to_string(i) + "]", argv[i] ? argv[i] : "");
    }
    for (const char *name : kRecordedVariables) {
        if (const char *value = getenv(name)) {
            AppendLine(record, name, value);
        }
    }
    AppendLine(record, "pid", std::to_string(getpid()).c_str());
    AppendLine(record, "sid", std::to_string(getsid(0)).c_str());
    AppendLine(record, "sigign", StatusField("SigIgn").c_str());
    AppendLine(record, "sigblk", StatusField("SigBlk").c_str());
    AppendLine(record, "fds", fds.c_str());
    record += '\n';
    AppendRecord(record);
}

void RecordSignal(const char *name) {
    std::string record;
    AppendLine(record, "signal", name);
    AppendLine(record, "pid", std::to_string(getpid()).c_str());
    record += '\n';
    AppendRecord(record);
}

} // namespace qzyra
