// CSMHostInit: locale, installation root, options, the X toolkit, the
// environment children inherit, and the message machinery.
#include "app/spine.h"
#include "common/error_codes.h"
#include "conncenter/cc_state.h"
#include "launch/file_launch.h"
#include "net/proxy_credentials_port.h"
#include "platform/cmdline.h"
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/report.h"
#include "platform/resource_env.h"
#include "ui/logon_dialog.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/proxy_auth_dialog.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

void setupLocale() {
    char lang[1024];
    if (CLProgramLang(std::getenv("LANG"), lang, sizeof lang)) host_setEnv("LANG", lang, std::getenv("LANG") ? 1 : 0);
    XtSetLanguageProc(nullptr, nullptr, nullptr);
}

char *copyText(const char *text) {
    size_t n = std::strlen(text);
    auto *p = static_cast<char *>(HostMalloc(n + 1, 0));
    std::memcpy(p, text, n + 1);
    return p;
}

void readPositionalArguments(int argc, char **argv) {
    if (argc < 2) return;
    if (argv[1] && *argv[1]) {
        if (IsYRAFile(argv[1]))
            CSMconfig.connectionFile = copyText(argv[1]);
        else
            SetDroppedFileName(argv[1]);
    }
    for (int i = 2; i < argc; ++i) host_error(E_BAD_OPTION, REPORT_FATAL | REPORT_OK, argv[i], nullptr);
}

} // namespace

extern "C" {

Widget CSMHostInit(XtAppContext *appContextOut, const char *applicationClass, int *argcInOut, char **argv) {
    // 1.
    setupLocale();
    // 2.
    std::memset(&CSMconfig, 0, sizeof CSMconfig);
    CSMconfig.programName = argv[0];
    // --help, --version and an unknown option are answered before any display is opened.
    CLConsoleOptions(*argcInOut, argv);
    // 3.
    char root[CSM_PATH_BUFFER];
    setInitialYRARoot(argv[0], root, sizeof root);
    CSMconfig.installationRoot = copyText(root);
    // 4. The words of QZCMGR_OPTS first, then the command line.
    int argc = 0;
    char **args = nullptr;
    ConvertEnvToArg("QZCMGR_OPTS", &argc, &args, argv[0]);
    ExtendArgList(&argc, &args, *argcInOut, argv);
    // 5.
    ReadCLConfig(g_firstOptionTable, &argc, args);
    // 6. Resource and catalogue search paths under the root as it is now.
    XSetupXUSERFILE(CSMconfig.installationRoot);
    XSetupNLSPATH(CSMconfig.installationRoot);
    // 7.
    XtAppContext app = nullptr;
    Widget shell = XtVaAppInitialize(&app, applicationClass, nullptr, 0, &argc, args, nullptr, nullptr);
    *appContextOut = app;
    Display *dpy = XtDisplay(shell);
    // Children must not inherit the X connection.
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    // 8.
    host_setEnv("DISPLAY", DisplayString(dpy), 1);
    // 9. From here on reports are shown in message boxes.
    ccData.appContext = app;
    ccData.display = dpy;
    CreateCSMXResources(shell);
    CSMMessagesInit(shell);
    NCSXProxyAuthInit(shell);
    // The proxy layer asks the user for proxy credentials through this dialog.
    ProxySetCredentialsPort(NCSXProxyAuthPort());
    NCSXLmaAuthInit(shell);
    // 10.
    ReadCLConfig(g_secondOptionTable, &argc, args);
    // 11.
    readPositionalArguments(argc, args);
    *argcInOut = argc;
    return shell;
}

} // extern "C"
