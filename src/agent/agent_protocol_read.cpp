// The walks of the enumeration and reconnect answers. Each element is read
// in place, between a NUL put after its end for the moment and the cursor
// that then moves past it, so a walk costs the length of the answer.
#include "agent/agent_protocol.h"

#include "agent/xml_reader.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Walks an enumeration or reconnect answer and hands each application or session to the item
// callback. The public functions fill a parse context and start XML_Parse with a table whose
// entries name the error checks and the enumerators; those step through sets and their AppData
// elements and read the fields by path. Tag pointers stand on the element's name, so tag - 1 is
// its "<". Isolate briefly ends the document after the current element, which confines searches to
// it but needs a writable document that no one else reads meanwhile. Items point into that
// document and are valid only during the callback.
struct WalkExtras {
    void *farmData;
    OrvexFarmCallback farm;
};

// The element whose name starts at tag (after its "<"): its end, the ">"
// of its end tag (or of "/>"); null when it has none.
char *ElementEnd(char *tag) {
    // The matching end tag is found first, and the search for ">" starts there, so the end of an
    // inner element is not taken by mistake.
    char *end = GotoMatchingEndTag(tag);
    return end ? std::strchr(end, '>') : nullptr;
}

// The content of the element at tag, after its start tag; null for an empty one.
char *ContentOf(char *tag) {
    // Null for an empty element is what lets the loops over children end at once without a
    // separate test.
    char *e = GotoEndOfStartTag(tag);
    return e && *e == '>' ? e + 1 : nullptr;
}

// Cuts the text after the element for the moment (restored on destruction).
class Isolate {
public:
    // last + 1 is at worst the document's own terminator, which is then overwritten with the same
    // value. Nested cuts are undone in reverse order, so each restores the byte it saved.
    explicit Isolate(char *last) : at_(last + 1), saved_(*at_) { *at_ = '\0'; }
    ~Isolate() { *at_ = saved_; }
    Isolate(const Isolate &) = delete;
    Isolate &operator=(const Isolate &) = delete;

private:
    // at_ must stay declared before saved_: members are initialised in this order, and saved_
    // reads through at_.
    char *at_;
    char saved_;
};

// out is emptied first, so a missing element or attribute reads as "" and callers can use the
// buffer without testing the result.
bool Value(char *doc, const char *path, char *out, size_t size) {
    out[0] = '\0';
    return GetXmlData(doc, path, 0, out, size) != nullptr;
}

// Text without a leading number or outside the 32-bit range gives 0, and characters after the
// digits are ignored: "12ab" is 12, "ab" is 0. The range test matters where long has 64 bits.
int32_t Decimal(const char *text) {
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
    return static_cast<int32_t>(v);
}

// The record is local and its text is cut to fit, so the callback has to copy what it wants to
// keep.
void Report(XmlParseContext *c, const char *source, int32_t code, const char *text) {
    XmlErrorInfo e;
    std::memset(&e, 0, sizeof e);
    e.source = source;
    e.code = code;
    std::snprintf(e.text, sizeof e.text, "%s", text);
    if (c->itemCallback) c->itemCallback(c->userData, nullptr, &e);
}

// Compares exact letter case, unlike the message number lookup. Both credential identifiers share
// one code, and an identifier not listed here becomes ORVEX_ERR_OTHER.
int32_t CodeFor(const char *id) {
    if (std::strcmp(id, "must-change-credentials") == 0 || std::strcmp(id, "failed-credentials") == 0)
        return ORVEX_ERR_CREDENTIALS;
    if (std::strcmp(id, "expired-credentials") == 0) return ORVEX_ERR_EXPIRED;
    if (std::strcmp(id, "version-mismatch") == 0) return ORVEX_ERR_VERSION;
    return ORVEX_ERR_OTHER;
}

