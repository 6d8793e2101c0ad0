/*
 * Runs a Python script as a child process for as long as the object lives. The constructor starts
 * it and reads the port from its first line of output, log() rereads the file the script writes,
 * and the destructor stops the child and removes that file.
 */
#include "fake_browser_process.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

FakeBrowserProcess::FakeBrowserProcess(const std::vector<std::string> &arguments) {
    const char *source = std::getenv("QZ_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/tests/peers/fake_master_browser.py";
    char logTemplate[] = "/tmp/qz-fake-browser-XXXXXX";
    int logFd = mkstemp(logTemplate);
    if (logFd >= 0) close(logFd);
    logPath_ = logTemplate;

    std::vector<std::string> argv = {"/usr/bin/python3", script, "--bind", "127.0.0.1", "--port", "0",
                                     "--log", logPath_, "--lifetime", "60"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // The duplicate lacks the close-on-exec flag, so the script keeps its output while both
        // original pipe ends close at exec.
        dup2(out[1], 1);
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, a script that died early would never give end of file.
    close(out[1]);
    // Wait, bounded, for "READY <port>".
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The line may arrive in pieces; each wait lasts up to 10 seconds.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buffer[64];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.rfind("READY ", 0) == 0) port_ = static_cast<unsigned short>(std::atoi(line.c_str() + 6));
}

FakeBrowserProcess::~FakeBrowserProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!logPath_.empty()) unlink(logPath_.c_str());
}

std::vector<std::string> FakeBrowserProcess::log() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}
