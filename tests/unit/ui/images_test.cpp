// The built-in images and the colour cache against real X servers: one Xvfb
// per depth (24 TrueColor, 16 TrueColor, 8 PseudoColor).
#include <gtest/gtest.h>

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/xvfb_server.h"
#include "ui/images.h"

namespace {

// The shared private Xvfb at one depth.
class Server {
  public:
    explicit Server(int depth) : x_(("320x240x" + std::to_string(depth)).c_str()) {}
    Display *Open() const { return x_.display().empty() ? nullptr : XOpenDisplay(x_.display().c_str()); }

  private:
    qztest::XvfbServer x_;
};

// The palette index of every pixel, decoded here independently.
std::vector<uint8_t> Indexes(const PPMImage &img) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < img.dataLength; i += 2) out.insert(out.end(), img.data[i + 1], img.data[i]);
    return out;
}

struct Rgb {
    int r, g, b;
};

Rgb ColourAt(Display *d, Colormap cmap, XImage *xi, int x, int y) {
    XColor c{};
    c.pixel = XGetPixel(xi, x, y);
    XQueryColor(d, cmap, &c);
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
}

PPMXInfo *Make(Display *d, const PPMImage &img, Colormap cmap, bool transparent = false, unsigned long bg = 0) {
    int s = DefaultScreen(d);
    return PPMCreateXInfo(&img, d, s, DefaultVisual(d, s), cmap, RootWindow(d, s), DefaultDepth(d, s), transparent,
                          bg, 0, true);
}

// Every pixel of the pixmap shows its palette colour within tolerance.
void ExpectPicture(Display *d, const PPMImage &img, PPMXInfo *info, int tolerance) {
    XImage *xi = XGetImage(d, info->pixmap, 0, 0, img.width, img.height, AllPlanes, ZPixmap);
    ASSERT_NE(xi, nullptr);
    std::vector<uint8_t> idx = Indexes(img);
    int worst = 0;
    // Query each distinct pixel once: XQueryColor per pixel is slow.
    std::vector<std::pair<unsigned long, Rgb>> seen;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            unsigned long p = XGetPixel(xi, int(x), int(y));
            Rgb got{};
            bool known = false;
            for (auto &[pixel, rgb] : seen)
                if (pixel == p) {
                    got = rgb;
                    known = true;
                    break;
                }
            if (!known) {
                got = ColourAt(d, info->colormap, xi, int(x), int(y));
                seen.push_back({p, got});
            }
            const uint32_t *want = img.palette[idx[y * img.width + x]];
            worst = std::max({worst, std::abs(got.r - int(want[0])), std::abs(got.g - int(want[1])),
                              std::abs(got.b - int(want[2]))});
        }
    XDestroyImage(xi);
    EXPECT_LE(worst, tolerance);
}

TEST(BuiltInImages, SizesColoursAndRunsAsTheProgramUsesThem) {
    struct Case {
        const PPMImage *img;
        uint32_t w, h, colours;
    } cases[] = {{&TitlePPM, 288, 30, 11},
                 {&YraLogoPPM, 32, 32, 108},
                 {&SplashPPM, 310, 149, 36},
                 {&CDMButtonsPPM, 42, 77, 8},
                 {&ContextPPM, 32, 32, 4}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.img->width, c.w);
        EXPECT_EQ(c.img->height, c.h);
        EXPECT_EQ(c.img->colourCount, c.colours);
        EXPECT_EQ(c.img->dataLength % 2, 0u);
        EXPECT_EQ(qz::ui::RunLengthPixelCount(*c.img), size_t(c.w) * c.h);
        for (size_t i = 0; i + 1 < c.img->dataLength; i += 2) {
            ASSERT_LT(c.img->data[i], c.colours) << "index past the palette at byte " << i;
            ASSERT_GE(c.img->data[i + 1], 1) << "empty run at byte " << i;
        }
        for (uint32_t i = 0; i < c.colours; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_LE(c.img->palette[i][k], 255u);
    }
    // The tool strip holds seven drawn icons; the two unused slots are blank.
    std::vector<uint8_t> idx = Indexes(TitlePPM);
    for (int icon = 0; icon < 9; ++icon) {
        int inked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 32; ++x) inked += idx[size_t(y) * 288 + icon * 32 + x] != 0;
        if (icon == 5 || icon == 6)
            EXPECT_EQ(inked, 0) << icon;
        else
            EXPECT_GT(inked, 100) << icon;
    }
}

