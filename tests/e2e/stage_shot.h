// Pieces with a 640 x 480 stage whose first display covers it with one colour: its top left
// pixel in a screenshot is the stage's origin.
#pragma once

#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Runs the player headless on the piece with the script, whose bare `screenshot` lines
// write shots into the folder (numbered on through the test program, so that later runs
// in a folder keep the earlier shots); answers the first `count` shots of this run, and
// its stderr (with the trace of `channels`) in *err.
inline std::vector<Shot> run_stage_script(const std::string& dir, const std::string& piece, const std::string& script,
                                          int count, const std::string& channels = "engine", std::string* err = nullptr) {
    static int shot = 0;
    std::string text;
    std::vector<std::string> names;
    for (size_t start = 0; start < script.size();) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(start, end - start);
        if (line == "screenshot") {
            names.push_back(dir + "/shot" + std::to_string(++shot) + ".png");
            line = "screenshot " + names.back();
        }
        text += line + '\n';
        start = end + 1;
    }
    test_support::RunResult r = run_script(dir, text, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, channels);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (err) *err = r.err;
    std::vector<Shot> shots;
    for (int i = 0; i < count && i < static_cast<int>(names.size()); ++i) {
        shots.push_back(read_shot(names[i]));
        EXPECT_GE(shots.back().x, 0) << "shot " << i + 1 << ": the stage is not on the screen\n" << r.err;
    }
    return shots;
}

} // namespace e2e
