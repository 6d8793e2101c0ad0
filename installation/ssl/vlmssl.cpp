// libvlmssl.so: the suite's SSL library, over OpenSSL's libssl. It fills the
// slot table of common/ssl_library.h and moves bytes only through the data
// functions the caller hands in, so the program decides how it waits.
//
// Verification fails closed: a connection needs an expected name and at least
// one trust anchor from the key store (<dir>/cacerts/*.pem|*.crt), and every
// certificate failure has a result of its own.
#include "common/ssl_library.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Runs TLS client sessions between two memory BIOs and hands the work out as a table of function
// pointers. The key store must be loaded before the first handshake, and a policy attached to its
// context before that too, because Prepare then builds the engine from both. From there each
// operation has the same shape: an OpenSSL call, Flush to pass on what it wrote, Pull when it
// wants more input. Failures become numeric results, with explanatory texts held in one
// process-wide list. Anchors, CRLs and the start count are likewise shared by all contexts.
#define VLMSSL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The largest plaintext a TLS record can carry, so one SSL_read never returns more than a buffer
// of this size holds.
constexpr int kRecord = 16384;
constexpr size_t kSourceCap = 16u << 20;

// A trusted certificate and the two names a policy can select it by. Certificates from one bundle
// share the same file value. The pointer is a plain one: copying an Anchor takes no new reference,
// and FreeStore releases each certificate once.
struct Anchor {
    std::string file;   // base name without the extension
    std::string cn;     // subject common name
    X509 *cert;
};

// The settings a caller collects before connecting. AttachPolicy copies them, so one policy can
// serve several contexts, and a later change to it does not reach those already attached.
struct Policy {
    std::vector<std::string> caNames;   // empty: every anchor of the key store
    std::string name;
    bool haveName = false;
    int ciphers = 2;                    // 0 COM, 1 GOV, 2 ALL
    int protocol = 3;
    int revocation = 0;
};

// One connection. It starts without an engine; ssl stays null until Prepare gets that far, and the
// slots use that to tell whether a session exists. After SSL_set_bio both BIOs belong to ssl and
// must not be freed on their own.
struct Context {
    Policy policy;
    bool attached = false;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    BIO *in = nullptr;    // network bytes for the engine
    BIO *out = nullptr;   // engine bytes for the network
    std::string plain;    // decrypted bytes read ahead during the relay exchange
    uint32_t targetAddress = 0;
    uint16_t targetPort = 0;
};

int g_started = 0;
bool g_keyStoreOpen = false;
std::string g_keyStore;
std::vector<Anchor> g_anchors;
std::vector<X509_CRL *> g_crls;
SslCredentialsFn g_credentials = nullptr;
SslHostLookupFn g_lookup = nullptr;
// Texts of the latest failure that set any, whichever context it came from. A success does not
// clear them, so they mean something only right after a failing call.
std::vector<std::string> g_details;

void SetDetails(std::initializer_list<std::string> texts) {
    g_details.assign(texts.begin(), texts.end());
    if (g_details.size() > 4) g_details.resize(4);
}

bool EndsWithNoCase(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    // The size test comes first, so the pointer to the tail cannot fall before the start of a
    // short string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Gives an empty string when the subject has no common name, since the buffer starts empty and is
// then left alone. Longer names are cut to 255 characters.
std::string SubjectCN(X509 *cert) {
    char buffer[256] = "";
    X509_NAME *name = X509_get_subject_name(cert);
    if (name) X509_NAME_get_text_by_NID(name, NID_commonName, buffer, sizeof buffer);
    return buffer;
}

// Every certificate of a PEM bundle, under the file's base name.
void LoadBundle(const std::string &path, const std::string &base) {
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return;
    while (X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) g_anchors.push_back({base, SubjectCN(cert), cert});
    std::fclose(f);
    // Reading stops when PEM_read_X509 finds no further certificate, which leaves an error queued.
    // Failure looks at the last queued error, so a leftover here could be taken for the cause of a
    // later connection failure.
    ERR_clear_error();
}

void LoadCrls(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return;
    while (X509_CRL *crl = PEM_read_X509_CRL(f, nullptr, nullptr, nullptr)) g_crls.push_back(crl);
    std::fclose(f);
    ERR_clear_error();
}

// Collects the names before calling fn, so the directory is already closed while files are being
// loaded. A directory that cannot be opened counts as empty.
void ForEachFile(const std::string &dir, void (*fn)(const std::string &, const std::string &)) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        if (!EndsWithNoCase(n, ".pem") && !EndsWithNoCase(n, ".crt")) continue;
        // Both accepted suffixes are four characters long, so cutting four gives the base name:
        // "root.pem" is passed on as "root".
        fn(dir + "/" + n, n.substr(0, n.size() - 4));
    }
}