class Depth : public ::testing::TestWithParam<int> {};

TEST_P(Depth, EveryImageDrawsItsPaletteColours) {
    Server server(GetParam());
    Display *d = server.Open();
    ASSERT_NE(d, nullptr) << "no Xvfb at depth " << GetParam();
    int s = DefaultScreen(d);
    ASSERT_EQ(DefaultDepth(d, s), GetParam());
    bool pseudo = DefaultVisual(d, s)->c_class == PseudoColor;
    EXPECT_EQ(pseudo, GetParam() == 8);
    // 16 bits keep 5 or 6 bits per channel; the colour cache takes any cell
    // closer than a distance of 128 as it is.
    int tolerance = GetParam() == 16 ? 8 : GetParam() == 8 ? 12 : 1;
    const PPMImage *images[] = {&TitlePPM, &YraLogoPPM, &SplashPPM, &CDMButtonsPPM, &ContextPPM};
    for (const PPMImage *img : images) {
        PPMXInfo *info = Make(d, *img, DefaultColormap(d, s));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->width, img->width);
        EXPECT_EQ(info->height, img->height);
        EXPECT_EQ(info->cache != nullptr, pseudo);
        ExpectPicture(d, *img, info, tolerance);
        PPMDestroyXInfo(info, d);
    }
    EXPECT_EQ(qz::ui::ColourCacheUsers(), 0);
    XCloseDisplay(d);
}

TEST_P(Depth, TransparentEntryTakesTheBackground) {
    Server server(GetParam());
    Display *d = server.Open();
    ASSERT_NE(d, nullptr);
    int s = DefaultScreen(d);
    unsigned long bg = WhitePixel(d, s);
    PPMXInfo *info = Make(d, TitlePPM, DefaultColormap(d, s), true, bg);
    ASSERT_NE(info, nullptr);
    XImage *xi = XGetImage(d, info->pixmap, 0, 0, 288, 30, AllPlanes, ZPixmap);
    ASSERT_NE(xi, nullptr);
    std::vector<uint8_t> idx = Indexes(TitlePPM);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 288; ++x) {
            if (idx[size_t(y) * 288 + x] == 0) {
                ASSERT_EQ(XGetPixel(xi, x, y), bg) << x << "," << y;
            }
        }
    XDestroyImage(xi);
    PPMDestroyXInfo(info, d);
    XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(Xvfb, Depth, ::testing::Values(24, 16, 8));

