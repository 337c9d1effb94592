// A movable Interaction's display dragged end to end: its response button stays above the
// display while it is dragged (the dragged display is raised over what lies in its plane)
// and after the drop.
#include "e2e_support.h"
#include "stage_shot.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_support;
using namespace e2e;

namespace {

const char* drag_piece = R"({"root": {"type": "map", "children": [STAGE,
    {"type": "interaction", "title": "Q", "options": {"movable": "anywhere"},
     "graphics": {"elements": [{"pen": false}, {"fill_color": "#FF0000"}, {"rect": [100, 100, 300, 300]}]},
     "children": [
      {"type": "calc", "title": "Go", "response": 7, "calc": "", "options": {"area": [160, 250, 240, 280]}}]}]}})";

TEST(ButtonDragEndToEnd, AnInteractionsButtonStaysAboveItsDraggedDisplay) {
    const std::string dir = temp_dir("e2e-button-drag");
    std::string json = drag_piece;
    json.replace(json.find("STAGE"), 5, stage_display);
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/where.png\nquit\n", {piece}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Shot where = read_shot(dir + "/where.png");
    ASSERT_GE(where.x, 0);
    // The button covers red pixels of the display.
    const int shown = where.count_other(160, 250, 240, 280, kRed);
    ASSERT_GT(shown, 1000);

    auto at = [&](int x, int y) { return std::to_string(where.x + x) + " " + std::to_string(where.y + y); };
    // The display is taken at its top left part and moved by (10, 10) in small steps: the
    // button does not move, and the display now lies under the whole of it.
    const RunResult r = run_script(dir, "wait 300\ndown " + at(120, 120) + "\nwait 50\nmove " + at(125, 125) +
                                            "\nwait 50\nmove " + at(130, 130) + "\nwait 100\nscreenshot " + dir +
                                            "/dragged.png\nup " + at(130, 130) + "\nwait 200\nscreenshot " + dir +
                                            "/dropped.png\nquit\n", {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shot dragged = read_shot(dir + "/dragged.png"), dropped = read_shot(dir + "/dropped.png");
    ASSERT_GE(dragged.x, 0);
    ASSERT_GE(dropped.x, 0);
    // The display moved: its old top left corner shows the stage.
    EXPECT_EQ(dragged.at(102, 102), kStage);
    EXPECT_EQ(dragged.at(112, 112), kRed);
    for (const Shot* s : {&dragged, &dropped})
        for (int y = 250; y < 280; ++y)
            for (int x = 160; x < 240; ++x) ASSERT_EQ(s->at(x, y), where.at(x, y)) << x << ", " << y;
}

} // namespace
