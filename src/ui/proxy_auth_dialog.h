// The proxy credentials dialog: asks for the user name and password of the
// proxy named in it, for the proxy layer's prompt.
#pragma once

#include "net/proxy_credentials_port.h"

#include <X11/Intrinsic.h>

extern "C" {

// Builds the dialog once, hidden, under shell.
void NCSXProxyAuthInit(Widget shell);

// Shows the proxy's host and port and the label (shown as given), with user
// and password (64 bytes each, at most 63 characters taken) filled in first;
// blocks in a modal loop until a button is pressed. OK copies the typed
// values back and answers 1; Cancel answers 0. 0 too before the dialog exists.
int NCSXProxyAuth(const char *host, int port, const char *label, char *user, char *password);

// The table through which the proxy layer asks: NCSXProxyAuth.
const ProxyCredentialsPort *NCSXProxyAuthPort(void);

} // extern "C"
