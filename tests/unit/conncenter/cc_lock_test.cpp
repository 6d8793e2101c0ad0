// The lock, the reset of the shared properties and the removal of a dead
// session, on properties in memory with the X server's semantics.
#include <gtest/gtest.h>

#include "conncenter/cc_lock.h"

#include "common/error_codes.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Atom A(CCMemoryPropertyStore &s, CCAtomIndex i) { return s.AtomFor(i); }

// A free lock is a property that exists and holds the single byte 1. Taking the lock removes the
// property, so a missing one means that somebody has it.
void freeLock(CCMemoryPropertyStore &s) { s.Set(A(s, CC_ATOM_LOCK), 6, 8, {1}); }

// Runs an attempt to its end; returns the total time it asked to wait.
int run(CCLockAttempt &attempt, int *steps = nullptr) {
    // Waits are only added up, not slept, so time-outs of several seconds are tested at once. The
    // step count includes the final call that ends the attempt.
    int total = 0, wait = 0, n = 1;
    while (!attempt.Step(&wait)) {
        total += wait;
        ++n;
    }
    if (steps) *steps = n;
    return total;
}

TEST(CCLock, FreeLockIsTakenAndReleased) {
    CCMemoryPropertyStore s;
    freeLock(s);
    CCLockAttempt a(s, 2000);
    EXPECT_EQ(run(a), 0);
    EXPECT_EQ(a.result(), CC_LOCK_TAKEN);
    // Reading and deleting happen in one request, which is what lets just one client win.
    EXPECT_FALSE(s.Has(A(s, CC_ATOM_LOCK)));
    // Nobody else gets it now, before the time-out.
    CCLockAttempt b(s, 2000);
    int wait;
    EXPECT_FALSE(b.Step(&wait));
    EXPECT_EQ(wait, CC_LOCK_RETRY_MS);
    // Release writes the property back, and the waiting attempt gets it on its next step without a
    // reset.
    EXPECT_EQ(CCReleaseLock(s), 0);
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_LOCK)), (Bytes{1}));
    EXPECT_TRUE(b.Step(&wait));
    EXPECT_EQ(b.result(), CC_LOCK_TAKEN);
}

TEST(CCLock, AbsentForTwoSecondsResetsAllSixAndReturns2) {
    CCMemoryPropertyStore s;
    // Only the lock is left out, which looks the same as a lock held by a client that has died.
    for (int i = 0; i < CC_ATOM_COUNT; ++i)
        if (i != CC_ATOM_LOCK) s.Set(A(s, static_cast<CCAtomIndex>(i)), 6, 8, {1, 2, 3});
    CCLockAttempt a(s, 2000);
    int steps = 0;
    // Ten waits of 200 ms, the reset, 300 ms, then the fresh lock is taken.
    EXPECT_EQ(run(a, &steps), 2000 + 300);
    // Eleven steps ask for a wait, ten of 200 ms and one of 300 ms after the reset, and the
    // twelfth takes the lock.
    EXPECT_EQ(steps, 12);
    EXPECT_EQ(a.result(), CC_LOCK_TAKEN_AFTER_RESET);
    for (int i = 0; i < CC_ATOM_COUNT; ++i) EXPECT_FALSE(s.Has(A(s, static_cast<CCAtomIndex>(i)))) << i;
}

// Another client that takes the lock again after every reset.
void stealLock(CCMemoryPropertyStore *s, void *) {
    CCPropertyValue v;
    // The Get below would call this hook again and recurse without end, so the hook is removed for
    // its duration and then put back.
    s->beforeRequest = nullptr;
    s->Get(s->AtomFor(CC_ATOM_LOCK), 0, 1, true, &v);
    s->beforeRequest = stealLock;
}

TEST(CCLock, ALockNeverReleasedEndsTheWaitAfterTwoResets) {
    CCMemoryPropertyStore s;
    s.beforeRequest = stealLock;
    CCLockAttempt a(s, 2000);
    // 2000, reset, 300 and nine more tries (the count restarts at 300),
    // reset, the same again, give up.
    EXPECT_EQ(run(a), 2000 + 2 * (300 + 1800));
    EXPECT_EQ(a.result(), CC_LOCK_FAILED);
    EXPECT_EQ(a.resets(), CC_LOCK_MAX_RESETS);
}

