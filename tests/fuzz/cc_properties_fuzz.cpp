// Feeds one input to every decoder of the shared session properties. The
// first byte picks how the rest is split between the session list and the
// application list; the removal then runs on them through the memory store.
#include "conncenter/cc_lock.h"
#include "conncenter/cc_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t split = (static_cast<size_t>(data[0]) * (size - 1)) / 255;
    std::span<const uint8_t> rest(data + 1, size - 1);
    std::span<const uint8_t> sessions = rest.first(split), apps = rest.subspan(split);

    std::vector<CCSession> table;
    CCBuildSessionTable(sessions, apps, nullptr, &table);
    std::vector<CCAppEntry> appEntries;
    CCDecodePubAppList(rest, &appEntries);
    CCStatusRecord status;
    CCDecodeStatusRecord(rest, &status);

    CCPropertyValue answer;
    answer.type = 6;
    answer.format = 32;
    for (size_t i = 0; i + 4 <= rest.size() && i < 16; i += 4) {
        uint32_t v;
        std::memcpy(&v, rest.data() + i, 4);
        answer.items.push_back(v);
    }
    int code;
    uint32_t result;
    CCDecodeAnswer(answer, &code, &result);

    CCMemoryPropertyStore store;
    store.Set(store.AtomFor(CC_ATOM_SESSION_LIST), 6, 8, std::vector<uint8_t>(sessions.begin(), sessions.end()));
    store.Set(store.AtomFor(CC_ATOM_PUBAPP_LIST), 6, 8, std::vector<uint8_t>(apps.begin(), apps.end()));
    CCSessionKey key;
    std::memset(key.bytes, 0, sizeof key.bytes);
    if (sessions.size() >= CC_SESSION_KEY_SIZE) std::memcpy(key.bytes, sessions.data(), CC_SESSION_KEY_SIZE);
    CCRemoveSessionEntries(store, key);
    return 0;
}
