// Feeds whatever a web server might answer to the agent's response parser
// and de-chunker, on a buffer of exactly the received bytes plus the one the
// client keeps for its terminating NUL.
#include "agent/http_client.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<char> buffer(data, data + size);
    buffer.push_back('\0');
    const int32_t n = static_cast<int32_t>(size);
    HttpParseResult r;
    Httpcb_ParseHttpData(buffer.data(), n, &r);
    if (std::memcmp(buffer.data(), data, size) != 0) std::abort(); // the parser must not change the data
    if (r.bodyOffset < 0 || r.bodyOffset > n) std::abort();
    if (std::strlen(r.errorText) > 256 || std::strlen(r.errorId) > 256) std::abort();
    if (r.headerComplete) {
        int32_t decoded = -1;
        Httpcb_ParseChunked(buffer.data(), r.bodyOffset, n, &decoded);
        if (decoded < 0 || decoded > n - r.bodyOffset) std::abort();
    }
    return 0;
}
