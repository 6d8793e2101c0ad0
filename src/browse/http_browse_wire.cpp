// The HTTP browse module's documents, answer framing and XML elements.
#include "browse/http_browse_wire.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace qz::browse {

namespace {

// The DOCTYPE names the root element before the word SYSTEM, an order that XMLCheckPacket relies
// on when it looks for the root in answers.
const char kProlog[] = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE OrvexProtocol SYSTEM \"Orvex.dtd\">\r\n";

// Compares only the first nameLength characters of the line, without regard to case. The length
// test comes first so that a shorter or longer header name sharing the same start does not match.
// For "Content-Length: 5" the caller passes 14, the index of the colon.
bool NameIs(const std::string &line, size_t nameLength, const char *name) {
    return nameLength == std::strlen(name) && strncasecmp(line.data(), name, nameLength) == 0;
}

// Decimal digits only, without overflow.
bool ParseDecimal(const std::string &s, uint64_t *out) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // An empty or all-blank value is an error, not zero, so "Content-Length:" with nothing after
    // it is refused.
    if (i == s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        // Tested before the multiply, so v * 10 + 9 can never wrap. The price is that the last few
        // values below UINT64_MAX are refused too.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Only trailing blanks may follow the digits: "12 " gives 12, while "12 34", "12x" and "-1"
    // fail and leave *out untouched.
    if (i != s.size()) return false;
    *out = v;
    return true;
}

// Appends one code point as one to four UTF-8 bytes. For example 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC.
void AppendUtf8(uint32_t cp, std::string *out) {
    // Zero, surrogates and values past the Unicode range become U+FFFD. This keeps a NUL out of
    // names that may later be handled as C strings, and it is where the out-of-range marker from
    // unEscape ends up.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next opening tag "<name" followed by ">", "/" or white space, at or
// after from; npos when none.
size_t FindOpenTag(const std::string &text, const char *name, size_t from) {
    const size_t n = std::strlen(name);
    for (size_t at = text.find('<', from); at != std::string::npos; at = text.find('<', at + 1)) {
        // The match is case-sensitive. A closing tag never matches, because its '<' is followed by
        // '/'.
        if (text.compare(at + 1, n, name) != 0) continue;
        size_t after = at + 1 + n;
        if (after >= text.size()) return std::string::npos;
        char c = text[after];
        // Checking the character after the name keeps a search for "AppData" from stopping at a
        // longer name that merely begins with it.
        if (c == '>' || c == '/' || IsBlank(c)) return at;
    }
    return std::string::npos;
}

// The text of an element whose opening tag starts at tag: between its ">"
// and the next "<", trimmed. False for an empty element or a cut one.
bool ElementText(const std::string &text, size_t tag, std::string *out, size_t *end) {
    size_t gt = text.find('>', tag);
    if (gt == std::string::npos) return false;
    // A self-closing tag has no text, so it is reported as false. "<X></X>" is different: it
    // succeeds with an empty string.
    if (gt > tag && text[gt - 1] == '/') return false;
    size_t lt = text.find('<', gt + 1);
    // Markup inside a name makes the item malformed.
    if (lt == std::string::npos || text.compare(lt, 2, "</") != 0) return false;
    size_t a = gt + 1, b = lt;
    while (a < b && IsBlank(text[a])) ++a;
    while (b > a && IsBlank(text[b - 1])) --b;
    out->assign(text, a, b - a);
    *end = lt;
    return true;
}

} // namespace

// Escapes text for use as element content; a null pointer gives an empty string. White space is
// written as a numeric reference so that it survives XML parsing unchanged: "A & B" becomes
// "A&#32;&amp;&#32;B". unEscape reverses both forms.
std::string XMLEscape(const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // The cast matters because isspace is undefined for negative values, which UTF-8 bytes
            // would be where char is signed.
            if (std::isspace(static_cast<unsigned char>(*p))) {
                char ref[16];
                std::snprintf(ref, sizeof ref, "&#%d;", static_cast<unsigned char>(*p));
                out += ref;
            } else {
                out.push_back(*p);
            }
        }
    }
    return out;
}

