/*
 * Shows a short help text beside a toolbar button once the pointer has rested there for half a
 * second. InitTT builds one shared popup and registers the buttons through InstallTT, which hangs
 * tipEvent on the button with its own entry. Entering a button makes its entry the owner and
 * starts the timer; showTip then fills, places and pops up the shared shell. Leaving the button, a
 * key or a click cancels this through popDown. DestroyTT needs the buttons to exist still, since
 * it removes their handlers.
 */
#include "ui/tooltips.h"

#include <Xm/Label.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TipEntry {
    Widget button;
    std::string text;
};

Widget g_tipShell = nullptr;
Widget g_tipLabel = nullptr;
// Held by pointer because event handlers and timers keep the entry's address, which must survive
// growth of the vector.
std::vector<TipEntry *> g_tips;
TipEntry *g_owner = nullptr;
XtIntervalId g_timer = 0;

// Paired by index with kButtonNames: the menu entry at i supplies the text for the button at i, so
// both lists must keep the same order and length.
const char *const kEntryNames[] = {"entryNew", "entryCopy", "entryDelete", "entryProp", "entryConn2", "yraUpFolderIcon"};
const char *const kButtonNames[] = {"yraNewIcon", "yracopyIcon", "yraDeleteIcon", "yraEditIcon", "yraConnectIcon",
                                    "yraUpFolderIcon"};

// The label text without its accelerator marker "(x)" and anything from "...".
std::string tipText(const char *label) {
    std::string s = label ? label : "";
    // Matches exactly one character between the brackets and cuts everything from there: "Copy
    // (C)..." becomes "Copy ", and the last loop drops the space. "(12)" would stay.
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == '(' && s[i + 2] == ')') {
            s.erase(i);
            break;
        }
    size_t dots = s.find("...");
    if (dots != std::string::npos) s.erase(dots);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void popDown() {
    if (g_timer) {
        XtRemoveTimeOut(g_timer);
        g_timer = 0;
    }
    if (g_tipShell) XtPopdown(g_tipShell);
}

void showTip(XtPointer closure, XtIntervalId *) {
    // Xt has already dropped a timer that fired, so the id is cleared lest popDown remove it
    // again.
    g_timer = 0;
    auto *tip = static_cast<TipEntry *>(closure);
    if (tip != g_owner || !g_tipShell) return;
    XmString xs = XmStringCreateLocalized(const_cast<char *>(tip->text.c_str()));
    XtVaSetValues(g_tipLabel, XmNlabelString, xs, nullptr);
    XmStringFree(xs);
    Dimension tw = 0, th = 0, bw = 0, bh = 0;
    // Realized before measuring, so that the label has its real size for the placement below.
    XtRealizeWidget(g_tipShell);
    XtVaGetValues(g_tipLabel, XmNwidth, &tw, XmNheight, &th, nullptr);
    XtVaGetValues(tip->button, XmNwidth, &bw, XmNheight, &bh, nullptr);
    Position bx = 0, by = 0;
    XtTranslateCoords(tip->button, 0, 0, &bx, &by);
    Screen *screen = XtScreen(tip->button);
    int sw = WidthOfScreen(screen), sh = HeightOfScreen(screen);
    // Root coordinates in order of preference. With bx = 1260, bw = 24, tw = 60 and a 1280-pixel
    // screen, the first place would end at 1332, so the second, from 1212 to 1272, is tried. If
    // none fits, no tip appears.
    const int candidates[7][2] = {
        {bx + bw / 2, by + bh + 2},        {bx + bw / 2 - tw, by + bh + 2}, // below
        {bx + bw / 2, by - th - 2},        {bx + bw / 2 - tw, by - th - 2}, // above
        {bx - tw - 2, by},                 {bx - tw - 2, by + bh - th},     // left
        {bx + bw + 2, by},                                                  // right
    };
    for (const auto &c : candidates) {
        if (c[0] >= 0 && c[1] >= 0 && c[0] + tw <= sw && c[1] + th <= sh) {
            XtVaSetValues(g_tipShell, XmNx, c[0], XmNy, c[1], nullptr);
            XtPopup(g_tipShell, XtGrabNone);
            return;
        }
    }
}

void tipEvent(Widget, XtPointer closure, XEvent *event, Boolean *) {
    auto *tip = static_cast<TipEntry *>(closure);
    if (event->type == EnterNotify) {
        popDown();
        g_owner = tip;
        g_timer = XtAppAddTimeOut(XtWidgetToApplicationContext(tip->button), 500, showTip, tip);
        return;
    }
    // A late leave event from a previous button must not cancel the tip of the button entered
    // since.
    if (event->type == LeaveNotify && tip != g_owner) return;
    popDown();
    g_owner = nullptr;
}

const char *labelResource(Widget shell, const char *name) {
    static char *value;
    value = nullptr;
    XtResource res = {const_cast<char *>("labelString"), const_cast<char *>("LabelString"), XmRString, sizeof(char *),
                      0, XmRString, const_cast<char *>("Unspecified Resource")};
    // Reads the resource as a plain string into value, as if a child called name existed. The text
    // is not the caller's to free, and without a setting it is "Unspecified Resource".
    XtGetSubresources(shell, &value, name, name, &res, 1, nullptr, 0);
    return value;
}

} // namespace

void InstallTT(Widget button, const char *text) {
    if (!button) return;
    auto *tip = new TipEntry{button, text ? text : ""};
    g_tips.push_back(tip);
    XtAddEventHandler(button, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                                  LeaveWindowMask,
                      False, tipEvent, tip);
}

void InitTT(Widget shell) {
    if (!g_tipShell) {
        g_tipShell = XtVaCreatePopupShell("TTshell", overrideShellWidgetClass, shell, nullptr);
        g_tipLabel = XtVaCreateManagedWidget("TThelp", xmLabelWidgetClass, g_tipShell, XmNbackground,
                                             0, nullptr);
        Pixel bg = 0, fg = 0;
        XrmValue from, to;
        const char *colours[2] = {"#ffffc0", "#000000"};
        Pixel *out[2] = {&bg, &fg};
        for (int i = 0; i < 2; ++i) {
            from.addr = const_cast<char *>(colours[i]);
            from.size = static_cast<unsigned>(std::strlen(colours[i]) + 1);
            to.addr = reinterpret_cast<XPointer>(out[i]);
            to.size = sizeof(Pixel);
            // The conversion needs an existing widget, hence the label's provisional background of
            // 0 until both colours are known.
            XtConvertAndStore(g_tipLabel, XmRString, &from, XmRPixel, &to);
        }
        XtVaSetValues(g_tipLabel, XmNbackground, bg, XmNforeground, fg, nullptr);
    }
    for (size_t i = 0; i < sizeof kButtonNames / sizeof kButtonNames[0]; ++i) {
        std::string path = std::string("*") + kButtonNames[i];
        Widget button = XtNameToWidget(shell, path.c_str());
        if (!button) continue;
        InstallTT(button, tipText(labelResource(shell, kEntryNames[i])).c_str());
    }
}

void DestroyTT(void) {
    // Cancels a pending timer first, as showTip would otherwise receive an entry deleted below.
    popDown();
    g_owner = nullptr;
    for (TipEntry *t : g_tips) {
        if (t->button) XtRemoveEventHandler(t->button, XtAllEvents, True, tipEvent, t);
        delete t;
    }
    g_tips.clear();
}