// Contexts already prepared keep working after this, because each X509_STORE took its own
// references to the certificates and CRLs. It also clears the open flag, which lets OpenKeyStore
// load again.
void FreeStore() {
    for (Anchor &a : g_anchors) X509_free(a.cert);
    g_anchors.clear();
    for (X509_CRL *c : g_crls) X509_CRL_free(c);
    g_crls.clear();
    g_keyStoreOpen = false;
}

// The key store goes with the image: static destructors would otherwise drop
// the list and leave its certificates behind.
struct StoreKeeper {
    // Depends on g_storeKeeper being defined after g_anchors and g_crls: statics of one file are
    // destroyed in reverse order, so both lists still exist when this runs.
    ~StoreKeeper() { FreeStore(); }
} g_storeKeeper;

// An anchor matches by file name without regard to case, or by common name exactly. Prepare and
// TrustedCAs both ask here, so what TrustedCAs reports as found is what Prepare will load.
bool Selected(const Policy &p, const Anchor &a) {
    if (p.caNames.empty()) return true;
    for (const std::string &n : p.caNames)
        if (strcasecmp(n.c_str(), a.file.c_str()) == 0 || n == a.cn) return true;
    return false;
}

bool IsDotted(const std::string &name) {
    in_addr a{};
    return inet_pton(AF_INET, name.c_str(), &a) == 1;
}

// Turns OpenSSL's verification codes into the suite's result numbers. A wrong host name and a
// wrong IP address share 59; a revoked certificate gives 51, the same number MapAlert uses when
// the peer reports a revocation. Codes not listed give 3.
int MapVerify(long v) {
    switch (v) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return 60;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return 61;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return 62;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return 63;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return 64;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return 65;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return 66;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD: return 67;
    case X509_V_ERR_CERT_NOT_YET_VALID: return 68;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return 69;
    case X509_V_ERR_CERT_HAS_EXPIRED: return 70;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return 59;
    case X509_V_ERR_CERT_REVOKED: return 51;
    case X509_V_ERR_UNABLE_TO_GET_CRL: return 78;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL: return 79;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return 80;
    case X509_V_ERR_INVALID_PURPOSE: return 81;
    case X509_V_ERR_INVALID_CA: return 83;
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN: return 84;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION: return 85;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION: return 86;
    case X509_V_ERR_CERT_CHAIN_TOO_LONG: return 88;
    default: return 3;
    }
}

int MapAlert(int alert) {
    switch (alert) {
    case SSL_AD_CLOSE_NOTIFY: return 43;
    case SSL_AD_UNEXPECTED_MESSAGE: return 44;
    case SSL_AD_BAD_RECORD_MAC: return 45;
    case SSL_AD_DECOMPRESSION_FAILURE: return 46;
    case SSL_AD_HANDSHAKE_FAILURE: return 47;
    case SSL_AD_NO_CERTIFICATE: return 48;
    case SSL_AD_BAD_CERTIFICATE: return 49;
    case SSL_AD_UNSUPPORTED_CERTIFICATE: return 50;
    case SSL_AD_CERTIFICATE_REVOKED: return 51;
    case SSL_AD_CERTIFICATE_EXPIRED: return 52;
    case SSL_AD_CERTIFICATE_UNKNOWN: return 53;
    case SSL_AD_ILLEGAL_PARAMETER: return 54;
    default: return 55;
    }
}

