// The splash: a borderless top-level window centred on the screen, 4 pixels
// larger than the picture, whose 2-pixel-bordered child shows it.
#include "ui/splash.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

constexpr unsigned kPictureWidth = 310;
constexpr unsigned kPictureHeight = 149;

Window g_splash = None;
Window g_picture = None;

// No title bar or frame for window managers that read the Motif hints.
void removeDecorations(Display *dpy, Window w) {
    struct {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } hints = {2, 0, 0, 0, 0};
    Atom a = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&hints), 5);
}

} // namespace

void CSMShowSplash(Widget shell) {
    if (g_splash != None) return;
    Display *dpy = XtDisplay(shell);
    int screen = DefaultScreen(dpy);
    unsigned w = kPictureWidth + 4, h = kPictureHeight + 4;
    int x = (DisplayWidth(dpy, screen) - static_cast<int>(w)) / 2;
    int y = (DisplayHeight(dpy, screen) - static_cast<int>(h)) / 2;
    Window root = RootWindow(dpy, screen);
    g_splash = XCreateSimpleWindow(dpy, root, x < 0 ? 0 : x, y < 0 ? 0 : y, w, h, 0, BlackPixel(dpy, screen),
                                   BlackPixel(dpy, screen));
    XClassHint cls;
    cls.res_name = const_cast<char *>("qzcmgrSplash");
    cls.res_class = const_cast<char *>("Qzcmgr");
    XSetClassHint(dpy, g_splash, &cls);
    XStoreName(dpy, g_splash, "qzcmgr");
    XSizeHints size;
    std::memset(&size, 0, sizeof size);
    size.flags = USPosition | USSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = static_cast<int>(w);
    size.height = size.min_height = size.max_height = static_cast<int>(h);
    XSetWMNormalHints(dpy, g_splash, &size);
    removeDecorations(dpy, g_splash);
    g_picture = XCreateSimpleWindow(dpy, g_splash, 0, 0, kPictureWidth, kPictureHeight, 2, BlackPixel(dpy, screen),
                                    WhitePixel(dpy, screen));
    XMapWindow(dpy, g_picture);
    XMapRaised(dpy, g_splash);
    XFlush(dpy);
}

void CSMRemoveSplash(Widget shell) {
    if (g_splash == None) return;
    Display *dpy = XtDisplay(shell);
    XSync(dpy, False);
    XDestroyWindow(dpy, g_splash);
    g_splash = g_picture = None;
    XFlush(dpy);
}
