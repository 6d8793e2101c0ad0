// Drag and drop is not built yet: the main window is no drop target, no
// event belongs to the protocol and nothing is ever received.
#include "ui/dnd.h"

extern "C" {

void DNDinitialise(Widget) {}
bool DNDcheckEvent(XEvent *) { return false; }
bool DNDreceiveDrop(char *, size_t) { return false; }
void DNDfinalise(void) {}

} // extern "C"
