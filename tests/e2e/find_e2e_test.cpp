// Find end to end: a Navigate icon of the Find kind in a Framework's entry pane opens the
// Find window, which searches at once for the icon's text; the page found is chosen with
// the keyboard and gone to. Checked in a screenshot of the window and in the variable the
// user records file holds.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace e2e;

namespace {

std::string find_page(int n, const char* words) {
    const std::string k = std::to_string(n);
    return R"({"type": "map", "title": "Page )" + k + R"(", "children": [
        {"type": "display", "title": "D)" + k + R"(", "graphics": {"elements": [
            {"text": {"rect": [40, 40, 400, 80], "text": ")" + words + R"("}}]}},
        {"type": "calc", "title": "C)" + k + R"(", "calc": "Trail := Trail * 10 + )" + k + R"("}]})";
}

std::string find_book() {
    return std::string(R"({"variables": [{"name": "Trail", "value": 0}],
      "root": {"type": "map", )") + root_selectors + R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"zebra\"",
                    "find_at_once": true, "find_what": "text"}}],
         "children": [)" + find_page(1, "A horse in a field") + "," + find_page(2, "A cow by the road") + "," +
           find_page(3, "A zebra at the zoo") + R"(]}]}})";
}

TEST(FindEndToEnd, TheFindWindowSearchesAtOnceAndGoesToThePageChosen) {
    const std::string dir = temp_dir("e2e-find");
    const std::string piece = make_piece(dir + "/intro.qpp", find_book());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    // The list gets the focus, its first entry is selected, and Go to Page is pressed.
    const std::string script = "wait 500\nscreenshot " + dir + "/find.png\n"
                               "key Tab\nwait 50\nkey Down\nwait 50\nkey Tab\nwait 50\nkey Tab\nwait 50\nkey Enter\n"
                               "wait 500\nscreenshot " + dir + "/found.png\nquit\n";
    RunResult r = run_script(dir, script, {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The window stands over the right of the stage; the page's text changed under it.
    const Shot find = read_shot(dir + "/find.png"), found = read_shot(dir + "/found.png");
    ASSERT_GE(find.x, 0);
    ASSERT_GE(found.x, 0);
    EXPECT_GT(find.count_other(300, 40, 620, 240, kStage), 40000);
    int changed = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 260; ++x) changed += find.at(x, y) != found.at(x, y);
    EXPECT_GT(changed, 100);
    // Page 1 was entered first, then page 3, the one the search found.
    const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "13");
}

} // namespace
