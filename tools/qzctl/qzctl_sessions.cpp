// qzctl sessions / qzctl session: the Connection Center from a shell, over the
// same property protocol module as the window.
#include "qzctl.h"

#include "common/error_codes.h"
#include "conncenter/cc_lock.h"
#include "conncenter/cc_protocol.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <poll.h>
#include <time.h>
#include <X11/Xatom.h>

namespace {

// Lists the sessions held in properties on the X root window and sends them commands. Both
// commands open a Connection and decode the shared lists with readTable; the key that sessions
// prints in hex is the one session takes back through parseKey. A verb from kVerbs is encoded,
// written to the command property and followed by waitAnswer, which watches the root window for
// the reply. That works only if property events were selected before the write. The verb remove
// takes another path: it sends nothing and edits the shared list itself under the lock.
const char kSessionUsage[] = "session logoff|disconnect|terminate|iconify|restore|properties|remove KEY [APPLICATION]";

// An answer that has not come within this time will not come.
const int kAnswerWaitMs = 3000;

// Owns the display and the store built on it. Members are destroyed only after the destructor body
// has run, so the store is reset by hand there; otherwise it would outlive the display it was
// given.
struct Connection {
    Display *display = nullptr;
    std::unique_ptr<CCXPropertyStore> store;
    ~Connection() {
        store.reset();
        if (display) XCloseDisplay(display);
    }
};

// On failure the display may already be open; it stays in c, whose destructor closes it. The False
// given to XInternAtoms creates names the server does not know yet, so a display that has had no
// sessions does not fail here.
bool connect(Connection *c) {
    c->display = XOpenDisplay(nullptr);
    if (!c->display) return false;
    Atom atoms[CC_ATOM_COUNT];
    if (!XInternAtoms(c->display, const_cast<char **>(kCCAtomNames), CC_ATOM_COUNT, False, atoms)) return false;
    c->store = std::make_unique<CCXPropertyStore>(c->display, RootWindow(c->display, 0), atoms);
    return true;
}

// Two lower-case digits per byte, with leading zeros kept: the byte 10 gives "0a", not "a".
// parseKey depends on that fixed width.
std::string hexKey(const CCSessionKey &key) {
    std::string out;
    char two[3];
    for (uint8_t b : key.bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

bool parseKey(const char *text, CCSessionKey *key) {
    // The exact length is checked first, so the loop can read two characters per byte without
    // running past the end of text.
    if (std::strlen(text) != 2 * CC_SESSION_KEY_SIZE) return false;
    for (size_t i = 0; i < CC_SESSION_KEY_SIZE; ++i) {
        unsigned value;
        char two[3] = {text[2 * i], text[2 * i + 1], 0};
        char *end;
        value = static_cast<unsigned>(std::strtoul(two, &end, 16));
        // strtoul alone would take "+5" or " 5" as 5, since it skips blanks and accepts a sign.
        // Both characters must therefore be hex digits themselves; "1f" passes and gives 31.
        if (*end || !isxdigit(static_cast<unsigned char>(two[0])) || !isxdigit(static_cast<unsigned char>(two[1])))
            return false;
        key->bytes[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Reads the table; the result is the decoders' (0, or the corruption found).
int readTable(CCPropertyStore &store, std::vector<CCSession> *table) {
    std::vector<uint8_t> sessions, apps;
    int xError = 0;
    if (!CCReadCardinal8(store, store.AtomFor(CC_ATOM_SESSION_LIST), &sessions, CC_MAX_PROPERTY_BYTES, &xError))
        return xError ? E_XERROR : E_CC_VLM_SESSION_LIST_CORRUPTED;
    // A damaged application list does not stop the read: the session table is still built, and the
    // damage is returned only if building found no error of its own. An X error does end the read.
    bool appsValid = CCReadCardinal8(store, store.AtomFor(CC_ATOM_PUBAPP_LIST), &apps, CC_MAX_PROPERTY_BYTES, &xError);
    if (xError) return E_XERROR;
    int result = CCBuildSessionTable(sessions, apps, nullptr, table);
    return result ? result : (appsValid ? 0 : E_CC_VLM_SESSION_LIST_CORRUPTED);
}

// Seconds since the epoch as ISO 8601, in UTC.
std::string isoTime(uint32_t seconds) {
    // Zero gives 1970-01-01T00:00:00Z and 86400 gives 1970-01-02T00:00:00Z.
    time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    char text[32];
    if (!gmtime_r(&t, &utc) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc)) return "?";
    return text;
}

int sessions(int, char **) {
    Connection c;
    if (!connect(&c)) return qzctl_fail(E_XERROR, "cannot open the display");
    std::vector<CCSession> table;
    // The result is kept until the table has been printed, so a damaged list still shows the
    // sessions that were put in the table, and the command then fails.
    int result = readTable(*c.store, &table);
    for (const CCSession &s : table) {
        const std::string key = hexKey(s.entry.key);
        std::printf("session key=%s client=%s server=%s start=%s id1=%u id2=%u kept=%u flags=%u\n", key.c_str(),
                    CCDottedAddress(s.entry.clientAddress).c_str(), CCDottedAddress(s.entry.serverAddress).c_str(),
                    isoTime(s.entry.startTime).c_str(), s.entry.sessionId1, s.entry.sessionId2, s.entry.kept,
                    s.entry.flags);
        for (const CCApplication &a : s.applications)
            std::printf("app session=%s start=%s name=%s\n", key.c_str(), isoTime(a.startTime).c_str(),
                        qzctl_show(a.name).c_str());
    }
    std::fflush(stdout);
    return result ? qzctl_fail(result, "the shared session properties are damaged") : 0;
}

// Milliseconds on the monotonic clock, so setting the system time cannot stretch or cut a wait. 2
// s and 500000000 ns give 2500. Only differences between two calls mean anything.
long nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits for a new value of the answer property; true with its contents.
bool waitAnswer(Connection &c, int *code, uint32_t *result) {
    Atom answer = c.store->AtomFor(CC_ATOM_ICC_COMMAND_RETURN);
    const long deadline = nowMs() + kAnswerWaitMs;
    for (;;) {
        // Xlib may already have read events into its own queue, where poll on the socket would not
        // see them, so the queue is emptied before sleeping. XPending also flushes pending
        // requests before it reports nothing, which sends out anything still buffered.
        while (XPending(c.display)) {
            XEvent e;
            XNextEvent(c.display, &e);
            // A deleted property raises PropertyNotify too, so only new values count. A value that
            // cannot be read or decoded is passed over and the wait goes on.
            if (e.type == PropertyNotify && e.xproperty.atom == answer && e.xproperty.state == PropertyNewValue) {
                CCPropertyValue value;
                if (c.store->Get(answer, 0, 2, false, &value) == 0 && CCDecodeAnswer(value, code, result) == 0)
                    return true;
            }
        }
        // The time left is worked out again on each round, so unrelated events or an interrupted
        // poll do not extend the wait beyond the one deadline.
        long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd fd = {ConnectionNumber(c.display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

void printStatus(CCPropertyStore &store) {
    std::vector<uint8_t> bytes;
    CCStatusRecord r;
    if (!CCReadCardinal8(store, store.AtomFor(CC_ATOM_SESSION_STATUS), &bytes, CC_MAX_PROPERTY_BYTES) ||
        CCDecodeStatusRecord(bytes, &r) != 0) {
        qzctl_fail(E_CC_VLM_SESSION_LIST_CORRUPTED, "session status");
        return;
    }
    std::printf("server=%s\ndomain=%s\nuser=%s\nencryption=%s\nclientVersion=%s\n", qzctl_show(r.serverName).c_str(),
                qzctl_show(r.domain).c_str(), qzctl_show(r.user).c_str(), qzctl_show(r.encryption).c_str(),
                qzctl_show(r.clientVersion).c_str());
    std::printf("framesIn=%u\nframesOut=%u\nbytesIn=%u\nbytesOut=%u\nframeErrorsIn=%u\nframeErrorsOut=%u\n", r.framesIn,
                r.framesOut, r.bytesIn, r.bytesOut, r.frameErrorsIn, r.frameErrorsOut);
    std::printf("ssl=%u\nlatencyReduction=%u\n", r.sslValue, r.latencyReduction);
}

// One word of the command line with its two command codes. The word remove is not in the table,
// because session handles it before the lookup.
struct Verb {
    const char *name;
    int sessionCode;  // 0: needs an application
    int appCode;      // 0: not for an application
};
const Verb kVerbs[] = {
    {"logoff", CC_CMD_LOGOFF, 0},
    {"disconnect", CC_CMD_DISCONNECT, 0},
    {"terminate", 0, CC_CMD_TERMINATE},
    {"iconify", CC_CMD_SESSION_ICONIFY, CC_CMD_APP_ICONIFY},
    {"restore", CC_CMD_SESSION_RESTORE, CC_CMD_APP_RESTORE},
    {"properties", CC_CMD_SESSION_PROPERTIES, CC_CMD_APP_PROPERTIES},
};

int removeSession(Connection &c, const CCSessionKey &key) {
    bool corrupt = false;
    int taken = CCAcquireLock(*c.store, CC_LOCK_TIMEOUT_MS, &corrupt);
    if (taken == CC_LOCK_FAILED) return qzctl_fail(E_CC_VLM_LOCK_READ_ERROR, "the lock could not be taken");
    // The lock is held in this case as well, so the damage is only reported and the removal goes
    // ahead.
    if (taken == CC_LOCK_TAKEN_AFTER_RESET || corrupt)
        qzctl_fail(E_CC_VLM_LOCK_CORRUPTED, nullptr);
    int result = CCRemoveSessionEntries(*c.store, key);
    // Released before the result is looked at, so that a failed removal does not leave the lock
    // taken for other programs.
    CCReleaseLock(*c.store);
    if (result) return qzctl_fail(result == E_CC_VLM_SESSION_LIST_CORRUPTED ? result : E_XERROR, "no such session");
    return 0;
}

int session(int argc, char **argv) {
    if (argc < 3 || argc > 4) return qzctl_usage(kSessionUsage);
    CCSessionKey key;
    if (!parseKey(argv[2], &key)) return qzctl_fail2(E_BAD_ARG, "KEY", argv[2]);
    Connection c;
    if (!connect(&c)) return qzctl_fail(E_XERROR, "cannot open the display");
    if (std::strcmp(argv[1], "remove") == 0) return removeSession(c, key);

    const Verb *verb = nullptr;
    for (const Verb &v : kVerbs)
        if (std::strcmp(v.name, argv[1]) == 0) verb = &v;
    if (!verb) return qzctl_usage(kSessionUsage);
    const char *appName = argc > 3 ? argv[3] : nullptr;
    // The code for the chosen kind of target must not be 0: "terminate KEY" without an application
    // stops here, and so does "logoff KEY NAME".
    if ((appName && !verb->appCode) || (!appName && !verb->sessionCode))
        return qzctl_fail(E_BAD_ARG, appName ? "this command is for sessions" : "name the application");

    std::vector<CCSession> table;
    readTable(*c.store, &table);
    // Points into table, as app does below, so table must stay unchanged until the command has
    // been encoded.
    const CCSession *target = nullptr;
    for (const CCSession &s : table)
        if (s.entry.key == key) target = &s;
    if (!target) return qzctl_fail(E_BAD_ARG, "no such session");
    std::vector<uint8_t> command;
    int code;
    if (appName) {
        const CCApplication *app = nullptr;
        for (const CCApplication &a : target->applications)
            if (a.name == appName) app = &a;
        if (!app) return qzctl_fail(E_BAD_ARG, "no such application in the session");
        code = verb->appCode;
        // The start time goes along with the name, taken from the table entry and not from the
        // user.
        command = CCEncodeAppCommand(key, code, app->startTime, app->name);
    } else {
        code = verb->sessionCode;
        command = CCEncodeSessionCommand(key, code);
    }

    // Listen before writing, so that the answer cannot slip by.
    XWindowAttributes attributes;
    // XSelectInput replaces this client's whole event mask for the window, so the current mask is
    // fetched and PropertyChangeMask added to it. If the attributes cannot be read, the mask
    // starts from 0.
    long mask = XGetWindowAttributes(c.display, c.store->root(), &attributes) ? attributes.your_event_mask : 0;
    XSelectInput(c.display, c.store->root(), mask | PropertyChangeMask);
    if (CCWriteCommand(*c.store, command)) return qzctl_fail(E_XERROR, "the command could not be written");

    int answered;
    uint32_t result;
    if (!waitAnswer(c, &answered, &result)) {
        // A disconnect is not waited for by the program either.
        if (code == CC_CMD_DISCONNECT) return 0;
        return qzctl_fail(E_CC_ALIVE, "no answer");
    }
    // The answer property belongs to the whole root window, so a new value may be the reply to
    // someone else's command. The code it carries is compared with the one sent before the result
    // is believed.
    if (answered != code) {
        std::printf("answer command=%s result=other-command\n", verb->name);
        return qzctl_fail(E_CC_WAIT_PREVIOUS, "the answer was to another command");
    }
    std::printf("answer command=%s result=%s\n", verb->name,
                result == 0 ? "done" : result == CC_RESULT_ALIVE ? "alive" : "failed");
    if (result != 0) {
        // This test comes before the one for alive, so a logoff or terminate answered with alive
        // counts as a failed termination, while a disconnect with the same answer gives
        // E_CC_ALIVE.
        if (code == CC_CMD_TERMINATE || code == CC_CMD_LOGOFF) return qzctl_fail(E_CC_TERMINATION_FAILED, nullptr);
        if (result == CC_RESULT_ALIVE) return qzctl_fail(E_CC_ALIVE, nullptr);
        return qzctl_fail(E_CC_TERMINATION_FAILED, nullptr);
    }
    // Reached only after a matching answer with result 0, so the status lines always follow an
    // "answer ... result=done" line.
    if (code == CC_CMD_SESSION_PROPERTIES || code == CC_CMD_APP_PROPERTIES) printStatus(*c.store);
    std::fflush(stdout);
    return 0;
}

QzctlCommand g_sessions("sessions", "sessions", sessions,
                        "The sessions on the display ($DISPLAY) and their applications, one line each:\n"
                        "  session key=HEX client=ADDRESS server=ADDRESS start=ISO-8601 id1=N id2=N kept=N flags=N\n"
                        "  app session=HEX start=ISO-8601 name=NAME   (after its session; NAME runs to the end)\n"
                        "Times are UTC; control characters in names are shown as \\xNN.\n");
QzctlCommand g_session("session", kSessionUsage, session,
                       "Sends a command to a session (or one of its applications) and waits for its answer:\n"
                       "  answer command=VERB result=done|alive|failed|other-command\n"
                       "properties then prints KEY=VALUE lines of the session's status; remove takes the\n"
                       "session out of the shared list.\n");

} // namespace
