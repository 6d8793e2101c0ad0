// What the plain transport drivers share: set-up on the dispatcher, the
// delivery pass, reading, queued writing, information codes, addresses and
// destruction (deferred while a delivery of the object runs).
#include "net/transport_driver.h"
#include "net/transport_socket.h"

#include "platform/memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qz::net {

// Turning the watch on hands the descriptor to the event's trigger; turning it off, or asking with
// a closed descriptor, writes -1 into the trigger directly. An object without an event is left
// alone, so callers need not test for one.
void WatchRead(TdoObject *o, bool on) {
    if (!o->event) return;
    if (on && o->descriptor >= 0) {
        Evt_trigger_for_IOE(o->event, o->descriptor, -1, -1);
    } else if (o->event->trigger) {
        o->event->trigger->readDescriptor = -1;
    }
}

// Write interest is kept only while a connect is in progress or the queue holds data: TcpConnect
// and SockWrite turn it on, SOCK_processDelivery and FlushQueue turn it off.
void WatchWrite(TdoObject *o, bool on) {
    if (!o->event) return;
    if (on && o->descriptor >= 0) {
        Evt_trigger_for_IOE(o->event, -1, o->descriptor, -1);
    } else if (o->event->trigger) {
        o->event->trigger->writeDescriptor = -1;
    }
}

// Takes the descriptor off the trigger in all three roles. It must run before the descriptor is
// closed, because the system may hand the same number to the next socket opened.
void ClearWatches(TdoObject *o) {
    if (!o->event || !o->event->trigger) return;
    o->event->trigger->readDescriptor = -1;
    o->event->trigger->writeDescriptor = -1;
    o->event->trigger->exceptionDescriptor = -1;
}

namespace {

void FreeRequest(IoRequest *r) {
    if (!r) return;
    HostFree(r->data);
    HostFree(r);
}

// Frees the object for good: queued writes fail, the event leaves the
// thread with its trigger, the descriptor is closed once.
void FreeObject(TdoObject *o) {
    // The whole queue is detached under the lock, and the lock is released before the owner's
    // function runs on each entry.
    IoRequest *pending = nullptr;
    if (o->queueLock) Sync_enterCriticalSection(o->queueLock, true);
    pending = o->first;
    o->first = o->last = nullptr;
    if (o->queueLock) Sync_leaveCriticalSection(o->queueLock);
    // The owner hears of each lost write; destroying again from there is a no-op.
    o->destroyPending = 1;
    // With the count above zero, a SockDestroy made from these callbacks only sets the flag and
    // returns instead of entering FreeObject again. The count is never lowered, as the object is
    // freed below.
    ++o->inDelivery;
    while (pending) {
        IoRequest *next = pending->next;
        TdoDelivery d{o, TDO_KIND_WRITE_DONE, TDO_WRITE_FAILED, pending->value, pending->data, pending->length};
        if (o->deliver) o->deliver(o->userData, &d);
        FreeRequest(pending);
        pending = next;
    }
    // The event goes before the descriptor is closed, so the dispatcher no longer holds the number
    // when it becomes free for reuse.
    if (o->event) Evt_destroy(&o->event);
    if (o->descriptor >= 0) {
        // O_NONBLOCK belongs to the open file description, which a duplicated descriptor would
        // share, so blocking mode is put back before the close.
        int flags = ::fcntl(o->descriptor, F_GETFL);
        if (flags >= 0) ::fcntl(o->descriptor, F_SETFL, flags & ~O_NONBLOCK);
        ::close(o->descriptor);
        o->descriptor = -1;
    }
    if (o->queueLock) Sync_destroy(o->queueLock);
    HostFree(o);
}

// Turns an errno into a kind 1 status: ECONNREFUSED gives TDO_REFUSED (8), while a code not
// listed, such as ECONNRESET, gives TDO_FAILED (2).
int32_t MapConnectError(int error) {
    switch (error) {
    case 0: return TDO_CONNECTED;
    case ENOENT: // 2
    case ENETUNREACH: return TDO_UNREACHABLE;
    case ETIMEDOUT: return TDO_TIMED_OUT;
    case ECONNREFUSED: return TDO_REFUSED;
    default: return TDO_FAILED;
    }
}

// Sends what the queue holds, in order; finished requests move to done.
// False on a send failure (the rest stays queued and fails on destroy).
bool FlushQueue(TdoObject *o, IoRequest **done) {
    // Finished requests are handed back through done rather than reported here, so the caller can
    // run the owner's function after the lock is released.
    bool ok = true;
    Sync_enterCriticalSection(o->queueLock, true);
    IoRequest **tail = done;
    while (*tail) tail = &(*tail)->next;
    while (o->first) {
        IoRequest *r = o->first;
        ssize_t n = SendBytes(o, r->data + r->sent, static_cast<size_t>(r->length - r->sent));
        if (n < 0) {
            // A full socket buffer or an interrupted call is no failure: the request keeps its
            // place and a later writable pass tries again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                o->lastError = errno;
                ok = false;
            }
            break;
        }
        r->sent += static_cast<int32_t>(n);
        // A short send means the socket buffer is full for now. With 1000 bytes queued and 600
        // taken, sent becomes 600 and the next pass sends the other 400 from that offset.
        if (r->sent < r->length) break;
        o->first = r->next;
        if (!o->first) o->last = nullptr;
        r->next = nullptr;
        r->status = TDO_WRITE_DONE;
        *tail = r;
        tail = &r->next;
    }
    // An always-writable socket would otherwise wake every pass.
    if (!o->first) WatchWrite(o, false);
    Sync_leaveCriticalSection(o->queueLock);
    return ok;
}

} // namespace