// Builds the engine for a context from its policy snapshot.
int Prepare(Context *c) {
    // An engine that exists is kept, so a repeated handshake call continues with the same session
    // and settings.
    if (c->ssl) return 0;
    const Policy &p = c->policy;
    if (!p.haveName || p.name.empty()) {
        SetDetails({"no expected server name"});
        return SSLRES_BAD_NAME;
    }
    c->ctx = SSL_CTX_new(TLS_client_method());
    if (!c->ctx) return SSLRES_NO_MEMORY;
    SSL_CTX_set_verify(c->ctx, SSL_VERIFY_PEER, nullptr);
    if (p.protocol == 2) SSL_CTX_set_min_proto_version(c->ctx, TLS1_2_VERSION);
    // The GOV choice needs both calls: the cipher list governs TLS 1.2 and below, the ciphersuites
    // call TLS 1.3. With ALL only the older list is widened, still without anonymous or
    // unencrypted suites. COM leaves OpenSSL's defaults.
    if (p.ciphers == 1) {
        SSL_CTX_set_cipher_list(c->ctx, "ECDHE+AESGCM:DHE+AESGCM");
        SSL_CTX_set_ciphersuites(c->ctx, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256");
    } else if (p.ciphers == 2) {
        SSL_CTX_set_cipher_list(c->ctx, "ALL:!aNULL:!eNULL");
    }
    X509_STORE *store = SSL_CTX_get_cert_store(c->ctx);
    int anchors = 0;
    for (const Anchor &a : g_anchors)
        if (Selected(p, a) && X509_STORE_add_cert(store, a.cert) == 1) ++anchors;
    ERR_clear_error();
    // Reached with an empty key store and also when none of the policy's names matches an anchor.
    // Stopping here gives a clear result before any byte is sent.
    if (anchors == 0) {
        SetDetails({"no trusted certificate authority in " + g_keyStore});
        return SSLRES_NO_CERTIFICATES;
    }
    if (p.revocation == 1 && !g_crls.empty()) {
        for (X509_CRL *crl : g_crls) X509_STORE_add_crl(store, crl);
        // This flag checks the server's own certificate and needs a CRL from its issuer. If the
        // loaded CRLs include none from that issuer, verification fails with
        // X509_V_ERR_UNABLE_TO_GET_CRL, which MapVerify turns into 78.
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    }
    c->ssl = SSL_new(c->ctx);
    c->in = BIO_new(BIO_s_mem());
    c->out = BIO_new(BIO_s_mem());
    if (!c->ssl || !c->in || !c->out) {
        if (c->in) BIO_free(c->in);
        if (c->out) BIO_free(c->out);
        c->in = c->out = nullptr;
        return SSLRES_NO_MEMORY;
    }
    // An empty input BIO must read as "try again", not as end of file. The handshake and read
    // loops rely on this: it is what makes OpenSSL answer SSL_ERROR_WANT_READ, on which they call
    // Pull.
    BIO_set_mem_eof_return(c->in, -1);
    SSL_set_bio(c->ssl, c->in, c->out);
    SSL_set_connect_state(c->ssl);
    // An address is matched against the certificate's IP entries and sends no server name, as that
    // TLS extension carries host names only. For a host name, the flag refuses wildcards covering
    // part of a label, such as "w*.corp", while "*.corp" still works.
    if (IsDotted(p.name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl), p.name.c_str());
    } else {
        SSL_set_hostflags(c->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(c->ssl, p.name.c_str());
        SSL_set_tlsext_host_name(c->ssl, p.name.c_str());
    }
    return 0;
}

// Empties the output BIO through put. Bytes leave the BIO before put sees them, so after a failing
// put they cannot be sent again and the session cannot go on.
int Flush(Context *c, SslPutDataFn put, void *user) {
    char buffer[kRecord + 512];
    for (;;) {
        int n = BIO_read(c->out, buffer, sizeof buffer);
        if (n <= 0) return 0;
        if (put(buffer, n, user) != 0) return SSLRES_IO;
    }
}

// One more piece of network input: 0 with *got bytes (maybe 0), or 4.
int Pull(Context *c, SslGetDataFn get, void *user, int *got) {
    char buffer[kRecord + 512];
    *got = 0;
    if (get(buffer, sizeof buffer, got, user) != 0) return SSLRES_IO;
    // The count comes from the callback, so it is checked against the buffer before BIO_write
    // reads that many bytes. Zero is allowed and left to the caller to interpret.
    if (*got < 0 || *got > static_cast<int>(sizeof buffer)) return SSLRES_IO;
    if (*got > 0 && BIO_write(c->in, buffer, *got) != *got) return SSLRES_NO_MEMORY;
    return 0;
}

// The result of a failed engine call.
int Failure(Context *c, int sslError) {
    long verify = SSL_get_verify_result(c->ssl);
    // The verification result is looked at first because it names the exact certificate problem,
    // while the error queue would only say that verification failed.
    if (verify != X509_V_OK) {
        int r = MapVerify(verify);
        std::string detail = X509_verify_cert_error_string(verify);
        X509 *peer = SSL_get1_peer_certificate(c->ssl);
        std::string subject = peer ? SubjectCN(peer) : std::string();
        if (peer) X509_free(peer);
        SetDetails({c->policy.name, detail, subject});
        ERR_clear_error();
        return r;
    }
    unsigned long e = ERR_peek_last_error();
    int reason = ERR_GET_REASON(e);
    if (sslError == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        return SSLRES_CLOSED;
    }
    char text[256] = "";
    if (e) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    // OpenSSL queues an alert from the peer as a reason of SSL_AD_REASON_OFFSET (1000) plus the
    // alert number. Reason 1040 is thus alert 40, handshake failure, and MapAlert answers 47.
    if (ERR_GET_LIB(e) == ERR_LIB_SSL && reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
        SetDetails({c->policy.name, text});
        return MapAlert(reason - SSL_AD_REASON_OFFSET);
    }
    SetDetails({c->policy.name, text[0] ? std::string(text) : std::string("TLS failure")});
    return SSLRES_GENERIC;
}

int Handshake(Context *c, SslGetDataFn get, SslPutDataFn put, void *user) {
    int rc = Prepare(c);
    if (rc != 0) return rc;
    for (;;) {
        int r = SSL_do_handshake(c->ssl);
        // Flushes before judging the result, since output can be waiting either way: the client's
        // last message when r is 1, an alert when the handshake failed. Without this the server
        // would never see it.
        if (Flush(c, put, user) != 0) return SSLRES_IO;
        if (r == 1) return 0;
        int e = SSL_get_error(c->ssl, r);
        if (e != SSL_ERROR_WANT_READ) return Failure(c, e);
        int got = 0;
        // A get that succeeds with no bytes simply leads to another round, so waiting for the
        // network has to happen inside the callback.
        if (Pull(c, get, user, &got) != 0) {
            SetDetails({c->policy.name, "the connection failed during the handshake"});
            return SSLRES_IO;
        }
    }
}

// Sends in pieces of one record at most and flushes after each, so c->out does not build up. 40000
// bytes go as 16384, 16384 and 7232.
int WritePlain(Context *c, const void *data, int length, SslPutDataFn put, void *user) {
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        int piece = length > kRecord ? kRecord : length;
        int n = SSL_write(c->ssl, p, piece);
        if (n <= 0) return Failure(c, SSL_get_error(c->ssl, n));
        if (Flush(c, put, user) != 0) return SSLRES_IO;
        p += n;
        length -= n;
    }
    return 0;
}

