// The agent's XML writer.
#include "agent/xml_writer.h"

#include <cstring>

namespace {

// Null means the character goes out unchanged, and both callers rely on that. The double quote is
// replaced only in attribute values, because these are written between double quotes; an
// apostrophe passes through in either case.
const char *EscapeOf(char c, bool attribute) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return attribute ? "&quot;" : nullptr;
    default: return nullptr;
    }
}

// Counts with the same EscapeOf that PutEscaped writes with, so the measured and written lengths
// agree. "a<b" gives 1 + 4 + 1 = 6.
size_t EscapedSize(const char *text, size_t length, bool attribute) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char *e = EscapeOf(text[i], attribute);
        n += e ? std::strlen(e) : 1;
    }
    return n;
}

// The NUL it ends with is not counted by the size functions, so the buffer needs one byte more
// than their sum. The next append starts on that NUL and overwrites it.
char *PutEscaped(char *p, const char *text, size_t length, bool attribute) {
    for (size_t i = 0; i < length; ++i) {
        const char *e = EscapeOf(text[i], attribute);
        if (e) {
            size_t l = std::strlen(e);
            std::memcpy(p, e, l);
            p += l;
        } else {
            *p++ = text[i];
        }
    }
    *p = '\0';
    return p;
}

char *Put(char *p, const char *text, size_t length) {
    std::memcpy(p, text, length);
    p += length;
    *p = '\0';
    return p;
}

char *Put(char *p, const char *text) { return Put(p, text, std::strlen(text)); }

// Zero means "measure up to the NUL", not "nothing": a caller holding an empty slice of a longer
// string gets the whole string.
size_t LengthOf(const char *text, size_t length) { return length ? length : (text ? std::strlen(text) : 0); }

} // namespace

extern "C" {

const char *const XML_EncodingStrings[2] = {"UTF-7", "UTF-8"};

char *XML_Write_AddText(char *p, const char *text, size_t length) {
    if (!p) return nullptr;
    if (!text) return p;
    return PutEscaped(p, text, LengthOf(text, length), false);
}

char *XML_Write_AddRaw(char *p, const char *text, size_t length) {
    if (!p) return nullptr;
    if (!text) return p;
    return Put(p, text, LengthOf(text, length));
}

char *XML_Write_AddOpenTag(char *p, const char *name, size_t length) {
    if (!p || !name) return p;
    p = Put(p, "<");
    p = Put(p, name, LengthOf(name, length));
    return Put(p, ">");
}

char *XML_Write_AddEmptyTag(char *p, const char *name, size_t length) {
    if (!p || !name) return p;
    p = Put(p, "<");
    p = Put(p, name, LengthOf(name, length));
    return Put(p, "/>");
}

char *XML_Write_AddCloseTag(char *p, const char *name, size_t length) {
    if (!p || !name) return p;
    p = Put(p, "</");
    p = Put(p, name, LengthOf(name, length));
    return Put(p, ">");
}

// Writes at p as it stands and closes no tag; the two functions below use it after stepping back
// over the tag's end. A null value still gives name="".
char *XML_Write_AddAttributeAtBuffer(char *p, const char *name, const char *value) {
    if (!p || !name) return p;
    p = Put(p, " ");
    p = Put(p, name);
    p = Put(p, "=\"");
    if (value) p = PutEscaped(p, value, std::strlen(value), true);
    return Put(p, "\"");
}

// Needs p directly after the ">" of a start tag: "<a>" with x and 1 becomes "<a x="1">". With a
// null name the ">" is simply written back.
char *XML_Write_AddAttribute(char *p, const char *name, const char *value) {
    if (!p) return nullptr;
    p = XML_Write_AddAttributeAtBuffer(p - 1, name, value); // over the ">"
    return Put(p, ">");
}

char *XML_Write_AddAttributeToEmpty(char *p, const char *name, const char *value) {
    if (!p) return nullptr;
    // Saved first, since the attribute is written over these two bytes; putting them back lets one
    // function serve both endings.
    const char a = p[-2], b = p[-1]; // "/>" or "?>"
    p = XML_Write_AddAttributeAtBuffer(p - 2, name, value);
    const char end[3] = {a, b, '\0'};
    return Put(p, end);
}

char *XML_Write_XMLHeader(char *p, const XmlHeaderOptions *options) {
    if (!p || !options) return p;
    const int e = options->encoding == 0 ? 0 : 1;
    // Written complete, so that the attribute calls find the "?>" they step back over.
    p = Put(p, "<?xml?>");
    p = XML_Write_AddAttributeToEmpty(p, "version", "1.0");
    p = XML_Write_AddAttributeToEmpty(p, "encoding", XML_EncodingStrings[e]);
    if (options->doctype) {
        p = Put(p, "<!DOCTYPE ");
        // Copied without escaping, and counted the same way in the size function.
        p = Put(p, options->doctype);
        p = Put(p, ">");
    }
    return p;
}

size_t XML_Write_Size_Text(const char *text, size_t length) {
    return text ? EscapedSize(text, LengthOf(text, length), false) : 0;
}

size_t XML_Write_Size_Attribute(const char *name, const char *value) {
    // The 4 is the space, the "=" and two quotes: version="1.0" takes 7 + 4 + 3 = 14.
    return (name ? std::strlen(name) : 0) + 4 + (value ? EscapedSize(value, std::strlen(value), true) : 0);
}

size_t XML_Write_Size_XMLHeader(const XmlHeaderOptions *options) {
    if (!options) return 0;
    const int e = options->encoding == 0 ? 0 : 1;
    // With UTF-8 and no doctype this is 7 + 14 + 17 = 38.
    size_t n = std::strlen("<?xml?>") + XML_Write_Size_Attribute("version", "1.0") +
               XML_Write_Size_Attribute("encoding", XML_EncodingStrings[e]);
    if (options->doctype) n += std::strlen("<!DOCTYPE >") + std::strlen(options->doctype);
    return n;
}

} // extern "C"
