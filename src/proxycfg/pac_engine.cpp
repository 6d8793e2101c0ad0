// Running a proxy auto-configuration script in the installed evaluator, and
// the evaluation a proxied connection asks for.
#include "proxycfg/pac_paths.h"
#include "proxycfg/proxy_script.h"

#include "platform/csm_config.h"
#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

qz::proxycfg::PacPaths g_paths;
int g_fetchLimitMs = 30000;
int g_runLimitMs = 10000;

// An answer longer than this is not a list of proxies.
constexpr size_t kAnswerLimit = 64 * 1024;

void fillPaths() {
    if (!g_paths.evaluator.empty()) return;
    const char *root = CSMconfig.installationRoot;
    if (!root || !*root) return;
    g_paths.evaluator = std::string(root) + "/util/pacrun";
    g_paths.support = std::string(root) + "/util/pac.js";
}

void closeFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The evaluator's wait status once it has ended; at the deadline it is killed.
// Only this pid is waited for: other children belong to the child-exit handler.
int reap(pid_t pid, long long deadline, bool *killed) {
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) return -1;
        if (qz::proxycfg::NowMs() >= deadline) break;
        struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    *killed = true;
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Writes the script and collects the answer until both ends are done or the
// deadline passes. 0, 6 when the answer is too long, -1 at the deadline, 9
// on a read failure.
int exchange(int toChild, int fromChild, const char *script, size_t length, std::string *answer,
             long long deadline) {
    size_t written = 0;
    bool reading = true;
    if (length == 0) closeFd(toChild);
    while (reading || toChild >= 0) {
        long long left = deadline - qz::proxycfg::NowMs();
        if (left <= 0) {
            closeFd(toChild);
            return -1;
        }
        struct pollfd p[2] = {{fromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
        int ready = poll(p, toChild >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            closeFd(toChild);
            return 9;
        }
        if (toChild >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = send(toChild, script + written, length - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<size_t>(n);
            // A child that stops reading has its verdict on its way: stop writing.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == length) closeFd(toChild);
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t n = read(fromChild, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) {
                closeFd(toChild);
                return 9;
            }
            if (n == 0) {
                reading = false;
                continue;
            }
            answer->append(buffer, static_cast<size_t>(n));
            if (answer->size() > kAnswerLimit) {
                closeFd(toChild);
                return 6;
            }
        }
    }
    return 0;
}

// SIGCHLD stays blocked while the evaluator runs, so that the program's
// child-exit handler cannot reap it (and lose its status) before we do.
class HoldChildSignal {
public:
    HoldChildSignal() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &block, &saved_);
    }
    ~HoldChildSignal() {
        // Whatever ended meanwhile is handled now, once, by the program's own
        // handler (if it has one): raising makes sure it runs even when no
        // child ended.
        struct sigaction current;
        if (sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
            current.sa_handler != SIG_IGN)
            raise(SIGCHLD);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }

private:
    sigset_t saved_;
};

} // namespace

