// Displayed text end to end: text elements of builder-made displays run headless, and the
// screenshots are searched for the glyphs where the texts lie.
#include "e2e_support.h"
#include "stage_shot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Runs the stage and the icons; `screenshot` lines of the script name shots in order.
std::vector<Shot> run_text_shots(const std::string& dir, const std::string& icons, const std::string& script, int count,
                            const std::string& root_selectors = R"([{"selector": "0x020004F0", "value": 3}])",
                            std::string* err = nullptr) {
    const std::string piece = dir + "/piece.qpp";
    if (!std::filesystem::exists(piece))
        make_piece(piece, R"({"root": {"type": "map", "selectors": )" + root_selectors + R"(, "children": [)" +
                              std::string(stage_display) + ", " + icons + "]}}");
    return run_stage_script(dir, piece, script, count, "engine", err);
}

std::string text_display(const std::string& title, const std::string& element, const std::string& extra = "") {
    return R"({"type": "display", "title": ")" + title + R"(")" + extra + R"(, "graphics": {"elements": [)" + element + "]}}";
}

const char* paragraph = "A paragraph of text that is long enough to wrap onto a second line.";

TEST(TextEndToEnd, TextsShowInsideTheirRectsInTheirDrawModes) {
    const std::string dir = temp_dir("e2e-text-modes");
    const std::string icons =
        text_display("Opaque", R"({"text": {"rect": [40, 40, 240, 200], "text": ")" + std::string(paragraph) +
                                   R"(", "draw_mode": 0, "fill": "#FFFF00"}})") + ", " +
        text_display("Clear", R"({"text": {"rect": [300, 40, 600, 200], "text": "Transparent", "draw_mode": 1}})") + ", " +
        text_display("Inverse", R"({"text": {"rect": [300, 300, 600, 400], "text": "Inverse", "draw_mode": 2}})") + ", " +
        key_wait;
    std::vector<Shot> s = run_text_shots(dir, icons, "wait 500\nscreenshot\nquit", 1);
    ASSERT_EQ(s.size(), 1u);
    const Shot& shot = s[0];
    if (shot.x < 0) return;
    // The opaque box: filled, with dark glyphs in its first two line bands and nothing
    // of it outside its rect; it is as high as its lines.
    EXPECT_EQ(shot.at(238, 42), 0xFFFF00u);
    int glyphs = 0, fill = 0, bottom = 40;
    for (int y = 40; y < 200; ++y)
        for (int x = 40; x < 240; ++x) {
            const uint32_t c = shot.at(x, y);
            if (c == 0xFFFF00) fill++, bottom = std::max(bottom, y + 1);
            else if (c != kStage) glyphs++;
        }
    EXPECT_GT(glyphs, 50);
    EXPECT_GT(fill, 0);
    EXPECT_GT(bottom, 60);   // two lines at least
    EXPECT_LT(bottom, 120);  // and not the whole rect
    EXPECT_EQ(shot.count_other(40, bottom, 240, 200, kStage), 0);
    EXPECT_EQ(shot.count_other(0, 0, 640, 40, kStage), 0);
    EXPECT_EQ(shot.count_other(0, 40, 40, 480, kStage), 0);
    // The transparent text: glyphs on the stage, only in its rect's first line.
    EXPECT_GT(shot.count_other(300, 40, 600, 70, kStage), 20);
    EXPECT_EQ(shot.count_other(240, 70, 640, 300, kStage), 0);
    // The inverse text: each pixel is the stage's colour or its complement.
    int flipped = 0;
    for (int y = 300; y < 400; ++y)
        for (int x = 300; x < 600; ++x) {
            const uint32_t c = shot.at(x, y);
            ASSERT_TRUE(c == kStage || c == (~kStage & 0xFFFFFF)) << x << ", " << y << ": " << std::hex << c;
            flipped += c != kStage;
        }
    EXPECT_GT(flipped, 20);
}