// Reads exactly n decrypted bytes (the relay's answers are short).
int ReadPlain(Context *c, std::string *into, size_t n, SslGetDataFn get, SslPutDataFn put, void *user) {
    char buffer[kRecord];
    while (c->plain.size() < n) {
        int r = SSL_read(c->ssl, buffer, sizeof buffer);
        if (r > 0) {
            c->plain.append(buffer, static_cast<size_t>(r));
            continue;
        }
        // The error is fetched before Flush because SSL_get_error has to follow the SSL call it
        // explains. Flush is needed even when reading, as SSL_read may itself produce protocol
        // messages.
        int e = SSL_get_error(c->ssl, r);
        if (Flush(c, put, user) != 0) return SSLRES_IO;
        if (e != SSL_ERROR_WANT_READ) return Failure(c, e);
        int got = 0;
        if (Pull(c, get, user, &got) != 0) return SSLRES_IO;
    }
    // Takes only the n bytes asked for. If 10 bytes were decrypted and 4 wanted, the other 6 stay
    // in c->plain for the next ReadPlain or for SlotRecv.
    into->assign(c->plain, 0, n);
    c->plain.erase(0, n);
    return 0;
}

// Translates the relay's SOCKS reply code; 5, a refused connection, gives 38. Code 0 means success
// and is handled by the caller before it gets here.
int SocksReplyResult(uint8_t code) {
    switch (code) {
    case 3: return 36;
    case 4: return 37;
    case 5: return 38;
    case 6: return 39;
    case 7: return 34;
    case 8: return 23;
    default: return 29;
    }
}

