// The engine's side of the Connection Center properties. Layouts, as the
// engines and the Connection Center agree on them (all CARDINAL):
//   _VLM_SESSION_LIST   8-bit, 21 bytes per session: client address (4,
//                       network order), id (2), id (4), start time (4),
//                       server address (4, network order), kept (2), flags (1)
//   _VLM_PUBAPP_LIST    8-bit, per application: session key (the first 10
//                       bytes of its session's entry), start time (4), name, NUL
//   _VLM_LOCK           8-bit, one byte 1 while free, absent while held
//   _VLM_ICC_COMMAND    8-bit: key, code [, app start time (4), name, NUL]
//   _VLM_ICC_COMMAND_RETURN  32-bit: {code, result}
//   _VLM_SESSION_STATUS 8-bit, 352 bytes: five 64-byte texts, eight 32-bit values
// Numbers other than addresses are in this machine's byte order.
#include "qzyra_cc.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>

#include <time.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace qzyra {
namespace {

// Monotonic time, so setting the system clock neither releases a delayed answer early nor holds it
// back. started_ uses time() instead because other programs read it.
long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// memcpy rather than a cast, since fields sit at unaligned offsets: the start time in a terminate
// command begins at byte 11.
void Put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t Get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutAddress(uint8_t *p, const char *env) {
    in_addr a{};
    const char *text = getenv(env);
    if (!text || inet_pton(AF_INET, text, &a) != 1) inet_pton(AF_INET, "127.0.0.1", &a);
    std::memcpy(p, &a.s_addr, 4);  // s_addr is already in network order
}

// The field is zeroed first and at most 63 bytes are copied, so a NUL always ends it: a
// 70-character text keeps its first 63.
void PutText(uint8_t *p, const std::string &text) {
    std::memset(p, 0, 64);
    std::memcpy(p, text.data(), text.size() < 63 ? text.size() : 63);
}

// Names for the event record only. OnCommand records before it looks at the code, so a code
// outside 1 to 9 is still recorded, as ICC_UNKNOWN, though it gets no answer.
const char *CommandName(int code) {
    switch (code) {
    case 1: return "ICC_TERMINATE";
    case 2: return "ICC_DISCONNECT";
    case 3: return "ICC_LOGOFF";
    case 4: return "ICC_SESSION_PROPERTIES";
    case 5: return "ICC_APP_PROPERTIES";
    case 6: return "ICC_SESSION_ICONIFY";
    case 7: return "ICC_APP_ICONIFY";
    case 8: return "ICC_SESSION_RESTORE";
    case 9: return "ICC_APP_RESTORE";
    default: return "ICC_UNKNOWN";
    }
}

} // namespace

// Reads the behaviour switches from the environment, builds the 21-byte entry once, and starts
// watching the root window. It publishes nothing itself; Publish does that from entry_ and apps_.
CCPeer::CCPeer(Display *display, Window window, const EngineArgs &args)
    : display_(display), root_(RootWindow(display, 0)), window_(window) {
    connection_ = ConnectionLabel(args);
    bool terminable = true;
    // A comma-separated list, for example "fail,delay=500": application terminate and logoff then
    // report failure, and answers wait 500 ms. Unknown words are ignored.
    if (const char *mode = getenv("QZYRA_CC")) {
        std::stringstream words(mode);
        std::string word;
        while (std::getline(words, word, ',')) {
            if (word == "off") enabled_ = false;
            else if (word == "silent") silent_ = true;
            else if (word == "fail") fail_ = true;
            else if (word == "alive") alive_ = true;
            else if (word == "noterm") terminable = false;
            else if (word.rfind("delay=", 0) == 0) delayMs_ = std::atol(word.c_str() + 6);
        }
    }
    sessionList_ = XInternAtom(display_, "_VLM_SESSION_LIST", False);
    pubAppList_ = XInternAtom(display_, "_VLM_PUBAPP_LIST", False);
    lock_ = XInternAtom(display_, "_VLM_LOCK", False);
    command_ = XInternAtom(display_, "_VLM_ICC_COMMAND", False);
    commandReturn_ = XInternAtom(display_, "_VLM_ICC_COMMAND_RETURN", False);
    status_ = XInternAtom(display_, "_VLM_SESSION_STATUS", False);

    started_ = static_cast<uint32_t>(time(nullptr));
    std::random_device rng;
    const uint32_t pid = static_cast<uint32_t>(getpid());
    PutAddress(entry_, "QZYRA_CLIENT_ADDR");
    // Random id plus process id complete the 10-byte key that begins with the client address.
    // Every later comparison uses those 10 bytes, so they must not change while the entry is
    // published.
    Put16(entry_ + 4, static_cast<uint16_t>(rng()));
    Put32(entry_ + 6, pid);
    Put32(entry_ + 10, started_);
    PutAddress(entry_ + 14, "QZYRA_SERVER_ADDR");
    Put16(entry_ + 18, 0);
    entry_[20] = terminable ? 2 : 0;

    const char *apps = getenv("QZYRA_APPS");
    // QZYRA_APPS is split at semicolons. Without it the connection label is the single
    // application, read up to a NUL so that a semicolon in the label does not split it.
    std::stringstream names(apps ? apps : connection_);
    std::string name;
    uint32_t offset = 0;
    while (std::getline(names, name, apps ? ';' : '\0')) {
        // Each application gets its own start time, so two of the same name can still be told
        // apart: "A;;A" gives started_ and started_ + 1, the empty name being skipped without
        // using a number.
        if (!name.empty()) apps_.push_back({name, started_ + offset++});
    }

    if (enabled_) {
        XWindowAttributes attributes;
        long mask = 0;
        // XSelectInput replaces this client's whole mask for the window, so the events already
        // selected on the root are read first and kept.
        if (XGetWindowAttributes(display_, root_, &attributes)) mask = attributes.your_event_mask;
        XSelectInput(display_, root_, mask | PropertyChangeMask);
    }
}

