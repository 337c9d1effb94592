// Motion and transitions end to end: builder-made pieces run headless on the virtual
// clock, and the centre of a moved square, or the part of the stage a transition has
// covered, is read from screenshots taken at chosen times.
#include "e2e_support.h"
#include "stage_shot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

constexpr uint32_t kBall = 0xC00000;
constexpr uint32_t kMark = 0x00C000;
// A 20 x 20 square centred on (20, 20).
const char* ball = R"({"type": "display", "title": "Ball", "graphics": {"elements": [
    {"pen": false}, {"fill_color": "#C00000"}, {"rect": [10, 10, 30, 30]}]}})";
// A square at (600, 440) shown after the motion, to see when the kernel goes on.
const char* mark = R"({"type": "display", "title": "Mark", "graphics": {"elements": [
    {"pen": false}, {"fill_color": "#00C000"}, {"rect": [590, 430, 610, 450]}]}})";
const char* hold_wait = R"({"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]})";

struct BallShot {
    Image image;
    int x = -1, y = -1;  // the stage's origin on the screen
    uint32_t at(int sx, int sy) const { return image.at(x + sx, y + sy); }
    // The centre of the pixels of a colour on the stage; (-1, -1) when there are none.
    std::pair<int, int> centre_of(uint32_t colour) const {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        for (int sy = 0; sy < 480; ++sy)
            for (int sx = 0; sx < 640; ++sx)
                if (at(sx, sy) == colour) {
                    left = std::min(left, sx);
                    right = std::max(right, sx + 1);
                    top = std::min(top, sy);
                    bottom = std::max(bottom, sy + 1);
                }
        if (right < 0) return {-1, -1};
        return {(left + right) / 2, (top + bottom) / 2};
    }
};

// The stage's origin is its first pixel of the stage's colour, or of the red that may
// cover it.
BallShot read_ball_shot(const std::string& path) {
    BallShot s;
    EXPECT_TRUE(read_png(path, &s.image)) << path;
    for (int y = 0; y < s.image.height && s.x < 0; ++y)
        for (int x = 0; x < s.image.width; ++x)
            if (s.image.at(x, y) == kStage || s.image.at(x, y) == kBall) {
                s.x = x;
                s.y = y;
                break;
            }
    return s;
}

struct BallRun {
    std::vector<BallShot> shots;
    std::string err;
};

// Runs the stage, the ball and the given icons with a script whose `screenshot` lines
// are numbered shots in the run's folder. `variables` are the piece's variables.
BallRun run_ball_shots(const std::string& name, const std::string& icons, const std::string& script, int count,
              const std::string& variables = "[]") {
    const std::string dir = temp_dir(name);
    const std::string piece = make_piece(
        dir + "/piece.qpp", R"({"variables": )" + variables +
                                R"(, "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" +
                                std::string(stage_display) + ", " + ball + ", " + icons + "]}}");
    std::string text;
    int shot = 0;
    for (size_t start = 0; start < script.size();) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        text += line == "screenshot" ? "screenshot " + dir + "/shot" + std::to_string(++shot) + ".png" : line;
        text += '\n';
        start = end + 1;
    }
    BallRun run;
    RunResult r = run_script(dir, text, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    run.err = r.err;
    for (int i = 1; i <= count; ++i) {
        run.shots.push_back(read_ball_shot(dir + "/shot" + std::to_string(i) + ".png"));
        EXPECT_GE(run.shots.back().x, 0) << "shot " << i << ": the stage is not on the screen\n" << r.err;
    }
    return run;
}

std::string motion(const std::string& options) {
    return R"({"type": "motion", "title": "Move", "options": {"target": "Ball", )" + options + "}}";
}

void expect_ball(const BallShot& s, int x, int y, int tolerance = 0) {
    if (s.x < 0) return;
    const auto [cx, cy] = s.centre_of(kBall);
    EXPECT_LE(std::abs(cx - x), tolerance) << "the ball is at (" << cx << ", " << cy << "), not (" << x << ", " << y << ")";
    EXPECT_LE(std::abs(cy - y), tolerance) << "the ball is at (" << cx << ", " << cy << "), not (" << x << ", " << y << ")";
}