namespace qz::proxycfg {

const PacPaths &EvaluatorPaths() {
    fillPaths();
    return g_paths;
}

bool EvaluatorPathsKnown() { return !EvaluatorPaths().evaluator.empty(); }
int FetchLimitMs() { return g_fetchLimitMs; }
int RunLimitMs() { return g_runLimitMs; }

long long NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace qz::proxycfg

extern "C" {

void ProxyScriptSetTimeLimits(int fetchMs, int runMs) {
    if (fetchMs > 0) g_fetchLimitMs = fetchMs;
    if (runMs > 0) g_runLimitMs = runMs;
}

int PacScriptEng_Initialize(void) {
    fillPaths();
    if (g_paths.evaluator.empty()) return 7;
    if (access(g_paths.evaluator.c_str(), X_OK) != 0 || access(g_paths.support.c_str(), R_OK) != 0) return 7;
    return 0;
}

void PacScriptEng_UnInitialize(void) {}

int PacScriptEng_FindProxyForURL(const char *script, const char *host, const char *url, char **answer) {
    if (!answer) return 9;
    *answer = nullptr;
    if (!script || !host || !url) return 9;
    if (PacScriptEng_Initialize() != 0) return 7;

    // The script goes in over a socket pair, so that a child that stops
    // reading gives an error instead of a SIGPIPE; the answer comes back
    // over a pipe. The parent's ends are close-on-exec.
    int input[2], output[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return 9;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return 9;
    }
    std::string evaluator = g_paths.evaluator, support = g_paths.support;
    std::string function = "FindProxyForURL", urlText = url, hostText = host;
    char *argv[] = {evaluator.data(), support.data(), function.data(), urlText.data(), hostText.data(), nullptr};
    SpawnRequest request = SpawnDefaults(evaluator.c_str(), argv);
    request.stdinFd = input[1];
    request.stdoutFd = output[1];
    request.stderrFd = SPAWN_DEVNULL;

    int result;
    std::string collected;
    {
        HoldChildSignal hold;
        pid_t pid = 0;
        int spawned = SpawnProcess(&request, &pid, nullptr);
        close(input[1]);
        close(output[1]);
        if (spawned != SPAWN_OK && spawned != SPAWN_EXEC_FAILED) {
            close(input[0]);
            close(output[0]);
            return 9;
        }
        long long deadline = qz::proxycfg::NowMs() + g_runLimitMs;
        int exchanged = exchange(input[0], output[0], script, std::strlen(script), &collected, deadline);
        close(output[0]);
        bool killed = false;
        int status = reap(pid, exchanged == -1 ? 0 : deadline, &killed);
        if (exchanged == -1 || killed) result = 5;
        else if (exchanged != 0) result = exchanged;
        else if (status < 0) result = 9;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result = 0;
        else if (WIFEXITED(status) && WEXITSTATUS(status) >= 6 && WEXITSTATUS(status) <= 8) result = 5;
        else result = 9;
    }
    if (result != 0) return result;
    while (!collected.empty() && (collected.back() == '\n' || collected.back() == '\r')) collected.pop_back();
    *answer = static_cast<char *>(std::malloc(collected.size() + 1));
    if (!*answer) return 1;
    std::memcpy(*answer, collected.data(), collected.size());
    (*answer)[collected.size()] = '\0';
    return 0;
}

int ProxyScriptAnswer(char **answer, const char *destinationHost, const char *scriptURL) {
    if (!answer) return 9;
    *answer = nullptr;
    char *host = nullptr, *path = nullptr;
    int https = 0, port = 0, http = 0;
    if (!ParseUrl(scriptURL, &host, &path, &https, &port, &http)) return 3;
    int rc = PacScriptEng_Initialize();
    char *script = nullptr;
    size_t length = 0;
    // A script fetched in the clear could route every connection anywhere:
    // https waits for a verified TLS fetch and is refused until then.
    if (rc == 0) {
        if (https) rc = 15;
        else if (http) rc = ProxyHttpGetFile(host, port, path, &script, &length);
        else rc = ProxyFileGetFile(path, &script, &length);
    }
    std::free(host);
    std::free(path);
    if (rc == 0 && !script) rc = 4;
    if (rc != 0) {
        std::free(script);
        return rc;
    }
    std::string destination = destinationHost ? destinationHost : "";
    std::string url = "http://" + destination + "/";
    rc = PacScriptEng_FindProxyForURL(script, destination.c_str(), url.c_str(), answer);
    std::free(script);
    if (rc == 0 && (!*answer || !**answer)) {
        std::free(*answer);
        *answer = nullptr;
        rc = 6;
    }
    return rc;
}

int ProxyScriptEvaluate(ProxyDesc **list, const char *destinationHost, const char *scriptURL,
                        const char *userName, const char *password) {
    if (!list) return 9;
    *list = nullptr;
    char *answer = nullptr;
    int rc = ProxyScriptAnswer(&answer, destinationHost, scriptURL);
    if (rc != 0) return rc;
    rc = ProxyParseScriptAnswer(answer, std::strlen(answer), userName, password, list);
    std::free(answer);
    return rc;
}

} // extern "C"
