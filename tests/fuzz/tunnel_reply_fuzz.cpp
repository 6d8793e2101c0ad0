// Feeds answer heads an HTTP proxy could send to CONNECT to the head parser,
// and checks that every text it keeps stays within its bound.
#include "net/http_tunnel_reply.h"
#include "net/proxy_auth.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > TUNNEL_HEAD_MAX) return 0;
    std::vector<char> head(data, data + size);
    TunnelReply reply;
    if (HttpTunnelParseHead(head.data(), head.size(), &reply) != 0) return 0;
    if (reply.status < 0 || reply.status > 999) std::abort();
    if (reply.statusText.size() > TUNNEL_TEXT_MAX || reply.realm.size() > TUNNEL_TEXT_MAX) std::abort();
    size_t bytes = 0;
    for (auto &s : reply.schemes) bytes += s.size() + 1;
    if (bytes > TUNNEL_SCHEMES_MAX) std::abort();
    if (reply.ntlmChallenge.size() > TUNNEL_CHALLENGE_MAX) std::abort();
    NegotiateAuthenticationMethods(&reply.schemes, G_pszPrefConst);
    uudecode(reply.ntlmChallenge);
    return 0;
}
