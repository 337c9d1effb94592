// The About box's picture on a 16-colour device.
#include "platform/win.h"
#include "shell/about.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace win;

namespace {

TEST(AboutPicture, AFourBitDeviceGetsTheSixteenColourPictureOnWhite) {
    // BITMAPINFO declares a single colour, so header and 16 colours are laid out together and cast
    // when passed.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[16];
    } info{};
    const COLORREF standard[16] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
                                   RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
                                   RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
                                   RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    // RGBQUAD stores blue first, so the parts of each COLORREF go in as blue, green, red.
    for (int i = 0; i < 16; ++i)
        info.colors[i] = RGBQUAD{GetBValue(standard[i]), GetGValue(standard[i]), GetRValue(standard[i]), 0};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = 507;
    // A negative height makes the rows run from the top down.
    info.header.biHeight = -307;
    info.header.biPlanes = 1;
    info.header.biBitCount = 4;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    // The memory device context takes its depth from the selected bitmap, so this confirms that
    // the 16-colour case is the one being tested.
    ASSERT_EQ(GetDeviceCaps(dc, BITSPIXEL), 4);

    about_draw_picture(dc, RECT{0, 0, 507, 307});
    // The 396 x 233 picture lies centred at 55, 37; the area around it is white.
    struct Point {
        int x, y;
        COLORREF color;
    } points[] = {
        {2, 2, RGB(255, 255, 255)},     {500, 300, RGB(255, 255, 255)}, {54, 150, RGB(255, 255, 255)},
        {60, 40, RGB(255, 255, 255)},   {155, 157, RGB(0, 0, 128)},     {65, 237, RGB(192, 192, 192)},
        {449, 268, RGB(192, 192, 192)}, {451, 268, RGB(255, 255, 255)},
    };
    // The picture covers x 55 to 450 and y 37 to 269, so 449, 268 is inside it and 451, 268 just
    // outside.
    for (const Point& p : points) EXPECT_EQ(GetPixel(dc, p.x, p.y) & 0xFFFFFF, p.color) << p.x << ", " << p.y;

    // The bitmap has to be deselected before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
}

} // namespace
