// Decoders against byte fixtures written from the layouts by hand, and the
// in-memory store against the X server's rules.
#include <gtest/gtest.h>

#include "conncenter/cc_protocol.h"

#include "common/error_codes.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The three append helpers build a fixture field by field with no padding, so an offset in a
// fixture is simply the sum of the widths written before it.
void append(Bytes &b, std::initializer_list<uint8_t> v) { b.insert(b.end(), v); }
void append32(Bytes &b, uint32_t v) {
    uint8_t p[4];
    // The bytes go in as this machine stores them, so the fixtures fit a decoder that reads
    // numbers in the host's own order.
    std::memcpy(p, &v, 4);
    b.insert(b.end(), p, p + 4);
}
void append16(Bytes &b, uint16_t v) {
    uint8_t p[2];
    std::memcpy(p, &v, 2);
    b.insert(b.end(), p, p + 2);
}

// client 10.1.2.3, ids, start, server 127.0.0.1, kept, flags
Bytes session(uint8_t last, uint16_t id1, uint32_t id2, uint32_t start, uint8_t flags) {
    Bytes b;
    append(b, {10, 1, 2, last});
    append16(b, id1);
    append32(b, id2);
    append32(b, start);
    append(b, {127, 0, 0, 1});
    append16(b, 0xBEEF);
    b.push_back(flags);
    return b;
}

// An application entry reuses the first 10 bytes of a session entry (client address and both ids),
// then holds a 4-byte start time and the name with its NUL. That makes 15 bytes plus the name: 22
// for "Notepad". The start time is the application's own, not the session's.
Bytes app(const Bytes &sessionEntry, uint32_t start, const std::string &name) {
    Bytes b(sessionEntry.begin(), sessionEntry.begin() + 10);
    append32(b, start);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    return b;
}

// Joins entries back to back with no separator, which is how the decoders expect a list.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CCDecode, SessionEntryFieldsAndKey) {
    // A session entry takes 4 + 2 + 4 + 4 + 4 + 2 + 1 = 21 bytes. Each field gets a different
    // value, so a field read from the wrong offset shows up.
    Bytes s = session(3, 0x0201, 7, 1700000000, 2);
    std::vector<CCSessionEntry> out;
    ASSERT_EQ(CCDecodeSessionList(s, &out), 0);
    ASSERT_EQ(out.size(), 1u);
    const CCSessionEntry &e = out[0];
    EXPECT_EQ(CCDottedAddress(e.clientAddress), "10.1.2.3");
    EXPECT_EQ(CCDottedAddress(e.serverAddress), "127.0.0.1");
    EXPECT_EQ(e.sessionId1, 0x0201);
    EXPECT_EQ(e.sessionId2, 7u);
    EXPECT_EQ(e.startTime, 1700000000u);
    EXPECT_EQ(e.kept, 0xBEEF);
    EXPECT_EQ(e.flags, 2);
    // The key is the raw first 10 bytes of the entry. Start time, server address and flags are not
    // part of it.
    EXPECT_EQ(std::memcmp(e.key.bytes, s.data(), 10), 0);
}

TEST(CCDecode, SessionListLengthNotMultipleOf21IsEmptyAndReported) {
    Bytes two = cat({session(1, 1, 1, 1, 0), session(2, 2, 2, 2, 0)});
    // The cuts lie on both sides of one entry (20, 22) and just short of two (40, 41). 21 is left
    // out because it would be a valid list of one.
    for (size_t cut : {size_t{1}, size_t{20}, size_t{22}, size_t{40}, size_t{41}}) {
        std::vector<CCSessionEntry> out;
        Bytes b(two.begin(), two.begin() + static_cast<long>(cut));
        EXPECT_EQ(CCDecodeSessionList(b, &out), E_CC_VLM_SESSION_LIST_CORRUPTED) << cut;
        EXPECT_TRUE(out.empty()) << cut;
    }
    std::vector<CCSessionEntry> out;
    // Zero bytes is a whole number of entries, so an empty list is a success and not damage.
    EXPECT_EQ(CCDecodeSessionList({}, &out), 0);
    EXPECT_TRUE(out.empty());
}

