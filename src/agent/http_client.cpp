// The agent's HTTP client: request set-up, the transport's deliveries, the
// response parser, and the bounds that end every request exactly once.
#include "agent/http_client.h"

#include "config/glyphconv_abi.h"
#include "config/text_convert.h"
#include "net/transport_driver.h"
#include "platform/host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The name points into the received data and has no NUL, so its length is compared first. That
// also keeps "DPErrorId" from matching "DPError".
bool NameIs(const char *name, size_t length, const char *wanted) {
    return std::strlen(wanted) == length && ::strncasecmp(name, wanted, length) == 0;
}

// out must hold 257 bytes: at most 256 of the value and the NUL. Longer values are cut.
void CopyValue(char *out, const char *value, size_t length) {
    if (length > 256) length = 256;
    std::memcpy(out, value, length);
    out[length] = '\0';
}

// A decimal Content-Length; -1 when it is not a plain non-negative number.
int32_t ParseLength(const char *v, size_t n) {
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\t')) --n;
    if (n == 0) return -1;
    // 64 bits wide so that one more digit cannot overflow before the check below caps the value.
    int64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (v[i] < '0' || v[i] > '9') return -1;
        value = value * 10 + (v[i] - '0');
        if (value > INT32_MAX) return INT32_MAX; // more than any buffer we keep
    }
    return static_cast<int32_t>(value);
}

HttpRequestState *StateOf(HttpPacket *p) { return p ? p->state : nullptr; }

// The field is cleared before the transport is called, so a nested call finds nothing left to
// destroy.
void ClearTransport(HttpRequestState *s) {
    TdoObject *t = s->transport;
    s->transport = nullptr;
    if (!t) return;
    // Nothing of this request may be delivered after this point.
    t->ops->setUserData(t, nullptr);
    t->ops->destroy(t);
}

void StopTimer(HttpRequestState *s) {
    if (s->timer) Tmr_destroy(&s->timer);
    s->timer = nullptr;
}

// Ends the request: one completion, then everything of it is released.
void Finish(HttpPacket *p, int32_t status, bool fromBody) {
    HttpRequestState *s = p->state;
    if (s->finished) return;
    s->finished = 1;
    StopTimer(s);
    p->content = nullptr;
    p->contentLength = 0;
    p->statusCode = status;
    if (fromBody) {
        static char empty[1] = {0};
        if (s->receive) {
            // Grow allocates one byte more than the capacity, so there is room for this NUL even
            // in a full buffer.
            s->receive[s->received] = '\0';
            p->content = s->receive + (s->bodyOffset < s->received ? s->bodyOffset : s->received);
        } else {
            p->content = empty;
        }
        p->contentLength = s->contentLength;
        // DPError comes as UTF-8; shown in the user's character set.
        if (s->errorText[0] && CurrentLocale() != 4) {
            std::string local;
            if (qz::config::Utf8ToLocal(s->errorText, &local)) qz::config::CopyCut(s->errorText, 257, local);
        }
    }
    s->statusCode = p->statusCode;
    p->errorText = s->errorText[0] ? s->errorText : nullptr;
    p->errorId = s->errorId[0] ? s->errorId : nullptr;
    // Taken before the callback, so that nothing after it has to read the HttpHandle.
    HttpHandle *http = p->http;
    MemPoolHandle pool = http ? http->memoryContext : MEM_POOL_DEFAULT;
    if (s->callback) s->callback(s->userData, p);
    ClearTransport(s);
    Http_freePacket(p, pool);
}

