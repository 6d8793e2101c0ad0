// The pictures compiled into the program. Each is drawn once, at start-up,
// into palette indexes by the few primitives below and kept run-length
// encoded, as the image records hold them.
#include "ui/images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// A drawing surface of palette indexes, one byte per pixel, rows top to bottom. The primitives all
// end in set, which drops points outside the canvas, so shapes may overhang the edges. Later
// drawing covers earlier drawing, and the pictures rely on that order.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int width, int height, uint8_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}

    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
    }
    void fill(int x, int y, int rw, int rh, uint8_t c) {
        for (int j = y; j < y + rh; ++j)
            for (int i = x; i < x + rw; ++i) set(i, j, c);
    }
    void frame(int x, int y, int rw, int rh, uint8_t c) {
        fill(x, y, rw, 1, c);
        fill(x, y + rh - 1, rw, 1, c);
        fill(x, y, 1, rh, c);
        fill(x + rw - 1, y, 1, rh, c);
    }
    void box(int x, int y, int rw, int rh, uint8_t inside, uint8_t edge) {
        fill(x, y, rw, rh, inside);
        frame(x, y, rw, rh, edge);
    }
    // A line of the given thickness (a square brush).
    void line(int x0, int y0, int x1, int y1, uint8_t c, int thick = 1) {
        // Bresenham's algorithm for all directions: dy is kept negative, err tracks how far the
        // drawn point has strayed from the ideal line, and each step moves in x, in y or in both.
        // The end point is included, so a line of zero length still stamps one brush.
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
        for (;;) {
            // The brush is centred for odd sizes and reaches one pixel further up and left for
            // even ones: thickness 4 at x 18 covers 16 to 19.
            fill(x0 - thick / 2, y0 - thick / 2, thick, thick, c);
            if (x0 == x1 && y0 == y1) break;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    void disc(double cx, double cy, double r, uint8_t c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if ((i + 0.5 - cx) * (i + 0.5 - cx) + (j + 0.5 - cy) * (j + 0.5 - cy) <= r * r) set(i, j, c);
    }
    // Rows of text: each character is a palette index digit, '.' leaves the
    // pixel as it is.
    void art(int x, int y, std::initializer_list<std::string_view> rows) {
        int j = y;
        for (std::string_view row : rows) {
            // Digits give 0 to 9 and lower-case letters go on from there, so 'a' is entry 10.
            for (size_t i = 0; i < row.size(); ++i)
                if (row[i] != '.') set(x + int(i), j, uint8_t(row[i] <= '9' ? row[i] - '0' : row[i] - 'a' + 10));
            ++j;
        }
    }
    void blit(const Canvas &src, int x, int y) {
        for (int j = 0; j < src.h; ++j)
            for (int i = 0; i < src.w; ++i) set(x + i, y + j, src.px[size_t(j) * src.w + i]);
    }
};

// Reads px as one long row, so a run may go past a row's end. Runs stop at 255 to fit the byte:
// 600 equal pixels become runs of 255, 255 and 90. A run is at least 1, so the loop always
// advances.
std::vector<uint8_t> RunLength(const Canvas &c) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < c.px.size()) {
        uint8_t v = c.px[i];
        size_t n = 1;
        while (i + n < c.px.size() && c.px[i + n] == v && n < 255) ++n;
        out.push_back(v);
        out.push_back(uint8_t(n));
        i += n;
    }
    return out;
}

// An image record over storage that lives for the process.
struct Built {
    std::vector<uint8_t> data;
    std::vector<std::array<uint32_t, 3>> palette;
};

// Fills b first and takes the pointers afterwards, because assigning to the vectors can move their
// storage; b must stay unchanged from then on. The cast relies on std::array<uint32_t, 3> being
// laid out as three plain integers.
PPMImage Record(Built *b, const Canvas &c, std::initializer_list<std::array<uint32_t, 3>> palette) {
    b->data = RunLength(c);
    b->palette.assign(palette.begin(), palette.end());
    return PPMImage{uint32_t(c.w),
                    uint32_t(c.h),
                    uint32_t(b->palette.size()),
                    reinterpret_cast<const uint32_t(*)[3]>(b->palette.data()),
                    b->data.data(),
                    b->data.size()};
}