// Returns the bytes only for a complete 8-bit CARDINAL property. An absent property, another type
// or format, or one longer than the 4 MiB asked for gives an empty vector, so callers treat them
// all alike. The type and format found are reported either way.
std::vector<uint8_t> CCPeer::Read(Atom atom, Atom *typeOut, int *formatOut) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<uint8_t> out;
    if (XGetWindowProperty(display_, root_, atom, 0, 1L << 20, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 8 && after == 0) out.assign(data, data + count);
        XFree(data);
    }
    if (typeOut) *typeOut = type;
    if (formatOut) *formatOut = format;
    return out;
}

// Polls every 200 ms. After 2 seconds without the lock it resets the properties and tries again,
// at most twice, then returns false after roughly 6 seconds. It sleeps in the calling thread, so
// no events are handled meanwhile. A caller that gets true must call ReleaseLock.
bool CCPeer::TakeLock() {
    // The server hands the one-byte lock to exactly one client: get and
    // delete in one request. Held by someone for two seconds: reset.
    int waited = 0;
    for (int resets = 0;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The length of 1 counts 32-bit units, which covers the one-byte lock. The server deletes
        // a property only when nothing is left unread, hence the check that after is 0; type None
        // means someone else holds the lock.
        int status = XGetWindowProperty(display_, root_, lock_, 0, 1, True, AnyPropertyType, &type, &format, &count,
                                        &after, &data);
        if (data) XFree(data);
        if (status == Success && type != None && after == 0) return true;
        if (waited < 2000) {
            usleep(200 * 1000);
            waited += 200;
            continue;
        }
        if (++resets > 2) return false;
        Smash();
        usleep(300 * 1000);
        // The pause after the reset counts towards the next 2 seconds. It leaves the other engines
        // time to see their session list vanish and publish again.
        waited = 300;
    }
}

// Writing the byte back makes the lock available. The flush matters: Xlib would otherwise keep the
// request in its buffer while others wait. Requests are carried out in order, so list changes made
// before this call are in place when the lock reappears.
void CCPeer::ReleaseLock() {
    const unsigned char free = 1;
    XChangeProperty(display_, root_, lock_, XA_CARDINAL, 8, PropModeReplace, &free, 1);
    XFlush(display_);
}

// Drops the lock whoever holds it, along with all shared state. Deleting the session list also
// notifies each engine watching the root, and HandleEvent then republishes its entry.
void CCPeer::Smash() {
    const Atom all[] = {lock_, command_, commandReturn_, pubAppList_, sessionList_, status_};
    for (Atom a : all) XDeleteProperty(display_, root_, a);
    ReleaseLock();
}

