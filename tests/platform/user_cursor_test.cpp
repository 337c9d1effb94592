// Cursors: the standard shapes, cursors from AND and XOR planes, the display count, the
// clipping rectangle, the default WM_SETCURSOR choice and the cursor laid over what is shown.
#include "base/bytes.h"
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace win;
using user_test::pump;

namespace {

class Cursors : public ::testing::Test {
  public:
    // The clip rectangle is lifted because it would bend the positions that move_to asks for.
    // Pumping last paints the desktop, whose colour the tests compare against.
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        ClipCursor(nullptr);
        pump();  // the bare desktop, in its colour 0x008080
    }
    // Lifts the clip rectangle even when a test stopped at a failed ASSERT, so it can't confine
    // the mouse in a later one.
    void TearDown() override { ClipCursor(nullptr); }
};

// Moving only queues the input; the pump lets the window under the mouse answer WM_SETCURSOR
// before a test asks for the cursor or the picture.
void move_to(int x, int y) {
    input::mouse_move(x, y);
    pump();
}

// The pixel at a screen point as shown (0x00RRGGBB).
uint32_t shown_at(const std::vector<uint8_t>& rgb, int x, int y) {
    // Three bytes a pixel, red first, with no padding between rows. On a screen 1024 wide the
    // point (1, 2) starts at (2 * 1024 + 1) * 3 = 6147.
    size_t i = (static_cast<size_t>(y) * screen().width + x) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
}

// A 16 x 16 cursor in four 8 x 8 quarters: transparent, black, white, inverting; hot spot
// at (2, 3).
HCURSOR quarters() {
    // Two bytes for each of 16 rows make 32 bytes a plane; the first byte of a row holds columns
    // 0-7, the second columns 8-15.
    uint8_t and_plane[32], xor_plane[32];  // rows of 16 bits
    for (int row = 0; row < 16; ++row) {
        bool top = row < 8;
        // Each pixel is (screen AND and-bit) XOR xor-bit. So 1 and 0 keep the screen, 0 and 0 give
        // black, 0 and 1 give white, and 1 and 1 invert what lies below.
        and_plane[row * 2] = top ? 0xFF : 0x00;      // left half: transparent / white
        and_plane[row * 2 + 1] = top ? 0x00 : 0xFF;  // right half: black / inverting
        xor_plane[row * 2] = top ? 0x00 : 0xFF;
        xor_plane[row * 2 + 1] = top ? 0x00 : 0xFF;
    }
    return CreateCursor(nullptr, 2, 3, 16, 16, and_plane, xor_plane);
}

TEST_F(Cursors, StandardCursorsAreSharedAndDistinct) {
    const int ids[] = {IDC_ARROW,  IDC_IBEAM,   IDC_WAIT,   IDC_CROSS,   IDC_UPARROW, IDC_SIZE, IDC_SIZENWSE,
                       IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL, IDC_NO,      IDC_HAND};
    std::set<HCURSOR> seen;
    for (int id : ids) {
        SCOPED_TRACE(id);
        HCURSOR c = LoadCursorA(nullptr, MAKEINTRESOURCEA(id));
        ASSERT_NE(c, nullptr);
        // Loading the same id again must give the same handle, not a second copy.
        EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(id)), c);
        EXPECT_TRUE(DestroyCursor(c));  // shared: it stays
        EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(id)), c);
        // The set drops duplicates, so its size matches the number of ids only if no two shapes
        // share a handle.
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), std::size(ids));
    // Clears the error first, so that the code read below can only come from the failing load.
    SetLastError(0);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32000)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadCursorA(nullptr, "NAMED"), nullptr);
}