TEST(CCLock, LockOfAnotherShape) {
    // Longer than one item: the server would not delete it, so every
    // client would think it had the lock. It is reset instead.
    CCMemoryPropertyStore s;
    // An X read of length 1 returns four bytes, and the server deletes a property only if the read
    // leaves nothing over. With five bytes one remains, so the property stays.
    s.Set(A(s, CC_ATOM_LOCK), 6, 8, {1, 1, 1, 1, 1});
    CCLockAttempt a(s, 400);
    run(a);
    EXPECT_EQ(a.result(), CC_LOCK_TAKEN_AFTER_RESET);
    EXPECT_TRUE(a.sawCorruptLock());
    EXPECT_FALSE(s.Has(A(s, CC_ATOM_LOCK)));

    // One item of another type or format is still one taker's alone.
    CCMemoryPropertyStore t;
    // These four bytes are one 32-bit item, so the read empties the property and the lock is taken
    // without waiting. The odd shape is still reported.
    t.Set(A(t, CC_ATOM_LOCK), 31, 32, {1, 0, 0, 0});
    CCLockAttempt b(t, 400);
    EXPECT_EQ(run(b), 0);
    EXPECT_EQ(b.result(), CC_LOCK_TAKEN);
    EXPECT_TRUE(b.sawCorruptLock());
}

TEST(CCLock, XErrorFails) {
    CCMemoryPropertyStore s;
    freeLock(s);
    s.FailNext(1, BadWindow);
    CCLockAttempt a(s, 2000);
    // An X error ends the attempt on the first step, without waiting or resetting, and the lock is
    // left for others.
    EXPECT_EQ(run(a), 0);
    EXPECT_EQ(a.result(), CC_LOCK_FAILED);
    EXPECT_EQ(a.xError(), BadWindow);
    EXPECT_TRUE(s.Has(A(s, CC_ATOM_LOCK)));
}

TEST(CCLock, TwoWritersInterleavedNeverBothHoldIt) {
    CCMemoryPropertyStore s;
    freeLock(s);
    CCLockAttempt a(s, 2000), b(s, 2000);
    int wa, wb;
    bool doneA = a.Step(&wa);
    bool doneB = b.Step(&wb);
    EXPECT_TRUE(doneA);
    // The first step of a removed the property, so b finds nothing to take until the release
    // restores it.
    EXPECT_FALSE(doneB);
    CCReleaseLock(s);
    EXPECT_TRUE(b.Step(&wb));
    EXPECT_EQ(b.result(), CC_LOCK_TAKEN);
}

TEST(CCLock, SmashDeletesTheSixAndFreesTheLock) {
    CCMemoryPropertyStore s;
    for (int i = 0; i < CC_ATOM_COUNT; ++i) s.Set(A(s, static_cast<CCAtomIndex>(i)), 6, 8, {9});
    Atom other = 999;
    s.Set(other, 6, 8, {1});
    // Unlike a reset during an attempt, after which the attempt goes on to take the lock, this
    // leaves the lock free for anyone. Properties outside the six stay untouched.
    EXPECT_EQ(CCSmashProperties(s), 0);
    for (int i = 0; i < CC_ATOM_COUNT; ++i) {
        if (i != CC_ATOM_LOCK) {
            EXPECT_FALSE(s.Has(A(s, static_cast<CCAtomIndex>(i)))) << i;
        }
    }
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_LOCK)), (Bytes{1}));
    EXPECT_TRUE(s.Has(other));
}

// --------------------------------------------------------------------------

