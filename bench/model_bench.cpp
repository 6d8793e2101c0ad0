// Connection-list operations against appsrv.ini files of 10 to 100,000 saved
// connections, and in the same run the one-pass floor (a plain line scan that
// lists the names and shows one entry). Each operation should grow linearly
// with the file; bench/model_compare.py prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "model_floor.h"

#include "model/client_settings.h"
#include "model/connection_entry.h"
#include "model/connection_list.h"
#include "model/ini_snapshot.h"
#include "model/section_edit.h"
#include "platform/config_paths.h"
#include "platform/csm_config.h"
#include "platform/memory.h"

namespace {

std::string g_root;

std::string Name(int i) {
    char n[32];
    std::snprintf(n, sizeof n, "Connection %05d", i);
    return n;
}

// A file of n entries written the program's way, and the name of the middle one.
std::string Prepare(int n) {
    if (g_root.empty()) {
        char tmpl[] = "/tmp/qzbenchXXXXXX";
        g_root = mkdtemp(tmpl);
        mkdir((g_root + "/config").c_str(), 0700);
        Mem_load(&g_pMemCallTable);
        std::memset(&CSMconfig, 0, sizeof CSMconfig);
        CSMconfig.installationRoot = g_root.data();
        setenv("HOME", g_root.c_str(), 1);
    }
    std::string path = g_root + "/config/appsrv.ini";
    std::string text = "[QZClient]\nVersion=1\n\n[ApplicationServers]\n";
    for (int i = 0; i < n; ++i) text += Name(i) + "=\n";
    for (int i = 0; i < n; ++i)
        text += "\n[" + Name(i) + "]\nAddress=server" + std::to_string(i) +
                ".example\nUsername=user\nDomain=CORP\nScreenPercent=75\nClientAudio=On\nCompress=On\n"
                "ProxyUseDefault=On\nEncryptionLevelSession=Basic\nFileType=ext" +
                std::to_string(i) + "\nTransportDriver=TCP/IP\nWinStationDriver=YRA 3.0\n";
    FILE *f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    LoadClientSettings((g_root + "/config/qzclient.ini").c_str());
    return Name(n / 2);
}

void BM_List(benchmark::State &state) {
    Prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ReadConnections(nullptr, nullptr);
        benchmark::DoNotOptimize(connlistHead);
    }
    state.SetComplexityN(state.range(0));
}

void BM_ReadOne(benchmark::State &state) {
    std::string name = Prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bool found = false;
        ReadConnections(name.c_str(), &found);
        if (!found) state.SkipWithError("entry not found");
    }
    state.SetComplexityN(state.range(0));
}

void BM_SaveOne(benchmark::State &state) {
    std::string name = Prepare(static_cast<int>(state.range(0)));
    bool found = false;
    ReadConnections(name.c_str(), &found);
    int i = 0;
    for (auto _ : state) {
        // A real change each time, so the file is rewritten.
        qz::model::CopyField(CurrentConnData.username, (++i % 2) ? "alice" : "bob");
        if (!WriteEditedConnData()) state.SkipWithError("save failed");
    }
    state.SetComplexityN(state.range(0));
}

void BM_CheckChanges(benchmark::State &state) {
    std::string name = Prepare(static_cast<int>(state.range(0)));
    bool found = false;
    ReadConnections(name.c_str(), &found);
    qz::model::CopyField(CurrentConnData.domain, "OTHER");
    for (auto _ : state) {
        // What OK and Apply ask: changed, and the name still unique in the list.
        benchmark::DoNotOptimize(ConnectionDataHasChanged());
        benchmark::DoNotOptimize(ItemIndex(connlistHead, "Connection 99999"));
    }
    state.SetComplexityN(state.range(0));
}

// What `qzctl conn list` and `qzctl conn show` do: the names in list order
// from one read, and one entry read without building the list.
void BM_ListAndShow(benchmark::State &state) {
    std::string name = Prepare(static_cast<int>(state.range(0)));
    std::string path = g_root + "/config/appsrv.ini";
    for (auto _ : state) {
        qz::model::IniSnapshot file;
        file.Load(path.c_str());
        std::vector<qz::model::SavedName> names;
        qz::model::SavedConnections(file, path.c_str(), &names);
        qz::model::SortSavedConnections(&names);
        benchmark::DoNotOptimize(names.data());
        if (!qz::model::ReadSavedConnection(path.c_str(), name.c_str())) state.SkipWithError("entry not found");
    }
    state.SetComplexityN(state.range(0));
}

// The floor for the same: one read, one split, the names sorted, one section.
void BM_Floor(benchmark::State &state) {
    std::string name = Prepare(static_cast<int>(state.range(0)));
    std::string path = g_root + "/config/appsrv.ini";
    FILE *sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        std::string text;
        floorscan::ReadAll(path.c_str(), &text);
        benchmark::DoNotOptimize(floorscan::ListAndShow(text, name, sink));
    }
    std::fclose(sink);
    state.SetComplexityN(state.range(0));
}

#define SIZES Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity()->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_List)->SIZES;
BENCHMARK(BM_ReadOne)->SIZES;
BENCHMARK(BM_SaveOne)->SIZES;
BENCHMARK(BM_CheckChanges)->SIZES;
BENCHMARK(BM_ListAndShow)->SIZES;
BENCHMARK(BM_Floor)->SIZES;

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_root.empty()) {
        std::string cmd = "rm -rf '" + g_root + "'";
        if (std::system(cmd.c_str()) != 0) return 1;
    }
    return 0;
}