TEST_F(Cursors, CreateCursorRejectsBadParameters) {
    // Room for a full 32 x 32 plane: 4 bytes a row for 32 rows, 128 in all.
    uint8_t plane[128] = {};
    // Each case breaks one rule: a size of 0, a size above 32, a hot spot outside the shape
    // (column 16 of a shape whose last is 15, or row -1), or no AND plane.
    struct Case {
        int hx, hy, w, h;
        bool with_planes;
    } cases[] = {
        {0, 0, 0, 16, true}, {0, 0, 16, 0, true},  {0, 0, 33, 16, true}, {0, 0, 16, 33, true},
        {16, 0, 16, 16, true}, {0, -1, 16, 16, true}, {0, 0, 16, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hx << "," << c.hy << " " << c.w << "x" << c.h);
        SetLastError(0);
        EXPECT_EQ(CreateCursor(nullptr, c.hx, c.hy, c.w, c.h, c.with_planes ? plane : nullptr, plane), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(Cursors, PlanesAreLaidOverACopyAtTheHotSpot) {
    HCURSOR c = quarters();
    ASSERT_NE(c, nullptr);
    SetCursor(c);
    EXPECT_EQ(GetCursor(), c);
    move_to(100, 100);
    std::vector<uint8_t> rgb = screen_presented_rgb();
    // The hot spot (2, 3) lies on the mouse, so the cursor's top left corner is at (98, 97).
    const int left = 100 - 2, top = 100 - 3;
    // One probe in each quarter and two just outside the shape. The inverting quarter turns the
    // desktop's 0x008080 into 0x008080 XOR 0xFFFFFF = 0xFF7F7F.
    struct Case {
        int dx, dy;
        uint32_t colour;
    } cases[] = {
        {1, 1, 0x008080},    // transparent
        {9, 1, 0x000000},    // black
        {1, 9, 0xFFFFFF},    // white
        {9, 9, 0xFF7F7F},    // inverted desktop
        {16, 1, 0x008080},   // beside the cursor
        {-1, -1, 0x008080},  // above and left of it
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.dx << "," << k.dy);
        EXPECT_EQ(shown_at(rgb, left + k.dx, top + k.dy), k.colour);
        // screen_pixel gives a COLORREF while shown_at gives 0x00RRGGBB, so the same desktop
        // colour is written in two ways here.
        EXPECT_EQ(screen_pixel(left + k.dx, top + k.dy), RGB(0, 128, 128));  // the screen is untouched
    }
    // A created cursor is really freed, even while it is the current one, so the second call finds
    // no such handle. The shared standard cursors behave differently.
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c));
}

TEST_F(Cursors, CursorNearTheEdgeIsClippedToTheScreen) {
    SetCursor(quarters());
    const int w = screen().width, h = screen().height;
    // With the mouse on the last pixel the corner is at (w - 3, h - 4), so 3 x 4 pixels of the
    // cursor are on the screen. The last screen pixel shows the cursor's (2, 3), in the
    // transparent quarter.
    move_to(w - 1, h - 1);
    std::vector<uint8_t> rgb = screen_presented_rgb();
    EXPECT_EQ(shown_at(rgb, w - 1, h - 1), 0x008080u);  // the cursor's transparent top-left
    // Now the corner is at (-2, -3). The columns and rows off the screen must be skipped without
    // shifting the rest, so screen (7, 4) shows the cursor's (9, 7).
    move_to(0, 0);
    rgb = screen_presented_rgb();
    EXPECT_EQ(shown_at(rgb, 7, 4), 0x000000u);  // (9, 7) of the cursor: its black quarter
    EXPECT_EQ(shown_at(rgb, 7, 5), 0xFF7F7Fu);  // (9, 8): its inverting quarter
}

TEST_F(Cursors, DisplayCountHidesTheCursorBelowZero) {
    SetCursor(quarters());
    move_to(100, 100);
    // The cursor's (9, 1) at screen (107, 98): black while the cursor is drawn, desktop colour
    // while it is hidden, so one pixel tells the two apart.
    const int x = 100 - 2 + 9, y = 100 - 3 + 1;  // a black pixel of the cursor
    // ShowCursor returns the count after the change. It starts at 0, and the cursor is drawn while
    // the count is 0 or more.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(shown_at(screen_presented_rgb(), x, y), 0x008080u);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    // Two hides need two shows: at -1 the cursor is still hidden.
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(shown_at(screen_presented_rgb(), x, y), 0x008080u);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(shown_at(screen_presented_rgb(), x, y), 0x000000u);
    // The count is back at 0 here, so it is the missing cursor alone that leaves the desktop
    // showing.
    SetCursor(nullptr);  // no cursor at all
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(shown_at(screen_presented_rgb(), x, y), 0x008080u);
}

