// How the proxy layer asks the user for proxy credentials: one small table
// that the program fills once at start when it has a display. Without it
// (qzctl, no display) the layer never prompts and a needed prompt counts as
// cancelled.
#pragma once

extern "C" {

struct ProxyCredentialsPort {
    // Shows the proxy's host and port and the label (a realm or a protocol
    // name; shown as data, never as a format), with user and password as
    // given in; blocks until the user answers. On OK copies the typed values
    // back, each terminated within its size, and answers 1; Cancel answers 0.
    int (*ask)(const char *host, int port, const char *label, char *user, int userSize, char *password,
               int passwordSize);
};

// The table stays the caller's; null removes it.
void ProxySetCredentialsPort(const ProxyCredentialsPort *port);

// The dialog's entry as the tunnel and SOCKS code call it: 1 OK, 0 cancel or
// no prompt possible.
int ProxyAuthDialog(const char *host, int port, const char *label, char *user, int userSize, char *password,
                    int passwordSize);

} // extern "C"
