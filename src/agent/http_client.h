// The agent's HTTP/1.0 client: one GET or form POST per handle, answered
// later by exactly one call of the caller's completion function, on the
// handle's dispatcher thread. It never waits: it rides on the transport
// drivers ("TCP" for http, "SSLSOCKS" for https URLs).
//
// Completion contract (every caller relies on it):
// - called once per request that Http_get/Http_postForm started (result 0);
//   a result of 2 means nothing was started, no call comes, and everything
//   made for the request, the handle included, is already released;
// - statusCode 200 is success; content is then a NUL-terminated block of
//   contentLength body bytes. statusCode 2 means the transport failed, the
//   connection, idle or whole-response limit ran out, the response was cut
//   short of its announced length, or it outgrew the receive limit (content
//   null, length 0); 0 means the server closed without answering;
// - errorText/errorId point at the "DPError"/"DPErrorId" values when given;
// - the packet and its buffers die when the completion function returns, so
//   callers copy what they keep; the completion function destroys the
//   HttpHandle itself (Http_destroy(packet->http)).
#pragma once

#include "platform/dispatcher.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

extern "C" {

struct TdoObject;
struct TdoDelivery;
struct TmrTimer;

struct HttpHandle {
    ThrdRecord *thread;          // 1 = the primary thread
    MemPoolHandle memoryContext; // every allocation of a request
};

struct HttpRequestState;

struct HttpPacket {
    HttpHandle *http;
    HttpRequestState *state;
    char *content;
    int32_t contentLength;
    int32_t statusCode;
    char *errorText;
    char *errorId;
};

typedef void (*HttpCallback)(void *userData, HttpPacket *packet);

// Bounds of one request (milliseconds on the tick clock, bytes).
enum : uint32_t {
    HTTP_CONNECT_LIMIT_MS = 30000,
    HTTP_IDLE_LIMIT_MS = 30000,
    HTTP_RESPONSE_LIMIT_MS = 120000,
};
enum : int32_t {
    HTTP_RECEIVE_LIMIT = 16 * 1024 * 1024,
    HTTP_HEADER_LIMIT = 32 * 1024, // re-parsed per data event until it ends
    HTTP_URL_PART_SIZE = 1024,
};

struct HttpRequestState {
    TdoObject *transport;
    void *userData;
    HttpCallback callback;
    char *request;
    int32_t bodyOffset;
    char *receive; // capacity + 1 bytes, so it can always be terminated
    int32_t statusCode;
    char errorText[257];
    char errorId[257];
    uint8_t chunked;
    int32_t contentLength; // -1 while no valid Content-Length was given
    int32_t received;
    // Ours: buffer capacity, the limits' clock and the one-completion guard.
    int32_t capacity;
    int32_t requestLength;
    TmrTimer *timer;
    uint32_t startedAt;
    uint32_t lastActivity;
    uint8_t connected;
    uint8_t finished;
    uint8_t headerComplete;
};

int32_t Http_create(ThrdRecord *thread, MemPoolHandle memoryContext, HttpHandle **out);
int32_t Http_destroy(HttpHandle *handle);
int32_t Http_get(HttpHandle *handle, const char *url, void *userData, HttpCallback callback);
int32_t Http_postForm(HttpHandle *handle, const char *url, const char *body, void *userData, HttpCallback callback);
int32_t Http_sendRequest(HttpHandle *handle, const char *url, const char *body, void *userData, HttpCallback callback);

HttpPacket *Http_generatePacket(MemPoolHandle memoryContext);
void Http_freePacket(HttpPacket *packet, MemPoolHandle memoryContext);

// Splits a URL: the scheme only as a case-insensitive "http://" or
// "https://" prefix (anything else is a bare host). hostPort and path are
// HTTP_URL_PART_SIZE bytes. 1 on success; 0 when a part does not fit or
// the host is empty (the request is then refused).
int32_t Http_GetUrlInformation(const char *url, char *hostPort, char *path, uint16_t *port, int32_t *scheme);

void Httpcb_Deliver(void *packet, TdoDelivery *delivery);

// What the header parser found in a received block (the block is unchanged).
struct HttpParseResult {
    int32_t statusCode;    // 0 when no status line was read
    int32_t contentLength; // -1 absent or not a number
    uint8_t chunked;
    uint8_t headerComplete; // the blank line ending the header block was seen
    int32_t bodyOffset;     // first body byte (== length when none yet)
    char errorText[257];
    char errorId[257];
};
// Lines end in CR LF or LF; blanks after the colon are optional; a line
// without a colon is passed over. Reads at most length bytes.
void Httpcb_ParseHttpData(const char *data, int32_t length, HttpParseResult *out);
// De-chunks data[from, end) in place. *decoded is the data's new length
// from `from`; the result is 1 when the last (size 0) chunk was reached, 0
// when the data ended first or a size line was malformed (what was decoded
// is kept).
int32_t Httpcb_ParseChunked(char *data, int32_t from, int32_t end, int32_t *decoded);

} // extern "C"