TEST_F(Cursors, ClipCursorKeepsTheMouseInside) {
    RECT r{200, 100, 400, 300};
    // Starts outside the rectangle on purpose: ClipCursor itself has to bring the mouse in, from
    // (50, 50) to the nearest corner (200, 100).
    move_to(50, 50);
    ASSERT_TRUE(ClipCursor(&r));
    pump();
    RECT got;
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.left, 200);
    EXPECT_EQ(got.bottom, 300);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 100);
    // Each coordinate is limited on its own. Right and bottom are exclusive, so x = 900 ends at
    // 399 and y = 700 at 299, while the other coordinate is kept.
    struct Case {
        int x, y, want_x, want_y;
    } cases[] = {{300, 200, 300, 200}, {900, 200, 399, 200}, {300, 700, 300, 299}, {0, 0, 200, 100}};
    for (const Case& c : cases) {
        move_to(c.x, c.y);
        GetCursorPos(&p);
        EXPECT_EQ(p.x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.want_y) << c.x << "," << c.y;
    }
    // This rectangle has no point in common with the screen, so there would be nowhere to put the
    // mouse, and the call fails.
    RECT outside{2000, 2000, 2100, 2100};
    EXPECT_FALSE(ClipCursor(&outside));
    ASSERT_TRUE(ClipCursor(nullptr));
    // x = 900 lies beyond the old right edge of 400, so reaching it shows that the limit is gone.
    move_to(900, 700);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 900);
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.right, screen().width);
    EXPECT_EQ(got.bottom, screen().height);
}

// Switches parent_proc between claiming WM_SETCURSOR and leaving it to the default. It is a global
// because the window procedure is called by the system and takes no extra argument.
bool parent_claims = false;
// For a child window, DefWindowProcA offers WM_SETCURSOR to the parent first. TRUE from here ends
// the matter, and the child's class cursor is not set.
LRESULT parent_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR && parent_claims) {
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_WAIT)));
        return TRUE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(Cursors, DefaultSetCursorUsesTheClassCursorInTheClientArea) {
    HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    HCURSOR ibeam = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_IBEAM));
    HCURSOR cross = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_CROSS));
    HCURSOR wait = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_WAIT));
    // One structure serves three registrations, with just the differing fields changed in between.
    // This works because RegisterClassA takes over the values during the call.
    WNDCLASSA wc{};
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = "CursorParent";
    wc.hCursor = cross;
    ASSERT_NE(RegisterClassA(&wc), 0);
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CursorChild";
    wc.hCursor = ibeam;
    ASSERT_NE(RegisterClassA(&wc), 0);
    wc.lpszClassName = "CursorNone";
    wc.hCursor = nullptr;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND parent = CreateWindowExA(0, "CursorParent", "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    // In client coordinates this child covers 20-119 both ways and the next one 200-299 across, so
    // the point (150, 150) belongs to the parent itself.
    CreateWindowExA(0, "CursorChild", "", WS_CHILD | WS_VISIBLE, 20, 20, 100, 100, parent, nullptr, nullptr, nullptr);
    CreateWindowExA(0, "CursorNone", "", WS_CHILD | WS_VISIBLE, 200, 20, 100, 100, parent, nullptr, nullptr, nullptr);
    POINT origin{0, 0};
    // The probe points are counted from the client area's corner, so they don't depend on the
    // frame and caption sizes; 5 above it is in the caption.
    ClientToScreen(parent, &origin);
    EXPECT_EQ(GetCursor(), arrow);  // before anything chose one
    parent_claims = false;
    // The order matters: the fourth case sets no cursor and expects the arrow that the caption
    // left in the third. Moved after another case, it would see that one's cursor.
    struct Case {
        int x, y;
        bool claims;
        HCURSOR want;
    } cases[] = {
        {origin.x + 50, origin.y + 50, false, ibeam},    // the child's class cursor
        {origin.x + 150, origin.y + 150, false, cross},  // the parent's client area
        {origin.x + 50, origin.y - 5, false, arrow},     // the caption
        {origin.x + 250, origin.y + 50, false, arrow},   // a child class without a cursor keeps the last one
        {origin.x + 50, origin.y + 50, true, wait},      // the parent chooses first
    };
    for (const Case& c : cases) {
        // Set before the move, because WM_SETCURSOR is answered during the pump inside move_to.
        parent_claims = c.claims;
        move_to(c.x, c.y);
        EXPECT_EQ(GetCursor(), c.want) << c.x - origin.x << "," << c.y - origin.y;
    }
    parent_claims = false;
    DestroyWindow(parent);
}

