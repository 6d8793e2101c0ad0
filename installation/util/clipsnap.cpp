// clipsnap: a small window showing what the clipboard holds. The manager's
// Tools menu starts it, and sends SIGUSR2 when it runs already: clipsnap
// then reads the clipboard afresh and comes to the front. SIGTERM or the
// window manager's close ends it.
//
// When CLIPSNAP_RECORD names a file, each start and each SIGUSR2 appends a
// line to it ("start pid=N argc=N", "signal=SIGUSR2 pid=N").
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Passed to XGetWindowProperty divided by 4, since that call counts its length in 32-bit units:
// 65536 bytes are 16384 units. Text beyond that is not shown.
constexpr long kMaxClipboardBytes = 64 * 1024;
constexpr size_t kShownLines = 8;
constexpr size_t kShownColumns = 60;

// Carries signals from the handler into the event loop: the handler writes the signal number to
// [1], and main polls [0] beside the X connection.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write one byte, because Xlib and allocation must not be entered from a signal
// handler. errno is put back so that the interrupted code still sees its own value.
void onSignal(int number) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    (void)!write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Opens and closes the file for each line, with O_APPEND so that lines from several processes go
// to the end. A failure is ignored, as recording must not stop the window from working.
void record(const std::string &line) {
    const char *path = std::getenv("CLIPSNAP_RECORD");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

struct Viewer {
    Display *dpy = nullptr;
    Window win = 0;
    GC gc = nullptr;
    Atom clipboard = 0, utf8 = 0, target = 0, wmDelete = 0;
    std::vector<std::string> lines{"(reading the clipboard)"};

    bool open() {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return false;
        fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
        int screen = DefaultScreen(dpy);
        win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 420, 160, 1, BlackPixel(dpy, screen),
                                  WhitePixel(dpy, screen));
        XStoreName(dpy, win, "clipsnap");
        XClassHint hint;
        hint.res_name = const_cast<char *>("clipsnap");
        hint.res_class = const_cast<char *>("Clipsnap");
        XSetClassHint(dpy, win, &hint);
        wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        // With this protocol set, a close arrives as a ClientMessage that main can answer by
        // returning; otherwise the window manager may cut the connection.
        XSetWMProtocols(dpy, win, &wmDelete, 1);
        clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        target = XInternAtom(dpy, "CLIPSNAP_TEXT", False);
        XSelectInput(dpy, win, ExposureMask | PropertyChangeMask);
        gc = XCreateGC(dpy, win, 0, nullptr);
        XSetForeground(dpy, gc, BlackPixel(dpy, screen));
        XMapRaised(dpy, win);
        return true;
    }

    // Only asks. The owner's answer comes later as a SelectionNotify event, which main hands to
    // received; until then the old lines stay on view.
    void request() {
        if (XGetSelectionOwner(dpy, clipboard) == None) {
            show("(the clipboard is empty)");
            return;
        }
        XConvertSelection(dpy, clipboard, utf8, target, win, CurrentTime);
    }

    void show(const std::string &text) {
        lines.clear();
        size_t start = 0;
        // The test is <= so that empty text still gives one empty line, and "a\n" gives "a" and an
        // empty line. After the last piece start is size + 1, which ends the loop.
        while (start <= text.size() && lines.size() < kShownLines) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            // Counts bytes: a line of 75 becomes its first 60 and "...".
            if (line.size() > kShownColumns) line = line.substr(0, kShownColumns) + "...";
            lines.push_back(line);
            start = end + 1;
        }
        // Zero width and height reach to the window's edges, and True asks for an Expose event,
        // through which main calls draw.
        XClearArea(dpy, win, 0, 0, 0, 0, True);
    }

    void received(const XSelectionEvent &e) {
        // The owner answers with no property when it cannot give the text as UTF8_STRING.
        if (e.property == None) {
            show("(the clipboard holds no text)");
            return;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, win, target, 0, kMaxClipboardBytes / 4, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success || !data || format != 8) {
            if (data) XFree(data);
            show("(the clipboard holds no text)");
            return;
        }
        show(std::string(reinterpret_cast<char *>(data), items));
        XFree(data);
    }

    void draw() {
        int y = 18;
        for (const std::string &line : lines) {
            XDrawString(dpy, win, gc, 8, y, line.data(), static_cast<int>(line.size()));
            y += 16;
        }
    }
};

} // namespace

int main(int argc, char **) {
    record("start pid=" + std::to_string(getpid()) + " argc=" + std::to_string(argc));
    // The pipe has to exist before the handlers are installed, or an early signal would write to
    // descriptor -1. Non-blocking ends keep the handler from hanging on a full pipe.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    Viewer v;
    if (!v.open()) {
        std::fprintf(stderr, "clipsnap: cannot open the display\n");
        return 1;
    }
    v.request();
    XFlush(v.dpy);
    for (;;) {
        // Xlib may have read events into its own queue already, where poll cannot see them, so the
        // queue is emptied before waiting.
        while (XPending(v.dpy)) {
            XEvent e;
            XNextEvent(v.dpy, &e);
            if (e.type == Expose && e.xexpose.count == 0) v.draw();
            if (e.type == SelectionNotify) v.received(e.xselection);
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == v.wmDelete) return 0;
        }
        struct pollfd fds[2] = {{ConnectionNumber(v.dpy), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        // SA_RESTART does not restart poll. After EINTR both revents are still 0, so the loop
        // comes round and finds the signal's byte in the pipe.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return 1;
        if (fds[1].revents & POLLIN) {
            unsigned char byte;
            // Reads until the non-blocking pipe is empty.
            while (read(g_signalPipe[0], &byte, 1) == 1) {
                if (byte == SIGTERM) return 0;
                record("signal=SIGUSR2 pid=" + std::to_string(getpid()));
                v.request();
                XMapRaised(v.dpy, v.win);
            }
            XFlush(v.dpy);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    }
}
