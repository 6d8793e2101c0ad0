// Fetching a proxy auto-configuration script over plain HTTP or from a file.
// The fetch goes straight to the operating system, not through the proxy
// layer: the script is what decides the proxy.
#include "proxycfg/pac_paths.h"
#include "proxycfg/proxy_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qz::proxycfg::NowMs;

// Larger replies are refused: no script is this big, and the whole reply is
// held in memory.
constexpr size_t kReplyLimit = 1024 * 1024;

// The name must come after the first "function". This is a cheap test that tells a script from,
// say, an HTML page; it does not check the syntax.
bool looksLikeScript(std::string_view text) {
    size_t function = text.find("function");
    return function != std::string_view::npos && text.find("FindProxyForURL", function) != std::string_view::npos;
}

// The length handed back counts the added NUL, so a script of 100 bytes reports 101. On failure
// the outputs stay as they were.
int handBack(std::string_view text, char **script, size_t *length) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) return 1;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    *script = copy;
    *length = text.size() + 1;
    return 0;
}

bool resolve(const char *host, struct in_addr *out) {
    // A dotted address needs no lookup. Names are resolved to IPv4 alone, matching the AF_INET
    // socket used for the fetch, and the first address found is taken.
    if (inet_pton(AF_INET, host, out) == 1) return true;
    struct addrinfo hints;
    // getaddrinfo requires the hint fields that are not used to be zero or null.
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *out = reinterpret_cast<struct sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// Waits until fd is ready for events or the deadline passes.
bool waitFor(int fd, short events, long long deadline) {
    for (;;) {
        // Worked out anew on each pass, so a wait broken off by a signal resumes with the time
        // that is left and not with the full limit.
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        struct pollfd p = {fd, events, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // poll also reports errors and hang-ups as ready. That is fine here, since the caller's
        // next socket call brings the actual error to light.
        return ready > 0;
    }
}

// Expects a non-blocking socket: connect then returns at once with EINPROGRESS and the deadline
// governs the wait. Each way of failing, a timeout included, gives 16.
int connectBounded(int fd, const struct sockaddr_in &address, long long deadline) {
    if (connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) == 0) return 0;
    if (errno != EINPROGRESS) return 16;
    if (!waitFor(fd, POLLOUT, deadline)) return 16;
    int error = 0;
    socklen_t size = sizeof error;
    // Writable just means that the attempt has ended. SO_ERROR tells whether it ended in a
    // connection or, for example, in a refusal.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return 16;
    return 0;
}

int sendAll(int fd, std::string_view data, long long deadline) {
    while (!data.empty()) {
        // Without MSG_NOSIGNAL a server that closes early would raise SIGPIPE, which by default
        // ends the program; with it send fails with EPIPE and the result is 18.
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return 18;
            continue;
        }
        if (n <= 0) return 18;
        // send may take just part of the data; the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The end of the reply is the server closing the connection, not a declared length. A server that
// keeps it open runs into the deadline, and the fetch fails with 18 even if the script had
// arrived.
int readToClose(int fd, std::string *reply, long long deadline) {
    char buffer[16384];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLIN, deadline)) return 18;
            continue;
        }
        if (n < 0) return 18;
        if (n == 0) return 0;
        reply->append(buffer, static_cast<size_t>(n));
        // Tested after each piece, so the text can pass the limit by no more than one buffer
        // before it is refused. Headers count towards the limit too.
        if (reply->size() > kReplyLimit) return 18;
    }
}

