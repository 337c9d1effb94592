// The presentation window laid out for a piece's stage, seen headless in screenshots: the
// client area has the stage's size, centred on the screen, and a display drawn at its
// stored place appears there.
#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace test_support;
using namespace e2e;

namespace {

// A Display icon with a red 190 x 70 rectangle at (10, 10), then a Wait that only a key
// ends, under a root icon with the given screen-size setting.
std::string layout_piece(int setting) {
    return R"({"root": {"type": "map", "selectors": [)" + selector("0x020004F0", setting) + R"(], "children": [
        {"type": "display", "title": "Box", "graphics": {"elements": [
            {"pen_color": "#FF0000"}, {"fill_color": "#FF0000"}, {"fill": true}, {"rect": [10, 10, 200, 80]}]}},
        {"type": "wait", "title": "Hold", "selectors": [)" + selector("0x02000640", 1) + R"(]}]}})";
}

struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
};

// The bounding box of the pixels of one colour.
Box find_colour(const Image& image, uint32_t colour) {
    Box b;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) == colour) {
                if (b.left < 0 || x < b.left) b.left = x;
                if (b.top < 0 || y < b.top) b.top = y;
                if (x + 1 > b.right) b.right = x + 1;
                if (y + 1 > b.bottom) b.bottom = y + 1;
            }
    return b;
}

// How far the colour at (x, y) runs in the direction (dx, dy), the start included.
int run_length(const Image& image, int x, int y, int dx, int dy) {
    const uint32_t colour = image.at(x, y);
    int n = 0;
    while (x >= 0 && y >= 0 && x < image.width && y < image.height && image.at(x, y) == colour) {
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

TEST(LayoutEndToEnd, TheStageIsShownCentredAtItsSizeWithTheDisplayInIt) {
    struct Case {
        int setting;
        const char* screen;
        int screen_width, screen_height, stage_width, stage_height;
    } cases[] = {
        {3, "1024x768x32", 1024, 768, 640, 480},
        {0, "800x600x32", 800, 600, 512, 342},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::string dir = temp_dir("layout_stage_" + std::to_string(c.setting));
        std::string piece = make_piece(dir + "/piece.qpp", layout_piece(c.setting));
        std::string shot = dir + "/stage.png";
        RunResult r = run_script(dir, "wait 500\nscreenshot " + shot + "\n",
                                 {"--screen", c.screen, piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Image image;
        ASSERT_TRUE(read_png(shot, &image));
        EXPECT_EQ(image.width, c.screen_width);
        EXPECT_EQ(image.height, c.screen_height);

        Box box = find_colour(image, 0xFF0000);
        ASSERT_GE(box.left, 0) << "the display is not on the screen";
        EXPECT_EQ(box.right - box.left, 190);
        EXPECT_EQ(box.bottom - box.top, 70);

        // The stage's background runs from 10 pixels left of and above the box to the
        // client area's edges: the client area has the stage's size.
        const int client_left = box.left - 10, client_top = box.top - 10;
        const int below = box.bottom + 5;
        EXPECT_EQ(run_length(image, box.left - 1, below, -1, 0), 10);
        EXPECT_EQ(run_length(image, box.left, below, 1, 0), c.stage_width - 10);
        EXPECT_EQ(run_length(image, box.right + 5, box.top - 1, 0, -1), 10);
        EXPECT_EQ(run_length(image, box.right + 5, box.top, 0, 1), c.stage_height - 10);
        // Centred across; down the screen it is the part below the caption bar that is
        // centred, so the stage sits a little lower than the middle.
        EXPECT_LE(std::abs(client_left + c.stage_width / 2 - c.screen_width / 2), 4);
        EXPECT_GE(client_top + c.stage_height / 2, c.screen_height / 2);
        EXPECT_LE(client_top + c.stage_height / 2, c.screen_height / 2 + 20);
    }
}

} // namespace
