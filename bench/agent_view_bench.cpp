// agent_view_bench [SOURCE_DIR]: writes bench/results/agent_view_list.txt.
//
// DisplayAllApps for a folder holding 10, 100 and 1,000 applications (beside
// a few folders): the entries of the current folder sorted into the agent
// list. Reported: best time per build and per application, which should stay
// flat as the folder grows.
#include "agent/agent_controller.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void Fill(int count) {
    g_dpui.appList.clear();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_shared<AppData>();
        std::snprintf(a->inName, sizeof a->inName, "app%05d", (i * 7919) % count);
        std::snprintf(a->fName, sizeof a->fName, "Application %05d", (i * 7919) % count);
        std::snprintf(a->folder, sizeof a->folder, "/Many");
        a->clientType = 1;
        g_dpui.appList.push_back(a);
    }
    for (int i = 0; i < 5; ++i) {
        auto a = std::make_shared<AppData>();
        std::snprintf(a->fName, sizeof a->fName, "Tool %d", i);
        std::snprintf(a->folder, sizeof a->folder, "/Many/Sub%d", i);
        a->clientType = 1;
        g_dpui.appList.push_back(a);
    }
}

} // namespace

int main(int argc, char **argv) {
    Mem_load(nullptr);
    LoadLibMgr(&g_pLibMgrCallTable);
    std::snprintf(ClientSettings.lmaFolder, sizeof ClientSettings.lmaFolder, "/Many");
    ClientSettings.lmaLastView = 0; // the list is built, not shown: no windows here
    std::ostringstream out;
    out << "Agent view list (DisplayAllApps), one folder; best of runs\n";
    out << "apps   build_ms  us/app  rows\n";
    for (int count : {10, 100, 1000}) {
        Fill(count);
        double best = 1e9;
        const int runs = count >= 1000 ? 50 : 500;
        for (int r = 0; r < runs; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            DisplayAllApps();
            auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        char line[128];
        std::snprintf(line, sizeof line, "%-6d %8.3f %7.3f %5d\n", count, best, best * 1000 / count,
                      SizeOfConnList(lmalistHead));
        out << line;
    }
    const std::string text = out.str();
    std::fputs(text.c_str(), stdout);
    const std::string dir = argc > 1 ? argv[1] : ".";
    std::ofstream(dir + "/bench/results/agent_view_list.txt") << text;
    return 0;
}