// Looks for an identifier at path plus suffix, such as "OrvexProtocol" followed by
// "'ResponseError'ErrorId". Without one, error stays untouched; otherwise its text carries the
// identifier itself.
void CheckErrorId(XmlParseContext *c, const char *path, const char *suffix, const char *source, bool mapped,
                  XmlErrorInfo *error) {
    char full[XML_PATH_MAX + 1];
    std::snprintf(full, sizeof full, "%s%s", path, suffix);
    char id[256];
    if (!Value(c->document, full, id, sizeof id) || !id[0]) return;
    error->source = source;
    error->code = mapped ? CodeFor(id) : ORVEX_ERR_OTHER;
    std::snprintf(error->text, sizeof error->text, "%s", id);
}

// Errors at protocol level are not mapped: "version-mismatch" gives 2007 here, but 2008 when it
// stands directly in the response element.
void Orvex_OrvexProtocol_ErrorCheck(XmlParseContext *c, const char *path, XmlErrorInfo *error) {
    CheckErrorId(c, path, "'ResponseError'ErrorId", "OrvexProtocol", false, error);
}
void Orvex_ResponseAppData_ErrorCheck(XmlParseContext *c, const char *path, XmlErrorInfo *error) {
    CheckErrorId(c, path, "'ErrorId", "ResponseAppData", true, error);
}
void Orvex_ResponseReconSessionData_ErrorCheck(XmlParseContext *c, const char *path, XmlErrorInfo *error) {
    CheckErrorId(c, path, "'ErrorId", "ResponseReconnectSessionData", true, error);
}

void ReadFileTypes(char *details, AppData *d) {
    char *content = ContentOf(details);
    for (char *cursor = content; cursor;) {
        char *ft = GotoStartTag(cursor, "FileType", 0);
        if (!ft) break;
        char *last = ElementEnd(ft);
        if (!last) break;
        // Confines the search for extensions to this FileType; without the cut it would run on
        // into the next one.
        Isolate cut(last);
        AppFileType t{};
        // A FileType without a name ends the list; those read before it are kept.
        if (!Value(ft - 1, "FileType#name", t.name, sizeof t.name)) break;
        std::string joined;
        for (char *ec = ContentOf(ft); ec;) {
            char *ext = GotoStartTag(ec, "FileExtension", 0);
            if (!ext) break;
            char *extLast = ElementEnd(ext);
            if (!extLast) break;
            Isolate cutExt(extLast);
            char text[256];
            // Extensions are joined as they come: ".abc" and ".xyz" give ".abc.xyz". The result is
            // later cut to 255 characters.
            if (Value(ext - 1, "FileExtension", text, sizeof text)) joined += text;
            ec = extLast + 1;
        }
        std::snprintf(t.extensions, sizeof t.extensions, "%s", joined.c_str());
        d->fileTypes.push_back(t);
        // The cursor is set while the cut still stands, but the cut is undone at the end of this
        // pass, before the next search reads from there.
        cursor = last + 1;
    }
}

