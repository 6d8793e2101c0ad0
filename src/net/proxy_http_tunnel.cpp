// The HTTP CONNECT tunnel: asks an HTTP proxy to connect onward,
// authenticates with Basic or NTLM when it demands it, and hands the
// connection back as a plain byte stream once the proxy answers 200.
//
// Credentials that a proxy accepted, or that the user typed for it, are kept
// for that proxy (host and port) only and tried first by its later tunnels.
#include "net/http_tunnel_reply.h"
#include "net/net_results.h"
#include "net/proxy_auth.h"
#include "net/proxy_impl.h"
#include "net/proxy_ntlm.h"
#include "net/socks_wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Largest refusal body, 1 MiB, that readReply reads and throws away to keep the connection usable.
// A longer one gives up the connection instead.
constexpr int64_t kDrainMax = 1 << 20;

// Lives for one HttpTunnelConnect call and outlasts the reconnects inside it. An empty schemes
// list means the proxy has not yet asked for authentication; closed tells the loop to connect anew
// before the next request.
struct AuthState {
    bool ntlmActive = false;
    bool base64 = false;
    bool credentialsSent = false;
    std::string statusText;
    std::string realm;
    std::vector<std::string> schemes;
    std::string ntlmChallenge;
    bool keepAlive = false;
    bool askKeepAlive = false;
    bool authRequired = false;
    bool closed = false;
    bool basicChosen = false;
    int lastStatus = -1;
    bool roundDone = false;   // the last request answered an NTLM challenge
};

void InitAuthorizationHeader(AuthState *st) { *st = AuthState{}; }

// Ends an NTLM handshake but keeps schemes, realm and basicChosen, so the next request carries an
// authorization line at once and NTLM starts over with its first message.
void DoneAuthorization(AuthState *st) {
    st->ntlmActive = false;
    st->base64 = false;
    st->ntlmChallenge.clear();
}

bool AuthInit(AuthState *st) {
    if (SSLload() != 0) return false;
    st->ntlmActive = true;
    st->base64 = true;
    return true;
}

// The NTLM message for this round, base64; false when it cannot be built.
bool AuthConverse(AuthState *st, const std::string &userText, const std::string &password, std::string *out) {
    std::vector<uint8_t> challenge;
    if (st->base64 && !st->ntlmChallenge.empty()) {
        challenge = uudecode(st->ntlmChallenge);
        // A challenge that was present but decodes to nothing ends the attempt; treating it as
        // absent would send a first message again.
        if (challenge.empty()) return false;
    }
    std::string user, domain;
    if (!userText.empty() && CrackUserAndDomain(userText, &user, &domain) != 0) {
        errno = EINVAL;
        return false;
    }
    NtlmChallenge parsed;
    std::vector<uint8_t> message;
    // The answering message needs a decoded challenge, a user, a password and a valid type 2
    // message. If one of them is missing, the opening message is sent instead.
    if (!challenge.empty() && !user.empty() && !password.empty() &&
        CheckType2Msg(challenge.data(), challenge.size(), &parsed)) {
        if (!WriteType3Msg(parsed, user, domain, password, &message)) return false;
        st->roundDone = true;
    } else {
        // With a challenge in hand but no usable credentials the round still counts as done, so
        // the caller's try counter moves on and reaches the prompt.
        if (!challenge.empty()) st->roundDone = true;
        message = WriteType1Msg();
    }
    *out = uuencode(message.data(), message.size());
    return true;
}

// Adds the authorization line: 0, or 13 / 22 / 11 when none can be built.
int AddAuthorizationHeader(AuthState *st, std::string *request, const std::string &user, const std::string &password) {
    st->roundDone = false;
    // The first request goes out bare, even when credentials are known; they are added once a 401
    // or 407 has named the schemes.
    if (st->schemes.empty()) return 0;
    if (st->basicChosen) {
        std::string pair = user + ":" + password;
        *request += "Proxy-Authorization: Basic " +
                    uuencode(reinterpret_cast<const uint8_t *>(pair.data()), pair.size()) + "\r\n";
        // Writing through a volatile pointer keeps the compiler from dropping the wipe as dead
        // stores. The encoded form in the request is wiped by HttpTunnelConnect after sending.
        volatile char *p = pair.data();
        for (size_t i = 0; i < pair.size(); ++i) p[i] = 0;
        st->credentialsSent = true;
        st->keepAlive = false;
        st->closed = true;
        return 0;
    }
    if (st->ntlmActive) {
        // The proxy answered the previous NTLM message without a challenge, so there is nothing to
        // continue from; the tunnel fails with 13.
        if (st->ntlmChallenge.empty()) return EACCES;
    } else if (!AuthInit(st)) {
        return PROXYRES_AUTH_FAILED;
    }
    std::string token;
    // EINVAL stands for a malformed domain and user and reaches the caller as 22; other failures
    // become the authentication error.
    if (!AuthConverse(st, user, password, &token)) return errno == EINVAL ? EINVAL : PROXYRES_AUTH_FAILED;
    *request += "Proxy-Authorization: NTLM " + token + "\r\n";
    st->credentialsSent = true;
    return 0;
}

