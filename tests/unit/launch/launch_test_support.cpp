/*
 * Helpers that let the launcher tests run real child processes and watch them from outside. A
 * shell script stands in for the engine and appends its arguments to a record file, which tests
 * poll and then parse. Reports arrive through a plain callback, so a file-level pointer leads them
 * to the live recorder, and one recorder at a time can be active. Child ends come as pid and
 * status records through a pipe, and Reap hands them on to ChildExited.
 */
#include "launch_test_support.h"

#include "launch/child_registry.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/report.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launchtest {

namespace {

std::vector<Report> *g_reports = nullptr;

int recordReport(int code, int flags, const char *t1, const char *t2, bool) {
    if (g_reports) g_reports->push_back({code, flags, t1 ? t1 : "", t2 ? t2 : ""});
    return 0;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

} // namespace

void InitPlatform() {
    static bool done = false;
    if (done) return;
    done = true;
    LoadLibMgr(&g_pLibMgrCallTable);
    Mem_load(&g_pMemCallTable);
    Path_load();
}

TempDir::TempDir() {
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/qzlaunch-XXXXXX";
    char *made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, so remove() finds it empty; FTW_PHYS
    // removes a symbolic link itself and does not follow it. The test for /tmp keeps the
    // constructor's fallback from wiping the shared directory.
    if (path_ != "/tmp") nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string &path, const std::string &text, int mode) {
    // The temporary stream closes at the end of this statement. A script still open for writing
    // could not be executed.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WaitForText(const std::string &path, const std::string &needle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = ReadFile(path);
        if (text.find(needle) != std::string::npos) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

ReportRecorder::ReportRecorder() {
    g_reports = &reports;
    host_set_report_sink(recordReport);
}

ReportRecorder::~ReportRecorder() {
    host_set_report_sink(nullptr);
    g_reports = nullptr;
}

std::vector<int> ReportRecorder::codes() const {
    std::vector<int> out;
    for (const Report &r : reports) out.push_back(r.code);
    return out;
}

ChildExitPipe::ChildExitPipe() {
    // Non-blocking, so the read loop in Reap stops on an empty pipe; close-on-exec keeps both ends
    // out of started programs.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    CSMSigInit(fds_[1]);
}

ChildExitPipe::~ChildExitPipe() {
    CSMSigInit(-1);
    close(fds_[0]);
    close(fds_[1]);
}

int ChildExitPipe::Reap(pid_t pid, bool *sessionEnded) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fds_[0], POLLIN, 0};
        // Short waits let the deadline be checked again; a poll interrupted by SIGCHLD simply goes
        // round once more.
        if (poll(&p, 1, 50) <= 0) continue;
        int32_t record[2];
        // Records of other children are passed to ChildExited too, so waiting for one pid does not
        // lose an earlier end.
        while (read(fds_[0], record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
            bool ended = ChildExited(record[0], record[1]);
            if (record[0] == pid) {
                if (sessionEnded) *sessionEnded = ended;
                return record[1];
            }
        }
    }
    return -1;
}

void WriteFakeEngine(const std::string &root) {
    // "end" follows the last argument, so a reader that has seen it has the whole list. The sleeps
    // are short because the shell runs a trap only after its foreground command returns.
    WriteFile(root + "/qzyra",
              "#!/bin/sh\n"
              "out=\"$QZ_TEST_RECORD\"\n"
              "for a in \"$0\" \"$@\"; do printf 'arg=%s\\n' \"$a\" >> \"$out\"; done\n"
              "echo end >> \"$out\"\n"
              "if [ -n \"$QZ_TEST_STAY\" ]; then\n"
              "  trap 'echo usr2 >> \"$out\"; exit 0' USR2\n"
              "  trap 'exit 0' TERM\n"
              "  while :; do sleep 0.05; done\n"
              "fi\n",
              0755);
}

std::vector<std::string> RecordedArgs(const std::string &text) {
    std::vector<std::string> args;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "end") break;
        // A prefix test: "arg=-desc" yields "-desc".
        if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    }
    return args;
}

} // namespace launchtest
