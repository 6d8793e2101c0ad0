// Where the properties dialog meets the main window: the one place that
// calls into it.
#include "model/connection_list.h"
#include "ui/main_window.h"
#include "ui/props_dialog.h"

namespace {

void ShowSaved(const char *description) {
    // The list has just been reloaded; select the saved entry in it.
    int index = ItemIndex(connlistHead, description);
    if (index >= 0) SetMainSelectedPosition(0, index + 1);
    UpdateConnectList();
    if (index >= 0) SelectListItem(index + 1, false);
}

void Reselect() { SelectListItem(MainSelectedPosition(0), false); }

} // namespace

extern "C" {

PropMainWindowHooks g_propMainWindowHooks = {SetMainWindowSensitive, ShowSaved, Reselect};

// The main window opens the dialog through its hook.
void PropConnectMainWindow(void) { g_mainWindowHooks.OpenProperties = PropOpen; }

} // extern "C"