TEST(TextEndToEnd, TextFollowsItsDisplaysOffsetAndGoesWithAnErase) {
    const std::string dir = temp_dir("e2e-text-offset");
    const std::string element = R"({"text": {"rect": [40, 40, 240, 100], "text": "Moved", "draw_mode": 1}})";
    const std::string erase = R"({"type": "erase", "title": "Remove", "group": [{"tag": 11, "u16": [9, 0]}]})";
    // "Still" is node 8, "Shifted" node 9.
    const std::string icons = text_display("Still", element) + ", " +
                              text_display("Shifted", element, R"(, "group": [{"tag": 5, "hex": "1E 00 28 00"}])") +
                              ", " + key_wait + ", " + erase + ", " + key_wait;
    std::vector<Shot> s = run_text_shots(dir, icons, "wait 500\nscreenshot\nkey space\nwait 500\nscreenshot\nquit", 2);
    ASSERT_EQ(s.size(), 2u);
    if (s[0].x < 0 || s[1].x < 0) return;
    int glyphs = 0;
    for (int y = 40; y < 100; ++y)
        for (int x = 40; x < 240; ++x) {
            const bool still = s[0].at(x, y) != kStage;
            glyphs += still;
            // Where the first text has a glyph pixel, the shifted one has it 30 right and 40 down.
            if (still && (x >= 70 || y >= 80)) continue;
            EXPECT_EQ(s[0].at(x + 30, y + 40) != kStage, still) << x << ", " << y;
        }
    EXPECT_GT(glyphs, 10);
    // After the Erase only the first text is left.
    EXPECT_EQ(s[1].count_other(40, 100, 300, 160, kStage), 0);
    EXPECT_EQ(s[1].count_other(40, 40, 240, 80, kStage), s[0].count_other(40, 40, 240, 80, kStage));
}

TEST(TextEndToEnd, QuitAndResumeShowTheSameText) {
    const std::string dir = temp_dir("e2e-text-resume");
    const std::string icons = text_display("Words", R"({"text": {"rect": [40, 40, 300, 200], "text": ")" +
                                                        std::string(paragraph) + R"(", "draw_mode": 0}})") +
                              ", " + key_wait;
    const std::string resuming = R"([{"selector": "0x020004F0", "value": 3}, {"selector": 33555208, "value": 1}])";
    std::vector<Shot> a = run_text_shots(dir, icons, "wait 500\nscreenshot\nquit", 1, resuming);
    std::string err;
    std::vector<Shot> b = run_text_shots(dir, icons, "wait 500\nscreenshot\nquit", 1, resuming, &err);
    EXPECT_GE(index_of(trace_lines(err, "engine"), "run restored"), 0) << err;
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    if (a[0].x < 0 || b[0].x < 0) return;
    EXPECT_GT(a[0].count_other(40, 40, 300, 200, kStage), 100);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(a[0].at(x, y), b[0].at(x, y)) << x << ", " << y;
}

TEST(TextEndToEnd, ADamagedTextElementIsSkippedAndTheRestIsDrawn) {
    const std::string dir = temp_dir("e2e-text-damaged");
    // An element 152 whose packed text has form 8, then a good text and a rect.
    std::string bad = R"({"raw": "98 00 1A 00 00 00 0A 00 0A 00 64 00 64 00 08 00 00 00 00 00 00 00 00 00 00 00"})";
    const std::string icons =
        text_display("Mixed", bad + R"(, {"text": {"rect": [300, 40, 600, 100], "text": "Still here", "draw_mode": 1}},
            {"pen": false}, {"fill_color": "#C00000"}, {"rect": [100, 300, 200, 400]})") + ", " + key_wait;
    std::vector<Shot> s = run_text_shots(dir, icons, "wait 500\nscreenshot\nquit", 1);
    ASSERT_EQ(s.size(), 1u);
    if (s[0].x < 0) return;
    EXPECT_EQ(s[0].at(150, 350), 0xC00000u);
    EXPECT_GT(s[0].count_other(300, 40, 600, 70, kStage), 20);
    EXPECT_EQ(s[0].count_other(0, 0, 100, 100, kStage), 0);
}

} // namespace
