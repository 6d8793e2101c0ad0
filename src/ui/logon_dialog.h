// The agent's logon dialog: the credentials the agent logs on with (Windows
// or NDS), and its browse dialog for NDS contexts. Built once at startup,
// hidden; the agent runs it through the ui port. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct YraLogonRequest;
struct YraLogonInfo;

extern "C" {

// Builds the dialog under parent (the application shell); from the message
// machinery's step of CSMHostInit, so that it exists in launch-only mode.
void NCSXLmaAuthInit(Widget parent);

// Shows the dialog for a request and makes the answer (freed with
// FreeYRALogonInfo): YRA_LOGON_CONFIRMED, or YRA_LOGON_CANCELLED when the
// user cancelled or the dialog cannot be shown (neither the agent view nor
// launch-only mode, no answer pointer, NDS without a tree, type 4).
int CreateYRALogonDlgA(const YraLogonRequest *request, YraLogonInfo **answer, const char *ndsTree, int flag);
int LastYraLogonStatus(void);
// The ui port's form of it.
int LogonDialogForAgent(const YraLogonRequest *request, YraLogonInfo **answer);

// Names the server in "serverLabel": the host part of url in capitals.
void SetServerURLLabel(const char *url);

} // extern "C"