// The count raised around the call is what makes SockDestroy defer. Deliveries can nest, for
// example when the owner writes from inside one, so only the outermost one frees the object. After
// a false answer the caller must not touch the object unless it holds a count of its own, as
// SOCK_processDelivery does.
bool Deliver(TdoObject *o, int32_t kind, int32_t status, intptr_t value, const void *data, int32_t length) {
    if (o->destroyPending) return false;
    TdoDelivery d{o, kind, status, value, data, length};
    ++o->inDelivery;
    if (o->deliver) o->deliver(o->userData, &d);
    --o->inDelivery;
    if (o->destroyPending) {
        if (o->inDelivery == 0) FreeObject(o);
        return false;
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a SIGPIPE that
// could end the process. Datagram objects send to the stored peer, so that field must be filled
// before the first write.
ssize_t SendBytes(TdoObject *o, const void *data, size_t length) {
    if (o->datagram)
        return ::sendto(o->descriptor, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&o->peer),
                        sizeof o->peer);
    return ::send(o->descriptor, data, length, MSG_NOSIGNAL);
}

// Answers 0 whether the object is freed now or later, so the owner must treat it as gone in both
// cases.
int32_t SockDestroy(TdoObject *o) {
    if (!o) return 1;
    if (o->inDelivery) {
        // Freed when the delivery unwinds; nothing more is delivered.
        o->destroyPending = 1;
        ClearWatches(o);
        return 0;
    }
    FreeObject(o);
    return 0;
}

// Tries to send at once and queues only what the socket did not take. Null data is accepted with
// length 0. Each write accepted with 0 or 3 ends in one kind 4 delivery: from here, from a later
// pass, or as a failure when the object is freed.
int32_t SockWrite(TdoObject *o, const void *data, int32_t length, int32_t *written, intptr_t value) {
    if (written) *written = 0;
    if (!o || (!data && length > 0) || length < 0) return 2;
    if (o->state != TDO_STATE_CONNECTED || o->descriptor < 0) return 4;
    Sync_enterCriticalSection(o->queueLock, true);
    // New data may not overtake queued data, so while the queue holds something the send is
    // skipped and the whole block is appended.
    const bool queued = o->first != nullptr;
    Sync_leaveCriticalSection(o->queueLock);
    ssize_t n = 0;
    if (!queued) {
        n = SendBytes(o, data, static_cast<size_t>(length));
        if (n < 0) {
            int e = errno;
            if (e == ENOTCONN) return 4;
            if (e != EAGAIN && e != EWOULDBLOCK && e != EINTR) {
                o->lastError = e;
                return 2;
            }
            n = 0;
        }
        if (n == length) {
            if (written) *written = length;
            // The completion runs before this call returns and may destroy the object, so nothing
            // after it may use the object.
            Deliver(o, TDO_KIND_WRITE_DONE, TDO_WRITE_DONE, value, data, length);
            return 0;
        }
    }
    // The rest is copied: the caller's buffer may be gone when it is sent.
    auto *r = static_cast<IoRequest *>(HostMalloc(sizeof(IoRequest), 2));
    if (!r) return 5;
    // If 600 of 1000 bytes went out, rest is 400, copied from offset 600; written reports 600 and
    // the answer is 3. The later completion carries the caller's value, but the copy and its
    // length of 400.
    const int32_t rest = length - static_cast<int32_t>(n);
    r->data = static_cast<uint8_t *>(HostMalloc(static_cast<size_t>(rest), 2));
    if (!r->data) {
        HostFree(r);
        return 5;
    }
    std::memcpy(r->data, static_cast<const uint8_t *>(data) + n, static_cast<size_t>(rest));
    r->length = rest;
    r->value = value;
    // Appending and turning on the write watch share the lock under which FlushQueue turns it off.
    // Otherwise a flush that had just found the queue empty could cancel the watch for this new
    // request and leave it unsent.
    Sync_enterCriticalSection(o->queueLock, true);
    if (o->last)
        o->last->next = r;
    else
        o->first = r;
    o->last = r;
    WatchWrite(o, true);
    Sync_leaveCriticalSection(o->queueLock);
    if (written) *written = static_cast<int32_t>(n);
    return 3;
}

// Integer codes need room for 4 bytes and set len to 4. Codes 1, 2 and 8 share the getsockopt call
// at the end; 4 and 9 answer from their own branch.
int32_t SockCommonGetInfo(TdoObject *o, int32_t code, void *value, int32_t *len) {
    if (!o || !value || !len) return 1;
    int option = 0;
    switch (code) {
    case 1: option = SO_RCVBUF; break;
    case 2: option = SO_SNDBUF; break;
    case 8: option = SO_REUSEADDR; break;
    // The number of bytes waiting to be read, the same figure a kind 2 delivery carries.
    case 4: {
        if (*len < 4) return 1;
        int n = 0;
        if (::ioctl(o->descriptor, FIONREAD, &n) != 0) {
            o->lastError = errno;
            return 2;
        }
        std::memcpy(value, &n, 4);
        *len = 4;
        return 0;
    }
    // Here len goes in as the buffer size, terminator included, and comes back as the text length
    // without it.
    case 9: {
        int32_t rc = IP_GetAddress(o, static_cast<char *>(value), static_cast<size_t>(*len));
        if (rc == 0) *len = static_cast<int32_t>(std::strlen(static_cast<char *>(value)));
        return rc;
    }
    default: return 1;
    }
    if (*len < 4) return 1;
    int v = 0;
    socklen_t l = sizeof v;
    if (::getsockopt(o->descriptor, SOL_SOCKET, option, &v, &l) != 0) {
        o->lastError = errno;
        return 2;
    }
    std::memcpy(value, &v, 4);
    *len = 4;
    return 0;
}

// Only the two buffer sizes can be set here; the other codes the getter knows answer 1. On Linux
// the kernel doubles the size it is given, so reading it back shows a larger number than was set.
int32_t SockCommonSetInfo(TdoObject *o, int32_t code, const void *value, int32_t len) {
    if (!o || !value || len < 4) return 1;
    int option = 0;
    if (code == 1)
        option = SO_RCVBUF;
    else if (code == 2)
        option = SO_SNDBUF;
    else
        return 1;
    int v = 0;
    std::memcpy(&v, value, 4);
    if (::setsockopt(o->descriptor, SOL_SOCKET, option, &v, sizeof v) != 0) {
        o->lastError = errno;
        return 2;
    }
    return 0;
}

// Reads or sets one integer option at a given protocol level. A null len skips the size check, so
// such a caller must have made sure of 4 bytes itself.
int32_t SockOption(TdoObject *o, bool set, int level, int option, void *value, int32_t *len) {
    if (!o || !value || (len && *len < 4)) return 1;
    int v = 0;
    if (set) {
        std::memcpy(&v, value, 4);
        if (::setsockopt(o->descriptor, level, option, &v, sizeof v) == 0) return 0;
    } else {
        socklen_t l = sizeof v;
        if (::getsockopt(o->descriptor, level, option, &v, &l) == 0) {
            std::memcpy(value, &v, 4);
            if (len) *len = 4;
            return 0;
        }
    }
    o->lastError = errno;
    return 2;
}

void *SockGetUserData(TdoObject *o) { return o ? o->userData : nullptr; }
void SockSetUserData(TdoObject *o, void *userData) {
    if (o) o->userData = userData;
}
// Queued requests stay in place and still complete, or fail when the object is freed.
int32_t SockCancelWrite(TdoObject *) { return 0; }

// Opens the socket before the set-up, which needs a descriptor to make non-blocking. On failure
// everything made so far is released and out stays null, so the caller has nothing to destroy.
int32_t MakeObject(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, int type, const TdoObjectOps *ops,
                   TdoObject **out) {
    if (!out) return 5;
    *out = nullptr;
    auto *o = static_cast<TdoObject *>(HostMalloc(sizeof(TdoObject), 2));
    if (!o) return 5;
    o->ops = ops;
    o->address = &kAddressOps;
    o->datagram = type == SOCK_DGRAM;
    o->descriptor = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (o->descriptor < 0) {
        HostFree(o);
        return 2;
    }
    // The set-up can stop half way, so the clean-up below tests the event and the lock before
    // releasing them.
    int32_t rc = SOCK_Initialize(o, thread, deliver, userData);
    if (rc != 0) {
        ::close(o->descriptor);
        if (o->event) Evt_destroy(&o->event);
        if (o->queueLock) Sync_destroy(o->queueLock);
        HostFree(o);
        return rc;
    }
    *out = o;
    return 0;
}

const TdoAddressOps kAddressOps = {IP_ResolveAddress, IP_GetAddress};

} // namespace qz::net

