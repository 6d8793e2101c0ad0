// XDND receiver. The state machine follows the drag: idle, a drag over the
// window, waiting for the dropped data. A source that dies mid-drag or never
// answers the conversion must not block later drops: a new XdndEnter always
// restarts, and a wait for data is abandoned after a bound.
#include "ui/dnd.h"
#include "ui/messages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// An enter leads to DRAGGING from any state, an accepted drop to WAITING; a leave, a refused drop,
// the converted data or the time limit leads back to IDLE.
enum { IDLE = 0, DRAGGING = 1, WAITING = 2 };

// Data beyond this is not a file name any more; such a drop is refused.
constexpr size_t kMaxDropBytes = 64 * 1024;
// Property offsets and lengths count in units of four bytes.
constexpr long kPieceUnits = 128; // 512 bytes per property read
constexpr auto kDataWait = std::chrono::seconds(30);

// The order must match kAtomNames, since XInternAtoms fills the atoms by position; a new entry
// goes into both at the same place, before A_COUNT.
enum AtomIndex {
    A_ACTION_COPY,
    A_ACTION_MOVE,
    A_AWARE,
    A_DROP,
    A_ENTER,
    A_LEAVE,
    A_FINISHED,
    A_POSITION,
    A_SELECTION,
    A_STATUS,
    A_TYPE_LIST,
    A_RECEIVE_PROPERTY,
    A_TEXT_PLAIN,
    A_URI_LIST,
    A_INCR,
    A_COUNT
};

const char *const kAtomNames[A_COUNT] = {
    "XdndActionCopy", "XdndActionMove", "XdndAware",     "XdndDrop",     "XdndEnter",
    "XdndLeave",      "XdndFinished",   "XdndPosition",  "XdndSelection", "XdndStatus",
    "XdndTypeList",   "YRASelectionWindowProperty",       "text/plain",   "text/uri-list",
    "INCR",
};

// The fields from state to waitingSince describe one drag and go with it. data and its two flags
// outlive the drag: they hold the result until DNDreceiveDrop fetches it.
struct Receiver {
    Display *display = nullptr;
    Window shellWindow = 0;
    Atom atoms[A_COUNT] = {};
    int state = IDLE;
    Window source = 0;
    int sourceVersion = 0;
    Window target = 0;
    std::vector<Atom> offered;
    bool accepted = false;
    Atom matchedType = None;
    Atom matchedAction = None;
    std::chrono::steady_clock::time_point waitingSince;
    std::string data;
    bool dataReady = false;
    bool dataRefused = false;
};

Receiver g_dnd;

// Leaves data, dataReady and dataRefused alone, so that a drop already received survives the end
// of its drag and the start of the next.
void resetState() {
    g_dnd.state = IDLE;
    g_dnd.source = 0;
    g_dnd.sourceVersion = 0;
    g_dnd.target = 0;
    g_dnd.offered.clear();
    g_dnd.accepted = false;
    g_dnd.matchedType = None;
    g_dnd.matchedAction = None;
}

void sendClientMessage(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xclient.type = ClientMessage;
    reply.xclient.display = g_dnd.display;
    reply.xclient.window = to;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = l0;
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    // The source may be gone by now; that is its business, not an error to show.
    XMTrapXErrors(g_dnd.display);
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the drag source.
    XSendEvent(g_dnd.display, to, False, NoEventMask, &reply);
    XMUntrapXErrors(g_dnd.display);
}

// Needs source, target and sourceVersion, so it must be called before resetState. Sources below
// version 2 get no such message.
void sendFinished(bool success) {
    if (g_dnd.sourceVersion < 2) return;
    sendClientMessage(g_dnd.source, g_dnd.atoms[A_FINISHED], static_cast<long>(g_dnd.target), success ? 1 : 0,
                      success ? static_cast<long>(g_dnd.atoms[A_ACTION_COPY]) : None, 0, 0);
}

// Used when a source offers more types than the three that fit into the enter message. The
// property sits on another client's window, which may vanish at any time, hence the error trap.
std::vector<Atom> readTypeList(Window source) {
    std::vector<Atom> types;
    XMTrapXErrors(g_dnd.display);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    if (XGetWindowProperty(g_dnd.display, source, g_dnd.atoms[A_TYPE_LIST], 0, 4000, False, XA_ATOM, &actualType,
                           &actualFormat, &count, &after, &value) == Success &&
        value && actualType == XA_ATOM && actualFormat == 32) {
        // Xlib hands out 32-bit property items as an array of long, which is 8 bytes each on
        // 64-bit systems, so the list must not be read as 32-bit integers.
        const auto *list = reinterpret_cast<const unsigned long *>(value);
        for (unsigned long i = 0; i < count; ++i)
            if (list[i] != None) types.push_back(static_cast<Atom>(list[i]));
    }
    if (value) XFree(value);
    XMUntrapXErrors(g_dnd.display);
    return types;
}

