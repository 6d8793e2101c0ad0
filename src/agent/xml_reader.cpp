// The agent's XML reader over the document text.
#include "agent/xml_reader.h"

#include "config/glyphconv_abi.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWith(const char *p, const char *prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

// After "<" of something that is not an element: the position after it, or
// null when the text ends inside it. Answers p itself for an element or end tag.
char *SkipMarkup(char *p, bool *skipped) {
    *skipped = true;
    // Comments and CDATA are tested before the general "!" case, since a ">" inside them must not
    // end them.
    if (StartsWith(p, "!--")) {
        char *e = std::strstr(p + 3, "-->");
        return e ? e + 3 : nullptr;
    }
    if (StartsWith(p, "![CDATA[")) {
        char *e = std::strstr(p + 8, "]]>");
        return e ? e + 3 : nullptr;
    }
    if (*p == '!') { // DOCTYPE and other declarations
        char *e = std::strchr(p, '>');
        return e ? e + 1 : nullptr;
    }
    if (*p == '?') {
        char *e = std::strstr(p + 1, "?>");
        return e ? e + 2 : nullptr;
    }
    *skipped = false;
    return p;
}

void CopyCut(char *out, size_t size, const char *from, size_t length) {
    if (!out || size == 0) return;
    if (length > size - 1) length = size - 1;
    std::memcpy(out, from, length);
    out[length] = '\0';
}

// Splits "path#attr" and walks to the element.
struct Selection {
    char *element = nullptr;
    std::string attribute;
    bool hasAttribute = false;
};

// Cuts the path at its first "#": "a'b#c" gives the element path "a'b" and the attribute "c",
// while "a'b#" is refused. False means a bad argument; an element that is not found still gives
// true, with a null element.
bool Select(char *document, const char *path, int index, Selection *s) {
    if (!document || !path) return false;
    std::string p(path, strnlen(path, XML_PATH_MAX));
    size_t hash = p.find('#');
    if (hash != std::string::npos) {
        s->hasAttribute = true;
        s->attribute = p.substr(hash + 1);
        p.resize(hash);
        if (s->attribute.empty()) return false;
    }
    s->element = GotoQualifiedTag(document, p.c_str(), index);
    return true;
}

