// The splash: a borderless top-level window centred on the screen, 4 pixels
// larger than the picture, whose 2-pixel-bordered child shows it.
#include "ui/splash.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

#include "conncenter/wm_utils.h"
#include "ui/images.h"

namespace {

// None means that no splash is up; both functions test it, so a repeated show or remove does
// nothing.
Window g_splash = None;
Window g_picture = None;
PPMXInfo *g_image = nullptr;

} // namespace

void CSMShowSplash(Widget shell) {
    if (g_splash != None || !shell) return;
    Display *dpy = XtDisplay(shell);
    int screen = DefaultScreen(dpy);
    unsigned pw = SplashPPM.width, ph = SplashPPM.height;
    unsigned w = pw + 4, h = ph + 4;
    // The cast keeps the subtraction signed, so a splash wider than the screen gives a negative x,
    // set to 0 below. A 400-pixel picture on a 1280-pixel screen gives w = 404 and x = 438.
    int x = (DisplayWidth(dpy, screen) - int(w)) / 2;
    int y = (DisplayHeight(dpy, screen) - int(h)) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    Window root = RootWindow(dpy, screen);
    g_splash = XCreateSimpleWindow(dpy, root, x, y, w, h, 0, BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XClassHint cls;
    cls.res_name = const_cast<char *>("qzcmgrSplash");
    cls.res_class = const_cast<char *>("Qzcmgr");
    XSetClassHint(dpy, g_splash, &cls);
    XStoreName(dpy, g_splash, "qzcmgr");
    XSizeHints size;
    std::memset(&size, 0, sizeof size);
    // USPosition asks the window manager to keep the centred position, and equal minimum and
    // maximum sizes rule out resizing.
    size.flags = USPosition | USSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = int(w);
    size.height = size.min_height = size.max_height = int(h);
    XSetWMNormalHints(dpy, g_splash, &size);
    WMAdjustDecor(dpy, WindowManagerType(dpy), g_splash);

    g_image = PPMCreateXInfo(&SplashPPM, dpy, screen, DefaultVisual(dpy, screen), DefaultColormap(dpy, screen), root,
                             DefaultDepth(dpy, screen), false, 0, 0, true);
    // X draws a border outside a window's own size, so pw plus 2 pixels on both sides fills the
    // parent's pw + 4 exactly.
    g_picture = XCreateSimpleWindow(dpy, g_splash, 0, 0, pw, ph, 2, BlackPixel(dpy, screen), WhitePixel(dpy, screen));
    // Without an image the child keeps its white background and the splash still appears.
    if (g_image) XSetWindowBackgroundPixmap(dpy, g_picture, g_image->pixmap);
    XMapWindow(dpy, g_picture);
    XMapRaised(dpy, g_splash);
    XFlush(dpy);
}

void CSMRemoveSplash(Widget shell) {
    if (g_splash == None || !shell) return;
    Display *dpy = XtDisplay(shell);
    XSync(dpy, False);
    PPMDestroyXInfo(g_image, dpy);
    g_image = nullptr;
    // This destroys the child window too, so both handles are reset together.
    XDestroyWindow(dpy, g_splash);
    g_splash = g_picture = None;
    XFlush(dpy);
}
