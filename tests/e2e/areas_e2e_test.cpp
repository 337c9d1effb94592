// Response areas positioned by expressions end to end: the area last computed is kept, and
// when what it depends on changes while its Interaction waits, the button moves to the new
// place and the hot spot matches there; both survive quitting and resuming.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_support;
using namespace e2e;

namespace {

// The Interaction keeps its display when a response is entered (erase option 3), so its
// button is not made again: it has to follow its area.
const char* areas_piece = R"({"variables": [{"name": "X", "value": 100}, {"name": "Pressed", "value": 0},
                                          {"name": "Spotted", "value": 0}],
  "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
           "children": [STAGE,
    {"type": "interaction", "title": "Q", "options": {"erase": 3}, "children": [
      {"type": "calc", "title": "Go", "response": 7, "calc": "Pressed := Pressed + 1",
       "options": {"positioned": true, "area": [100, 300, 180, 330], "left": "X"}},
      {"type": "calc", "title": "Spot", "response": 3, "calc": "Spotted := Spotted + 1",
       "options": {"positioned": true, "area": [100, 100, 160, 160], "left": "X"}},
      {"type": "calc", "title": "m", "response": 6, "calc": "X := 300"}]}]}})";

std::string areas_json() {
    std::string json = areas_piece;
    json.replace(json.find("STAGE"), 5, stage_display);
    return json;
}

TEST(AreasEndToEnd, AnAreaFollowsItsExpressionsAndKeepsItsPlaceAcrossResuming) {
    const std::string dir = temp_dir("e2e-areas");
    const std::string piece = make_piece(dir + "/intro.qpp", areas_json());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/before.png\nmove 0 0\nkey m\nwait 300\n" +
                                                "screenshot " + dir + "/after.png\nquit\n", {piece}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Shot before = read_shot(dir + "/before.png"), after = read_shot(dir + "/after.png");
    ASSERT_GE(before.x, 0);
    ASSERT_GE(after.x, 0);
    // The button stood at x 100 and stands at x 300 once X changed.
    EXPECT_GT(before.count_other(100, 300, 180, 330, kStage), 1000);
    EXPECT_EQ(before.count_other(300, 300, 380, 330, kStage), 0);
    EXPECT_EQ(after.count_other(100, 300, 180, 330, kStage), 0);
    EXPECT_GT(after.count_other(300, 300, 380, 330, kStage), 1000);

    // Resumed, a click on the old place of each area does nothing; on the new place it
    // matches.
    auto click = [&](int x, int y) {
        return "click " + std::to_string(after.x + x) + " " + std::to_string(after.y + y) + "\nwait 300\n";
    };
    const RunResult second = run_script(dir, "wait 300\nscreenshot " + dir + "/resumed.png\n" + click(140, 315) +
                                                 click(130, 130) + click(340, 315) + click(330, 130) + "quit\n",
                                        {piece}, {env});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const Shot resumed = read_shot(dir + "/resumed.png");
    ASSERT_GE(resumed.x, 0);
    EXPECT_EQ(resumed.count_other(100, 300, 180, 330, kStage), 0);
    EXPECT_GT(resumed.count_other(300, 300, 380, 330, kStage), 1000);
    EXPECT_EQ(user_values(dir + "/drive_c", 3), (std::vector<std::string>{"300", "1", "1"}));
}

} // namespace
