// The About box end to end on the virtual clock: opened from the system menu it closes on
// its 3-second timer or at a click; when the player quits it stays up for its 6 seconds.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace test_support;
using namespace e2e;

namespace {

// The top-left pixel of the About picture (the 256-colour one on this true-colour screen).
constexpr uint32_t kPictureCorner = 0xE0E8FF;
// The band under the title, at 100, 120 of the picture.
constexpr uint32_t kBand = 0x000080;

// The picture's top-left corner on the screen, or -1, -1.
std::pair<int, int> find_picture(const Image& image) {
    for (int y = 0; y + 233 <= image.height; ++y)
        for (int x = 0; x + 396 <= image.width; ++x)
            if (image.at(x, y) == kPictureCorner && image.at(x + 100, y + 120) == kBand) return {x, y};
    return {-1, -1};
}

struct AboutRun {
    std::string dir;
    RunResult result;
    std::string shot(const std::string& name) const { return dir + "/" + name + ".png"; }
};

// Runs the simple piece; NAME in the script stands for a screenshot in the run's folder.
AboutRun run_about(const std::string& test, std::string script) {
    AboutRun run;
    run.dir = temp_dir(test);
    for (size_t at = script.find("SHOT:"); at != std::string::npos; at = script.find("SHOT:"))
        script.replace(at, 5, run.dir + "/");
    const std::string piece = make_piece(run.dir + "/intro.qpp");
    run.result = run_script(run.dir, script, {piece}, {"QUILLORA_DRIVE_C=" + run.dir + "/drive_c"});
    return run;
}

TEST(PlayerAbout, TheSystemMenuOpensTheBoxWithPictureAndVersionForThreeSeconds) {
    AboutRun run = run_about("e2e-about-menu", "wait 500\nkey Alt+Space\nkey A\nwait 1000\nscreenshot SHOT:one.png\n"
                                               "wait 3000\nscreenshot SHOT:four.png\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    Image one, four;
    ASSERT_TRUE(read_png(run.shot("one"), &one));
    ASSERT_TRUE(read_png(run.shot("four"), &four));
    auto [x, y] = find_picture(one);
    ASSERT_GE(x, 0) << run.result.err;
    // The picture lies centred in the 507 x 307 client; the version text is drawn at 10, 164.
    const int cx = x - 55, cy = y - 37;
    int dark = 0;
    for (int ty = cy + 164; ty < cy + 180; ++ty)
        for (int tx = cx + 10; tx < cx + 50; ++tx) dark += one.at(tx, ty) == 0x000000;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(find_picture(four).first, -1);
}

TEST(PlayerAbout, AClickClosesTheBoxAtOnce) {
    AboutRun run = run_about("e2e-about-click", "wait 500\nkey Alt+Space\nkey A\nwait 500\nscreenshot SHOT:open.png\n"
                                                "click 512 384\nwait 100\nscreenshot SHOT:closed.png\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    Image open, closed;
    ASSERT_TRUE(read_png(run.shot("open"), &open));
    ASSERT_TRUE(read_png(run.shot("closed"), &closed));
    EXPECT_GE(find_picture(open).first, 0) << run.result.err;
    EXPECT_EQ(find_picture(closed).first, -1);
}

TEST(PlayerAbout, AtQuitTheBoxIgnoresItsThreeSecondTickAndClosesAtSix) {
    AboutRun run = run_about("e2e-about-quit", "wait 500\nquit\nwait 4000\nscreenshot SHOT:four.png\nwait 1500\n"
                                               "screenshot SHOT:five.png\nwait 1000\nscreenshot SHOT:seven.png\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    Image four, five;
    ASSERT_TRUE(read_png(run.shot("four"), &four));
    ASSERT_TRUE(read_png(run.shot("five"), &five));
    EXPECT_GE(find_picture(four).first, 0) << run.result.err;
    EXPECT_GE(find_picture(five).first, 0);
    // The player had ended before the script's last screenshot was due.
    EXPECT_FALSE(std::filesystem::exists(run.shot("seven")));
}

} // namespace
