// Cursors end to end: the pointer over hot spots with custom and standard cursors, an area
// whose active-if turns true, cursor-in-area matching on entry and a button's own cursor,
// seen in the pixels around the pointer in headless screenshots and in the kernel trace.
#include "e2e_support.h"
#include "stage_shot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Custom cursor 5 is a black 16 x 16 square with its hot spot at the top left. The
// Interaction's responses are numbered from 9 in this order.
const char* cursors_piece = R"({"variables": [{"name": "Open", "value": 0}],
  "cursors": [{"index": 5, "hotspot": [0, 0], "pixels": [
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX",
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX",
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX",
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX"]}],
  "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
           "children": [
    STAGE,
    {"type": "interaction", "title": "Q", "children": [
      {"type": "calc", "title": "Custom", "response": 3, "calc": "",
       "options": {"area": [20, 20, 120, 120], "cursor": 55}},
      {"type": "calc", "title": "Entry", "response": 3, "calc": "",
       "options": {"area": [200, 20, 300, 120], "cursor_matching": true}},
      {"type": "calc", "title": "Gated", "response": 3, "calc": "",
       "options": {"area": [400, 20, 500, 120], "cursor": 55, "cursor_matching": true, "active_if": "Open"}},
      {"type": "calc", "title": "o", "response": 6, "calc": "Open := 1"},
      {"type": "calc", "title": "Two", "response": 3, "calc": "", "options": {"area": [20, 200, 100, 280], "cursor": 2}},
      {"type": "calc", "title": "Three", "response": 3, "calc": "", "options": {"area": [120, 200, 200, 280], "cursor": 3}},
      {"type": "calc", "title": "Four", "response": 3, "calc": "", "options": {"area": [220, 200, 300, 280], "cursor": 4}},
      {"type": "calc", "title": "Six", "response": 3, "calc": "", "options": {"area": [320, 200, 400, 280], "cursor": 6}},
      {"type": "calc", "title": "Press", "response": 7, "calc": "",
       "options": {"area": [20, 350, 120, 380], "cursor": 55}},
      {"type": "calc", "title": "Under", "response": 3, "calc": "", "options": {"area": [10, 340, 130, 390], "cursor": 6}}]}]}})";

std::string cursors_json() {
    std::string json = cursors_piece;
    json.replace(json.find("STAGE"), 5, stage_display);
    return json;
}

// The 32 x 32 pixels centred on the stage point, as the screenshot shows them.
std::vector<uint32_t> around(const Shot& s, int x, int y) {
    std::vector<uint32_t> out;
    for (int dy = 0; dy < 32; ++dy)
        for (int dx = 0; dx < 32; ++dx) out.push_back(s.at(x + dx - 16, y + dy - 16));
    return out;
}

int count_not(const std::vector<uint32_t>& pixels, uint32_t colour) {
    int n = 0;
    for (uint32_t p : pixels) n += p != colour;
    return n;
}