bool mark_shown(const BallShot& s) { return s.x >= 0 && s.at(600, 440) == kMark; }

class MotionEndToEnd : public ::testing::Test {};
class TransitionEndToEnd : public ::testing::Test {};

} // namespace

TEST_F(MotionEndToEnd, AnOffsetMotionOverASecondMovesOnTheVirtualClock) {
    const std::string icons = motion(R"("motion": "offset", "offset": [400, 200], "rate": 1)") + ", " + mark + ", " + hold_wait;
    const std::string script = "screenshot\nwait 250\nscreenshot\nwait 250\nscreenshot\nwait 500\nscreenshot\nwait 100\nscreenshot\nquit";
    BallRun a = run_ball_shots("e2e-motion-offset", icons, script, 5);
    ASSERT_EQ(a.shots.size(), 5u);
    expect_ball(a.shots[0], 20, 20, 0);
    expect_ball(a.shots[1], 120, 70, 4);
    expect_ball(a.shots[2], 220, 120, 4);
    expect_ball(a.shots[4], 420, 220, 0);
    // The kernel waits for the motion: the mark comes after it.
    EXPECT_FALSE(mark_shown(a.shots[2]));
    EXPECT_TRUE(mark_shown(a.shots[4]));
    // The same script gives the same pixels.
    BallRun b = run_ball_shots("e2e-motion-offset-again", icons, script, 5);
    ASSERT_EQ(b.shots.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(a.shots[i].image.rgb, b.shots[i].image.rgb) << "shot " << i;
}

TEST_F(MotionEndToEnd, AConcurrentMotionLetsTheKernelGoOnAndRateZeroMovesAtOnce) {
    BallRun r = run_ball_shots("e2e-motion-concurrent",
                      motion(R"("motion": "offset", "offset": [200, 0], "rate": 1, "concurrency": "concurrent")") + ", " + mark +
                          ", " + hold_wait,
                      "wait 500\nscreenshot\nwait 600\nscreenshot\nquit", 2);
    ASSERT_EQ(r.shots.size(), 2u);
    EXPECT_TRUE(mark_shown(r.shots[0]));
    expect_ball(r.shots[0], 120, 20, 4);
    expect_ball(r.shots[1], 220, 20, 0);

    r = run_ball_shots("e2e-motion-at-once", motion(R"("motion": "offset", "offset": [300, 100], "rate": 0)") + ", " + mark + ", " + hold_wait,
                  "screenshot\nquit", 1);
    ASSERT_EQ(r.shots.size(), 1u);
    expect_ball(r.shots[0], 320, 120, 0);
    EXPECT_TRUE(mark_shown(r.shots[0]));
}

TEST_F(MotionEndToEnd, AMotionAlongACurvedPathRunsOnItsArc) {
    // Three points on the circle of radius 100 around (220, 220); the middle one curved.
    BallRun r = run_ball_shots("e2e-motion-arc",
                      motion(R"("motion": "path_end", "path": [[120, 220], [220, 120, "curve"], [320, 220]], "rate": 1)") + ", " +
                          hold_wait,
                      "wait 500\nscreenshot\nwait 600\nscreenshot\nquit", 2);
    ASSERT_EQ(r.shots.size(), 2u);
    const auto [x, y] = r.shots[0].centre_of(kBall);
    EXPECT_LE(std::abs(std::hypot(x - 220.0, y - 220.0) - 100), 3) << x << ", " << y;
    expect_ball(r.shots[0], 220, 120, 6);
    expect_ball(r.shots[1], 320, 220, 0);
}

TEST_F(MotionEndToEnd, CalculatedPlacesOnALineAndInAnAreaKeepTheBeyondMode) {
    struct Case {
        const char* name;
        const char* options;
        int x, y;
    };
    const Case cases[] = {
        {"e2e-motion-line-stop", R"("motion": "line", "line": [100, 100, 300, 100], "value_x": 150, "beyond": "stop")", 300, 100},
        {"e2e-motion-line-loop", R"("motion": "line", "line": [100, 100, 300, 100], "value_x": 150, "beyond": "loop")", 200, 100},
        {"e2e-motion-line-free", R"("motion": "line", "line": [100, 100, 300, 100], "value_x": 150, "beyond": "no_limit")", 400, 100},
        {"e2e-motion-line-end", R"("motion": "line", "line": [100, 100, 300, 200], "value_x": 5, "start_x": 5, "end_x": 5)", 300, 200},
        {"e2e-motion-area", R"("motion": "area", "area": [100, 100, 300, 300], "value_x": 25, "value_y": 75)", 150, 250},
        {"e2e-motion-path-position", R"("motion": "path_position", "path": [[100, 300], [300, 300], [300, 400]], "value_x": 25)", 175, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallRun r = run_ball_shots(c.name, motion(std::string(c.options) + R"(, "rate": 0)") + ", " + hold_wait, "screenshot\nquit", 1);
        if (r.shots.size() == 1) expect_ball(r.shots[0], c.x, c.y, 0);
    }
}

TEST_F(MotionEndToEnd, APerpetualMotionFollowsItsVariable) {
    // The ball sits on the line at `spot`; a Calc after a key moves it there again.
    const std::string icons = motion(R"("motion": "line", "line": [100, 100, 300, 100], "value_x": "spot", "rate": 0, "concurrency": "perpetual")") +
                              ", " + hold_wait + R"(, {"type": "calc", "title": "Set", "calc": "spot := 75"}, )" + hold_wait;
    BallRun r = run_ball_shots("e2e-motion-perpetual", icons, "screenshot\nkey space\nwait 100\nscreenshot\nquit", 2,
                      R"([{"name": "spot", "value": 25}])");
    ASSERT_EQ(r.shots.size(), 2u);
    expect_ball(r.shots[0], 150, 100, 0);
    expect_ball(r.shots[1], 250, 100, 0);
}

TEST_F(MotionEndToEnd, ARateChangedMidwayKeepsThePartDone) {
    // A perpetual motion over 2 s; at 1 s a Calc makes it 4 s: the ball is half way and
    // goes on from there, reaching the end 2 s later.
    const std::string icons =
        motion(R"("motion": "offset", "offset": [400, 0], "rate": "pace", "concurrency": "perpetual")") +
        R"(, {"type": "wait", "title": "Second", "options": {"time": 1}}, {"type": "calc", "title": "Slower", "calc": "pace := 4"}, )" +
        hold_wait;
    BallRun r = run_ball_shots("e2e-motion-rate", icons, "wait 1000\nscreenshot\nwait 1000\nscreenshot\nwait 2100\nscreenshot\nquit", 3,
                      R"([{"name": "pace", "value": 2}])");
    ASSERT_EQ(r.shots.size(), 3u);
    expect_ball(r.shots[0], 220, 20, 6);
    expect_ball(r.shots[1], 320, 20, 6);
    expect_ball(r.shots[2], 420, 20, 0);
}

TEST_F(MotionEndToEnd, DisplaysPlacedOnAPathAndInAnArea) {
    const std::string icons =
        R"({"type": "display", "title": "OnPath", "options": {"position": "path", "path": [[100, 300], [300, 300]], "value_x": 50},
            "graphics": {"elements": [{"pen": false}, {"fill_color": "#00C000"}, {"rect": [0, 0, 20, 20]}]}},
           {"type": "display", "title": "InArea", "options": {"position": "area", "area": [400, 100, 600, 300], "value_x": 100, "value_y": 0},
            "graphics": {"elements": [{"pen": false}, {"fill_color": "#0000C0"}, {"rect": [0, 0, 20, 20]}]}}, )" +
        std::string(hold_wait);
    BallRun r = run_ball_shots("e2e-motion-placed", icons, "screenshot\nquit", 1);
    ASSERT_EQ(r.shots.size(), 1u);
    const auto on_path = r.shots[0].centre_of(0x00C000);
    EXPECT_EQ(on_path.first, 200);
    EXPECT_EQ(on_path.second, 300);
    const auto in_area = r.shots[0].centre_of(0x0000C0);
    EXPECT_EQ(in_area.first, 600);
    EXPECT_EQ(in_area.second, 100);
}

