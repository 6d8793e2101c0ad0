// The root-window property protocol that qzcmgr shares with the running
// session engines: the layouts of the session list, the published-application
// list, commands, answers and the status record, and the store the
// properties live in. Plain Xlib types only: qzctl uses this without Motif.
//
// All decoders take bytes from another process and check every length before
// they read; none of them keeps a pointer into its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <X11/Xlib.h>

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

// Wire sizes.
enum : size_t {
    CC_SESSION_ENTRY_SIZE = 21,
    CC_SESSION_KEY_SIZE = 10,
    CC_APP_HEADER_SIZE = 14,    // key + start time; the name and its NUL follow
    CC_STATUS_RECORD_SIZE = 352,
    CC_STATUS_TEXT_SIZE = 64,
    CC_APP_NAME_SHOWN = 255,    // characters of a name kept for display
};

// Command codes written to _VLM_ICC_COMMAND and echoed in the answer.
enum : int {
    CC_CMD_TERMINATE = 1,
    CC_CMD_DISCONNECT = 2,
    CC_CMD_LOGOFF = 3,
    CC_CMD_SESSION_PROPERTIES = 4,
    CC_CMD_APP_PROPERTIES = 5,
    CC_CMD_SESSION_ICONIFY = 6,
    CC_CMD_APP_ICONIFY = 7,
    CC_CMD_SESSION_RESTORE = 8,
    CC_CMD_APP_RESTORE = 9,
};
// An answer result meaning the session has no properties to show.
enum : uint32_t { CC_RESULT_ALIVE = 2301 };
// Session flag: its applications may be terminated.
enum : uint8_t { CC_FLAG_TERMINABLE = 2 };

struct CCSessionKey {
    uint8_t bytes[CC_SESSION_KEY_SIZE];
    bool operator==(const CCSessionKey &other) const;
};

struct CCSessionEntry {
    uint8_t clientAddress[4];  // IPv4, network byte order
    uint16_t sessionId1;       // opaque, local byte order
    uint32_t sessionId2;       // opaque, local byte order
    uint32_t startTime;        // seconds since the epoch
    uint8_t serverAddress[4];  // IPv4, network byte order
    uint16_t kept;             // the engine's, not interpreted
    uint8_t flags;
    CCSessionKey key;          // the first ten bytes as they stood
};

struct CCAppEntry {
    CCSessionKey key;
    uint32_t startTime;
    std::string name;  // every byte before the NUL: commands echo it whole
};

struct CCApplication {
    std::string name;  // the full name as published
    uint32_t startTime;
};

// One row group of the Connection Center: a session with its applications.
struct CCSession {
    CCSessionEntry entry;
    std::string clientName;  // host name up to its first ".", or the dotted address
    std::string serverName;
    std::vector<CCApplication> applications;
};

struct CCStatusRecord {
    std::string serverName, domain, user, encryption, clientVersion;
    uint32_t framesIn, framesOut, bytesIn, bytesOut, frameErrorsIn, frameErrorsOut;
    uint32_t sslValue;
    uint32_t latencyReduction;  // 0 unknown, 1 on, other values off
};

// Session list: 0, or E_CC_VLM_SESSION_LIST_CORRUPTED when its length is not a
// multiple of 21 (the list is then empty).
int CCDecodeSessionList(std::span<const uint8_t> data, std::vector<CCSessionEntry> *out);
// Application list: 0, or E_CC_VLM_SESSION_LIST_CORRUPTED when an entry is cut
// short or its name has no NUL; the entries before it are kept.
int CCDecodePubAppList(std::span<const uint8_t> data, std::vector<CCAppEntry> *out);
// Status record: 0 for CARDINAL/8 of at least 352 bytes (a longer one is read
// for its first 352), else E_CC_VLM_SESSION_LIST_CORRUPTED.
int CCDecodeStatusRecord(std::span<const uint8_t> data, CCStatusRecord *out);
// Answer: 0 for exactly two CARDINAL/32 items, else E_CC_VLM_SESSION_LIST_CORRUPTED.
struct CCPropertyValue;
int CCDecodeAnswer(const CCPropertyValue &value, int *code, uint32_t *result);

// Commands, as they are written to _VLM_ICC_COMMAND.
std::vector<uint8_t> CCEncodeSessionCommand(const CCSessionKey &key, int code);
std::vector<uint8_t> CCEncodeAppCommand(const CCSessionKey &key, int code, uint32_t startTime,
                                        const std::string &name);

// Name lookup for an IPv4 address in network byte order; empty when none.
typedef std::string (*CCResolver)(const uint8_t address[4]);
// "a.b.c.d", and the part of a host name before its first ".".
std::string CCDottedAddress(const uint8_t address[4]);
std::string CCShortHostName(const std::string &name);
// The shown name of an address: the short host name, else the dotted address.
std::string CCShownHostName(const uint8_t address[4], CCResolver resolver);