using namespace qz::net;

extern "C" {

// Expects an open descriptor in the object. On failure it releases nothing: the caller undoes the
// parts already made, as MakeObject does.
int32_t SOCK_Initialize(TdoObject *o, ThrdRecord *thread, TdoDeliveryFn deliver, void *userData) {
    // Nothing is watched before connect: a fresh unconnected socket polls
    // as hung up and would read as a failed connection.
    if (Evt_create(thread, SOCK_processDelivery, o, &o->event) != 0) return 5;
    if (Evt_trigger_for_IOE(o->event, -1, -1, -1) != 0) return 5;
    o->deliver = deliver;
    o->userData = userData;
    if (Sync_create(0, &o->queueLock) != 0) return 5;
    int flags = ::fcntl(o->descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(o->descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return 2;
    return 0;
}

// Handles one dispatcher wake according to the object's state. Connecting leads to connected or
// failed; a connected object flushes writes, then announces data; a close by the peer is reported
// one pass after it is noticed.
void SOCK_processDelivery(void *context, TObject *event) {
    auto *o = static_cast<TdoObject *>(context);
    if (!o || o->destroyPending || !event->trigger) return;
    const uint8_t ready = event->trigger->readyFlags;
    if (ready == 0) return;
    ++o->inDelivery; // one unit for the whole pass: the object outlives it
    switch (o->state) {
    case TDO_CONNECTING: {
        int error = 0;
        socklen_t l = sizeof error;
        // SO_ERROR yields the result of the connect and clears it, so it can be read once only and
        // is kept in lastError.
        if (::getsockopt(o->descriptor, SOL_SOCKET, SO_ERROR, &error, &l) != 0) error = errno;
        if (error == 0) {
            sockaddr_in peer{};
            socklen_t pl = sizeof peer;
            // No error alone does not prove a connection: a socket still connecting has none
            // either, but it has no peer yet.
            if (::getpeername(o->descriptor, reinterpret_cast<sockaddr *>(&peer), &pl) != 0) {
                if (errno == ENOTCONN) break; // still in progress
                error = errno;
            }
        }
        o->lastError = error;
        if (error == 0) {
            o->state = TDO_STATE_CONNECTED;
            // The queue is still empty, since SockWrite refuses data before this state, and an
            // idle connected socket is nearly always writable.
            WatchWrite(o, false);
            WatchRead(o, true);
        } else {
            o->state = TDO_FAILED_STATE;
            ClearWatches(o);
        }
        Deliver(o, TDO_KIND_CONNECTION, MapConnectError(error), 0, nullptr, 0);
        break;
    }
    case TDO_FAILED_STATE:
        ClearWatches(o);
        Deliver(o, TDO_KIND_CONNECTION, MapConnectError(o->lastError ? o->lastError : EIO), 0, nullptr, 0);
        break;
    case TDO_STATE_CONNECTED: {
        if (ready & TOBJ_READY_WRITE) {
            IoRequest *done = nullptr;
            const bool ok = FlushQueue(o, &done);
            // Each request is freed even after the owner has destroyed the object; Deliver then
            // skips the call but the loop goes on.
            while (done) {
                IoRequest *next = done->next;
                Deliver(o, TDO_KIND_WRITE_DONE, TDO_WRITE_DONE, done->value, done->data, done->length);
                IoRequest *r = done;
                HostFree(r->data);
                HostFree(r);
                done = next;
            }
            // Tested after the completions, because the owner may have queued more data from one
            // of them.
            if (ok && !o->first) Deliver(o, TDO_KIND_WRITABLE, 0, 0, nullptr, 0);
        }
        // The deliveries above may have disconnected or destroyed the object, so its state is
        // checked again before the descriptor is used.
        if ((ready & (TOBJ_READY_READ | TOBJ_READY_EXCEPTION)) && !o->destroyPending && o->descriptor >= 0 &&
            o->state == TDO_STATE_CONNECTED) {
            // A readable stream with 0 bytes waiting has reached its end. The owner gets kind 2
            // with value 0 now, and the next pass reports TDO_PEER_CLOSED.
            int n = 0;
            if (::ioctl(o->descriptor, FIONREAD, &n) != 0) n = 0;
            // An empty datagram is still a datagram, never a close.
            if (n == 0 && !o->datagram) o->state = TDO_CLOSED_BY_PEER;
            Deliver(o, TDO_KIND_DATA, 0, n, nullptr, 0);
        }
        break;
    }
    case TDO_CLOSED_BY_PEER:
        // From here SockWrite answers 4. The descriptor itself stays open until the owner
        // disconnects or destroys the object.
        o->state = TDO_IDLE;
        ClearWatches(o);
        Deliver(o, TDO_KIND_CONNECTION, TDO_PEER_CLOSED, 0, nullptr, 0);
        break;
    default:
        ClearWatches(o); // idle: nothing to hear
        break;
    }
    --o->inDelivery;
    if (o->destroyPending && o->inDelivery == 0) {
        // Our own event is the one running: the dispatcher allows that.
        o->destroyPending = 0;
        // The count is back at 0, so this call frees the object at once; it must stay the last use
        // of it.
        SockDestroy(o);
    }
}

// Makes no delivery. Writes still queued are kept and fail when the object is destroyed. The
// object gets no new descriptor, so a later TcpConnect on it answers 4.
int32_t SOCK_disconnect(TdoObject *o) {
    if (!o) return 1;
    ClearWatches(o);
    if (o->descriptor >= 0) ::close(o->descriptor);
    o->descriptor = -1;
    o->state = TDO_IDLE;
    return 0;
}

// Splits at the last colon, so "example:8080" gives host "example" and port 8080. The name lookup
// is synchronous and can hold up the calling thread, which is normally the dispatcher's.
int32_t IP_ResolveAddress(TdoObject *, const char *text, struct sockaddr_in *out, int32_t *length) {
    if (!text || !out) return 9;
    const char *colon = std::strrchr(text, ':');
    if (!colon || colon == text) return 9;
    const std::string host(text, static_cast<size_t>(colon - text));
    char *end = nullptr;
    // strtoul reports overflow only through errno and does not clear an older value.
    errno = 0;
    unsigned long port = std::strtoul(colon + 1, &end, 10);
    // An empty port, as in "example:", must be refused by hand, as strtoul would turn it into 0.
    if (colon[1] == '\0' || *end != '\0' || errno != 0 || port > 65535) return 9;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    // The AF_INET hint limits results to IPv4, which makes the cast valid; the first result is
    // taken.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res) {
        a.sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
        ::freeaddrinfo(res);
    } else if (::inet_aton(host.c_str(), &a.sin_addr) == 0) {
        return 9;
    }
    *out = a;
    if (length) *length = sizeof a;
    return 0;
}

// Writes the local end of the socket as "address:port". The longest text is 15 + 1 + 5 = 21
// characters, so 22 bytes are always enough; a buffer that is too small is emptied and the answer
// is 5.
int32_t IP_GetAddress(TdoObject *o, char *out, size_t size) {
    if (!o || !out || o->descriptor < 0) return 1;
    sockaddr_in a{};
    socklen_t l = sizeof a;
    if (::getsockname(o->descriptor, reinterpret_cast<sockaddr *>(&a), &l) != 0) {
        o->lastError = errno;
        return 1;
    }
    char dotted[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof dotted);
    int n = std::snprintf(out, size, "%s:%d", dotted, ntohs(a.sin_port));
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size) out[0] = '\0';
        return 5;
    }
    return 0;
}

} // extern "C"
