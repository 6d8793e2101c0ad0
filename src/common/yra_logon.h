// What the agent's logon asks of the logon dialog and what the dialog
// answers. Shared by the agent (which asks) and the user interface (which
// shows the dialog); neither owns the other.
#pragma once

#include <cstdint>

extern "C" {

enum : int32_t {
    YRA_LOGON_CONFIRMED = 0x320000,
    YRA_LOGON_CANCELLED = 0x320001, // or the dialog could not be shown
};

// Credential types of the request and the answer.
enum : int32_t {
    YRA_CREDENTIALS_NDS = 1,
    YRA_CREDENTIALS_WINDOWS = 2,
    YRA_CREDENTIALS_REFUSED = 4, // an initial type the dialog refuses
};

// Form kinds: bit 0 offers NDS beside Windows.
enum : int32_t { YRA_FORM_WINDOWS = 2, YRA_FORM_WINDOWS_OR_NDS = 3 };

// Texts are the caller's, null or empty when not given.
struct YraLogonRequest {
    const char *title;
    uint8_t enableSavePassword;
    int32_t formKind;
    int32_t credentialType;
    const char *userName;
    const char *password;
    const char *domain;
    uint8_t savePassword;
    const char *ndsDefaultTree; // form kind 3
    const char *serverUrl;      // names the server in the dialog (may be null)
};

// Allocated by the dialog, released with FreeYRALogonInfo. For NDS the
// user name is the full name and the domain the tree.
struct YraLogonInfo {
    int32_t credentialType;
    char *userName;
    char *password;
    char *domain;
    char *fourth; // always empty
    uint8_t savePassword;
};

// Wipes the password and frees every text and the record.
void FreeYRALogonInfo(YraLogonInfo *info);

} // extern "C"