TEST_F(MotionEndToEnd, AMotionCutShortByQuittingGoesOnWhenThePieceResumes) {
    const std::string dir = temp_dir("e2e-motion-resume");
    // Option 0x02000308 of node 1: the piece resumes.
    const std::string piece = make_piece(
        dir + "/piece.qpp",
        R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
            "children": [)" + std::string(stage_display) + ", " + ball + ", " +
            motion(R"("motion": "offset", "offset": [400, 0], "rate": 2)") + ", " + mark + ", " + hold_wait + "]}}");
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + dir + "/drive_c"};
    RunResult first = run_script(dir, "wait 1000\nscreenshot " + dir + "/before.png\nquit\n", {piece}, env, "kernel");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    RunResult second = run_script(dir, "screenshot " + dir + "/restored.png\nwait 400\nscreenshot " + dir +
                                           "/later.png\nwait 800\nscreenshot " + dir + "/after.png\nquit\n",
                                  {piece}, env, "kernel");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const BallShot before = read_ball_shot(dir + "/before.png"), restored = read_ball_shot(dir + "/restored.png");
    const BallShot later = read_ball_shot(dir + "/later.png"), after = read_ball_shot(dir + "/after.png");
    const int x = before.centre_of(kBall).first;
    EXPECT_LE(std::abs(x - 220), 6);
    // The ball is where it was and goes on from there: 0.4 s more is a fifth of the way.
    expect_ball(restored, x, 20, 2);
    EXPECT_FALSE(mark_shown(restored));
    expect_ball(later, x + 80, 20, 6);
    expect_ball(after, 420, 20, 0);
    EXPECT_TRUE(mark_shown(after));
}

