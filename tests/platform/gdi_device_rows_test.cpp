// A device's pixels lent to code that converts pictures straight onto them: where they
// are lent, at which address, and where the caller has to draw as usual instead.
#include "platform/gdi/device_rows.h"
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win;

namespace {

// Tests gdi::paint_device_rows, which hands a painter callback the address and pitch of a device's
// own pixels when a rectangle can be written there one to one, and otherwise returns false without
// calling it. Each test goes through lend, which records the rectangle's size in a Lent and passes
// it as the context; fill_grey then notes what it was given and fills the area. Accepted cases
// compare the address with one worked out by hand from the screen's or section's base, while
// refused cases also check that the painter did not run.
constexpr uint32_t kGrey = 0x808080;

// What the painter was given; it fills the rectangle with grey.
struct Lent {
    int width = 0, height = 0;
    int calls = 0;
    uint8_t* rows = nullptr;
    ptrdiff_t pitch = 0;
};

void fill_grey(void* context, uint8_t* rows, ptrdiff_t pitch) {
    auto* lent = static_cast<Lent*>(context);
    ++lent->calls;
    lent->rows = rows;
    lent->pitch = pitch;
    // Pixels are taken as 32 bits wide, and rows are stepped by pitch in bytes, so padding after
    // the rectangle's width stays untouched.
    for (int y = 0; y < lent->height; ++y)
        for (int x = 0; x < lent->width; ++x)
            reinterpret_cast<uint32_t*>(rows + pitch * y)[x] = kGrey;
}

// The size must be stored before the call, because fill_grey reads it while paint_device_rows is
// still running.
BOOL lend(HDC dc, const RECT& r, Lent* lent) {
    lent->width = r.right - r.left;
    lent->height = r.bottom - r.top;
    return gdi::paint_device_rows(dc, r, fill_grey, lent);
}

// A memory DC holding a DIB section of 8 x 6 pixels.
struct Section {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
    Section(int bpp, bool top_down) {
        // The header and room for a full colour table.
        struct {
            // With biClrUsed left at 0, an 8-bit header implies 256 table entries, so the block
            // must have room for them.
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = 8;
        // A negative height puts the top row first in memory; a positive one puts the bottom row
        // first.
        info.header.biHeight = top_down ? -6 : 6;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(bpp);
        info.header.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Section() {
        // The bitmap has to leave the DC before it is deleted; bits points into its memory and
        // dies with it.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

class GdiDeviceRows : public ::testing::Test {
  protected:
    void SetUp() override { wm::reset_all(); }
    void TearDown() override { wm::reset_all(); }
};

} // namespace

TEST_F(GdiDeviceRows, TheScreensRowsAreLentAtTheRectangleAndShowWhatIsWritten) {
    HDC screen_dc = GetDC(nullptr);
    const uint64_t serial = screen().serial;
    Lent lent;
    ASSERT_TRUE(lend(screen_dc, RECT{10, 20, 14, 23}, &lent));
    EXPECT_EQ(lent.calls, 1);
    EXPECT_EQ(lent.rows, screen().pixels.data() + 20 * screen().pitch + 10 * 4);
    EXPECT_EQ(lent.pitch, screen().pitch);
    EXPECT_EQ(screen_pixel(10, 20), kGrey);
    // Right and bottom edges are exclusive: 10..14 by 20..23 ends at pixel (13, 22), and the next
    // two checks look just past it.
    EXPECT_EQ(screen_pixel(13, 22), kGrey);
    EXPECT_NE(screen_pixel(14, 22), kGrey);
    EXPECT_NE(screen_pixel(13, 23), kGrey);
    // The painter writes straight to memory, so the lending itself has to advance the serial.
    EXPECT_GT(screen().serial, serial);
    ReleaseDC(nullptr, screen_dc);
}

TEST_F(GdiDeviceRows, AWindowsRowsAreLentWhileNothingCoversTheRectangle) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "GdiDeviceRowsTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND back = CreateWindowExA(0, "GdiDeviceRowsTest", "back", WS_POPUP | WS_VISIBLE, 100, 50, 60,
                                40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    HDC dc = GetDC(back);
    Lent lent;
    ASSERT_TRUE(lend(dc, RECT{5, 6, 25, 16}, &lent));
    // A popup without a border has its client origin at (100, 50), so client (5, 6) is screen
    // (105, 56).
    EXPECT_EQ(lent.rows, screen().pixels.data() + 56 * screen().pitch + 105 * 4);
    EXPECT_EQ(screen_pixel(105, 56), kGrey);
    // A window laid over part of the rectangle keeps it from being lent.
    HWND front = CreateWindowExA(0, "GdiDeviceRowsTest", "front", WS_POPUP | WS_VISIBLE, 120, 60,
                                 30, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(front, nullptr);
    Lent covered;
    // On screen the rectangle is 105..125 by 56..66, and the front window starts at (120, 60), so
    // they share a 5 x 6 corner.
    EXPECT_FALSE(lend(dc, RECT{5, 6, 25, 16}, &covered));
    EXPECT_EQ(covered.calls, 0);
    // This one ends at screen (115, 55), clear of the front window, so the same DC lends again.
    EXPECT_TRUE(lend(dc, RECT{0, 0, 15, 5}, &covered));
    ReleaseDC(back, dc);
    DestroyWindow(front);
    DestroyWindow(back);
}

TEST_F(GdiDeviceRows, ATopDownTrueColourSectionIsLentThroughTheViewportOrigin) {
    Section s(32, true);
    SetViewportOrgEx(s.dc, 2, 1, nullptr);
    // The region spans the whole bitmap, so a clip is set but cuts nothing.
    HRGN clip = CreateRectRgn(0, 0, 8, 6);
    SelectClipRgn(s.dc, clip);
    Lent lent;
    ASSERT_TRUE(lend(s.dc, RECT{1, 1, 4, 3}, &lent));
    // Origin (2, 1) plus (1, 1) gives device pixel (3, 2): two rows of 32 bytes and three pixels
    // of 4.
    EXPECT_EQ(lent.rows, static_cast<uint8_t*>(s.bits) + 2 * 32 + 3 * 4);
    EXPECT_EQ(lent.pitch, 32);
    EXPECT_EQ(static_cast<uint32_t*>(s.bits)[2 * 8 + 3], kGrey);
    EXPECT_EQ(static_cast<uint32_t*>(s.bits)[4 * 8 + 6], 0u);
    DeleteObject(clip);
}

TEST_F(GdiDeviceRows, NothingIsLentWhereTheRectangleCannotBeWrittenOneToOne) {
    struct Case {
        std::string what;
        // Each case builds its own DC and calls the check while that DC is still alive, then
        // cleans up.
        std::function<void(const std::function<void(HDC, RECT)>&)> with;
    };
    const Case cases[] = {
        {"a rectangle partly off the screen",
         [](const auto& check) {
             HDC dc = GetDC(nullptr);
             check(dc, RECT{screen().width - 2, 0, screen().width + 2, 4});
             ReleaseDC(nullptr, dc);
         }},
        {"an empty rectangle",
         [](const auto& check) {
             HDC dc = GetDC(nullptr);
             check(dc, RECT{10, 10, 10, 20});
             ReleaseDC(nullptr, dc);
         }},
        {"a clip that cuts the rectangle",
         [](const auto& check) {
             HDC dc = GetDC(nullptr);
             // The clip ends at x = 12, cutting columns 12 and 13 off the rectangle.
             HRGN clip = CreateRectRgn(0, 0, 12, 100);
             SelectClipRgn(dc, clip);
             check(dc, RECT{10, 20, 14, 23});
             DeleteObject(clip);
             ReleaseDC(nullptr, dc);
         }},
        {"a mapping that scales",
         [](const auto& check) {
             HDC dc = GetDC(nullptr);
             // The mode comes first, since the extents are ignored in the fixed mapping modes.
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1, 1, nullptr);
             SetViewportExtEx(dc, 2, 2, nullptr);
             check(dc, RECT{10, 20, 14, 23});
             ReleaseDC(nullptr, dc);
         }},
        {"a bottom-up section",
         [](const auto& check) {
             Section s(32, false);
             // The rectangle fits the 8 x 6 bitmap, leaving row order as the ground for refusal.
             check(s.dc, RECT{0, 0, 4, 4});
         }},
        {"an 8-bit section",
         [](const auto& check) {
             Section s(8, true);
             check(s.dc, RECT{0, 0, 4, 4});
         }},
        {"a monochrome bitmap",
         [](const auto& check) {
             // A new memory DC holds a 1 x 1 monochrome bitmap, so the rectangle below covers it
             // exactly.
             HDC dc = CreateCompatibleDC(nullptr);
             check(dc, RECT{0, 0, 1, 1});
             DeleteDC(dc);
         }},
    };
    for (const Case& c : cases) {
        c.with([&](HDC dc, RECT r) {
            Lent lent;
            EXPECT_FALSE(lend(dc, r, &lent)) << c.what;
            EXPECT_EQ(lent.calls, 0) << c.what;
        });
    }
    // An 8-bit screen.
    ASSERT_TRUE(screen_configure(640, 480, 8));
    HDC dc = GetDC(nullptr);
    Lent lent;
    // The first test has this same rectangle accepted, so the depth makes the difference.
    EXPECT_FALSE(lend(dc, RECT{10, 20, 14, 23}, &lent));
    ReleaseDC(nullptr, dc);
    // Restores 32 bits, which the address checks above rely on with their 4 bytes a pixel.
    screen_configure(1024, 768, 32);
}