void handleEnter(const XClientMessageEvent &message) {
    resetState();
    g_dnd.source = static_cast<Window>(message.data.l[0]);
    // The top byte of the second word is the version and its lowest bit announces a type list:
    // 0x05000001 means version 5 with the list in a property.
    g_dnd.sourceVersion = static_cast<int>((static_cast<unsigned long>(message.data.l[1]) >> 24) & 0xFF);
    g_dnd.target = message.window;
    if (message.data.l[1] & 1) {
        g_dnd.offered = readTypeList(g_dnd.source);
    } else {
        for (int i = 2; i <= 4; ++i)
            if (message.data.l[i] != None) g_dnd.offered.push_back(static_cast<Atom>(message.data.l[i]));
    }
    if (g_dnd.offered.empty()) {
        resetState();
        return;
    }
    // text/plain is what we announce; text/uri-list is taken when it is all a
    // file manager offers.
    for (Atom type : g_dnd.offered)
        if (type == g_dnd.atoms[A_TEXT_PLAIN]) g_dnd.matchedType = type;
    if (g_dnd.matchedType == None)
        for (Atom type : g_dnd.offered)
            if (type == g_dnd.atoms[A_URI_LIST]) g_dnd.matchedType = type;
    // Also reached with no usable type. The drag is then followed all the same, so that each
    // position message gets its refusal.
    g_dnd.state = DRAGGING;
}

void handlePosition(const XClientMessageEvent &message) {
    // Sources below version 2 name no action in the message; Copy is assumed for them.
    Atom proposed = g_dnd.sourceVersion < 2 ? g_dnd.atoms[A_ACTION_COPY] : static_cast<Atom>(message.data.l[4]);
    bool actionOk = proposed == g_dnd.atoms[A_ACTION_COPY] || proposed == g_dnd.atoms[A_ACTION_MOVE];
    g_dnd.accepted = actionOk && g_dnd.matchedType != None;
    // Whatever was proposed, the answer is Copy: after a Move the source may
    // delete the file the session is about to open.
    g_dnd.matchedAction = g_dnd.accepted ? g_dnd.atoms[A_ACTION_COPY] : None;

    long rectPosition = 0, rectSize = 0;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // The rectangle sent along is the whole target window in root coordinates, as the answer is
    // the same everywhere in it. When the geometry can't be had, it stays empty.
    XMTrapXErrors(g_dnd.display);
    bool placed = XGetGeometry(g_dnd.display, g_dnd.target, &root, &x, &y, &width, &height, &border, &depth) &&
        XTranslateCoordinates(g_dnd.display, g_dnd.target, root, 0, 0, &x, &y, &child);
    XMUntrapXErrors(g_dnd.display);
    if (placed) {
        // Two 16-bit halves share one word: x 100 and y 50 give 100 * 65536 + 50 = 6553650. The
        // mask keeps a negative y from spilling into the x half.
        rectPosition = (static_cast<long>(x & 0xFFFF) << 16) | (y & 0xFFFF);
        rectSize = (static_cast<long>(width & 0xFFFF) << 16) | (height & 0xFFFF);
    }
    sendClientMessage(g_dnd.source, g_dnd.atoms[A_STATUS], static_cast<long>(g_dnd.target), g_dnd.accepted ? 1 : 0,
                      rectPosition, rectSize,
                      g_dnd.sourceVersion >= 2 ? static_cast<long>(g_dnd.matchedAction) : 0);
}

void handleDrop(const XClientMessageEvent &message) {
    // accepted is set by position messages alone and cleared on enter, so a drop with no position
    // before it is refused too.
    if (!g_dnd.accepted) {
        sendFinished(false);
        resetState();
        return;
    }
    // The drop's own time stamp, as the selection owner expects; 0 from very
    // old sources.
    Time when = g_dnd.sourceVersion >= 1 ? static_cast<Time>(message.data.l[2]) : CurrentTime;
    // Removes what an earlier transfer may have left, so that the property read later can only be
    // the answer to this request.
    XDeleteProperty(g_dnd.display, g_dnd.target, g_dnd.atoms[A_RECEIVE_PROPERTY]);
    XConvertSelection(g_dnd.display, g_dnd.atoms[A_SELECTION], g_dnd.matchedType, g_dnd.atoms[A_RECEIVE_PROPERTY],
                      g_dnd.target, when);
    XFlush(g_dnd.display);
    // The conversion is answered later by a SelectionNotify event. source and target stay set
    // until then, because the finished message and the check of the event need them.
    g_dnd.state = WAITING;
    g_dnd.waitingSince = std::chrono::steady_clock::now();
}

