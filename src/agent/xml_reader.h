// The agent's XML reader: values looked up in the document text by qualified
// path ("A'B'C", "Details'FileType[" for the index-th FileType, "#name" for
// an attribute), without a tree. The text must be writable and NUL-ended:
// some steps put a NUL in for a moment, and DeleteQualifiedElement moves
// text. Start tags with attributes, empty-element tags, end tags, comments,
// processing instructions, DOCTYPE and CDATA sections (passed over when
// walking, their text taken verbatim in values) are understood; end tag
// names are not checked. Every function takes and answers null for
// "nothing" and never reads past the terminating NUL.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { XML_PATH_MAX = 255, XML_NAME_MAX = 255 };

// Navigation: positions are pointers into the document.
char *SkipSpaces(char *position);
char *GotoEndOfStartTagName(char *element);
char *SkipAttribute(char *position);
// The ">" or "/" that ends the start tag.
char *GotoEndOfStartTag(char *element);
// The next start tag at this level (the character after its "<"); null when
// an end tag or the end of the text comes first.
char *GotoNextStartTag(char *position);
// The "/" of the element's end tag, or of "/>" for an empty element.
// Iterative: nesting depth costs no stack.
char *GotoMatchingEndTag(char *element);
char *GotoStartTag(char *position, const char *name, int index);
char *GotoQualifiedTag(char *document, const char *path, int index);
// The position after the "=" of that attribute.
char *GotoAttribute(char *element, const char *name);
// Copies into out (size bytes, always terminated; cut when longer).
char *ExtractStartTagName(char *element, char *out, size_t size);
char *ExtractAttributeName(char *position, char *out, size_t size);
char *ExtractAttributeValue(char *position, char *out, size_t size);
char *ExtractPCDATA(char *element, char *out, size_t size);

// Decodes references in place, once, left to right; answers the new
// length. Numeric references: 1..255 as that byte in a single-byte locale,
// any code point as UTF-8 in a UTF-8 locale; one that would give NUL or
// cannot be written stays as it is.
size_t UnEscape(char *text, size_t length);

// Values. GetXmlData cuts to outSize - 1 and answers out (null for a null
// document or an empty attribute name after "#").
char *GetXmlData(char *document, const char *path, int index, char *out, size_t outSize);
// Trimmed; refuses (0, *size = needed length) rather than cutting.
int XML_Parse_GetString(char *document, const char *path, int index, char *out, size_t *size, void **found);
// "true" in any case gives 1, any other non-empty value 0; empty: false, out untouched.
bool XML_Parse_GetBool(char *document, const char *path, int index, uint8_t *out);
int XML_Parse_GetInteger(char *document, const char *path, int index, int32_t *out, void **found);
// Removes the element from its "<" to the ">" of its end; answers the count removed (0: not found).
size_t DeleteQualifiedElement(char *document, const char *path, int index);

// The walker.
struct XmlErrorInfo {
    const char *source;
    int32_t code;
    char text[256];
    char detail[256];
};

struct XmlParseContext;

struct XmlStartTableEntry {
    const char *name;
    void (*errorCheck)(XmlParseContext *context, const char *path, XmlErrorInfo *error);
    void (*enumerate)(XmlParseContext *context, const char *path);
    const XmlStartTableEntry *children;
    int childCount;
    const char *path;
};

struct XmlParseContext {
    char *document;
    const char *path;
    void *reserved;
    void *userData;
    void (*itemCallback)(void *userData, void *item, XmlErrorInfo *error);
    void *extra1;
    void *extra2;
};

int XML_Parse(XmlParseContext *context, const XmlStartTableEntry *table, int count);

} // extern "C"