// A tiny image decoded pixel by pixel, including data that does not fit.
TEST(RunLength, DecodesExactlyWidthTimesHeightPixels) {
    Server server(24);
    Display *d = server.Open();
    ASSERT_NE(d, nullptr);
    int s = DefaultScreen(d);
    static const uint32_t palette[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case {
        std::vector<uint8_t> data;
        std::vector<int> expect; // palette index per pixel of a 3 x 2 image
    } cases[] = {
        {{0, 2, 1, 1, 2, 3}, {0, 0, 1, 2, 2, 2}},              // exact
        {{2, 4, 1, 200, 0, 9}, {2, 2, 2, 2, 1, 1}},            // runs past the end are cut
        {{1, 2}, {1, 1, 0, 0, 0, 0}},                          // missing pixels draw as entry 0
        {{7, 3, 1, 3}, {0, 0, 0, 1, 1, 1}},                    // index past the palette: entry 0
        {{2, 1, 1}, {2, 0, 0, 0, 0, 0}},                       // a cut pair is ignored
    };
    for (const Case &c : cases) {
        PPMImage img{3, 2, 3, palette, c.data.data(), c.data.size()};
        PPMXInfo *info = Make(d, img, DefaultColormap(d, s));
        ASSERT_NE(info, nullptr);
        XImage *xi = XGetImage(d, info->pixmap, 0, 0, 3, 2, AllPlanes, ZPixmap);
        ASSERT_NE(xi, nullptr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(XGetPixel(xi, i % 3, i / 3), info->pixels[c.expect[i]]) << "pixel " << i;
        XDestroyImage(xi);
        PPMDestroyXInfo(info, d);
    }
    // One index byte per pixel, as agent icons come.
    const uint8_t raw[6] = {2, 1, 0, 0, 1, 2};
    PPMImage img{3, 2, 3, palette, raw, 6};
    PPMXInfo *info =
        PPMCreateXInfo(&img, d, s, DefaultVisual(d, s), DefaultColormap(d, s), RootWindow(d, s), 24, false, 0, 0, false);
    ASSERT_NE(info, nullptr);
    XImage *xi = XGetImage(d, info->pixmap, 0, 0, 3, 2, AllPlanes, ZPixmap);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(XGetPixel(xi, i % 3, i / 3), info->pixels[raw[i]]);
    XDestroyImage(xi);
    PPMDestroyXInfo(info, d);
    XCloseDisplay(d);
}

// A colormap with no free cell left, filled by another client.
TEST(ColourCache, FullPseudoColorMapIsSharedNotRefused) {
    Server server(8);
    Display *d = server.Open();
    Display *other = server.Open();
    ASSERT_TRUE(d && other);
    int s = DefaultScreen(d);
    Colormap cmap = DefaultColormap(d, s);
    // A 6 x 6 x 6 cube and greys, read-only, until the map is full.
    int allocated = 0;
    for (int i = 0; i < 256; ++i) {
        XColor c{};
        if (i < 216) {
            c.red = uint16_t((i / 36) * 51 * 257);
            c.green = uint16_t((i / 6 % 6) * 51 * 257);
            c.blue = uint16_t((i % 6) * 51 * 257);
        } else {
            c.red = c.green = c.blue = uint16_t((i - 216) * 6 * 257 + 3 * 257);
        }
        allocated += XAllocColor(other, cmap, &c) ? 1 : 0;
    }
    unsigned long spare = 0;
    while (XAllocColorCells(other, cmap, False, nullptr, 0, &spare, 1)) ++allocated;
    XSync(other, False);
    ASSERT_FALSE(XAllocColorCells(d, cmap, False, nullptr, 0, &spare, 1)) << "the colormap still has room";

    const PPMImage *images[] = {&TitlePPM, &YraLogoPPM, &SplashPPM};
    std::vector<PPMXInfo *> shown;
    for (const PPMImage *img : images) {
        PPMXInfo *info = Make(d, *img, cmap);
        ASSERT_NE(info, nullptr);
        EXPECT_NE(info->cache, nullptr);
        // Within one step of the cube, the nearest cells there are.
        ExpectPicture(d, *img, info, 51);
        shown.push_back(info);
    }
    EXPECT_EQ(qz::ui::ColourCacheUsers(), 3);
    EXPECT_GT(qz::ui::ColourCacheCellsHeld(), 0);
    for (PPMXInfo *info : shown) PPMDestroyXInfo(info, d);
    EXPECT_EQ(qz::ui::ColourCacheUsers(), 0);
    XCloseDisplay(d);
    XCloseDisplay(other);
}

TEST(ColourCache, SecondColormapFallsBackToDirectAllocation) {
    Server server(8);
    Display *d = server.Open();
    ASSERT_NE(d, nullptr);
    int s = DefaultScreen(d);
    Visual *v = DefaultVisual(d, s);
    Colormap first = DefaultColormap(d, s);
    Colormap second = XCreateColormap(d, RootWindow(d, s), v, AllocNone);
    XSCHandle *h = XSC_Open(d, first, v->map_entries);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(XSC_Open(d, second, v->map_entries), nullptr);
    EXPECT_EQ(XSC_Open(d, first, v->map_entries / 2), nullptr);
    PPMXInfo *info = Make(d, CDMButtonsPPM, second);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->cache, nullptr);
    EXPECT_TRUE(info->coloursAllocated);
    ExpectPicture(d, CDMButtonsPPM, info, 1);
    PPMDestroyXInfo(info, d);
    XSC_Close(h);
    XFreeColormap(d, second);
    XCloseDisplay(d);
}

TEST(ColourCache, LastCloseFreesEveryCellItAllocated) {
    Server server(8);
    Display *d = server.Open();
    ASSERT_NE(d, nullptr);
    int s = DefaultScreen(d);
    Visual *v = DefaultVisual(d, s);
    // A private map: nothing but the cache holds cells in it.
    Colormap cmap = XCreateColormap(d, RootWindow(d, s), v, AllocNone);
    std::vector<unsigned long> all(size_t(v->map_entries));
    auto allFree = [&] {
        bool ok = XAllocColorCells(d, cmap, False, nullptr, 0, all.data(), unsigned(all.size()));
        if (ok) XFreeColors(d, cmap, all.data(), int(all.size()), 0);
        return ok;
    };
    ASSERT_TRUE(allFree());
    XSCHandle *a = XSC_Open(d, cmap, v->map_entries);
    XSCHandle *b = XSC_Open(d, cmap, v->map_entries);
    ASSERT_TRUE(a && b);
    std::vector<unsigned long> pa, pb;
    for (int i = 0; i < 20; ++i) {
        XColor c{};
        c.red = uint16_t(i * 12 * 257);
        c.green = uint16_t((255 - i * 12) * 257);
        c.blue = uint16_t((i % 4) * 80 * 257);
        pa.push_back(XSC_GetNearestColor(a, &c));
        pb.push_back(XSC_GetNearestColor(b, &c));
    }
    // The second user shares the first one's cells.
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(qz::ui::ColourCacheCellsHeld(), 20);
    XSC_Close(a);
    EXPECT_FALSE(allFree()) << "cells freed while another user holds them";
    XSC_Close(b);
    EXPECT_EQ(qz::ui::ColourCacheUsers(), 0);
    EXPECT_TRUE(allFree());
    XFreeColormap(d, cmap);
    XCloseDisplay(d);
}

} // namespace