// Writes one to four bytes without a NUL, so out needs room for four. 0x20AC takes the three-byte
// branch and gives E2 82 AC. Surrogates and values above 0x10FFFF must be ruled out by the caller.
int Utf8Encode(uint32_t cp, char *out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The decoded form of one reference at text[0] == '&': its bytes in out and
// the reference's length, or 0 when it is left as it is.
size_t DecodeReference(const char *t, size_t left, char *out, int *outLength, int *utf8) {
    static const struct {
        const char *name;
        char c;
    } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto &n : named) {
        size_t l = std::strlen(n.name);
        if (left >= l && ::strncasecmp(t, n.name, l) == 0) {
            out[0] = n.c;
            *outLength = 1;
            return l;
        }
    }
    if (left < 4 || t[1] != '#') return 0;
    size_t k = 2;
    const bool hex = t[2] == 'x' || t[2] == 'X';
    if (hex) ++k;
    uint32_t value = 0;
    size_t digits = 0;
    for (; k < left; ++k, ++digits) {
        char c = t[k];
        int v = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (v < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        if (value > 0x10FFFF) return 0; // no such character; no overflow either
    }
    // The closing semicolon is required, and zero is refused because a NUL would end the text
    // early for users of C strings.
    if (digits == 0 || k >= left || t[k] != ';' || value == 0) return 0;
    if (*utf8 < 0) *utf8 = CurrentLocale() == ENCODING_UTF8;
    if (*utf8) {
        if (value >= 0xD800 && value <= 0xDFFF) return 0;
        *outLength = Utf8Encode(value, out);
    } else {
        if (value > 255) return 0; // not a byte of this character set
        out[0] = static_cast<char>(value);
        *outLength = 1;
    }
    // k stands on the semicolon: "&#x41;" ends with k = 5 and returns 6.
    return k + 1;
}

// Content with CDATA sections unwrapped (verbatim) and references decoded elsewhere.
void DecodeContent(const char *raw, size_t length, std::string *out) {
    out->clear();
    size_t i = 0;
    while (i < length) {
        // Plain text up to the next CDATA section is decoded on a copy, so the document stays
        // unchanged, and an "&lt;" inside CDATA remains four characters.
        const char *cdata = static_cast<const char *>(memmem(raw + i, length - i, "<![CDATA[", 9));
        size_t plainEnd = cdata ? static_cast<size_t>(cdata - raw) : length;
        std::string plain(raw + i, plainEnd - i);
        plain.resize(UnEscape(plain.data(), plain.size()));
        out->append(plain);
        if (!cdata) break;
        size_t start = plainEnd + 9;
        const char *end = static_cast<const char *>(memmem(raw + start, length - start, "]]>", 3));
        size_t stop = end ? static_cast<size_t>(end - raw) : length;
        out->append(raw + start, stop - start);
        i = end ? stop + 3 : length;
    }
}

// The raw value text of a selection: [begin, end) inside the document.
bool RawValue(const Selection &s, const char **begin, size_t *length) {
    if (!s.element) return false;
    if (s.hasAttribute) {
        char *v = GotoAttribute(s.element, s.attribute.c_str());
        if (!v) return false;
        // The search for the opening quote stops at the end of the tag, so that a quote in later
        // content is not taken for this attribute's.
        char *tagEnd = GotoEndOfStartTag(s.element);
        char *q = v;
        while (*q && *q != '"' && *q != '\'' && q != tagEnd) ++q;
        if (*q != '"' && *q != '\'') return false;
        char *e = std::strchr(q + 1, *q);
        if (!e) return false;
        *begin = q + 1;
        *length = static_cast<size_t>(e - q - 1);
        return true;
    }
    char *e = GotoEndOfStartTag(s.element);
    if (!e) return false;
    if (*e == '/') {
        *begin = e;
        *length = 0;
        return true;
    }
    // The end tag's position is its slash, one past its "<", hence close - 1 below. The range
    // keeps any child markup as it is.
    char *close = GotoMatchingEndTag(s.element);
    if (!close) return false;
    *begin = e + 1;
    *length = static_cast<size_t>(close - 1 - (e + 1));
    return true;
}

// False means a bad argument or path; a missing element or attribute gives true with *found false
// and an empty value, which the callers report in different ways.
bool ReadValue(char *document, const char *path, int index, std::string *value, bool *found) {
    Selection s;
    *found = false;
    value->clear();
    if (!Select(document, path, index, &s)) return false;
    const char *b = nullptr;
    size_t n = 0;
    if (!RawValue(s, &b, &n)) return true;
    *found = true;
    if (s.hasAttribute) {
        value->assign(b, n);
        value->resize(UnEscape(value->data(), value->size()));
    } else {
        DecodeContent(b, n, value);
    }
    return true;
}

// Strips control characters as well as spaces. The unsigned casts keep bytes from 0x80 up from
// comparing as negative and being stripped too.
std::string Trimmed(const std::string &v) {
    size_t b = 0, e = v.size();
    while (e > 0 && static_cast<unsigned char>(v[e - 1]) <= 0x20) --e;
    while (b < e && static_cast<unsigned char>(v[b]) >= 1 && static_cast<unsigned char>(v[b]) <= 0x20) ++b;
    return v.substr(b, e - b);
}

} // namespace