// Reads the converted selection in 512-byte pieces; false when the transfer
// failed (no property, an incremental transfer, too much data).
bool readDroppedData(std::string *out) {
    long offset = 0;
    for (;;) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char *value = nullptr;
        if (XGetWindowProperty(g_dnd.display, g_dnd.target, g_dnd.atoms[A_RECEIVE_PROPERTY], offset, kPieceUnits,
                               True, AnyPropertyType, &actualType, &actualFormat, &count, &after,
                               &value) != Success) {
            return !out->empty();
        }
        // No type means that the property does not exist. Nothing was delivered if that happens on
        // the first read; after earlier pieces, what has been gathered counts.
        if (actualType == None) {
            if (value) XFree(value);
            return !out->empty();
        }
        if (actualType == g_dnd.atoms[A_INCR] || actualFormat != 8) {
            if (value) XFree(value);
            XDeleteProperty(g_dnd.display, g_dnd.target, g_dnd.atoms[A_RECEIVE_PROPERTY]);
            return false;
        }
        // Exactly 65536 bytes still pass. The property has to be deleted by hand on this path,
        // since the read deletes it only on reaching its end.
        if (out->size() + count > kMaxDropBytes) {
            if (value) XFree(value);
            XDeleteProperty(g_dnd.display, g_dnd.target, g_dnd.atoms[A_RECEIVE_PROPERTY]);
            return false;
        }
        out->append(reinterpret_cast<const char *>(value), count);
        if (value) XFree(value);
        // X deletes the property only with the read that returns its end, so
        // every piece is asked for at its own offset.
        if (after == 0 || count == 0) return true;
        // Back from bytes to four-byte units. With 700 bytes the first read returns 512 and leaves
        // 188, the next starts at unit 128 and returns the rest with nothing after it.
        offset += static_cast<long>(count / 4);
    }
}

void handleSelectionNotify(const XSelectionEvent &event) {
    bool ok = false;
    // No property means that the source could not convert. The source is then told of the failure,
    // but neither flag is set.
    if (event.property != None) {
        std::string received;
        ok = readDroppedData(&received);
        if (ok) {
            g_dnd.data += received;
            g_dnd.dataReady = true;
        } else {
            g_dnd.dataRefused = true;
        }
    }
    sendFinished(ok);
    resetState();
}

// The first word of these messages names the source window, so late messages of an earlier drag
// don't disturb the current one.
bool isFromSource(const XClientMessageEvent &message) {
    return static_cast<Window>(message.data.l[0]) == g_dnd.source;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool DNDConvertDroppedText(const char *data, size_t length, const char *localHost, char *buffer, size_t size) {
    if (!data || !buffer || size == 0) return false;
    std::string_view text(data, length);
    // A uri-list may start with comment lines; several files: the first one.
    for (;;) {
        size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        // A text that starts with '#' and has no line end is taken as a name, not as a comment.
        if (!line.empty() && line[0] == '#' && end != std::string_view::npos) {
            text.remove_prefix(end + 1);
            while (!text.empty() && (text[0] == '\r' || text[0] == '\n')) text.remove_prefix(1);
            continue;
        }
        text = line;
        break;
    }
    if (text.substr(0, 5) == "file:") {
        text.remove_prefix(5);
        if (text.substr(0, 3) == "///") {
            text.remove_prefix(2);
        } else if (text.substr(0, 2) == "//") {
            std::string_view rest = text.substr(2);
            size_t slash = rest.find('/');
            std::string_view host = rest.substr(0, slash);
            bool local = host == "localhost" || (localHost && *localHost && host == localHost);
            if (local && slash != std::string_view::npos) text = rest.substr(slash);
        }
    }
    // Trimmed before the escapes are decoded, so a name that really ends in a blank, sent as %20,
    // keeps it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '\v' || text.back() == '\f'))
        text.remove_suffix(1);
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // %41 becomes 4 * 16 + 1 = 65, an 'A'. A percent sign without two hex digits after it is
        // copied as it stands.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        }
        // A decoded %00 would cut the name short for whoever reads the buffer, so the whole drop
        // is turned down.
        if (c == '\0') return false;
        // One byte is kept back for the terminator; a name that doesn't fit is refused, not
        // shortened.
        if (used + 1 >= size) return false;
        buffer[used++] = c;
    }
    if (used == 0) return false;
    buffer[used] = '\0';
    return true;
}