// ---------------------------------------------------------------- tool icons

enum : uint8_t { T_BG, T_INK, T_WHITE, T_PAPER, T_SHADE, T_BLUE, T_SKY, T_RED, T_GREEN, T_YELLOW, T_AMBER };

void Page(Canvas &c, int x, int y, int pw, int ph) {
    c.box(x, y, pw, ph, T_WHITE, T_INK);
    // Folded corner.
    for (int i = 0; i < 7; ++i) {
        c.fill(x + pw - 7 + i, y, 7 - i, 1, T_BG);
        c.fill(x + pw - 7 + i, y + i, 1, 1, T_INK);
    }
    c.line(x + pw - 7, y, x + pw - 7, y + 6, T_INK);
    c.line(x + pw - 7, y + 6, x + pw - 1, y + 6, T_INK);
    for (int j = 1; j < 6; ++j) c.fill(x + pw - 6, y + j, j, 1, T_PAPER);
}

// Lines are 3 pixels apart and every second one is 3 shorter, for a ragged right edge: n 4 and len
// 11 give widths 11, 8, 11, 8.
void TextLines(Canvas &c, int x, int y, int n, int len, uint8_t colour) {
    for (int i = 0; i < n; ++i) c.fill(x, y + 3 * i, len - (i % 2) * 3, 1, colour);
}

Canvas IconNew() {
    Canvas c(32, 30, T_BG);
    Page(c, 7, 3, 18, 24);
    TextLines(c, 10, 12, 4, 11, T_SHADE);
    // A bright spark: this page is new.
    c.art(19, 1, {"....9....", "....9....", "..9.9.9..", "...999...", "999919999", "...999...", "..9.9.9..",
                  "....9....", "....9...."});
    return c;
}

Canvas IconCopy() {
    Canvas c(32, 30, T_BG);
    Page(c, 4, 2, 16, 20);
    TextLines(c, 7, 10, 3, 9, T_SHADE);
    Page(c, 12, 8, 16, 20);
    TextLines(c, 15, 16, 4, 9, T_BLUE);
    return c;
}

Canvas IconDelete() {
    Canvas c(32, 30, T_BG);
    Page(c, 5, 3, 18, 24);
    TextLines(c, 8, 12, 4, 11, T_SHADE);
    c.line(14, 11, 27, 24, T_RED, 3);
    c.line(27, 11, 14, 24, T_RED, 3);
    return c;
}

Canvas IconEdit() {
    Canvas c(32, 30, T_BG);
    Page(c, 5, 3, 18, 24);
    TextLines(c, 8, 10, 5, 11, T_BLUE);
    // A pencil across the page.
    c.line(14, 25, 27, 12, T_AMBER, 3);
    c.line(26, 11, 28, 13, T_RED, 2);
    c.line(13, 26, 14, 25, T_INK, 2);
    return c;
}

Canvas IconConnect() {
    Canvas c(32, 30, T_BG);
    // A screen on its stand, and an arrow going into it.
    c.box(9, 3, 21, 16, T_SKY, T_INK);
    c.fill(11, 5, 17, 12, T_BLUE);
    c.fill(13, 6, 5, 2, T_SKY);
    c.fill(17, 19, 5, 3, T_SHADE);
    c.box(12, 22, 15, 3, T_PAPER, T_INK);
    c.fill(2, 12, 13, 4, T_GREEN);
    for (int i = 0; i < 6; ++i) c.fill(15 + i, 8 + i, 1, 12 - 2 * i, T_GREEN);
    return c;
}

void Folder(Canvas &c) {
    c.box(3, 7, 11, 5, T_AMBER, T_INK);
    c.box(3, 10, 26, 17, T_YELLOW, T_INK);
    c.fill(4, 11, 24, 1, T_WHITE);
    c.fill(4, 25, 24, 1, T_AMBER);
}

Canvas IconParentFolder() {
    Canvas c(32, 30, T_BG);
    Folder(c);
    // Up arrow: back to the enclosing folder.
    c.fill(15, 15, 3, 9, T_INK);
    for (int i = 0; i < 5; ++i) c.fill(16 - i, 14 + i, 1 + 2 * i, 1, T_INK);
    return c;
}

