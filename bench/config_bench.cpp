// INI files of 10, 1,000 and 10,000 saved connections: one section read, one
// key read through the file reader (cache cleared, so the file is read), and
// one key rewritten in place. The files are written to $QZ_BENCH_DIR (default
// /tmp/qz-config-bench) as sections_<n>.ini and left there, so that other
// readers can be timed on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "config/ini_file.h"
#include "config/profile_file.h"
#include "config/profile_section.h"
#include "platform/memory.h"

namespace {

std::string Dir() {
    const char *dir = std::getenv("QZ_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/qz-config-bench";
}

std::string FileFor(int sections) {
    std::string path = Dir() + "/sections_" + std::to_string(sections) + ".ini";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return path;
    mkdir(Dir().c_str(), 0700);
    std::string text = "; saved connections\n[ApplicationServers]\n";
    for (int i = 0; i < sections; ++i) text += "Connection " + std::to_string(i) + "=\n";
    for (int i = 0; i < sections; ++i) {
        text += "\n[Connection " + std::to_string(i) + "]\n";
        text += "Address=server" + std::to_string(i) + ".example.net\nTransportDriver=TCP/IP\nWinStationDriver=YRA 3.0\n"
                "DesiredHRES=1024\nDesiredVRES=768\nDesiredColor=4\nCompress=True\nUsername=user\nDomain=corp\n"
                "Password=00073cce97c886df97\n";
    }
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// The section in the middle of the file: half the file lies before it.
std::string Middle(int sections) { return "Connection " + std::to_string(sections / 2); }

void BM_ReadSection(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    std::string path = FileFor(n), name = Middle(n);
    for (auto _ : state) {
        IniSection *s = LoadINIFileSection(path.c_str(), name.c_str(), 0);
        benchmark::DoNotOptimize(s);
        FreeSection(s);
    }
}

void BM_ReadKey(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    std::string path = FileFor(n), name = Middle(n);
    char out[270];
    for (auto _ : state) {
        ProfileFileCacheClear();
        GetPrivateProfileString(name.c_str(), "Address", "", out, sizeof out, path.c_str());
        benchmark::DoNotOptimize(out);
    }
}

void BM_RewriteKey(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    std::string path = FileFor(n), name = Middle(n);
    int counter = 0;
    for (auto _ : state) {
        IniSection *s = LoadINIFileSection(path.c_str(), name.c_str(), 0);
        AddSectionKey(s, "DesiredHRES", (counter++ & 1) ? "1024" : "1280");
        if (!WriteSectionsToIniFile(path.c_str(), &s, 1)) state.SkipWithError("rewrite failed");
        FreeSection(s);
    }
}

bool g_ready = (Mem_load(&g_pMemCallTable), true);

} // namespace

BENCHMARK(BM_ReadSection)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadKey)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteKey)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
