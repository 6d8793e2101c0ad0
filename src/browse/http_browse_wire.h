// The HTTP browse module's wire: the XML request documents and HTTP request
// head, the answer's HTTP framing (status, headers, Content-Length or chunked
// body, bounded) and the XML answer's elements. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::browse {

enum class HttpDocument { ProtocolDotted, ProtocolDns, Servers, Apps, FarmName, DiscSessions };

// The XML document ("<?xml ...>", the DOCTYPE line, the body) for a purpose
// and a version text ("1.1", "1" or "4.1").
std::string BuildBrowseDocument(HttpDocument purpose, const char *version, const char *clientName);
// The POST head with Host "hostPort" and the document after it.
std::string BuildBrowseRequest(const char *hostPort, const std::string &document);
std::string XMLEscape(const char *text);

// Limits of an answer: one HTTP head, and the body.
enum : size_t { kBrowseHeadLimit = 16384, kBrowseBodyLimit = 8u << 20, kBrowseContinueLimit = 4 };

// Reads one HTTP answer fed in pieces. Feed answers 0 (more wanted), 1 (the
// body is complete) or 5 (malformed, refused or over a limit); after the
// connection closed, Close answers 1 when the body ran to the close or was
// complete, else 5.
class HttpBrowseAnswer {
public:
    int Feed(const char *data, size_t length);
    int Close();
    const std::string &Body() const { return body_; }
    int Status() const { return status_; }
    // Bytes the head has taken in so far (the first twelve end the first wait).
    size_t Received() const { return received_; }
    bool KeepAlive() const { return keepAlive_; }

private:
    int ParseHead();
    int Advance();

    enum Stage { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDone, kFailed };
    Stage stage_ = kHead;
    std::string pending_;   // bytes not yet consumed
    std::string body_;
    size_t received_ = 0;
    int status_ = 0;
    int continues_ = 0;
    bool chunked_ = false;
    bool haveLength_ = false;
    bool keepAlive_ = true;
    uint64_t length_ = 0;   // remaining body or chunk bytes
};

// The position of element's opening "<" after "SYSTEM" and "OrvexProtocol",
// or npos.
size_t XMLCheckPacket(const std::string &text, const char *element, bool prefix = false);
// A browser code carried by the answer (BrowserError in hexadecimal, or an
// ErrorId name), or 0.
int XMLExtractError(const std::string &text);
int XMLErorIdToBrError(const char *name, size_t length);
// Entity and character references decoded; the result is UTF-8. False when
// a reference is malformed.
bool unEscape(const std::string &in, std::string *out);

enum class AddressKind { None, NoChange, Dotted, Dns };
struct ProtocolAnswer {
    AddressKind kind = AddressKind::None;
    std::string host;
    uint16_t port = 80;
    bool versionMismatch = false;
};
// Parses a protocol-information answer: true with a usable address kind.
bool ParseProtocolAnswer(const std::string &text, ProtocolAnswer *out);

enum class ListKind { Servers, Apps, FarmName, DiscSessions };
// The names of a list answer, decoded: 0, 1034 without the response element
// or with a malformed item.
int CollectBrowseItems(const std::string &text, ListKind kind, std::vector<std::string> *names);

} // namespace qz::browse