// Unlike the session list, which is refused as a whole, this one has entries of varying length.
// Damage is found only on reaching it, so the entries already decoded stay in the output next to
// the error code.
TEST(CCDecode, ApplicationListStopsAtDamageAndKeepsWhatCameBefore) {
    Bytes s = session(1, 1, 1, 1, 2);
    Bytes good = cat({app(s, 5, "Notepad"), app(s, 6, "#Calc")});
    struct Case {
        const char *what;
        Bytes data;
        int result;
        // Entries expected in the output even when the result is an error: each damaged case puts
        // its broken tail after the two good entries.
        size_t entries;
    } cases[] = {
        {"whole", good, 0, 2},
        {"name without NUL", cat({good, Bytes(s.begin(), s.begin() + 10), Bytes{1, 0, 0, 0, 'a', 'b'}}),
         E_CC_VLM_SESSION_LIST_CORRUPTED, 2},
        {"header cut short", cat({good, Bytes(s.begin(), s.begin() + 7)}), E_CC_VLM_SESSION_LIST_CORRUPTED, 2},
        {"header without name", cat({good, Bytes(s.begin(), s.begin() + 10), Bytes{1, 0, 0, 0}}),
         E_CC_VLM_SESSION_LIST_CORRUPTED, 2},
        {"empty name is an entry", app(s, 9, ""), 0, 1},
    };
    for (const Case &c : cases) {
        std::vector<CCAppEntry> out;
        EXPECT_EQ(CCDecodePubAppList(c.data, &out), c.result) << c.what;
        EXPECT_EQ(out.size(), c.entries) << c.what;
    }
    std::vector<CCAppEntry> out;
    CCDecodePubAppList(good, &out);
    EXPECT_EQ(out[0].name, "Notepad");
    EXPECT_EQ(out[0].startTime, 5u);
    EXPECT_EQ(out[1].name, "#Calc");  // the "#" is the window's to drop
}

TEST(CCDecode, LongApplicationNameKeptWholeForCommands) {
    Bytes s = session(1, 1, 1, 1, 2);
    std::string longName(300, 'x');
    std::vector<CCAppEntry> out;
    ASSERT_EQ(CCDecodePubAppList(app(s, 1, longName), &out), 0);
    EXPECT_EQ(out[0].name.size(), 300u);
}

// Applications are joined to sessions by the 10-byte key and keep their list order within a
// session. Their start times differ from the session's, so time cannot be what matches them. An
// application whose key fits no session is dropped without an error.
TEST(CCTable, SessionsInOrderWithTheirApplications) {
    // 42 bytes of sessions; two applications of the first, one of the
    // second, interleaved, and one of a session that is not listed.
    Bytes s1 = session(1, 1, 11, 100, 2), s2 = session(2, 2, 22, 200, 0), ghost = session(9, 9, 99, 9, 0);
    Bytes apps = cat({app(s1, 101, "A"), app(s2, 201, "B"), app(ghost, 1, "G"), app(s1, 102, "C")});
    std::vector<CCSession> table;
    ASSERT_EQ(CCBuildSessionTable(cat({s1, s2}), apps, nullptr, &table), 0);
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[0].applications.size(), 2u);
    EXPECT_EQ(table[0].applications[0].name, "A");
    EXPECT_EQ(table[0].applications[1].name, "C");
    EXPECT_EQ(table[0].applications[1].startTime, 102u);
    ASSERT_EQ(table[1].applications.size(), 1u);
    EXPECT_EQ(table[1].applications[0].name, "B");
    // With no resolver passed, the client name is the dotted address.
    EXPECT_EQ(table[0].clientName, "10.1.2.1");

    // A list of 40 bytes shows nothing, whatever the applications say.
    EXPECT_EQ(CCBuildSessionTable(Bytes(40, 0), apps, nullptr, &table), E_CC_VLM_SESSION_LIST_CORRUPTED);
    // The table still held two sessions from the call above, so this also shows that a failed
    // build clears it.
    EXPECT_TRUE(table.empty());
}

std::string resolver(const uint8_t a[4]) {
    if (a[3] == 1) return "alpha.example.net";
    if (a[3] == 2) return ".odd";
    return "";
}

