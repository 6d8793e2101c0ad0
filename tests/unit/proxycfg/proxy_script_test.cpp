// Proxy auto-configuration: the answer and URL parsers, the script fetch
// from files and from a loopback HTTP server, and the run in the evaluator
// (the real one over libpacparser, and a recording stand-in for the exit
// statuses and what it is handed).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/proxy_cfg_data.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "proxycfg/proxy_candidates.h"
#include "proxycfg/proxy_cfg_setters.h"
#include "proxycfg/proxy_script.h"
#include "support/temp_dir.h"

namespace {

// One installation root for the whole binary: the evaluator's paths are
// settled once per process, so tests swap the file at util/pacrun instead.
qztest::TempDir &Root() {
    // Built on first use and kept until the process ends. The second static makes its lambda run
    // once, however often Root is called.
    static qztest::TempDir root("qzpacroot");
    static bool made = [] {
        root.makeDir("util");
        // The configuration holds a plain pointer, so it gets a copy of its own that stays
        // allocated for the life of the process.
        CSMconfig.installationRoot = strdup(root.path().c_str());
        return true;
    }();
    (void)made;
    return root;
}

// Needs QZ_SOURCE_DIR to be set, since getenv's answer goes straight into a std::string.
std::string SourceFile(const char *relative) { return std::string(std::getenv("QZ_SOURCE_DIR")) + "/" + relative; }

// Links the built evaluator and the source tree's pac.js into the root. The old entries go first,
// because symlink fails when the name exists.
void UseRealEvaluator() {
    std::string util = Root() / "util";
    unlink((util + "/pacrun").c_str());
    unlink((util + "/pac.js").c_str());
    const char *pacrun = std::getenv("QZ_PACRUN");
    ASSERT_NE(pacrun, nullptr);
    ASSERT_EQ(symlink(pacrun, (util + "/pacrun").c_str()), 0);
    ASSERT_EQ(symlink(SourceFile("installation/util/pac.js").c_str(), (util + "/pac.js").c_str()), 0);
}

// A stand-in evaluator: records its arguments and input, then runs body.
void UseFakeEvaluator(const std::string &body) {
    std::string util = Root() / "util";
    // The unlink is vital: after UseRealEvaluator this name is a symlink, and writing through it
    // would overwrite the real evaluator. The same holds for pac.js in the source tree.
    unlink((util + "/pacrun").c_str());
    unlink((util + "/pac.js").c_str());
    Root().writeFile("util/pac.js", "// support\n");
    // The arguments land one per line in util/argv and the input in util/stdin. As cat reads to
    // the end of input, body starts only after the whole script has arrived.
    Root().writeFile("util/pacrun", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
                                    "cat > \"$(dirname \"$0\")/stdin\"\n" + body + "\n");
    ASSERT_EQ(chmod((util + "/pacrun").c_str(), 0755), 0);
}

std::string ReadBack(const char *name) {
    std::string text;
    qztest::ReadWholeFile(Root() / (std::string("util/") + name), &text);
    return text;
}

std::string FileUrl(const std::string &path) { return "file://" + path; }

// The list as lines "TYPE host port".
std::string Describe(const ProxyDesc *list) {
    // A proxy of type 2 with a user reads "2 web.test:8080 ann;", a direct entry "1;" and a null
    // list "". Passwords are left out, so tests that care check them separately.
    std::string out;
    for (const ProxyDesc *e = list; e; e = e->next) {
        out += std::to_string(e->type);
        if (e->host) out += " " + std::string(e->host) + ":" + std::to_string(e->port);
        if (e->userName) out += " " + std::string(e->userName);
        out += ";";
    }
    return out;
}

// A loopback HTTP server answering every connection with one fixed reply
// (or nothing at all, holding the connection, when stall is set).
class HttpServer {
public:
    explicit HttpServer(std::string reply, bool stall = false) : reply_(std::move(reply)), stall_(stall) {
        // Close-on-exec keeps the evaluator started by the code under test from inheriting the
        // listening socket.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one and getsockname reads it back.
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &size);
        port_ = ntohs(a.sin_port);
        // Started last: the socket already listens and port_ is set, so a client may connect as
        // soon as the constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpServer() {
        // The order matters: the flag lets Serve leave its loops, join waits for that, and only
        // then may the socket it polls be closed.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    std::string url(const char *path = "/proxy.pac") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int accepted() const { return accepted_; }
    // Meant to be read after the client has had its reply, since the server thread stores the
    // request before it sends anything.
    std::string request() const { return request_; }

private:
    // Handles one connection at a time until stop_ is set. The connection is counted before
    // anything is read, so even a client that sends nothing shows up in accepted().
    void Serve() {
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            // The short wait brings the loop back to stop_ every 20 ms when nobody connects.
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++accepted_;
            std::string got;
            char buffer[4096];
            // A blank line ends the request headers. A client that closes, or stays silent for two
            // seconds, ends the wait as well.
            while (got.find("\r\n\r\n") == std::string::npos) {
                pollfd q = {c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
            }
            request_ = got;
            if (stall_) {
                while (!stop_) usleep(10000);
            } else {
                // Without MSG_NOSIGNAL a client that has already hung up would end the whole test
                // process with SIGPIPE.
                send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
            // Closing marks the end of the reply for answers that carry no Content-Length.
            close(c);
        }
    }
    std::string reply_;
    bool stall_;
    int fd_ = -1;
    int port_ = 0;
    // Set by the test's thread and read by the server's, hence atomic; accepted_ goes the other
    // way.
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::string request_;
    std::thread thread_;
};

// The answer uses a variable set outside the function, so it comes out right only if the top-level
// code ran too. Names under .intra.test go direct, all others get two proxies and then DIRECT.
const char kScript[] = "var proxy = \"PROXY 10.1.2.3:3128\";\n"
                       "function FindProxyForURL(url, host) {\n"
                       "  if (dnsDomainIs(host, \".intra.test\")) return \"DIRECT\";\n"
                       "  return proxy + \"; SOCKS 10.1.2.4:1080; DIRECT\";\n"
                       "}\n";

class ProxyScript : public ::testing::Test {
protected:
    void SetUp() override {
        Mem_load(&g_pMemCallTable);
        Root();
        // Set again for each test, because some shorten them. The first limit bounds the fetch,
        // the second the evaluator's run.
        ProxyScriptSetTimeLimits(30000, 10000);
    }
    qztest::TempDir dir_{"qzpac"};
};

TEST_F(ProxyScript, AnswersBecomeListsInTheirOrder) {
    // PROXY becomes type 2, SOCKS type 7 and DIRECT type 1. Keywords must be in capitals, a port
    // is required and lies in 1 to 65535, and an empty entry, even after a final semicolon, is an
    // error. One bad entry spoils the whole answer.
    struct {
        const char *answer;
        int rc;
        const char *list;
    } cases[] = {
        {"PROXY web.test:8080; DIRECT", 0, "2 web.test:8080 ann;1;"},
        {"  SOCKS s.test : 1080 ;PROXY p.test:1\t\n", 0, "7 s.test:1080 ann;2 p.test:1 ann;"},
        {"DIRECT", 0, "1;"},
        {"PROXY web.test", 6, ""},
        {"PROXY web.test:0", 6, ""},
        {"PROXY web.test:65536", 6, ""},
        {"PROXY web.test:80x", 6, ""},
        {"PROXY :80", 6, ""},
        {"PROXY a b:80", 6, ""},
        {"SOCKS5 s.test:1080", 6, ""},
        {"HTTPS h.test:443", 6, ""},
        {"proxy web.test:8080", 6, ""},
        {"PROXY web.test:8080;", 6, ""},
        {"DIRECT;;DIRECT", 6, ""},
        {"", 6, ""},
        {"  \n", 6, ""},
        {"DIRECTLY", 6, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // An invalid start value: the parser has to store null on failure as well, or Describe
        // would follow this pointer.
        ProxyDesc *list = reinterpret_cast<ProxyDesc *>(1);
        EXPECT_EQ(ProxyParseScriptAnswer(c.answer, std::strlen(c.answer), "ann", "pw", &list), c.rc);
        EXPECT_EQ(Describe(list), c.list);
        for (const ProxyDesc *e = list; e; e = e->next) {
            // User and password go to proxy entries but not to direct ones, where the pointer
            // stays null. EXPECT_STREQ treats two null pointers as equal.
            EXPECT_STREQ(e->password, e->type == PROXY_TYPE_NONE ? nullptr : "pw");
        }
        ProxyListFree(list);
    }
    // The length bounds the read: nothing past it is looked at.
    const char unterminated[] = {'D', 'I', 'R', 'E', 'C', 'T', ';', 'X'};
    ProxyDesc *list = nullptr;
    // Six bytes cover DIRECT exactly. Reading on would meet ";X", which is no valid entry, and the
    // array has no NUL to stop at.
    EXPECT_EQ(ProxyParseScriptAnswer(unterminated, 6, nullptr, nullptr, &list), 0);
    EXPECT_EQ(Describe(list), "1;");
    ProxyListFree(list);
}

TEST_F(ProxyScript, Urls) {
    // The scheme matches in any case, and http without a port gives 80. A file URL has no host:
    // what follows the two slashes becomes part of the path. Blanks and line ends are refused, so
    // no URL can add lines to the request, and so is a colon in the path.
    struct {
        const char *url;
        int ok;
        const char *host, *path;
        int https, port, http;
    } cases[] = {
        {"http://wpad.test/proxy.pac", 1, "wpad.test", "/proxy.pac", 0, 80, 1},
        {"HTTPS://wpad.test:8443/p.pac", 1, "wpad.test", "/p.pac", 1, 8443, 0},
        {"http://wpad.test", 1, "wpad.test", "/", 0, 80, 1},
        {"http://wpad.test:81", 1, "wpad.test", "/", 0, 81, 1},
        {"file:///etc/p.pac", 1, nullptr, "/etc/p.pac", 0, 0, 0},
        {"file://host/p.pac", 1, nullptr, "/host/p.pac", 0, 0, 0},
        {"http://wpad.test:0/p.pac", 0, nullptr, nullptr, 0, 0, 0},
        {"http://wpad.test:99999/p.pac", 0, nullptr, nullptr, 0, 0, 0},
        {"http://wpad.test/a:b", 0, nullptr, nullptr, 0, 0, 0},
        {"http://wpad.test/a b", 0, nullptr, nullptr, 0, 0, 0},
        {"http://wpad.test/a\r\nX-Injected: 1", 0, nullptr, nullptr, 0, 0, 0},
        {"http://:80/p.pac", 0, nullptr, nullptr, 0, 0, 0},
        {"ftp://wpad.test/p.pac", 0, nullptr, nullptr, 0, 0, 0},
        {"wpad.test/p.pac", 0, nullptr, nullptr, 0, 0, 0},
        {"file:", 0, nullptr, nullptr, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        char *host = nullptr, *path = nullptr;
        // The -1 values make sure that a number the parser forgot to set is noticed.
        int https = -1, port = -1, http = -1;
        ASSERT_EQ(ParseUrl(c.url, &host, &path, &https, &port, &http), c.ok);
        if (c.ok) {
            EXPECT_STREQ(host, c.host);
            EXPECT_STREQ(path, c.path);
            EXPECT_EQ(https, c.https);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(http, c.http);
        }
        // The caller owns both strings. Those still null, such as the host of a file URL, are
        // harmless to free.
        std::free(host);
        std::free(path);
    }
}

TEST_F(ProxyScript, RealEvaluatorOverFileAndHttp) {
    UseRealEvaluator();
    dir_.writeFile("p.pac", kScript);
    ProxyDesc *list = nullptr;
    ASSERT_EQ(ProxyScriptEvaluate(&list, "www.example.test", FileUrl(dir_ / "p.pac").c_str(), "ann", "pw"), 0);
    EXPECT_EQ(Describe(list), "2 10.1.2.3:3128 ann;7 10.1.2.4:1080 ann;1;");
    ProxyListFree(list);
    // This name falls under .intra.test, so the script takes its other branch. No user is given,
    // and a direct entry would carry none anyway.
    ASSERT_EQ(ProxyScriptEvaluate(&list, "db.intra.test", FileUrl(dir_ / "p.pac").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(Describe(list), "1;");
    ProxyListFree(list);

    // Top-level code before the function, a byte-order mark: the whole body counts.
    HttpServer server(std::string("HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n\r\n") +
                      "\xEF\xBB\xBF// a function-free comment\n" + kScript);
    ASSERT_EQ(ProxyScriptEvaluate(&list, "www.example.test", server.url().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(Describe(list), "2 10.1.2.3:3128;7 10.1.2.4:1080;1;");
    // The request is compared whole, so one more header line would fail here.
    EXPECT_EQ(server.request(), "GET /proxy.pac HTTP/1.0\r\n\r\n");
    ProxyListFree(list);
}

TEST_F(ProxyScript, ScriptFailuresFromTheRealEvaluator) {
    UseRealEvaluator();
    // 5 means that the script did not run to an answer: it threw, did not parse or lacks the
    // function. 6 means that it ran but its answer is no proxy list. In the last row a call to
    // alert does not disturb the answer.
    struct {
        const char *script;
        int rc;
    } cases[] = {
        {"function FindProxyForURL(url, host) { return \"PROXY nohost\"; }", 6},
        {"function FindProxyForURL(url, host) { return \"\"; }", 6},
        {"function FindProxyForURL(url, host) { throw \"down\"; }", 5},
        {"function FindProxyForURL(url, host) { return \"DIRECT\" ", 5},
        {"function helper() {} // FindProxyForURL is not defined", 5},
        {"function FindProxyForURL(url, host) { alert(url); return \"PROXY a.test:8080; DIRECT\"; }", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        dir_.writeFile("s.pac", c.script);
        ProxyDesc *list = nullptr;
        EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", FileUrl(dir_ / "s.pac").c_str(), nullptr, nullptr), c.rc);
        // A list comes back exactly when the result is 0.
        EXPECT_EQ(list != nullptr, c.rc == 0);
        ProxyListFree(list);
    }
}

TEST_F(ProxyScript, FetchResults) {
    UseRealEvaluator();
    dir_.writeFile("empty.pac", "");
    dir_.writeFile("html.pac", "<html>not a script</html>");
    dir_.makeDir("adir");
    // Results before any server is involved: 4 for an empty script, 6 for a text that gives no
    // usable answer, 17 for a missing file, 18 for one that cannot be read, 3 for an unknown
    // scheme and 15 for https.
    struct {
        std::string url;
        int rc;
    } files[] = {
        {FileUrl(dir_ / "empty.pac"), 4},
        {FileUrl(dir_ / "html.pac"), 6},
        {FileUrl(dir_ / "missing.pac"), 17},
        {FileUrl(dir_ / "adir"), 18},
        {"gopher://x.test/p.pac", 3},
        {"https://127.0.0.1:1/p.pac", 15},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.url);
        ProxyDesc *list = nullptr;
        EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", f.url.c_str(), nullptr, nullptr), f.rc);
        EXPECT_EQ(list, nullptr);
    }
    // HTTP results line up with those for files: 404 gives 17 like a missing file, other failures
    // 18. The 500 reply carries a working script, which must not be used. Replies without a status
    // line count as failed too.
    struct {
        const char *reply;
        int rc;
    } replies[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\nno", 17},
        {"HTTP/1.1 500 Oops\r\n\r\nfunction FindProxyForURL(u,h){return \"DIRECT\";}", 18},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 4},
        {"HTTP/1.0 200 OK\r\n\r\n<html></html>", 6},
        {"garbage", 18},
        {"", 18},
    };
    for (const auto &r : replies) {
        SCOPED_TRACE(r.reply);
        HttpServer server(r.reply);
        ProxyDesc *list = nullptr;
        EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", server.url().c_str(), nullptr, nullptr), r.rc);
        EXPECT_EQ(list, nullptr);
    }
    // Nobody listening; and a server that accepts and never answers.
    int port;
    {
        // Borrows a free port: once the scope closes the server, nobody listens there and the
        // connection is refused.
        HttpServer gone("");
        port = gone.port();
    }
    ProxyDesc *list = nullptr;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p.pac";
    EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", url.c_str(), nullptr, nullptr), 16);
    // Shortens the fetch limit, because the server below takes the request and then holds the
    // connection; only the limit can end the wait.
    ProxyScriptSetTimeLimits(300, 0);
    HttpServer stall("", true);
    EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", stall.url().c_str(), nullptr, nullptr), 18);
}

TEST_F(ProxyScript, WhatTheEvaluatorGetsAndHowItsStatusReads) {
    dir_.writeFile("p.pac", kScript);
    std::string url = FileUrl(dir_ / "p.pac");
    UseFakeEvaluator("printf 'PROXY last.test:8080'");
    ProxyDesc *list = nullptr;
    ASSERT_EQ(ProxyScriptEvaluate(&list, "dest.test", url.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(Describe(list), "2 last.test:8080;") << "an answer without a line end keeps its last digit";
    ProxyListFree(list);
    // The evaluator gets the support file, the function's name, a URL made from the destination
    // host, and the host itself. The PAC script is not among the arguments; it arrives on standard
    // input.
    EXPECT_EQ(ReadBack("argv"), Root() / "util/pac.js" + "\nFindProxyForURL\nhttp://dest.test/\ndest.test\n");
    EXPECT_EQ(ReadBack("stdin"), kScript) << "the script, without its terminating NUL";

    // Exit statuses 6, 7 and 8 count as script failures and give 5, while another status or death
    // by signal gives 9. With status 0 the output decides, so a bare line end gives 6. The 70000
    // bytes exceed the usual 64 KiB of a Linux pipe, so the output has to be read while the
    // evaluator is still running.
    struct {
        const char *body;
        int rc;
    } statuses[] = {
        {"exit 6", 5}, {"exit 7", 5}, {"exit 8", 5}, {"exit 3", 9}, {"kill -TERM $$", 9},
        {"echo; exit 0", 6}, {"head -c 70000 /dev/zero | tr '\\0' D; exit 0", 6},
    };
    for (const auto &s : statuses) {
        SCOPED_TRACE(s.body);
        UseFakeEvaluator(s.body);
        EXPECT_EQ(ProxyScriptEvaluate(&list, "dest.test", url.c_str(), nullptr, nullptr), s.rc);
        EXPECT_EQ(list, nullptr);
    }
}

TEST_F(ProxyScript, MissingEvaluatorFetchesNothing) {
    UseFakeEvaluator("echo DIRECT");
    // Only the program goes; its support file stays.
    unlink((Root() / "util/pacrun").c_str());
    HttpServer server(std::string("HTTP/1.0 200 OK\r\n\r\n") + kScript);
    ProxyDesc *list = nullptr;
    EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", server.url().c_str(), nullptr, nullptr), 7);
    // No connection at all: the evaluator is looked for before the script is fetched.
    EXPECT_EQ(server.accepted(), 0);
}

TEST_F(ProxyScript, AnEvaluatorThatHangsIsKilledAtTheBound) {
    dir_.writeFile("p.pac", kScript);
    // exec: the sleep is the evaluator's own process, so the kill ends it.
    UseFakeEvaluator("exec sleep 30");
    // Here the run is shortened and the fetch limit is 0. Were the bound not to act, the sleep
    // would end with status 0 and no output, which gives 6 instead of 5.
    ProxyScriptSetTimeLimits(0, 300);
    ProxyDesc *list = nullptr;
    EXPECT_EQ(ProxyScriptEvaluate(&list, "h.test", FileUrl(dir_ / "p.pac").c_str(), nullptr, nullptr), 5);
}

// The program's child-exit handler: reaps everything, records what it reaped.
std::vector<pid_t> g_reaped;
// One SIGCHLD can stand for several ended children, so the handler goes on until waitpid has no
// more to give.
void RecordingHandler(int) {
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) g_reaped.push_back(pid);
}

TEST_F(ProxyScript, ChildrenThatEndDuringARunReachTheProgramsHandler) {
    dir_.writeFile("p.pac", kScript);
    UseFakeEvaluator("sleep 0.3; echo DIRECT");
    struct sigaction action{}, saved{};
    action.sa_handler = RecordingHandler;
    sigemptyset(&action.sa_mask);
    // SA_NOCLDSTOP limits the signal to children that end, and SA_RESTART resumes interrupted
    // system calls where the system allows it.
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ASSERT_EQ(sigaction(SIGCHLD, &action, &saved), 0);
    g_reaped.clear();
    // Forked after the handler is in place. It ends after 50 ms, while the evaluator sleeps for
    // 300, so its end falls into the middle of the run.
    pid_t session = fork();
    if (session == 0) {
        usleep(50000);
        _exit(0);
    }
    ProxyDesc *list = nullptr;
    int rc = ProxyScriptEvaluate(&list, "h.test", FileUrl(dir_ / "p.pac").c_str(), nullptr, nullptr);
    // Copied before the old handler returns, so the checks work on a list that no longer changes.
    std::vector<pid_t> reaped = g_reaped;
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(rc, 0) << "the evaluator's status was not taken by the handler";
    EXPECT_EQ(Describe(list), "1;");
    ProxyListFree(list);
    // Exactly one: the session's end must reach the handler, the evaluator's must not.
    ASSERT_EQ(reaped.size(), 1u);
    EXPECT_EQ(reaped[0], session);
    // -1 says that there is no such child left to wait for, as the handler has already collected
    // it.
    EXPECT_EQ(waitpid(session, nullptr, WNOHANG), -1) << "no zombie left";
}

} // namespace

namespace {

TEST_F(ProxyScript, CandidatesOfFixedSettings) {
    struct {
        int32_t type;
        const char *host;
        int32_t port;
        const char *bypass;
        bool fallback;
        const char *destination;
        int rc;
        const char *list;
    } cases[] = {
        {PROXY_TYPE_NOT_SET, "", 0, "", true, "a.test", 0, "1;"},
        {PROXY_TYPE_NONE, "x.test", 1, "", true, "a.test", 0, "1;"},
        {PROXY_TYPE_SECURE, "web.test", 0, "", false, "a.test", 0, "2 web.test:8080;"},
        {PROXY_TYPE_SOCKS, "s.test", 0, "", true, "a.test", 0, "7 s.test:1080;1;"},
        {PROXY_TYPE_SOCKS_V4, "s.test", 1090, "*.a.test", false, "B.A.TEST", 0, "1;"},
        {PROXY_TYPE_SOCKS_V4, "s.test", 1090, " ;x.test, <local>;", false, "printer", 0, "1;"},
        {PROXY_TYPE_SOCKS_V4, "s.test", 1090, "<local>", false, "printer.test", 0, "3 s.test:1090;"},
        {PROXY_TYPE_SOCKS_V5, "s.test", 0, "10.?.*", false, "10.1.2.3", 0, "1;"},
        {PROXY_TYPE_SOCKS_V5, "", 0, "", true, "a.test", 8, ""},
        {PROXY_TYPE_AUTO, "", 0, "", true, "a.test", 9, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.destination);
        ProxyCfgData r;
        ProxyCfgDataInit(&r, c.type);
        // The fields are fixed arrays; snprintf cuts a text that is too long and still terminates
        // it.
        std::snprintf(r.host, sizeof r.host, "%s", c.host);
        std::snprintf(r.bypassList, sizeof r.bypassList, "%s", c.bypass);
        r.port = c.port;
        r.fallback = c.fallback;
        ProxyDesc *list = nullptr;
        EXPECT_EQ(ProxyCfgDataCandidates(&r, c.destination, &list, nullptr), c.rc);
        EXPECT_EQ(Describe(list), c.list);
        ProxyListFree(list);
    }
    // A long pattern against a long name answers at once (no backtracking blow-up).
    std::string pattern(2000, '*'), name(4000, 'a');
    EXPECT_FALSE(ProxyCfgBypassMatches(name.c_str(), (pattern + "b").c_str()));
}

} // namespace