extern "C" {

void DNDinitialise(Widget mainForm) {
    Widget shell = mainForm;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    // The drop property goes on the shell's window, which exists only once the shell is realized.
    // Called earlier, this does nothing and display is not set.
    if (!shell || !XtIsRealized(shell)) return;
    g_dnd.display = XtDisplay(shell);
    g_dnd.shellWindow = XtWindow(shell);
    XInternAtoms(g_dnd.display, const_cast<char **>(kAtomNames), A_COUNT, False, g_dnd.atoms);
    resetState();
    g_dnd.data.clear();
    g_dnd.dataReady = g_dnd.dataRefused = false;
    // The protocol version comes first, then the type announced. Format 32 data is passed to Xlib
    // as an array of long, hence the element type.
    unsigned long aware[2] = {3, g_dnd.atoms[A_TEXT_PLAIN]};
    XChangeProperty(g_dnd.display, g_dnd.shellWindow, g_dnd.atoms[A_AWARE], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(aware), 2);
    XFlush(g_dnd.display);
}

// Returns true when the event belonged to a drag and has been dealt with. Nothing is handled until
// DNDinitialise has set display.
bool DNDcheckEvent(XEvent *event) {
    if (!g_dnd.display || !event) return false;
    // The limit is checked only when an event comes in, so the wait may last longer than 30
    // seconds in a quiet program. A SelectionNotify arriving after that finds the state IDLE and
    // is left alone.
    if (g_dnd.state == WAITING && std::chrono::steady_clock::now() - g_dnd.waitingSince > kDataWait) {
        sendFinished(false);
        resetState();
    }
    if (event->type == ClientMessage && event->xclient.format == 32) {
        const XClientMessageEvent &message = event->xclient;
        Atom type = message.message_type;
        if (type == g_dnd.atoms[A_ENTER]) {
            // Any enter starts afresh: a source that vanished mid-drag never
            // sent its leave.
            handleEnter(message);
            return true;
        }
        if (g_dnd.state != DRAGGING || !isFromSource(message)) return false;
        if (type == g_dnd.atoms[A_POSITION]) {
            handlePosition(message);
            return true;
        }
        if (type == g_dnd.atoms[A_LEAVE]) {
            resetState();
            return true;
        }
        if (type == g_dnd.atoms[A_DROP]) {
            handleDrop(message);
            return true;
        }
        return false;
    }
    if (event->type == SelectionNotify && g_dnd.state == WAITING) {
        const XSelectionEvent &selection = event->xselection;
        // Other code in the program may have conversions of its own under way; their answers are
        // passed on.
        if (selection.requestor != g_dnd.target || selection.selection != g_dnd.atoms[A_SELECTION]) return false;
        handleSelectionNotify(selection);
        return true;
    }
    return false;
}

// Meant to be called repeatedly: false while a drag or transfer is going on and when there is
// nothing to fetch. A finished drop is handed out once.
bool DNDreceiveDrop(char *buffer, size_t size) {
    if (g_dnd.state != IDLE) return false;
    if (g_dnd.dataRefused && !g_dnd.dataReady) {
        g_dnd.dataRefused = false;
        return false;
    }
    if (!g_dnd.dataReady) return false;
    char host[256] = {};
    // The array starts zeroed and its last byte is kept out of the call, so even a truncated host
    // name is terminated. An empty name leaves "localhost" as the only local host.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    bool ok = DNDConvertDroppedText(g_dnd.data.data(), g_dnd.data.size(), host, buffer, size);
    // Released either way: one unusable drop must not spoil the next ones.
    g_dnd.data.clear();
    g_dnd.data.shrink_to_fit();
    g_dnd.dataReady = false;
    g_dnd.dataRefused = false;
    return ok;
}

// Forgets the current drag and any drop not fetched yet; shrink_to_fit asks for the text's memory
// to be given back as well.
void DNDfinalise(void) {
    resetState();
    g_dnd.data.clear();
    g_dnd.data.shrink_to_fit();
    g_dnd.dataReady = g_dnd.dataRefused = false;
}

} // extern "C"
