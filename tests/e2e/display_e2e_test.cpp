// Display icons end to end: builder-made pieces run headless, and their screenshots are
// compared with the pixels the displays must give at chosen points of the stage.
#include "e2e_support.h"
#include "stage_shot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Runs a piece of the stage and the given icons with a script whose `screenshot` lines
// name shots in the run's folder; answers them in order.
std::vector<Shot> run_shots(const std::string& name, const std::string& icons, const std::string& script, int count) {
    std::string dir = temp_dir(name);
    std::string piece = make_piece(dir + "/piece.qpp", R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" +
                                                         std::string(stage_display) + ", " + icons + "]}}");
    return run_stage_script(dir, piece, script, count, "kernel");
}

class DisplayEndToEnd : public ::testing::Test {};

struct Probe {
    int x, y;
    uint32_t colour;
};

void expect_pixels(const Shot& s, std::initializer_list<Probe> probes) {
    if (s.x < 0) return;
    for (const Probe& p : probes)
        EXPECT_EQ(s.at(p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
}

std::string rect_display(const char* title, const char* colour, int l, int t, int r, int b) {
    return R"({"type": "display", "title": ")" + std::string(title) + R"(", "graphics": {"elements": [{"pen": false}, {"fill_color": ")" +
           colour + R"("}, {"rect": [)" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(r) + ", " +
           std::to_string(b) + "]}]}}";
}

TEST_F(DisplayEndToEnd, ShapesAndABitmapAppearWhereTheyWereDrawn) {
    std::vector<Shot> s = run_shots("e2e-display-shapes", R"({"type": "display", "title": "Shapes", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#C00000"}, {"rect": [100, 80, 200, 160]},
        {"fill_color": "#0000C0"}, {"oval": [300, 80, 400, 180]},
        {"pen": true}, {"pen_size": [1, 1]}, {"pen_color": "#FFFFFF"}, {"line": [100, 300, 200, 300]},
        {"bitmap": {"pixels": [["#00FF00", "#FFFF00"], ["#FF00FF", "#00FFFF"]], "destination": [500, 300, 540, 340]}}]}})",
        "wait 500\nscreenshot\nquit", 1);
    expect_pixels(s[0], {
        {150, 120, 0xC00000}, {100, 80, 0xC00000}, {199, 159, 0xC00000},  // the rect, its right and bottom edges left out
        {99, 120, kStage}, {200, 120, kStage}, {150, 160, kStage},
        {350, 130, 0x0000C0}, {302, 82, kStage},                           // the oval fills its rect's middle, not its corners
        {150, 300, 0xFFFFFF}, {150, 301, kStage},                          // a one-pixel line
        {510, 310, 0x00FF00}, {530, 310, 0xFFFF00}, {510, 330, 0xFF00FF}, {530, 330, 0x00FFFF},
        {499, 310, kStage}, {540, 330, kStage},                            // the bitmap, stretched into its rect
        {20, 20, kStage}, {620, 460, kStage},
    });
}

TEST_F(DisplayEndToEnd, AMaskedBitmapLeavesItsKeyColourOut) {
    std::vector<Shot> s = run_shots("e2e-display-mask", R"({"type": "display", "title": "Masked", "graphics": {"elements": [
        {"bitmap": {"pixels": [["#FF00FF", "#FFCC00"], ["#FFCC00", "#FF00FF"]], "destination": [100, 100, 200, 200], "mask": "#FF00FF"}},
        {"bitmap": {"pixels": [["#FF00FF", "#FFCC00"], ["#FFCC00", "#FF00FF"]], "bits": 8, "destination": [300, 100, 400, 200], "mask": "#FF00FF"}}]}})",
        "wait 500\nscreenshot\nquit", 1);
    expect_pixels(s[0], {{125, 125, kStage}, {175, 125, 0xFFCC00}, {125, 175, 0xFFCC00}, {175, 175, kStage},
                         {325, 125, kStage}, {375, 125, 0xFFCC00}, {375, 175, kStage}});
}

TEST_F(DisplayEndToEnd, ALaterDisplayCoversAnEarlierOneAndAnEraseIconRemovesIt) {
    std::string erase = R"({"type": "erase", "title": "Remove", "group": [{"tag": 11, "u16": [9, 0]}]})";
    std::vector<Shot> s = run_shots("e2e-display-erase",
                                    rect_display("Under", "#C00000", 100, 100, 300, 300) + ", " +
                                        rect_display("Over", "#00C000", 200, 200, 400, 400) + ", " + key_wait + ", " +
                                        erase + ", " + key_wait,
                                    "wait 500\nscreenshot\nkey space\nwait 500\nscreenshot\nquit", 2);
    // "Under" is node 8, "Over" node 9: the Erase lists {9, kind 0}.
    expect_pixels(s[0], {{150, 150, 0xC00000}, {250, 250, 0x00C000}, {350, 350, 0x00C000}, {450, 450, kStage}});
    expect_pixels(s[1], {{150, 150, 0xC00000}, {250, 250, 0xC00000}, {350, 350, kStage}, {450, 450, kStage}});
}