TEST_F(Cursors, ScreenshotShowsTheArrowAndTheScreenDoesNot) {
    // No SetCursor here: after the reset the arrow is the current cursor, and its hot spot is its
    // tip.
    move_to(300, 200);
    std::string dir = test_support::temp_dir("cursor");
    ASSERT_TRUE(screen_write_presented_png(dir + "/shown.png"));
    ASSERT_TRUE(screen_write_png(dir + "/plain.png"));
    test_support::Image shown, plain;
    ASSERT_TRUE(test_support::read_png(dir + "/shown.png", &shown));
    ASSERT_TRUE(test_support::read_png(dir + "/plain.png", &plain));
    // The arrow's tip is at the mouse: a black outline around white.
    EXPECT_EQ(shown.at(300, 200), 0x000000u);
    EXPECT_EQ(shown.at(301, 205), 0xFFFFFFu);
    EXPECT_EQ(shown.at(300, 205), 0x000000u);
    EXPECT_EQ(shown.at(310, 200), 0x008080u);  // beside the tip
    EXPECT_EQ(plain.at(300, 200), 0x008080u);
    EXPECT_EQ(plain.at(301, 205), 0x008080u);
}

// A cursor resource of 16 x 16: hot spot (4, 5), black square in rows 0-7 and columns 0-7
// of the top, the rest transparent. Rows are stored bottom first, XOR plane then AND plane.
std::vector<uint8_t> cursor_resource() {
    // A row of 16 one-bit pixels needs 2 bytes but is padded to a multiple of 4, as in any DIB.
    const int w = 16, h = 16, stride = 4;
    // Hot spot 4, header 40, two palette entries 8 and two planes of 64 bytes: 180 in all. The
    // zero fill already supplies the black palette entry 0 and the whole XOR plane.
    std::vector<uint8_t> r(4 + 40 + 8 + 2 * h * stride, 0);
    put_le16(&r[0], 4);
    put_le16(&r[2], 5);
    uint8_t* bi = &r[4];
    put_le32(bi, 40);
    put_le32(bi + 4, w);
    // The height in the header counts both planes, so it is 32 for a cursor of 16 rows.
    put_le32(bi + 8, 2 * h);
    put_le16(bi + 12, 1);
    put_le16(bi + 14, 1);
    uint8_t* palette = bi + 40;
    palette[4] = palette[5] = palette[6] = 0xFF;  // entry 1 white
    uint8_t* xor_rows = palette + 8;
    uint8_t* and_rows = xor_rows + h * stride;
    for (int y = 0; y < h; ++y) {
        // Row y is stored at place 15 - y: the top row starts at byte 60 of the plane and the
        // bottom row at 0.
        uint8_t* a = and_rows + (h - 1 - y) * stride;
        // A clear AND bit over the zero XOR plane paints black, a set one keeps the screen. Bytes
        // 2 and 3 of the row are padding and stay zero.
        a[0] = y < 8 ? 0x00 : 0xFF;
        a[1] = 0xFF;
    }
    return r;
}

TEST_F(Cursors, CursorResourceIsReadBottomRowFirst) {
    std::vector<uint8_t> r = cursor_resource();
    HCURSOR c = wm::cursor_from_resource(r.data(), static_cast<DWORD>(r.size()));
    ASSERT_NE(c, nullptr);
    SetCursor(c);
    move_to(100, 100);
    // With the hot spot (4, 5) on (100, 100) the corner is at (96, 95). A reader that took the
    // rows top first would put the black square in the lower half and fail at (96, 95).
    std::vector<uint8_t> rgb = screen_presented_rgb();
    EXPECT_EQ(shown_at(rgb, 96, 95), 0x000000u);   // the cursor's (0, 0)
    EXPECT_EQ(shown_at(rgb, 103, 102), 0x000000u); // (7, 7)
    EXPECT_EQ(shown_at(rgb, 96, 103), 0x008080u);  // (0, 8)
    EXPECT_EQ(shown_at(rgb, 104, 95), 0x008080u);  // (8, 0)
    EXPECT_TRUE(DestroyCursor(c));
}

