// Feeds whatever a browse server might answer to the HTTP browse module's
// answer reader, in pieces whose sizes come from the input, then hands the
// body to the XML side (protocol answer, error element, both list kinds).
#include "browse/http_browse_wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qz::browse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    HttpBrowseAnswer answer;
    int rc = 0;
    for (size_t at = 0; at < length && rc == 0; at += piece)
        rc = answer.Feed(text + at, at + piece <= length ? piece : length - at);
    if (rc == 0) rc = answer.Close();
    if (rc != 1 && rc != 5) std::abort();
    if (answer.Body().size() > kBrowseBodyLimit) std::abort();
    // The XML side sees any text, the whole input as well as the body.
    for (const std::string &body : {answer.Body(), std::string(text, length)}) {
        ProtocolAnswer protocol;
        if (ParseProtocolAnswer(body, &protocol) && protocol.kind != AddressKind::NoChange && protocol.host.empty())
            std::abort();
        int error = XMLExtractError(body);
        if (error < 0) std::abort();
        std::vector<std::string> names;
        for (ListKind kind : {ListKind::Servers, ListKind::Apps, ListKind::DiscSessions}) {
            int collected = CollectBrowseItems(body, kind, &names);
            if (collected != 0 && collected != 1034) std::abort();
            size_t total = 0;
            for (const std::string &n : names) total += n.size();
            if (total > body.size() * 4) std::abort();   // a reference never grows past four bytes
        }
    }
    return 0;
}
