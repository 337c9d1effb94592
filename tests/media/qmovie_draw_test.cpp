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

constexpr int kLeft = 40, kTop = 30;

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

void draw(QuilloraXmoInstance* in, win::HDC dc, int left, int top, int width, int height) {
    const QuilloraXmoDraw d{reinterpret_cast<::HDC>(dc), left, top, left + width, top + height};
    call(in, 23, &d);
}

// A fresh folder of the test's as drive C, no window of an earlier test left.
std::string fresh_drive_c(const std::string& name) {
    win::wm::reset_all();
    const std::string dir = test_support::temp_dir(name);
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    return dir;
}

// An instance of the driver told the file (command 10): 0 when it reads it.
int16_t open_movie(QuilloraXmoInstance* in, const char* path) {
    QuilloraXmoOpen open{};
    if (call(in, 4, &open) != 0) return -1;
    const QuilloraXmoFile file{path, path};
    return call(in, 10, &file);
}

void close_movie(QuilloraXmoInstance* in) {
    driver()(in, 5, 0);
    driver()(in, 6, 0);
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

// Every size of picture, a width of whole blocks of the scaler's pixels or not: the
// scaler writes such a row in whole blocks, past its end, where nothing may be drawn.
TEST(QmovieDraw, AFrameConvertedOntoTheScreenHasThePixelsOfOneStretchedFromItsBitmap) {
    ASSERT_NE(driver(), nullptr);
    const std::string dir = fresh_drive_c("qmovie-draw");
    struct Size {
        int width, height;
    } sizes[] = {{64, 48}, {40, 30}, {24, 16}, {78, 20}};
    for (const Size size : sizes)
        for (const char* kind : {"avi", "mov", "mpg"}) {
            const int width = size.width, height = size.height;
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(width) + " x " + std::to_string(height));
            const std::string name = "clip" + std::to_string(width) + "." + kind;
            const test_support::RunResult made =
                test_support::run_program({QUILLORA_MOVIEGEN, dir + "/" + name, "8", "25",
                                           std::to_string(width), std::to_string(height)},
                                          {});
            ASSERT_EQ(made.exit_code, 0) << made.err;
            QuilloraXmoInstance in{};
            ASSERT_EQ(open_movie(&in, ("C:\\" + name).c_str()), 0);
            ASSERT_EQ(driver()(&in, 17, 3), 0);
            win::screen_fill(win::RECT{0, 0, 200, 200}, win::RGB(1, 2, 3));

            // The screen lends its rows: the frame is converted onto them.
            win::HDC screen_dc = win::GetDC(nullptr);
            draw(&in, screen_dc, kLeft, kTop, width, height);
            // A bottom-up section does not: the frame is stretched from the driver's bitmap.
            win::BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = width;
            info.bmiHeader.biHeight = height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = win::BI_RGB;
            void* bits = nullptr;
            win::HDC memory = win::CreateCompatibleDC(screen_dc);
            win::HBITMAP section =
                win::CreateDIBSection(memory, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
            ASSERT_NE(section, nullptr);
            win::HGDIOBJ old = win::SelectObject(memory, section);
            draw(&in, memory, 0, 0, width, height);
            const auto* stretched = static_cast<const uint32_t*>(bits);
            int differing = 0, opaque = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    differing += screen_value(kLeft + x, kTop + y) != stretched[(height - 1 - y) * width + x];
                    opaque += (screen_value(kLeft + x, kTop + y) >> 24) != 0;
                }
            EXPECT_EQ(differing, 0);
            EXPECT_EQ(opaque, 0) << "pixels whose fourth byte is not 0";
            EXPECT_EQ(e2e::nearest_colour(screen_value(kLeft + width / 2, kTop + height / 2)), 3);
            // Nothing is drawn around the picture.
            int outside = 0;
            for (int y = kTop - 1; y <= kTop + height; ++y)
                for (int x = kLeft - 1; x < kLeft + width + 80; ++x)
                    if ((y < kTop || y >= kTop + height || x < kLeft || x >= kLeft + width) &&
                        win::screen_pixel(x, y) != win::RGB(1, 2, 3))
                        ++outside;
            EXPECT_EQ(outside, 0) << "pixels drawn around the picture";

            // A clip that cuts the picture keeps the rows from being lent: what it leaves
            // shows the same pixels, and nothing is drawn outside it.
            win::screen_fill(win::RECT{0, 0, 200, 200}, win::RGB(1, 2, 3));
            win::HRGN clip = win::CreateRectRgn(0, 0, kLeft + 10, 200);
            win::SelectClipRgn(screen_dc, clip);
            draw(&in, screen_dc, kLeft, kTop, width, height);
            EXPECT_EQ(screen_value(kLeft + 9, kTop + 7), stretched[(height - 1 - 7) * width + 9]);
            EXPECT_EQ(win::screen_pixel(kLeft + 10, kTop + 7), win::RGB(1, 2, 3));
            win::DeleteObject(clip);

            win::SelectObject(memory, old);
            win::DeleteObject(section);
            win::DeleteDC(memory);
            win::ReleaseDC(nullptr, screen_dc);
            close_movie(&in);
        }
    win::wm::reset_all();
}

