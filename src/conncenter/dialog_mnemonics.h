// Mnemonics outside menus: Motif underlines a button's mnemonic in a dialog
// but only acts on it inside menus. After a dialog's tree is built, Alt and
// the underlined letter press the button (or set the toggle) that shows it.
#pragma once

#include <X11/Intrinsic.h>

// Every windowed widget under root takes Alt+letter for the push buttons and
// toggles under root whose XmNmnemonic is that letter; only a button that is
// shown and sensitive answers.
void InstallDialogMnemonics(Widget root);
