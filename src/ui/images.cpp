/*
 * Turns palette images into server pixmaps and shares colour cells between them where the colormap
 * is writable. PPMCreateXInfo finds a pixel for each palette entry, expands the index data into a
 * client-side image and copies that to a pixmap; PPMDestroyXInfo gives back what the record holds.
 * On writable visuals the pixels come through XSC_Open and XSC_GetNearestColor, whose users work
 * on the single cache in g_cache. That cache keeps one server reference per cell in use and counts
 * its own users on top, so a cell goes back to the server when the last of them closes.
 */
#include "ui/images.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "common/error_codes.h"
#include "platform/report.h"

namespace {

double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

qz::ui::CacheClock g_clock = MonotonicSeconds;

constexpr double kRereadSeconds = 10;
// Tested only during a re-read, so clearing waits for the first lookup that finds both ages
// exceeded.
constexpr double kClearUnusableSeconds = 120;
// In the squared units of Distance: 11 steps of red out of 255 give 121 and count as close, 12
// give 144 and do not.
constexpr double kCloseEnough = 128;

} // namespace

// refs[i] counts the handles that hold cell i, and the server sees one reference from the cache
// while that count is above zero. cells, refs and unusable all have size entries and are indexed
// by pixel value.
struct XSCCache {
    Display *display = nullptr;
    Colormap colormap = None;
    int size = 0;
    std::vector<XColor> cells;
    // A wide count: many users may share a popular colour.
    std::vector<int> refs;
    std::vector<bool> unusable;
    double readAt = 0;
    double clearedAt = 0;
    int users = 0;
    // Set after a failed allocation so that later lookups do not ask a full colormap for exact
    // colours again; the next re-read resets it.
    bool allocFailed = false;
};

// One flag per cell, so a handle counts at most once on a cell however often it asks for that
// colour.
struct XSCHandle {
    std::vector<bool> holds;
};

namespace {

XSCCache *g_cache = nullptr;

// XQueryColors looks up the cell named by each pixel member and fills in the colour, so every
// entry must carry its own index first.
void ReadCells(XSCCache *c) {
    for (int i = 0; i < c->size; ++i) {
        c->cells[i].pixel = static_cast<unsigned long>(i);
        c->cells[i].flags = DoRed | DoGreen | DoBlue;
    }
    XQueryColors(c->display, c->colormap, c->cells.data(), c->size);
    c->readAt = g_clock();
}

double Distance(const XColor &a, const XColor &b) {
    double dr = double(a.red >> 8) - double(b.red >> 8);
    double dg = 1.25 * (double(a.green >> 8) - double(b.green >> 8));
    double db = double(a.blue >> 8) - double(b.blue >> 8);
    return dr * dr + dg * dg + db * db;
}

// Counts one reference of this user on pixel, which the server has just
// allocated for us: a second server reference for the same user is dropped.
void CountAllocated(XSCCache *c, XSCHandle *h, unsigned long pixel) {
    if (pixel >= static_cast<unsigned long>(c->size)) return;
    if (h->holds[pixel]) {
        XFreeColors(c->display, c->colormap, &pixel, 1, 0);
        return;
    }
    if (c->refs[pixel] > 0) {
        // The cache already holds the server's reference for this cell.
        XFreeColors(c->display, c->colormap, &pixel, 1, 0);
    }
    h->holds[pixel] = true;
    ++c->refs[pixel];
}

unsigned long Luminant(Display *d, int screen, const uint32_t rgb[3]) {
    unsigned lum = (rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100;
    return lum >= 128 ? WhitePixel(d, screen) : BlackPixel(d, screen);
}

bool WritableClass(const Visual *v) {
    int cls = v->c_class;
    return cls == GrayScale || cls == PseudoColor || cls == DirectColor;
}

// 257 maps 0..255 exactly onto 0..65535, since 255 * 257 = 65535; the clamp keeps a larger palette
// value from wrapping in the 16-bit field.
XColor ColourOf(const uint32_t rgb[3]) {
    XColor c{};
    c.red = static_cast<unsigned short>(std::min<uint32_t>(rgb[0], 255) * 257);
    c.green = static_cast<unsigned short>(std::min<uint32_t>(rgb[1], 255) * 257);
    c.blue = static_cast<unsigned short>(std::min<uint32_t>(rgb[2], 255) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    return c;
}

} // namespace

extern "C" {

XSCHandle *XSC_Open(Display *display, Colormap colormap, int size) {
    if (!display || size <= 0) return nullptr;
    if (g_cache) {
        if (g_cache->display != display || g_cache->colormap != colormap || g_cache->size != size) return nullptr;
    } else {
        g_cache = new XSCCache;
        g_cache->display = display;
        g_cache->colormap = colormap;
        g_cache->size = size;
        g_cache->cells.resize(size);
        g_cache->refs.assign(size, 0);
        g_cache->unusable.assign(size, false);
        ReadCells(g_cache);
        g_cache->clearedAt = g_cache->readAt;
    }
    ++g_cache->users;
    auto *h = new XSCHandle;
    h->holds.assign(size, false);
    return h;
}

// A pixel counted in the table is held through the handle until XSC_Close, so callers must not
// free it themselves.
unsigned long XSC_GetNearestColor(XSCHandle *h, const XColor *colour) {
    XSCCache *c = g_cache;
    if (!c || !h || !colour) return 0;
    double now = g_clock();
    if (now - c->readAt > kRereadSeconds) {
        ReadCells(c);
        c->allocFailed = false;
        if (now - c->clearedAt > kClearUnusableSeconds) {
            std::fill(c->unusable.begin(), c->unusable.end(), false);
            c->clearedAt = now;
        }
    }
    // Each pass either returns or marks one more cell unusable, so the loop ends at the latest
    // when no cell is left and the black pixel is returned.
    for (;;) {
        int best = -1;
        double bestDistance = std::numeric_limits<double>::max();
        for (int i = 0; i < c->size; ++i) {
            if (c->unusable[i]) continue;
            double d = Distance(*colour, c->cells[i]);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d < kCloseEnough) break;
            }
        }
        if (bestDistance >= kCloseEnough && !c->allocFailed) {
            XColor exact = *colour;
            exact.flags = DoRed | DoGreen | DoBlue;
            if (XAllocColor(c->display, c->colormap, &exact)) {
                CountAllocated(c, h, exact.pixel);
                if (exact.pixel < static_cast<unsigned long>(c->size)) {
                    // XAllocColor hands back the colour the hardware really shows, so the table is
                    // right for this cell without waiting for a re-read.
                    c->cells[exact.pixel].red = exact.red;
                    c->cells[exact.pixel].green = exact.green;
                    c->cells[exact.pixel].blue = exact.blue;
                }
                return exact.pixel;
            }
            c->allocFailed = true;
        }
        if (best < 0) return BlackPixel(c->display, DefaultScreen(c->display));
        // The cache already has the server's reference on this cell, which keeps its colour fixed,
        // so another user needs only a count.
        if (c->refs[best] > 0) {
            if (!h->holds[best]) {
                h->holds[best] = true;
                ++c->refs[best];
            }
            return static_cast<unsigned long>(best);
        }
        // Nobody holds it yet: a read-only allocation of its colour shares it.
        XColor shared = c->cells[best];
        shared.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(c->display, c->colormap, &shared)) {
            CountAllocated(c, h, shared.pixel);
            return shared.pixel;
        }
        // Skipping this cell lets the next pass settle for the next nearest, and allocFailed keeps
        // that pass from repeating the exact request.
        c->unusable[best] = true;
        c->allocFailed = true;
    }
}

