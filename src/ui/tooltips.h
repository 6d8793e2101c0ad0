// Toolbar tooltips: one override shell with a label, shown 500 ms after the
// pointer enters a button, at the first of seven places where it fits.
#pragma once

#include <X11/Intrinsic.h>

// Builds the tooltip shell and gives each toolbar button under shell the
// text of its menu entry.
void InitTT(Widget shell);
void InstallTT(Widget button, const char *text);
// Removes every tooltip (before the process ends).
void DestroyTT(void);
