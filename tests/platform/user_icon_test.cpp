// The program's own icon from its resources: loaded once and shared, drawn with its
// transparent parts left alone, shown small in the caption of a window whose class has it,
// and damaged icon data refused.
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win;

namespace {

// Where the first picture of an icon file starts.
size_t get_offset(const std::vector<uint8_t>& d) {
    // The offset is a little-endian 32-bit field at byte 18, which is the 6-byte header plus 12
    // bytes into the first 16-byte directory entry. Bytes 26 00 00 00 in hex give 38, the end of a
    // directory with two entries (6 + 2 * 16). The top byte is widened before its shift, since
    // shifting an int by 24 could reach the sign bit. The data must hold at least 22 bytes.
    return d[18] | (d[19] << 8) | (d[20] << 16) | (static_cast<size_t>(d[21]) << 24);
}

HICON program_icon() { return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(2)); }

// The icon is shared, so DestroyIcon reports success yet the next load still answers the same
// handle. An unknown resource number gives null.
TEST(ProgramIcon, LoadsOnceAndDrawsOverWhatIsBeneath) {
    HICON icon = program_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(program_icon(), icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(program_icon(), icon);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999)), nullptr);

    HDC screen_dc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen_dc);
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
    // one compatible with that would lose the colours.
    HBITMAP bm = CreateCompatibleBitmap(screen_dc, 40, 40);
    ReleaseDC(nullptr, screen_dc);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT all{0, 0, 40, 40};
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dc, &all, green);
    ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 128, 0));             // a transparent corner
    EXPECT_EQ(GetPixel(dc, 4 + 7, 4 + 6), RGB(255, 255, 255));  // the page
    EXPECT_EQ(GetPixel(dc, 4 + 5, 4 + 10), RGB(0, 0, 0));       // its edge
    // The bitmap has to leave the DC before it is deleted, so the old one is selected back first.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteObject(green);
    DeleteDC(dc);
}

TEST(ProgramIcon, DamagedIconDataIsRefused) {
    HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(RT_GROUP_ICON));
    ASSERT_NE(res, nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, res)));
    // Resource data is read-only, so the cases spoil copies of it.
    std::vector<uint8_t> good(p, p + SizeofResource(nullptr, res));
    // The undamaged bytes must be accepted first, or the refusals below would prove nothing.
    ASSERT_NE(wm::icon_from_resource(good.data(), good.size()), nullptr);
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // Each case breaks one thing. Byte 2 is the file type and byte 4 the picture count: 200
    // entries would need 6 + 200 * 16 = 3206 bytes. Setting the third byte of the offset to 0x7F
    // moves it to at least 0x7F0000, or 8323072. In the picture's own header, byte 8 starts the
    // height and byte 14 the bit depth.
    const Case cases[] = {
        {"cut inside the directory", [](std::vector<uint8_t>& d) { d.resize(10); }},
        {"not an icon file", [](std::vector<uint8_t>& d) { d[2] = 2; }},
        {"no pictures", [](std::vector<uint8_t>& d) { d[4] = 0; }},
        {"more pictures than the directory holds", [](std::vector<uint8_t>& d) { d[4] = 200; }},
        {"the large picture's offset past the end", [](std::vector<uint8_t>& d) { d[6 + 12 + 2] = 0x7F; }},
        {"the large picture cut short", [](std::vector<uint8_t>& d) { d.resize(d.size() / 2); }},
        {"the large picture not 32 high", [](std::vector<uint8_t>& d) { d[get_offset(d) + 8] = 30; }},
        {"the large picture of no known depth", [](std::vector<uint8_t>& d) { d[get_offset(d) + 14] = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's damage out of the next.
        std::vector<uint8_t> d = good;
        c.spoil(d);
        EXPECT_EQ(wm::icon_from_resource(d.data(), d.size()), nullptr);
    }
    EXPECT_EQ(wm::icon_from_resource(nullptr, 0), nullptr);
}

TEST(ProgramIcon, ShowsSmallInTheCaptionOfItsClassesWindows) {
    wm::reset_all();
    queue::reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "WithIcon";
    wc.hIcon = program_icon();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_APPWORKSPACE + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The second class differs only in its name and missing icon, so a difference between the two
    // captions comes from the icon.
    wc.lpszClassName = "WithoutIcon";
    wc.hIcon = nullptr;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND with = CreateWindowExA(0, "WithIcon", "Quillora", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 150, nullptr,
                                nullptr, nullptr, nullptr);
    HWND without = CreateWindowExA(0, "WithoutIcon", "Quillora", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 200, 300, 150,
                                   nullptr, nullptr, nullptr, nullptr);
    user_test::pump();
    std::string shot = test_support::temp_dir("icon") + "/caption.png";
    ASSERT_TRUE(screen_write_png(shot));
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(shot, &img));
    int f = GetSystemMetrics(SM_CXFRAME);
    int cap_top = f, cap_h = GetSystemMetrics(SM_CYCAPTION) - 1;
    // The small picture is 16 high and centred in the caption: with a cap_h of 18 it starts one
    // row below the caption's top.
    int icon_y = cap_top + (cap_h - 16) / 2;
    // The page of the small picture, where the other window's caption is plain.
    RECT r;
    GetWindowRect(with, &r);
    EXPECT_EQ(img.at(r.left + f + 1 + 5, r.top + icon_y + 6), 0xFFFFFFu);
    GetWindowRect(without, &r);
    EXPECT_NE(img.at(r.left + f + 1 + 5, r.top + icon_y + 6), 0xFFFFFFu);
    // The hit test still finds the system menu there.
    GetWindowRect(with, &r);
    // This is the same point as the pixel checked above, since f + 6 is f + 1 + 5. The message
    // takes screen coordinates.
    EXPECT_EQ(SendMessageA(with, WM_NCHITTEST, 0, MAKELPARAM(r.left + f + 6, r.top + icon_y + 6)), HTSYSMENU);
    wm::reset_all();
}

} // namespace