// One AppData element (isolated, starting at its "<").
void ReadAppData(char *el, AppData *d, void *farmNode) {
    // Expects d zeroed by the caller, since the content address, the publisher and the file types
    // are filled for some client types only.
    Value(el, "AppData'InName", d->inName, sizeof d->inName);
    Value(el, "AppData'FName", d->fName, sizeof d->fName);
    // The fallback comes before the clean-up, so a name taken from InName is made valid too:
    // "Notes: A/B" becomes "Notes_ A_B", while inName keeps its form.
    if (!d->fName[0]) std::memcpy(d->fName, d->inName, sizeof d->fName);
    MakeValidString(d->fName);
    char type[64];
    Value(el, "AppData'ClientType", type, sizeof type);
    GetOrvexClientType(type, &d->clientType);
    const bool content = d->clientType == 3;
    // Content entries (type 3) keep their settings under another element name; every other type,
    // unknown ones included, is read from Settings.
    const std::string s = content ? "AppData'Details'ContentSettings" : "AppData'Details'Settings";
    char flag[64];
    Value(el, (s + "#appisdisabled").c_str(), flag, sizeof flag);
    // A missing attribute leaves flag empty and so reads as false.
    d->disabled = strcasecmp(flag, "true") == 0;
    Value(el, (s + "'Folder").c_str(), d->folder, sizeof d->folder);
    Value(el, (s + "'Description").c_str(), d->description, sizeof d->description);
    if (content) Value(el, (s + "'ContentAddress").c_str(), d->contentAddress, sizeof d->contentAddress);
    Value(el, (s + "'AppInStartmenu").c_str(), d->startMenuFolder, sizeof d->startMenuFolder);
    Value(el, (s + "'AppInStartmenu#value").c_str(), flag, sizeof flag);
    d->inStartMenu = strcasecmp(flag, "true") == 0;
    Value(el, (s + "'AppOnDesktop#value").c_str(), flag, sizeof flag);
    d->onDesktop = strcasecmp(flag, "true") == 0;
    Value(el, (s + "'AppInStartmenu#root").c_str(), flag, sizeof flag);
    // Unlike the true/false flags, this value must match in letter case.
    d->startMenuRootIsPrograms = std::strcmp(flag, "programs") == 0;
    if (!content) Value(el, (s + "'PublisherName").c_str(), d->publisherName, sizeof d->publisherName);
    Value(el, "AppData'Details'Icon", d->icon, sizeof d->icon);
    if (d->clientType == 1) {
        char *details = GotoQualifiedTag(el, "AppData'Details", 0);
        if (details) ReadFileTypes(details, d);
    }
    d->farmInfo = farmNode;
}

// Calls fn(tag) for each child named name of the element whose content
// starts at content; stops at a child without an end tag, which is still
// read (as far as the text goes) when open is set.
template <typename Fn> void EachChild(char *content, const char *name, Fn fn, bool open = false) {
    for (char *cursor = content; cursor;) {
        char *tag = GotoStartTag(cursor, name, 0);
        if (!tag) return;
        char *last = ElementEnd(tag);
        if (!last) {
            // No cut is possible without an end, so fn sees everything up to the end of the text.
            if (open) fn(tag);
            return;
        }
        {
            // The inner block undoes the cut before the next search; otherwise the loop would meet
            // the NUL and stop after the first child.
            Isolate cut(last);
            fn(tag);
        }
        cursor = last + 1;
    }
}

void EnumerateApps(XmlParseContext *c, char *setTag, void *farmNode) {
    EachChild(ContentOf(setTag), "AppData", [&](char *tag) {
        AppEnumItem item{};
        item.element = tag - 1;
        // The cut makes the string end at the element's last character, so strlen gives the
        // element's own length.
        item.length = std::strlen(tag - 1);
        ReadAppData(tag - 1, &item.data, farmNode);
        if (c->itemCallback) c->itemCallback(c->userData, &item, nullptr);
    });
}

// Asks the farm callback for the node that will tag the applications of this set. Without a
// callback, or without a complete ClientCookie named "ServerPreferenceInfo", the answer is null
// and the applications are still read.
void *FarmNodeOf(XmlParseContext *c, char *setTag) {
    auto *x = static_cast<WalkExtras *>(c->extra1);
    if (!x || !x->farm) return nullptr;
    char *content = ContentOf(setTag);
    char *cookie = content ? GotoStartTag(content, "ClientCookie", 0) : nullptr;
    char *last = cookie ? ElementEnd(cookie) : nullptr;
    if (!last) return nullptr;
    FarmInfo info;
    {
        // The cut must end with this block: the publisher lookup below starts at the set and has
        // to see past the cookie.
        Isolate cut(last);
        char name[64];
        if (!Value(cookie - 1, "ClientCookie#name", name, sizeof name) ||
            std::strcmp(name, "ServerPreferenceInfo") != 0)
            return nullptr;
        // Copies from "<" through ">". For "<a/>", cookie is at offset 1 and last at 3, which
        // gives 4 characters.
        info.element.assign(cookie - 1, static_cast<size_t>(last + 1 - (cookie - 1)));
    }
    char publisher[256];
    if (Value(setTag - 1, "AppDataSet'AppData'Details'Settings'PublisherName", publisher, sizeof publisher) &&
        publisher[0])
        info.publisherName = publisher;
    return x->farm(x->farmData, &info, 0);
}

