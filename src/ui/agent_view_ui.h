// The main window's side of the agent view and the agent's prompts, as the
// ui port hands them to the agent: the list of the current agent folder,
// the session entries' sensitivity, the server address prompt, and the
// pictures of published applications. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

// The agent list was rebuilt (lmalistHead): shown when the agent view is
// up, with the folder bar naming folder ("/" hides it).
void LMAShowAgentList(const char *folder);
void LMASessionMenus(bool logoff, bool disconnect, bool reconnect);
// The server address form (lmaServerURLShell), modal; false on Cancel.
bool LMAAskServerURL(char *out, int size);

// The picture of an application's icon text for button (its background
// shows through the transparent pixels). Made once per text and background
// and kept; text that is not a valid icon gives the default picture.
Pixmap AgentIconPixmap(Widget button, const char *text);
// Distinct pictures made so far (benchmarks, tests).
int AgentIconPixmapCount(void);

} // extern "C"

// The icon text rule: at least 1280 characters, 256 mask characters then
// 1024 pixel characters 'A'..'P'. Pure, for tests: fills pixels (32 x 32
// palette indexes, 16 = transparent) and answers false for invalid text.
bool DecodeAgentIcon(const char *text, unsigned char pixels[1024]);
