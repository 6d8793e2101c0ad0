/*
 * Loads the error and language texts from the X resources into two tables and hands them to the
 * rest of the program through lookup functions and a report sink. Both init functions share
 * LoadTexts, which makes one resource request per table and rejects it when a checked text was not
 * found; the program then exits. A ready flag guards each table, so lookups give null until its
 * init has succeeded.
 */
#include "ui/message_texts.h"

#include <X11/StringDefs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error_codes.h"
#include "platform/message_format.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "ui/message_boxes.h"

bool XMErrorReady = false;
bool NCSXMLanguageReady = false;

namespace {

constexpr int kErrorCount = E_LAST_ERROR;  // 0..232
constexpr int kLanguageCount = L_LAST_STRING; // 0..40

String g_errorTexts[kErrorCount];
String g_languageTexts[kLanguageCount];

// Reports made once the error texts are loaded are shown in boxes.
int ReportSink(int code, int flags, const char *text1, const char *text2, bool information) {
    return XMErrorInfoReport(code, flags, text1, text2, information);
}

const char *LoadedErrorText(int code) { return XMGetErrorString(code); }

const char *LoadedLanguageText(int index) {
    if (!NCSXMLanguageReady || index < 0 || index >= kLanguageCount) return nullptr;
    return qz::LanguageTextName(index) ? g_languageTexts[index] : nullptr;
}

// The second exit keeps the noreturn promise even if CSMexit were to return.
[[noreturn]] void StaleAppDefaults() {
    std::fprintf(stderr, "The apps-defaults file for %s was not found, or is out of date.\n", "qzcmgr");
    std::fflush(stderr);
    CSMexit(1);
    std::exit(1);
}

// One request for all named texts; each defaults to its own name, so a text
// equal to its name was not found.
template <int N>
bool LoadTexts(Widget widget, String (&texts)[N], const char *(*nameOf)(int), int firstChecked) {
    XtResource resources[N];
    Cardinal count = 0;
    for (int i = 0; i < N; ++i) {
        const char *name = nameOf(i);
        texts[i] = nullptr;
        if (!name) continue; // an unnamed code would be a null resource name
        XtResource &r = resources[count++];
        r.resource_name = const_cast<char *>(name);
        r.resource_class = const_cast<char *>(name);
        r.resource_type = const_cast<char *>(XtRString);
        r.resource_size = sizeof(String);
        // The offset follows the index i, not count, so an unnamed code leaves a null gap. If code
        // 3 has no name, code 4 uses resources[3] but still fills texts[4].
        r.resource_offset = Cardinal(i * sizeof(String));
        r.default_type = const_cast<char *>(XtRString);
        r.default_addr = const_cast<char *>(name);
    }
    XtGetApplicationResources(widget, texts, resources, count, nullptr, 0);
    // The language table is checked from index 1, so the text at index 0 may equal its name
    // without stopping the program.
    for (int i = firstChecked; i < N; ++i) {
        const char *name = nameOf(i);
        if (name && (!texts[i] || std::strcmp(texts[i], name) == 0)) return false;
    }
    return true;
}

} // namespace

extern "C" {

void NCSXMErrorInit(Widget widget) {
    if (!XMTopShell()) XMSetTopShell(widget);
    if (!LoadTexts(widget, g_errorTexts, qz::ErrorCodeName, 0)) StaleAppDefaults();
    // The flag goes up before the lookups are registered, since XMGetErrorString returns null
    // until then. The sink comes last, when reports can already find their texts.
    XMErrorReady = true;
    host_set_text_lookups(LoadedErrorText, LoadedLanguageText);
    host_set_report_sink(ReportSink);
}

void NCSXMLanguageInit(Widget widget) {
    if (!XMTopShell()) XMSetTopShell(widget);
    if (!LoadTexts(widget, g_languageTexts, qz::LanguageTextName, 1)) StaleAppDefaults();
    NCSXMLanguageReady = true;
    // Registers both lookups again, which is harmless in either init order because each one tests
    // its own ready flag.
    host_set_text_lookups(LoadedErrorText, LoadedLanguageText);
}

bool XMGetErrorMessage(int code, const char *text1, const char *text2, char *out) {
    const char *format = XMGetErrorString(code);
    if (!format) {
        // Callers can still show the number: XMErrorInfoReport passes it on as a message argument.
        std::snprintf(out, XM_MESSAGE_SIZE, "%d", code);
        return false;
    }
    const char *args[] = {text1, text2};
    qz::FormatMessageText(format, args, {}, out, XM_MESSAGE_SIZE);
    return true;
}

const char *XMGetErrorString(int code) {
    if (!XMErrorReady || code < 0 || code >= kErrorCount) return nullptr;
    // Null for a code without a name, so callers must test the result even when the code is in
    // range.
    return g_errorTexts[code];
}

} // extern "C"