// Decides what a complete (closed, or idle after all was announced) response
// gives. False when it is cut short: the caller then ends it as a failure.
bool SettleBody(HttpRequestState *s) {
    HttpParseResult r;
    Httpcb_ParseHttpData(s->receive, s->received, &r);
    s->statusCode = r.statusCode;
    std::memcpy(s->errorText, r.errorText, sizeof s->errorText);
    std::memcpy(s->errorId, r.errorId, sizeof s->errorId);
    // A close before the first byte counts as an empty response with status code 0, not as a
    // failure.
    if (s->received == 0) {
        s->bodyOffset = 0;
        s->contentLength = 0;
        return true;
    }
    if (!r.headerComplete) return false;
    s->bodyOffset = r.bodyOffset;
    int32_t available = s->received - r.bodyOffset;
    if (r.chunked) {
        int32_t decoded = 0;
        int32_t complete = Httpcb_ParseChunked(s->receive, r.bodyOffset, s->received, &decoded);
        if (!complete) return false;
        // The chunks were joined in place, so the received data now ends where the decoded body
        // does, and Finish puts its NUL there.
        s->received = r.bodyOffset + decoded;
        s->contentLength = decoded;
        return true;
    }
    if (r.contentLength >= 0) {
        // Fewer bytes than announced means the response was cut short. Surplus bytes stay in the
        // buffer but are not part of contentLength.
        if (r.contentLength > available) return false;
        s->contentLength = r.contentLength;
    } else {
        s->contentLength = available; // delimited by the close
    }
    return true;
}

// True when what arrived is already the whole announced response.
bool AnnouncedBodyComplete(HttpRequestState *s) {
    HttpParseResult r;
    Httpcb_ParseHttpData(s->receive, s->received, &r);
    if (!r.headerComplete) return false;
    if (r.chunked) {
        // A trial decode on a copy: the real one runs at completion.
        std::string copy(s->receive + r.bodyOffset, static_cast<size_t>(s->received - r.bodyOffset));
        int32_t decoded = 0;
        return Httpcb_ParseChunked(copy.data(), 0, static_cast<int32_t>(copy.size()), &decoded) == 1;
    }
    // Without a length or chunks there is no announced end; only the peer's close can complete
    // such a response.
    return r.contentLength >= 0 && s->received - r.bodyOffset >= r.contentLength;
}

void CompleteFromClose(HttpPacket *p) {
    HttpRequestState *s = p->state;
    if (SettleBody(s))
        Finish(p, s->statusCode, true);
    else
        Finish(p, 2, false);
}

// Doubles from 4096, so 5000 bytes needed at first gives 8192. The caller must have checked needed
// against HTTP_RECEIVE_LIMIT, because the capacity is capped there. The state changes only after
// the reallocation succeeded.
bool Grow(HttpPacket *p, int32_t needed) {
    HttpRequestState *s = p->state;
    if (needed <= s->capacity) return true;
    int64_t capacity = s->capacity ? s->capacity : 4096;
    while (capacity < needed) capacity *= 2;
    if (capacity > HTTP_RECEIVE_LIMIT) capacity = HTTP_RECEIVE_LIMIT;
    void *block = s->receive;
    if (Mem_realloc(p->http->memoryContext, static_cast<size_t>(capacity) + 1, &block) != 0 || !block) return false;
    s->receive = static_cast<char *>(block);
    s->capacity = static_cast<int32_t>(capacity);
    return true;
}

// Reads all that is waiting. False when the request ended here.
bool ReadPending(HttpPacket *p) {
    HttpRequestState *s = p->state;
    char piece[2048];
    for (;;) {
        if (!s->transport) return false;
        int32_t got = 0;
        int32_t rc = s->transport->ops->read(s->transport, piece, sizeof piece, &got);
        if (got <= 0) break;
        if (rc != 0) break;
        // The limit is tested first, since Grow relies on it.
        if (s->received + got > HTTP_RECEIVE_LIMIT || !Grow(p, s->received + got)) {
            Finish(p, 2, false);
            return false;
        }
        std::memcpy(s->receive + s->received, piece, static_cast<size_t>(got));
        s->received += got;
        // Each piece restarts the idle limit, but not the limit on the whole response.
        s->lastActivity = Os_GetTickCountInMs();
    }
    // The header is parsed again from the start after each read until its blank line has arrived,
    // then no more.
    if (!s->headerComplete) {
        HttpParseResult r;
        Httpcb_ParseHttpData(s->receive, s->received, &r);
        s->headerComplete = r.headerComplete;
        s->statusCode = r.statusCode;
        if (!r.headerComplete && s->received > HTTP_HEADER_LIMIT) {
            Finish(p, 2, false); // a header block without end
            return false;
        }
    }
    return true;
}

// Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives 32.
uint32_t Elapsed(uint32_t since) { return Os_GetTickCountInMs() - since; }

// Stops at 0; a plain subtraction would wrap to a huge time once the limit has passed.
uint32_t Remaining(uint32_t limit, uint32_t since) {
    uint32_t e = Elapsed(since);
    return e >= limit ? 0 : limit - e;
}