Canvas IconFolder() {
    Canvas c(32, 30, T_BG);
    Folder(c);
    return c;
}

Canvas Blank() { return Canvas(32, 30, T_BG); }

Built g_title;
PPMImage MakeTitle() {
    Canvas strip(288, 30, T_BG);
    // Place i lands at x 32 * i, so reordering moves icons for whoever cuts the strip up. The two
    // blanks hold places 5 and 6 and keep the folder icons at x 224 and 256.
    Canvas icons[9] = {IconNew(), IconCopy(), IconDelete(), IconEdit(), IconConnect(),
                       Blank(),   Blank(),    IconParentFolder(), IconFolder()};
    for (int i = 0; i < 9; ++i) strip.blit(icons[i], 32 * i, 0);
    // The colours stand in the order of the T_ names, whose values are the indexes stored in the
    // data; a new name needs its colour at the same place.
    return Record(&g_title, strip,
                  {{{216, 216, 216}}, {{0, 0, 0}}, {{255, 255, 255}}, {{208, 208, 200}}, {{128, 128, 128}},
                   {{32, 80, 176}}, {{150, 190, 240}}, {{200, 32, 32}}, {{32, 150, 56}}, {{248, 208, 72}},
                   {{192, 136, 32}}});
}

// ---------------------------------------------------------------- logo

// 100 shades of a deep blue to teal ramp, white, an outline, six glints.
constexpr int kLogoRamp = 100;
Built g_logo;
PPMImage MakeLogo() {
    // Indexes 0 to 99 are the ramp, 100 is white, 101 the outline and 102 to 107 the glints; the
    // palette below is pushed in that order.
    Canvas c(32, 32, 0);
    // The shade follows the diagonal: x + y runs from 0 to 62, so the pixel at 10, 20 gets 30 *
    // 100 / 63 = 47 and the far corner gets 98.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) c.set(x, y, uint8_t(std::min(kLogoRamp - 1, (x + y) * kLogoRamp / 63)));
    c.frame(0, 0, 32, 32, 101);
    // A ring with a gap, and a tail leaving it: the mark of the product.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Adding 0.5 measures from the pixel's centre. The ring lies between radii 6.5 and
            // 10.5, and the test on dx and dy leaves out its lower right, where the tail is drawn.
            double dx = x + 0.5 - 15.5, dy = y + 0.5 - 15;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r >= 6.5 && r <= 10.5 && !(dx > 2 && dy > 2)) c.set(x, y, 100);
        }
    c.line(18, 18, 25, 25, 100, 4);
    // Glints from bright to soft along the ring's upper left.
    for (int i = 0; i < 6; ++i) c.set(10 + i, 7 - (i < 3 ? 0 : 1) + (i == 5 ? 1 : 0), uint8_t(102 + i));
    std::vector<std::array<uint32_t, 3>> pal;
    for (int i = 0; i < kLogoRamp; ++i)
        pal.push_back({uint32_t(16 + i * 0.4), uint32_t(40 + i * 1.2), uint32_t(120 + i * 0.9)});
    pal.push_back({255, 255, 255});
    pal.push_back({8, 16, 48});
    for (int i = 0; i < 6; ++i) pal.push_back({uint32_t(255 - i * 12), uint32_t(255 - i * 6), 255});
    g_logo.data = RunLength(c);
    g_logo.palette = pal;
    return PPMImage{32, 32, uint32_t(pal.size()), reinterpret_cast<const uint32_t(*)[3]>(g_logo.palette.data()),
                    g_logo.data.data(), g_logo.data.size()};
}

// ---------------------------------------------------------------- splash

