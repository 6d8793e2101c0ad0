/*
 * Shows the current agent folder in the main window, turns icon text into pixmaps and asks for a
 * server address. Icon requests go through a decoder and then a cache kept for the whole run, so a
 * repeated text and background costs one lookup. The address prompt is built on first use and
 * reused; its callbacks only set flags, which end the modal loop that LMAAskServerURL runs. The
 * list and menu calls do nothing until the main window is built.
 */
#include "ui/agent_view_ui.h"

#include "model/client_settings.h"
#include "model/connection_list.h"
#include "ui/main_window.h"
#include "ui/main_window_internal.h"
#include "ui/modal_loop.h"
#include "ui/window_records.h"

#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace qz::ui::mainwin;

namespace {

void ShowWidget(Widget w, bool on) {
    if (!w) return;
    if (on)
        XtManageChild(w);
    else
        XtUnmanageChild(w);
}

// The widget keeps its own copy of the label string, so the local one is freed straight after it
// is set.
void SetLabelText(Widget w, const char *text) {
    XmString xs = XmStringCreateLocalized(const_cast<char *>(text));
    XtVaSetValues(w, XmNlabelString, xs, nullptr);
    XmStringFree(xs);
}

// ---- icons

constexpr unsigned char kPalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// Pixmaps are keyed by icon text plus background pixel and stay for the run. The default picture
// is held apart from the map, with the background it was drawn for.
struct IconCache {
    Display *display = nullptr;
    unsigned long colours[16] = {};
    bool coloursMade = false;
    std::unordered_map<std::string, Pixmap> pictures;
    Pixmap fallback = None;
    Pixel fallbackBackground = 0;
};
IconCache g_icons;

// Runs once, on the screen of the first widget given. It must come before MakePicture, which reads
// the pixel values stored here.
void MakeColours(Widget w) {
    if (g_icons.coloursMade) return;
    Display *dpy = XtDisplay(w);
    Colormap cmap = DefaultColormapOfScreen(XtScreen(w));
    for (int i = 0; i < 16; ++i) {
        XColor c{};
        // Multiplying by 257 spreads 8 bits over X's 16-bit range: 255 becomes 65535 and 128
        // becomes 32896.
        c.red = static_cast<unsigned short>(kPalette[i][0] * 257);
        c.green = static_cast<unsigned short>(kPalette[i][1] * 257);
        c.blue = static_cast<unsigned short>(kPalette[i][2] * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        // When the colormap is full, indexes 0 to 7 fall back to black and 8 to 15 to white, so a
        // picture keeps some contrast.
        g_icons.colours[i] = XAllocColor(dpy, cmap, &c) ? c.pixel : (i < 8 ? BlackPixelOfScreen(XtScreen(w))
                                                                            : WhitePixelOfScreen(XtScreen(w)));
    }
    g_icons.display = dpy;
    g_icons.coloursMade = true;
}

Pixmap MakePicture(Widget w, const unsigned char pixels[1024], Pixel background) {
    Display *dpy = XtDisplay(w);
    const int depth = DefaultDepthOfScreen(XtScreen(w));
    Pixmap pm = XCreatePixmap(dpy, RootWindowOfScreen(XtScreen(w)), 32, 32, static_cast<unsigned>(depth));
    XImage *img = XCreateImage(dpy, DefaultVisualOfScreen(XtScreen(w)), static_cast<unsigned>(depth), ZPixmap, 0,
                               nullptr, 32, 32, 32, 0);
    if (!img) return pm;
    // XDestroyImage frees this buffer along with the image, so it must come from the malloc
    // family. Its size uses bytes_per_line, which Xlib worked out from the zero passed above.
    img->data = static_cast<char *>(std::calloc(static_cast<size_t>(img->bytes_per_line) * 32, 1));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            unsigned char p = pixels[y * 32 + x];
            XPutPixel(img, x, y, p >= 16 ? background : g_icons.colours[p]);
        }
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, 32, 32);
    XFreeGC(dpy, gc);
    XDestroyImage(img);
    return pm;
}

// The default picture: a small window with a title bar.
void DefaultPixels(unsigned char pixels[1024]) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            unsigned char p = 16;
            if (x >= 3 && x <= 28 && y >= 5 && y <= 26) {
                const bool edge = x == 3 || x == 28 || y == 5 || y == 26;
                // For example (3, 10) is on the edge and gets 0, black; (10, 8) is in the title
                // bar and gets 4, dark blue; (10, 15) gets 15, white; (0, 0) lies outside and
                // stays 16, transparent.
                p = edge ? 0 : y <= 10 ? 4 : 15;
            }
            pixels[y * 32 + x] = p;
        }
}

// ---- the server address form

struct ServerPrompt {
    Widget shell = nullptr, box = nullptr, text = nullptr;
    bool done = false, accepted = false;
};
ServerPrompt g_prompt;

void PromptOkCB(Widget, XtPointer, XtPointer) {
    g_prompt.accepted = true;
    g_prompt.done = true;
}
void PromptCancelCB(Widget, XtPointer, XtPointer) {
    g_prompt.accepted = false;
    g_prompt.done = true;
}

