// The HTTP client over real loopback connections; its limits under the
// dispatcher's fake clock.
#include "agent/http_client.h"
#include "agent_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace agenttest;

namespace {

// What the completion callback saw, copied out of the packet. The starting -1 in status and length
// differs from the values the tests expect, so a request that never completed cannot pass for a
// finished one.
struct Outcome {
    int calls = 0;
    int32_t status = -1;
    bool hasContent = false;
    std::string content;
    int32_t length = -1;
    std::string errorText, errorId;
};

// Completion callback for all requests here. It counts its calls, so that a test can tell a
// missing completion from a doubled one, and copies the packet before it destroys the handle.
void Done(void *user, HttpPacket *p) {
    auto *o = static_cast<Outcome *>(user);
    ++o->calls;
    o->status = p->statusCode;
    o->hasContent = p->content != nullptr;
    // Assigned by length, not as a C string, so a body with zero bytes arrives whole.
    if (p->content) o->content.assign(p->content, static_cast<size_t>(p->contentLength));
    o->length = p->contentLength;
    if (p->errorText) o->errorText = p->errorText;
    if (p->errorId) o->errorId = p->errorId;
    // Destroying the handle is the callback's job and comes last; the packet is not touched
    // afterwards.
    Http_destroy(p->http);
}

class Http : public Dispatcher {
protected:
    int64_t baseline_ = 0;
    void SetUp() override {
        Dispatcher::SetUp();
        // Taken once the modules are loaded, so blocks that loading itself may hold are not
        // charged to the test.
        baseline_ = LiveBlocks();
    }
    void TearDown() override {
        // Compared before the modules unload, so a block that only unloading would give back still
        // counts as kept. A test must therefore see its requests finished before it returns.
        EXPECT_EQ(LiveBlocks(), baseline_) << "a request kept memory after its completion";
        Dispatcher::TearDown();
    }
    // A null body selects GET, any other POST. The address of o travels as the callback's user
    // pointer, so the Outcome has to outlive the request. The result is that of starting; the
    // response comes later through Done.
    static int32_t Start(const std::string &url, Outcome *o, const char *body = nullptr) {
        HttpHandle *h = nullptr;
        EXPECT_EQ(Http_create(THRD_PRIMARY_HANDLE, kCountedPool, &h), 0);
        return body ? Http_postForm(h, url.c_str(), body, o, Done) : Http_get(h, url.c_str(), o, Done);
    }
    // One response through a peer the test drives, in pieces of `split`.
    static Outcome Exchange(const std::string &response, size_t split, std::string *request = nullptr,
                            const char *body = nullptr) {
        // Client and peer share this thread, so the steps must alternate: start, accept, a few
        // passes to write the request, read it, then send with a pass after each piece. Reading
        // before the passes would only wait for bytes the client has had no turn to send.
        ManualPeer peer;
        Outcome o;
        EXPECT_EQ(Start(peer.url("/x?a=b"), &o, body), 0);
        EXPECT_TRUE(peer.accept());
        PassUntil([&] { return false; }, 3); // connected, request written
        std::string req = peer.readRequest();
        if (request) *request = req;
        // An empty response skips the loop, so the client sees a connection closed without a byte.
        for (size_t off = 0; off < response.size(); off += split) {
            peer.send(response.substr(off, split));
            Pass();
        }
        // The close also marks the end of a body that has no announced length.
        peer.close();
        PassUntil([&] { return o.calls > 0; });
        // A second completion would come in these extra passes and fail the count below.
        for (int i = 0; i < 3; ++i) Pass();
        EXPECT_EQ(o.calls, 1);
        return o;
    }
};

TEST(HttpUrl, Splits) {
    struct Case {
        const char *url;
        int ok;
        const char *hostPort, *path;
        int port, scheme;
    } cases[] = {
        {"http://srv/x", 1, "srv:80", "/x", 80, 1},
        {"https://srv:444/a/b?c=d", 1, "srv:444", "/a/b?c=d", 444, 2},
        {"srv", 1, "srv:80", "/", 80, 1},
        {"HTTPS://srv/", 1, "srv:443", "/", 443, 2},
        // The scheme is a prefix only: "https" later in the URL changes nothing.
        {"http://srv/cgi?u=https://o/", 1, "srv:80", "/cgi?u=https://o/", 80, 1},
        {"http://myhttpsserver/x", 1, "myhttpsserver:80", "/x", 80, 1},
        {"http:///x", 0, "", "", 0, 0},
    };
    // The expected host part carries the port even where the URL names none: "srv" gives "srv:80",
    // path "/", port 80 and scheme 1. The scheme is 2 for https, in either case of letters.
    for (const Case &c : cases) {
        char hp[HTTP_URL_PART_SIZE], path[HTTP_URL_PART_SIZE];
        uint16_t port = 0;
        int32_t scheme = 0;
        ASSERT_EQ(Http_GetUrlInformation(c.url, hp, path, &port, &scheme), c.ok) << c.url;
        // After a refusal the outputs are not compared; only the result 0 matters.
        if (!c.ok) continue;
        EXPECT_STREQ(hp, c.hostPort) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(scheme, c.scheme) << c.url;
    }
    // With its slash the path has 1101 characters. It has to be refused with 0, not cut to fit.
    // The port and scheme outputs are null in this call.
    std::string longPath = "http://srv/" + std::string(1100, 'p');
    char hp[HTTP_URL_PART_SIZE], path[HTTP_URL_PART_SIZE];
    EXPECT_EQ(Http_GetUrlInformation(longPath.c_str(), hp, path, nullptr, nullptr), 0);
}

TEST_F(Http, RequestBytesAreExact) {
    std::string req;
    Exchange("HTTP/1.0 200 OK\r\n\r\nok", 1000, &req);
    // Three line ends: one closes the request line, one is the empty line that ends the headers,
    // and one is extra. readRequest stops at the second and picks up the third in its short last
    // poll.
    EXPECT_EQ(req, "GET /x?a=b HTTP/1.0\r\n\r\n\r\n");
    Exchange("HTTP/1.0 200 OK\r\n\r\nok", 1000, &req, "a b=c");
    // The body goes out as given, with the blank not escaped, and its 5 bytes are what
    // Content-Length announces.
    EXPECT_EQ(req,
              "POST /x?a=b HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 5\r\n\r\na b=c");
}

// Each response whole and one byte per event gives the same outcome.
TEST_F(Http, ResponsesParsedTheSameInAnySplit) {
    struct Case {
        const char *name;
        // The binary case states its length, since the zero byte would end a plain literal: 17
        // bytes of status line, 19 of Content-Length, 2 of empty line and 4 of body make 42.
        std::string response;
        int32_t status;
        // The body expected after parsing, which can differ from the bytes sent. With an announced
        // length of 3, "hello" yields "hel". Chunk sizes are hexadecimal, so 1a takes the 26
        // letters, and "5;x=y" is a 5 with an extension to ignore, 31 bytes together. Blank lines
        // straight after the headers are dropped.
        std::string body;
        // Both default to empty, so the cases without error headers also check that no error text
        // or id is reported.
        std::string errorText = {}, errorId = {};
    } cases[] = {
        {"plain", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"no space", "HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\nhello", 200, "hello"},
        {"lower case", "HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nhello", 200, "hel"},
        {"bare LF", "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello", 200, "hello"},
        {"no reason", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nhi", 200, "hi"},
        {"close-delimited", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil the close", 200, "until the close"},
        {"leading blank lines", "HTTP/1.0 200 OK\r\n\r\n\r\n\nbody", 200, "body"},
        {"line without colon", "HTTP/1.0 200 OK\r\nnonsense\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
        {"chunked 1a and 5",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n5;x=y\r\n"
         "01234\r\n0\r\n\r\n",
         200, "abcdefghijklmnopqrstuvwxyz01234"},
        {"error headers", "HTTP/1.0 404 Not Found\r\nDPError: Gone away\r\nDPErrorId:AppRemoved\r\n\r\n", 404, "",
         "Gone away", "AppRemoved"},
        {"empty DPError", "HTTP/1.0 500 x\r\nDPError:\r\nContent-Length: 1\r\n\r\nz", 500, "z"},
        {"binary", std::string("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n\x01\x00\xff\x7f", 42), 200,
         std::string("\x01\x00\xff\x7f", 4)},
        {"nothing at all", "", 0, ""},
    };
    for (const Case &c : cases) {
        // 100000 is longer than any of these responses and sends them in one piece. A split of 1
        // puts a pass after each byte, so line ends, chunk sizes and header names are all cut in
        // the middle.
        for (size_t split : {size_t{100000}, size_t{1}}) {
            Outcome o = Exchange(c.response, split);
            EXPECT_EQ(o.status, c.status) << c.name << " split " << split;
            // A response that is accepted has a non-null content pointer even when its body is
            // empty, as in the case with no bytes at all. The failures in the next test have a
            // null one.
            EXPECT_TRUE(o.hasContent) << c.name;
            EXPECT_EQ(o.content, c.body) << c.name << " split " << split;
            EXPECT_EQ(o.errorText, c.errorText) << c.name;
            EXPECT_EQ(o.errorId, c.errorId) << c.name;
        }
    }
}

// Responses that lie or never end are failures (status 2), never a short body.
TEST_F(Http, BadResponsesFailCleanly) {
    // Makes a header line that goes on for 70000 characters without a line end.
    const std::string huge(70000, 'h');
    struct Case {
        const char *name;
        // Each one promises more than it delivers. The chunk size of 1 and sixteen zeros is 2^64
        // in hexadecimal; in 64 bits it would wrap to 0 and look like the last chunk. The size ff
        // announces 255 bytes where only a few follow, and the case without a last chunk has a
        // complete chunk of 3 but no closing 0.
        std::string response;
    } cases[] = {
        {"shorter than announced", "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nonly this"},
        {"chunk size 2^64", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nabc\r\n0\r\n\r\n"},
        {"chunk past the data", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nff\r\nabc\r\n"},
        {"chunked without last chunk", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
        {"endless header", "HTTP/1.0 200 OK\r\nX-Long: " + huge},
        {"header cut off", "HTTP/1.0 200 OK\r\nContent-Len"},
    };
    for (const Case &c : cases) {
        Outcome o = Exchange(c.response, 100000);
        EXPECT_EQ(o.status, 2) << c.name;
        EXPECT_FALSE(o.hasContent) << c.name;
        EXPECT_EQ(o.length, 0) << c.name;
    }
}

TEST_F(Http, ReceiveLimitEndsTheRequest) {
    ManualPeer peer;
    Outcome o;
    ASSERT_EQ(Start(peer.url(), &o), 0);
    ASSERT_TRUE(peer.accept());
    PassUntil([] { return false; }, 3);
    peer.readRequest();
    // No length is announced, so while the peer keeps the line open nothing in the response itself
    // can end it.
    peer.send("HTTP/1.0 200 OK\r\n\r\n");
    const std::string block(1 << 20, 'b');
    // The 40 blocks make 40 MiB. The passes after each block let the client drain the socket,
    // because the peer's send blocks on this same thread. The loop stops as soon as the request
    // has ended.
    for (int i = 0; i < 40 && o.calls == 0; ++i) { // far more than the 16 MiB limit
        peer.send(block);
        PassUntil([] { return false; }, 4);
    }
    PassUntil([&] { return o.calls > 0; });
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.status, 2);
}

TEST_F(Http, RefusedAndUnstartable) {
    uint16_t port;
    {
        ManualPeer gone;
        // The number is kept while the peer goes out of scope and closes its listener, which
        // leaves a port where nobody listens.
        port = gone.port();
    }
    Outcome o;
    int32_t rc = Start("http://127.0.0.1:" + std::to_string(port) + "/", &o);
    // A refusal may show at once as a failed start or later through the callback. Both are
    // accepted, but a failed start must not call back as well.
    if (rc == 0) {
        PassUntil([&] { return o.calls > 0; });
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.status, 2);
        EXPECT_FALSE(o.hasContent);
    } else {
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(o.calls, 0);
    }
    // Not started: result 2, no call, the handle already released.
    Outcome never;
    // The port does not fit 16 bits, so the URL is refused before any connection. TearDown's block
    // count checks that these failed starts kept nothing.
    EXPECT_EQ(Start("http://srv:99999999/", &never), 2);
    EXPECT_EQ(Start("https://127.0.0.1/", &never), 2); // no SSL driver built in
    HttpHandle *h = nullptr;
    ASSERT_EQ(Http_create(THRD_PRIMARY_HANDLE, kCountedPool, &h), 0);
    EXPECT_EQ(Http_get(h, nullptr, &never, Done), 2);
    EXPECT_EQ(never.calls, 0);
}

// The limits, on the fake clock: silence after connecting, a connect that
// never completes, a response that trickles past the whole-response limit.
TEST_F(Http, LimitsEndSilentSlowAndStuckRequests) {
    {
        ManualPeer peer;
        Outcome o;
        ASSERT_EQ(Start(peer.url(), &o), 0);
        ASSERT_TRUE(peer.accept());
        PassUntil([] { return false; }, 3);
        peer.readRequest();
        // The clock stands still until SetClockRuns(true), so the difference measures only fake
        // time spent waiting in silence, not the set-up before it.
        const uint32_t t0 = Now();
        SetClockRuns(true);
        PassUntil([&] { return o.calls > 0; });
        SetClockRuns(false);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.errorText, "");
        EXPECT_GE(Now() - t0, HTTP_IDLE_LIMIT_MS);
        // The request may end a little after the limit, as time moves in whole wait timeouts; 2000
        // ms is the slack allowed.
        EXPECT_LT(Now() - t0, HTTP_IDLE_LIMIT_MS + 2000);
    }
    {
        // A full accept queue: the connection attempt is never answered.
        ManualPeer peer(0);
        // Linux still queues one connection for a backlog of 0, so two fillers are used to fill
        // it. They are nonblocking because a connect that finds the queue full would otherwise
        // hold up the test.
        int filler1 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(peer.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(filler1, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::connect(filler2, reinterpret_cast<sockaddr *>(&a), sizeof a);
        Outcome o;
        ASSERT_EQ(Start(peer.url(), &o), 0);
        const uint32_t t0 = Now();
        SetClockRuns(true);
        PassUntil([&] { return o.calls > 0; });
        SetClockRuns(false);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.status, 2);
        // Either the connect limit or the idle limit after a late accept.
        EXPECT_GE(Now() - t0, HTTP_CONNECT_LIMIT_MS);
        ::close(filler1);
        ::close(filler2);
    }
    {
        ManualPeer peer;
        Outcome o;
        ASSERT_EQ(Start(peer.url(), &o), 0);
        ASSERT_TRUE(peer.accept());
        PassUntil([] { return false; }, 3);
        peer.readRequest();
        // The clock is not set running in this block. Time moves only by the 20 s steps, so ten
        // rounds cover at most 200 s.
        const uint32_t t0 = Now();
        peer.send("HTTP/1.0 200 OK\r\n\r\n");
        for (int i = 0; i < 10 && o.calls == 0; ++i) {
            peer.send("x"); // a byte every 20 s: never idle for 30 s
            PassUntil([] { return false; }, 3);
            // The step is applied inside the wait of the Pass below, after the byte just sent has
            // had three passes to be read. Each gap thus stays under the idle limit while the
            // total grows.
            AdvanceInNextWait(20000);
            Pass();
        }
        PassUntil([&] { return o.calls > 0; }, 50);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.status, 2);
        EXPECT_GE(Now() - t0, HTTP_RESPONSE_LIMIT_MS);
        // Time moves 20 s at once, so the end can be noticed up to one whole step after the limit.
        EXPECT_LE(Now() - t0, HTTP_RESPONSE_LIMIT_MS + 20000);
    }
}

// A server that sent everything it announced but keeps the line open
// completes normally when the idle limit runs out.
TEST_F(Http, AnnouncedResponseOnAnOpenLineCompletes) {
    for (const std::string &response :
         {std::string("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone"),
          std::string("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ndone\r\n0\r\n\r\n")}) {
        ManualPeer peer;
        Outcome o;
        ASSERT_EQ(Start(peer.url(), &o), 0);
        ASSERT_TRUE(peer.accept());
        PassUntil([] { return false; }, 3);
        peer.readRequest();
        peer.send(response);
        PassUntil([] { return false; }, 3);
        // With the clock standing still the complete response is not delivered yet. It takes the
        // idle limit, not the last byte, to finish the request while the line is open.
        EXPECT_EQ(o.calls, 0);
        SetClockRuns(true);
        PassUntil([&] { return o.calls > 0; });
        SetClockRuns(false);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.status, 200);
        EXPECT_EQ(o.content, "done");
    }
}

TEST_F(Http, AgainstTheFakeAgentServer) {
    FakeAgentServer server;
    ASSERT_TRUE(server.ready());
    // A redirect is reported as a plain 302 and not followed. A connection closed early counts as
    // status 0, as with the empty response above, while a body shorter than announced is a failure
    // with status 2.
    struct Case {
        const char *mode;
        int32_t status;
    } cases[] = {{"", 200}, {"chunked", 200}, {"no-length", 200}, {"lf,nospace", 200}, {"split=7", 200},
                 {"wrong-length=-10", 200}, {"wrong-length=10", 2}, {"truncate=30", 2}, {"close-early", 0},
                 {"redirect=http://elsewhere/", 302}, {"status=404:AppRemoved:gone", 404}};
    std::string reference;
    for (const Case &c : cases) {
        // Each case takes two requests: the first sets the server's mode for all paths, the second
        // fetches the icon under that mode. The first must have completed before the second
        // starts.
        Outcome ctl;
        ASSERT_EQ(Start(server.url(std::string("/_control?path=*&mode=") + c.mode), &ctl), 0);
        PassUntil([&] { return ctl.calls > 0; });
        Outcome o;
        ASSERT_EQ(Start(server.url("/Velmar/LMAgent/icon.ico"), &o), 0);
        PassUntil([&] { return o.calls > 0; });
        EXPECT_EQ(o.calls, 1) << c.mode;
        EXPECT_EQ(o.status, c.status) << c.mode;
        // The case with the empty mode comes first in the table and supplies the body that the
        // later ones are compared with, so it has to stay first.
        if (c.status == 200 && std::string(c.mode).empty()) reference = o.content;
        // An announced length that is 10 too small still gives status 200, but its body is not
        // expected to equal the reference.
        if (c.status == 200 && std::string(c.mode).rfind("wrong", 0) != 0) {
            EXPECT_EQ(o.content, reference) << c.mode;
        }
    }
    EXPECT_EQ(reference.size(), 1024u);
}

} // namespace
