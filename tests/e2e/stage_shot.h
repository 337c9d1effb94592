// Pieces with a 640 x 480 stage whose first display covers it with one colour: its top left
// pixel in a screenshot is the stage's origin.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace e2e {

constexpr uint32_t kStage = 0x405060;
inline const char* const stage_display = R"({"type": "display", "title": "Stage", "graphics": {"elements": [
    {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}})";

struct Shot {
    test_support::Image image;
    int x = -1, y = -1;  // the stage's origin on the screen
    // 0x00RRGGBB of a point of the stage.
    uint32_t at(int sx, int sy) const { return image.at(x + sx, y + sy); }
    // Stage points inside the rect whose colour is not `background`.
    int count_other(int l, int t, int r, int b, uint32_t background) const {
        int n = 0;
        for (int yy = t; yy < b; ++yy)
            for (int xx = l; xx < r; ++xx) n += at(xx, yy) != background;
        return n;
    }
};

inline Shot read_shot(const std::string& path) {
    Shot s;
    EXPECT_TRUE(test_support::read_png(path, &s.image)) << path;
    for (int y = 0; y < s.image.height && s.x < 0; ++y)
        for (int x = 0; x < s.image.width; ++x)
            if (s.image.at(x, y) == kStage) {
                s.x = x;
                s.y = y;
                break;
            }
    return s;
}

} // namespace e2e
