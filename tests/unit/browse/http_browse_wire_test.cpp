// The HTTP browse module's wire: request documents as the server expects
// them byte for byte, the answer's framing in every form and over its
// limits, the XML elements and references.
#include "browse/http_browse_wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qz::browse;

namespace {

// The prolog serves both directions. The expected request documents begin with it, and the parsers
// refuse an answer that lacks its DOCTYPE line, so the made-up answers below carry it too unless
// its absence is the case under test.
const std::string kProlog = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE OrvexProtocol SYSTEM \"Orvex.dtd\">\r\n";

// Feeds the text in pieces of the given size: the reader's last answer.
int FeedInPieces(HttpBrowseAnswer *answer, const std::string &text, size_t piece) {
    // Feed returns 0 while it wants more bytes, 1 when the answer is complete and 5 when it is
    // refused. The loop stops at the first nonzero result, so bytes behind a finished or refused
    // answer are not offered. The piece must be at least 1, or the position would not advance.
    int rc = 0;
    for (size_t at = 0; at < text.size() && rc == 0; at += piece) rc = answer->Feed(text.data() + at, std::min(piece, text.size() - at));
    return rc;
}

// Wraps the body in a complete chunked answer. Chunk sizes are written in hexadecimal, so a full
// piece of 100 bytes is announced as "64", and substr clips the last chunk to what is left. A size
// of zero would loop without end, and an empty body gives just the closing "0" chunk.
std::string Chunked(const std::string &body, size_t size) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += size) {
        std::string piece = body.substr(at, size);
        char line[16];
        std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
        out += line + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

TEST(HttpBrowseWire, DocumentsAreByteExact) {
    EXPECT_EQ(BuildBrowseDocument(HttpDocument::ProtocolDotted, "1.1", nullptr),
              kProlog + "<OrvexProtocol version=\"1.1\"><RequestProtocolInfo><ServerAddress addresstype=\"dot-port\" "
                        "/></RequestProtocolInfo></OrvexProtocol>\r\n");
    EXPECT_EQ(BuildBrowseDocument(HttpDocument::Apps, "1", nullptr),
              kProlog + "<OrvexProtocol version=\"1\"><RequestAppData><Scope traverse=\"onelevel\" />\r\n<ServerType>"
                        "all</ServerType><ClientType>yra30</ClientType>\r\n</RequestAppData></OrvexProtocol>\r\n");
    // The client name is escaped as it goes in. The space becomes a numeric reference as well, so
    // "a<b> c" turns into "a&lt;b&gt;&#32;c".
    EXPECT_EQ(BuildBrowseDocument(HttpDocument::DiscSessions, "1.1", "a<b> c"),
              kProlog + "<OrvexProtocol version=\"1.1\"><RequestDiscSessionData><Scope traverse=\"onelevel\" />\r\n"
                        "<ClientName>a&lt;b&gt;&#32;c</ClientName></RequestDiscSessionData></OrvexProtocol>\r\n");
    std::string doc = BuildBrowseDocument(HttpDocument::Servers, "1.1", nullptr);
    // Content-Length has to count the bytes of the document alone, so the expected text takes it
    // from doc.size(). A fixed number here would break with any change to the document.
    EXPECT_EQ(BuildBrowseRequest("10.0.0.1:80", doc),
              "POST /scripts/WLmBr.dll HTTP/1.1\r\nContent-type: text/xml\r\nHost: 10.0.0.1:80\r\nContent-Length: " +
                  std::to_string(doc.size()) + "\r\nConnection: Keep-Alive\r\n\r\n" + doc);
    EXPECT_EQ(XMLEscape("&'\"<>\t"), "&amp;&apos;&quot;&lt;&gt;&#9;");
}

TEST(HttpBrowseWire, FramingsGiveTheSameBody) {
    const std::string body = kProlog + "<OrvexProtocol><ResponseServerData><ServerName>x</ServerName>"
                                       "</ResponseServerData></OrvexProtocol>";
    // Four framings of one body. The third puts an interim 100 answer in front and spells the
    // header name in lower case. The fourth names a "Transfer-Coding" header with an arbitrary
    // value and must still be read as chunked; its substr drops the header that Chunked wrote,
    // with 4 more to skip the blank line.
    const std::string forms[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        Chunked(body, 7),
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body,
        "HTTP/1.1 200 OK\r\nTransfer-Coding: whatever\r\n\r\n" +
            Chunked(body, 100).substr(Chunked(body, 100).find("\r\n\r\n") + 4),
    };
    for (const std::string &form : forms) {
        // One byte at a time splits every CRLF, header name and chunk size across calls, so the
        // reader has to keep its place between them. With 4096 the whole answer arrives in a
        // single call.
        for (size_t piece : {size_t(1), size_t(5), size_t(4096)}) {
            HttpBrowseAnswer answer;
            ASSERT_EQ(FeedInPieces(&answer, form, piece), 1) << form;
            EXPECT_EQ(answer.Body(), body);
        }
    }
    // A body without a length runs to the close.
    HttpBrowseAnswer toClose;
    // Feed still answers 0 although the whole body has arrived, because nothing in the header says
    // where it ends. Close turns that into 1, and with the connection used up as the end mark it
    // cannot be kept alive.
    EXPECT_EQ(FeedInPieces(&toClose, "HTTP/1.0 200 OK\r\n\r\n" + body, 3), 0);
    EXPECT_EQ(toClose.Close(), 1);
    EXPECT_EQ(toClose.Body(), body);
    EXPECT_FALSE(toClose.KeepAlive());
}

TEST(HttpBrowseWire, RefusedAndOverLimitAnswers) {
    // Each text has to be refused by Feed itself, without waiting for the close. The cases cover
    // the status line, a length that is not a number, overflows, exceeds the limit or contradicts
    // an earlier one, broken chunk sizes and chunk ends, a header line of 20000 bytes without an
    // end, and five interim answers in a row.
    const std::string bad[] = {
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX",
        std::string("HTTP/1.1 200 OK\r\n") + std::string(20000, 'h'),
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
    };
    for (const std::string &text : bad) {
        HttpBrowseAnswer answer;
        EXPECT_EQ(FeedInPieces(&answer, text, 64), 5) << text.substr(0, 80);
    }
    // With 3 of 10 announced bytes the answer is merely unfinished, so Feed reports 0. The close
    // then makes it a failure, unlike a body that had no length.
    HttpBrowseAnswer cut;
    EXPECT_EQ(FeedInPieces(&cut, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 64), 0);
    EXPECT_EQ(cut.Close(), 5);
    // A chunked body that grows past the limit stops at the limit.
    HttpBrowseAnswer endless;
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    int rc = endless.Feed(head.data(), head.size());
    // The size line is hexadecimal: "10000" announces 0x10000, that is 65536 bytes. Up to 200 such
    // chunks offer 13107200 bytes, so kBrowseBodyLimit has to stay below that for the loop to end
    // with 5.
    std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    for (int i = 0; i < 200 && rc == 0; ++i) rc = endless.Feed(chunk.data(), chunk.size());
    EXPECT_EQ(rc, 5);
    EXPECT_LE(endless.Body().size(), size_t(kBrowseBodyLimit));
}

TEST(HttpBrowseWire, ProtocolAnswers) {
    // One object takes the results of all the cases, so each successful parse has to overwrite
    // what the one before it left.
    ProtocolAnswer a;
    auto doc = [](const std::string &inner) {
        return kProlog + "<OrvexProtocol version=\"1.1\"><ResponseProtocolInfo>" + inner +
               "</ResponseProtocolInfo></OrvexProtocol>";
    };
    ASSERT_TRUE(ParseProtocolAnswer(doc("<ServerAddress addresstype=\"no-change\" />"), &a));
    EXPECT_EQ(a.kind, AddressKind::NoChange);
    ASSERT_TRUE(ParseProtocolAnswer(doc("<ServerAddress addresstype=\"dot-port\">10.1.2.3:8080</ServerAddress>"), &a));
    EXPECT_EQ(a.kind, AddressKind::Dotted);
    EXPECT_EQ(a.host, "10.1.2.3");
    EXPECT_EQ(a.port, 8080);
    // The address type is matched without regard to case, blanks around the name are dropped, and
    // a missing port becomes 80.
    ASSERT_TRUE(ParseProtocolAnswer(doc("<ServerAddress addresstype=\"DNS\"> farm.example </ServerAddress>"), &a));
    EXPECT_EQ(a.kind, AddressKind::Dns);
    EXPECT_EQ(a.host, "farm.example");
    EXPECT_EQ(a.port, 80);
    // A name whose last part starts with a digit is taken as dotted.
    ASSERT_TRUE(ParseProtocolAnswer(doc("<ServerAddress addresstype=\"dns\">host.1:0</ServerAddress>"), &a));
    // The last part of "host.1" is "1", so the dns type in the answer is overruled. Port 0 is
    // treated like a missing one and becomes 80.
    EXPECT_EQ(a.kind, AddressKind::Dotted);
    EXPECT_EQ(a.port, 80);
    EXPECT_FALSE(ParseProtocolAnswer(doc("<ServerAddress addresstype=\"dot\">h:70000</ServerAddress>"), &a));
    EXPECT_FALSE(ParseProtocolAnswer("<OrvexProtocol><ResponseProtocolInfo><ServerAddress addresstype=\"no-change\" "
                                     "/></ResponseProtocolInfo></OrvexProtocol>",
                                     &a));   // no DOCTYPE line
    EXPECT_FALSE(ParseProtocolAnswer(kProlog + "<OrvexProtocol version=\"1.1\"><ErrorId>version-mismatch</ErrorId>"
                                               "</OrvexProtocol>",
                                     &a));
    // The parse fails and still sets this flag, so a caller has to look at it after a false result
    // to tell a version mismatch from an unreadable answer.
    EXPECT_TRUE(a.versionMismatch);
}

TEST(HttpBrowseWire, ListsAndReferences) {
    std::vector<std::string> names;
    std::string servers = kProlog + "<OrvexProtocol><ResponseServerData><ServerName> &#65;&#x42;&amp;&lt;x&gt; "
                                    "</ServerName><ServerName>S&#xe9;r&#8364;</ServerName><ServerName>&#0;"
                                    "</ServerName></ResponseServerData></OrvexProtocol>";
    ASSERT_EQ(CollectBrowseItems(servers, ListKind::Servers, &names), 0);
    // References may be decimal or hexadecimal and come out as UTF-8: &#xe9; gives C3 A9 and
    // &#8364; (U+20AC) gives E2 82 AC. &#0; becomes U+FFFD, since a zero byte would end the name
    // early. Blanks around a name are trimmed.
    EXPECT_EQ(names, (std::vector<std::string>{"AB&<x>", "S\xc3\xa9r\xe2\x82\xac", "\xef\xbf\xbd"}));
    // "AppData" inside "ResponseAppData" and "</AppData>" are not items.
    std::string apps = kProlog + "<OrvexProtocol><ResponseAppData><AppData><InName>One</InName></AppData>"
                                 "<AppData attr=\"1\"><InName>Two</InName></AppData></ResponseAppData></OrvexProtocol>";
    ASSERT_EQ(CollectBrowseItems(apps, ListKind::Apps, &names), 0);
    // The names of the list before are gone, so a call replaces the vector's contents instead of
    // adding to them.
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
    std::string sessions = kProlog + "<OrvexProtocol><ResponseDiscSessionData><AppData><DataType value=\"app\" />"
                                     "<InName>A</InName></AppData><AppData><DataType value=\"server\" /><InName>B"
                                     "</InName></AppData></ResponseDiscSessionData></OrvexProtocol>";
    ASSERT_EQ(CollectBrowseItems(sessions, ListKind::DiscSessions, &names), 0);
    // The number in front keeps the session's type: 1 for "app" and 2 for "server".
    EXPECT_EQ(names, (std::vector<std::string>{"1:A", "2:B"}));
    const std::string malformed[] = {
        kProlog + "<OrvexProtocol><ResponseServerData><ServerName>a<b>x</b></ServerName></ResponseServerData>",
        kProlog + "<OrvexProtocol><ResponseServerData><ServerName>&bogus;</ServerName></ResponseServerData>",
        kProlog + "<OrvexProtocol><ResponseServerData><ServerName>&#xZZ;</ServerName></ResponseServerData>",
        kProlog + "<OrvexProtocol><ResponseServerData><ServerName>cut",
        kProlog + "<OrvexProtocol><ResponseAppData>",
        "<OrvexProtocol><ResponseServerData></ResponseServerData></OrvexProtocol>",
    };
    // The case with ResponseAppData is a list of another kind than the one asked for, which counts
    // as malformed too.
    for (const std::string &text : malformed)
        EXPECT_EQ(CollectBrowseItems(text, ListKind::Servers, &names), 1034) << text;
    // An empty list is a success, and the missing end of the outer element is tolerated. The first
    // three malformed texts lack that end too, so it is their names that get them refused.
    EXPECT_EQ(CollectBrowseItems(kProlog + "<OrvexProtocol><ResponseServerData></ResponseServerData>", ListKind::Servers,
                                 &names),
              0);
    EXPECT_TRUE(names.empty());
}

TEST(HttpBrowseWire, ErrorElements) {
    // The number in BrowserError is hexadecimal, so "1a" is 26. ErrorId holds a name instead; an
    // unknown one gives 48, and a text with neither element gives 0.
    EXPECT_EQ(XMLExtractError("<OrvexProtocol><BrowserError>1a</BrowserError></OrvexProtocol>"), 26);
    EXPECT_EQ(XMLExtractError("<OrvexProtocol><ErrorId>Failed-Credentials</ErrorId></OrvexProtocol>"), 51);
    EXPECT_EQ(XMLExtractError("<OrvexProtocol><ErrorId>trserver-overloaded</ErrorId></OrvexProtocol>"), 33);
    EXPECT_EQ(XMLExtractError("<OrvexProtocol><ErrorId>what</ErrorId></OrvexProtocol>"), 48);
    EXPECT_EQ(XMLExtractError("<OrvexProtocol><ResponseServerData/></OrvexProtocol>"), 0);
    const struct {
        const char *name;
        int code;
    } rows[] = {{"version-mismatch", 50}, {"bad-request", 51},   {"no-alt-address", 35},
                {"parser-error", 52},     {"unspecified", 49},   {"host-unreachable", 37}};
    for (const auto &row : rows) EXPECT_EQ(XMLErorIdToBrError(row.name, std::strlen(row.name)), row.code);
}
