/*
 * Drops events unless the window is open and a root-window property changed, then picks the
 * handler by atom.
 */
#include "conncenter/cc_root_events.h"

#include "conncenter/cc_state.h"
#include "conncenter/cc_window.h"

void ccRootPropertyChanged(const XEvent *event) {
    if (!ccIsActive() || event->type != PropertyNotify || event->xproperty.window != ccData.rootWindow) return;
    Atom a = event->xproperty.atom;
    if (a == ccData.atoms[CC_ATOM_ICC_COMMAND_RETURN]) {
        // Deleting the property raises PropertyNotify too, but leaves no answer to read.
        if (event->xproperty.state == PropertyNewValue) ccIccCommandRet();
    } else if (a == ccData.atoms[CC_ATOM_SESSION_LIST] || a == ccData.atoms[CC_ATOM_PUBAPP_LIST]) {
        ccRefresh();
        ccPopulateLists();
    } else if (a == ccData.atoms[CC_ATOM_SESSION_STATUS]) {
        ccSessionStatus();
    }
}
