// Text to compound string and text to compound-string table, as the widget
// builders' resources use them. Resource texts come from files the user can
// change, so both parsers stay within the text they are given.
#include "ui/converters.h"

#include <Xm/Xm.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A left-to-right compound string whose line feeds are separators.
XmString makeCompound(const std::string &text, const char *tag) {
    XmString result = nullptr;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        XmString piece = XmStringCreate(const_cast<char *>(line.c_str()), const_cast<char *>(tag));
        if (!result) {
            result = piece;
        } else {
            XmString joined = XmStringConcat(result, piece);
            XmStringFree(result);
            XmStringFree(piece);
            result = joined;
        }
        if (nl == std::string::npos) break;
        XmString sep = XmStringSeparatorCreate();
        XmString joined = XmStringConcat(result, sep);
        XmStringFree(result);
        XmStringFree(sep);
        result = joined;
        start = nl + 1;
    }
    return result;
}

// The tagged form: "::" then optionally "#TAG#" naming the font tag, then the
// text, in which "\n" (backslash, n) is a separator as well as a line feed.
XmString parseText(const char *text) {
    if (std::strncmp(text, "::", 2) != 0) return makeCompound(text, XmFONTLIST_DEFAULT_TAG);
    const char *p = text + 2;
    std::string tag = XmFONTLIST_DEFAULT_TAG;
    if (*p == '#') {
        const char *end = std::strchr(p + 1, '#');
        if (end && end > p + 1) {
            tag.assign(p + 1, end);
            p = end + 1;
        }
    }
    std::string body;
    for (; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            body.push_back('\n');
            ++p;
        } else {
            body.push_back(*p);
        }
    }
    return makeCompound(body, tag.c_str());
}

// Items split at "," and line feeds outside double quotes; "\" protects the
// next character; an item's surrounding quotes are removed.
std::vector<std::string> splitTable(const char *text) {
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (const char *p = text; *p; ++p) {
        if (*p == '\\') {
            if (p[1]) item.push_back(*++p);
            continue;
        }
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (*p == ',' || *p == '\n')) {
            items.push_back(item);
            item.clear();
            continue;
        }
        item.push_back(*p);
    }
    items.push_back(item);
    return items;
}

Boolean cvtStringToXmString(Display *, XrmValue *, Cardinal *, XrmValue *from, XrmValue *to, XtPointer *) {
    const char *text = from->addr ? static_cast<const char *>(from->addr) : "";
    static XmString result;
    result = parseText(text);
    if (!result) return False;
    if (to->addr) {
        if (to->size < sizeof(XmString)) {
            to->size = sizeof(XmString);
            return False;
        }
        *reinterpret_cast<XmString *>(to->addr) = result;
    } else {
        to->addr = reinterpret_cast<XPointer>(&result);
    }
    to->size = sizeof(XmString);
    return True;
}

Boolean cvtStringToXmStringTable(Display *, XrmValue *, Cardinal *, XrmValue *from, XrmValue *to, XtPointer *) {
    const char *text = from->addr ? static_cast<const char *>(from->addr) : "";
    std::vector<std::string> items = splitTable(text);
    auto *table = reinterpret_cast<XmString *>(XtMalloc(sizeof(XmString) * (items.size() + 1)));
    for (size_t i = 0; i < items.size(); ++i) table[i] = parseText(items[i].c_str());
    table[items.size()] = nullptr;
    static XmString *result;
    result = table;
    if (to->addr) {
        if (to->size < sizeof(XmString *)) {
            to->size = sizeof(XmString *);
            return False;
        }
        *reinterpret_cast<XmString **>(to->addr) = result;
    } else {
        to->addr = reinterpret_cast<XPointer>(&result);
    }
    to->size = sizeof(XmString *);
    return True;
}

} // namespace

extern "C" void RegisterBxConverters(XtAppContext appContext) {
    XtAppSetTypeConverter(appContext, XmRString, XmRXmString, cvtStringToXmString, nullptr, 0, XtCacheNone, nullptr);
    XtAppSetTypeConverter(appContext, XmRString, XmRXmStringTable, cvtStringToXmStringTable, nullptr, 0, XtCacheNone,
                          nullptr);
}
