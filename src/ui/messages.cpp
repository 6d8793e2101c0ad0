#include "ui/messages.h"

extern "C" {

void CSMMessagesInit(Widget shell) {
    XMSetTopShell(shell);
    XMInstallXErrorHandler();
    NCSXMLanguageInit(shell);
    NCSXMErrorInit(shell);
    // Under the shell, with its visual, depth and colormap.
    XMBuildErrorOrInfoTree(shell, nullptr, 0, false);
    XMBuildErrorOrInfoTree(shell, nullptr, 0, true);
    NCSXMYesNoInit(shell);
}

} // extern "C"