// Copies both lists without this session's records, then appends fresh ones when include is true,
// so repeated calls never duplicate an entry. This is a read-modify-write of data shared with
// other engines: call it only while holding the lock.
void CCPeer::Rewrite(bool include) {
    std::vector<uint8_t> sessions = Read(sessionList_);
    // A damaged list is replaced, or no engine could ever publish again.
    if (sessions.size() % 21 != 0) sessions.clear();
    std::vector<uint8_t> keptSessions;
    for (size_t at = 0; at + 21 <= sessions.size(); at += 21) {
        if (std::memcmp(sessions.data() + at, entry_, 10) != 0)
            keptSessions.insert(keptSessions.end(), sessions.begin() + at, sessions.begin() + at + 21);
    }
    std::vector<uint8_t> apps = Read(pubAppList_);
    std::vector<uint8_t> keptApps;
    size_t at = 0;
    // The shortest record is 15 bytes: key 10, start time 4, and the NUL of an empty name. An
    // application "Calc" takes 19. A tail without its NUL is dropped, as its end cannot be found.
    while (at + 15 <= apps.size()) {
        const void *nul = std::memchr(apps.data() + at + 14, 0, apps.size() - at - 14);
        if (!nul) break;
        size_t end = static_cast<size_t>(static_cast<const uint8_t *>(nul) - apps.data()) + 1;
        if (std::memcmp(apps.data() + at, entry_, 10) != 0)
            keptApps.insert(keptApps.end(), apps.begin() + at, apps.begin() + end);
        at = end;
    }
    if (include) {
        keptSessions.insert(keptSessions.end(), entry_, entry_ + 21);
        for (const App &app : apps_) {
            uint8_t head[14];
            std::memcpy(head, entry_, 10);
            Put32(head + 10, app.startTime);
            keptApps.insert(keptApps.end(), head, head + 14);
            keptApps.insert(keptApps.end(), app.name.begin(), app.name.end());
            keptApps.push_back(0);
        }
    }
    // Applications first: a reader woken by the session list then finds them.
    if (keptApps.empty())
        XDeleteProperty(display_, root_, pubAppList_);
    else
        XChangeProperty(display_, root_, pubAppList_, XA_CARDINAL, 8, PropModeReplace, keptApps.data(),
                        static_cast<int>(keptApps.size()));
    if (keptSessions.empty())
        XDeleteProperty(display_, root_, sessionList_);
    else
        XChangeProperty(display_, root_, sessionList_, XA_CARDINAL, 8, PropModeReplace, keptSessions.data(),
                        static_cast<int>(keptSessions.size()));
}

void CCPeer::Publish() {
    if (!enabled_ || withdrawn_) return;
    if (!TakeLock()) return;
    Rewrite(true);
    ReleaseLock();
}

void CCPeer::Withdraw() {
    if (!enabled_ || withdrawn_) return;
    // Set before trying for the lock, so that even if it is not obtained, later changes to the
    // list cannot make HandleEvent publish the session again.
    withdrawn_ = true;
    if (!TakeLock()) return;
    Rewrite(false);
    ReleaseLock();
}

// A damaged list counts as not present, which leads HandleEvent to publish and Rewrite to replace
// it.
bool CCPeer::Present() {
    std::vector<uint8_t> sessions = Read(sessionList_);
    if (sessions.size() % 21 != 0) return false;
    for (size_t at = 0; at < sessions.size(); at += 21)
        if (std::memcmp(sessions.data() + at, entry_, 10) == 0) return true;
    return false;
}

bool CCPeer::HandleEvent(const XEvent &event) {
    if (!enabled_ || event.type != PropertyNotify || event.xproperty.window != root_) return false;
    const Atom atom = event.xproperty.atom;
    // Our own writes arrive here too; Present() finds the entry then, which stops the engine from
    // answering itself with another publish.
    if (atom == sessionList_) {
        // Cleared by a refresh or damaged by someone: put ourselves back.
        if (!withdrawn_ && !finished_ && !Present()) Publish();
        return true;
    }
    if (atom == command_ && event.xproperty.state == PropertyNewValue) {
        // The same command may be written again unchanged (the properties
        // window asks every second): every new value counts.
        OnCommand();
        return true;
    }
    return false;
}

