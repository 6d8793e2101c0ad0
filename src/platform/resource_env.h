// The environment that lets the X toolkit find the program's resource file
// and message catalogues in the installation root. Called before the toolkit
// is initialised; needs no display.
#pragma once

extern "C" {

// NLSPATH = root "/nls/%l/%N:" followed by its previous value.
bool XSetupNLSPATH(const char *root);
// XUSERFILESEARCHPATH = root "/%N:" and XAPPLRESDIR = root "/:", each followed
// by its previous value.
//
// A new value holds at most 1023 characters: the root's part always comes
// first, and entries of the previous value that no longer fit are left out
// whole rather than cut. False when even the root's part does not fit (the
// variable is then left as it was).
bool XSetupXUSERFILE(const char *root);

} // extern "C"