namespace {

// A key, then a red cover over the whole stage shown through a transition.
std::string covered(int transition, double seconds, int smoothness) {
    return std::string(hold_wait) + R"(, {"type": "display", "title": "Cover", "options": {"transition": )" +
           std::to_string(transition) + R"(, "transition_duration": )" + std::to_string(seconds) +
           R"(, "transition_smoothness": )" + std::to_string(smoothness) + R"(},
           "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [0, 0, 640, 480]}]}}, )" + hold_wait;
}

} // namespace

TEST_F(TransitionEndToEnd, StripsDownOverASecondShowTheTopHalfAtItsMiddle) {
    BallRun r = run_ball_shots("e2e-transition-strips", covered(9, 1, 118),
                          "wait 300\nkey Space\nwait 500\nscreenshot\nwait 600\nscreenshot\nquit", 2);
    ASSERT_EQ(r.shots.size(), 2u);
    for (int y : {5, 100, 230}) EXPECT_EQ(r.shots[0].at(320, y), kBall) << y;
    for (int y : {250, 400, 475}) EXPECT_NE(r.shots[0].at(320, y), kBall) << y;
    for (int y : {5, 250, 475}) EXPECT_EQ(r.shots[1].at(320, y), kBall) << y;
}

TEST_F(TransitionEndToEnd, DoorsMoveOneStripPairEachOfTheirSteps) {
    // At smoothness 64 the strips are 10 pixels wide: 32 steps over 8 s, one step each
    // 250 ms. Closing shows 30 pairs at 7.6 s and the middle with the last; opening
    // shows the middle (empty here) with the first pair, and 16 pairs at 4.06 s.
    struct Case {
        int transition;
        int at;
        std::vector<int> red, other;  // columns of the middle row
    };
    const Case cases[] = {
        {16, 7600, {0, 295, 345, 639}, {305, 320, 335}},
        {17, 4060, {165, 319, 320, 474}, {155, 485}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transition);
        BallRun r = run_ball_shots("e2e-transition-doors-" + std::to_string(c.transition), covered(c.transition, 8, 64),
                              "wait 300\nkey Space\nwait " + std::to_string(c.at) + "\nscreenshot\nwait " +
                                  std::to_string(8500 - c.at) + "\nscreenshot\nquit",
                              2);
        ASSERT_EQ(r.shots.size(), 2u);
        for (int x : c.red) EXPECT_EQ(r.shots[0].at(x, 240), kBall) << x;
        for (int x : c.other) EXPECT_NE(r.shots[0].at(x, 240), kBall) << x;
        for (int x : {0, 160, 320, 480, 639}) EXPECT_EQ(r.shots[1].at(x, 240), kBall) << x;
    }
}