void XSC_Close(XSCHandle *h) {
    XSCCache *c = g_cache;
    if (!h) return;
    if (c && static_cast<int>(h->holds.size()) == c->size) {
        for (int i = 0; i < c->size; ++i) {
            if (!h->holds[i]) continue;
            if (--c->refs[i] == 0) {
                unsigned long pixel = static_cast<unsigned long>(i);
                XFreeColors(c->display, c->colormap, &pixel, 1, 0);
            }
        }
        if (--c->users == 0) {
            delete c;
            g_cache = nullptr;
        }
    }
    delete h;
}

PPMXInfo *PPMCreateXInfo(const PPMImage *image, Display *display, int screen, Visual *visual, Colormap colormap,
                         Drawable drawable, int depth, bool transparent, unsigned long background,
                         uint32_t transparentIndex, bool runLength) {
    if (!image || !display || !visual || image->width == 0 || image->height == 0 || image->colourCount == 0)
        return nullptr;
    auto *info = static_cast<PPMXInfo *>(std::calloc(1, sizeof(PPMXInfo)));
    if (!info) return nullptr;
    info->width = image->width;
    info->height = image->height;
    info->colormap = colormap;
    info->pixelCount = image->colourCount;
    info->pixels = static_cast<unsigned long *>(std::calloc(image->colourCount, sizeof(unsigned long)));
    if (!info->pixels) {
        std::free(info);
        return nullptr;
    }

    // Null from XSC_Open is not an error here: the cache may be serving another colormap, and the
    // direct allocation below takes over.
    if (WritableClass(visual)) info->cache = XSC_Open(display, colormap, visual->map_entries);
    if (info->cache) {
        for (uint32_t i = 0; i < image->colourCount; ++i) {
            XColor want = ColourOf(image->palette[i]);
            info->pixels[i] = XSC_GetNearestColor(info->cache, &want);
        }
    } else {
        uint32_t done = 0;
        for (; done < image->colourCount; ++done) {
            XColor want = ColourOf(image->palette[done]);
            if (!XAllocColor(display, colormap, &want)) break;
            info->pixels[done] = want.pixel;
        }
        if (done == image->colourCount) {
            info->coloursAllocated = true;
        } else {
            // All or nothing: a half-allocated palette is given back and every entry falls to
            // black or white, so coloursAllocated stays false and destroy frees no colours.
            if (done) XFreeColors(display, colormap, info->pixels, int(done), 0);
            for (uint32_t i = 0; i < image->colourCount; ++i)
                info->pixels[i] = Luminant(display, screen, image->palette[i]);
        }
    }
    // The zero left by calloc would name palette entry 0 as the transparent one.
    info->transparentEntry = -1;
    if (transparent && transparentIndex < image->colourCount) {
        // The background is the caller's pixel, not ours to free.
        if (info->coloursAllocated) XFreeColors(display, colormap, &info->pixels[transparentIndex], 1, 0);
        info->pixels[transparentIndex] = background;
        info->transparentEntry = int32_t(transparentIndex);
    }

    XImage *xi = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, image->width, image->height,
                              32, 0);
    if (xi) {
        // XCreateImage works out bytes_per_line from the width and the 32-bit padding, so the
        // buffer can be sized only now. XDestroyImage frees it, which requires memory from the C
        // allocator.
        xi->data = static_cast<char *>(std::calloc(size_t(xi->bytes_per_line) * image->height, 1));
        if (!xi->data) {
            XDestroyImage(xi);
            xi = nullptr;
        }
    }
    if (!xi) {
        host_error(E_MEMORY, REPORT_OK, nullptr, nullptr);
        PPMDestroyXInfo(info, display);
        return nullptr;
    }
    // Indexes past the palette (outside input for agent icons) draw as the
    // first entry; runs past the end are cut.
    auto pixelOf = [&](uint8_t index) {
        return index < image->colourCount ? info->pixels[index] : info->pixels[0];
    };
    const size_t total = size_t(image->width) * image->height;
    // Counts pixels row by row, so a run may cross a row's end: in an image 32 wide, pixel 40
    // lands at x 8, y 1.
    size_t at = 0;
    auto put = [&](unsigned long pixel) {
        XPutPixel(xi, int(at % image->width), int(at / image->width), pixel);
        ++at;
    };
    if (runLength) {
        for (size_t i = 0; i + 1 < image->dataLength && at < total; i += 2) {
            unsigned long pixel = pixelOf(image->data[i]);
            for (unsigned n = image->data[i + 1]; n > 0 && at < total; --n) put(pixel);
        }
    } else {
        for (size_t i = 0; i < image->dataLength && at < total; ++i) put(pixelOf(image->data[i]));
    }
    while (at < total) put(pixelOf(0));

    info->pixmap = XCreatePixmap(display, drawable, image->width, image->height, unsigned(depth));
    GC gc = XCreateGC(display, info->pixmap, 0, nullptr);
    XPutImage(display, info->pixmap, gc, xi, 0, 0, 0, 0, image->width, image->height);
    XFreeGC(display, gc);
    XDestroyImage(xi);
    return info;
}