extern "C" {

char *SkipSpaces(char *p) {
    if (!p) return nullptr;
    while (IsSpace(*p)) ++p;
    return *p ? p : nullptr;
}

// An element is passed around as a pointer to the first letter of its name, just after "<"; the
// name ends at a space, ">" or "/".
char *GotoEndOfStartTagName(char *p) {
    if (!p) return nullptr;
    while (*p && !IsSpace(*p) && *p != '>' && *p != '/') ++p;
    return *p ? p : nullptr;
}

char *SkipAttribute(char *p) {
    if (!p) return nullptr;
    char *eq = std::strchr(p, '=');
    if (!eq || !eq[1]) return nullptr;
    const char quote = eq[1] == '\'' ? '\'' : '"';
    char *close = std::strchr(eq + 2, quote);
    if (!close) return nullptr;
    return SkipSpaces(close + 1);
}

// Returns the ">" or, for an empty element, the "/" before it; callers test for "/" to learn that
// there is no content or end tag. Null means that the text ended first or an attribute was
// malformed.
char *GotoEndOfStartTag(char *element) {
    char *p = GotoEndOfStartTagName(element);
    while (p) {
        p = SkipSpaces(p);
        if (!p) return nullptr;
        if (*p == '>' || *p == '/') return p;
        p = SkipAttribute(p);
    }
    return nullptr;
}

char *GotoNextStartTag(char *p) {
    while (p) {
        p = std::strchr(p, '<');
        if (!p) return nullptr;
        ++p;
        bool skipped = false;
        char *after = SkipMarkup(p, &skipped);
        if (skipped) {
            p = after;
            continue;
        }
        // An end tag closes the parent, so there are no more siblings. Stopping here keeps a
        // search from leaving the element it began in.
        if (*p == '/' || *p == '\0') return nullptr;
        return p;
    }
    return nullptr;
}

// Counts nesting depth without comparing names, so it relies on well-formed nesting. A child with
// its own end tag adds one and an end tag takes one off; a child closed in place changes nothing.
// The result is the "/" of the end tag, or of the start tag if the element is empty.
char *GotoMatchingEndTag(char *element) {
    char *e = GotoEndOfStartTag(element);
    if (!e) return nullptr;
    if (*e == '/') return e;
    size_t depth = 1;
    char *p = e + 1;
    for (;;) {
        p = std::strchr(p, '<');
        if (!p) return nullptr;
        ++p;
        bool skipped = false;
        char *after = SkipMarkup(p, &skipped);
        if (skipped) {
            p = after;
            if (!p) return nullptr;
            continue;
        }
        if (*p == '/') {
            if (--depth == 0) return p;
            p = std::strchr(p, '>');
            if (!p) return nullptr;
            continue;
        }
        char *childEnd = GotoEndOfStartTag(p);
        if (!childEnd) return nullptr;
        if (*childEnd != '/') ++depth;
        p = childEnd + 1;
    }
}

char *ExtractStartTagName(char *element, char *out, size_t size) {
    char *e = GotoEndOfStartTagName(element);
    if (!e) return nullptr;
    CopyCut(out, size, element, static_cast<size_t>(e - element));
    return out;
}

// Finds the sibling with this name at the zero-based index, starting at position. Elements on the
// way are passed with their whole content, so a nested element of the same name is not counted.
char *GotoStartTag(char *position, const char *name, int index) {
    if (!position || !name) return nullptr;
    int seen = 0;
    char *p = position;
    char tag[XML_NAME_MAX + 1];
    for (;;) {
        char *t = GotoNextStartTag(p);
        if (!t || !ExtractStartTagName(t, tag, sizeof tag)) return nullptr;
        if (std::strcmp(tag, name) == 0 && seen++ == index) return t;
        char *end = GotoMatchingEndTag(t);
        if (!end) return nullptr;
        end = std::strchr(end, '>');
        if (!end) return nullptr;
        p = end + 1;
    }
}

// Descends one level for each component between apostrophes. A component ending in "[" uses the
// index and the others take the first match: "list'item[" with index 2 is the third item in the
// first list. If several components end in "[", they share the same index.
char *GotoQualifiedTag(char *document, const char *path, int index) {
    if (!document || !path) return nullptr;
    std::string copy(path, strnlen(path, XML_PATH_MAX));
    char *p = document;
    size_t start = 0;
    for (;;) {
        size_t stop = copy.find('\'', start);
        std::string component = copy.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        int which = 0;
        if (!component.empty() && component.back() == '[') {
            component.pop_back();
            which = index;
        }
        char *tag = GotoStartTag(p, component.c_str(), which);
        if (!tag) return nullptr;
        if (stop == std::string::npos) return tag;
        char *e = GotoEndOfStartTag(tag);
        // An empty element has no children.
        if (!e || *e == '/') return nullptr;
        p = e + 1;
        start = stop + 1;
    }
}

char *ExtractAttributeName(char *position, char *out, size_t size) {
    if (!position) return nullptr;
    char *eq = std::strchr(position, '=');
    char *gt = std::strchr(position, '>');
    if (!eq || (gt && gt < eq)) return nullptr;
    CopyCut(out, size, position, static_cast<size_t>(eq - position));
    return out;
}

char *GotoAttribute(char *element, const char *name) {
    if (!element || !name) return nullptr;
    char *p = GotoEndOfStartTagName(element);
    char attr[XML_NAME_MAX + 1];
    while (p) {
        p = SkipSpaces(p);
        if (!p || *p == '>' || *p == '/') return nullptr;
        if (!ExtractAttributeName(p, attr, sizeof attr)) return nullptr;
        if (std::strcmp(attr, name) == 0) return std::strchr(p, '=') + 1;
        p = SkipAttribute(p);
    }
    return nullptr;
}

char *ExtractAttributeValue(char *position, char *out, size_t size) {
    if (!position) return nullptr;
    char *q = position;
    while (*q && *q != '"' && *q != '\'') ++q;
    if (!*q) return nullptr;
    char *e = std::strchr(q + 1, *q);
    if (!e) return nullptr;
    CopyCut(out, size, q + 1, static_cast<size_t>(e - q - 1));
    return out;
}

char *ExtractPCDATA(char *element, char *out, size_t size) {
    Selection s;
    s.element = element;
    const char *b = nullptr;
    size_t n = 0;
    if (!RawValue(s, &b, &n)) return nullptr;
    CopyCut(out, size, b, n);
    return out;
}

// Works in place, which is possible because a decoded reference is shorter than its written form,
// so write never passes read. "a&amp;b" shrinks from 7 to 3. A reference that cannot be decoded
// stays as it is.
size_t UnEscape(char *text, size_t length) {
    if (!text) return 0;
    size_t read = 0, write = 0;
    int utf8 = -1;
    while (read < length) {
        if (text[read] == '&') {
            char bytes[4];
            int count = 0;
            size_t used = DecodeReference(text + read, length - read, bytes, &count, &utf8);
            if (used) {
                std::memcpy(text + write, bytes, static_cast<size_t>(count));
                write += static_cast<size_t>(count);
                read += used;
                continue;
            }
        }
        text[write++] = text[read++];
    }
    // When the length did not change, text[length] may lie outside the buffer, so no NUL is added.
    if (write < length) text[write] = '\0';
    return write;
}

// A missing element gives an empty out, not null; null is for bad arguments. Unlike
// XML_Parse_GetString this does not trim, and a long value is cut to fit.
char *GetXmlData(char *document, const char *path, int index, char *out, size_t outSize) {
    if (!document || !out || outSize == 0) return nullptr;
    out[0] = '\0';
    std::string value;
    bool found = false;
    if (!ReadValue(document, path, index, &value, &found)) return nullptr;
    CopyCut(out, outSize, value.data(), value.size());
    return out;
}

// Returns 1 for a non-empty value. An empty and a missing value both give 0, and *found tells them
// apart: the document pointer or null.
int XML_Parse_GetString(char *document, const char *path, int index, char *out, size_t *size, void **found) {
    if (!document || !size) return 0;
    std::string value;
    bool got = false;
    if (!ReadValue(document, path, index, &value, &got)) return 0;
    if (value.size() > 2047) value.resize(2047); // the intermediate buffer
    value = Trimmed(value);
    // The reported size leaves out the NUL: a value of 10 bytes with *size 10 fails and needs a
    // buffer of 11. out and *found are not touched in this case.
    if (value.size() >= *size) {
        *size = value.size();
        return 0;
    }
    if (found) *found = got ? document : nullptr;
    if (out) {
        std::memcpy(out, value.data(), value.size());
        out[value.size()] = '\0';
    }
    return value.empty() ? 0 : 1;
}

// A non-empty text other than "true" (in either case), "1" included, stores 0 and still returns
// true. False means no usable value, such as a missing or empty one, and leaves *out alone.
bool XML_Parse_GetBool(char *document, const char *path, int index, uint8_t *out) {
    char v[256];
    size_t size = sizeof v;
    if (!XML_Parse_GetString(document, path, index, v, &size, nullptr)) return false;
    if (out) *out = ::strcasecmp(v, "true") == 0 ? 1 : 0;
    return true;
}

int XML_Parse_GetInteger(char *document, const char *path, int index, int32_t *out, void **found) {
    char v[256];
    size_t size = sizeof v;
    if (!XML_Parse_GetString(document, path, index, v, &size, found)) return 0;
    // Reads leading digits: "12abc" gives 12, and text without a number gives 0 with result 1.
    long n = std::strtol(v, nullptr, 10);
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    if (out) *out = static_cast<int32_t>(n);
    return 1;
}

// Returns the bytes removed, or 0 when the element is not found. Pointers into the document at or
// after the element are stale afterwards.
size_t DeleteQualifiedElement(char *document, const char *path, int index) {
    char *tag = GotoQualifiedTag(document, path, index);
    if (!tag) return 0;
    char *end = GotoMatchingEndTag(tag);
    if (!end) return 0;
    end = std::strchr(end, '>');
    if (!end) return 0;
    char *from = tag - 1; // its "<"
    ++end;
    const size_t removed = static_cast<size_t>(end - from);
    std::memmove(from, end, std::strlen(end) + 1);
    return removed;
}

// Follows the path through nested tables without reading a document: for "a'b'c" the errorCheck of
// a and b run in turn, then the enumerate of c. The result is 0 on every path, so errors are seen
// through itemCallback.
int XML_Parse(XmlParseContext *context, const XmlStartTableEntry *table, int count) {
    if (!context || !context->path) return 0;
    XmlErrorInfo error;
    std::memset(&error, 0, sizeof error);
    std::string path(context->path, strnlen(context->path, XML_PATH_MAX));
    size_t start = 0;
    const XmlStartTableEntry *current = table;
    int currentCount = count;
    for (;;) {
        size_t stop = path.find('\'', start);
        const std::string component = path.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        const XmlStartTableEntry *match = nullptr;
        for (int i = 0; current && i < currentCount; ++i)
            if (current[i].name && component == current[i].name) match = &current[i];
        if (stop == std::string::npos) { // the last component: its handler
            if (match && match->enumerate) match->enumerate(context, match->path);
            return 0;
        }
        // A component without a match leaves the current table in place, so the next component is
        // looked up at the same level.
        if (match) {
            if (match->errorCheck) match->errorCheck(context, match->path, &error);
            current = match->children;
            currentCount = match->childCount;
        }
        // The error is shared by the checks on the way, and the first non-zero code ends the walk
        // before a deeper handler runs.
        if (error.code != 0) {
            if (context->itemCallback) context->itemCallback(context->userData, nullptr, &error);
            return 0;
        }
        start = stop + 1;
    }
}

} // extern "C"