TEST(CursorEndToEnd, AreasShowTheirCursorsAndMatchOncePerEntry) {
    const std::string dir = temp_dir("e2e-cursors");
    const std::string piece = make_piece(dir + "/intro.qpp", cursors_json());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/where.png\nquit\n", {piece}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Shot where = read_shot(dir + "/where.png");
    ASSERT_GE(where.x, 0);

    struct Step {
        int x, y;        // stage point the pointer moves to
        const char* shot;
    } steps[] = {
        {70, 70, "custom"},  {160, 160, "plain"},  {60, 240, "two"},    {160, 240, "three"}, {260, 240, "four"},
        {360, 240, "six"},   {450, 70, "closed"},  {250, 70, ""},       {260, 80, ""},       {270, 90, ""},
        {250, 160, ""},      {250, 70, ""},        {60, 370, "button"}, {15, 345, "under"},
    };
    std::string script = "wait 300\n";
    for (const Step& s : steps) {
        script += "move " + std::to_string(where.x + s.x) + " " + std::to_string(where.y + s.y) + "\nwait 100\n";
        if (*s.shot) script += "screenshot " + dir + "/" + s.shot + ".png\n";
    }
    // The key makes the gated area's active-if true while the pointer stands in it: its
    // cursor shows, and the next move matches it.
    const std::string gated = std::to_string(where.x + 450) + " " + std::to_string(where.y + 70);
    script += "move " + gated + "\nwait 100\nkey o\nwait 200\nscreenshot " + dir + "/open.png\n";
    script += "move " + std::to_string(where.x + 455) + " " + std::to_string(where.y + 75) + "\nwait 200\nquit\n";
    RunResult r = run_script(dir, script, {piece}, {env}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> trace = trace_lines(r.err, "kernel");

    auto shot = [&](const char* name) { return read_shot(dir + "/" + name + ".png"); };
    const Shot custom = shot("custom"), plain = shot("plain");
    // The custom square covers 16 x 16 pixels from the pointer; the arrow does not.
    for (int dy = 0; dy < 16; ++dy)
        for (int dx = 0; dx < 16; ++dx) ASSERT_EQ(custom.at(70 + dx, 70 + dy), 0x000000u) << dx << "," << dy;
    EXPECT_EQ(plain.at(160 + 12, 160 + 3), kStage);
    EXPECT_NE(plain.at(160, 160), kStage);

    // Standard cursors 2, 3, 4 and 6: the blank one leaves the stage as it is, the others
    // differ from each other and from the arrow.
    const std::vector<uint32_t> arrow = around(plain, 160, 160);
    std::vector<std::vector<uint32_t>> standard;
    const int xs[] = {60, 160, 260, 360};
    const char* names[] = {"two", "three", "four", "six"};
    for (int i = 0; i < 4; ++i) standard.push_back(around(shot(names[i]), xs[i], 240));
    EXPECT_EQ(count_not(standard[2], kStage), 0);
    for (int i : {0, 1, 3}) {
        EXPECT_GT(count_not(standard[i], kStage), 0) << names[i];
        EXPECT_NE(standard[i], arrow) << names[i];
        for (int j : {0, 1, 3}) {
            if (j == i) continue;
            EXPECT_NE(standard[i], standard[j]) << names[i] << " " << names[j];
        }
    }

    // The gated area shows the arrow and matches nothing while Open is 0; once the key
    // sets it, its cursor shows and it matches where the pointer stands.
    EXPECT_EQ(shot("closed").at(450 + 12, 70 + 3), kStage);
    EXPECT_EQ(shot("open").at(450 + 12, 70 + 3), 0x000000u);
    EXPECT_EQ(count(trace, "response 11 of 8 entered (a try)"), 1u) << r.err;
    // Entry matched on the first move in and the move back in, not on the moves within.
    EXPECT_EQ(count(trace, "response 10 of 8 entered (a try)"), 2u) << r.err;
    // The button's own cursor wins over the hot spot beneath it (the square reaches below
    // the button, where the arrow would be white); beside the button the hot spot's hand
    // shows, white two pixels below its tip.
    EXPECT_EQ(shot("button").at(60 + 2, 370 + 13), 0x000000u);
    EXPECT_EQ(shot("under").at(15, 345 + 2), 0xFFFFFFu);
    EXPECT_EQ(plain.at(160, 160 + 2), 0x000000u);
}

// A cursor-in-area hot spot whose response shows a red square, erased before the next
// try (erase option 1): the square stays while the pointer is in the area and goes when
// it leaves.
const char* leave_piece = R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}],
  "children": [STAGE,
    {"type": "interaction", "title": "Q", "children": [
      {"type": "map", "title": "Shown", "response": 3, "options": {"area": [20, 20, 120, 120], "cursor_matching": true, "erase": 1},
       "children": [{"type": "display", "title": "Square",
         "graphics": {"elements": [{"pen": false}, {"fill_color": "#FF0000"}, {"rect": [400, 300, 500, 400]}]}}]}]}]}})";

TEST(CursorEndToEnd, ACursorInAreaResponseErasesItsDisplayWhenThePointerLeaves) {
    const std::string dir = temp_dir("e2e-cursor-leave");
    std::string json = leave_piece;
    json.replace(json.find("STAGE"), 5, stage_display);
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/where.png\nquit\n", {piece});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Shot where = read_shot(dir + "/where.png");
    ASSERT_GE(where.x, 0);
    auto move = [&](int x, int y) { return "move " + std::to_string(where.x + x) + " " + std::to_string(where.y + y) + "\nwait 300\n"; };
    const std::string script = "wait 300\n" + move(70, 70) + "screenshot " + dir + "/in.png\n" + move(80, 80) +
                               "screenshot " + dir + "/within.png\n" + move(300, 200) + "screenshot " + dir + "/out.png\nquit\n";
    RunResult r = run_script(dir, script, {piece});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_shot(dir + "/in.png").at(450, 350), 0xFF0000u);
    EXPECT_EQ(read_shot(dir + "/within.png").at(450, 350), 0xFF0000u);
    EXPECT_EQ(read_shot(dir + "/out.png").at(450, 350), kStage);
}

} // namespace
