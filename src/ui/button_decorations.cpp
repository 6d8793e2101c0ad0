// The pictures the windows wear: toolbar icons cut from the tool strip, the
// logo, the drive access states. Made once; they live for the whole run.
#include "ui/main_window.h"
#include "ui/window_records.h"

#include <Xm/Xm.h>

#include <array>
#include <vector>

#include "conncenter/cc_state.h"
#include "ui/images.h"

// Both stay None until CSMGlorifyButtons cuts the strip; afterwards they share its cells 7 and 8.
Pixmap pxUpFolder = None;
Pixmap pxDownFolder = None;

namespace {

// The tool strip is one row of this many equal cells, and the count sets the width of each cut.
constexpr int kToolCount = 9;

// Indexed by column, then state. The [0][0] entry also tells LoadCDMButtonDecorations whether the
// cells have been made.
Pixmap g_cdm[2][3] = {{None, None, None}, {None, None, None}};
// The pictures the cells are cut from keep their colours for the whole run.
PPMXInfo *g_strip = nullptr;
PPMXInfo *g_greyStrip = nullptr;
PPMXInfo *g_cdmAll = nullptr;
PPMXInfo *g_logo = nullptr;

struct Target {
    Display *display;
    int screen;
    Visual *visual;
    Colormap colormap;
    Window root;
    int depth;
};

Target TargetOf(Widget w) {
    Display *d = XtDisplay(w);
    int screen = XScreenNumberOfScreen(XtScreen(w));
    return {d, screen, DefaultVisual(d, screen), DefaultColormap(d, screen), RootWindow(d, screen),
            DefaultDepth(d, screen)};
}

PPMXInfo *Make(const PPMImage &image, const Target &t, bool transparent, unsigned long background) {
    return PPMCreateXInfo(&image, t.display, t.screen, t.visual, t.colormap, t.root, t.depth, transparent,
                          background, 0, true);
}

// Cells of w x h cut from a pixmap.
Pixmap Cut(const Target &t, Pixmap from, int x, int y, unsigned w, unsigned h) {
    Pixmap p = XCreatePixmap(t.display, t.root, w, h, unsigned(t.depth));
    GC gc = XCreateGC(t.display, p, 0, nullptr);
    XCopyArea(t.display, from, p, gc, x, y, w, h, 0, 0);
    XFreeGC(t.display, gc);
    return p;
}

// The same strip with every colour faded towards the background: how a tool
// that cannot be used looks.
struct Faded {
    // image.palette points into this vector, so a copied Faded would still refer to the original's
    // colours; moving one keeps the buffer and is fine.
    std::vector<std::array<uint32_t, 3>> palette;
    PPMImage image;
};

Faded Fade(const PPMImage &src) {
    Faded f;
    for (uint32_t i = 0; i < src.colourCount; ++i) {
        // The weights add up to 100, so grey stays in the range of the source. Pure red, 255,
        // gives 76, and the blend with 200 below gives (76 + 400) / 3 = 158; black ends at 133 and
        // white at 218.
        uint32_t grey = (src.palette[i][0] * 30 + src.palette[i][1] * 59 + src.palette[i][2] * 11) / 100;
        uint32_t v = (grey + 2 * 200) / 3;
        f.palette.push_back({v, v, v});
    }
    f.image = src;
    // Set only after the loop, because push_back may move the buffer. The rest of the image is a
    // plain copy of src.
    f.image.palette = reinterpret_cast<const uint32_t(*)[3]>(f.palette.data());
    return f;
}

// Motif switches between the two pixmaps as the widget's sensitivity changes, so nothing has to be
// redrawn when a tool is disabled. The label type must be XmPIXMAP for either to show.
void SetPicture(Widget w, Pixmap normal, Pixmap insensitive) {
    if (!w) return;
    XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, normal, XmNlabelInsensitivePixmap, insensitive,
                  nullptr);
}

} // namespace

extern "C" {

// If the picture can't be made, logoPixmap stays None and the next call tries again.
void CreateCSMXResources(Widget shell) {
    if (!shell || ccData.logoPixmap != None) return;
    Target t = TargetOf(shell);
    PPMXInfo *logo = g_logo = Make(YraLogoPPM, t, false, 0);
    if (!logo) return;
    ccData.logoPixmap = logo->pixmap;
    ccData.logoWidth = logo->width;
    ccData.logoHeight = logo->height;
}

// Needs the toolbar widgets to exist, and CreateCSMXResources to have run first if the logo is to
// appear. The strip is made against the background of the first tool icon, and a second call after
// success changes nothing.
void CSMGlorifyButtons(void) {
    YraDialog *r = yraDialog;
    if (!r || !r->yraNewIcon) return;
    Target t = TargetOf(r->yraNewIcon);
    Pixel background = 0;
    XtVaGetValues(r->yraNewIcon, XmNbackground, &background, nullptr);
    if (g_strip) return;
    PPMXInfo *strip = g_strip = Make(TitlePPM, t, true, background);
    Faded faded = Fade(TitlePPM);
    PPMXInfo *grey = g_greyStrip = Make(faded.image, t, true, background);
    if (!strip) return;
    // A strip 216 pixels wide would give cells of 24, with cell 7 starting at x = 168.
    unsigned w = strip->width / kToolCount, h = strip->height;
    Pixmap normal[kToolCount], dim[kToolCount];
    for (int i = 0; i < kToolCount; ++i) {
        normal[i] = Cut(t, strip->pixmap, int(w) * i, 0, w, h);
        // Without the grey strip a disabled tool reuses the normal cell, so the two arrays may
        // hold the same pixmap.
        dim[i] = grey ? Cut(t, grey->pixmap, int(w) * i, 0, w, h) : normal[i];
    }
    Widget tools[] = {r->yraNewIcon, r->yracopyIcon, r->yraDeleteIcon, r->yraEditIcon, r->yraConnectIcon};
    for (int i = 0; i < 5; ++i) SetPicture(tools[i], normal[i], dim[i]);
    SetPicture(r->yraUpFolderIcon, normal[7], dim[7]);
    pxUpFolder = normal[7];
    pxDownFolder = normal[8];
    if (ccData.logoPixmap != None && r->yraLogoIcon)
        XtVaSetValues(r->yraLogoIcon, XmNbackgroundPixmap, ccData.logoPixmap, nullptr);
    SensitiveMenus();
}

void LoadCDMButtonDecorations(void) {
    if (!yraDialog || !yraDialog->shell || g_cdm[0][0] != None) return;
    Target t = TargetOf(yraDialog->shell);
    PPMXInfo *all = g_cdmAll = Make(CDMButtonsPPM, t, false, 0);
    if (!all) return;
    unsigned w = all->width / 2, h = all->height / 4;
    // The sheet has two columns and four rows, but state 2 comes from row 3 and row 2 is skipped.
    // Column 1 in state 2 is therefore cut at x = w, y = 3h.
    const int rowOfState[3] = {0, 1, 3};
    for (int column = 0; column < 2; ++column)
        for (int state = 0; state < 3; ++state)
            g_cdm[column][state] = Cut(t, all->pixmap, int(w) * column, int(h) * rowOfState[state], w, h);
}

// Gives None for an index out of range, and also for valid ones until LoadCDMButtonDecorations has
// succeeded.
Pixmap CDMButtonPixmap(int column, int state) {
    if (column < 0 || column > 1 || state < 0 || state > 2) return None;
    return g_cdm[column][state];
}

} // extern "C"
