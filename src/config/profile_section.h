// The section reader: typed key lookups in the body of an in-memory section
// (IniSection::body, config/ini_section.h). Keys are compared ignoring ASCII
// letter case; lines without "=" and keys beginning with ";" or "#" never
// match; the first matching line counts. An empty value reads as absent.
// Main thread only: the last offset and enumeration index are process-wide.
#pragma once

#include <cstdint>

extern "C" {

// The value in the locale's encoding (the raw UTF-8 when it cannot be
// converted), else the default; at most size - 1 bytes. Result: the length.
int bGetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *out, int size);
// The value in UTF-8, else the default converted to UTF-8.
int bGetPrivateProfileStringInUTF8(const char *section, const char *key, const char *defaultValue, char *out, int size);
int bGetPrivateProfileInt(const char *section, const char *key, int defaultValue);
long bGetPrivateProfileLong(const char *section, const char *key, long defaultValue);
bool bGetPrivateProfileBool(const char *section, const char *key, bool defaultValue);
// Every line with its NUL plus the final NUL (2 for an empty body).
int bGetSectionLength(const char *section);
// Byte offset of the key's line (key in the locale's encoding), or -1.
int bGetKeyOffsetInSection(const char *section, const char *key);
// Enumerate keys in body order: First from line 0, Next from the line after
// *indexOut. Key and value come in the locale's encoding; *indexOut receives
// the line's index. False when no further key exists.
bool bGetFirstEntry(const char *section, char *keyOut, int keySize, char *valueOut, int valueSize, int *indexOut);
bool bGetNextEntry(const char *section, char *keyOut, int keySize, char *valueOut, int valueSize, int *indexOut);

struct BIniCallTable {
    int (*bGetPrivateProfileStringInUTF8)(const char *, const char *, const char *, char *, int);
    int (*bGetPrivateProfileString)(const char *, const char *, const char *, char *, int);
    int (*bGetPrivateProfileInt)(const char *, const char *, int);
    long (*bGetPrivateProfileLong)(const char *, const char *, long);
    bool (*bGetPrivateProfileBool)(const char *, const char *, bool);
    int (*bGetSectionLength)(const char *);
};

extern const BIniCallTable *g_pBiniCallTable;
// Stores the table in *out (startup passes &g_pBiniCallTable); returns 0.
int32_t BIniLoad(const BIniCallTable **out);

} // extern "C"