// Builds the whole document to post, prolog included. A null version means "1.1". clientName is
// read for DiscSessions only, so other purposes may pass null.
std::string BuildBrowseDocument(HttpDocument purpose, const char *version, const char *clientName) {
    std::string v = version ? version : "1.1";
    std::string body = "<OrvexProtocol version=\"" + v + "\">";
    switch (purpose) {
    case HttpDocument::ProtocolDotted:
        body += "<RequestProtocolInfo><ServerAddress addresstype=\"dot-port\" /></RequestProtocolInfo>";
        break;
    case HttpDocument::ProtocolDns:
        body += "<RequestProtocolInfo><ServerAddress addresstype=\"dns-port\" /></RequestProtocolInfo>";
        break;
    case HttpDocument::Servers:
        body += "<RequestServerData><ServerType>all</ServerType><ClientType>yra30</ClientType></RequestServerData>";
        break;
    case HttpDocument::Apps:
        body += "<RequestAppData><Scope traverse=\"onelevel\" />\r\n<ServerType>all</ServerType><ClientType>yra30"
                "</ClientType>\r\n</RequestAppData>";
        break;
    case HttpDocument::FarmName:
        body += "<RequestServerFarmData><Nil /></RequestServerFarmData>";
        break;
    case HttpDocument::DiscSessions:
        body += "<RequestDiscSessionData><Scope traverse=\"onelevel\" />\r\n<ClientName>" + XMLEscape(clientName) +
                "</ClientName></RequestDiscSessionData>";
        break;
    }
    body += "</OrvexProtocol>\r\n";
    return kProlog + body;
}

// Wraps a finished document in a POST head. Content-Length is the byte count of the document,
// including its closing line break, so the document must not be changed after this call.
std::string BuildBrowseRequest(const char *hostPort, const std::string &document) {
    std::string head = "POST /scripts/WLmBr.dll HTTP/1.1\r\nContent-type: text/xml\r\nHost: ";
    head += hostPort ? hostPort : "";
    head += "\r\nContent-Length: " + std::to_string(document.size()) + "\r\nConnection: Keep-Alive\r\n\r\n";
    return head + document;
}

// ---- the answer's framing ----