Bytes entry(uint8_t n) {
    // A session entry of 21 bytes. The first 10 are the key, and n appears twice within them, so
    // entries with different n have different keys.
    Bytes b = {127, 0, 0, 1, n, 0, n, 0, 0, 0, 1, 0, 0, 0, 127, 0, 0, 1, 0, 0, 2};
    return b;
}
Bytes appOf(const Bytes &e, const char *name) {
    // An application record starts with the 10-byte key of its session, followed by four more
    // bytes and the name.
    Bytes b(e.begin(), e.begin() + 10);
    for (uint8_t v : {5, 0, 0, 0}) b.push_back(v);
    // The loop runs up to and including the NUL. Records vary in length, and the NUL is what marks
    // where the next one starts.
    for (const char *p = name; p <= name + std::strlen(name); ++p) b.push_back(static_cast<uint8_t>(*p));
    return b;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
CCSessionKey keyOf(const Bytes &e) {
    CCSessionKey k;
    // Copies ten bytes unchecked, so the entry must have at least that many.
    std::memcpy(k.bytes, e.data(), 10);
    return k;
}

TEST(CCRemove, TakesExactlyTheSessionAndItsApplications) {
    CCMemoryPropertyStore s;
    Bytes e1 = entry(1), e2 = entry(2), e3 = entry(3);
    s.Set(A(s, CC_ATOM_SESSION_LIST), 6, 8, join({e1, e2, e3}));
    // The removed session has two applications side by side, which would expose a scan that skips
    // a record after dropping one. What remains keeps its order.
    s.Set(A(s, CC_ATOM_PUBAPP_LIST), 6, 8, join({appOf(e1, "a"), appOf(e2, "b"), appOf(e2, "c"), appOf(e3, "d")}));
    EXPECT_EQ(CCRemoveSessionEntries(s, keyOf(e2)), 0);
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_SESSION_LIST)), join({e1, e3}));
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_PUBAPP_LIST)), join({appOf(e1, "a"), appOf(e3, "d")}));
}

TEST(CCRemove, TheOnlySessionDeletesTheListsInsteadOfEmptyingThem) {
    CCMemoryPropertyStore s;
    Bytes e1 = entry(1);
    s.Set(A(s, CC_ATOM_SESSION_LIST), 6, 8, e1);
    s.Set(A(s, CC_ATOM_PUBAPP_LIST), 6, 8, join({appOf(e1, "a"), appOf(e1, "b")}));
    EXPECT_EQ(CCRemoveSessionEntries(s, keyOf(e1)), 0);
    // A list that would become empty is deleted as a property, so readers find it absent rather
    // than present with no bytes.
    EXPECT_FALSE(s.Has(A(s, CC_ATOM_SESSION_LIST)));
    EXPECT_FALSE(s.Has(A(s, CC_ATOM_PUBAPP_LIST)));
}

TEST(CCRemove, UnknownKeyOrDamagedListChangesNothing) {
    CCMemoryPropertyStore s;
    Bytes e1 = entry(1), apps = appOf(e1, "a");
    s.Set(A(s, CC_ATOM_SESSION_LIST), 6, 8, e1);
    s.Set(A(s, CC_ATOM_PUBAPP_LIST), 6, 8, apps);
    EXPECT_EQ(CCRemoveSessionEntries(s, keyOf(entry(7))), E_CC_VLM_SESSION_LIST_CORRUPTED);
    // Two stray bytes make 23, which is not a whole number of 21-byte entries. The call refuses
    // although the wanted key is present, and the application list must not be changed by then.
    s.Set(A(s, CC_ATOM_SESSION_LIST), 6, 8, join({e1, Bytes{1, 2}}));
    EXPECT_EQ(CCRemoveSessionEntries(s, keyOf(e1)), E_CC_VLM_SESSION_LIST_CORRUPTED);
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_PUBAPP_LIST)), apps);
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_SESSION_LIST)).size(), 23u);
}

TEST(CCRemove, DamagedApplicationTailIsLeftAsItWas) {
    CCMemoryPropertyStore s;
    Bytes e1 = entry(1), e2 = entry(2);
    // Key and four bytes are complete, but the name has no end, so the record can't be measured.
    // Unlike damage in the session list, this doesn't stop the removal: "go" is dropped and the
    // tail is copied through byte for byte.
    Bytes tail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 'x'};  // no NUL
    s.Set(A(s, CC_ATOM_SESSION_LIST), 6, 8, join({e1, e2}));
    s.Set(A(s, CC_ATOM_PUBAPP_LIST), 6, 8, join({appOf(e2, "keep"), appOf(e1, "go"), tail}));
    EXPECT_EQ(CCRemoveSessionEntries(s, keyOf(e1)), 0);
    EXPECT_EQ(s.RawBytes(A(s, CC_ATOM_PUBAPP_LIST)), join({appOf(e2, "keep"), tail}));
}

} // namespace
