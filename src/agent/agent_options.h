// The agent options page's model: the working copy of the configuration
// that the page edits (editConfig), the unedited copy Cancel restores, the
// commit on OK, the change test, and the server-address form's fetches.
// The page's widgets are the settings dialog's; they read and write the
// working copy through these functions.
#pragma once

#include "agent/agent_controller.h"

// Settings dialog open (true) or closed.
void SetInConfigDlg(bool open);
// Only when the configuration in use is valid: both copies become copies of it.
void TakeTempCopyOfLMAConfig(void);
// Cancel: the configuration in use becomes the unedited copy again.
void RestoreUneditedLMAConfig(void);
// OK/Apply, before the client settings are written: the page's values go
// into the configuration in use, which is saved; the timers re-armed.
void CommitTempCopyOfLMAConfig(void);
bool TempLMAConfigHasChanged(void);
bool RequiresIntegrationUpdate(void);
void UpdateIntegration(void);

// The working copy the page edits.
AgentConfig *LMAEditConfig(void);
// The logon modes the page offers for the working copy: {mode, message}.
int InitialiseLogonModes(int *selected, int modes[2], int labels[2]);

// "lastSavePassword" of the agent's key.
bool Cfgdlg_SetSavePasswordSetting(bool on);
bool Cfgdlg_GetSavePasswordSetting(bool *on);

// Startup without a configuration location: asks for the server; true when
// the user accepted and a location was set.
bool LMAGetServerURLFromUI(void);
// The page's Refresh: fetches the configuration location again.
void LMARefreshConfig(void);
void Cfgdlg_Refresh(DPUI *controller);
// The Change button's OK: fetches the configuration from the typed address.
void LMAGetNewConfig(const char *typed);
void Cfgdlg_ConfigurationCallback(DPUI *controller, bool ok);
void Cfgdlg_ConfigUrlRefreshComplete(DPUI *controller, bool ok);
long Cfgdlg_ConfigureDialog(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second);
long Cfgdlg_EnterConfigUrl(MessageWindow *window, unsigned message, uintptr_t first, uintptr_t second);