// Builds the session table from the two lists: one session per entry, in
// order, each with the applications whose key is its own, in list order.
// resolver may be null (dotted addresses). Returns the worse decoder result.
int CCBuildSessionTable(std::span<const uint8_t> sessionList, std::span<const uint8_t> pubAppList,
                        CCResolver resolver, std::vector<CCSession> *out);

// --------------------------------------------------------------------------
// The store the shared properties live in: the root window of screen 0 on a
// real display, or memory with the same semantics in tests.

struct CCPropertyValue {
    Atom type = None;  // None: the property does not exist
    int format = 0;
    unsigned long bytesAfter = 0;
    std::vector<uint8_t> bytes;    // format 8
    std::vector<uint32_t> items;   // formats 16 and 32, one per item
    size_t count() const { return format == 8 ? bytes.size() : items.size(); }
};

class CCPropertyStore {
public:
    virtual ~CCPropertyStore() = default;
    // As XGetWindowProperty with AnyPropertyType: offset and length in 32-bit
    // units; with del the property is deleted when nothing is left after
    // what was returned. 0, or the X error code.
    virtual int Get(Atom property, long offset, long length, bool del, CCPropertyValue *out) = 0;
    // Replaces the property's content (format 8: bytes; 16 or 32: items).
    virtual int Replace(Atom property, Atom type, int format, const void *data, int count) = 0;
    virtual int Delete(Atom property) = 0;
    virtual void Flush() = 0;
    virtual Atom AtomFor(CCAtomIndex index) const = 0;
    virtual Atom Cardinal() const = 0;
};

// The root window of screen 0. Requests that fail are answered with the X
// error code instead of reaching the program's error handler.
class CCXPropertyStore : public CCPropertyStore {
public:
    // atoms: the six atoms in CCAtomIndex order.
    CCXPropertyStore(Display *display, Window root, const Atom atoms[CC_ATOM_COUNT]);
    int Get(Atom property, long offset, long length, bool del, CCPropertyValue *out) override;
    int Replace(Atom property, Atom type, int format, const void *data, int count) override;
    int Delete(Atom property) override;
    void Flush() override;
    Atom AtomFor(CCAtomIndex index) const override { return atoms_[index]; }
    Atom Cardinal() const override;
    Display *display() const { return display_; }
    Window root() const { return root_; }

private:
    Display *display_;
    Window root_;
    Atom atoms_[CC_ATOM_COUNT];
};

// Properties in memory with the X server's semantics, for tests and benchmarks.
class CCMemoryPropertyStore : public CCPropertyStore {
public:
    CCMemoryPropertyStore();
    int Get(Atom property, long offset, long length, bool del, CCPropertyValue *out) override;
    int Replace(Atom property, Atom type, int format, const void *data, int count) override;
    int Delete(Atom property) override;
    void Flush() override {}
    Atom AtomFor(CCAtomIndex index) const override { return static_cast<Atom>(100 + index); }
    Atom Cardinal() const override { return 6; }

    // Test controls: the next n requests fail with this X error code, and a
    // hook runs before every request (another client acting in between).
    void FailNext(int n, int errorCode) { failCount_ = n; failCode_ = errorCode; }
    void (*beforeRequest)(CCMemoryPropertyStore *store, void *arg) = nullptr;
    void *beforeRequestArg = nullptr;
    int requests = 0;

    // Direct access without the hook or the failure (what a test sets up).
    void Set(Atom property, Atom type, int format, std::vector<uint8_t> rawBytes);
    bool Has(Atom property) const { return props_.count(property) != 0; }
    std::vector<uint8_t> RawBytes(Atom property) const;

private:
    struct Prop {
        Atom type;
        int format;
        std::vector<uint8_t> raw;  // the server's bytes: 1, 2 or 4 per item
    };
    bool Begin(int *error);
    std::map<Atom, Prop> props_;
    int failCount_ = 0;
    int failCode_ = 0;
};

// Reads a whole CARDINAL/8 property without deleting it (at most maxBytes;
// a longer one is not read completely). True when the property is absent or
// empty (out empty), or is CARDINAL/8 and read completely; false otherwise,
// out then empty. *xError gets the X error code (0 for none) when given.
bool CCReadCardinal8(CCPropertyStore &store, Atom property, std::vector<uint8_t> *out, size_t maxBytes,
                     int *xError = nullptr);
// The largest list or status the program reads; anything longer is damaged.
enum : size_t { CC_MAX_PROPERTY_BYTES = 4u << 20 };

// Reads the first maxBytes (at most) of a CARDINAL/8 property without
// deleting it. True when the property is absent or empty (out empty) or is
// CARDINAL/8; false otherwise, out then empty. *total gets the property's
// whole length, so that a caller can tell a cut list and judge its shape.
bool CCReadCardinal8Prefix(CCPropertyStore &store, Atom property, std::vector<uint8_t> *out, size_t maxBytes,
                           size_t *total);