// 5 x 7 capitals for the splash's words.
const char *Glyph(char ch) {
    // Each string is 7 rows of 5 digits, top row first, where '1' is a filled cell. A character
    // without a case gets the blank pattern, which the space relies on, so new words may need
    // glyphs added.
    switch (ch) {
    case 'A': return "01110100011000111111100011000110001";
    case 'C': return "01110100011000010000100001000101110";
    case 'E': return "11111100001000011110100001000011111";
    case 'G': return "01110100011000010111100011000101111";
    case 'I': return "01110001000010000100001000010001110";
    case 'L': return "10000100001000010000100001000011111";
    case 'M': return "10001110111010110101100011000110001";
    case 'N': return "10001110011010110011100011000110001";
    case 'O': return "01110100011000110001100011000101110";
    case 'R': return "11110100011000111110101001001010001";
    case 'S': return "01111100001000001110000010000111110";
    case 'T': return "11111001000010000100001000010000100";
    case 'Y': return "10001100010101000100001000010000100";
    case '.': return "00000000000000000000000000110001100";
    default: return "00000000000000000000000000000000000";
    }
}

void Text(Canvas &c, int x, int y, const char *text, int scale, uint8_t colour, uint8_t shadow) {
    for (const char *p = text; *p; ++p, x += 6 * scale) {
        const char *g = Glyph(*p);
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 5; ++i)
                if (g[j * 5 + i] == '1') {
                    // The shadow lies one pixel right and down and can reach only cells that are
                    // drawn later, so the row by row order keeps the text on top. Passing the same
                    // colour for both means no shadow.
                    if (shadow != colour) c.fill(x + i * scale + 1, y + j * scale + 1, scale, scale, shadow);
                    c.fill(x + i * scale, y + j * scale, scale, scale, colour);
                }
    }
}

// The gap after the last character is not counted: 10 characters at scale 4 take 240 - 4 = 236
// pixels, which the splash, 310 wide, centres from x 37.
int TextWidth(const char *text, int scale) { return int(std::strlen(text)) * 6 * scale - scale; }

// The gradient's levels come first in the palette, the text colours after.
constexpr int kSplashLevels = 32;
// Starts at 32, just after the last level, so changing kSplashLevels moves these along with the
// palette built in MakeSplash.
enum : uint8_t { S_TEXT = kSplashLevels, S_SUBTEXT, S_ACCENT, S_EDGE };

Built g_splash;
PPMImage MakeSplash() {
    Canvas c(310, 149, 0);
    // Deep to lighter blue, top to bottom: each pixel takes one of the two
    // levels around its exact shade by a 4 x 4 ordered dither, so no band
    // shows, and a display with few colours still sees a smooth blend.
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < 149; ++y) {
        // Row 0 gives 0 and row 148 gives 496, which is level 31 exactly. Row 74 gives 248: level
        // 15 with 8 sixteenths over, so the half of the places whose bayer value is under 8 take
        // level 16.
        int exact = y * (kSplashLevels - 1) * 16 / 148; // in sixteenths of a level
        for (int x = 0; x < 310; ++x) {
            int level = exact / 16 + ((exact % 16) > bayer[y % 4][x % 4] ? 1 : 0);
            c.set(x, y, uint8_t(level < kSplashLevels ? level : kSplashLevels - 1));
        }
    }
    c.frame(0, 0, 310, 149, S_EDGE);
    c.fill(24, 96, 262, 2, S_ACCENT);
    // The title keeps a margin of more than a tenth of the width each side.
    const char *title = "YRA CLIENT";
    Text(c, (310 - TextWidth(title, 4)) / 2, 30, title, 4, S_TEXT, 0);
    const char *sub = "CONNECTION MANAGER";
    Text(c, (310 - TextWidth(sub, 2)) / 2, 72, sub, 2, S_SUBTEXT, S_SUBTEXT);
    const char *wait = "STARTING...";
    Text(c, (310 - TextWidth(wait, 1)) / 2, 116, wait, 1, S_SUBTEXT, S_SUBTEXT);
    std::vector<std::array<uint32_t, 3>> pal;
    for (int i = 0; i < kSplashLevels; ++i)
        pal.push_back({uint32_t(12 + i * 66 / (kSplashLevels - 1)), uint32_t(36 + i * 99 / (kSplashLevels - 1)),
                       uint32_t(96 + i * 110 / (kSplashLevels - 1))});
    pal.push_back({255, 255, 255});
    pal.push_back({200, 216, 240});
    pal.push_back({248, 200, 64});
    pal.push_back({4, 12, 40});
    g_splash.data = RunLength(c);
    g_splash.palette = pal;
    return PPMImage{310, 149, uint32_t(pal.size()), reinterpret_cast<const uint32_t(*)[3]>(g_splash.palette.data()),
                    g_splash.data.data(), g_splash.data.size()};
}

