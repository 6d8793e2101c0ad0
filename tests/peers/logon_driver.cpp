// A small X program for the logon dialog's end-to-end tests: it builds the
// real logon dialog under a toolkit shell of class Qzcmgr (so the installed
// app-defaults apply), fetches the agent configuration from argv[1], logs on
// through the dialog as the configuration says, and posts the enumeration.
// It prints "logon ok" or "logon cancelled", then "apps N" or "error TEXT",
// and exits. The shell shows one label, so tests can find the window.
// LOGON_DRIVER_MODE: see main.
#include "agent/agent_catalogue.h"
#include "agent/agent_config.h"
#include "agent/agent_protocol.h"
#include "agent/logon.h"
#include "common/yra_logon.h"
#include "launch/ui_port.h"
#include "model/client_settings.h"
#include "platform/csm_config.h"
#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/resource_env.h"
#include "ui/logon_dialog.h"

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Wait {
    bool done = false;
    bool failed = false;
    size_t apps = 0;
    std::string error;
};

void ConfigDone(void *data, bool ok) {
    auto *w = static_cast<Wait *>(data);
    w->failed = !ok;
    w->done = true;
}

void Item(void *data, void *item, XmlErrorInfo *error) {
    auto *w = static_cast<Wait *>(data);
    if (item) {
        ++w->apps;
    } else if (error) {
        w->failed = true;
        w->error = error->detail[0] ? error->detail : error->text;
        if (error->code == ORVEX_ERR_HTTP) w->done = true;
    }
}

void Complete(void *data) { static_cast<Wait *>(data)->done = true; }

bool Box(const char *title, const char *text, int) {
    std::printf("box %s: %s\n", title, text);
    std::fflush(stdout);
    return true;
}

void RunUntil(const bool *done) {
    while (!*done) Thrd_givePrimaryControl();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: logon_driver CONFIG-URL\n");
        return 2;
    }
    LoadLibMgr(&g_pLibMgrCallTable);
    Mem_load(&g_pMemCallTable);
    Path_load();
    host_init_time();
    std::memset(&CSMconfig, 0, sizeof CSMconfig);
    const char *root = std::getenv("YRAROOT");
    CSMconfig.installationRoot = root ? strdup(root) : nullptr;
    if (root) {
        XSetupNLSPATH(root);
        XSetupXUSERFILE(root);
    }
    if (Sync_load() != 0 || Thrd_load() != 0 || Evt_Load() != 0 || Tmr_load() != 0 ||
        Thrd_loopControl(g_hPrimaryThread, 1000, 1) != 0)
        return 3;
    XtAppContext app;
    int xargc = 1;
    char *xargv[] = {const_cast<char *>("logon_driver"), nullptr};
    Widget shell = XtVaAppInitialize(&app, "Qzcmgr", nullptr, 0, &xargc, xargv, nullptr, XmNwidth, 200, XmNheight,
                                     40, nullptr);
    XtVaCreateManagedWidget("driverLabel", xmLabelWidgetClass, shell, nullptr);
    XtRealizeWidget(shell);
    NCSXLmaAuthInit(shell);
    // The dialog shows over the agent view or in launch-only mode;
    // LOGON_DRIVER_MODE=noview gives neither, launch-only the second.
    const char *mode = std::getenv("LOGON_DRIVER_MODE");
    const std::string how = mode ? mode : "";
    ClientSettings.lmaLastView = how.empty() ? 1 : 0;
    if (how == "launch-only") SetLMAgentFileName("/nonexistent/app.lmagent");
    g_uiPort.LogonDialog = LogonDialogForAgent;
    g_uiPort.AgentMessageBox = Box;

    std::string url = argv[1];
    Cfgenum_SetDefaultConfigurationPath(&url);
    AgentConfig config;
    Cfgenum_RegReadConfiguration(&config);
    CfgenumController controller{&config, 1, 0, 0};
    Wait fetch;
    if (!Cfgenum_GetConfigurationFile(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, url.c_str(), &controller, &fetch,
                                      ConfigDone, false, true))
        return 4;
    RunUntil(&fetch.done);
    if (fetch.failed) return 5;
    if (!DPSS_AquireUserLogin(nullptr, nullptr, &config)) {
        std::printf("logon cancelled %d\n", LastYraLogonStatus());
        return 0;
    }
    std::printf("logon ok\n");
    std::fflush(stdout);
    const std::string clientName = Orvex_ClientName(19, false);
    AppEnumRequest request{};
    request.desiredDetails = kOrvexDesiredDetails;
    request.serverTypes = kOrvexServerTypes;
    request.clientTypes = kOrvexClientTypes;
    request.credentials.anonymous = config.loginOption.value_or(0) == LOGON_ANONYMOUS;
    request.credentials.userName = config.userName.c_str();
    request.credentials.password = config.password.c_str();
    request.credentials.passwordEncoding = 1;
    request.credentials.domain = config.domain.c_str();
    request.credentials.domainType = config.domainType;
    request.clientName = clientName.c_str();
    Wait run;
    if (!Appenum_StartEnumeration(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, config.enumLocation.c_str(), &request, &run,
                                  nullptr, Item, Complete, nullptr, nullptr))
        return 6;
    RunUntil(&run.done);
    if (run.failed) std::printf("error %s\n", run.error.c_str());
    else std::printf("apps %zu\n", run.apps);
    return 0;
}
