// Palettes: realisation on the 8-bit screen, palette-relative colours, notifications,
// and bookkeeping on the true-colour screen.
#include "gdi_support.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace win;
using gdi_test::make_palette;

namespace {

uint8_t screen_index(int x, int y) { return screen().pixels[static_cast<size_t>(y) * screen().pitch + x]; }

class GdiPalette8 : public ::testing::Test {
  protected:
    void SetUp() override {
        wm::reset_all();
        ASSERT_TRUE(screen_configure(640, 480, 8));
    }
    void TearDown() override {
        wm::reset_all();
        screen_configure(1024, 768, 32);
    }
};

// A 2 x 2 bottom-up 8-bit DIB section of a colour table.
HBITMAP dib_section8(HDC dc, const std::vector<RGBQUAD>& table, void** bits) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[256];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = 2;
    bi.h.biHeight = 2;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 8;
    bi.h.biClrUsed = static_cast<DWORD>(table.size());
    std::copy(table.begin(), table.end(), bi.c);
    return CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&bi), DIB_RGB_COLORS, bits, nullptr, 0);
}

int changed_messages = 0;
WPARAM changed_from = 1;

LRESULT palette_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PALETTECHANGED) {
        ++changed_messages;
        changed_from = wp;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

TEST_F(GdiPalette8, RealisedPaletteMapsTheColoursAsked) {
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), 20);
    HPALETTE pal = make_palette({{10, 20, 30, 0}, {200, 100, 50, 0}, {255, 0, 0, 0}});
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    // Two new colours take free entries; red is already a static colour and is shared.
    EXPECT_EQ(RealizePalette(dc), 2u);
    PALETTEENTRY sys[2];
    ASSERT_EQ(GetSystemPaletteEntries(dc, 10, 2, sys), 2u);
    EXPECT_EQ(sys[0].peRed, 10);
    EXPECT_EQ(sys[1].peGreen, 100);
    // A palette index draws with the system index it was realised to.
    SetPixel(dc, 5, 5, PALETTEINDEX(1));
    EXPECT_EQ(screen_index(5, 5), 11);
    EXPECT_EQ(screen_pixel(5, 5), RGB(200, 100, 50));
    SetPixel(dc, 6, 5, PALETTEINDEX(2));
    EXPECT_EQ(screen_index(6, 5), 249);
    // A palette-relative RGB takes the nearest entry of the logical palette.
    SetPixel(dc, 7, 5, PALETTERGB(190, 110, 40));
    EXPECT_EQ(screen_index(7, 5), 11);
    // A plain RGB takes the nearest colour of the system palette.
    EXPECT_EQ(GetNearestColor(dc, RGB(12, 18, 33)), RGB(10, 20, 30));
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(250, 5, 5)), 2u);
    // Realising again changes nothing.
    EXPECT_EQ(RealizePalette(dc), 0u);
    SelectPalette(dc, old, FALSE);
    EXPECT_TRUE(DeleteObject(pal));
    ReleaseDC(nullptr, dc);
}

// On the palette device a palette-relative RGB value takes the logical palette's nearest
// entry, in a compatible bitmap as on the screen; an 8-bit DIB section has its own table
// and takes the plain RGB value.
TEST_F(GdiPalette8, PaletteRgbGoesThroughThePaletteOnlyOnThePaletteDevice) {
    HDC screen_dc = GetDC(nullptr);
    HPALETTE pal = make_palette({{200, 100, 50, 0}});
    HDC mem = CreateCompatibleDC(screen_dc);
    HBITMAP ddb = CreateCompatibleBitmap(screen_dc, 2, 2);
    HGDIOBJ old_bitmap = SelectObject(mem, ddb);
    HPALETTE old_pal = SelectPalette(mem, pal, FALSE);
    RealizePalette(mem);
    EXPECT_EQ(GetNearestColor(mem, PALETTERGB(0, 0, 250)), RGB(200, 100, 50));
    SelectPalette(mem, old_pal, FALSE);
    SelectObject(mem, old_bitmap);
    DeleteObject(ddb);
    void* bits = nullptr;
    HBITMAP dib = dib_section8(mem, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 0, 0, 0}}, &bits);
    ASSERT_NE(dib, nullptr);
    old_bitmap = SelectObject(mem, dib);
    old_pal = SelectPalette(mem, pal, FALSE);
    EXPECT_EQ(GetNearestColor(mem, PALETTERGB(0, 0, 250)), RGB(0, 0, 255));
    SelectPalette(mem, old_pal, FALSE);
    SelectObject(mem, old_bitmap);
    DeleteObject(dib);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(pal));
    ReleaseDC(nullptr, screen_dc);
}

