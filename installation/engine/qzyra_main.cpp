// qzyra, the stand-in session engine: records how it was started, shows a
// window for the session, and runs until it is told to stop (SIGTERM, or the
// window manager closing the window).
#include "qzyra.h"
#include "qzyra_cc.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qzyra {
namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    (void)!write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool InstallSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    return true;
}

// A session whose display went away has nothing left to show.
int OnDisplayLost(Display *) {
    _exit(1);
}

std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string text(path);
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

} // namespace

EngineArgs ParseEngineArgs(int argc, char **argv) {
    EngineArgs args;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "-yraroot" && hasValue) {
            args.root = argv[++i];
        } else if (word == "-desc" && hasValue) {
            args.description = argv[++i];
        } else if (word == "-TQ" && hasValue) {
            args.configLocation = argv[++i];
        } else if (word == "-nosplash") {
            args.noSplash = true;
        } else if ((word == "-fileparam" || word == "-param") && hasValue) {
            args.extras.push_back(word);
            args.extras.push_back(argv[++i]);
        } else if (!word.empty() && word[0] != '-' && args.launchFile.empty() && args.description.empty()) {
            args.launchFile = word;
        } else {
            args.extras.push_back(word);
        }
    }
    if (args.root.empty()) {
        const char *env = getenv("YRAROOT");
        args.root = env && *env ? env : ProgramDirectory();
    }
    return args;
}

std::string ConnectionLabel(const EngineArgs &args) {
    if (!args.description.empty()) {
        return args.description;
    }
    if (!args.launchFile.empty()) {
        return args.launchFile;
    }
    return "(no connection)";
}

} // namespace qzyra

int main(int argc, char **argv) {
    using namespace qzyra;
    RecordStart(argc, argv);
    const EngineArgs args = ParseEngineArgs(argc, argv);
    if (!InstallSignals()) {
        return 1;
    }

    Display *display = nullptr;
    const char *displayName = getenv("DISPLAY");
    if (displayName && *displayName) {
        display = XOpenDisplay(displayName);
    }
    std::unique_ptr<SessionWindow> window;
    if (display) {
        fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
        XSetIOErrorHandler(OnDisplayLost);
        window = std::make_unique<SessionWindow>(display, args);
    }
    std::unique_ptr<CCPeer> cc;
    if (display) {
        cc = std::make_unique<CCPeer>(display, window && window->Ok() ? window->Id() : 0, args);
        cc->Publish();
    }

    for (;;) {
        // Serve what Xlib already holds before sleeping on the socket.
        while (display && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (window) {
                window->HandleEvent(event);
            }
            if (cc) {
                cc->HandleEvent(event);
            }
        }
        if (cc) {
            cc->Tick();
            if (cc->Finished()) {
                break;
            }
        }
        if (window && window->CloseRequested()) {
            break;
        }
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {display ? ConnectionNumber(display) : -1, POLLIN, 0}};
        const int ready = poll(fds, display ? 2 : 1, cc ? cc->TimeoutMs() : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        bool stop = false;
        if (fds[0].revents & POLLIN) {
            unsigned char number;
            while (read(g_signalPipe[0], &number, 1) == 1) {
                if (number == SIGTERM) {
                    stop = true;
                } else if (number == SIGUSR2) {
                    RecordSignal("SIGUSR2");
                    if (window) {
                        window->Raise();
                    }
                }
            }
        }
        if (stop) {
            break;
        }
        if (display && (fds[1].revents & (POLLHUP | POLLERR))) {
            OnDisplayLost(display);
        }
    }

    if (cc) {
        cc->Withdraw();
    }
    window.reset();
    if (display) {
        XCloseDisplay(display);
    }
    return 0;
}