TEST_F(TransitionEndToEnd, EscapeEndsATransitionAtOnce) {
    BallRun r = run_ball_shots("e2e-transition-escape", covered(20, 20, 64),
                          "wait 300\nkey Space\nwait 100\nkey Esc\nwait 100\nscreenshot\nquit", 1);
    ASSERT_EQ(r.shots.size(), 1u);
    for (int y : {5, 250, 475}) EXPECT_EQ(r.shots[0].at(320, y), kBall) << y;
}

TEST_F(TransitionEndToEnd, ZoomsGrowFromTheCentreAndShrinkIntoIt) {
    // A zoom of 1 s at smoothness 118 takes 112 steps over the 640 x 480 cover: at
    // 500 ms it is half its size.
    const std::string erase = R"({"type": "erase", "title": "Off", "options": {"icons": ["Cover"], "transition": 1,
        "transition_duration": 1, "transition_smoothness": 118}}, )";
    struct Case {
        const char* name;
        std::string icons;
        std::string script;
        std::vector<std::pair<int, int>> red, other;
        bool covered_at_end;
    };
    const std::string half = "wait 500\nscreenshot\nwait 700\nscreenshot\nquit";
    const Case cases[] = {
        {"e2e-zoom-in", covered(1, 1, 118), "wait 300\nkey Space\n" + half, {{320, 240}, {200, 240}, {320, 140}},
         {{50, 240}, {320, 50}, {600, 440}}, true},
        {"e2e-zoom-in-vertical", covered(2, 1, 118), "wait 300\nkey Space\n" + half, {{320, 240}, {50, 240}, {630, 240}},
         {{320, 50}, {320, 430}}, true},
        {"e2e-zoom-out", covered(0, 0, 0) + ", " + erase + hold_wait, "wait 300\nkey Space\nwait 300\nkey Space\n" + half,
         {{320, 240}, {200, 240}}, {{50, 240}, {320, 50}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallRun r = run_ball_shots(c.name, c.icons, c.script, 2);
        ASSERT_EQ(r.shots.size(), 2u);
        for (const auto& [x, y] : c.red) EXPECT_EQ(r.shots[0].at(x, y), kBall) << x << ", " << y;
        for (const auto& [x, y] : c.other) EXPECT_NE(r.shots[0].at(x, y), kBall) << x << ", " << y;
        EXPECT_EQ(r.shots[1].at(320, 240) == kBall, c.covered_at_end);
        EXPECT_EQ(r.shots[1].at(50, 50) == kBall, c.covered_at_end);
    }
}

namespace {

// Frame k of the movies below is filled with this colour.
uint32_t frame_colour(int k) { return 0x100060 + (static_cast<uint32_t>(20 * k) << 16); }
int frame_at(const BallShot& s, int x, int y) {
    for (int k = 0; k < 10; ++k)
        if (s.at(x, y) == frame_colour(k)) return k;
    return -1;
}

// A movie of ten 40 x 30 frames at (100, 200) played at 10 frames a second, and a
// Motion that moves it by nothing over the given seconds, so that its frames are seen
// in one place.
std::string moving_movie(const std::string& play, int seconds) {
    std::string frames;
    for (int k = 0; k < 10; ++k) {
        char c[8];
        std::snprintf(c, sizeof c, "%06X", static_cast<unsigned>(frame_colour(k)));
        frames += std::string(k ? ", " : "") + R"({"size": [40, 30], "fill": "#)" + c + "\"}";
    }
    return R"({"type": "movie", "title": "Clip", "options": {"offset": [100, 200], "rate": 10, "draw_mode": "copy",
        "concurrency": "concurrent", )" + play + R"(}, "movie": {"frames": [)" + frames + R"(]}},
        {"type": "motion", "title": "Move", "options": {"target": "Clip", "motion": "offset", "offset": [0, 0], "rate": )" +
           std::to_string(seconds) + "}}, " + hold_wait;
}

} // namespace