// ---- slots ----

int Start() {
    // Starts are counted, so only the first one initialises and clears the texts. Stop frees the
    // key store when the count returns to zero, and ignores surplus calls.
    if (g_started++ == 0) {
        OPENSSL_init_ssl(0, nullptr);
        g_details.clear();
    }
    return 0;
}

int Stop() {
    if (g_started > 0 && --g_started == 0) FreeStore();
    return 0;
}

int CreateContext(void **out) {
    if (!out) return SSLRES_GENERIC;
    *out = new (std::nothrow) Context;
    return *out ? 0 : SSLRES_NO_MEMORY;
}

int DestroyContext(void **context) {
    if (!context || !*context) return 0;
    auto *c = static_cast<Context *>(*context);
    if (c->ssl) SSL_free(c->ssl);   // frees both BIOs
    if (c->ctx) SSL_CTX_free(c->ctx);
    delete c;
    *context = nullptr;
    return 0;
}

int SlotHandshake(void *context, SslGetDataFn get, SslPutDataFn put, void *user) {
    if (!context || !get || !put) return SSLRES_GENERIC;
    return Handshake(static_cast<Context *>(context), get, put, user);
}

// TLS to the relay, then a SOCKS 5 CONNECT to the target inside the session.
int SlotRelayHandshake(void *context, SslGetDataFn get, SslPutDataFn put, void *user, const char *host,
                       uint16_t port) {
    if (!context || !get || !put || !host || !*host) return SSLRES_GENERIC;
    auto *c = static_cast<Context *>(context);
    int rc = Handshake(c, get, put, user);
    if (rc != 0) return rc;
    // SOCKS version 5, one method offered, method 0: no authentication. The relay must answer with
    // that same method.
    static const uint8_t greeting[3] = {5, 1, 0};
    if ((rc = WritePlain(c, greeting, 3, put, user)) != 0) return rc;
    std::string answer;
    if ((rc = ReadPlain(c, &answer, 2, get, put, user)) != 0) return rc;
    if (answer[0] != 5 || answer[1] != 0) {
        SetDetails({host, "the relay refused the method"});
        return SSLRES_BAD_METHOD_RESPONSE;
    }
    // The length is given because the literal contains a zero byte; without it the string would
    // end after two bytes and the request would be malformed.
    std::string request("\x05\x01\x00", 3);
    in_addr dotted{};
    size_t hostLength = std::strlen(host);
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        request.push_back(1);
        request.append(reinterpret_cast<const char *>(&dotted), 4);
    } else {
        // A host name is preceded by a single length byte, hence the limit of 255.
        if (hostLength > 255) return SSLRES_UNSUPPORTED_ADDRESS_TYPE;
        request.push_back(3);
        request.push_back(static_cast<char>(hostLength));
        request.append(host, hostLength);
    }
    // The port goes high byte first: 443 becomes 1 and 187.
    request.push_back(static_cast<char>(port >> 8));
    request.push_back(static_cast<char>(port & 0xff));
    if ((rc = WritePlain(c, request.data(), static_cast<int>(request.size()), put, user)) != 0) return rc;
    if ((rc = ReadPlain(c, &answer, 4, get, put, user)) != 0) return rc;
    if (answer[0] != 5 || answer[2] != 0) {
        SetDetails({host, "malformed relay answer"});
        return SSLRES_BAD_CONNECT_RESPONSE;
    }
    if (answer[1] != 0) {
        SetDetails({host, "the relay could not reach the server"});
        return SocksReplyResult(static_cast<uint8_t>(answer[1]));
    }
    // The answer ends with an address, whose size depends on its type, and a two-byte port. They
    // must be read off although nobody uses them, or SlotRecv would deliver them as the server's
    // first data. A name of 9 characters leaves 11 bytes after its length byte.
    size_t rest;
    uint8_t type = static_cast<uint8_t>(answer[3]);
    if (type == 1) {
        rest = 4 + 2;
    } else if (type == 4) {
        rest = 16 + 2;
    } else if (type == 3) {
        if ((rc = ReadPlain(c, &answer, 1, get, put, user)) != 0) return rc;
        rest = static_cast<uint8_t>(answer[0]) + 2u;
    } else {
        return SSLRES_UNSUPPORTED_ADDRESS_TYPE;
    }
    return ReadPlain(c, &answer, rest, get, put, user);
}