int HttpBrowseAnswer::ParseHead() {
    size_t end = pending_.find("\r\n\r\n");
    size_t skip = 4;
    size_t lf = pending_.find("\n\n");
    // Accepts bare line feeds as well as CRLF, and takes whichever blank line comes first, so that
    // a "\n\n" or "\r\n\r\n" inside the body is not mistaken for the end of the head.
    if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
        end = lf;
        skip = 2;
    }
    // Without a terminator the head may still be arriving, so it fails only once the buffer has
    // outgrown the limit.
    if (end == std::string::npos) return pending_.size() > kBrowseHeadLimit ? 5 : 0;
    if (end > kBrowseHeadLimit) return 5;
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end + skip);
    size_t lineEnd = head.find('\n');
    std::string status = head.substr(0, lineEnd);
    if (!status.empty() && status.back() == '\r') status.pop_back();
    // An HTTP/1.0 intermediary may answer a 1.1 request.
    if (status.compare(0, 9, "HTTP/1.1 ") != 0 && status.compare(0, 9, "HTTP/1.0 ") != 0) return 5;
    int code = 0;
    // Reads at most three digits, starting just after the nine-character version prefix.
    for (size_t i = 9; i < status.size() && i < 12 && std::isdigit(static_cast<unsigned char>(status[i])); ++i)
        code = code * 10 + (status[i] - '0');
    status_ = code;
    // Sets the default for the protocol version: 1.1 keeps the connection and 1.0 does not. A
    // Connection header further down may override it.
    keepAlive_ = status.compare(0, 9, "HTTP/1.1 ") == 0;
    if (code == 100) {
        // stage_ stays at kHead here, so Advance parses the next head from what is left in
        // pending_. The counter stops a server from sending interim answers without end.
        if (++continues_ > static_cast<int>(kBrowseContinueLimit)) return 5;
        return 2;   // the real answer follows
    }
    if (code != 200) return 5;
    chunked_ = false;
    haveLength_ = false;
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
    while (at < head.size()) {
        size_t next = head.find('\n', at);
        std::string line = head.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? head.size() : next + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        if (NameIs(line, colon, "Transfer-Coding") || NameIs(line, colon, "Transfer-Encoding")) {
            chunked_ = true;
        } else if (NameIs(line, colon, "Content-Length")) {
            uint64_t n = 0;
            if (!ParseDecimal(value, &n)) return 5;
            // A repeated Content-Length is accepted only when it gives the same number, since
            // otherwise the end of the body would be ambiguous.
            if (haveLength_ && n != length_) return 5;
            haveLength_ = true;
            length_ = n;
        } else if (NameIs(line, colon, "Connection")) {
            size_t i = 0;
            while (i < value.size() && value[i] == ' ') ++i;
            if (strncasecmp(value.c_str() + i, "close", 5) == 0) keepAlive_ = false;
            else if (strncasecmp(value.c_str() + i, "keep-alive", 10) == 0) keepAlive_ = true;
        }
    }
    // Chunked framing wins over Content-Length, and length_ is then reused for the size of the
    // current chunk.
    if (chunked_) {
        stage_ = kChunkSize;
    } else if (haveLength_) {
        if (length_ > kBrowseBodyLimit) return 5;
        stage_ = kBody;
    } else {
        stage_ = kBody;   // runs to the close
        // When only the close marks the end of the body, the connection cannot carry another
        // exchange, whatever the Connection header said.
        keepAlive_ = false;
    }
    return 0;
}

// Runs the state machine over pending_ until it needs more input (0), has the whole answer (1) or
// fails (5). A single call can pass through several stages, so it makes no difference how the
// bytes were split between reads.
int HttpBrowseAnswer::Advance() {
    for (;;) {
        switch (stage_) {
        case kHead: {
            int rc = ParseHead();
            if (rc == 2) continue;
            if (rc != 0) return rc;
            // Still at kHead after a 0 means the head is incomplete; any other stage means the
            // body can be read at once.
            if (stage_ == kHead) return 0;
            continue;
        }
        case kBody: {
            if (!haveLength_) {
                body_ += pending_;
                pending_.clear();
                // Never returns 1 here, because only Close can end a body of unknown length.
                return body_.size() > kBrowseBodyLimit ? 5 : 0;
            }
            // Takes no more than the announced length; extra bytes stay in pending_ and do not
            // enter the body. With a length of 0 this finishes at once.
            size_t take = pending_.size() < length_ ? pending_.size() : static_cast<size_t>(length_);
            body_.append(pending_, 0, take);
            pending_.erase(0, take);
            length_ -= take;
            if (length_ == 0) {
                stage_ = kDone;
                return 1;
            }
            return 0;
        }
        case kChunkSize: {
            size_t lf = pending_.find('\n');
            // A size line is short, so a long run without a line feed is treated as bad framing
            // instead of being buffered.
            if (lf == std::string::npos) return pending_.size() > 1024 ? 5 : 0;
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            uint64_t size = 0;
            size_t i = 0, digits = 0;
            // Stops at the first character that is not a hex digit, so a chunk extension or the
            // '\r' is ignored: "1a;x=y" gives 26.
            for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i, ++digits) {
                // Bounds the value before each multiply, so a long run of digits is refused early.
                // The exact limit is applied below, against the whole body.
                if (size > (kBrowseBodyLimit << 4)) return 5;
                char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
                size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            }
            if (digits == 0) return 5;
            if (size == 0) {
                stage_ = kTrailer;
                continue;
            }
            // Counts the chunks already received, so many small chunks cannot together exceed the
            // limit.
            if (body_.size() + size > kBrowseBodyLimit) return 5;
            length_ = size;
            stage_ = kChunkData;
            continue;
        }
        case kChunkData: {
            size_t take = pending_.size() < length_ ? pending_.size() : static_cast<size_t>(length_);
            body_.append(pending_, 0, take);
            pending_.erase(0, take);
            length_ -= take;
            // The rest of the chunk is still to come; length_ remembers how much across calls.
            if (length_ > 0) return 0;
            stage_ = kChunkEnd;
            continue;
        }
        case kChunkEnd: {
            if (pending_.empty()) return 0;
            if (pending_[0] == '\r') {
                // A lone '\r' may be the first half of a CRLF split between two reads, so wait for
                // the next byte.
                if (pending_.size() < 2) return 0;
                if (pending_[1] != '\n') return 5;
                pending_.erase(0, 2);
            } else if (pending_[0] == '\n') {
                pending_.erase(0, 1);
            } else {
                return 5;
            }
            stage_ = kChunkSize;
            continue;
        }
        case kTrailer: {
            // Trailer lines up to the empty one.
            for (;;) {
                size_t lf = pending_.find('\n');
                if (lf == std::string::npos) return pending_.size() > kBrowseHeadLimit ? 5 : 0;
                // Trailer fields are dropped unread; only the empty line that ends them matters.
                bool empty = lf == 0 || (lf == 1 && pending_[0] == '\r');
                pending_.erase(0, lf + 1);
                if (empty) {
                    stage_ = kDone;
                    return 1;
                }
            }
        }
        case kDone: return 1;
        case kFailed: return 5;
        }
    }
}