// Sets the timer to the nearer of two ends: that of the whole response, and that of the current
// phase. Connecting is measured from the start of the request, idling from the last activity. It
// must run again whenever the phase or lastActivity changes.
void ArmTimer(HttpRequestState *s) {
    if (!s->timer) return;
    uint32_t next = Remaining(HTTP_RESPONSE_LIMIT_MS, s->startedAt);
    uint32_t phase = s->connected ? Remaining(HTTP_IDLE_LIMIT_MS, s->lastActivity)
                                  : Remaining(HTTP_CONNECT_LIMIT_MS, s->startedAt);
    if (phase < next) next = phase;
    // An end already reached still needs a tick, in which LimitTimer settles the request.
    if (next == 0) next = 1;
    Tmr_setPeriod(s->timer, next);
}

// Ends the request when a limit has passed, otherwise arms the timer again.
void LimitTimer(void *context, TmrTimer *) {
    auto *p = static_cast<HttpPacket *>(context);
    HttpRequestState *s = p->state;
    if (s->finished) return;
    // Data that waited while no pass ran (a modal box) counts before the clock.
    if (s->connected && !ReadPending(p)) return;
    const bool whole = Remaining(HTTP_RESPONSE_LIMIT_MS, s->startedAt) == 0;
    const bool phase = s->connected ? Remaining(HTTP_IDLE_LIMIT_MS, s->lastActivity) == 0
                                    : Remaining(HTTP_CONNECT_LIMIT_MS, s->startedAt) == 0;
    if (whole || phase) {
        // A server that sent all it announced but keeps the line open.
        if (s->connected && AnnouncedBodyComplete(s)) {
            CompleteFromClose(p);
            return;
        }
        Finish(p, 2, false);
        return;
    }
    ArmTimer(s);
}

// The request is sent only once the connection stands. From then on the idle limit replaces the
// connect limit.
void HandleConnect(HttpPacket *p, TdoDelivery *d) {
    HttpRequestState *s = p->state;
    if (d->status == TDO_CONNECTED) {
        s->connected = 1;
        s->lastActivity = Os_GetTickCountInMs();
        int32_t written = 0;
        int32_t rc = s->transport->ops->write(s->transport, s->request, s->requestLength, &written, 0);
        if (s->finished) return;
        if (rc != 0 && rc != 3) {
            Finish(p, 2, false);
            return;
        }
        ArmTimer(s);
        return;
    }
    if (d->status == TDO_PEER_CLOSED) {
        // Data may still be waiting when the close is reported, and it has to be in the buffer
        // before the body is judged.
        if (!ReadPending(p)) return;
        CompleteFromClose(p);
        return;
    }
    Finish(p, 2, false);
}

// Only stores the data and moves the limit. A delivery with another status is ignored and leaves
// the clock as it was.
void HandleNewData(HttpPacket *p, TdoDelivery *d) {
    if (d->status != 0) return;
    if (!ReadPending(p)) return;
    ArmTimer(p->state);
}

} // namespace

