// Arcs, pies and chords pixel for pixel: every pixel of each shape over many boxes and
// many pairs of end points, in both directions and with the pens that take different
// paths (none, thin, styled, wide), against checksums of the pixels the drawing code has
// given so far.
#include "gdi_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace win;
using gdi_test::Canvas;

namespace {

struct Config {
    BOOL (*draw)(HDC, int, int, int, int, int, int, int, int);
    int pen_style; // -1: no pen
    int pen_width;
    int direction;
};

const Config kConfigs[] = {
    {Arc, PS_SOLID, 1, AD_COUNTERCLOCKWISE},   {Arc, PS_SOLID, 1, AD_CLOCKWISE},
    {Pie, -1, 0, AD_COUNTERCLOCKWISE},         {Pie, PS_SOLID, 1, AD_COUNTERCLOCKWISE},
    {Pie, PS_SOLID, 1, AD_CLOCKWISE},          {Pie, PS_DOT, 1, AD_COUNTERCLOCKWISE},
    {Pie, PS_SOLID, 3, AD_COUNTERCLOCKWISE},   {Chord, -1, 0, AD_COUNTERCLOCKWISE},
    {Chord, PS_SOLID, 1, AD_COUNTERCLOCKWISE},
};

// The end points tried for a box: its centre, points on the axes at and beyond the
// ellipse, one in each octant inside and outside it, and the corners.
std::vector<POINT> end_points(const RECT& b) {
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    int w = std::max<int>(1, std::abs(b.right - b.left)),
        h = std::max<int>(1, std::abs(b.bottom - b.top));
    std::vector<POINT> out{{cx, cy},         {cx + w, cy},    {cx, cy - h / 2},   {cx - w / 2, cy},
                           {cx, cy + 2 * h}, {b.left, b.top}, {b.right, b.bottom}};
    const int octant[8][2] = {{5, 2},   {2, 5},   {-2, 5}, {-5, 2},
                              {-5, -2}, {-2, -5}, {2, -5}, {5, -2}};
    for (int i = 0; i < 8; ++i) {
        int scale = i % 2 ? 3 : 1; // odd octants outside the ellipse, even ones mostly inside
        out.push_back(
            POINT{cx + octant[i][0] * w * scale / 12, cy + octant[i][1] * h * scale / 12});
    }
    return out;
}

uint64_t fnv(uint64_t hash, const std::vector<uint32_t>& pixels) {
    for (uint32_t v : pixels)
        hash = (hash ^ v) * 1099511628211ULL;
    return hash;
}

// The checksum of every picture a box gives with every config and pair of end points.
uint64_t box_checksum(const RECT& b) {
    Canvas c(72, 72);
    HBRUSH fill = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old_brush = SelectObject(c.dc, fill);
    std::vector<uint32_t> bits(static_cast<size_t>(c.width) * c.height);
    std::vector<POINT> pts = end_points(b);
    uint64_t hash = 14695981039346656037ULL;
    for (const Config& cfg : kConfigs) {
        HPEN pen =
            cfg.pen_style < 0 ? nullptr : CreatePen(cfg.pen_style, cfg.pen_width, RGB(0, 0, 255));
        HGDIOBJ old_pen =
            SelectObject(c.dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
        SetArcDirection(c.dc, cfg.direction);
        for (const POINT& s : pts)
            for (const POINT& e : pts) {
                PatBlt(c.dc, 0, 0, c.width, c.height, WHITENESS);
                cfg.draw(c.dc, b.left, b.top, b.right, b.bottom, s.x, s.y, e.x, e.y);
                GetBitmapBits(c.bitmap, static_cast<LONG>(bits.size() * 4), bits.data());
                hash = fnv(hash, bits);
            }
        SelectObject(c.dc, old_pen);
        if (pen) DeleteObject(pen);
    }
    SelectObject(c.dc, old_brush);
    DeleteObject(fill);
    return hash;
}

} // namespace

TEST(GdiArcPixels, EveryPixelAsBefore) {
    struct Case {
        RECT box;
        uint64_t checksum;
    };
    const Case cases[] = {
        {{4, 4, 5, 5}, 0x5b114f299e1ac8b2ULL},     {{4, 4, 6, 6}, 0xc0fed07a09492da5ULL},
        {{4, 4, 7, 7}, 0xdff9028c3bc2b597ULL},     {{4, 4, 5, 8}, 0xf74ab5e19e00beb2ULL},
        {{4, 4, 9, 7}, 0xff8d0657c125f612ULL},     {{10, 10, 33, 33}, 0x10d6d7c051e295a8ULL},
        {{0, 0, 23, 23}, 0x15a2068402b8304cULL},   {{7, 3, 31, 27}, 0x8c6f5659da29c1caULL},
        {{3, 9, 40, 21}, 0xd047e850b0a5687aULL},   {{12, 2, 20, 60}, 0xc98e8a34cab03050ULL},
        {{-9, -5, 30, 41}, 0x54d0e5663ffb4503ULL}, {{-40, -30, 110, 95}, 0xcaf89e4ce7099898ULL},
        {{60, 50, 10, 5}, 0x53ad4d28691775f8ULL},  {{5, 5, 70, 70}, 0x8f7daa27c9b66b9eULL},
        {{30, 30, 31, 60}, 0x514440557faf16aeULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.left << "," << c.box.top << "," << c.box.right
                                        << "," << c.box.bottom);
        uint64_t got = box_checksum(c.box);
        EXPECT_EQ(got, c.checksum) << "0x" << std::hex << got;
    }
}
