// The Connection Center's process-wide state. Startup fills the display
// fields and the atoms; the Connection Center owns the rest.
#pragma once

#include "conncenter/cc_protocol.h"

#include <X11/Xlib.h>
#include <X11/Intrinsic.h>

struct CCData {
    XtAppContext appContext;
    Display *display;
    Window rootWindow;
    Pixmap logoPixmap;
    unsigned int logoWidth;
    unsigned int logoHeight;
    Atom atoms[CC_ATOM_COUNT];
    bool commandPending;
    bool active;                 // the window is open
    XtIntervalId commandTimer;   // the 3000 ms wait for an answer; 0 when not running
    XtIntervalId statusTimer;    // the 1000 ms status refresh; 0 when not running
    bool statusRefreshActive;
    uint32_t baselines[6];       // counters at the last reset: frames, bytes, errors in/out
    int zlcShown;                // latency-reduction state shown; 0 none yet
};

extern CCData ccData;
