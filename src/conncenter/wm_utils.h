// Small X utilities every window of the program uses: which window manager
// runs, removing decorations, UTF-8 titles, fixed dialog sizes and the
// program icon. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

extern "C" {

enum WMKind {
    WM_KIND_NONE = 0,
    WM_KIND_MOTIF = 1,
    WM_KIND_KWM = 2,
    WM_KIND_ENLIGHTENMENT = 3,
    WM_KIND_AFTERSTEP = 4,
    WM_KIND_WINDOWMAKER = 5,
};

// The kind of window manager, from atoms that already exist on the display
// (none is created).
int WindowManagerType(Display *display);
// Asks the window manager to draw no decorations on window.
void WMAdjustDecor(Display *display, int kind, Window window);
// Sets _NET_WM_NAME (and _NET_WM_ICON_NAME) to title in UTF-8 on a realized
// widget's window, when the display knows those atoms. title is in the
// locale's encoding.
void SetWMTitleString(Widget widget, const char *title);
// SetWMTitleString with the widget's "title" resource, unless that is unset.
void SetWMTitle(Widget widget);
// Minimum and maximum size of a realized shell become its present size.
void MakeDialogNonResizeable(Widget shell);
// The program icon (ccData's logo pixmap) on shell: as an icon window when
// the useIconWindow setting asks for it, else as the icon pixmap.
void csmSetupIcon(Widget shell);

} // extern "C"
