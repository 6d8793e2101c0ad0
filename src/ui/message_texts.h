// The texts of reports and labels: X resources named after the codes (see
// common/error_codes.h), loaded once at startup from the app-defaults file.
// Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// Bytes of a formatted report text.
enum { XM_MESSAGE_SIZE = 1024 };

// Error texts, respectively language texts, have been loaded.
extern bool XMErrorReady;
extern bool NCSXMLanguageReady;

// One application-resource request for every named code (language text);
// from then on reports are shown in boxes and texts come from the resources.
// Exits with status 1 when the app-defaults file is missing or out of date.
void NCSXMErrorInit(Widget widget);
void NCSXMLanguageInit(Widget widget);

// Formats the text of code with the two arguments into out (XM_MESSAGE_SIZE
// bytes). False, with the code in decimal in out, when the texts are not
// loaded or the code has no text.
bool XMGetErrorMessage(int code, const char *text1, const char *text2, char *out);
// The loaded text of code, or null.
const char *XMGetErrorString(int code);

} // extern "C"
