// Connection Center half of the engine: publishes this session and its
// applications in the root window's shared properties, keeps them there, and
// carries out the commands the Connection Center sends.
//
// Written from the property layouts themselves, not from qzcmgr's code, so
// that the two check each other.
//
// Environment (for people trying things and for tests):
//   QZYRA_APPS         applications of the session, separated by ";"
//                      (default: one named after the connection)
//   QZYRA_CLIENT_ADDR  client address shown, dotted (default 127.0.0.1)
//   QZYRA_SERVER_ADDR  server address shown, dotted (default 127.0.0.1)
//   QZYRA_CC           comma-separated behaviour: "off" (publish nothing),
//                      "silent" (never answer; the engine still lists itself
//                      again whenever its entries go), "fail" (log off and
//                      terminate fail), "alive" (properties answered with 2301),
//                      "delay=MS" (answers sent MS milliseconds late),
//                      "noterm" (applications may not be terminated)
#pragma once

#include "qzyra.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzyra {

class CCPeer {
public:
    // window: the session window (0 when there is none).
    CCPeer(Display *display, Window window, const EngineArgs &args);
    CCPeer(const CCPeer &) = delete;
    CCPeer &operator=(const CCPeer &) = delete;

    bool Enabled() const { return enabled_; }
    // Puts the session and its applications into the lists.
    void Publish();
    // Root-window property changes; false when the event is not one of ours.
    bool HandleEvent(const XEvent &event);
    // Milliseconds until Tick has work (-1: none).
    int TimeoutMs() const;
    void Tick();
    // Takes the session and its applications out of the lists.
    void Withdraw();
    // The session was ended by a command.
    bool Finished() const { return finished_; }

private:
    struct App {
        std::string name;
        uint32_t startTime;
    };
    struct PendingAnswer {
        long dueMs;
        uint32_t code;
        uint32_t result;
    };

    bool TakeLock();
    void ReleaseLock();
    void Smash();
    // Rewrites both lists with or without this session's entries.
    void Rewrite(bool include);
    bool Present();
    void OnCommand();
    void Answer(uint32_t code, uint32_t result);
    void SendAnswer(uint32_t code, uint32_t result);
    void WriteStatus();
    std::vector<uint8_t> Read(Atom atom, Atom *type = nullptr, int *format = nullptr);

    Display *display_;
    Window root_;
    Window window_;
    bool enabled_ = true;
    bool finished_ = false;
    bool withdrawn_ = false;
    Atom sessionList_, pubAppList_, lock_, command_, commandReturn_, status_;

    // The 21-byte session entry; its first ten bytes are the key.
    uint8_t entry_[21];
    uint32_t started_;
    std::vector<App> apps_;
    std::string connection_;

    bool silent_ = false, fail_ = false, alive_ = false;
    long delayMs_ = 0;
    std::vector<PendingAnswer> pending_;
};

} // namespace qzyra