TEST(QmovieOpen, ADamagedFileAndAnyFileWhileTheSessionEndsAreRefused) {
    ASSERT_NE(driver(), nullptr);
    const std::string dir = fresh_drive_c("qmovie-open");
    test_support::write_file(dir + "/damaged.avi",
                             test_support::read_file(std::string(QUILLORA_SOURCE_DIR) + "/fuzz/corpus/fuzz_qvideo/index_past_4g.avi"));
    const test_support::RunResult made = test_support::run_program({QUILLORA_MOVIEGEN, dir + "/clip.avi", "8", "25", "64", "48"}, {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto opens = [](const char* path) {
        QuilloraXmoInstance in{};
        const bool opened = open_movie(&in, path) == 0;
        close_movie(&in);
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

// A damaged AVI whose reading goes round in circles at the end of the file, and the seek
// back from its first frame that stepped back by nothing for ever: the open, every seek
// and the play each end, and the movie closes.
TEST(QmovieOpen, EveryCallOnAFileWhoseReadingGoesRoundInCirclesEnds) {
    ASSERT_NE(driver(), nullptr);
    const std::string dir = fresh_drive_c("qmovie-circles");
    test_support::write_file(dir + "/circles.avi",
                             test_support::read_file(std::string(QUILLORA_SOURCE_DIR) + "/fuzz/corpus/fuzz_qvideo/decode_loop.avi"));
    QuilloraXmoInstance in{};
    ASSERT_EQ(open_movie(&in, "C:\\circles.avi"), 0);
    QuilloraXmoDescription d{};
    ASSERT_EQ(call(&in, 7, &d), 0);
    ASSERT_GT(d.frames, 0);
    for (int32_t frame = d.frames - 1; frame >= 0; --frame) {
        EXPECT_EQ(driver()(&in, 17, frame), 0) << frame;
        int32_t current = -1;
        EXPECT_EQ(call(&in, 14, &current), 0);
        EXPECT_EQ(current, frame);
    }
    const double rate = 10;
    EXPECT_EQ(call(&in, 15, &rate), 0);
    EXPECT_EQ(driver()(&in, 13, 3), 0);
    close_movie(&in);
    win::wm::reset_all();
}

// Once the session ends, a seek of an open movie decodes nothing more: the picture of the
// frame shown before stays.
TEST(QmovieOpen, ASeekWhileTheSessionEndsDecodesNothing) {
    ASSERT_NE(driver(), nullptr);
    const std::string dir = fresh_drive_c("qmovie-ending");
    const test_support::RunResult made = test_support::run_program({QUILLORA_MOVIEGEN, dir + "/clip.avi", "8", "25", "64", "48"}, {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    QuilloraXmoInstance in{};
    ASSERT_EQ(open_movie(&in, "C:\\clip.avi"), 0);
    const auto colour_shown = [&] {
        win::HDC screen_dc = win::GetDC(nullptr);
        draw(&in, screen_dc, kLeft, kTop, 64, 48);
        win::ReleaseDC(nullptr, screen_dc);
        return e2e::nearest_colour(screen_value(kLeft + 32, kTop + 24));
    };
    ASSERT_EQ(driver()(&in, 17, 2), 0);
    EXPECT_EQ(colour_shown(), 2);
    win::input::end_session();
    driver()(&in, 17, 6);
    EXPECT_EQ(colour_shown(), 2);
    win::queue::reset();
    ASSERT_EQ(driver()(&in, 17, 5), 0);
    EXPECT_EQ(colour_shown(), 5);
    close_movie(&in);
    win::wm::reset_all();
}
