// The splash window shown while the program starts.
#pragma once

#include <X11/Intrinsic.h>

void CSMShowSplash(Widget shell);
void CSMRemoveSplash(Widget shell);