// Reads the head byte by byte so that nothing after it (the tunnel's first
// bytes) is taken; then drops a body of known length. 0 or an error number.
int readReply(ProxySocket *s, AuthState *st) {
    std::string head;
    int timeout = ProxyAnswerTimeout(s);
    for (;;) {
        char c;
        if (ProxyRecvExact(s->current, &c, 1, timeout) != 0) {
            st->closed = true;
            return PROXYERR_PROXY_FAILED;
        }
        head += c;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
        // Tested after the blank line check, so a head of exactly this many bytes that ends
        // properly is still accepted.
        if (head.size() >= TUNNEL_HEAD_MAX) {
            st->closed = true;
            return PROXYERR_PROXY_FAILED;
        }
    }
    TunnelReply reply;
    if (HttpTunnelParseHead(head.data(), head.size(), &reply) != PROXYRES_OK) {
        st->closed = true;
        return PROXYERR_PROXY_FAILED;
    }
    st->lastStatus = reply.status;
    // A 401 is handled exactly like a 407.
    st->authRequired = reply.status == 401 || reply.status == 407;
    if (reply.status != 200 && !st->authRequired) st->statusText = reply.statusText;
    st->keepAlive = reply.keepAlive && !reply.close;
    // During a handshake only the challenge is taken from the reply. The offers and the chosen
    // scheme stay as negotiated, which DoneAuthorization relies on for a restart.
    if (st->ntlmActive) {
        st->ntlmChallenge = reply.ntlmChallenge;
    } else if (st->authRequired) {
        // A refusal without offers (a wrong password) keeps the offers made before.
        if (!reply.schemes.empty()) st->schemes = reply.schemes;
        if (!reply.realm.empty()) st->realm = reply.realm;
        if (!NegotiateAuthenticationMethods(&st->schemes, G_pszPrefConst)) return EACCES;
        // The first entry left after negotiation decides. Only the first five letters are
        // compared, in either case, so parameters after the name do not matter; anything else is
        // carried on as NTLM.
        st->basicChosen = strncasecmp(st->schemes.front().c_str(), "Basic", 5) == 0;
    }
    // Must come before the draining below: after a 200 the following bytes belong to the tunnel,
    // whatever length the head announced.
    if (reply.status == 200) return 0;
    if (reply.contentLength >= 0 && reply.contentLength <= kDrainMax) {
        char sink[4096];
        int64_t left = reply.contentLength;
        // The body has to go completely, or the next reply's head would start in the middle of it.
        // A body of 10000 bytes is read as 4096, 4096 and 1808.
        while (left > 0) {
            size_t n = left > static_cast<int64_t>(sizeof sink) ? sizeof sink : static_cast<size_t>(left);
            if (ProxyRecvExact(s->current, sink, n, timeout) != 0) {
                st->closed = true;
                return PROXYERR_PROXY_FAILED;
            }
            left -= static_cast<int64_t>(n);
        }
    } else {
        // A body of unknown length cannot be skipped: the connection is done.
        st->keepAlive = false;
    }
    return 0;
}

// The fresh descriptor takes over the caller's handle number, so the caller notices nothing; the
// old connection is dropped by that.
int reconnect(ProxySocket *s, ProxyDesc *p) {
    if (ProxySocketReallocDownstreamSocket(s) != 0) return -1;
    return ProxyConnectHelper(s, p->host, p->port);
}

} // namespace

