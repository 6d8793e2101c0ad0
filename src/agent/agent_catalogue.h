// The agent's message catalogue "lma.nls" (found through NLSPATH, which the
// startup points at the installation root's nls/<language> directory).
#pragma once

#include <cstddef>
#include <string>

// Message numbers of ours beside those the server errors and dialogs use.
enum : int {
    LMA_MSG_DEFAULT_DESKTOP_FOLDER = 98,
    LMA_MSG_LOGON_TITLE = 135,
    LMA_MSG_NO_USER_TITLE = 179,
    LMA_MSG_NO_USER_TEXT = 180,
    LMA_MSG_PASSWORD_TOO_LONG = 410,
    LMA_MSG_PASSWORD_UNENCODABLE = 411,
};

extern "C" {

// Copies message number into out, cut to size - 1 bytes; answers the length.
// Opened once: when that fails, LANG=en_US is set (unless LANG already
// names an English locale) and the open tried once more; either way error
// E_LMAGENT_NLS_CATALOGUE_UNREADABLE is reported. A number in neither set 1
// nor set 2, or no catalogue, gives "NLS catalogue error".
int LoadStringNLS(void *instance, int number, char *out, int size);

} // extern "C"

std::string LmaMessage(int number);
// Forgets the open catalogue (tests that change NLSPATH).
void LmaCatalogueReset(void);