// Adds received bytes and returns 0 for more, 1 for complete or 5 for failed. Bytes given after
// completion are ignored, and received_ counts raw bytes, framing included.
int HttpBrowseAnswer::Feed(const char *data, size_t length) {
    if (stage_ == kDone) return 1;
    if (stage_ == kFailed) return 5;
    received_ += length;
    pending_.append(data, length);
    int rc = Advance();
    // Makes the failure permanent, so later calls return 5 without parsing a stream whose position
    // is lost.
    if (rc == 5) stage_ = kFailed;
    return rc;
}

// Call when the peer closes the connection. This completes a body that runs to the close; in any
// other unfinished stage the answer was cut short and fails.
int HttpBrowseAnswer::Close() {
    if (stage_ == kDone) return 1;
    if (stage_ == kBody && !haveLength_) {
        stage_ = kDone;
        return 1;
    }
    stage_ = kFailed;
    return 5;
}

// ---- the XML answer ----

size_t XMLCheckPacket(const std::string &text, const char *element, bool prefix) {
    // In "<!DOCTYPE OrvexProtocol SYSTEM ...>" the first OrvexProtocol precedes SYSTEM, so
    // searching after SYSTEM skips it and lands on the root element.
    size_t system = text.find("SYSTEM");
    if (system == std::string::npos) return std::string::npos;
    size_t protocol = text.find("OrvexProtocol", system);
    if (protocol == std::string::npos) return std::string::npos;
    // A prefix search accepts longer names: "ResponseProtocol" also finds "<ResponseProtocolInfo".
    if (prefix) {
        std::string open = std::string("<") + element;
        return text.find(open, protocol);
    }
    return FindOpenTag(text, element, protocol);
}

// Maps an error name to its number, ignoring case. The name needs no terminator, since its length
// must equal the row's before any characters are compared. Unknown names give 48.
int XMLErorIdToBrError(const char *name, size_t length) {
    static const struct {
        const char *name;
        int code;
    } rows[] = {{"trserver-overloaded", 33}, {"version-mismatch", 50}, {"bad-request", 51},
                {"no-alt-address", 35},      {"parser-error", 52},     {"unspecified", 49},
                {"host-unreachable", 37},    {"failed-credentials", 51}};
    for (const auto &row : rows)
        if (std::strlen(row.name) == length && strncasecmp(row.name, name, length) == 0) return row.code;
    return 48;
}

