// Text conversions, done by GLYPHCONV.DLL in the installation root. The entry
// points below have the library's names and calling convention
// (config/glyphconv_abi.h); each finds its library function on its first call
// and keeps it. Without an installation root every call returns 0 silently.
// A library that cannot be loaded is reported once (E_DYNLOAD_FAILED, or
// E_DLL_NOT_FOUND when the loader gives no reason), and each entry point that
// cannot be resolved once (E_ENTRY_POINT_NOT_FOUND); those calls return 0 and
// callers fall back to the text as it stands.
#pragma once

#include "config/glyphconv_abi.h"

extern "C" {

// Forgets the library and every resolved entry point, so that the next call
// loads it again (for tests that swap the installation root).
void EncodingsResetLibrary(void);

} // extern "C"
