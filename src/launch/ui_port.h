// The ui port: what the launcher and the Connection Center, which sit below
// the user interface, ask of it. One table, owned here because the launcher
// is the lowest layer that asks. Every slot starts with the answer of a
// program without windows; the composition root fills it once at start.
// Main thread only.
#pragma once

struct _WidgetRec; // a Widget

extern "C" {

struct UiPort {
    // Iconifies the main window on the default screen when it is realized.
    void (*IconifyMainWindow)(void);
    // The yes/no question by resource name; true for yes.
    bool (*YesNoConfirm)(const char *name, const char *text1, const char *text2);
    // Reports appear over the window the user works in: the Connection Center
    // names its shell when it opens and the main shell when it closes.
    void (*ReportsOver)(_WidgetRec *parent);
};

extern UiPort g_uiPort;

} // extern "C"