TEST_F(GdiPalette8, ChangesAreAnnouncedToTopLevelWindows) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = palette_proc;
    wc.lpszClassName = "GdiPaletteTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "GdiPaletteTest", "p", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    HPALETTE pal = make_palette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    SelectPalette(dc, pal, FALSE);
    changed_messages = 0;
    EXPECT_EQ(RealizePalette(dc), 2u);
    EXPECT_EQ(changed_messages, 1);
    EXPECT_EQ(changed_from, reinterpret_cast<WPARAM>(w));
    // A palette without the static colours uses the whole system palette.
    EXPECT_EQ(SetSystemPaletteUse(dc, SYSPAL_NOSTATIC), SYSPAL_STATIC);
    UnrealizeObject(pal);
    RealizePalette(dc);
    PALETTEENTRY e;
    GetSystemPaletteEntries(dc, 1, 1, &e);
    EXPECT_EQ(e.peRed, 1);
    SetSystemPaletteUse(dc, SYSPAL_STATIC);
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    ReleaseDC(w, dc);
    DeleteObject(pal);
    DestroyWindow(w);
}

// Realising a palette again maps it afresh once what its mapping was made from changed:
// its entries, or the system palette (another palette realised, the screen set anew).
TEST_F(GdiPalette8, RealisingAgainFollowsWhatChanged) {
    struct Case {
        const char* change;
        void (*apply)(HDC dc, HPALETTE pal);
    };
    const Case cases[] = {
        {"its entries",
         [](HDC, HPALETTE pal) {
             const PALETTEENTRY e{90, 91, 92, 0};
             SetPaletteEntries(pal, 0, 1, &e);
         }},
        {"another palette realised",
         [](HDC dc, HPALETTE pal) {
             HPALETTE other = make_palette({{7, 7, 7, 0}, {8, 8, 8, 0}});
             SelectPalette(dc, other, FALSE);
             RealizePalette(dc);
             SelectPalette(dc, pal, FALSE);
             DeleteObject(other);
         }},
        {"the screen set anew", [](HDC, HPALETTE) { ASSERT_TRUE(screen_configure(640, 480, 8)); }},
    };
    for (const Case& c : cases) {
        HDC dc = GetDC(nullptr);
        HPALETTE pal = make_palette({{10, 20, 30, 0}, {200, 100, 50, 0}});
        HPALETTE old = SelectPalette(dc, pal, FALSE);
        RealizePalette(dc);
        c.apply(dc, pal);
        RealizePalette(dc);
        PALETTEENTRY want[2];
        ASSERT_EQ(GetPaletteEntries(pal, 0, 2, want), 2u);
        for (int i = 0; i < 2; ++i) {
            SetPixel(dc, i, 0, PALETTEINDEX(i));
            EXPECT_EQ(screen_pixel(i, 0), RGB(want[i].peRed, want[i].peGreen, want[i].peBlue)) << c.change;
        }
        SelectPalette(dc, old, FALSE);
        DeleteObject(pal);
        ReleaseDC(nullptr, dc);
    }
}

TEST_F(GdiPalette8, CompatibleBitmapsHoldIndices) {
    HDC dc = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(mem, bm);
    EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 8);
    SetPixel(mem, 1, 1, RGB(255, 255, 0));
    BitBlt(dc, 20, 20, 4, 4, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(screen_index(21, 21), 251);
    EXPECT_EQ(screen_pixel(21, 21), RGB(255, 255, 0));
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, dc);
}