namespace {

// The splash as rows of palette indices.
std::vector<std::vector<uint8_t>> SplashRows() {
    std::vector<uint8_t> px;
    for (size_t i = 0; i + 1 < SplashPPM.dataLength; i += 2) px.insert(px.end(), SplashPPM.data[i + 1], SplashPPM.data[i]);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < SplashPPM.height; ++y)
        rows.emplace_back(px.begin() + long(y * SplashPPM.width), px.begin() + long((y + 1) * SplashPPM.width));
    return rows;
}

} // namespace

TEST(BuiltInImages, SplashTextKeepsItsMarginAndItsGradientHasNoBands) {
    auto rows = SplashRows();
    // Text is drawn in the palette entries after the gradient's levels; its
    // leftmost and rightmost pixels stay well inside the frame.
    uint32_t levels = SplashPPM.colourCount - 4;
    int left = 310, right = -1;
    for (const auto &r : rows)
        for (int x = 1; x < 309; ++x)
            if (r[size_t(x)] == levels || r[size_t(x)] == levels + 1) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(left, 20);
    EXPECT_LE(right, 310 - 20);
    // The blue of a text-free column grows by small steps from row to row:
    // the shade averaged over 4 x 4 cells never jumps as a band edge would.
    auto blue = [&](int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 4; ++y)
            for (int x = x0; x < x0 + 4; ++x) sum += SplashPPM.palette[rows[size_t(y)][size_t(x)]][2];
        return sum / 16;
    };
    double last = blue(4, 4);
    for (int y = 8; y + 4 < 92; y += 4) {
        double now = blue(4, y);
        EXPECT_GE(now, last - 0.01) << y;
        EXPECT_LT(now - last, 4.0) << y;
        last = now;
    }
}