void Orvex_AppDataSet_Enumerate(XmlParseContext *c, const char *path) {
    // path names the sets; their parent holds them in turn.
    std::string parent(path);
    // Drops the last step, so "OrvexProtocol'ResponseAppData'AppDataSet" leaves
    // "OrvexProtocol'ResponseAppData". The path must contain a "'" for this to work.
    parent.resize(parent.rfind('\''));
    char *holder = GotoQualifiedTag(c->document, parent.c_str(), 0);
    if (!holder) return;
    EachChild(ContentOf(holder), "AppDataSet", [&](char *set) {
        // The node is fetched before the applications are read, because each item carries it to
        // the callback.
        void *node = FarmNodeOf(c, set);
        EnumerateApps(c, set, node);
    }, true); // a set without its end tag: what it holds is read, then the walk ends
}

void Orvex_SessionDataSet_Enumerate(XmlParseContext *c, const char *path) {
    std::string parent(path);
    parent.resize(parent.rfind('\''));
    char *holder = GotoQualifiedTag(c->document, parent.c_str(), 0);
    if (!holder) return;
    EachChild(ContentOf(holder), "AppDataSet", [&](char *set) {
        EachChild(ContentOf(set), "AppData", [&](char *tag) {
            char *el = tag - 1;
            SessionItem item{};
            item.element = el;
            item.length = std::strlen(el);
            char type[64], hostType[64], number[64];
            Value(el, "AppData'InName", item.data.inName, sizeof item.data.inName);
            Value(el, "AppData'ClientType", type, sizeof type);
            GetOrvexClientType(type, &item.data.clientType);
            // Only "yra30" entries count as sessions; this return skips one entry and the walk
            // goes on.
            if (item.data.clientType != 1) return;
            if (!Value(el, "AppData'HostId#type", hostType, sizeof hostType) ||
                std::strcmp(hostType, "omx-host-id") != 0)
                return;
            Value(el, "AppData'HostId", number, sizeof number);
            item.data.hostId = Decimal(number);
            Value(el, "AppData'SessionId", number, sizeof number);
            item.data.sessionId = Decimal(number);
            if (c->itemCallback) c->itemCallback(c->userData, &item, nullptr);
        });
        char id[256];
        // Read after the sessions of the set, so those that did come back are delivered before the
        // report that the reconnect was incomplete.
        if (Value(set - 1, "AppDataSet'ErrorId", id, sizeof id) && std::strcmp(id, "workspace-reconnect-incomplete") == 0)
            Report(c, "ResponseReconnectSessionData", ORVEX_ERR_OTHER, id);
    }, true);
}

// The tables are defined from the innermost element outwards, since each one refers to the next
// level. The outer two levels check for errors and the last one enumerates.
const XmlStartTableEntry kAppSets[] = {
    {"AppDataSet", nullptr, Orvex_AppDataSet_Enumerate, nullptr, 0, "OrvexProtocol'ResponseAppData'AppDataSet"}};
const XmlStartTableEntry kAppResponse[] = {{"ResponseAppData", Orvex_ResponseAppData_ErrorCheck, nullptr, kAppSets, 1,
                                            "OrvexProtocol'ResponseAppData"}};
const XmlStartTableEntry kAppRoot[] = {
    {"OrvexProtocol", Orvex_OrvexProtocol_ErrorCheck, nullptr, kAppResponse, 1, "OrvexProtocol"}};

const XmlStartTableEntry kSessionSets[] = {{"AppDataSet", nullptr, Orvex_SessionDataSet_Enumerate, nullptr, 0,
                                            "OrvexProtocol'ResponseReconnectSessionData'AppDataSet"}};
