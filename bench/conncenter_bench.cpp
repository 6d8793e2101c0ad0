// Reading and decoding the shared session lists as the window does on every
// change: 10 and 500 sessions, three applications each.
#include "conncenter/cc_protocol.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes both lists in their packed form. A session is 21 bytes, with its number high byte first
// in bytes 2 and 3 (session 300 gives 1, 44) and again as a native int from byte 6. An application
// repeats its session's first 10 bytes, then has a 4-byte start time and a NUL-terminated name: 28
// bytes here, so 500 sessions make 10,500 and 42,000 bytes.
void fill(CCMemoryPropertyStore &store, int sessions) {
    std::vector<uint8_t> list, apps;
    for (int i = 0; i < sessions; ++i) {
        uint8_t e[21] = {10, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 1, 0};
        std::memcpy(e + 6, &i, 4);
        e[20] = 2;
        list.insert(list.end(), e, e + 21);
        for (int a = 0; a < 3; ++a) {
            apps.insert(apps.end(), e, e + 10);
            uint32_t start = 1700000000u + static_cast<uint32_t>(a);
            const uint8_t *s = reinterpret_cast<const uint8_t *>(&start);
            apps.insert(apps.end(), s, s + 4);
            std::string name = "Application " + std::to_string(a);
            apps.insert(apps.end(), name.begin(), name.end());
            apps.push_back(0);
        }
    }
    store.Set(store.AtomFor(CC_ATOM_SESSION_LIST), 6, 8, list);
    store.Set(store.AtomFor(CC_ATOM_PUBAPP_LIST), 6, 8, apps);
}

void BM_ReadAndBuildTable(benchmark::State &state) {
    CCMemoryPropertyStore store;
    fill(store, static_cast<int>(state.range(0)));
    // Declared outside the loop, so each build is handed the table left by the previous one, while
    // the raw byte buffers start empty every time.
    std::vector<CCSession> table;
    for (auto _ : state) {
        std::vector<uint8_t> sessions, apps;
        CCReadCardinal8(store, store.AtomFor(CC_ATOM_SESSION_LIST), &sessions, CC_MAX_PROPERTY_BYTES);
        CCReadCardinal8(store, store.AtomFor(CC_ATOM_PUBAPP_LIST), &apps, CC_MAX_PROPERTY_BYTES);
        CCBuildSessionTable(sessions, apps, nullptr, &table);
        benchmark::DoNotOptimize(table.data());
    }
    // An item is one session, which makes the rates for 10 and 500 sessions directly comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAndBuildTable)->Arg(10)->Arg(500);

} // namespace

BENCHMARK_MAIN();