// Returns 0 when the answer carries no readable error element. A numeric BrowserError takes
// precedence over a named ErrorId.
int XMLExtractError(const std::string &text) {
    size_t end = 0;
    std::string value;
    size_t tag = FindOpenTag(text, "BrowserError", 0);
    if (tag != std::string::npos && ElementText(text, tag, &value, &end)) {
        int code = 0, digits = 0;
        for (char c : value) {
            // Six hex digits at most keep the code within an int. A seventh digit or any other
            // character gives the general error 48.
            if (!std::isxdigit(static_cast<unsigned char>(c)) || ++digits > 6) return 48;
            char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            code = code * 16 + (l <= '9' ? l - '0' : l - 'a' + 10);
        }
        // The element was present, so an empty or zero value must still count as an error and not
        // be returned as 0. "2A" gives 42.
        return digits > 0 && code != 0 ? code : 48;
    }
    tag = FindOpenTag(text, "ErrorId", 0);
    if (tag != std::string::npos && ElementText(text, tag, &value, &end))
        return XMLErorIdToBrError(value.data(), value.size());
    return 0;
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and not "<". Returns false on a bad or
// unknown reference, in which case *out may hold part of the text.
bool unEscape(const std::string &in, std::string *out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out->push_back(in[i]);
            continue;
        }
        size_t semi = in.find(';', i);
        // A reference has at most 11 characters between '&' and ';', so a bare '&' followed by
        // ordinary text is refused.
        if (semi == std::string::npos || semi - i > 12) return false;
        std::string ref = in.substr(i + 1, semi - i - 1);
        if (ref == "amp") out->push_back('&');
        else if (ref == "lt") out->push_back('<');
        else if (ref == "gt") out->push_back('>');
        else if (ref == "quot") out->push_back('"');
        else if (ref == "apos") out->push_back('\'');
        else if (ref.size() >= 2 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            size_t k = hex ? 2 : 1;
            if (k >= ref.size()) return false;
            uint32_t cp = 0;
            for (; k < ref.size(); ++k) {
                unsigned char c = static_cast<unsigned char>(ref[k]);
                if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return false;
                int d = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                // Clamping keeps the next multiply within 32 bits however many digits follow, and
                // AppendUtf8 turns the value into U+FFFD.
                if (cp > 0x10FFFF) cp = 0x110000;   // stays out of range
            }
            AppendUtf8(cp, out);
        } else {
            return false;
        }
        // Moves to the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return true;
}

