#include "config_test_support.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/encodings.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/report.h"

namespace cfgtest {

namespace {

int RecordReport(int code, int flags, const char *t1, const char *t2, bool) {
    Reports().push_back({code, flags, t1 ? t1 : "", t2 ? t2 : ""});
    return 0;
}

void RemoveTree(const std::string &dir) {
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(path);
            else unlink(path.c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

} // namespace

std::vector<Reported> &Reports() {
    static std::vector<Reported> reports;
    return reports;
}

void ClearReports() { Reports().clear(); }

int CountReports(int code) {
    int n = 0;
    for (const Reported &r : Reports()) n += r.code == code;
    return n;
}

std::string ReadFile(const std::string &path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

void WriteFile(const std::string &path, const std::string &bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void ConfigTest::SetUp() {
    Mem_load(&g_pMemCallTable); // as the first startup step does
    char pattern[] = "/tmp/qzcfgXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char *library = std::getenv("QZ_GLYPHCONV");
    ASSERT_NE(library, nullptr) << "QZ_GLYPHCONV names the built conversion library";
    ASSERT_EQ(symlink(library, Path("GLYPHCONV.DLL").c_str()), 0);
    HostFree(CSMconfig.installationRoot);
    CSMconfig.installationRoot = strdup(dir_.c_str());
    EncodingsResetLibrary();
    host_set_report_sink(RecordReport);
    ClearReports();
}

void ConfigTest::TearDown() {
    host_set_report_sink(nullptr);
    EncodingsResetLibrary();
    std::free(CSMconfig.installationRoot);
    CSMconfig.installationRoot = nullptr;
    RemoveTree(dir_);
}

std::string ConfigTest::Path(const std::string &name) const {
    if (dir_.empty()) std::abort(); // never let a test write outside its directory
    return dir_ + "/" + name;
}

std::vector<std::string> ConfigTest::OtherFiles(const std::vector<std::string> &expected) const {
    std::vector<std::string> others;
    if (DIR *d = opendir(dir_.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "GLYPHCONV.DLL") continue;
            bool known = false;
            for (const std::string &x : expected) known |= x == name;
            if (!known) others.push_back(name);
        }
        closedir(d);
    }
    return others;
}

std::string InLocale(const char *locale, const std::function<std::string()> &check) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        if (!std::setlocale(LC_ALL, locale)) result = std::string("locale not installed: ") + locale;
        else result = check();
        if (write(fds[1], result.data(), result.size()) < 0) _exit(3);
        _exit(result.empty() ? 0 : 1);
    }
    close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "child ended by a signal";
    if (WEXITSTATUS(status) != 0 && result.empty()) return "child failed";
    return result;
}

} // namespace cfgtest
