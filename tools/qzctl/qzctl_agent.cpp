// qzctl agent: the application agent's fetches from a shell.
//   agent config URL       fetch the configuration document, merge it into the
//                          stored configuration (saved, as the agent does) and
//                          print the result, one key=value a line
//   agent get URL          one GET; agent post URL BODY: one form POST. Both
//                          print status, errorId, errorText and length, a blank
//                          line, then the body as received.
#include "qzctl.h"

#include "agent/agent_config.h"
#include "agent/http_client.h"
#include "common/error_codes.h"
#include "platform/dispatcher.h"

#include <cstdio>
#include <cstring>
#include <string>

int QzctlAgentApps(int argc, char **argv); // qzctl_agent_apps.cpp

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qzctl agent config URL | get URL | post URL BODY | apps URL [--user U --domain D --password -]\n");
    return 2;
}

bool StartDispatcher() {
    if (Sync_load() != 0 || Thrd_load() != 0 || Evt_Load() != 0 || Tmr_load() != 0) return false;
    return Thrd_loopControl(g_hPrimaryThread, 1000, 1) == 0;
}

// Every request ends by its own limits, so this loop ends too.
void RunUntil(const bool *done) {
    while (!*done) Thrd_givePrimaryControl();
}

struct FetchResult {
    bool done = false;
    bool ok = false;
};

void ConfigDone(void *data, bool ok) {
    auto *r = static_cast<FetchResult *>(data);
    r->ok = ok;
    r->done = true;
}

int Config(const char *url) {
    AgentConfig inUse;
    Cfgenum_RegReadConfiguration(&inUse);
    CfgenumController controller{&inUse, 1, 0, 0};
    FetchResult result;
    if (!Cfgenum_GetConfigurationFile(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, url, &controller, &result, ConfigDone,
                                      false, true))
        return qzctl_fail(E_SERVER_CONNECTION_FAILURE, url);
    RunUntil(&result.done);
    if (!result.ok) return qzctl_fail(E_SERVER_CONNECTION_FAILURE, (std::string(url) + ": no valid configuration document").c_str());
    for (const auto &[key, value] : Config_Describe(inUse)) std::printf("%s=%s\n", key.c_str(), value.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

struct Response {
    bool done = false;
    int32_t status = 0;
    std::string errorId, errorText, body;
};

void ResponseDone(void *data, HttpPacket *p) {
    auto *r = static_cast<Response *>(data);
    r->status = p->statusCode;
    if (p->errorId) r->errorId = p->errorId;
    if (p->errorText) r->errorText = p->errorText;
    if (p->content) r->body.assign(p->content, static_cast<size_t>(p->contentLength));
    r->done = true;
    Http_destroy(p->http);
}

int Fetch(const char *url, const char *body) {
    HttpHandle *h = nullptr;
    if (Http_create(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, &h) != 0) return qzctl_fail(E_MEMORY, nullptr);
    Response r;
    int32_t rc = body ? Http_postForm(h, url, body, &r, ResponseDone) : Http_get(h, url, &r, ResponseDone);
    if (rc != 0) return qzctl_fail(E_SERVER_CONNECTION_FAILURE, url);
    RunUntil(&r.done);
    std::printf("status=%d\nerrorId=%s\nerrorText=%s\nlength=%zu\n\n", r.status, r.errorId.c_str(),
                r.errorText.c_str(), r.body.size());
    std::fwrite(r.body.data(), 1, r.body.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
    if (r.status == 2) return qzctl_fail(E_SERVER_CONNECTION_FAILURE, url);
    return 0;
}

int Agent(int argc, char **argv) {
    if (argc < 3) return Usage();
    const std::string what = argv[1];
    if (what == "apps") return StartDispatcher() ? QzctlAgentApps(argc, argv) : qzctl_fail(E_INTERNAL_ERROR, "dispatcher");
    if (!((what == "config" && argc == 3) || (what == "get" && argc == 3) || (what == "post" && argc == 4)))
        return Usage();
    if (!StartDispatcher()) return qzctl_fail(E_INTERNAL_ERROR, "dispatcher");
    if (what == "config") {
        std::string url = argv[2]; // a bare server address names its default document
        Cfgenum_SetDefaultConfigurationPath(&url);
        return Config(url.c_str());
    }
    return Fetch(argv[2], what == "post" ? argv[3] : nullptr);
}

QzctlCommand g_agent("agent", "agent config URL | get URL | post URL BODY | apps URL [--user U --domain D --password -]", Agent);

} // namespace
