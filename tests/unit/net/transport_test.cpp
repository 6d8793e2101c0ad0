// The transport drivers on the real dispatcher, one pass at a time, over
// loopback sockets.
#include "net/transport_driver.h"
#include "platform/dispatcher.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Keeps copies of the fields, so the checks can run after the delivery itself has gone out of use.
struct Seen {
    int32_t kind, status;
    intptr_t value;
};

struct Recorder {
    std::vector<Seen> seen;
    std::function<void(TdoDelivery *)> action;
};

// The entry is stored before the action runs, and the delivery is not touched afterwards. This
// lets an action destroy the object that is delivering.
void record(void *user, TdoDelivery *d) {
    auto *r = static_cast<Recorder *>(user);
    r->seen.push_back({d->kind, d->status, d->value});
    if (r->action) r->action(d);
}

// Binds to port 0 so the system picks a free port, and reports it through port. The caller owns
// the returned descriptor. The checks are EXPECT because ASSERT needs a function that returns
// void.
int listener(uint16_t *port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    *port = ntohs(a.sin_port);
    return fd;
}

std::string addr(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        Mem_load(nullptr);
        LoadLibMgr(&g_pLibMgrCallTable);
        ASSERT_EQ(Sync_load(), 0);
        ASSERT_EQ(Thrd_load(), 0);
        ASSERT_EQ(Evt_Load(), 0);
        ASSERT_EQ(Thrd_loopControl(g_hPrimaryThread, 50, 1), 0);
    }
    // Unloads in the reverse of the load order, so events go before the threads, and threads
    // before the synchronisation they were loaded after.
    void TearDown() override {
        Evt_Unload();
        Thrd_unload();
        Sync_unload();
    }
    // Runs one turn of the dispatcher on the calling thread. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    static void pass() { ASSERT_EQ(Thrd_givePrimaryControl(), 0); }
    // The condition is tested before each pass, so no pass runs once it holds. The limit turns a
    // delivery that never comes into a failed check in the caller instead of a hang.
    static void passUntil(const std::function<bool()> &done, int limit = 200) {
        for (int i = 0; i < limit && !done(); ++i) pass();
    }
};

TEST_F(Transport, UnknownDriverAndAddresses) {
    // Starts as a non-null value to prove that a failed create clears the caller's pointer.
    TdoObject *o = reinterpret_cast<TdoObject *>(1);
    // Driver names are matched by case here: "tcp" is unknown, while "TCP" works in the tests
    // below.
    EXPECT_EQ(VPTDO_create("tcp", THRD_PRIMARY_HANDLE, nullptr, record, &o), 10);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(VPTDO_create("SSLSOCKS", THRD_PRIMARY_HANDLE, nullptr, record, &o), 1); // not built in
    EXPECT_STREQ(VPTDO_GetDLLName("sslsocks"), "SSLSOCKS");
    EXPECT_STREQ(VPTDO_GetDLLName("TCP"), "vlmtdo.dll");

    sockaddr_in a{};
    EXPECT_EQ(IP_ResolveAddress(nullptr, "localhost:80", &a, nullptr), 0);
    EXPECT_EQ(ntohs(a.sin_port), 80);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
    // In order: no host, no colon, an empty port, one past the largest port 65535, and a port with
    // a trailing letter.
    for (const char *bad : {":80", "localhost", "localhost:", "localhost:65536", "localhost:8x"})
        EXPECT_EQ(IP_ResolveAddress(nullptr, bad, &a, nullptr), 9) << bad;

    // The local address text names the bound port.
    Recorder r;
    ASSERT_EQ(VPTDO_create("UDP", THRD_PRIMARY_HANDLE, &r, record, &o), 0);
    uint16_t port = 0;
    int probe = listener(&port); // a free port number on loopback
    ::close(probe);
    // The local address comes first and the remote second. A UDP connect only records the peer, so
    // nothing needs to listen on port 9.
    ASSERT_EQ(o->ops->connect(o, addr(port).c_str(), "127.0.0.1:9"), 0);
    char text[32];
    ASSERT_EQ(IP_GetAddress(o, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), addr(port));
    EXPECT_EQ(IP_GetAddress(o, text, 5), 5);
    o->ops->destroy(o);
}

TEST_F(Transport, RefusedConnectionIsOneDelivery) {
    uint16_t port = 0;
    ::close(listener(&port)); // nobody listens there now
    Recorder r;
    TdoObject *o = nullptr;
    ASSERT_EQ(VPTDO_create("TCP", THRD_PRIMARY_HANDLE, &r, record, &o), 0);
    // A pass before connect must not report anything (nothing is watched).
    pass();
    EXPECT_TRUE(r.seen.empty());
    int32_t rc = o->ops->connect(o, nullptr, addr(port).c_str());
    // Loopback may refuse at once (4) or leave the connect pending (3); only the pending case owes
    // a delivery.
    ASSERT_TRUE(rc == 3 || rc == 4) << rc;
    if (rc == 3) {
        passUntil([&] { return !r.seen.empty(); });
        ASSERT_EQ(r.seen.size(), 1u);
        EXPECT_EQ(r.seen[0].kind, TDO_KIND_CONNECTION);
        EXPECT_EQ(r.seen[0].status, TDO_REFUSED);
        // Terminal: watched for nothing, no further deliveries.
        EXPECT_EQ(o->event->trigger->readDescriptor, -1);
        EXPECT_EQ(o->event->trigger->writeDescriptor, -1);
        for (int i = 0; i < 3; ++i) pass();
        EXPECT_EQ(r.seen.size(), 1u);
    }
    o->ops->destroy(o);
}

