// The resource converters of the widget builders.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Registers the text-to-compound-string and text-to-compound-string-table
// converters; once, before any window is built.
void RegisterBxConverters(XtAppContext appContext);

} // extern "C"
