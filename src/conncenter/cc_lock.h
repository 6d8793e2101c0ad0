// The lock that guards the shared session lists, the reset of the shared
// properties, and the removal of a dead session. Everything works on a
// CCPropertyStore; the functions without a store argument use the store set
// with CCSetPropertyStore (the root window of the program's display).
#pragma once

#include "conncenter/cc_protocol.h"

enum : int { CC_LOCK_FAILED = 0, CC_LOCK_TAKEN = 1, CC_LOCK_TAKEN_AFTER_RESET = 2 };
enum : int { CC_LOCK_RETRY_MS = 200, CC_LOCK_AFTER_RESET_MS = 300, CC_LOCK_TIMEOUT_MS = 2000 };
// A lock that others keep taking is reset at most this often before the
// attempt gives up: otherwise the wait would have no end.
enum : int { CC_LOCK_MAX_RESETS = 2 };

// One attempt to take the lock, driven by the caller's clock: Step tries
// once and either finishes (true, result() set) or asks to be called again
// after *waitMs. The program drives it from a timer so the window stays
// responsive; AcquirePropertyLockWTO drives it with sleeps.
class CCLockAttempt {
public:
    CCLockAttempt(CCPropertyStore &store, int timeoutMs);
    bool Step(int *waitMs);
    int result() const { return result_; }
    // A lock property of another shape than one byte was met on the way.
    bool sawCorruptLock() const { return corrupt_; }
    int xError() const { return xError_; }
    int resets() const { return resets_; }

private:
    CCPropertyStore &store_;
    int timeout_;
    int waited_ = 0;
    int resets_ = 0;
    int takenResult_ = CC_LOCK_TAKEN;
    int result_ = CC_LOCK_FAILED;
    int xError_ = 0;
    bool corrupt_ = false;
};

// Sleeping forms (qzctl, tests). The result as CCLockAttempt::result().
int CCAcquireLock(CCPropertyStore &store, int timeoutMs, bool *corruptLock = nullptr);
// Writes the free lock (one byte of value 1) and flushes. 0 or the X error.
int CCReleaseLock(CCPropertyStore &store);
// Deletes the six shared properties, then writes the free lock and flushes.
int CCSmashProperties(CCPropertyStore &store);

// With the lock held: removes the session whose key is key, with every
// application entry of that key. A list left empty is deleted rather than
// written empty. 0 when removed; E_CC_VLM_SESSION_LIST_CORRUPTED when the
// session list is damaged or holds no such session; an X error code.
int CCRemoveSessionEntries(CCPropertyStore &store, const CCSessionKey &key);

// Writes a command to _VLM_ICC_COMMAND (replaces it; no lock). 0 or the X error.
int CCWriteCommand(CCPropertyStore &store, const std::vector<uint8_t> &command);

// The store the named lock functions below use (not owned); null: none.
void CCSetPropertyStore(CCPropertyStore *store);
CCPropertyStore *CCGetPropertyStore();

int AcquirePropertyLock();
int AcquirePropertyLockWTO(int timeoutMs);
void ReleasePropertyLock();
void SmashProperties();
// Reads a whole CARDINAL/8 property of the current store's window; *outData
// is allocated with malloc (release it with free), null when empty.
bool ReadCardinal8Property(Window window, Atom atom, unsigned char **outData, unsigned long *outCount);
