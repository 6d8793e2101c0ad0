// The Connection Center's process-wide state. Startup fills the display
// fields and the atoms; the Connection Center owns the rest.
#pragma once

#include <X11/Xlib.h>
#include <X11/Intrinsic.h>

enum CCAtomIndex {
    CC_ATOM_SESSION_LIST,
    CC_ATOM_PUBAPP_LIST,
    CC_ATOM_LOCK,
    CC_ATOM_ICC_COMMAND,
    CC_ATOM_ICC_COMMAND_RETURN,
    CC_ATOM_SESSION_STATUS,
    CC_ATOM_COUNT
};

// The names of the six root-window properties, in CCAtomIndex order.
extern const char *const kCCAtomNames[CC_ATOM_COUNT];

struct CCData {
    XtAppContext appContext;
    Display *display;
    Window rootWindow;
    Pixmap logoPixmap;
    unsigned int logoWidth;
    unsigned int logoHeight;
    Atom atoms[CC_ATOM_COUNT];
    bool commandPending;
};

extern CCData ccData;
