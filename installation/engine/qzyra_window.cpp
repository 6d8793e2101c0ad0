// The session window. It stands where the remote desktop would be drawn and
// says which connection it belongs to. Its look comes from the engine's
// resource file "Qzyra" in the installation root, overridable by the user's
// resources on the X server.
#include "qzyra.h"

#include <cstring>
#include <string>

#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

namespace qzyra {
namespace {

class Resources {
public:
    Resources(Display *display, const std::string &root) {
        XrmInitialize();
        const std::string file = root + "/Qzyra";
        database_ = XrmGetFileDatabase(file.c_str());
        if (const char *server = XResourceManagerString(display)) {
            XrmDatabase user = XrmGetStringDatabase(server);
            XrmMergeDatabases(user, &database_);  // the user's resources win
        }
    }
    ~Resources() {
        if (database_) {
            XrmDestroyDatabase(database_);
        }
    }
    Resources(const Resources &) = delete;
    Resources &operator=(const Resources &) = delete;

    std::string Get(const char *name, const char *className, const char *fallback) const {
        char *type = nullptr;
        XrmValue value{};
        const std::string fullName = std::string("qzyra.") + name;
        const std::string fullClass = std::string("Qzyra.") + className;
        if (database_ && XrmGetResource(database_, fullName.c_str(), fullClass.c_str(), &type, &value) &&
            value.addr && value.size > 0) {
            return std::string(value.addr, strnlen(value.addr, value.size));
        }
        return fallback;
    }

private:
    XrmDatabase database_ = nullptr;
};

unsigned long Pixel(Display *display, const std::string &name, unsigned long fallback) {
    XColor exact{}, screen{};
    const int s = DefaultScreen(display);
    if (XAllocNamedColor(display, DefaultColormap(display, s), name.c_str(), &screen, &exact)) {
        return screen.pixel;
    }
    return fallback;
}

} // namespace

SessionWindow::SessionWindow(Display *display, const EngineArgs &args) : display_(display) {
    if (!display_) {
        return;
    }
    const Resources resources(display_, args.root);
    const int screen = DefaultScreen(display_);

    int x = 0, y = 0;
    unsigned width = 420, height = 90;
    const std::string geometry = resources.Get("geometry", "Geometry", "420x90");
    const int mask = XParseGeometry(geometry.c_str(), &x, &y, &width, &height);
    if (width == 0 || height == 0) {
        width = 420;
        height = 90;
    }

    const unsigned long background =
        Pixel(display_, resources.Get("background", "Background", "white"), WhitePixel(display_, screen));
    const unsigned long foreground =
        Pixel(display_, resources.Get("foreground", "Foreground", "black"), BlackPixel(display_, screen));

    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, width, height, 1, foreground,
                                  background);
    if (!window_) {
        return;
    }

    const std::string fontName = resources.Get("font", "Font", "fixed");
    font_ = XLoadQueryFont(display_, fontName.c_str());
    if (!font_) {
        font_ = XLoadQueryFont(display_, "fixed");
    }
    XGCValues values{};
    values.foreground = foreground;
    values.background = background;
    unsigned long gcMask = GCForeground | GCBackground;
    if (font_) {
        values.font = font_->fid;
        gcMask |= GCFont;
    }
    gc_ = XCreateGC(display_, window_, gcMask, &values);

    const std::string target = ConnectionLabel(args);
    const std::string title = resources.Get("title", "Title", "Session") + ": " + target;
    lines_.push_back(title);
    if (!args.configLocation.empty()) {
        lines_.push_back("Configuration: " + args.configLocation);
    }
    lines_.push_back("Installation: " + args.root);

    XClassHint classHint;
    classHint.res_name = const_cast<char *>("qzyra");
    classHint.res_class = const_cast<char *>("Qzyra");
    XSetClassHint(display_, window_, &classHint);
    XStoreName(display_, window_, title.c_str());
    XSetIconName(display_, window_, target.c_str());

    XSizeHints hints{};
    hints.flags = PSize | ((mask & (XValue | YValue)) ? USPosition : 0);
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(display_, window_, &hints);

    const long pid = getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
    wmDelete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &wmDelete_, 1);

    XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XFlush(display_);
}

SessionWindow::~SessionWindow() {
    if (!display_) {
        return;
    }
    if (gc_) {
        XFreeGC(display_, gc_);
    }
    if (font_) {
        XFreeFont(display_, font_);
    }
    if (window_) {
        XDestroyWindow(display_, window_);
    }
    XFlush(display_);
}

bool SessionWindow::HandleEvent(const XEvent &event) {
    if (!window_ || event.xany.window != window_) {
        return false;
    }
    if (event.type == Expose && event.xexpose.count == 0) {
        Draw();
    } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == wmDelete_) {
        closeRequested_ = true;
    }
    return true;
}

void SessionWindow::Raise() {
    if (window_) {
        XMapRaised(display_, window_);
        XFlush(display_);
    }
}

void SessionWindow::Draw() {
    XClearWindow(display_, window_);
    const int ascent = font_ ? font_->ascent : 12;
    const int lineHeight = font_ ? font_->ascent + font_->descent + 4 : 16;
    int y = 10 + ascent;
    for (const std::string &line : lines_) {
        XDrawString(display_, window_, gc_, 10, y, line.c_str(), static_cast<int>(line.size()));
        y += lineHeight;
    }
    XFlush(display_);
}

} // namespace qzyra