void CCPeer::OnCommand() {
    std::vector<uint8_t> cmd = Read(command_);
    // Eleven bytes are the key and the code. Commands for other sessions are seen by every engine
    // and must be passed over without an answer.
    if (cmd.size() < 11 || std::memcmp(cmd.data(), entry_, 10) != 0 || finished_) return;
    if (silent_) return;
    const int code = cmd[10];
    RecordSignal(CommandName(code));
    switch (code) {
    case 1: {
        // The start time is at bytes 11 to 14 and the name from 15. Its NUL must lie inside the
        // data before the name is built as a C string.
        if (cmd.size() < 16 || !std::memchr(cmd.data() + 15, 0, cmd.size() - 15)) return Answer(1, 1);
        const uint32_t start = Get32(cmd.data() + 11);
        const std::string name(reinterpret_cast<const char *>(cmd.data() + 15));
        if (fail_) return Answer(1, 5);
        for (auto it = apps_.begin(); it != apps_.end(); ++it) {
            if (it->name == name && it->startTime == start) {
                apps_.erase(it);
                if (apps_.empty()) {
                    // The last application gone ends the session.
                    Withdraw();
                    finished_ = true;
                } else if (TakeLock()) {
                    Rewrite(true);
                    ReleaseLock();
                }
                return Answer(1, 0);
            }
        }
        return Answer(1, 1);
    }
    case 2:
        Withdraw();
        finished_ = true;
        return Answer(2, 0);
    case 3:
        // Checked before Withdraw, so a refused logoff leaves the session published and running.
        if (fail_) return Answer(3, 1);
        Withdraw();
        finished_ = true;
        return Answer(3, 0);
    case 4:
    case 5:
        if (alive_) return Answer(code, 2301);
        // Written before the answer, so a reader woken by the answer finds the new status.
        WriteStatus();
        return Answer(code, 0);
    case 6:
    case 7:
        if (window_) XIconifyWindow(display_, window_, DefaultScreen(display_));
        return Answer(code, 0);
    case 8:
    case 9:
        if (window_) XMapRaised(display_, window_);
        return Answer(code, 0);
    default:
        return;
    }
}

// Queues the answer when a delay is set, for Tick to send. Once finished_ is set the answer goes
// out at once and does not depend on a later Tick.
void CCPeer::Answer(uint32_t code, uint32_t result) {
    if (delayMs_ > 0 && !finished_) {
        pending_.push_back({NowMs() + delayMs_, code, result});
        return;
    }
    SendAnswer(code, result);
}

void CCPeer::SendAnswer(uint32_t code, uint32_t result) {
    // Format 32 goes through Xlib as longs.
    long values[2] = {static_cast<long>(code), static_cast<long>(result)};
    XChangeProperty(display_, root_, commandReturn_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(values), 2);
    XFlush(display_);
}

void CCPeer::WriteStatus() {
    uint8_t record[352];
    PutText(record, "srv-" + connection_);
    PutText(record + 64, "QZLAB");
    const char *user = getenv("USER");
    PutText(record + 128, user ? user : "");
    PutText(record + 192, "Basic");
    PutText(record + 256, "qzyra 1.0");
    // Traffic grows with the session's age, so every refresh shows it moving.
    const uint32_t age = static_cast<uint32_t>(time(nullptr)) - started_ + 1;
    // With age 60 the first five values are 1200, 600, 360000, 72000 and 1. They start at byte
    // 320, after the five texts, and eight of them fill the record to 352.
    const uint32_t counters[8] = {age * 20, age * 10, age * 20 * 300, age * 10 * 120, age / 60, 0,
                                  static_cast<uint32_t>(atoi(getenv("QZYRA_SSL") ? getenv("QZYRA_SSL") : "0")), 1};
    for (int i = 0; i < 8; ++i) Put32(record + 320 + 4 * i, counters[i]);
    XChangeProperty(display_, root_, status_, XA_CARDINAL, 8, PropModeReplace, record, sizeof record);
}

// Time until the earliest queued answer is due, for the event loop's wait: -1 when none is queued,
// 0 when one is already overdue.
int CCPeer::TimeoutMs() const {
    if (pending_.empty()) return -1;
    long next = pending_.front().dueMs;
    for (const auto &a : pending_) next = a.dueMs < next ? a.dueMs : next;
    long left = next - NowMs();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Sends every answer that is due, including one due exactly now, which is when TimeoutMs returns
// 0. One clock reading serves the whole pass, and erase supplies the next valid iterator.
void CCPeer::Tick() {
    const long now = NowMs();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->dueMs <= now) {
            SendAnswer(it->code, it->result);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace qzyra
