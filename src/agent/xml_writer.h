// The agent's XML writer: appends to a buffer the caller sized first with
// the size functions. Each call writes a NUL after what it wrote and answers
// the new position (that NUL). Text and attribute values are always escaped
// ("&", "<", ">", and '"' in attributes); a fragment that is XML already
// goes in through XML_Write_AddRaw.
#pragma once

#include <cstddef>

extern "C" {

struct XmlHeaderOptions {
    int encoding;        // 0 "UTF-7", 1 "UTF-8"
    const char *doctype; // null for none
};

extern const char *const XML_EncodingStrings[2];

char *XML_Write_AddText(char *position, const char *text, size_t length);
char *XML_Write_AddRaw(char *position, const char *text, size_t length);
char *XML_Write_AddOpenTag(char *position, const char *name, size_t length);
char *XML_Write_AddEmptyTag(char *position, const char *name, size_t length);
char *XML_Write_AddCloseTag(char *position, const char *name, size_t length);
char *XML_Write_AddAttributeAtBuffer(char *position, const char *name, const char *value);
char *XML_Write_AddAttribute(char *position, const char *name, const char *value);
char *XML_Write_AddAttributeToEmpty(char *position, const char *name, const char *value);
char *XML_Write_XMLHeader(char *position, const XmlHeaderOptions *options);

// Bytes needed, without the final NUL.
size_t XML_Write_Size_Text(const char *text, size_t length);
size_t XML_Write_Size_Attribute(const char *name, const char *value);
size_t XML_Write_Size_XMLHeader(const XmlHeaderOptions *options);

} // extern "C"