TEST_F(Cursors, DamagedCursorResourceIsRefused) {
    // The sizes are measured against a whole of 180 bytes: 43 is one short of hot spot and header
    // together, and 100 ends within the XOR rows, which fill bytes 52-115. Field offsets are
    // written as 4 for the hot spot plus the place in the header.
    struct Case {
        const char* what;
        size_t size;  // 0: the whole resource
        int field;    // offset of a 32-bit field to replace, or -1
        uint32_t value;
    } cases[] = {
        {"no header", 20, -1, 0},       {"header cut", 43, -1, 0},
        {"rows cut", 100, -1, 0},       {"colour cursor", 0, 4 + 14, 4},
        {"compressed", 0, 4 + 16, 1},   {"too wide", 0, 4 + 4, 64},
        {"odd height", 0, 4 + 8, 31},   {"negative width", 0, 4 + 4, 0xFFFFFFF0},
        {"small header", 0, 4, 12},     {"big colour table", 0, 4 + 32, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> r = cursor_resource();
        // The bit count is a 16-bit field. Writing 32 bits there would also overwrite half of the
        // compression field behind it, and the case would no longer test one fault alone.
        if (k.field == 4 + 14) put_le16(&r[k.field], static_cast<uint16_t>(k.value));
        else if (k.field >= 0) put_le32(&r[k.field], k.value);
        // The buffer keeps its full length and just the size passed on is cut, so the refusal has
        // to come from checking that size.
        DWORD size = static_cast<DWORD>(k.size ? k.size : r.size());
        EXPECT_EQ(wm::cursor_from_resource(r.data(), size), nullptr);
    }
}

// The window backend's frames (0x00RRGGBB, a row at a time) of an area of the screen show
// its pixels on both depths, black where the area passes the screen's edge, and never the
// cursor: the desktop draws that.
TEST_F(Cursors, FramesAsXrgbShowAnAreaOfTheScreenWithoutTheCursor) {
    // The second area passes the left and top edges of the screen, the third passes the right and
    // bottom ones. The first is the whole screen.
    struct Case {
        int width, height, bits;
        RECT area;
    } cases[] = {{1024, 768, 32, {0, 0, 1024, 768}},
                 {640, 480, 8, {-5, -7, 300, 250}},
                 {640, 480, 32, {600, 400, 700, 500}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << "x" << k.bits);
        // The mode comes first, then the windows and the desktop are set up for it, and the fills
        // are drawn last; otherwise the desktop would paint over them.
        ASSERT_TRUE(screen_configure(k.width, k.height, k.bits));
        wm::reset_all();
        pump();
        screen_fill(RECT{10, 20, 300, 200}, RGB(200, 30, 70));
        screen_fill(RECT{610, 410, 640, 480}, RGB(255, 255, 255));
        SetCursor(quarters());
        // Puts the cursor over the first fill, with its corner at (18, 27) and inside the first
        // two areas, so a cursor drawn into the frame would count as a difference.
        move_to(20, 30);
        const int w = k.area.right - k.area.left, h = k.area.bottom - k.area.top;
        // The pitch is counted in pixels and is 3 more than the row, so a writer that ignores it,
        // or runs past the row, is noticed.
        const size_t pitch = static_cast<size_t>(w) + 3;
        std::vector<uint32_t> frame(pitch * static_cast<size_t>(h), 0xDEADBEEF);
        screen_presented_xrgb(frame.data(), pitch, k.area);
        // Differences are counted rather than expected one by one; the full screen has 786432
        // pixels, and a failure would flood the output.
        size_t differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = k.area.left + x, sy = k.area.top + y;
                const bool on = sx >= 0 && sy >= 0 && sx < k.width && sy < k.height;
                const COLORREF c = on ? screen_pixel(sx, sy) : 0;
                // A COLORREF has red in its lowest byte, the frame has it in bits 16-23: RGB(200,
                // 30, 70) is 0x461EC8 as a COLORREF and 0xC81E46 in the frame. Taking the wanted
                // colour from the screen keeps the check valid with 8 bits too.
                const uint32_t want = (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                differing += frame[static_cast<size_t>(y) * pitch + x] != want;
            }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(frame[static_cast<size_t>(w)], 0xDEADBEEFu);  // past the row: untouched
    }
    // Later tests count on this size, for example when they move the mouse to (900, 700).
    screen_configure(1024, 768, 32);
}

TEST_F(Cursors, UnknownProgramCursorFails) {
    // A handle that names no module must give null, not one of the standard cursors.
    HINSTANCE not_a_module = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(LoadCursorA(not_a_module, MAKEINTRESOURCEA(1)), nullptr);
}

} // namespace