TEST(GdiPalette, TrueColourKeepsEntriesAsBookkeeping) {
    gdi_test::Canvas c(4, 4);
    HPALETTE pal = make_palette({{10, 20, 30, 0}, {40, 50, 60, 0}});
    SelectPalette(c.dc, pal, FALSE);
    RealizePalette(c.dc);
    SetPixel(c.dc, 0, 0, PALETTEINDEX(1));
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(40, 50, 60));
    PALETTEENTRY e[2];
    EXPECT_EQ(GetPaletteEntries(pal, 0, 2, e), 2u);
    EXPECT_EQ(e[1].peBlue, 60);
    PALETTEENTRY n{70, 80, 90, 0};
    EXPECT_EQ(SetPaletteEntries(pal, 1, 1, &n), 1u);
    SetPixel(c.dc, 1, 0, PALETTEINDEX(1));
    EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(70, 80, 90));
    WORD count = 0;
    EXPECT_EQ(GetObjectA(pal, sizeof(count), &count), 2);
    EXPECT_EQ(count, 2);
    // Selected palettes are not deleted.
    EXPECT_FALSE(DeleteObject(pal));
    SelectPalette(c.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    EXPECT_TRUE(DeleteObject(pal));
}

// The pixels of an image moved onto an index surface take the table entry nearest to
// their colour with each channel cut to five bits, the middle of its step of eight kept;
// a pen's colour takes the entry nearest to the colour itself.
TEST(GdiPalette, ImageColoursAreReducedBeforeTheNearestEntry) {
    struct Case {
        COLORREF colour;
        uint8_t image, pen;
    };
    // Entries: 0 black, 1 (10, 0, 0), 2 (0, 9, 0).
    const Case cases[] = {{RGB(6, 0, 0), 0, 1}, {RGB(13, 0, 0), 1, 1}, {RGB(3, 0, 0), 0, 0}, {RGB(0, 5, 0), 0, 2}};
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[3];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = 4;
    info.h.biHeight = -1;
    info.h.biPlanes = 1;
    info.h.biBitCount = 8;
    info.h.biClrUsed = 3;
    info.colours[1] = RGBQUAD{0, 0, 10, 0};
    info.colours[2] = RGBQUAD{0, 9, 0, 0};
    for (const Case& k : cases) {
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, section);
        gdi_test::Canvas src(1, 1);
        SetPixel(src.dc, 0, 0, k.colour);
        BitBlt(dc, 0, 0, 1, 1, src.dc, 0, 0, SRCCOPY);
        // The same colour as a 24-bit DIB.
        struct {
            BITMAPINFOHEADER h;
        } dib{};
        dib.h.biSize = sizeof(BITMAPINFOHEADER);
        dib.h.biWidth = 1;
        dib.h.biHeight = 1;
        dib.h.biPlanes = 1;
        dib.h.biBitCount = 24;
        const uint8_t pixel[4] = {GetBValue(k.colour), GetGValue(k.colour), GetRValue(k.colour), 0};
        StretchDIBits(dc, 1, 0, 1, 1, 0, 0, 1, 1, pixel, reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY);
        SetPixel(dc, 2, 0, k.colour);
        const uint8_t* row = static_cast<const uint8_t*>(bits);
        EXPECT_EQ(row[0], k.image) << std::hex << k.colour;
        EXPECT_EQ(row[1], k.image) << std::hex << k.colour;
        EXPECT_EQ(row[2], k.pen) << std::hex << k.colour;
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(section);
    }
}

// On a DIB section, whose colours are its own table, a palette-relative RGB value is the
// plain RGB value: the selected palette is not asked; a palette index still is.
TEST(GdiPalette, PaletteRgbOnADibSectionIsItsRgb) {
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // Black, blue, red and white.
    HBITMAP dib = dib_section8(dc, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 0, 0, 0}, RGBQUAD{0, 0, 255, 0},
                                    RGBQUAD{255, 255, 255, 0}}, &bits);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    HPALETTE pal = make_palette({PALETTEENTRY{255, 0, 0, 0}});
    HPALETTE old_pal = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    EXPECT_EQ(GetNearestColor(dc, PALETTERGB(0, 0, 250)), RGB(0, 0, 255));
    EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(0)), RGB(255, 0, 0));
    EXPECT_EQ(SetPixel(dc, 0, 0, PALETTERGB(0, 0, 250)), RGB(0, 0, 255));
    EXPECT_EQ(static_cast<uint8_t*>(bits)[4], 1);  // the top row of a bottom-up DIB of stride 4
    SelectPalette(dc, old_pal, FALSE);
    SelectObject(dc, old);
    DeleteObject(pal);
    DeleteObject(dib);
    DeleteDC(dc);
}