int SlotSend(void *context, SslSourceFn source, SslPutDataFn put, void *user) {
    if (!context || !source || !put) return SSLRES_GENERIC;
    auto *c = static_cast<Context *>(context);
    if (!c->ssl) return SSLRES_GENERIC;
    std::vector<char> buffer(kRecord);
    for (;;) {
        int got = 0;
        int rc = source(buffer.data(), static_cast<int>(buffer.size()), &got, user);
        // The source is asked again with twice the room, so it must keep its data when it reports
        // a buffer too small. From 16384 bytes, ten doublings reach the 16 MiB cap; a further
        // request fails.
        if (rc == SSLRES_BUFFER_TOO_SMALL) {
            if (buffer.size() * 2 > kSourceCap) return SSLRES_BUFFER_TOO_SMALL;
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0) return rc;
        if (got <= 0) return 0;
        if (got > static_cast<int>(buffer.size())) return SSLRES_GENERIC;
        if ((rc = WritePlain(c, buffer.data(), got, put, user)) != 0) return rc;
    }
}

int SlotRecv(void *context, SslGetDataFn get, SslSinkFn sink, void *user) {
    if (!context || !get || !sink) return SSLRES_GENERIC;
    auto *c = static_cast<Context *>(context);
    if (!c->ssl) return SSLRES_GENERIC;
    // Bytes read ahead during the relay exchange precede anything still in the engine, so they are
    // delivered first and alone. The swap empties c->plain before sink runs.
    if (!c->plain.empty()) {
        std::string held;
        held.swap(c->plain);
        return sink(held.data(), static_cast<int>(held.size()), user) == 0 ? 0 : SSLRES_NO_MEMORY;
    }
    char buffer[kRecord];
    bool delivered = false;
    for (;;) {
        int r = SSL_read(c->ssl, buffer, sizeof buffer);
        if (r > 0) {
            if (sink(buffer, r, user) != 0) return SSLRES_NO_MEMORY;
            delivered = true;
            continue;
        }
        int e = SSL_get_error(c->ssl, r);
        // Once something was delivered the call succeeds without asking the network for more. A
        // close_notify seen at this point is reported by the next call.
        if (delivered) return 0;
        if (e == SSL_ERROR_ZERO_RETURN) return SSLRES_CLOSED;
        if (e != SSL_ERROR_WANT_READ) return Failure(c, e);
        int got = 0;
        if (Pull(c, get, user, &got) != 0) {
            SetDetails({c->policy.name, "the connection ended without close_notify"});
            return SSLRES_IO;
        }
        // No input at hand ends the call instead of spinning. When some did arrive the loop goes
        // round again, as it may be only part of a record.
        if (got == 0) return SSLRES_WOULD_BLOCK;
    }
}

