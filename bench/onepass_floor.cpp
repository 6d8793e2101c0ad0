// The one-pass floor of the saved-connection benchmarks: the least any
// reader of appsrv.ini must do, reading the file once and finding every
// section and key in it, on files written exactly as bench_model writes them
// (10 to 100,000 entries). model.bench.sh sets bench_model's figures against it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Name(int i) {
    char n[32];
    std::snprintf(n, sizeof n, "Connection %05d", i);
    return n;
}

// The same text as bench_model's files.
std::string Write(int n) {
    std::string text = "[QZClient]\nVersion=1\n\n[ApplicationServers]\n";
    for (int i = 0; i < n; ++i) text += Name(i) + "=\n";
    for (int i = 0; i < n; ++i)
        text += "\n[" + Name(i) + "]\nAddress=server" + std::to_string(i) +
                ".example\nUsername=user\nDomain=CORP\nScreenPercent=75\nClientAudio=On\nCompress=On\n"
                "ProxyUseDefault=On\nEncryptionLevelSession=Basic\nFileType=ext" +
                std::to_string(i) + "\nTransportDriver=TCP/IP\nWinStationDriver=YRA 3.0\n";
    std::string path = "/tmp/qz-onepass-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".ini";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return std::string();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

void BM_OnePassFloor(benchmark::State &state) {
    const std::string path = Write(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "r");
        size_t sections = 0, keys = 0;
        bool lineStart = true;
        for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
            for (size_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                if (lineStart && c == '[') ++sections;
                if (c == '=') ++keys;
                lineStart = c == '\n';
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sections);
        benchmark::DoNotOptimize(keys);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_OnePassFloor)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
