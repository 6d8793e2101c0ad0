// Built-in palette images and the pixmaps made of them, with the process-wide
// colour cache that shares cells on writable colormaps. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// A palette image: palette[i] = {red, green, blue} in 0..255. The pixel data is
// run-length pairs (index, run 1..255), rows top to bottom, or one index byte
// per pixel; PPMCreateXInfo is told which.
struct PPMImage {
    uint32_t width;
    uint32_t height;
    uint32_t colourCount;
    const uint32_t (*palette)[3];
    const uint8_t *data;
    size_t dataLength;
};

// The images compiled into the program.
extern const PPMImage TitlePPM;      // 288 x 30: nine 32 x 30 tool icons
extern const PPMImage YraLogoPPM;    // 32 x 32: the logo
extern const PPMImage SplashPPM;     // 310 x 149: the splash window
extern const PPMImage CDMButtonsPPM; // 42 x 77: drive access states, 2 columns x 4 rows
extern const PPMImage ContextPPM;    // 32 x 32: the agent logon picture

struct XSCCache;
// One user of the colour cache: the references it holds, per cell.
struct XSCHandle;

// A pixmap made of an image. pixels[i] is the pixel used for palette entry i.
struct PPMXInfo {
    unsigned int width;
    unsigned int height;
    Pixmap pixmap;
    Colormap colormap;
    unsigned long *pixels;  // owned, colourCount entries
    uint32_t pixelCount;
    XSCHandle *cache;       // null when colours were allocated directly
    bool coloursAllocated;  // direct allocations to free on destroy
    int32_t transparentEntry; // the entry showing the caller's background, -1 none
};

// Makes a pixmap of image for drawable at depth. With transparent set, palette
// entry transparentIndex draws as background. Null when the pixmap cannot be
// made (E_MEMORY is reported when the X image cannot be created).
PPMXInfo *PPMCreateXInfo(const PPMImage *image, Display *display, int screen, Visual *visual, Colormap colormap,
                         Drawable drawable, int depth, bool transparent, unsigned long background,
                         uint32_t transparentIndex, bool runLength);
// Frees the colours, the cache reference, the pixmap and the record.
void PPMDestroyXInfo(PPMXInfo *info, Display *display);

// The shared colour cache: one per process, for one display, colormap and
// colormap size; opening it for another combination gives null. Each open is
// one user whose references are dropped by XSC_Close.
XSCHandle *XSC_Open(Display *display, Colormap colormap, int size);
// The pixel to use for the 16-bit colour->red, green, blue: a close cell,
// an exact new cell, or the nearest cell that can be shared.
unsigned long XSC_GetNearestColor(XSCHandle *handle, const XColor *colour);
void XSC_Close(XSCHandle *handle);

} // extern "C"

namespace qz::ui {

// Number of pixels the run-length data of image covers (for checks).
size_t RunLengthPixelCount(const PPMImage &image);
// Number of users of the colour cache and cells it holds a reference on.
int ColourCacheUsers();
int ColourCacheCellsHeld();
// The cache's clock in seconds; tests replace it to age the cached colours.
using CacheClock = double (*)();
void SetColourCacheClock(CacheClock clock);

} // namespace qz::ui