int SlotClose(void *context, SslPutDataFn put, void *user) {
    if (!context || !put) return SSLRES_GENERIC;
    auto *c = static_cast<Context *>(context);
    if (!c->ssl) return 0;
    // Queues close_notify for Flush to send and does not wait for the peer's. Clearing the errors
    // keeps a failed shutdown from colouring a later Failure.
    SSL_shutdown(c->ssl);
    ERR_clear_error();
    return Flush(c, put, user);
}

int AttachPolicy(void *context, void *policy) {
    if (!context || !policy) return SSLRES_GENERIC;
    auto *c = static_cast<Context *>(context);
    if (c->ssl) return SSLRES_GENERIC;   // too late once the engine runs
    c->policy = *static_cast<Policy *>(policy);
    c->attached = true;
    return 0;
}

int SetTarget(void *context, uint32_t address, uint16_t port) {
    if (!context) return SSLRES_GENERIC;
    auto *c = static_cast<Context *>(context);
    c->targetAddress = address;
    c->targetPort = port;
    return 0;
}

int SeedCheck(int *scratch) {
    if (scratch) *scratch = 0;
    return 0;
}

int Seed(void *, const uint8_t *bytes, int length) {
    // An entropy estimate of 0.0 mixes the bytes into the generator without counting them as
    // randomness.
    if (bytes && length > 0) RAND_add(bytes, length, 0.0);
    return 0;
}

void *CreatePolicy() { return new (std::nothrow) Policy; }

void DestroyPolicy(void *policy) { delete static_cast<Policy *>(policy); }

int CipherSuites(void *policy, const char *selector) {
    if (!policy || !selector) return SSLRES_GENERIC;
    auto *p = static_cast<Policy *>(policy);
    p->ciphers = strcasecmp(selector, "COM") == 0 ? 0 : strcasecmp(selector, "GOV") == 0 ? 1 : 2;
    return 0;
}

// Stores the names, then compares them with the anchors loaded so far, so the key store has to be
// open for a useful answer. With three names of which two match, the result is
// SSLRES_SOME_CERTIFICATES and all three stay in the policy. Null and empty names are skipped; if
// none remain, the policy accepts every anchor.
int TrustedCAs(void *policy, int count, char **names) {
    if (!policy || count < 0 || (count > 0 && !names)) return SSLRES_GENERIC;
    auto *p = static_cast<Policy *>(policy);
    p->caNames.clear();
    for (int i = 0; i < count; ++i)
        if (names[i] && *names[i]) p->caNames.emplace_back(names[i]);
    size_t found = 0;
    for (const std::string &n : p->caNames) {
        // A policy holding just this name lets Selected do the matching. The break counts a name
        // once even if several anchors carry it.
        Policy one;
        one.caNames.push_back(n);
        for (const Anchor &a : g_anchors)
            if (Selected(one, a)) {
                ++found;
                break;
            }
    }
    if (p->caNames.empty()) return g_anchors.empty() ? SSLRES_NO_CERTIFICATES : 0;
    if (found == 0) return SSLRES_NO_CERTIFICATES;
    return found == p->caNames.size() ? 0 : SSLRES_SOME_CERTIFICATES;
}

int CommonName(void *policy, int, const char *name) {
    if (!policy) return SSLRES_GENERIC;
    auto *p = static_cast<Policy *>(policy);
    p->haveName = name != nullptr;
    p->name = name ? name : "";
    return 0;
}

void LoadAnchorFile(const std::string &path, const std::string &base) { LoadBundle(path, base); }
void LoadCrlFile(const std::string &path, const std::string &) { LoadCrls(path); }

int OpenKeyStore(const char *directory) {
    if (!directory) return SSLRES_GENERIC;
    // Refuses a second open, which would add the same anchors again. The last Stop makes opening
    // possible once more.
    if (g_keyStoreOpen) return SSLRES_KEYSTORE_OPEN;
    g_keyStore = directory;
    ForEachFile(g_keyStore + "/cacerts", LoadAnchorFile);
    ForEachFile(g_keyStore + "/crls", LoadCrlFile);
    g_keyStoreOpen = true;
    return 0;
}