TEST_F(Transport, LargeWriteArrivesWholeAndInOrderThenPeerClose) {
    uint16_t port = 0;
    int lfd = listener(&port);
    std::string sent(3 * 1024 * 1024, '\0');
    // The pattern makes lost or swapped pieces visible: the first values are 0, 16, 32 and 49,
    // where a constant fill would compare equal in any order.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 131) >> 3);
    std::string got;
    // The peer thread fills got, and the test reads it only after the join, so no lock is needed.
    std::thread peer([&] {
        int c = ::accept(lfd, nullptr, nullptr);
        char buf[4096];
        for (;;) { // a slow reader: small reads, so the writer's queue must hold the rest
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            if (got.size() == sent.size()) break;
        }
        ::send(c, "bye", 3, 0);
        ::close(c);
    });
    Recorder r;
    TdoObject *o = nullptr;
    ASSERT_EQ(VPTDO_create("TCP", THRD_PRIMARY_HANDLE, &r, record, &o), 0);
    r.action = [&](TdoDelivery *d) {
        if (d->kind == TDO_KIND_CONNECTION && d->status == TDO_CONNECTED) {
            int32_t written = -1;
            // The write starts inside the connection delivery. It may finish at once (0) or be
            // queued (3), and 77 is the tag expected back in the completion.
            int32_t rc = o->ops->write(o, sent.data(), static_cast<int32_t>(sent.size()), &written, 77);
            EXPECT_TRUE(rc == 0 || rc == 3);
        }
    };
    int32_t rc = o->ops->connect(o, nullptr, addr(port).c_str());
    ASSERT_TRUE(rc == 0 || rc == 3);
    std::string fromPeer;
    // The capture copies the old action before the assignment replaces it, so the new action can
    // call the first and then handle incoming data.
    r.action = [&, first = r.action](TdoDelivery *d) {
        first(d);
        if (d->kind == TDO_KIND_DATA && d->value > 0) {
            // Exactly what is announced: the close then shows as its own delivery.
            std::string buf(static_cast<size_t>(d->value), '\0');
            int32_t n = 0;
            if (o->ops->read(o, buf.data(), static_cast<int32_t>(d->value), &n) == 0) fromPeer.append(buf, 0, n);
        }
    };
    // Ends when the newest delivery is the peer's close. Because the peer reads slowly, this needs
    // a far higher limit than the default 200 passes.
    passUntil([&] { return !r.seen.empty() && r.seen.back().kind == TDO_KIND_CONNECTION && r.seen.back().status == TDO_PEER_CLOSED; }, 5000);
    peer.join();
    ::close(lfd);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(fromPeer, "bye");
    int completions = 0;
    size_t closeAt = 0;
    for (size_t i = 0; i < r.seen.size(); ++i) {
        if (r.seen[i].kind == TDO_KIND_WRITE_DONE) {
            ++completions;
            EXPECT_EQ(r.seen[i].status, TDO_WRITE_DONE);
            EXPECT_EQ(r.seen[i].value, 77);
        }
        if (r.seen[i].kind == TDO_KIND_DATA && r.seen[i].value == 0) closeAt = i;
    }
    // However many partial sends the three megabytes took, the caller gets a single completion.
    EXPECT_EQ(completions, 1);
    // The peer's close: data with 0 bytes, then the connection news 11.
    ASSERT_GT(closeAt, 0u);
    // The zero-byte data must be the last entry but one, directly before the closing connection
    // news.
    EXPECT_EQ(closeAt + 1, r.seen.size() - 1);
    // Nothing is watched after the close, so idle passes deliver nothing.
    const size_t before = r.seen.size();
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(r.seen.size(), before);
    o->ops->destroy(o);
}

