// The proxy preferences of the user's web browser, read from its preference
// files ("prefs.js" and its older kin) into one process-wide table.
//
// Contract: main thread only (the table is process-wide). Every detection
// starts from a table with nothing seen, so a preference the user removed
// from the file no longer counts.
#pragma once

#include "common/proxy_cfg_data.h"

#include <cstddef>
#include <cstdio>

extern "C" {

enum NSPrefKind : int { NSPREF_INTEGER = 1, NSPREF_TEXT = 2, NSPREF_BOOLEAN = 3 };

// True when at least one preference file was read.
bool GetNetscapePrefs(void);
// Reads the preference calls of an open file into the table.
void ParseNetscapePrefs(FILE *file);
// The same over a text in memory (size bytes, NULs allowed).
void ParseNetscapePrefsText(const char *text, size_t size);
// Marks every preference as not seen.
void NSPrefsReset(void);
// 0 with the record filled from the browser settings, 2 when no preference
// file was found.
int ProxyCfgDataFromNetscape(ProxyCfgData *record);

// The effective values (the default when a file set it to the default):
// false when no file named the preference; kind mismatch answers false too.
bool NSPrefGetInt(const char *name, int *out);
bool NSPrefGetText(const char *name, const char **out);
bool NSPrefGetBool(const char *name, bool *out);

} // extern "C"