TEST_F(MotionEndToEnd, AMovieFollowsTheMotionOfItsObject) {
    // Two passes spread over a 2 s motion: a pass a second, done on the last frame.
    BallRun over = run_ball_shots("e2e-motion-movie-over", moving_movie(R"("play": "times_over_motion", "times_over_motion": 2)", 2),
                             "wait 250\nscreenshot\nwait 1000\nscreenshot\nwait 1500\nscreenshot\nquit", 3);
    ASSERT_EQ(over.shots.size(), 3u);
    EXPECT_NEAR(frame_at(over.shots[0], 120, 215), 2, 1);
    EXPECT_NEAR(frame_at(over.shots[1], 120, 215), 2, 1);
    EXPECT_EQ(frame_at(over.shots[2], 120, 215), 9);
    // While moved: the frames go on while the object moves for 1 s, then stand.
    BallRun moved = run_ball_shots("e2e-motion-movie-while", moving_movie(R"("play": "while_moved")", 1),
                              "wait 450\nscreenshot\nwait 1050\nscreenshot\nwait 1000\nscreenshot\nquit", 3);
    ASSERT_EQ(moved.shots.size(), 3u);
    EXPECT_NEAR(frame_at(moved.shots[0], 120, 215), 4, 1);
    EXPECT_GE(frame_at(moved.shots[1], 120, 215), 0);
    EXPECT_EQ(frame_at(moved.shots[1], 120, 215), frame_at(moved.shots[2], 120, 215));
}

TEST_F(MotionEndToEnd, ADisplayDraggedAlongItsPathPinsAtItsEnd) {
    const std::string icons =
        R"({"type": "display", "title": "Piece", "options": {"movable": "within_limits", "position": "path",
            "path": [[100, 100], [300, 100], [300, 300]]},
            "graphics": {"elements": [{"pen": false}, {"fill_color": "#00C000"}, {"rect": [0, 0, 20, 20]}]}}, )" +
        std::string(hold_wait);
    BallRun where = run_ball_shots("e2e-motion-drag-where", icons, "screenshot\nquit", 1);
    ASSERT_EQ(where.shots.size(), 1u);
    const int ox = where.shots[0].x, oy = where.shots[0].y;
    auto at = [&](int x, int y) { return std::to_string(ox + x) + " " + std::to_string(oy + y); };
    BallRun r = run_ball_shots("e2e-motion-drag", icons, "drag " + at(100, 100) + " " + at(250, 150) + "\nwait 100\nscreenshot\n" +
                          "drag " + at(250, 100) + " " + at(500, 450) + "\nwait 100\nscreenshot\nquit", 2);
    ASSERT_EQ(r.shots.size(), 2u);
    // Held to the first segment, then pinned at the end round the corner.
    EXPECT_EQ(r.shots[0].centre_of(kMark), std::make_pair(250, 100));
    EXPECT_EQ(r.shots[1].centre_of(kMark), std::make_pair(300, 300));
}

TEST_F(MotionEndToEnd, APerpetualLoopGoesRoundOnlyWhileItsConditionHolds) {
    // A lap of a second along the line, round again while `go` holds; a Calc at 1.5 s
    // turns it off: the lap under way ends at 2 s and the ball stays at the end.
    const std::string icons =
        motion(R"("motion": "path_end", "path": [[20, 20], [420, 20]], "rate": 1, "concurrency": "perpetual",
                  "beyond": "loop", "condition": "go")") +
        ", " + hold_wait + R"(, {"type": "calc", "title": "Stop", "calc": "go := 0"}, )" + hold_wait;
    BallRun r = run_ball_shots("e2e-motion-condition", icons, "wait 1500\nscreenshot\nkey Space\nwait 1100\nscreenshot\nwait 500\nscreenshot\nquit", 3,
                          R"([{"name": "go", "value": 1}])");
    ASSERT_EQ(r.shots.size(), 3u);
    expect_ball(r.shots[0], 220, 20, 6);
    expect_ball(r.shots[1], 420, 20, 0);
    expect_ball(r.shots[2], 420, 20, 0);
}