const XmlStartTableEntry kSessionResponse[] = {{"ResponseReconnectSessionData",
                                                Orvex_ResponseReconSessionData_ErrorCheck, nullptr, kSessionSets, 1,
                                                "OrvexProtocol'ResponseReconnectSessionData"}};
const XmlStartTableEntry kSessionRoot[] = {
    {"OrvexProtocol", Orvex_OrvexProtocol_ErrorCheck, nullptr, kSessionResponse, 1, "OrvexProtocol"}};

} // namespace

extern "C" bool GetOrvexClientType(const char *text, int32_t *type) {
    static const char *const names[] = {"yra30", "viewsoft", "content", "all"};
    *type = 0;
    // The code is the table position plus one, so the order of names is fixed: "content" at index
    // 2 gives 3. Null skips the loop and answers false with type 0.
    for (int i = 0; text && i < 4; ++i)
        if (std::strcmp(text, names[i]) == 0) {
            *type = i + 1;
            return true;
        }
    return false;
}

void MakeValidString(char *text) {
    std::mbstate_t state{};
    size_t left = std::strlen(text);
    for (char *p = text; *p;) {
        // Steps by whole characters of the current locale, because in some encodings the second
        // byte of a character can equal "\" and must not be replaced.
        size_t n = std::mbrlen(p, left, &state);
        if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // After an error the conversion state is no longer usable, so it starts afresh;
            // stepping one byte keeps the loop moving.
            state = std::mbstate_t{};
            n = 1; // a byte of no character is left as it is
        } else if (n == 1 && std::strchr(".:\"\\/[],;", *p)) {
            *p = '_';
        }
        p += n;
        left -= n;
    }
}

void Orvex_WalkEnumeration(char *document, void *userData, OrvexItemCallback item, void *farmData,
                           OrvexFarmCallback farm) {
    if (!document) return;
    // Lives on the stack, which suffices because the context pointing to it is used only during
    // the XML_Parse call below.
    WalkExtras extras{farmData, farm};
    XmlParseContext c{};
    c.document = document;
    c.path = "OrvexProtocol'ResponseAppData'AppDataSet";
    c.userData = userData;
    c.itemCallback = item;
    c.extra1 = &extras;
    XML_Parse(&c, kAppRoot, 1);
}

void Orvex_WalkReconnect(char *document, void *userData, OrvexItemCallback item) {
    if (!document) return;
    XmlParseContext c{};
    c.document = document;
    c.path = "OrvexProtocol'ResponseReconnectSessionData'AppDataSet";
    c.userData = userData;
    c.itemCallback = item;
    XML_Parse(&c, kSessionRoot, 1);
}

void APPXML_XML_Parse(char *document, void *userData, OrvexItemCallback item, void *farmData,
                      OrvexFarmCallback farm) {
    if (!document) return;
    char *tag = GotoStartTag(document, "AppData", 0);
    char *last = tag ? ElementEnd(tag) : nullptr;
    if (!last) return;
    void *node = nullptr;
    if (farm) {
        // A saved file keeps its server preference beside the application.
        char *cookie = GotoStartTag(last + 1, "ClientCookie", 0);
        char *cookieLast = cookie ? ElementEnd(cookie) : nullptr;
        if (cookieLast) {
            FarmInfo info;
            Isolate cut(cookieLast);
            char name[64];
            if (Value(cookie - 1, "ClientCookie#name", name, sizeof name) &&
                std::strcmp(name, "ServerPreferenceInfo") == 0) {
                info.element.assign(cookie - 1, static_cast<size_t>(cookieLast + 1 - (cookie - 1)));
                node = farm(farmData, &info, 0);
            }
        }
    }
    // Made only after the cookie's own cut is undone; from here on the text ends with the
    // application.
    Isolate cut(last);
    AppEnumItem it{};
    it.element = tag - 1;
    it.length = std::strlen(tag - 1);
    ReadAppData(tag - 1, &it.data, node);
    if (item) item(userData, &it, nullptr);
}