// Without the main dialog's shell nothing is made and box stays null, which LMAAskServerURL checks
// for.
void BuildPrompt() {
    if (g_prompt.box || !yraDialog || !yraDialog->shell) return;
    Widget parent = yraDialog->shell;
    // XmDO_NOTHING keeps Motif from acting on a window manager close by itself; the close handler
    // registered below turns it into a Cancel, so the modal loop still ends.
    g_prompt.shell = XtVaCreatePopupShell("lmaServerURLShell", xmDialogShellWidgetClass, parent, XmNdeleteResponse,
                                          XmDO_NOTHING, nullptr);
    // With XmNautoUnmanage off, the buttons leave the box up, and LMAAskServerURL takes it down
    // after its loop.
    g_prompt.box = XtVaCreateWidget("lmaServerURLForm", xmMessageBoxWidgetClass, g_prompt.shell, XmNdialogType,
                                    XmDIALOG_QUESTION, XmNautoUnmanage, False, nullptr);
    XtUnmanageChild(XmMessageBoxGetChild(g_prompt.box, XmDIALOG_HELP_BUTTON));
    g_prompt.text = XtVaCreateManagedWidget("newServerURLTxtFld", xmTextFieldWidgetClass, g_prompt.box, XmNcolumns,
                                            40, XmNmaxLength, 1000, nullptr);
    XtAddCallback(g_prompt.box, XmNokCallback, PromptOkCB, nullptr);
    XtAddCallback(g_prompt.box, XmNcancelCallback, PromptCancelCB, nullptr);
    XtAddCallback(g_prompt.text, XmNactivateCallback, PromptOkCB, nullptr);
    RegisterCloseHandler(g_prompt.shell, PromptCancelCB, nullptr);
}

} // namespace

// The pixel characters are all checked before anything is written, so pixels is untouched when the
// answer is false. strnlen stops at 1280, so longer text is accepted and its tail ignored.
bool DecodeAgentIcon(const char *text, unsigned char pixels[1024]) {
    if (!text || strnlen(text, 1280) < 1280) return false;
    for (int i = 0; i < 1024; ++i) {
        const char c = text[256 + i];
        if (c < 'A' || c > 'P') return false;
    }
    for (int i = 0; i < 1024; ++i) {
        // One mask character covers four pixels, leftmost in the highest bit. 'A' is 65, which
        // gives 64 and a mask of 0, all opaque; 'B' gives 1, so only the fourth pixel is
        // transparent; 'P' gives 15, all four.
        const unsigned mask = (static_cast<unsigned char>(text[i / 4]) - 1u) & 0xFu;
        const bool transparent = (mask >> (3 - i % 4)) & 1u;
        pixels[i] = transparent ? 16 : static_cast<unsigned char>(text[256 + i] - 'A');
    }
    return true;
}

extern "C" {

Pixmap AgentIconPixmap(Widget button, const char *text) {
    if (!button) return None;
    MakeColours(button);
    Pixel background = 0;
    XtVaGetValues(button, XmNbackground, &background, nullptr);
    unsigned char pixels[1024];
    if (!DecodeAgentIcon(text, pixels)) {
        if (g_icons.fallback == None || g_icons.fallbackBackground != background) {
            DefaultPixels(pixels);
            if (g_icons.fallback != None) XFreePixmap(XtDisplay(button), g_icons.fallback);
            g_icons.fallback = MakePicture(button, pixels, background);
            g_icons.fallbackBackground = background;
        }
        return g_icons.fallback;
    }
    // The text part has a fixed length, so the raw background bytes after it can't be confused
    // with it, and zero bytes among them are kept because the length is explicit.
    std::string key(text, 1280);
    key.append(reinterpret_cast<const char *>(&background), sizeof background);
    auto it = g_icons.pictures.find(key);
    if (it != g_icons.pictures.end()) return it->second;
    Pixmap pm = MakePicture(button, pixels, background);
    g_icons.pictures.emplace(std::move(key), pm);
    return pm;
}

int AgentIconPixmapCount(void) { return static_cast<int>(g_icons.pictures.size()); }

void LMAShowAgentList(const char *folder) {
    if (!Built() || !MainAgentViewShown()) return;
    YraDialog *r = R();
    const bool bar = folder && std::strcmp(folder, "/") != 0;
    if (bar) SetLabelText(r->yraLMAFolder, folder);
    ShowWidget(r->folderForm, bar);
    // The list headings hang from the folder bar when it is shown and from the toolbar otherwise,
    // so no gap is left when the bar is hidden.
    Widget above = bar ? r->folderForm : r->toolbarForm;
    XtVaSetValues(r->listDescLabel, XmNtopWidget, above, nullptr);
    XtVaSetValues(r->listServLabel, XmNtopWidget, above, nullptr);
    // A folder opens at its first entry.
    static std::string shownFolder;
    // A refresh of the same folder keeps the selected entry; a different folder, or a null one,
    // goes back to 1.
    if (!folder || shownFolder != folder) r->selectedAgentItem = 1;
    shownFolder = folder ? folder : "";
    ShowList(lmalistHead);
    SensitiveMenus();
}

void LMASessionMenus(bool logoff, bool disconnect, bool reconnect) {
    if (!Built()) return;
    XtSetSensitive(R()->entryLogoffLMA, logoff);
    XtSetSensitive(R()->entryDisconnectLMA, disconnect);
    XtSetSensitive(R()->entryReconnectLMA, reconnect);
}

// The output is emptied before any early return, so a usable buffer always holds a terminated
// string. An empty entry confirmed with OK also answers false, and a long one is cut to size - 1
// characters.
bool LMAAskServerURL(char *out, int size) {
    if (out && size > 0) out[0] = '\0';
    BuildPrompt();
    if (!g_prompt.box || !out || size <= 0) return false;
    // The prompt outlives each call, so flags left from the last answer would end the loop at
    // once. The field is not cleared here, so the text typed last time is still in it.
    g_prompt.done = false;
    g_prompt.accepted = false;
    XDialogEventLoop(g_prompt.box, &g_prompt.done, nullptr, false);
    XtUnmanageChild(g_prompt.box);
    if (!g_prompt.accepted) return false;
    char *typed = XmTextFieldGetString(g_prompt.text);
    std::snprintf(out, static_cast<size_t>(size), "%s", typed ? typed : "");
    XtFree(typed);
    return out[0] != '\0';
}

} // extern "C"
