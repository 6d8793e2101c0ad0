// Starting a published application: the resource request posted to the
// server, the session file it answers saved in the application cache, and
// the session engine started on it. Reconnected sessions and file
// parameters are not started yet: they answer as not startable.
#include "agent/agent_controller.h"
#include "agent/agent_seams.h"

#include "agent/http_client.h"
#include "config/text_convert.h"
#include "launch/session_launcher.h"
#include "launch/ui_port.h"
#include "platform/host.h"
#include "platform/memory.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Posts a resource request for a published application and opens the session file that comes back.
// Applnch_LaunchApplication builds the request from the configuration in use, encodes it and posts
// it with LaunchAnswered as the callback; that function saves the body through SaveSessionFile and
// gives the path to MakeConnection. A LaunchRequest is allocated for each launch and is deleted by
// LaunchAnswered, or by the launching function when the post fails. The wait cursor is switched on
// before the post and off at the same two places.
struct LaunchRequest {
    std::string url, body;
};

// Created exclusively: two launches in the same millisecond never share a file.
bool SaveSessionFile(const std::string &text, std::string *path) {
    std::string dir;
    if (!Cfgenum_AppCacheDirectory(&dir)) return false;
    uint32_t stamp = host_getmsec();
    // Counts up from the current millisecond value: if 81234.YRA exists, 81235.YRA is tried next,
    // for at most 100 names.
    for (int tries = 0; tries < 100; ++tries, ++stamp) {
        const std::string p = dir + "/" + std::to_string(stamp) + ".YRA";
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            // An interrupted write is repeated; another error or a zero result leaves done short,
            // which makes the save fail.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        const bool ok = done == text.size() && ::close(fd) == 0;
        if (!ok) ::unlink(p.c_str());
        *path = p;
        return ok;
    }
    return false;
}

void LaunchAnswered(void *context, HttpPacket *packet) {
    auto *request = static_cast<LaunchRequest *>(context);
    const bool ok = packet && packet->statusCode == 200 && packet->content && packet->contentLength > 0;
    std::string text, id;
    if (ok) text.assign(packet->content, static_cast<size_t>(packet->contentLength));
    if (packet && packet->errorId) id = packet->errorId;
    // The body and the error id have been copied by now, so nothing below reads the packet after
    // its handle is destroyed.
    if (packet) Http_destroy(packet->http);
    delete request;
    g_uiPort.WaitCursor(false);
    g_dpui.dropLaunch = 0;
    if (!ok) {
        // Without an error id, or with one that maps to 0, the general message 177 is shown.
        const int m = Applnch_GetErrorResourceID(id.c_str());
        Cfgdlg_StatusBox(nullptr, nullptr, 156, m ? m : 177, 3);
        return;
    }
    std::string path;
    if (!SaveSessionFile(qz::config::Utf8ToLocalOrRaw(text), &path)) {
        Cfgdlg_StatusBox(nullptr, nullptr, 156, 177, 3);
        return;
    }
    MakeConnection(path.c_str(), true, nullptr);
}

} // namespace

// Returns 0 once the request is posted, otherwise the number of the message the user has just been
// shown.
int Applnch_LaunchApplication(DPUI *c, const AppData *app) {
    if (app->clientType != 1) {
        Cfgdlg_StatusBox(nullptr, nullptr, 145, 183, 3);
        return 183;
    }
    const bool smartcard = c->config.loginOption.value_or(-1) == LOGON_SMARTCARD_PROMPT ||
                           c->config.loginOption.value_or(-1) == LOGON_SMARTCARD_SSON;
    const std::string url = smartcard ? c->config.resourceSmartcardLocation : c->config.resourceLocation;
    const std::string clientName = Orvex_ClientName(20, true);
    const std::string address = Orvex_ClientAddress();
    const FarmInfo *farm = DPUI_GetFarmInfo(c, app->inName);
    // Holds plain pointers into clientName, address, the farm entry and the configuration, which
    // must stay unchanged until the request text is generated.
    ResourceRequest r{};
    r.resourceName = app->inName;
    const bool anonymous = c->config.loginOption.value_or(-1) == LOGON_ANONYMOUS;
    r.credentials.anonymous = anonymous ? 1 : 0;
    if (!anonymous) {
        r.credentials.userName = c->config.userName.c_str();
        r.credentials.password = c->config.password.c_str();
        r.credentials.domain = c->config.domain.c_str();
        r.credentials.passwordEncoding = 1;
        r.credentials.domainType = c->config.domainType;
    }
    r.clientName = clientName.c_str();
    r.clientAddress = address.empty() ? nullptr : address.c_str();
    r.yraOptions = c->config.yraOptions ? &*c->config.yraOptions : nullptr;
    r.serverPreference = farm && !farm->element.empty() ? farm->element.c_str() : nullptr;
    size_t size = 0;
    std::string text;
    // The first call has no buffer and only reports the size. For a size of 500 the buffer gets
    // 501 bytes, and text keeps one byte less than room holds after the second call.
    if (DPReqest_generateResRequest(&r, nullptr, &size) == 1 && size > 0) {
        std::vector<char> buf(size + 1);
        size_t room = buf.size();
        if (DPReqest_generateResRequest(&r, buf.data(), &room) == 0) text.assign(buf.data(), room - 1);
    }
    auto *request = new LaunchRequest{url, {}};
    HttpHandle *http = nullptr;
    // The HTTP handle is created last, so a missing address or failed encoding leaves no handle
    // behind.
    if (text.empty() || url.empty() || !Apputils_AllocAnsiToUTF8orEncoded(text, url.c_str(), &request->body) ||
        Http_create(g_hPrimaryThread ? g_hPrimaryThread : THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, &http) != 0) {
        delete request;
        Cfgdlg_StatusBox(nullptr, nullptr, 156, 157, 3);
        return 157;
    }
    // Switched on before posting, since LaunchAnswered switches it off; the other order could
    // leave it on after a quick answer.
    g_uiPort.WaitCursor(true);
    if (Http_postForm(http, request->url.c_str(), request->body.c_str(), request, LaunchAnswered) != 0) {
        delete request;
        g_uiPort.WaitCursor(false);
        Cfgdlg_StatusBox(nullptr, nullptr, 156, 157, 3);
        return 157;
    }
    return 0;
}

// Shows no message itself; the caller just gets 183.
int DPUI_LaunchSession(const SessionData *, DPUI *) { return 183; }
