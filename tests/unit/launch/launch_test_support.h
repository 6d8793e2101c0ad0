// Shared fixtures of the launcher tests: temporary trees, a recorder for
// reports, the child-exit pipe, and a stand-in engine script.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace launchtest {

// Brings up the registry, memory and paths once per process.
void InitPlatform();

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string &path, const std::string &text, int mode = 0644);
std::string ReadFile(const std::string &path);
// Waits (at most 5 s) until the file holds needle; returns its text.
std::string WaitForText(const std::string &path, const std::string &needle);

struct Report {
    int code;
    int flags;
    std::string text1;
    std::string text2;
};
// Installs a report sink for its lifetime; reports are recorded, not shown.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    std::vector<Report> reports;
    std::vector<int> codes() const;
};

// The child-exit pipe with the handler installed; Reap feeds the main-loop
// side (ChildExited) until pid's record arrived or 5 s passed.
class ChildExitPipe {
public:
    ChildExitPipe();
    ~ChildExitPipe();
    int readFd() const { return fds_[0]; }
    int writeFd() const { return fds_[1]; }
    // The wait status of pid, -1 on time-out; *sessionEnded gets ChildExited's answer.
    int Reap(pid_t pid, bool *sessionEnded = nullptr);

private:
    int fds_[2];
};

// An executable script under root/qzyra that appends "arg=..." lines (argv
// from 0) to $QZ_TEST_RECORD, then stays alive until SIGUSR2 or SIGTERM
// when QZ_TEST_STAY is set (writing "usr2" for SIGUSR2).
void WriteFakeEngine(const std::string &root);

// The arguments recorded in a record file, in order.
std::vector<std::string> RecordedArgs(const std::string &text);

} // namespace launchtest
