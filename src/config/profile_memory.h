// The in-memory reader: answers from the current section installed at
// startup (the merged QZClient section), or from a whole in-memory profile
// when one is installed. The section name is only looked at with a profile.
// Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Makes body (a section body, config/ini_section.h) the current section. Not
// copied: the caller keeps it alive while it is current.
void miSetSectionPointer(const char *body);
// Frees the current profile; when profile begins with a NUL byte, copies the
// texts after it (through the empty text that ends them) as the new profile.
// Result: the bytes copied, 0 when no profile is left installed.
int miSetProfilePointer(const char *profile);
void miReleaseProfile(void);

// The value in UTF-8, else the default; "LongCommandLine..." values lose one
// double quote at each end. Result: the length.
int miGetPrivateProfileStringInUTF8(const char *sectionName, const char *key, const char *defaultValue, char *out,
                                    int size);
// The same in the locale's encoding.
int miGetPrivateProfileString(const char *sectionName, const char *key, const char *defaultValue, char *out, int size);
int miGetPrivateProfileInt(const char *sectionName, const char *key, int defaultValue);
long miGetPrivateProfileLong(const char *sectionName, const char *key, long defaultValue);
bool miGetPrivateProfileBool(const char *sectionName, const char *key, bool defaultValue);

struct MemIniCallTable {
    int (*miSetProfilePointer)(const char *);
    void (*miSetSectionPointer)(const char *);
    int (*miGetPrivateProfileString)(const char *, const char *, const char *, char *, int);
    int (*miGetPrivateProfileStringInUTF8)(const char *, const char *, const char *, char *, int);
    int (*miGetPrivateProfileInt)(const char *, const char *, int);
    long (*miGetPrivateProfileLong)(const char *, const char *, long);
    bool (*miGetPrivateProfileBool)(const char *, const char *, bool);
    void (*miReleaseProfile)(void);
};

extern const MemIniCallTable *g_pMemIniCallTable;
// Stores the table in *out (startup passes &g_pMemIniCallTable); returns 0.
int32_t MemIniLoad(const MemIniCallTable **out);

} // extern "C"
