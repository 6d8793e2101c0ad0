// The ui port: what the launcher and the Connection Center, which sit below
// the user interface, ask of it. One table, owned here because the launcher
// is the lowest layer that asks. Every slot starts with the answer of a
// program without windows; the composition root fills it once at start.
// Main thread only.
#pragma once

struct _WidgetRec; // a Widget
struct YraLogonRequest;
struct YraLogonInfo;

extern "C" {

struct UiPort {
    // Iconifies the main window on the default screen when it is realized.
    void (*IconifyMainWindow)(void);
    // The yes/no question by resource name; true for yes.
    bool (*YesNoConfirm)(const char *name, const char *text1, const char *text2);
    // Reports appear over the window the user works in: the Connection Center
    // names its shell when it opens and the main shell when it closes.
    void (*ReportsOver)(_WidgetRec *parent);
    // The agent's logon dialog (common/yra_logon.h): YRA_LOGON_CONFIRMED
    // with *answer allocated, or YRA_LOGON_CANCELLED (also: cannot be shown).
    int (*LogonDialog)(const YraLogonRequest *request, YraLogonInfo **answer);
    // The agent's message boxes (flags as MessageBox reads them); false when
    // no box could be shown or it was cancelled.
    bool (*AgentMessageBox)(const char *title, const char *text, int flags);
};

extern UiPort g_uiPort;

} // extern "C"
