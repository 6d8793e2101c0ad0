// Filling the main window's two lists from appsrv.ini, and the reload that
// starting the selected entry does, at 10, 1,000 and 10,000 entries. Each
// step should grow linearly with the file: one read of it, one set of the
// lists' items. Runs its own Xvfb.
#include <benchmark/benchmark.h>

#include <Xm/List.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "model/connection_list.h"
#include "support/xvfb_server.h"
#include "ui/main_window.h"

namespace {

Widget g_desc = nullptr, g_serv = nullptr;
XtAppContext g_app = nullptr;

std::string WriteAppsrv(int count) {
    std::string path = "/tmp/qz-bench-appsrv-" + std::to_string(getpid()) + "-" + std::to_string(count) + ".ini";
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "[ApplicationServers]\n");
    for (int i = 0; i < count; ++i) std::fprintf(f, "Conn %05d=\n", count - 1 - i);
    for (int i = 0; i < count; ++i)
        std::fprintf(f, "\n[Conn %05d]\nAddress=host%05d.example\nUsername=u\n", i, i);
    std::fclose(f);
    return path;
}

void Pump() {
    while (XtAppPending(g_app)) XtAppProcessEvent(g_app, XtIMAll);
    XSync(XtDisplay(g_desc), False);
}

void BM_FillLists(benchmark::State &state) {
    std::string path = WriteAppsrv(int(state.range(0)));
    for (auto _ : state) {
        ReadConnectionsFrom(path.c_str(), nullptr, nullptr);
        ConnectListToMotif(g_desc, g_serv, connlistHead, SizeOfConnList(connlistHead));
        Pump();
    }
    state.SetComplexityN(state.range(0));
    unlink(path.c_str());
}

// What a double-click does before the engine is forked: the entry is looked
// up while the list is read again, and the lists are refilled.
void BM_StartReload(benchmark::State &state) {
    int n = int(state.range(0));
    std::string path = WriteAppsrv(n);
    char wanted[41];
    std::snprintf(wanted, sizeof wanted, "Conn %05d", n / 2);
    for (auto _ : state) {
        bool found = false;
        ReadConnectionsFrom(path.c_str(), wanted, &found);
        if (!found) state.SkipWithError("entry not found");
        ConnectListToMotif(g_desc, g_serv, connlistHead, SizeOfConnList(connlistHead));
        XmListSelectPos(g_desc, n / 2 + 1, False);
        XmListSelectPos(g_serv, n / 2 + 1, False);
        Pump();
    }
    state.SetComplexityN(n);
    unlink(path.c_str());
}

BENCHMARK(BM_FillLists)->Arg(10)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartReload)->Arg(10)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qztest::XvfbServer server("1280x1024x24");
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    int xargc = 1;
    char name[] = "bench_main_window";
    char *xargv[] = {name, nullptr};
    Widget top = XtVaAppInitialize(&g_app, "Qzcmgr", nullptr, 0, &xargc, xargv, nullptr, nullptr);
    g_desc = XmCreateScrolledList(top, const_cast<char *>("listConnectionsDesc"), nullptr, 0);
    XtManageChild(g_desc);
    g_serv = XmCreateList(top, const_cast<char *>("listConnectionsServ"), nullptr, 0);
    XtVaSetValues(g_desc, XmNvisibleItemCount, 12, nullptr);
    XtRealizeWidget(top);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
