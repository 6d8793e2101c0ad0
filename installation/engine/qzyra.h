// The stand-in session engine: what qzcmgr starts for a connection or a
// launch file. Each half lives in its own file and is driven by the loop in
// qzyra_main.cpp.
#pragma once

#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace qzyra {

// What the argument vector asked for. qzcmgr passes
//   -yraroot ROOT -nosplash (-desc DESCRIPTION | [-TQ LOCATION] LAUNCHFILE) [extras]
struct EngineArgs {
    std::string root;          // -yraroot, else YRAROOT, else the program's directory
    std::string description;   // -desc: a saved connection of appsrv.ini
    std::string launchFile;    // the positional argument: a launch file
    std::string configLocation;  // -TQ: the agent's configuration location
    bool noSplash = false;
    std::vector<std::string> extras;  // -fileparam/-param pairs and anything unknown
};

EngineArgs ParseEngineArgs(int argc, char **argv);

// What the window and the records name as the target of this session.
std::string ConnectionLabel(const EngineArgs &args);

// Recording half: appends one start record to the file named by QZYRA_RECORD
// (nothing when it is unset). One write with O_APPEND, so engines started at
// the same moment never interleave their records.
void RecordStart(int argc, char **argv);
// Appends an event record ("signal=NAME", "pid=N") for a signal the engine
// reacted to; nothing when QZYRA_RECORD is unset.
void RecordSignal(const char *name);

// The session window: a small top-level window naming the connection.
class SessionWindow {
public:
    // Opens nothing when the display cannot be reached; Ok() then says so.
    SessionWindow(Display *display, const EngineArgs &args);
    ~SessionWindow();
    SessionWindow(const SessionWindow &) = delete;
    SessionWindow &operator=(const SessionWindow &) = delete;

    bool Ok() const { return window_ != 0; }
    Window Id() const { return window_; }
    // Handles an event of this window; false when it is not ours.
    bool HandleEvent(const XEvent &event);
    // Brings the session to the front (the manager asks for this with SIGUSR2).
    void Raise();
    // True once the window manager asked to close the window.
    bool CloseRequested() const { return closeRequested_; }

private:
    void Draw();

    Display *display_;
    Window window_ = 0;
    GC gc_ = nullptr;
    XFontStruct *font_ = nullptr;
    Atom wmDelete_ = 0;
    bool closeRequested_ = false;
    std::vector<std::string> lines_;
};

} // namespace qzyra