// Destroying the object from inside each kind of delivery (run under the
// sanitizers, a use after free would show).
TEST_F(Transport, DestroyInsideItsOwnDelivery) {
    // The cases are 1 for the connection being made, 2 for the first data delivery and 11 for the
    // peer's close.
    for (int when : {1, 2, 11}) {
        uint16_t port = 0;
        int lfd = listener(&port);
        Recorder r;
        TdoObject *o = nullptr;
        ASSERT_EQ(VPTDO_create("TCP", THRD_PRIMARY_HANDLE, &r, record, &o), 0);
        bool destroyed = false;
        r.action = [&](TdoDelivery *d) {
            // The byte is read in every case, so that case 11 can get past the data and reach the
            // close.
            if (d->kind == 2 && d->value > 0) {
                char b[8];
                int32_t n = 0;
                d->object->ops->read(d->object, b, static_cast<int32_t>(d->value), &n);
            }
            bool now = (when == 1 && d->kind == 1 && d->status == 0) || (when == 2 && d->kind == 2) ||
                       (when == 11 && d->kind == 1 && d->status == 11);
            // The flag prevents a second destroy should another matching delivery arrive.
            if (now && !destroyed) {
                destroyed = true;
                EXPECT_EQ(d->object->ops->destroy(d->object), 0);
            }
        };
        // Accepts a connect that completed at once as well as one still pending (3); larger
        // results are failures.
        ASSERT_LE(o->ops->connect(o, nullptr, addr(port).c_str()), 3);
        int c = ::accept(lfd, nullptr, nullptr);
        ::send(c, "x", 1, 0);
        ::close(c);
        passUntil([&] { return destroyed; });
        EXPECT_TRUE(destroyed) << when;
        // The count is taken after the destroying delivery, so further passes would reveal any
        // event still tied to the object.
        const size_t count = r.seen.size();
        for (int i = 0; i < 3; ++i) pass();
        EXPECT_EQ(r.seen.size(), count) << "delivered after destroy, case " << when;
        ::close(lfd);
    }
}

TEST_F(Transport, DisconnectTakesTheDescriptorOffTheWatch) {
    uint16_t port = 0;
    int lfd = listener(&port);
    Recorder r;
    TdoObject *o = nullptr;
    ASSERT_EQ(VPTDO_create("TCP", THRD_PRIMARY_HANDLE, &r, record, &o), 0);
    ASSERT_LE(o->ops->connect(o, nullptr, addr(port).c_str()), 3);
    // Waits for the first delivery, so that disconnect acts on an object the dispatcher has
    // already served.
    passUntil([&] { return !r.seen.empty(); });
    ASSERT_EQ(o->ops->disconnect(o), 0);
    EXPECT_EQ(o->descriptor, -1);
    EXPECT_EQ(o->event->trigger->readDescriptor, -1);
    EXPECT_EQ(o->event->trigger->writeDescriptor, -1);
    // The dispatcher goes on working: an event still fires.
    int fired = 0;
    TObject *e = nullptr;
    ASSERT_EQ(Evt_create(THRD_PRIMARY_HANDLE, [](void *c, TObject *) { ++*static_cast<int *>(c); }, &fired, &e), 0);
    Evt_signal(e);
    pass();
    EXPECT_EQ(fired, 1);
    Evt_destroy(&e);
    int32_t n = 0;
    char b[4];
    // Reading after a disconnect fails with 4, but the object still exists and has to be destroyed
    // separately.
    EXPECT_EQ(o->ops->read(o, b, 4, &n), 4);
    o->ops->destroy(o);
    ::close(lfd);
}

TEST_F(Transport, DatagramsIncludingEmptyOnes) {
    Recorder r;
    TdoObject *o = nullptr;
    ASSERT_EQ(VPTDO_create("UDP", THRD_PRIMARY_HANDLE, &r, record, &o), 0);
    int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in pa{};
    pa.sin_family = AF_INET;
    pa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr *>(&pa), sizeof pa), 0);
    socklen_t l = sizeof pa;
    ::getsockname(peer, reinterpret_cast<sockaddr *>(&pa), &l);
    // Local port 0 lets the system choose. The peer learns the chosen port from the sender address
    // of "ping" and replies there.
    ASSERT_EQ(o->ops->connect(o, "127.0.0.1:0", addr(ntohs(pa.sin_port)).c_str()), 0);
    int32_t w = 0;
    ASSERT_EQ(o->ops->write(o, "ping", 4, &w, 0), 0);
    char buf[16];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ASSERT_EQ(::recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl), 4);
    ASSERT_EQ(::sendto(peer, "", 0, 0, reinterpret_cast<sockaddr *>(&from), fl), 0);
    ASSERT_EQ(::sendto(peer, "pong", 4, 0, reinterpret_cast<sockaddr *>(&from), fl), 4);
    std::vector<std::string> datagrams;
    r.action = [&](TdoDelivery *d) {
        if (d->kind != TDO_KIND_DATA) return;
        // Starts at -1, so an empty datagram has to set it to 0 for the string built from it to be
        // valid.
        int32_t n = -1;
        if (o->ops->read(o, buf, sizeof buf, &n) == 0) datagrams.emplace_back(buf, n);
    };
    passUntil([&] { return datagrams.size() >= 2; });
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0], "");
    EXPECT_EQ(datagrams[1], "pong");
    for (const Seen &s : r.seen) EXPECT_NE(s.kind, TDO_KIND_CONNECTION); // an empty datagram is no close
    o->ops->destroy(o);
    ::close(peer);

    TdoObject *m = nullptr;
    ASSERT_EQ(VPTDO_create("MULTICAST", THRD_PRIMARY_HANDLE, &r, record, &m), 0);
    EXPECT_EQ(m->ops->connect(m, nullptr, "127.0.0.1:45678"), 9);
    m->ops->destroy(m);
}

} // namespace