void PPMDestroyXInfo(PPMXInfo *info, Display *display) {
    if (!info) return;
    if (info->coloursAllocated && info->pixels && display) {
        // The transparent entry is left out because its own pixel was freed at creation and its
        // slot now holds the caller's background.
        std::vector<unsigned long> own;
        for (uint32_t i = 0; i < info->pixelCount; ++i)
            if (int32_t(i) != info->transparentEntry) own.push_back(info->pixels[i]);
        if (!own.empty()) XFreeColors(display, info->colormap, own.data(), int(own.size()), 0);
    }
    if (info->cache) XSC_Close(info->cache);
    if (info->pixmap && display) XFreePixmap(display, info->pixmap);
    std::free(info->pixels);
    std::free(info);
}

} // extern "C"

namespace qz::ui {

// Adds up what the data claims, without the cut at width times height that PPMCreateXInfo applies,
// so a mismatch shows.
size_t RunLengthPixelCount(const PPMImage &image) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < image.dataLength; i += 2) n += image.data[i + 1];
    return n;
}

int ColourCacheUsers() { return g_cache ? g_cache->users : 0; }

int ColourCacheCellsHeld() {
    if (!g_cache) return 0;
    return int(std::count_if(g_cache->refs.begin(), g_cache->refs.end(), [](int r) { return r > 0; }));
}

// Null restores the real clock. An open cache keeps the times it has already stored, which were
// taken from the previous clock.
void SetColourCacheClock(CacheClock clock) { g_clock = clock ? clock : MonotonicSeconds; }

} // namespace qz::ui
