// The player's movie driver (qmovie.xmo) opening a file, within bounds a damaged file and
// the end of the session keep it to, and drawing a frame: converted straight onto a device
// that lends its rows, or converted into a bitmap of its own and stretched where the
// device does not, with the same pixels either way.
#include "e2e/frame_colours.h"
#include "platform/kernel/drives.h"
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <quillora/xmo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 64, kHeight = 48, kLeft = 40, kTop = 30;

QuilloraXmoEntry driver() {
    static QuilloraXmoEntry entry = [] {
        win::HMODULE module = win::LoadLibraryA(QUILLORA_MOVIE_DRIVER);
        return module ? reinterpret_cast<QuilloraXmoEntry>(win::GetProcAddress(module, "xmo_entry"))
                      : nullptr;
    }();
    return entry;
}

int16_t call(QuilloraXmoInstance* in, uint16_t command, const void* block) {
    return driver()(in, command, reinterpret_cast<intptr_t>(block));
}

void draw(QuilloraXmoInstance* in, win::HDC dc, int left, int top) {
    const QuilloraXmoDraw d{reinterpret_cast<::HDC>(dc), left, top, left + kWidth, top + kHeight};
    call(in, 23, &d);
}

uint32_t screen_value(int x, int y) {
    uint32_t v;
    std::memcpy(&v,
                win::screen().pixels.data() + static_cast<size_t>(y) * win::screen().pitch +
                    static_cast<size_t>(x) * 4,
                4);
    return v;
}

} // namespace

TEST(QmovieDraw, AFrameConvertedOntoTheScreenHasThePixelsOfOneStretchedFromItsBitmap) {
    ASSERT_NE(driver(), nullptr);
    win::wm::reset_all();
    const std::string dir = test_support::temp_dir("qmovie-draw");
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    for (const char* kind : {"avi", "mov", "mpg"}) {
        SCOPED_TRACE(kind);
        const std::string name = std::string("clip.") + kind;
        const test_support::RunResult made =
            test_support::run_program({QUILLORA_MOVIEGEN, dir + "/" + name, "8", "25",
                                       std::to_string(kWidth), std::to_string(kHeight)},
                                      {});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        QuilloraXmoInstance in{};
        QuilloraXmoOpen open{};
        ASSERT_EQ(call(&in, 4, &open), 0);
        const std::string path = "C:\\" + name;
        const QuilloraXmoFile file{path.c_str(), path.c_str()};
        ASSERT_EQ(call(&in, 10, &file), 0);
        ASSERT_EQ(driver()(&in, 17, 3), 0);
        win::screen_fill(win::RECT{0, 0, 200, 200}, win::RGB(1, 2, 3));

        // The screen lends its rows: the frame is converted onto them.
        win::HDC screen_dc = win::GetDC(nullptr);
        draw(&in, screen_dc, kLeft, kTop);
        // A bottom-up section does not: the frame is stretched from the driver's bitmap.
        win::BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = win::BI_RGB;
        void* bits = nullptr;
        win::HDC memory = win::CreateCompatibleDC(screen_dc);
        win::HBITMAP section =
            win::CreateDIBSection(memory, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr);
        win::HGDIOBJ old = win::SelectObject(memory, section);
        draw(&in, memory, 0, 0);
        const auto* stretched = static_cast<const uint32_t*>(bits);
        int differing = 0, opaque = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                differing += screen_value(kLeft + x, kTop + y) != stretched[(kHeight - 1 - y) * kWidth + x];
                opaque += (screen_value(kLeft + x, kTop + y) >> 24) != 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(opaque, 0) << "pixels whose fourth byte is not 0";
        EXPECT_EQ(e2e::nearest_colour(screen_value(kLeft + kWidth / 2, kTop + kHeight / 2)), 3);
        EXPECT_EQ(win::screen_pixel(kLeft - 1, kTop), win::RGB(1, 2, 3));
        EXPECT_EQ(win::screen_pixel(kLeft + kWidth, kTop + kHeight - 1), win::RGB(1, 2, 3));

        // A clip that cuts the picture keeps the rows from being lent: what it leaves
        // shows the same pixels, and nothing is drawn outside it.
        win::screen_fill(win::RECT{0, 0, 200, 200}, win::RGB(1, 2, 3));
        win::HRGN clip = win::CreateRectRgn(0, 0, kLeft + 10, 200);
        win::SelectClipRgn(screen_dc, clip);
        draw(&in, screen_dc, kLeft, kTop);
        EXPECT_EQ(screen_value(kLeft + 9, kTop + 7), stretched[(kHeight - 1 - 7) * kWidth + 9]);
        EXPECT_EQ(win::screen_pixel(kLeft + 10, kTop + 7), win::RGB(1, 2, 3));
        win::DeleteObject(clip);

        win::SelectObject(memory, old);
        win::DeleteObject(section);
        win::DeleteDC(memory);
        win::ReleaseDC(nullptr, screen_dc);
        driver()(&in, 5, 0);
        driver()(&in, 6, 0);
    }
    win::wm::reset_all();
}

TEST(QmovieOpen, ADamagedFileAndAnyFileWhileTheSessionEndsAreRefused) {
    ASSERT_NE(driver(), nullptr);
    win::wm::reset_all();
    const std::string dir = test_support::temp_dir("qmovie-open");
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    test_support::write_file(dir + "/damaged.avi",
                             test_support::read_file(std::string(QUILLORA_SOURCE_DIR) + "/fuzz/corpus/fuzz_qvideo/index_past_4g.avi"));
    const test_support::RunResult made = test_support::run_program({QUILLORA_MOVIEGEN, dir + "/clip.avi", "8", "25", "64", "48"}, {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto opens = [](const char* path) {
        QuilloraXmoInstance in{};
        QuilloraXmoOpen open{};
        EXPECT_EQ(call(&in, 4, &open), 0);
        const QuilloraXmoFile file{path, path};
        const bool opened = call(&in, 10, &file) == 0;
        driver()(&in, 5, 0);
        driver()(&in, 6, 0);
        return opened;
    };
    EXPECT_FALSE(opens("C:\\damaged.avi"));
    EXPECT_TRUE(opens("C:\\clip.avi"));
    // The session ends: what is being opened is given up at once.
    win::input::end_session();
    EXPECT_TRUE(win::IsSessionEnding());
    EXPECT_FALSE(opens("C:\\clip.avi"));
    win::queue::reset();
    EXPECT_FALSE(win::IsSessionEnding());
    EXPECT_TRUE(opens("C:\\clip.avi"));
}
