// Logging the agent on: the method the configuration names, the logon
// dialog (asked through the ui port), the remembered credentials of the
// agent's registry key, and the "vlm1" form the password is sent in.
// Main thread only.
#pragma once

#include "agent/agent_config.h"

#include <cstdint>
#include <string>

extern "C" {

// Set when a single sign-on was refused and the user typed credentials
// instead; the typed credentials then stay in use.
extern uint8_t gbIsSSONPasswordObsolete;

// Login option 2 or 5.
bool IsSSOnActive(const AgentConfig *config);

// Credentials for config by its login option; on success the password is in
// its "vlm1" form. False when the user cancelled, or the password cannot be
// sent (too long, not convertible: a message box says which, and the
// password is emptied). owner and parent are unused here (the dialog port
// knows its parent).
bool DPSS_AquireUserLogin(void *owner, void *parent, AgentConfig *config);
bool DPSS_DefaultLogin(void *owner, void *parent, AgentConfig *config);
bool DPSS_AnonLogin(void *owner, void *parent, AgentConfig *config);
bool DPSS_SCardLogin(void *owner, void *parent, AgentConfig *config);
bool DPSS_SCardSSLogin(void *owner, void *parent, AgentConfig *config);
bool DPSS_SingleSignon(void *owner, void *parent, AgentConfig *config);

// Already logged on and no single sign-on: true at once. Otherwise logs on
// and, on success, copies the login option into backup (may be null).
bool DPUI_PerformLogin(bool loggedIn, AgentConfig *config, AgentConfig *backup);
// The logged-on flag was cleared: the credentials are emptied unless the
// typed credentials of a refused sign-on are in use.
void DPSS_ForgetCredentials(AgentConfig *config);

// Remembered values (current user, the agent's key). Texts are at most 256
// bytes; the password is given (decoded) only when it was remembered and
// remembering is allowed. True when user name, domain and type were all there.
bool DPSS_GetLastCredentials(std::string *user, std::string *domain, std::string *password, bool *remember,
                             bool allowRemember, int32_t *type);
// The password is stored (scrambled, never in clear) only when remember is
// set and it is not empty; otherwise the empty text.
bool DPSS_SetLastCredentials(const std::string &user, const std::string &domain, const std::string &password,
                             bool remember, int32_t type);

} // extern "C"

// Replaces config->password by its "vlm1" form; 0 done, else the catalogue
// message number telling why not (the password is then emptied).
int DPSS_EncodeConfigPassword(AgentConfig *config);