// A path of a Decision: a Map with the given erase option that shows a square at column
// `n` (the stage's top left corner stays clear) and waits for a key, so that each path can be seen while it runs.
std::string path(int n, const char* colour, int erase_option) {
    std::string title = "P" + std::to_string(n);
    return R"({"type": "map", "title": ")" + title + R"(", "layout": 1, "selectors": [{"selector": "0x010006C0", "value": )" +
           std::to_string(erase_option) + R"(}], "children": [)" +
           rect_display(title.c_str(), colour, 100 * n, 200, 100 * n + 100, 300) + ", " + key_wait + "]}";
}

std::string decision(int repeat, int selection, const std::string& paths) {
    return R"({"type": "decision", "title": "D", "selectors": [{"selector": "0x020005E0", "value": )" +
           std::to_string(repeat) + R"(}, {"selector": "0x02000318", "value": )" + std::to_string(selection) +
           R"(}], "children": [)" + paths + "]}";
}

constexpr uint32_t kColours[] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};
const char* const kColourNames[] = {"#C00000", "#00C000", "#0000C0", "#C0C000"};

// The square of path n (1-4) is shown in its colour or not at all.
void expect_paths(const Shot& s, const char* shown) {
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("path " + std::to_string(n));
        bool on = std::string(shown).find(static_cast<char>('0' + n)) != std::string::npos;
        expect_pixels(s, {{100 * n + 50, 250, on ? kColours[n - 1] : kStage}});
    }
}

TEST_F(DisplayEndToEnd, TheDecisionsPathsAreSeenThroughWhatTheyDisplay) {
    std::string paths;
    for (int n = 1; n <= 3; ++n)
        paths += (n > 1 ? ", " : "") + path(n, kColourNames[n - 1], 0);
    const std::string step = "key space\nwait 300\nscreenshot\n";
    // Once, sequential: the first path; leaving the Decision erases it.
    std::vector<Shot> s = run_shots("e2e-decision-once", decision(0, 0, paths), "wait 500\nscreenshot\n" + step + "quit", 2);
    expect_paths(s[0], "1");
    expect_paths(s[1], "");
    // Until every path was taken, sequential: each path in turn, the previous one erased.
    s = run_shots("e2e-decision-all", decision(2, 0, paths), "wait 500\nscreenshot\n" + step + step + step + "quit", 4);
    expect_paths(s[0], "1");
    expect_paths(s[1], "2");
    expect_paths(s[2], "3");
    expect_paths(s[3], "");
}

TEST_F(DisplayEndToEnd, EraseOptionsZeroToThreeAcrossADecision) {
    // Path n has erase option n - 1. Entering the next path erases options 0 and 1, leaving
    // the Decision options 0 to 2; option 3 stays on the screen.
    std::string paths;
    for (int n = 1; n <= 4; ++n)
        paths += (n > 1 ? ", " : "") + path(n, kColourNames[n - 1], n - 1);
    const std::string step = "key space\nwait 300\nscreenshot\n";
    std::vector<Shot> s = run_shots("e2e-erase-options", decision(2, 0, paths),
                                    "wait 500\nscreenshot\n" + step + step + step + step + "quit", 5);
    expect_paths(s[0], "1");
    expect_paths(s[1], "2");
    expect_paths(s[2], "3");
    expect_paths(s[3], "34");
    expect_paths(s[4], "4");
}

TEST_F(DisplayEndToEnd, ADisplayOnAHigherLayerCoversOneShownAfterIt) {
    auto layered = [](const char* title, const char* colour, int l, int t, int layer) {
        return R"({"type": "display", "title": ")" + std::string(title) + R"(", "options": {"layer": )" +
               std::to_string(layer) + R"(}, "graphics": {"elements": [{"pen": false}, {"fill_color": ")" + colour +
               R"("}, {"rect": [)" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(l + 200) + ", " +
               std::to_string(t + 200) + "]}]}}";
    };
    std::vector<Shot> s = run_shots("e2e-display-layers",
                                    layered("High", "#00C000", 100, 100, 5) + ", " + layered("Low", "#C00000", 200, 200, 1) +
                                        ", " + layered("Same", "#0000C0", 150, 250, 1),
                                    "wait 500\nscreenshot\nquit", 1);
    expect_pixels(s[0], {
        {150, 150, 0x00C000},  // High alone
        {250, 250, 0x00C000},  // High over Low, though Low came later
        {350, 350, 0xC00000},  // Low alone
        {225, 320, 0x0000C0},  // Same over Low: a later display of the same layer lies on top
        {250, 290, 0x00C000},  // High over Same
    });
}

