/*
 * Coordinates several clients through properties in a shared store, with the lock itself being a
 * property that exists while the lock is free. A client takes the lock by reading and deleting
 * that property in one request, and gives it back by writing it again. When waiting runs out, the
 * attempt wipes the shared properties, which frees the lock, and then competes for it like any
 * other client. The plain functions at the end run the same operations on one store that must be
 * set beforehand.
 */
#include "conncenter/cc_lock.h"

#include "common/error_codes.h"
#include "platform/host.h"

#include <cstdlib>
#include <cstring>

namespace {

// Borrowed, not owned: the store must outlive its use here.
CCPropertyStore *g_store = nullptr;

// Only the property's presence matters; taking the lock checks its format and length but not this
// value.
const uint8_t kFreeLock = 1;

} // namespace

CCLockAttempt::CCLockAttempt(CCPropertyStore &store, int timeoutMs) : store_(store), timeout_(timeoutMs) {}

// Makes one try and never sleeps: false means call again after *waitMs, true means the result is
// final. Each call tries the lock before looking at the time, so even a timeout of 0 gets one try
// before a reset, and a reset is followed by another try.
bool CCLockAttempt::Step(int *waitMs) {
    *waitMs = 0;
    CCPropertyValue value;
    // The server deletes and returns in one request, so only one client gets it.
    int error = store_.Get(store_.AtomFor(CC_ATOM_LOCK), 0, 1, true, &value);
    if (error) {
        xError_ = error;
        result_ = CC_LOCK_FAILED;
        return true;
    }
    // A missing property means another client holds the lock.
    if (value.type != None) {
        // Deleted only when nothing was left behind: then it is ours,
        // whatever its shape.
        if (value.bytesAfter == 0) {
            if (value.format != 8 || value.bytes.size() != 1) corrupt_ = true;
            result_ = takenResult_;
            return true;
        }
        // Longer than one item: not deleted, so nobody can take it until it
        // is reset.
        corrupt_ = true;
    }
    if (waited_ < timeout_) {
        // Adds up the pauses asked for, not the time that really passed.
        waited_ += CC_LOCK_RETRY_MS;
        *waitMs = CC_LOCK_RETRY_MS;
        return false;
    }
    // Bounds the resets, so the attempt ends even if other clients keep winning the lock. This
    // failure carries no store error.
    if (resets_ >= CC_LOCK_MAX_RESETS) {
        result_ = CC_LOCK_FAILED;
        return true;
    }
    error = CCSmashProperties(store_);
    if (error) {
        xError_ = error;
        result_ = CC_LOCK_FAILED;
        return true;
    }
    ++resets_;
    // A lock taken again by another client right after the reset is waited
    // for once more, less the pause, before the next reset.
    waited_ = CC_LOCK_AFTER_RESET_MS;
    // From here on, success tells the caller that the shared lists were wiped on the way.
    takenResult_ = CC_LOCK_TAKEN_AFTER_RESET;
    *waitMs = CC_LOCK_AFTER_RESET_MS;
    return false;
}

int CCAcquireLock(CCPropertyStore &store, int timeoutMs, bool *corruptLock) {
    CCLockAttempt attempt(store, timeoutMs);
    // Blocks the calling thread through all pauses and resets.
    int wait;
    while (!attempt.Step(&wait)) host_sleep(static_cast<uint32_t>(wait));
    if (corruptLock) *corruptLock = attempt.sawCorruptLock();
    return attempt.result();
}

int CCReleaseLock(CCPropertyStore &store) {
    int error = store.Replace(store.AtomFor(CC_ATOM_LOCK), store.Cardinal(), 8, &kFreeLock, 1);
    store.Flush();
    return error;
}

int CCSmashProperties(CCPropertyStore &store) {
    // The lock goes first and comes back last: while it is missing, other clients see it as held
    // and stay away from the half-deleted lists.
    static const CCAtomIndex order[] = {CC_ATOM_LOCK,        CC_ATOM_ICC_COMMAND,  CC_ATOM_ICC_COMMAND_RETURN,
                                        CC_ATOM_PUBAPP_LIST, CC_ATOM_SESSION_LIST, CC_ATOM_SESSION_STATUS};
    int first = 0;
    for (CCAtomIndex index : order) {
        int error = store.Delete(store.AtomFor(index));
        // One failed delete does not stop the rest, and the lock is still put back; the first
        // error is the one returned.
        if (error && !first) first = error;
    }
    int error = CCReleaseLock(store);
    return first ? first : error;
}

