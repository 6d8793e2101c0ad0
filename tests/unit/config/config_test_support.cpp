/*
 * Each test gets a fresh directory that doubles as the installation root, with the built
 * conversion library linked into it under the name the program loads. SetUp points the global
 * configuration at that directory, drops any library loaded earlier and routes error reports into
 * one process-wide list, which tests then read through Reports and CountReports. TearDown undoes
 * this in reverse, removing the sink first. InLocale moves a check into a child process, so a
 * locale change cannot leak into later tests.
 */
#include "config_test_support.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/encodings.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/report.h"
#include "support/child_process.h"

namespace cfgtest {

namespace {

// Null texts are stored as empty strings, since building a std::string from a null pointer is
// undefined.
int RecordReport(int code, int flags, const char *t1, const char *t2, bool) {
    Reports().push_back({code, flags, t1 ? t1 : "", t2 ? t2 : ""});
    return 0;
}

} // namespace

// Being static, the list outlives a single test, so SetUp has to clear it. A forked child works on
// its own copy.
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
    return qztest::ReadWholeFile(path, &text) ? text : "<missing>";
}

void WriteFile(const std::string &path, const std::string &bytes) {
    ASSERT_TRUE(qztest::WriteWholeFile(path, bytes)) << path;
}

bool Exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void ConfigTest::SetUp() {
    Mem_load(&g_pMemCallTable); // as the first startup step does
    dir_ = std::make_unique<qztest::TempDir>("qzcfg");
    ASSERT_FALSE(dir_->path().empty());
    const char *library = std::getenv("QZ_GLYPHCONV");
    ASSERT_NE(library, nullptr) << "QZ_GLYPHCONV names the built conversion library";
    ASSERT_EQ(symlink(library, Path("GLYPHCONV.DLL").c_str()), 0);
    HostFree(CSMconfig.installationRoot);
    CSMconfig.installationRoot = strdup(dir_->path().c_str());
    // A library kept from the previous test would hide what this test does to its own link.
    EncodingsResetLibrary();
    host_set_report_sink(RecordReport);
    ClearReports();
}

void ConfigTest::TearDown() {
    host_set_report_sink(nullptr);
    EncodingsResetLibrary();
    std::free(CSMconfig.installationRoot);
    CSMconfig.installationRoot = nullptr;
    dir_.reset();
}

std::string ConfigTest::Path(const std::string &name) const {
    if (!dir_ || dir_->path().empty()) std::abort(); // never let a test write outside its directory
    return *dir_ / name;
}

std::vector<std::string> ConfigTest::OtherFiles(const std::vector<std::string> &expected) const {
    std::vector<std::string> others;
    if (DIR *d = opendir(dir_->path().c_str())) {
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
    return qztest::RunCheckInChild([&]() -> std::string {
        if (!std::setlocale(LC_ALL, locale)) return std::string("locale not installed: ") + locale;
        return check();
    });
}

} // namespace cfgtest
