/*
 * Talks to the window manager through X atoms, properties and size hints. WMAdjustDecor takes a
 * kind as returned by WindowManagerType and writes the decoration properties for it. SetWMTitle
 * looks a title up and passes it to SetWMTitleString, which stores it as UTF-8. The title and size
 * functions do nothing until the widget is realized, as they need its window. Decoration state and
 * title atoms are static and shared by all windows of the process.
 */
#include "conncenter/wm_utils.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>

#include "config/text_convert.h"
#include "conncenter/cc_state.h"
#include "model/client_settings.h"

namespace {

constexpr const char *kUnspecified = "Unspecified Resource";

// True returns None instead of creating a missing atom. Creating one here would make a later
// WindowManagerType report a window manager that is not there.
Atom Existing(Display *d, const char *name) { return XInternAtom(d, name, True); }

// Each decoration request is remembered per process; only "on" is asked for
// by this program, the toggle is kept for the internal mode.
enum DecorMode { DECOR_ON, DECOR_TOGGLE };
bool g_kwmDecorOff = false;
bool g_motifDecorOff = false;

// Returns the new state, where true means decorations off. DECOR_ON gives true however often it is
// asked; a DECOR_TOGGLE after it gives false.
bool Next(bool *state, DecorMode mode) {
    *state = mode == DECOR_TOGGLE ? !*state : true;
    return *state;
}

void AdjustDecor(Display *d, int kind, Window w, DecorMode mode) {
    if (kind == WM_KIND_KWM) {
        Atom kwm = XInternAtom(d, "KWM_WIN_DECORATION", False);
        if (kwm != None) {
            // Xlib takes format 32 data as an array of long even where long has 64 bits, so a
            // 32-bit type would be wrong here and for the hints below.
            long value = Next(&g_kwmDecorOff, mode) ? 0 : 1;
            XChangeProperty(d, w, kwm, kwm, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&value), 1);
        }
    }
    Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    if (motif != None) {
        bool off = Next(&g_motifDecorOff, mode);
        // flags: decorations given; functions, decorations, input mode, status.
        long hints[5] = {2, 0, off ? 0 : 1, 0, 0};
        XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char *>(hints), 5);
    }
}

} // namespace

extern "C" {

int WindowManagerType(Display *d) {
    if (!d) return WM_KIND_NONE;
    // The first atom found decides. The Motif atom is tested last because other window managers
    // may set it too, and it would then hide the more specific kinds.
    if (Existing(d, "KWM_RUNNING") != None) return WM_KIND_KWM;
    if (Existing(d, "ENLIGHTENMENT_DESKTOP") != None) return WM_KIND_ENLIGHTENMENT;
    if (Existing(d, "_WINDOWMAKER_NOTICEBOARD") != None) return WM_KIND_WINDOWMAKER;
    if (Existing(d, "_AS_MODULE_SOCKET") != None) return WM_KIND_AFTERSTEP;
    if (Existing(d, "_MOTIF_WM_INFO") != None) return WM_KIND_MOTIF;
    return WM_KIND_NONE;
}

void WMAdjustDecor(Display *d, int kind, Window w) {
    if (!d || w == None) return;
    AdjustDecor(d, kind, w, DECOR_ON);
}

void SetWMTitleString(Widget widget, const char *title) {
    static bool looked = false;
    static Atom utf8 = None, netName = None, netIconName = None;
    if (!widget || !title) return;
    Display *d = XtDisplay(widget);
    // The lookup happens once per process, and its result is kept even when it is None.
    if (!looked) {
        looked = true;
        utf8 = Existing(d, "UTF8_STRING");
        netName = Existing(d, "_NET_WM_NAME");
        netIconName = Existing(d, "_NET_WM_ICON_NAME");
    }
    if (!XtIsRealized(widget) || utf8 == None || netName == None) return;
    std::string text;
    // Text without high bytes is valid UTF-8 as it stands. If the conversion of other text fails,
    // the window keeps the title it had.
    if (!qz::config::HasHighBytes(title))
        text = title;
    else if (!qz::config::LocalToUtf8(title, &text))
        return;
    Window w = XtWindow(widget);
    auto bytes = reinterpret_cast<const unsigned char *>(text.data());
    XChangeProperty(d, w, netName, utf8, 8, PropModeReplace, bytes, int(text.size()));
    if (netIconName != None) XChangeProperty(d, w, netIconName, utf8, 8, PropModeReplace, bytes, int(text.size()));
}

void SetWMTitle(Widget widget) {
    if (!widget) return;
    XtResource res = {const_cast<char *>(XtNtitle), const_cast<char *>(XtCTitle), XtRString, sizeof(String), 0,
                      XtRString, const_cast<char *>(kUnspecified)};
    String title = nullptr;
    // From the resource database only: Xt's own default title is the shell's name.
    Widget parent = XtParent(widget);
    // Asking the parent for a subresource with this widget's name and class searches the same
    // database path as the widget itself would. A shell without a parent is looked up as the
    // application.
    if (parent)
        XtGetSubresources(parent, &title, XtName(widget), XtClass(widget)->core_class.class_name, &res, 1, nullptr, 0);
    else
        XtGetApplicationResources(widget, &title, &res, 1, nullptr, 0);
    if (!title || std::strcmp(title, kUnspecified) == 0) return;
    SetWMTitleString(widget, title);
}

void MakeDialogNonResizeable(Widget shell) {
    if (!shell || !XtIsRealized(shell)) return;
    Display *d = XtDisplay(shell);
    Window w = XtWindow(shell);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) return;
    XSizeHints *hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    // The present hints are read first because setting them replaces the whole property; the
    // position or increments already given would be lost otherwise.
    XGetWMNormalHints(d, w, hints, &supplied);
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = attrs.width;
    hints->min_height = hints->max_height = attrs.height;
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
}

void csmSetupIcon(Widget shell) {
    if (!shell || ccData.logoPixmap == None) return;
    if (ClientSettings.useIconWindow) {
        // Once per shell: boxes are decorated each time they are shown.
        Window existing = None;
        XtVaGetValues(shell, XtNiconWindow, &existing, nullptr);
        if (existing != None) return;
        Display *d = XtDisplay(shell);
        Screen *s = XtScreen(shell);
        XSetWindowAttributes a;
        // The server paints the background pixmap itself, so the icon needs no expose handler. The
        // pixmap must have the screen's default depth, as the window does.
        a.background_pixmap = ccData.logoPixmap;
        Window icon = XCreateWindow(d, RootWindowOfScreen(s), 0, 0, ccData.logoWidth, ccData.logoHeight, 0,
                                    DefaultDepthOfScreen(s), InputOutput, DefaultVisualOfScreen(s), CWBackPixmap, &a);
        XtVaSetValues(shell, XtNiconWindow, icon, nullptr);
    } else {
        XtVaSetValues(shell, XtNiconPixmap, ccData.logoPixmap, nullptr);
    }
}

} // extern "C"
