// qzctl agent apps URL [--user U --domain D --password -]: fetches the agent
// configuration from URL, logs on as it says (the command line stands in for
// the logon dialog; "--password -" reads the password from the first line of
// standard input) and prints the published applications, one a line, each
// as its folder path and display name. A server error is shown with its
// catalogue message.
#include "qzctl.h"

#include "agent/agent_catalogue.h"
#include "agent/agent_config.h"
#include "agent/agent_protocol.h"
#include "agent/logon.h"
#include "common/error_codes.h"
#include "common/yra_logon.h"
#include "launch/ui_port.h"
#include "platform/csm_config.h"
#include "platform/dispatcher.h"
#include "platform/resource_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

// Fetches the agent configuration, logs on with it, asks the server for its applications and
// prints them, in that order, because each step needs the result of the one before. The requests
// finish through callbacks: each is given a Run as its data pointer, and RunUntil keeps the
// dispatcher turning until a callback sets done. The logon goes through the agent's own code, with
// the dialog and message box in g_uiPort replaced by functions that answer from g_logon and write
// to standard error. The dispatcher must already be started, as Agent does before calling in.
int QzctlAgentApps(int argc, char **argv);

namespace {

// Only --user sets given. A domain or password without a user name does not count as a logon, and
// the dialog is then answered as cancelled.
struct CommandLogon {
    bool given = false;
    std::string user, domain, password;
};
// Global because the dialog hook receives only the request and the answer, with no pointer for
// data of ours.
CommandLogon g_logon;

// Copies with malloc, terminator included, and gives null when memory runs out.
char *Dup(const std::string &s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The answer is built on the heap and handed over through the pointer; nothing here keeps or frees
// it. calloc leaves the fields not set below at zero.
int CommandLineDialog(const YraLogonRequest *, YraLogonInfo **answer) {
    *answer = nullptr;
    if (!g_logon.given) return YRA_LOGON_CANCELLED;
    auto *info = static_cast<YraLogonInfo *>(std::calloc(1, sizeof(YraLogonInfo)));
    if (!info) return YRA_LOGON_CANCELLED;
    info->credentialType = YRA_CREDENTIALS_WINDOWS;
    info->userName = Dup(g_logon.user);
    info->password = Dup(g_logon.password);
    info->domain = Dup(g_logon.domain);
    info->fourth = Dup("");
    *answer = info;
    return YRA_LOGON_CONFIRMED;
}

bool StderrBox(const char *title, const char *text, int) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    return true;
}

// State of one asynchronous request. Output is gathered in lines and printed after the wait, and
// error holds the text of the first failure.
struct Run {
    bool done = false;
    bool failed = false;
    std::string error;
    std::string lines;
    size_t count = 0;
};

// Turns a folder into an absolute path with forward slashes and no trailing one: "\Office\Tools\"
// becomes "/Office/Tools", and an empty folder becomes "/".
std::string FolderPath(const char *folder) {
    std::string path = folder;
    for (char &c : path)
        if (c == '\\') c = '/';
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Called with an item for each application, or without one to report an error.
void Item(void *data, void *item, XmlErrorInfo *error) {
    auto *r = static_cast<Run *>(data);
    if (item) {
        const AppData &d = static_cast<AppEnumItem *>(item)->data;
        std::string path = FolderPath(d.folder);
        // The root already ends in its slash, so an application there prints as "/Name", not
        // "//Name".
        if (path.size() > 1) path += '/';
        r->lines += path + d.fName + '\n';
        ++r->count;
        return;
    }
    // The first error is kept; later ones would only hide it.
    if (!error || r->failed) return;
    r->failed = true;
    r->done = error->code == ORVEX_ERR_HTTP; // no completion follows a refused answer
    // The detail is preferred as the error's id, with the text as fallback. An id found in the
    // catalogue is shown with its number and message, an unknown one as it stands, and an empty
    // one gives way to a fixed message.
    const char *id = error->detail[0] ? error->detail : error->text;
    const int m = Appenum_GetErrorResourceID(id);
    if (m) r->error = std::string(id) + " (" + std::to_string(m) + "): " + LmaMessage(m);
    else if (*id) r->error = id;
    else r->error = LmaMessage(176);
}

// Leaves failed alone, so an error reported before completion is still seen after the wait.
void Complete(void *data) { static_cast<Run *>(data)->done = true; }

void ConfigDone(void *data, bool ok) {
    auto *r = static_cast<Run *>(data);
    r->failed = !ok;
    r->done = true;
}

void RunUntil(const bool *done) {
    while (!*done) Thrd_givePrimaryControl();
}

int Usage() {
    std::fprintf(stderr, "usage: qzctl agent apps URL [--user U] [--domain D] [--password -]\n");
    return 2;
}

} // namespace

int QzctlAgentApps(int argc, char **argv) {
    if (argc < 3) return Usage();
    std::string url = argv[2];
    bool passwordFromInput = false;
    // Options come in pairs, so a last word without a value is a usage error. So is --password
    // with anything but "-".
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--user") {
            g_logon.user = value;
            g_logon.given = true;
        } else if (opt == "--domain") {
            g_logon.domain = value;
        } else if (opt == "--password" && value == "-") {
            passwordFromInput = true;
        } else {
            return Usage();
        }
    }
    // Read after all words are checked, so that wrong usage ends at once instead of waiting for
    // input.
    if (passwordFromInput) {
        std::getline(std::cin, g_logon.password);
        // getline drops the newline but not the carriage return of a CRLF line.
        if (!g_logon.password.empty() && g_logon.password.back() == '\r') g_logon.password.pop_back();
    }
    if (CSMconfig.installationRoot) XSetupNLSPATH(CSMconfig.installationRoot);
    // Must be set before the logon below, which asks through these hooks.
    g_uiPort.LogonDialog = CommandLineDialog;
    g_uiPort.AgentMessageBox = StderrBox;

    Cfgenum_SetDefaultConfigurationPath(&url);
    AgentConfig config;
    Cfgenum_RegReadConfiguration(&config);
    CfgenumController controller{&config, 1, 0, 0};
    Run fetch;
    if (!Cfgenum_GetConfigurationFile(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, url.c_str(), &controller, &fetch,
                                      ConfigDone, false, true))
        return qzctl_fail(E_SERVER_CONNECTION_FAILURE, url.c_str());
    RunUntil(&fetch.done);
    if (fetch.failed) return qzctl_fail(E_SERVER_CONNECTION_FAILURE, (url + ": no valid configuration document").c_str());

    if (!DPSS_AquireUserLogin(nullptr, nullptr, &config)) {
        std::string().swap(g_logon.password);
        return qzctl_fail(E_BAD_ARG, "not logged on (the configuration asks for credentials: --user, --password -)");
    }
    std::string().swap(g_logon.password);
    // A configuration that names no logon method is treated as one that prompts.
    const int32_t option = config.loginOption.value_or(LOGON_PROMPT);
    const bool smartcard = option == LOGON_SMARTCARD_PROMPT || option == LOGON_SMARTCARD_SSON;
    const std::string &target = smartcard ? config.enumSmartcardLocation : config.enumLocation;
    // The request stores bare pointers into these strings and into config, so they are named
    // locals that live until the wait below is over.
    const std::string clientName = Orvex_ClientName(19, false);
    const std::string address = Orvex_ClientAddress();
    AppEnumRequest request{};
    request.desiredDetails = kOrvexDesiredDetails;
    request.serverTypes = kOrvexServerTypes;
    request.clientTypes = kOrvexClientTypes;
    request.credentials.anonymous = option == LOGON_ANONYMOUS;
    request.credentials.userName = config.userName.c_str();
    request.credentials.password = config.password.c_str();
    request.credentials.passwordEncoding = 1;
    request.credentials.domain = config.domain.c_str();
    request.credentials.domainType = config.domainType;
    request.clientName = clientName.c_str();
    request.clientAddress = address.empty() ? nullptr : address.c_str();
    Run run;
    uint8_t ready = 0;
    if (!Appenum_StartEnumeration(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, target.c_str(), &request, &run, &ready, Item,
                                  Complete, nullptr, nullptr))
        return qzctl_fail(E_SERVER_CONNECTION_FAILURE, (target + ": " + LmaMessage(146)).c_str());
    RunUntil(&run.done);
    // Applications received before a failure are still printed, ahead of the error message.
    std::fwrite(run.lines.data(), 1, run.lines.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
    if (run.failed) return qzctl_fail_message(E_SERVER_CONNECTION_FAILURE, run.error.c_str());
    return 0;
}