// Reads the server address from a protocol answer. On false, only versionMismatch may have been
// set; host, port and kind are filled in only once the whole address has been accepted.
bool ParseProtocolAnswer(const std::string &text, ProtocolAnswer *out) {
    *out = ProtocolAnswer{};
    size_t response = XMLCheckPacket(text, "ResponseProtocol", true);
    if (response == std::string::npos) {
        out->versionMismatch =
            text.find("version=") != std::string::npos && text.find("version-mismatch") != std::string::npos;
        return false;
    }
    size_t tag = FindOpenTag(text, "ServerAddress", response);
    if (tag == std::string::npos) return false;
    size_t gt = text.find('>', tag);
    if (gt == std::string::npos) return false;
    // Cutting out the opening tag keeps the attribute search from running into a later element.
    std::string open = text.substr(tag, gt - tag);
    size_t attr = open.find("addresstype=\"");
    if (attr == std::string::npos) return false;
    // 13 is the length of addresstype=" including the quote, so type points at the value. The
    // comparisons below test only its start, so "dot-port" counts as "dot".
    const char *type = open.c_str() + attr + 13;
    if (strncasecmp(type, "no-change", 9) == 0) {
        out->kind = AddressKind::NoChange;
        return true;
    }
    AddressKind kind;
    if (strncasecmp(type, "dot", 3) == 0) kind = AddressKind::Dotted;
    else if (strncasecmp(type, "dns", 3) == 0) kind = AddressKind::Dns;
    else return false;
    if (gt > 0 && text[gt - 1] == '/') return false;
    size_t a = gt + 1;
    while (a < text.size() && IsBlank(text[a])) ++a;
    size_t b = a;
    while (b < text.size() && !IsBlank(text[b]) && text[b] != '<') ++b;
    std::string address = text.substr(a, b - a);
    if (address.empty() || address.size() > 255) return false;
    size_t colon = address.rfind(':');
    uint16_t port = 80;
    if (colon != std::string::npos) {
        uint64_t n = 0;
        if (!ParseDecimal(address.substr(colon + 1), &n) || n > 65535) return false;
        port = n ? static_cast<uint16_t>(n) : 80;
        address.erase(colon);
    }
    if (address.empty()) return false;
    size_t dot = address.rfind('.');
    // A host whose last part starts with a digit is a dotted address.
    if (dot != std::string::npos && dot + 1 < address.size() &&
        std::isdigit(static_cast<unsigned char>(address[dot + 1])))
        kind = AddressKind::Dotted;
    out->kind = kind;
    out->host = address;
    out->port = port;
    return true;
}

// Fills names in document order and returns 0, or 1034 when the response element is missing or an
// item is malformed. A response without items is a success with an empty list. After 1034 the
// vector may hold the items read so far.
int CollectBrowseItems(const std::string &text, ListKind kind, std::vector<std::string> *names) {
    names->clear();
    const char *response = kind == ListKind::Servers ? "ResponseServerData"
                           : kind == ListKind::Apps  ? "ResponseAppData"
                           : kind == ListKind::FarmName ? "ResponseServerFarmData"
                                                        : "ResponseDiscSessionData";
    size_t at = XMLCheckPacket(text, response);
    if (at == std::string::npos) return 1034;
    const char *item = kind == ListKind::Servers ? "ServerName" : kind == ListKind::FarmName ? "ServerFarmName" : "AppData";
    for (;;) {
        // Starting one past the previous position steps over the '<' already handled, so each
        // round moves forward.
        size_t tag = FindOpenTag(text, item, at + 1);
        if (tag == std::string::npos) break;
        std::string raw, name;
        size_t end = 0;
        std::string prefix;
        if (kind == ListKind::Apps || kind == ListKind::DiscSessions) {
            size_t close = text.find("</AppData>", tag);
            // Bounds the lookups to the current AppData, so a missing field is reported instead of
            // being borrowed from the next item.
            size_t limit = close == std::string::npos ? text.size() : close;
            if (kind == ListKind::DiscSessions) {
                size_t type = FindOpenTag(text, "DataType", tag);
                if (type == std::string::npos || type > limit) return 1034;
                size_t value = text.find("value=\"", type);
                if (value == std::string::npos || value > limit) return 1034;
                // 7 is the length of value=" so this compares the attribute's content. The prefix
                // records the type in the name itself: an app session named Calc is listed as
                // "1:Calc".
                if (text.compare(value + 7, 3, "app") == 0) prefix = "1:";
                else if (text.compare(value + 7, 6, "server") == 0) prefix = "2:";
                else return 1034;
            }
            size_t in = FindOpenTag(text, "InName", tag);
            if (in == std::string::npos || in > limit) return 1034;
            if (!ElementText(text, in, &raw, &end)) return 1034;
            at = close == std::string::npos ? end : close;
        } else {
            if (!ElementText(text, tag, &raw, &end)) return 1034;
            at = end;
        }
        // Unescaping comes after the markup has been located, so an escaped '<' in a name cannot
        // be taken for a tag.
        if (!unEscape(raw, &name)) return 1034;
        names->push_back(prefix + name);
    }
    return 0;
}

} // namespace qz::browse
