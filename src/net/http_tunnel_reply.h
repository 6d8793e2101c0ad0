// The head of a proxy's answer to CONNECT: status line and the headers the
// tunnel reads. Every copy from the proxy's text is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
    TUNNEL_HEAD_MAX = 8191,      // bytes of head read at most
    TUNNEL_TEXT_MAX = 255,       // status text, realm
    TUNNEL_SCHEMES_MAX = 256,    // the scheme list, each entry counted with its terminator
    TUNNEL_CHALLENGE_MAX = 8192, // an NTLM challenge token
};

struct TunnelReply {
    int status = -1;
    std::string statusText;               // from the code on
    std::string realm;                    // of a Basic challenge
    std::vector<std::string> schemes;     // offered, in order
    std::string ntlmChallenge;            // token after "NTLM", when one was sent
    bool authenticateSeen = false;
    int64_t contentLength = -1;
    bool keepAlive = false;               // Proxy-Connection or Connection: keep-alive
    bool close = false;                   // Connection: close
    bool chunked = false;
};

// Parses a head that ends with an empty line. 0, or 12 (proxy failed) for a
// missing or malformed status line.
int HttpTunnelParseHead(const char *head, size_t length, TunnelReply *out);