extern "C" {

// Returns 0 on success. On failure *out is null, unless out itself was null.
int32_t Http_create(ThrdRecord *thread, MemPoolHandle memoryContext, HttpHandle **out) {
    if (!out) return 1;
    *out = nullptr;
    void *block = nullptr;
    if (Mem_allocZeroed(memoryContext, sizeof(HttpHandle), &block) != 0 || !block) return 1;
    auto *h = static_cast<HttpHandle *>(block);
    h->thread = thread;
    h->memoryContext = memoryContext;
    *out = h;
    return 0;
}

int32_t Http_destroy(HttpHandle *handle) {
    if (handle) Mem_free(handle->memoryContext, handle);
    return 0;
}

// Packet and state are made together or not at all. Both start zeroed, which the rest relies on:
// no transport, no timer, not finished, capacity 0.
HttpPacket *Http_generatePacket(MemPoolHandle memoryContext) {
    void *p = nullptr, *s = nullptr;
    if (Mem_allocZeroed(memoryContext, sizeof(HttpPacket), &p) != 0 || !p) return nullptr;
    if (Mem_allocZeroed(memoryContext, sizeof(HttpRequestState), &s) != 0 || !s) {
        Mem_free(memoryContext, p);
        return nullptr;
    }
    auto *packet = static_cast<HttpPacket *>(p);
    packet->state = static_cast<HttpRequestState *>(s);
    packet->state->contentLength = 0;
    return packet;
}

// Must get the pool the packet was made from. It does not stop the timer or destroy the transport,
// which both refer to the packet, so those have to go first, as in Finish.
void Http_freePacket(HttpPacket *packet, MemPoolHandle memoryContext) {
    if (!packet) return;
    HttpRequestState *s = packet->state;
    if (s) {
        if (s->request) Mem_free(memoryContext, s->request);
        if (s->receive) Mem_free(memoryContext, s->receive);
        Mem_free(memoryContext, s);
    }
    Mem_free(memoryContext, packet);
}

// Returns 1 on success, 0 on failure. hostPort and path must each hold HTTP_URL_PART_SIZE bytes;
// port and scheme may be null. An https URL with host "srv" and path "a/b" gives "srv:443",
// "/a/b", 443 and 2. Without a scheme prefix it is treated as http: port 80, scheme 1.
int32_t Http_GetUrlInformation(const char *url, char *hostPort, char *path, uint16_t *port, int32_t *scheme) {
    if (!url || !hostPort || !path) return 0;
    hostPort[0] = '\0';
    path[0] = '\0';
    int32_t kind = 1;
    unsigned defaultPort = 80;
    const char *host = url;
    if (::strncasecmp(url, "https://", 8) == 0) {
        kind = 2;
        defaultPort = 443;
        host = url + 8;
    } else if (::strncasecmp(url, "http://", 7) == 0) {
        host = url + 7;
    }
    const char *slash = std::strchr(host, '/');
    const size_t hostLength = slash ? static_cast<size_t>(slash - host) : std::strlen(host);
    // The margin of 8 leaves space for ":443" and the NUL.
    if (hostLength == 0 || hostLength >= HTTP_URL_PART_SIZE - 8) return 0;
    std::string h(host, hostLength);
    // A host with its own port is kept as written, so hostPort ends with a port in either case.
    if (h.find(':') != std::string::npos) {
        qz::config::CopyCut(hostPort, HTTP_URL_PART_SIZE, h);
    } else {
        std::snprintf(hostPort, HTTP_URL_PART_SIZE, "%s:%u", h.c_str(), defaultPort);
    }
    const char *rest = slash ? slash + 1 : "";
    // The 2 stands for the leading "/" and the NUL. A URL without a path gives "/".
    if (std::strlen(rest) + 2 > HTTP_URL_PART_SIZE) return 0;
    std::snprintf(path, HTTP_URL_PART_SIZE, "/%s", rest);
    const char *colon = std::strrchr(hostPort, ':');
    unsigned long number = colon ? std::strtoul(colon + 1, nullptr, 10) : defaultPort;
    if (port) *port = static_cast<uint16_t>(number);
    if (scheme) *scheme = kind;
    return 1;
}

// Returns 0 when the request is under way; the outcome then comes through the callback. On 2 the
// handle has been destroyed as well and must not be used again.
int32_t Http_sendRequest(HttpHandle *handle, const char *url, const char *body, void *userData,
                         HttpCallback callback) {
    if (!handle) return 2;
    const MemPoolHandle pool = handle->memoryContext;
    HttpPacket *p = url ? Http_generatePacket(pool) : nullptr;
    char hostPort[HTTP_URL_PART_SIZE], path[HTTP_URL_PART_SIZE];
    uint16_t port = 0;
    int32_t scheme = 1;
    // Undoes whatever exists so far, so it can be called from any later step. Timer and transport
    // go before the packet they point to.
    auto fail = [&]() {
        if (p) {
            if (p->state) {
                StopTimer(p->state);
                ClearTransport(p->state);
            }
            Http_freePacket(p, pool);
        }
        Http_destroy(handle);
        return 2;
    };
    if (!p) return fail();
    HttpRequestState *s = p->state;
    // Set before the transport exists, because Grow and Finish reach the memory pool through it.
    p->http = handle;
    s->userData = userData;
    s->callback = callback;
    if (!Http_GetUrlInformation(url, hostPort, path, &port, &scheme)) return fail();

    const char *driver = scheme == 2 ? "SSLSOCKS" : "TCP";
    if (VPTDO_create(driver, handle->thread, p, Httpcb_Deliver, &s->transport) != 0) return fail();
    if (scheme == 2 && s->transport->ops->setInfo(s->transport, 11, "TCP", 4) != 0) return fail();

    const size_t pathLength = std::strlen(path);
    const size_t bodyLength = body ? std::strlen(body) : 0;
    // For POST, 102 covers 85 fixed characters, the NUL and up to 16 digits of length. For GET, 32
    // covers 19 fixed characters and the NUL.
    const size_t size = body ? pathLength + bodyLength + 102 : pathLength + 32;
    void *block = nullptr;
    if (bodyLength > static_cast<size_t>(HTTP_RECEIVE_LIMIT) || Mem_alloc(pool, size, &block) != 0 || !block)
        return fail();
    s->request = static_cast<char *>(block);
    int n = body ? std::snprintf(s->request, size,
                                 "POST %s HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: %zu\r\n\r\n%s",
                                 path, bodyLength, body)
                 : std::snprintf(s->request, size, "GET %s HTTP/1.0\r\n\r\n\r\n", path);
    // snprintf returns the length it wanted, so a value of size or more means the text was cut.
    if (n < 0 || static_cast<size_t>(n) >= size) return fail();
    s->requestLength = n;

    // Set before the timer is created, since both limits of the connect phase count from here.
    s->startedAt = Os_GetTickCountInMs();
    s->lastActivity = s->startedAt;
    if (Tmr_create(handle->thread, HTTP_CONNECT_LIMIT_MS, p, LimitTimer, &s->timer) != 0) return fail();
    Tmr_setEnabled(s->timer, true);

    int32_t rc;
    if (scheme == 2) {
        SslSocksAddress a{};
        // The part before the last colon, as the SSL address takes name and port separately.
        const std::string hostName(hostPort, std::strrchr(hostPort, ':') - hostPort);
        a.useRelay = 0;
        qz::config::CopyCut(a.relayHost, sizeof a.relayHost, hostName);
        a.relayPort = 443;
        qz::config::CopyCut(a.targetHost, sizeof a.targetHost, hostName);
        a.targetPort = port;
        rc = s->transport->ops->connect(s->transport, nullptr, &a);
    } else {
        rc = s->transport->ops->connect(s->transport, nullptr, hostPort);
    }
    // 3 is accepted like 0, as for the write in HandleConnect; the result of the connect then
    // arrives through Httpcb_Deliver.
    if (rc != 0 && rc != 3) return fail();
    return 0;
}

// The null body is what selects GET.
int32_t Http_get(HttpHandle *handle, const char *url, void *userData, HttpCallback callback) {
    return Http_sendRequest(handle, url, nullptr, userData, callback);
}

// A null body becomes an empty one, so the request stays a POST with Content-Length 0.
int32_t Http_postForm(HttpHandle *handle, const char *url, const char *body, void *userData,
                      HttpCallback callback) {
    return Http_sendRequest(handle, url, body ? body : "", userData, callback);
}

// The transport's entry point. The context is null once ClearTransport has run, and finished is
// set while the callback is still running; in both cases the delivery is dropped.
void Httpcb_Deliver(void *context, TdoDelivery *d) {
    auto *p = static_cast<HttpPacket *>(context);
    if (!p || !d || !StateOf(p) || p->state->finished) return;
    if (d->kind == TDO_KIND_CONNECTION)
        HandleConnect(p, d);
    else if (d->kind == TDO_KIND_DATA)
        HandleNewData(p, d);
}

// Reads without changing the data and may be called on an incomplete response. Until the blank
// line has been seen, headerComplete is 0 and bodyOffset equals length. A contentLength of -1
// means none was given or it was not a number.
void Httpcb_ParseHttpData(const char *data, int32_t length, HttpParseResult *out) {
    std::memset(out, 0, sizeof *out);
    out->contentLength = -1;
    out->bodyOffset = length;
    if (!data || length <= 0) return;
    int32_t i = 0;
    // Looks for LF alone; a CR before it is removed by the caller, so both line endings work.
    auto lineEnd = [&](int32_t from) {
        while (from < length && data[from] != '\n') ++from;
        return from; // index of LF, or length
    };
    // Status line: the version, blanks, the code up to a blank or line end.
    int32_t eol = lineEnd(0);
    {
        int32_t k = 0;
        while (k < eol && data[k] != ' ') ++k;
        while (k < eol && data[k] == ' ') ++k;
        // At most nine digits are taken, so the code cannot overflow 32 bits. "HTTP/1.0 200 OK"
        // gives 200, a line without a number gives 0.
        int32_t code = 0, digits = 0;
        while (k < eol && data[k] >= '0' && data[k] <= '9' && digits < 9) {
            code = code * 10 + (data[k] - '0');
            ++k;
            ++digits;
        }
        out->statusCode = code;
    }
    if (eol >= length) return;
    i = eol + 1;
    for (;;) {
        eol = lineEnd(i);
        if (eol >= length) return; // the header block has not ended yet
        int32_t end = eol;
        if (end > i && data[end - 1] == '\r') --end;
        if (end == i) break; // the blank line
        const char *colon = static_cast<const char *>(std::memchr(data + i, ':', static_cast<size_t>(end - i)));
        // A line without a colon is skipped. When a header is repeated, the last one counts.
        if (colon) {
            const char *name = data + i;
            const size_t nameLength = static_cast<size_t>(colon - name);
            const char *value = colon + 1;
            while (value < data + end && (*value == ' ' || *value == '\t')) ++value;
            const size_t valueLength = static_cast<size_t>(data + end - value);
            if (NameIs(name, nameLength, "Content-Length"))
                out->contentLength = ParseLength(value, valueLength);
            else if (NameIs(name, nameLength, "Transfer-Encoding"))
                out->chunked = valueLength >= 7 && ::strncasecmp(value, "chunked", 7) == 0 &&
                               (valueLength == 7 || value[7] == ' ' || value[7] == '\t');
            else if (NameIs(name, nameLength, "DPError"))
                CopyValue(out->errorText, value, valueLength);
            else if (NameIs(name, nameLength, "DPErrorId"))
                CopyValue(out->errorId, value, valueLength);
        }
        i = eol + 1;
    }
    out->headerComplete = 1;
    int32_t body = eol + 1;
    while (body < length && IsLineEnd(data[body])) ++body;
    out->bodyOffset = body;
}

// Joins the chunks in place from index from on and returns 1 once the zero-size chunk is reached.
// "4\r\nabcd\r\n0\r\n" becomes "abcd" with decoded 4. An incomplete body returns 0, with decoded
// covering the whole chunks before the gap. The data is changed in both cases, so a second run on
// it would fail.
int32_t Httpcb_ParseChunked(char *data, int32_t from, int32_t end, int32_t *decoded) {
    int32_t read = from, write = from;
    if (decoded) *decoded = 0;
    if (!data || from < 0 || end < from) return 0;
    for (;;) {
        // The size line: hexadecimal digits, an optional extension, LF.
        int32_t k = read;
        int64_t size = 0;
        int digits = 0;
        for (; k < end; ++k) {
            const char c = data[k];
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) break;
            size = size * 16 + v;
            // Checked at each digit, so size stays small enough for the 32-bit casts below.
            if (++digits > 8 || size > HTTP_RECEIVE_LIMIT) return 0; // larger than anything we keep
        }
        if (digits == 0) break;
        while (k < end && data[k] != '\n') ++k;
        if (k >= end) break;
        ++k;
        // Whatever follows the last chunk's size line is not read.
        if (size == 0) {
            if (decoded) *decoded = write - from;
            data[write] = '\0';
            return 1;
        }
        // The chunk has not fully arrived. Comparing with the remaining length avoids an addition
        // that could overflow.
        if (size > end - k) break;
        // The regions may overlap, hence memmove. write cannot pass the source, because each chunk
        // loses at least its size line.
        std::memmove(data + write, data + k, static_cast<size_t>(size));
        write += static_cast<int32_t>(size);
        read = k + static_cast<int32_t>(size);
        if (read < end && data[read] == '\r') ++read;
        if (read < end && data[read] == '\n') ++read;
    }
    if (decoded) *decoded = write - from;
    // Ends the joined text only when there is room before end, as the byte at end belongs to the
    // caller.
    if (write < end) data[write] = '\0';
    return 0;
}

} // extern "C"