TEST(CCTable, ShownHostNames) {
    uint8_t a1[4] = {10, 0, 0, 1}, a2[4] = {10, 0, 0, 2}, a3[4] = {10, 0, 0, 3};
    // The name is cut at its first dot: "alpha.example.net" becomes "alpha".
    EXPECT_EQ(CCShownHostName(a1, resolver), "alpha");
    EXPECT_EQ(CCShownHostName(a2, resolver), "10.0.0.2");  // nothing before the dot
    EXPECT_EQ(CCShownHostName(a3, resolver), "10.0.0.3");
    EXPECT_EQ(CCShownHostName(a1, nullptr), "10.0.0.1");
}

TEST(CCDecode, StatusRecord) {
    // Five text fields of 64 bytes fill offsets 0 to 319, and eight 32-bit values follow at 320,
    // giving 352 bytes. The zero fill ends each text shorter than its field.
    Bytes r(352, 0);
    std::memcpy(r.data(), "server-one", 10);
    std::memcpy(r.data() + 64, "DOM", 3);
    std::memset(r.data() + 128, 'u', 64);  // a full field has no NUL
    std::memcpy(r.data() + 192, "RC5 (128 bit)", 13);
    std::memcpy(r.data() + 256, "9.1", 3);
    const uint32_t values[8] = {1, 2, 3, 4, 5, 6, 128, 1};
    std::memcpy(r.data() + 320, values, sizeof values);
    CCStatusRecord out;
    ASSERT_EQ(CCDecodeStatusRecord(r, &out), 0);
    EXPECT_EQ(out.serverName, "server-one");
    EXPECT_EQ(out.domain, "DOM");
    // Reading must stop at the field's 64 bytes; going on to the next NUL would pull in the
    // encryption text at 192.
    EXPECT_EQ(out.user, std::string(64, 'u'));
    EXPECT_EQ(out.encryption, "RC5 (128 bit)");
    EXPECT_EQ(out.clientVersion, "9.1");
    EXPECT_EQ(out.framesIn, 1u);
    // Sixth of the eight values, checked along with the first and the last two to pin their order.
    EXPECT_EQ(out.frameErrorsOut, 6u);
    EXPECT_EQ(out.sslValue, 128u);
    EXPECT_EQ(out.latencyReduction, 1u);
    // 352 is a minimum: extra bytes at the end are ignored, but one byte less is refused.
    Bytes longer = r;
    longer.resize(400, 0xFF);
    EXPECT_EQ(CCDecodeStatusRecord(longer, &out), 0);
    EXPECT_EQ(CCDecodeStatusRecord(Bytes(r.begin(), r.end() - 1), &out), E_CC_VLM_SESSION_LIST_CORRUPTED);
}