// The script in a reply: the body after the headers.
int scriptFromReply(std::string_view reply, char **script, size_t *length) {
    int status = 0;
    std::string statusLine(reply.substr(0, reply.find('\n')));
    // Skips the first word and reads the number: "HTTP/1.1 200 OK" gives 200. Redirects are not
    // followed; a 302 ends as 18 like other statuses.
    if (std::sscanf(statusLine.c_str(), "%*s %d", &status) != 1) return 18;
    if (status == 404) return 17;
    if (status != 200) return 18;
    size_t end = reply.find("\r\n\r\n");
    size_t skip = 4;
    size_t bare = reply.find("\n\n");
    // Some servers end header lines with a bare newline, so whichever empty line comes first ends
    // the headers. With neither present, end stays npos: the whole reply counts as headers and the
    // body is empty.
    if (end == std::string_view::npos || (bare != std::string_view::npos && bare < end)) {
        end = bare;
        skip = 2;
    }
    std::string_view headers = reply.substr(0, end);
    std::string_view body = end == std::string_view::npos ? std::string_view() : reply.substr(end + skip);
    // A UTF-8 byte order mark is not part of the script and is dropped before the evaluator could
    // stumble over it.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (looksLikeScript(body)) return handBack(body, script, length);
    // Reached when the body is no script. The headers are searched from the second line on, so
    // that a declared length of 0 is told apart as an empty script (4) from a wrong one (6).
    for (size_t at = headers.find('\n'); at != std::string_view::npos; at = headers.find('\n', at + 1)) {
        int declared = -1;
        std::string line(headers.substr(at + 1, headers.find('\n', at + 1) - at - 1));
        if (std::sscanf(line.c_str(), "Content-Length: %d", &declared) == 1 && declared == 0) return 4;
    }
    return 6;
}

} // namespace

extern "C" {

int Host_ProxyHttpGetFile(const char *host, int port, const char *path, char **script, size_t *length) {
    if (!qz::proxycfg::EvaluatorPathsKnown()) return 15;
    if (!host || !path || port <= 0 || port > 65535) return 3;
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!resolve(host, &address.sin_addr)) {
        std::fprintf(stderr, "qzcmgr: proxy script server %s not found\n", host);
        return 16;
    }
    // One deadline is shared by connecting, sending and reading, so a server that is slow in each
    // step cannot use the full limit three times.
    long long deadline = NowMs() + qz::proxycfg::FetchLimitMs();
    // Non-blocking is what makes the deadline work: with a blocking socket connect, send and recv
    // would wait without regard to it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 18;
    int rc = connectBounded(fd, address, deadline);
    std::string reply;
    // HTTP/1.0 without keep-alive has the server close the connection after its reply, which
    // readToClose depends on. Each step runs only if the one before it gave 0, and the socket is
    // closed on one path for all outcomes.
    if (rc == 0) rc = sendAll(fd, std::string("GET ") + path + " HTTP/1.0\r\n\r\n", deadline);
    if (rc == 0) rc = readToClose(fd, &reply, deadline);
    close(fd);
    if (rc != 0) return rc;
    return scriptFromReply(reply, script, length);
}

int Host_ProxyFileGetFile(const char *path, char **script, size_t *length) {
    if (!qz::proxycfg::EvaluatorPathsKnown()) return 15;
    if (!path) return 3;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat check then
    // turns away whatever is not a regular file.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 17;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kReplyLimit) {
        close(fd);
        return 18;
    }
    std::string text;
    char buffer[16384];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        // The size is checked again while reading because the file may grow after fstat. The test
        // for a negative n comes first, so the cast never sees one.
        if (n < 0 || text.size() + static_cast<size_t>(n) > kReplyLimit) {
            close(fd);
            return 18;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (text.empty()) return 4;
    if (!looksLikeScript(text)) return 6;
    return handBack(text, script, length);
}

// Clears the outputs before the fetch, so they are null and 0 after any failure. Null outputs give
// 9 and nothing is fetched.
int ProxyHttpGetFile(const char *host, int port, const char *path, char **script, size_t *length) {
    if (!script || !length) return 9;
    *script = nullptr;
    *length = 0;
    return Host_ProxyHttpGetFile(host, port, path, script, length);
}

int ProxyFileGetFile(const char *path, char **script, size_t *length) {
    if (!script || !length) return 9;
    *script = nullptr;
    *length = 0;
    return Host_ProxyFileGetFile(path, script, length);
}

} // extern "C"
