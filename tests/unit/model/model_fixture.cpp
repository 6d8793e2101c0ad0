/*
 * Gives each test an empty directory that serves as installation root and HOME, and puts the
 * model's globals into a known state. SetUp points the configuration at that directory, installs
 * the report recorder, loads the client settings and empties the connection list. TearDown
 * detaches the globals before the directory is removed. The file helpers parse or slice the text
 * on their own, without the model's INI code, so an error there cannot hide itself.
 */
#include "model_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "model/agent_port.h"
#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/report.h"

// Static because the report sink is a plain function with no access to the running test object.
std::vector<Report> ModelTest::reports;

namespace {
int RecordReport(int code, int, const char *t1, const char *t2, bool) {
    // Null texts are stored as empty strings, since a std::string cannot be built from a null
    // pointer.
    ModelTest::reports.push_back({code, t1 ? t1 : "", t2 ? t2 : ""});
    return 0;
}
} // namespace

void ModelTest::SetUp() {
    Mem_load(&g_pMemCallTable);
    dir_ = std::make_unique<qztest::TempDir>("qzmodel");
    root_ = dir_->path();
    ASSERT_FALSE(root_.empty());
    mkdir((root_ + "/config").c_str(), 0700);
    std::memset(&CSMconfig, 0, sizeof CSMconfig);
    // This points into root_, so root_ must not be changed while a test runs; TearDown sets the
    // pointer back to null.
    CSMconfig.installationRoot = root_.data();
    CSMResetInstallKind();
    home_.emplace("HOME", root_);
    host_set_report_sink(RecordReport);
    reports.clear();
    g_agentPort = kNoAgentPort;
    LoadClientSettings(Path("qzclient.ini").c_str());
    // The list is global and may still hold nodes from the previous test.
    DeleteConnList(&connlistHead);
}

void ModelTest::TearDown() {
    host_set_report_sink(nullptr);
    CSMconfig.installationRoot = nullptr;
    home_.reset();
    if (!dir_->remove()) ADD_FAILURE() << "cleanup";
}

std::string ModelTest::ReadFile(const std::string &path) {
    std::string text;
    qztest::ReadWholeFile(path, &text);
    return text;
}

void ModelTest::WriteFile(const std::string &path, const std::string &text) { qztest::WriteWholeFile(path, text); }

bool ModelTest::Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void ModelTest::Age(const std::string &path) {
    // The first element is the access time and the second the modification time, both 1000000
    // seconds after the epoch. Aged compares against the same number.
    struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool ModelTest::Aged(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == 1000000;
}

// Nothing is trimmed apart from a carriage return, so "Address = x" gives the key "Address " and
// the value " x". Only the first equals sign splits a line, and sections that share a name are
// joined.
std::vector<std::pair<std::string, std::string>> ModelTest::Keys(const std::string &file, const std::string &section) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream in(file);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The whole line must equal the header, case included.
            inside = line == "[" + section + "]";
            continue;
        }
        size_t eq = line.find('=');
        if (inside && eq != std::string::npos) keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return keys;
}

std::string ModelTest::SectionText(const std::string &file, const std::string &section) {
    size_t at = file.find("[" + section + "]");
    if (at == std::string::npos) return {};
    size_t end = file.find("\n[", at);
    // The newline before the next header is kept: in "[A]\nk=1\n[B]" it is at 7, so 8 characters
    // are returned. The last section runs to the end of the text.
    return file.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

bool ModelTest::Reported(int code) const {
    for (const Report &r : reports)
        if (r.code == code) return true;
    return false;
}