TEST(CCDecode, AnswerNeedsTwoCardinal32Items) {
    CCPropertyValue v;
    v.type = 6;
    v.format = 32;
    v.items = {3, 0};
    int code;
    uint32_t result;
    ASSERT_EQ(CCDecodeAnswer(v, &code, &result), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(result, 0u);
    // Each copy breaks one condition and leaves the others valid, so every check is tested alone:
    // too few items, too many, wrong format, wrong type.
    CCPropertyValue wrong[4] = {v, v, v, v};
    wrong[0].items = {3};
    wrong[1].items = {3, 0, 0};
    wrong[2].format = 8;
    wrong[3].type = 31;  // STRING
    for (const CCPropertyValue &w : wrong) EXPECT_EQ(CCDecodeAnswer(w, &code, &result), E_CC_VLM_SESSION_LIST_CORRUPTED);
}

TEST(CCEncode, CommandLayouts) {
    Bytes s = session(1, 0x0102, 0x03040506, 1, 2);
    CCSessionKey key;
    std::memcpy(key.bytes, s.data(), 10);
    Bytes logoff = CCEncodeSessionCommand(key, CC_CMD_LOGOFF);
    // A session command is the key and one command byte, 11 bytes in all.
    EXPECT_EQ(logoff, cat({Bytes(s.begin(), s.begin() + 10), Bytes{3}}));
    Bytes term = CCEncodeAppCommand(key, CC_CMD_TERMINATE, 0x11223344, "Notepad");
    // An application command goes on after the command byte with the start time and the name with
    // its NUL. The start time sits at offset 11, directly after that byte with no alignment gap.
    Bytes expected = cat({Bytes(s.begin(), s.begin() + 10), Bytes{1}});
    append32(expected, 0x11223344);
    append(expected, {'N', 'o', 't', 'e', 'p', 'a', 'd', 0});
    EXPECT_EQ(term, expected);
    EXPECT_EQ(term.size(), 16u + 7u);
}

TEST(CCMemoryStore, FollowsTheServersRules) {
    CCMemoryPropertyStore store;
    const Atom p = store.AtomFor(CC_ATOM_SESSION_LIST);
    CCPropertyValue v;
    // Reading an absent property is a success with type None, so callers must look at the type as
    // well as the return code.
    ASSERT_EQ(store.Get(p, 0, 10, true, &v), 0);
    EXPECT_EQ(v.type, static_cast<Atom>(None));

    Bytes five = {1, 2, 3, 4, 5};
    store.Replace(p, 6, 8, five.data(), 5);
    // Partial read with delete: something left behind, so nothing deleted.
    ASSERT_EQ(store.Get(p, 0, 1, true, &v), 0);
    // Offset and length count 32-bit units, whatever the format: a length of 1 returns 4 of the 5
    // bytes.
    EXPECT_EQ(v.bytes, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(v.bytesAfter, 1u);
    EXPECT_TRUE(store.Has(p));
    // Offset 1 means byte 4. This read reaches the end of the property, so the delete now takes
    // effect.
    ASSERT_EQ(store.Get(p, 1, 1, true, &v), 0);
    EXPECT_EQ(v.bytes, (Bytes{5}));
    EXPECT_FALSE(store.Has(p));

    uint32_t pair[2] = {4, 2301};
    store.Replace(p, 6, 32, pair, 2);
    ASSERT_EQ(store.Get(p, 0, 2, false, &v), 0);
    EXPECT_EQ(v.format, 32);
    EXPECT_EQ(v.items, (std::vector<uint32_t>{4, 2301}));
    // Offset 3 is byte 12, past the 8 bytes stored, which is an error and not an empty read.
    EXPECT_EQ(store.Get(p, 3, 1, false, &v), BadValue);

    store.FailNext(1, BadWindow);
    EXPECT_EQ(store.Get(p, 0, 2, false, &v), BadWindow);
    // The injected failure covers one call only and leaves the property as it was.
    EXPECT_EQ(store.Get(p, 0, 2, false, &v), 0);
}

TEST(CCReadCardinal8, AcceptsOnlyWholeCardinal8) {
    CCMemoryPropertyStore store;
    const Atom p = store.AtomFor(CC_ATOM_PUBAPP_LIST);
    // Filled beforehand, so the empty result below proves that the call clears its output.
    Bytes out{9};
    EXPECT_TRUE(CCReadCardinal8(store, p, &out, 100));  // absent
    EXPECT_TRUE(out.empty());
    struct Case {
        const char *what;
        Atom type;
        int format;
        size_t size;
        bool ok;
    } cases[] = {
        {"cardinal/8", 6, 8, 21, true}, {"empty", 6, 8, 0, true},      {"string", 31, 8, 21, false},
        {"format 32", 6, 32, 24, false}, {"oversized", 6, 8, 101, false}, {"at the limit", 6, 8, 100, true},
    };
    for (const Case &c : cases) {
        store.Set(p, c.type, c.format, Bytes(c.size, 7));
        EXPECT_EQ(CCReadCardinal8(store, p, &out, 100), c.ok) << c.what;
        // A refused property leaves the output empty; no partial data is handed on.
        EXPECT_EQ(out.size(), c.ok ? c.size : 0u) << c.what;
        EXPECT_TRUE(store.Has(p)) << c.what;  // never deleted by reading
    }
    // The property left by the last case is valid, so the refusal below can only come from the
    // injected error, which is passed on through the optional last argument.
    store.FailNext(1, BadAtom);
    int xError = 0;
    EXPECT_FALSE(CCReadCardinal8(store, p, &out, 100, &xError));
    EXPECT_EQ(xError, BadAtom);
}

} // namespace