namespace {

// Writes bytes back, or deletes the property when nothing is left.
int writeOrDelete(CCPropertyStore &store, Atom property, const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return store.Delete(property);
    return store.Replace(property, store.Cardinal(), 8, bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

// Removes one session and its applications by reading both lists, editing the copies and writing
// them back. It takes no lock itself, so without one held by the caller, a change made by another
// client in between would be overwritten.
int CCRemoveSessionEntries(CCPropertyStore &store, const CCSessionKey &key) {
    const Atom sessionAtom = store.AtomFor(CC_ATOM_SESSION_LIST);
    const Atom appAtom = store.AtomFor(CC_ATOM_PUBAPP_LIST);
    std::vector<uint8_t> sessions, apps;
    int error = 0;
    if (!CCReadCardinal8(store, sessionAtom, &sessions, CC_MAX_PROPERTY_BYTES, &error))
        return error ? error : E_CC_VLM_SESSION_LIST_CORRUPTED;
    if (sessions.size() % CC_SESSION_ENTRY_SIZE != 0) return E_CC_VLM_SESSION_LIST_CORRUPTED;
    // The list's size stands for "not found"; an empty list therefore also ends as corrupted.
    size_t found = sessions.size();
    for (size_t at = 0; at < sessions.size(); at += CC_SESSION_ENTRY_SIZE) {
        if (std::memcmp(sessions.data() + at, key.bytes, CC_SESSION_KEY_SIZE) == 0) {
            found = at;
            break;
        }
    }
    if (found == sessions.size()) return E_CC_VLM_SESSION_LIST_CORRUPTED;

    // A read that fails without an error code does not stop the removal of the session.
    if (!CCReadCardinal8(store, appAtom, &apps, CC_MAX_PROPERTY_BYTES, &error) && error) return error;
    // Entries of other sessions are kept byte for byte; a damaged tail is
    // not ours to judge and stays as it was.
    std::vector<uint8_t> keptApps;
    keptApps.reserve(apps.size());
    size_t at = 0;
    bool changed = false;
    while (at < apps.size()) {
        size_t left = apps.size() - at;
        // An entry is a fixed header that starts with the session key, then a text closed by NUL.
        // An entry without that NUL has no known end, so the loop stops there.
        const void *nul = left > CC_APP_HEADER_SIZE
                              ? std::memchr(apps.data() + at + CC_APP_HEADER_SIZE, 0, left - CC_APP_HEADER_SIZE)
                              : nullptr;
        if (!nul) break;
        size_t end = static_cast<size_t>(static_cast<const uint8_t *>(nul) - apps.data()) + 1;
        if (std::memcmp(apps.data() + at, key.bytes, CC_SESSION_KEY_SIZE) == 0)
            changed = true;
        else
            keptApps.insert(keptApps.end(), apps.begin() + static_cast<long>(at), apps.begin() + static_cast<long>(end));
        at = end;
    }
    // For entries A1, B1, A2 and a damaged tail, removing A leaves B1 and the tail. With no tail
    // this adds nothing.
    keptApps.insert(keptApps.end(), apps.begin() + static_cast<long>(at), apps.end());
    // Applications are written before the session: if this write fails, the session is still
    // listed and the call can be repeated. An unchanged list is not written at all.
    if (changed && (error = writeOrDelete(store, appAtom, keptApps))) return error;

    sessions.erase(sessions.begin() + static_cast<long>(found),
                   sessions.begin() + static_cast<long>(found + CC_SESSION_ENTRY_SIZE));
    if ((error = writeOrDelete(store, sessionAtom, sessions))) return error;
    store.Flush();
    return 0;
}

int CCWriteCommand(CCPropertyStore &store, const std::vector<uint8_t> &command) {
    int error = store.Replace(store.AtomFor(CC_ATOM_ICC_COMMAND), store.Cardinal(), 8, command.data(),
                              static_cast<int>(command.size()));
    store.Flush();
    return error;
}

void CCSetPropertyStore(CCPropertyStore *store) { g_store = store; }
CCPropertyStore *CCGetPropertyStore() { return g_store; }

int AcquirePropertyLock() { return AcquirePropertyLockWTO(CC_LOCK_TIMEOUT_MS); }

int AcquirePropertyLockWTO(int timeoutMs) {
    // Without a store, acquiring fails, while releasing and smashing do nothing.
    if (!g_store) return CC_LOCK_FAILED;
    return CCAcquireLock(*g_store, timeoutMs);
}

void ReleasePropertyLock() {
    if (g_store) CCReleaseLock(*g_store);
}

void SmashProperties() {
    if (g_store) CCSmashProperties(*g_store);
}

bool ReadCardinal8Property(Window window, Atom atom, unsigned char **outData, unsigned long *outCount) {
    *outData = nullptr;
    *outCount = 0;
    // The window is compared only when the store is an X one; another kind of store answers for
    // any window.
    CCXPropertyStore *x = dynamic_cast<CCXPropertyStore *>(g_store);
    if (!g_store || (x && x->root() != window)) return false;
    std::vector<uint8_t> bytes;
    if (!CCReadCardinal8(*g_store, atom, &bytes, CC_MAX_PROPERTY_BYTES)) return false;
    // An empty property is a success with null data and a count of 0, so callers must not take
    // null for failure.
    if (bytes.empty()) return true;
    *outData = static_cast<unsigned char *>(std::malloc(bytes.size()));
    // The outputs are still null and 0 here. On success the caller owns the block and releases it
    // with free.
    if (!*outData) return false;
    std::memcpy(*outData, bytes.data(), bytes.size());
    *outCount = bytes.size();
    return true;
}