int SetCredentials(SslCredentialsFn fn) {
    g_credentials = fn;
    return 0;
}

int SetHostLookup(SslHostLookupFn fn) {
    g_lookup = fn;
    return 0;
}

// Two numbers in one: 128 in the upper 16 bits and 256 in the lower, together 8388864.
int StrengthRange() { return (128 << 16) | 256; }

int ProtocolVersion(void *policy, int selector, int) {
    if (!policy) return SSLRES_GENERIC;
    // Keeps the two lowest bits, so 6 is stored as 2, the value for which Prepare demands at least
    // TLS 1.2.
    static_cast<Policy *>(policy)->protocol = selector & 3;
    return 0;
}

int ErrorDetailCount() { return static_cast<int>(g_details.size()); }

// Indexes count from 1, so 1 gives g_details[0]; outside the range the answer is null. The pointer
// belongs to the list and is good only until the texts are next replaced or cleared.
const char *ErrorDetail(int index) {
    if (index < 1 || index > static_cast<int>(g_details.size())) return nullptr;
    return g_details[static_cast<size_t>(index - 1)].c_str();
}

int Revocation(void *policy, int value) {
    if (!policy) return SSLRES_GENERIC;
    static_cast<Policy *>(policy)->revocation = value;
    return 0;
}

// The table drops the function's type, so a caller must cast the slot back to exactly the
// signature stored here before calling it.
template <typename F> void Put(void **table, int slot, F fn) { table[slot] = reinterpret_cast<void *>(fn); }

} // namespace

VLMSSL_EXPORT int initialiseBufferedSSLSDKFunctionTable(void **table, int size) {
    // The size is counted in four-byte units of the original layout.
    if (!table || size < SSL_TABLE_SIZE_ARGUMENT) return 1;
    // Clears the whole table first, so a slot that gets no function below reads as null rather
    // than as leftover memory.
    for (int i = 0; i < SSL_TABLE_SLOTS; ++i) table[i] = nullptr;
    Put(table, SSL_SLOT_START, Start);
    Put(table, SSL_SLOT_STOP, Stop);
    Put(table, SSL_SLOT_CREATE_CONTEXT, CreateContext);
    Put(table, SSL_SLOT_DESTROY_CONTEXT, DestroyContext);
    Put(table, SSL_SLOT_HANDSHAKE, SlotHandshake);
    Put(table, SSL_SLOT_RELAY_HANDSHAKE, SlotRelayHandshake);
    Put(table, SSL_SLOT_SEND, SlotSend);
    Put(table, SSL_SLOT_RECV, SlotRecv);
    Put(table, SSL_SLOT_CLOSE, SlotClose);
    Put(table, SSL_SLOT_ATTACH_POLICY, AttachPolicy);
    Put(table, SSL_SLOT_SET_TARGET, SetTarget);
    Put(table, SSL_SLOT_SEED_CHECK, SeedCheck);
    Put(table, SSL_SLOT_SEED, Seed);
    Put(table, SSL_SLOT_CREATE_POLICY, CreatePolicy);
    Put(table, SSL_SLOT_DESTROY_POLICY, DestroyPolicy);
    Put(table, SSL_SLOT_CIPHER_SUITES, CipherSuites);
    Put(table, SSL_SLOT_TRUSTED_CAS, TrustedCAs);
    Put(table, SSL_SLOT_COMMON_NAME, CommonName);
    Put(table, SSL_SLOT_OPEN_KEY_STORE, OpenKeyStore);
    Put(table, SSL_SLOT_CREDENTIALS, SetCredentials);
    Put(table, SSL_SLOT_HOST_LOOKUP, SetHostLookup);
    Put(table, SSL_SLOT_STRENGTH_RANGE, StrengthRange);
    Put(table, SSL_SLOT_PROTOCOL_VERSION, ProtocolVersion);
    Put(table, SSL_SLOT_ERROR_DETAIL_COUNT, ErrorDetailCount);
    Put(table, SSL_SLOT_ERROR_DETAIL, ErrorDetail);
    Put(table, SSL_SLOT_REVOCATION, Revocation);
    return 0;
}
