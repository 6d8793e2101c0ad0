/*
 * Turns the raw bytes of the shared properties into session, application and status structures,
 * encodes commands for the way back, and implements the two stores that hold those bytes. Lists
 * and status records are meant to be read with CCReadCardinal8 or its prefix form, which check
 * type and format, before a decoder checks the layout; an answer is decoded straight from a
 * property value. CCBuildSessionTable then joins the two decoded lists by their raw session keys.
 * The X store wraps each property request in an XTrap, whose state is static, so two traps must
 * not overlap. The memory store follows the same offset, length and deletion rules without a
 * display.
 */
#include "conncenter/cc_protocol.h"

#include "common/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <X11/Xatom.h>

const char *const kCCAtomNames[CC_ATOM_COUNT] = {
    "_VLM_SESSION_LIST",       "_VLM_PUBAPP_LIST",        "_VLM_LOCK",
    "_VLM_ICC_COMMAND",        "_VLM_ICC_COMMAND_RETURN", "_VLM_SESSION_STATUS",
};

// Compares the wire bytes, so the ids inside the key need no byte order conversion.
bool CCSessionKey::operator==(const CCSessionKey &other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

namespace {

// Numbers other than addresses travel in the local byte order.
template <typename T> T loadLocal(const uint8_t *p) {
    T value;
    // Copied rather than cast because fields stand at unaligned offsets, such as 6 and 10 in an
    // entry of 21 bytes.
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::string fixedText(const uint8_t *p, size_t size) {
    // A field that fills its whole width has no NUL; it is then taken at full size and never read
    // beyond it.
    const void *nul = std::memchr(p, 0, size);
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - p) : size;
    return std::string(reinterpret_cast<const char *>(p), n);
}

} // namespace

int CCDecodeSessionList(std::span<const uint8_t> data, std::vector<CCSessionEntry> *out) {
    out->clear();
    // 42 bytes make two entries and 43 are refused. Zero bytes are a valid, empty list.
    if (data.size() % CC_SESSION_ENTRY_SIZE != 0) return E_CC_VLM_SESSION_LIST_CORRUPTED;
    out->reserve(data.size() / CC_SESSION_ENTRY_SIZE);
    for (size_t at = 0; at < data.size(); at += CC_SESSION_ENTRY_SIZE) {
        const uint8_t *p = data.data() + at;
        CCSessionEntry e;
        std::memcpy(e.clientAddress, p, 4);
        e.sessionId1 = loadLocal<uint16_t>(p + 4);
        e.sessionId2 = loadLocal<uint32_t>(p + 6);
        e.startTime = loadLocal<uint32_t>(p + 10);
        std::memcpy(e.serverAddress, p + 14, 4);
        e.kept = loadLocal<uint16_t>(p + 18);
        e.flags = p[20];
        // The key overlaps the client address and both ids (4 + 2 + 4 bytes). It is taken
        // unconverted so that it matches the key in the application list byte for byte.
        std::memcpy(e.key.bytes, p, CC_SESSION_KEY_SIZE);
        out->push_back(std::move(e));
    }
    return 0;
}

int CCDecodePubAppList(std::span<const uint8_t> data, std::vector<CCAppEntry> *out) {
    out->clear();
    size_t at = 0;
    while (at < data.size()) {
        // The smallest entry is 15 bytes: the header and the NUL of an empty name. This check also
        // keeps the subtraction for room from wrapping.
        if (data.size() - at < CC_APP_HEADER_SIZE + 1) return E_CC_VLM_SESSION_LIST_CORRUPTED;
        const uint8_t *p = data.data() + at;
        const uint8_t *name = p + CC_APP_HEADER_SIZE;
        const size_t room = data.size() - at - CC_APP_HEADER_SIZE;
        const void *nul = std::memchr(name, 0, room);
        if (!nul) return E_CC_VLM_SESSION_LIST_CORRUPTED;
        const size_t nameLength = static_cast<size_t>(static_cast<const uint8_t *>(nul) - name);
        CCAppEntry e;
        std::memcpy(e.key.bytes, p, CC_SESSION_KEY_SIZE);
        e.startTime = loadLocal<uint32_t>(p + CC_SESSION_KEY_SIZE);
        e.name.assign(reinterpret_cast<const char *>(name), nameLength);
        out->push_back(std::move(e));
        // The name xterm makes an entry of 14 + 5 + 1 = 20 bytes. The step is at least 15, so the
        // loop always advances.
        at += CC_APP_HEADER_SIZE + nameLength + 1;
    }
    return 0;
}

int CCDecodeStatusRecord(std::span<const uint8_t> data, CCStatusRecord *out) {
    // This one check covers all reads below: five texts of 64 bytes end at 320, and eight counters
    // of 4 bytes end at 352.
    if (data.size() < CC_STATUS_RECORD_SIZE) return E_CC_VLM_SESSION_LIST_CORRUPTED;
    const uint8_t *p = data.data();
    out->serverName = fixedText(p, CC_STATUS_TEXT_SIZE);
    out->domain = fixedText(p + 64, CC_STATUS_TEXT_SIZE);
    out->user = fixedText(p + 128, CC_STATUS_TEXT_SIZE);
    out->encryption = fixedText(p + 192, CC_STATUS_TEXT_SIZE);
    out->clientVersion = fixedText(p + 256, CC_STATUS_TEXT_SIZE);
    const uint8_t *n = p + 320;
    out->framesIn = loadLocal<uint32_t>(n);
    out->framesOut = loadLocal<uint32_t>(n + 4);
    out->bytesIn = loadLocal<uint32_t>(n + 8);
    out->bytesOut = loadLocal<uint32_t>(n + 12);
    out->frameErrorsIn = loadLocal<uint32_t>(n + 16);
    out->frameErrorsOut = loadLocal<uint32_t>(n + 20);
    out->sslValue = loadLocal<uint32_t>(n + 24);
    out->latencyReduction = loadLocal<uint32_t>(n + 28);
    return 0;
}

int CCDecodeAnswer(const CCPropertyValue &value, int *code, uint32_t *result) {
    // A nonzero bytesAfter means the property held more than was fetched, so two items alone do
    // not prove a complete answer. On failure code and result are left untouched.
    if (value.type != XA_CARDINAL || value.format != 32 || value.items.size() != 2 || value.bytesAfter != 0)
        return E_CC_VLM_SESSION_LIST_CORRUPTED;
    *code = static_cast<int>(value.items[0]);
    *result = value.items[1];
    return 0;
}

std::vector<uint8_t> CCEncodeSessionCommand(const CCSessionKey &key, int code) {
    std::vector<uint8_t> out(key.bytes, key.bytes + CC_SESSION_KEY_SIZE);
    // The code travels as a single byte, which makes a session command 11 bytes long.
    out.push_back(static_cast<uint8_t>(code));
    return out;
}

std::vector<uint8_t> CCEncodeAppCommand(const CCSessionKey &key, int code, uint32_t startTime,
                                        const std::string &name) {
    std::vector<uint8_t> out = CCEncodeSessionCommand(key, code);
    // The start time goes out in local byte order, the same way CCDecodePubAppList reads it. For
    // the name xterm the command has 10 + 1 + 4 + 5 + 1 = 21 bytes.
    const uint8_t *t = reinterpret_cast<const uint8_t *>(&startTime);
    out.insert(out.end(), t, t + 4);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

std::string CCDottedAddress(const uint8_t a[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

// Without a dot, find gives npos and the whole name is kept. A name starting with a dot becomes
// empty, and CCShownHostName then falls back to the dotted address.
std::string CCShortHostName(const std::string &name) { return name.substr(0, name.find('.')); }

std::string CCShownHostName(const uint8_t address[4], CCResolver resolver) {
    if (resolver) {
        std::string name = resolver(address);
        if (!name.empty()) {
            std::string shortName = CCShortHostName(name);
            if (!shortName.empty()) return shortName;
        }
    }
    return CCDottedAddress(address);
}

int CCBuildSessionTable(std::span<const uint8_t> sessionList, std::span<const uint8_t> pubAppList,
                        CCResolver resolver, std::vector<CCSession> *out) {
    out->clear();
    std::vector<CCSessionEntry> sessions;
    std::vector<CCAppEntry> apps;
    // A damaged session list leaves no sessions and so an empty table. A damaged application list
    // still yields every session, with the applications decoded before the damage.
    int sessionResult = CCDecodeSessionList(sessionList, &sessions);
    int appResult = CCDecodePubAppList(pubAppList, &apps);
    // Applications grouped by key once, in list order: one pass each
    // instead of every session scanning every application.
    std::unordered_map<std::string, std::vector<size_t>> byKey;
    for (size_t i = 0; i < apps.size(); ++i)
        byKey[std::string(reinterpret_cast<const char *>(apps[i].key.bytes), CC_SESSION_KEY_SIZE)].push_back(i);
    out->reserve(sessions.size());
    for (const CCSessionEntry &entry : sessions) {
        CCSession s;
        s.entry = entry;
        s.clientName = CCShownHostName(entry.clientAddress, resolver);
        s.serverName = CCShownHostName(entry.serverAddress, resolver);
        auto it = byKey.find(std::string(reinterpret_cast<const char *>(entry.key.bytes), CC_SESSION_KEY_SIZE));
        if (it != byKey.end())
            for (size_t i : it->second) s.applications.push_back({apps[i].name, apps[i].startTime});
        out->push_back(std::move(s));
    }
    // When both lists are damaged, the session list's result is the one returned.
    return sessionResult ? sessionResult : appResult;
}

bool CCReadCardinal8(CCPropertyStore &store, Atom property, std::vector<uint8_t> *out, size_t maxBytes,
                     int *xError) {
    out->clear();
    if (xError) *xError = 0;
    if (property == None) return false;
    CCPropertyValue value;
    // Lengths are asked for in units of 4 bytes, rounded up: a limit of 10 asks for 12 bytes. The
    // result can therefore exceed maxBytes, hence the size check below.
    const long units = static_cast<long>((maxBytes + 3) / 4);
    int error = store.Get(property, 0, units, false, &value);
    if (xError) *xError = error;
    if (error) return false;
    // No type means no such property, which counts as an empty one.
    if (value.type == None) return true;
    if (value.type != store.Cardinal() || value.format != 8 || value.bytesAfter != 0 || value.bytes.size() > maxBytes)
        return false;
    *out = std::move(value.bytes);
    return true;
}

bool CCReadCardinal8Prefix(CCPropertyStore &store, Atom property, std::vector<uint8_t> *out, size_t maxBytes,
                           size_t *total) {
    out->clear();
    *total = 0;
    if (property == None) return false;
    CCPropertyValue value;
    if (store.Get(property, 0, static_cast<long>((maxBytes + 3) / 4), false, &value) != 0) return false;
    if (value.type == None) return true;
    if (value.type != store.Cardinal() || value.format != 8) return false;
    *total = value.bytes.size() + value.bytesAfter;
    // The total is taken before this cut, so it still counts the up to three extra bytes that
    // rounding to whole units can bring in.
    if (value.bytes.size() > maxBytes) value.bytes.resize(maxBytes);
    *out = std::move(value.bytes);
    return true;
}

// --------------------------------------------------------------------------
// The X server's store.

namespace {

// Errors of our own requests are answered to the caller; any other error
// goes on to the handler that was installed before.
struct XTrap {
    // Static because an Xlib error handler is a plain function without a context argument.
    static inline XErrorHandler previous = nullptr;
    static inline unsigned long firstSerial = 0;
    static inline Display *display = nullptr;
    static inline int code = 0;

    static int Handler(Display *d, XErrorEvent *e) {
        // Errors of requests issued before the trap carry a lower serial and still reach the
        // previous handler.
        if (d == display && e->serial >= firstSerial) {
            // Keeps the first error; later ones are often only its consequences.
            if (!code) code = e->error_code;
            return 0;
        }
        return previous ? previous(d, e) : 0;
    }
    explicit XTrap(Display *d) {
        display = d;
        code = 0;
        // Taken before the caller issues its request, so that request has this serial or a higher
        // one.
        firstSerial = NextRequest(d);
        previous = XSetErrorHandler(Handler);
    }
    int End() {
        // Errors arrive asynchronously, and a property change has no reply to wait for. Without
        // this round trip the error could arrive after the previous handler is back, and the
        // caller would see success.
        XSync(display, False);
        XSetErrorHandler(previous);
        display = nullptr;
        return code;
    }
};

} // namespace

CCXPropertyStore::CCXPropertyStore(Display *display, Window root, const Atom atoms[CC_ATOM_COUNT])
    : display_(display), root_(root) {
    std::copy(atoms, atoms + CC_ATOM_COUNT, atoms_);
}

Atom CCXPropertyStore::Cardinal() const { return XA_CARDINAL; }

int CCXPropertyStore::Get(Atom property, long offset, long length, bool del, CCPropertyValue *out) {
    *out = CCPropertyValue();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XTrap trap(display_);
    int status = XGetWindowProperty(display_, root_, property, offset, length, del ? True : False,
                                    AnyPropertyType, &type, &format, &count, &after, &data);
    int error = trap.End();
    // A failure without an X error still has to give a nonzero result, or the caller would take
    // the empty value for an absent property.
    if (status != Success && !error) error = BadImplementation;
    if (error) {
        if (data) XFree(data);
        return error;
    }
    out->type = type;
    out->format = format;
    out->bytesAfter = after;
    if (data && type != None) {
        // Format 16 and 32 arrive as short and long on the client side; the
        // NUL Xlib adds behind the data is not part of it.
        if (format == 8) {
            out->bytes.assign(data, data + count);
        } else if (format == 16) {
            const short *s = reinterpret_cast<const short *>(data);
            // Going through uint16_t stops sign extension: a short of -1 becomes 65535 and not
            // 4294967295.
            for (unsigned long i = 0; i < count; ++i) out->items.push_back(static_cast<uint16_t>(s[i]));
        } else if (format == 32) {
            const long *l = reinterpret_cast<const long *>(data);
            // A long may have 64 bits; only the low 32 came from the property.
            for (unsigned long i = 0; i < count; ++i) out->items.push_back(static_cast<uint32_t>(l[i]));
        }
    }
    if (data) XFree(data);
    return 0;
}

int CCXPropertyStore::Replace(Atom property, Atom type, int format, const void *data, int count) {
    std::vector<long> longs;
    std::vector<short> shorts;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    // Callers pass packed 32-bit items, but Xlib expects format 32 as an array of long, which may
    // be 8 bytes each. Passing the data directly would then read past its end. The vectors live
    // until the request has been made.
    if (format == 32) {
        const uint32_t *items = static_cast<const uint32_t *>(data);
        longs.assign(items, items + count);
        bytes = reinterpret_cast<const unsigned char *>(longs.data());
    } else if (format == 16) {
        const uint16_t *items = static_cast<const uint16_t *>(data);
        shorts.assign(items, items + count);
        bytes = reinterpret_cast<const unsigned char *>(shorts.data());
    }
    XTrap trap(display_);
    XChangeProperty(display_, root_, property, type, format, PropModeReplace, bytes, count);
    return trap.End();
}

int CCXPropertyStore::Delete(Atom property) {
    // Deleting an absent property is no error in the X protocol, so this gives 0 as well.
    XTrap trap(display_);
    XDeleteProperty(display_, root_, property);
    return trap.End();
}

void CCXPropertyStore::Flush() { XFlush(display_); }

// --------------------------------------------------------------------------
// Memory with the server's semantics.

CCMemoryPropertyStore::CCMemoryPropertyStore() = default;

// Counts each request, including those made to fail. The hook runs before the failure check, so a
// FailNext call inside it already affects this request. Set bypasses this function, so a hook can
// use it without triggering itself again.
bool CCMemoryPropertyStore::Begin(int *error) {
    ++requests;
    if (beforeRequest) beforeRequest(this, beforeRequestArg);
    if (failCount_ > 0) {
        --failCount_;
        *error = failCode_;
        return false;
    }
    *error = 0;
    return true;
}

int CCMemoryPropertyStore::Get(Atom property, long offset, long length, bool del, CCPropertyValue *out) {
    *out = CCPropertyValue();
    int error;
    if (!Begin(&error)) return error;
    auto it = props_.find(property);
    if (it == props_.end()) return 0;
    const Prop &p = it->second;
    const size_t unit = static_cast<size_t>(p.format / 8);
    // Offsets count 4-byte units whatever the format. For a property of 10 bytes, offset 1 and
    // length 1 return bytes 4 to 7 and leave bytesAfter at 2; offset 3 starts at 12 and gives
    // BadValue.
    const size_t start = static_cast<size_t>(offset) * 4;
    if (offset < 0 || start > p.raw.size()) return BadValue;
    size_t n = std::min(p.raw.size() - start, static_cast<size_t>(std::max(length, 0L)) * 4);
    // Only whole items are returned; the bytes of a cut one count in bytesAfter.
    n -= n % unit;
    out->type = p.type;
    out->format = p.format;
    out->bytesAfter = p.raw.size() - start - n;
    const uint8_t *src = p.raw.data() + start;
    if (p.format == 8) {
        out->bytes.assign(src, src + n);
    } else {
        for (size_t i = 0; i < n; i += unit) {
            if (unit == 2)
                out->items.push_back(loadLocal<uint16_t>(src + i));
            else
                out->items.push_back(loadLocal<uint32_t>(src + i));
        }
    }
    // Done last because p and src point into the entry being erased. A partial read leaves the
    // property in place.
    if (del && out->bytesAfter == 0) props_.erase(it);
    return 0;
}

int CCMemoryPropertyStore::Replace(Atom property, Atom type, int format, const void *data, int count) {
    int error;
    if (!Begin(&error)) return error;
    // Checked after Begin, so a refused format still counts as a request and leaves the old
    // content alone.
    if (format != 8 && format != 16 && format != 32) return BadValue;
    std::vector<uint8_t> raw;
    const uint8_t *b = static_cast<const uint8_t *>(data);
    if (format == 8) {
        raw.assign(b, b + count);
    } else if (format == 16) {
        const uint16_t *s = static_cast<const uint16_t *>(data);
        for (int i = 0; i < count; ++i) {
            const uint8_t *q = reinterpret_cast<const uint8_t *>(&s[i]);
            raw.insert(raw.end(), q, q + 2);
        }
    } else {
        // Stored as 4 bytes per item, as on the server; the widening to long belongs to Xlib's
        // interface only.
        raw.assign(b, b + static_cast<size_t>(count) * 4);
    }
    // Type and format are replaced together with the content, so a property can change its shape.
    props_[property] = Prop{type, format, std::move(raw)};
    return 0;
}

int CCMemoryPropertyStore::Delete(Atom property) {
    int error;
    if (!Begin(&error)) return error;
    props_.erase(property);
    return 0;
}

void CCMemoryPropertyStore::Set(Atom property, Atom type, int format, std::vector<uint8_t> rawBytes) {
    props_[property] = Prop{type, format, std::move(rawBytes)};
}

std::vector<uint8_t> CCMemoryPropertyStore::RawBytes(Atom property) const {
    auto it = props_.find(property);
    // Absent and empty properties look the same here; Has tells them apart.
    return it == props_.end() ? std::vector<uint8_t>() : it->second.raw;
}