// Each turn sends one CONNECT and reads one reply. A typical NTLM run takes three: a bare request
// answered 407 with the offers, the opening message answered 407 with a challenge, then the answer
// to it and a 200.
int HttpTunnelConnect(ProxyDesc *p, ProxySocket *s, const std::string &host, uint16_t port) {
    if (!SocksNameIsSendable(host)) return ProxyFail(PROXYERR_PROTOCOL_ERROR);
    AuthState st;
    InitAuthorizationHeader(&st);
    std::string user, password;
    // Credentials kept for this proxy win over those of the entry, which serve only when none are
    // kept.
    if (!ProxyRecallCredentials(p->host, p->port, &user, &password)) {
        user = p->userName ? p->userName : "";
        password = p->password ? p->password : "";
    }
    int tryCounter = 0;
    for (;;) {
        if (st.closed) {
            if (reconnect(s, p) != 0) return ProxyFail(PROXYERR_INTERNAL_ERROR);
            st.closed = false;
        }
        std::string target = host + ":" + std::to_string(port);
        std::string request = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\nAccept:*/*\r\n";
        // Sent only after a first demand for authentication; the NTLM rounds after it need to stay
        // on one connection.
        if (st.askKeepAlive) request += "Connection: Keep-Alive\r\n";
        int added = AddAuthorizationHeader(&st, &request, user, password);
        if (added != 0) return ProxyFail(added == EACCES || added == EINVAL ? added : PROXYERR_AUTH_FAILED);
        request += "\r\n";
        int sent = ProxySendAll(s->current, request.data(), request.size(), ProxyAnswerTimeout(s));
        // Done before the result is looked at, so the credentials are wiped from the request on a
        // failed send too.
        volatile char *wipe = request.data();
        for (size_t i = 0; i < request.size(); ++i) wipe[i] = 0;
        if (sent != 0) return ProxyFail(errno);

        int read = readReply(s, &st);
        if (read != 0) return ProxyFail(read);

        if (!st.authRequired) {
            // Any answer but 401 and 407 gets here, so the credentials are kept even when the
            // proxy then refuses the destination with 403.
            if (!user.empty()) ProxyRememberCredentials(p->host, p->port, user.c_str(), password.c_str());
            if (st.lastStatus == 200) return 0;
            if (st.lastStatus == 403 || st.lastStatus == 502) return ProxyFail(PROXYERR_PROXY_REFUSED);
            return ProxyFail(PROXYERR_PROXY_FAILED);
        }
        // Every Basic attempt goes on a connection of its own.
        if (!st.keepAlive || st.basicChosen) st.closed = true;
        // One attempt has run its course. The first (t = 0) retries silently with the known
        // credentials; t = 1, 2 and 3 prompt before retrying, and t = 4 gives up.
        if (st.basicChosen || (st.ntlmActive && (!st.keepAlive || st.roundDone))) {
            int t = tryCounter++;
            // With no user name the step t = 1 is skipped: t becomes 2 and the counter 3, which
            // leaves two prompts instead of three.
            if (t == 1 && user.empty()) {
                t = 2;
                tryCounter = 3;
            }
            if (t > 3) return ProxyFail(PROXYERR_AUTH_FAILED);
            if (t > 0) {
                if (ProxyGetUserNameAndPassword(p, st.basicChosen ? st.realm.c_str() : "") != 0)
                    return ProxyFail(PROXYERR_AUTH_FAILED);
                // The prompt stores its answers in the entry and leaves out empty ones, so both
                // values are read back from there.
                user = p->userName ? p->userName : "";
                password = p->password ? p->password : "";
            }
            st.askKeepAlive = true;
            DoneAuthorization(&st);
            continue;
        }
        // Reached when the offers were just learned or a challenge waits for its answer; neither
        // uses up a try.
        st.askKeepAlive = true;
    }
}

namespace {

// The table is static and shared, so there is nothing to free for a single socket.
void release(ProxySocketImplTable *) {}

int attach(ProxySocketImplTable *, ProxyDesc *p, ProxySocket *s) {
    // Written into the entry itself, because reconnecting and the credential store use the same
    // port later.
    if (!p->port) p->port = 8080;
    return ProxyConnectHelper(s, p->host, p->port);
}

int connectTunnel(ProxySocketImplTable *, ProxyDesc *p, ProxySocket *s, const sockaddr *address, int length) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return ProxyFail(EAFNOSUPPORT);
    const auto *to = reinterpret_cast<const sockaddr_in *>(address);
    std::string name;
    // A fake address means nothing to the proxy, so its name is sent and the proxy resolves it.
    // Other addresses go out as dotted quads.
    if (const char *fake = ProxyFakeName(to->sin_addr.s_addr)) {
        name = fake;
    } else {
        char dotted[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &to->sin_addr, dotted, sizeof dotted);
        name = dotted;
    }
    return HttpTunnelConnect(p, s, name, ntohs(to->sin_port));
}

int bindPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const sockaddr *address, int length) {
    return ::bind(s->current, address, static_cast<socklen_t>(length));
}
int sendPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, const void *data, int length, int flags) {
    if (length < 0) return ProxyFail(EINVAL);
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a signal
    // that could end the process.
    return static_cast<int>(::send(s->current, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}
int recvPlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s, void *buffer, int size, int flags) {
    if (size < 0) return ProxyFail(EINVAL);
    return static_cast<int>(::recv(s->current, buffer, static_cast<size_t>(size), flags));
}
int closePlain(ProxySocketImplTable *, ProxyDesc *, ProxySocket *s) { return ::close(s->current); }

// One table serves all tunnel sockets, so it must hold no per-socket state. The entries are
// positional; the nulls are instance, sendto and recvfrom.
ProxySocketImplTable g_tunnel = {nullptr,   "HTTP/SSL/TLS Tunnel", release,   attach,  connectTunnel, bindPlain,
                                 sendPlain, nullptr,               recvPlain, nullptr, closePlain};

} // namespace

// Null for datagram sockets makes ProxySocketAttach fail, and the walk then moves on to the next
// candidate.
ProxySocketImplTable *ProxyTunnelSocketImpl(int socketType) { return socketType == SOCK_STREAM ? &g_tunnel : nullptr; }

// Nothing to drop here: the accepted credentials are cleared by ProxyForgetAllCredentials.
void ProxyTunnelReset() {}