// ---------------------------------------------------------------- drive access

enum : uint8_t { D_BG, D_INK, D_WHITE, D_GREY, D_GREEN, D_RED, D_YELLOW, D_BLUE };

// 3 x 5 letters marking the column.
void Letter(Canvas &c, int x, int y, char which) {
    const char *r = "110101110101101";
    const char *w = "101101101111101";
    const char *g = which == 'R' ? r : w;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i)
            if (g[j * 3 + i] == '1') c.set(x + i, y + j, D_BLUE);
}

// Draws one box of 19 x 17, a pixel in from the cell's top left. A state other than 0, 1 or 2
// leaves the box with its letter but no mark.
void AccessCell(Canvas &c, int x0, int y0, char column, int state) {
    c.box(x0 + 1, y0 + 1, 19, 17, D_WHITE, D_GREY);
    Letter(c, x0 + 3, y0 + 3, column);
    if (state == 0) {
        c.fill(x0 + 9, y0 + 9, 8, 2, D_RED); // no access
    } else if (state == 1) {
        c.line(x0 + 9, y0 + 10, x0 + 11, y0 + 13, D_GREEN, 2); // allowed
        c.line(x0 + 11, y0 + 13, x0 + 16, y0 + 5, D_GREEN, 2);
    } else if (state == 2) {
        // The '6' in these rows is D_YELLOW; renumbering the D_ names would change the colour here
        // without an error.
        c.art(x0 + 10, y0 + 4, {".666.", "6...6", "....6", "...6.", "..6..", "..6..", ".....", "..6.."}); // ask
    }
}

Built g_cdm;
PPMImage MakeCDMButtons() {
    Canvas c(42, 77, D_BG);
    // Rows 0, 1 and 3 hold the three states; row 2 is not shown.
    const int stateOfRow[4] = {0, 1, -1, 2};
    // Cells step 19 down and 21 across, so the row with -1 keeps its height as plain background
    // and the last state starts at y 57.
    for (int row = 0; row < 4; ++row) {
        if (stateOfRow[row] < 0) continue;
        AccessCell(c, 0, row * 19, 'R', stateOfRow[row]);
        AccessCell(c, 21, row * 19, 'W', stateOfRow[row]);
    }
    return Record(&g_cdm, c,
                  {{{216, 216, 216}}, {{0, 0, 0}}, {{255, 255, 255}}, {{150, 150, 150}}, {{32, 150, 56}},
                   {{200, 32, 32}}, {{220, 160, 0}}, {{32, 80, 176}}});
}

// ---------------------------------------------------------------- logon context

Built g_context;
PPMImage MakeContext() {
    // A small tree of three boxes: the directory context to log on in.
    Canvas c(32, 32, 0);
    // Bare palette indexes are used here: 0 background, 1 black, 2 blue, 3 white, in the order of
    // the list given to Record.
    c.box(11, 3, 10, 8, 3, 1);
    c.line(15, 11, 15, 16, 1);
    c.line(6, 16, 25, 16, 1);
    c.line(6, 16, 6, 20, 1);
    c.line(25, 16, 25, 20, 1);
    c.box(1, 20, 10, 8, 2, 1);
    c.box(21, 20, 10, 8, 2, 1);
    return Record(&g_context, c, {{{216, 216, 216}}, {{0, 0, 0}}, {{32, 80, 176}}, {{255, 255, 255}}});
}

} // namespace

extern "C" {
// These run during static initialisation, in the order written and after the g_ storage above,
// which the Make functions fill. Initialisers in other source files have no set order against
// them, so they must not read the pictures.
const PPMImage TitlePPM = MakeTitle();
const PPMImage YraLogoPPM = MakeLogo();
const PPMImage SplashPPM = MakeSplash();
const PPMImage CDMButtonsPPM = MakeCDMButtons();
const PPMImage ContextPPM = MakeContext();
}