TEST_F(DisplayEndToEnd, AWaitWithATimeEndsOnTheVirtualClock) {
    std::vector<Shot> s = run_shots("e2e-wait-time",
                                    R"({"type": "wait", "title": "Two seconds", "options": {"time": "2"}}, )" +
                                        rect_display("After", "#00C000", 100, 100, 300, 300),
                                    "wait 1500\nscreenshot\nwait 1000\nscreenshot\nquit", 2);
    expect_pixels(s[0], {{150, 150, kStage}});
    expect_pixels(s[1], {{150, 150, 0x00C000}});
}

TEST_F(DisplayEndToEnd, AWaitWithTheCountdownOptionShowsItsFaceAtItsClockPosition) {
    // The clock position is item 7 of the icon: {x, y}.
    std::vector<Shot> s = run_shots("e2e-wait-countdown",
                                    R"({"type": "wait", "title": "Two seconds", "options": {"time": "2", "countdown": true},
                                        "group": [{"tag": 7, "u16": [300, 200]}]})",
                                    "wait 1000\nscreenshot\nwait 1500\nscreenshot\nquit", 2);
    expect_pixels(s[0], {{400, 400, kStage}});
    if (s[0].x >= 0) {
        EXPECT_NE(s[0].at(300, 186), kStage) << "no dial at the clock position";
    }
    expect_pixels(s[1], {{300, 186, kStage}});
}

TEST_F(DisplayEndToEnd, ADecisionTimeLimitEndsAPathThatWaitsForAKey) {
    // The path shows its display and waits for a key that never comes; after one second the
    // Decision ends without a new path and the display after it appears.
    std::vector<Shot> s = run_shots(
        "e2e-decision-limit",
        R"({"type": "decision", "title": "D", "options": {"repeat": "until_all_taken", "time_limit": "1"}, "children": [
            {"type": "map", "title": "P1", "children": [)" + rect_display("In the path", "#C00000", 50, 50, 150, 150) +
            ", " + key_wait + "]}, " + R"({"type": "map", "title": "P2", "children": [)" +
            rect_display("Second path", "#0000C0", 200, 50, 300, 150) + ", " + key_wait + "]}]}, " +
            rect_display("After", "#00C000", 300, 300, 400, 400),
        "wait 500\nscreenshot\nwait 1000\nscreenshot\nquit", 2);
    expect_pixels(s[0], {{100, 100, 0xC00000}, {350, 350, kStage}});
    expect_pixels(s[1], {{250, 100, kStage}, {350, 350, 0x00C000}});
}

TEST_F(DisplayEndToEnd, APenWiderThanTheWidestStageIsHeldToItsWidth) {
    // A pen of 4000 x 4000 before a pie left of the stage: held to the widest stage, the
    // stroke ends 576 pixels from the outline and does not reach the stage; at its full
    // width it would cover the stage. A thin pie on the stage shows that drawing went on.
    std::vector<Shot> s = run_shots("e2e-display-wide-pen", R"({"type": "display", "title": "Pies", "graphics": {"elements": [
        {"fill": false}, {"pen_color": "#00C000"},
        {"pen_size": [4000, 4000]}, {"pie": [-1500, 100, -1300, 300], "start": [-1300, 200], "end": [-1400, 100]},
        {"pen_size": [1, 1]}, {"pie": [300, 200, 340, 240], "start": [340, 220], "end": [320, 200]}]}})",
        "wait 500\nscreenshot\nquit", 1);
    expect_pixels(s[0], {{0, 240, kStage}, {2, 2, kStage}, {639, 479, kStage}});
    // The thin pie's ray from its centre to the right runs along row 220, give or take the
    // pixel a pie's straight edge takes.
    bool ray = false;
    for (int y = 218; y <= 222 && s[0].x >= 0; ++y)
        for (int x = 322; x <= 338; ++x) ray = ray || s[0].at(x, y) == 0x00C000;
    EXPECT_TRUE(ray);
}

} // namespace
