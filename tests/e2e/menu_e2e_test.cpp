// Pull-down menus end to end: a piece's menu bar chosen from by Ctrl keys, by Alt and the
// arrows and by the mouse, a greyed item that cannot be chosen, File > Quit, and the bar's
// items kept in the user records file: in order across a resumed run, without a menu an
// Erase icon removed.
#include "e2e_support.h"
#include "stage_shot.h"

#include "base/bytes.h"
#include "expr/ev_value.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

const char* root_options = R"("options": {"menu_bar": true},
  "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";

// "Colours" has a red square chosen by Ctrl+R or from the menu, and a greyed item.
std::string colours_piece() {
    return std::string(R"({"variables": [{"name": "Picked", "value": 0}],
  "root": {"type": "map", )") + root_options + R"(, "children": [
    )" + stage_display + R"J(,
    {"type": "interaction", "title": "Colours", "children": [
      {"type": "display", "title": "Red", "response": 5, "calc": "Picked := Picked + 1",
       "graphics": {"elements": [{"pen": false}, {"fill_color": "#FF0000"}, {"rect": [100, 100, 200, 200]}]},
       "options": {"keys": "R", "branching": "try_again", "erase": 3}},
      {"type": "calc", "title": "(Later)", "response": 5, "calc": "Picked := Picked + 100",
       "options": {"branching": "try_again"}}]}]}})J";
}

struct Saved {
    int32_t picked = -1;
    std::vector<uint16_t> menus;  // the bar's top-level items
};

// The first user variable and the menu bar's saved items of a user records file.
Saved read_saved(const std::string& path) {
    Saved s;
    std::vector<uint8_t> image = file_bytes(path);
    EXPECT_EQ(rm_init(), 1);
    const int slot = RM_USER_RECORDS_SLOT;
    EXPECT_EQ(rm_open_memory(&image, slot, 0, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    uint8_t block[12] = {};
    if (fg_get_block(rm_id(slot, 1), 9, block, sizeof block) == 12u) {
        const uint16_t values_record = get_le16(block);
        if (MemHandle values = rm_load_record(rm_id(slot, values_record))) {
            Value v;
            ev_load_value(&v, static_cast<const uint8_t*>(win::GlobalLock(values)));
            s.picked = v.type == VT_INTEGER ? v.u.integer : -9999;
            win::GlobalUnlock(values);
            rm_release_record(rm_id(slot, values_record), 0);
        }
    }
    uint8_t menus[10] = {};
    EXPECT_EQ(fg_get_block(rm_id(slot, 1), 13, menus, sizeof menus), 10u);
    const uint16_t list_record = get_le16(menus);
    if (MemHandle list = rm_load_record(rm_id(slot, list_record))) {
        const auto* p = static_cast<const uint8_t*>(win::GlobalLock(list));
        const int count = static_cast<int16_t>(get_le16(p));
        for (int i = 0; i < count; ++i) s.menus.push_back(get_le16(p + 2 + 2 * i));
        win::GlobalUnlock(list);
        rm_release_record(rm_id(slot, list_record), 0);
    }
    rm_close_all();
    return s;
}

std::string point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

TEST(MenuEndToEnd, ItemsAreChosenByCtrlKeysAltAndArrowsAndTheMouseAndFileQuitQuits) {
    const std::string dir = temp_dir("e2e-menus");
    const std::string piece = make_piece(dir + "/intro.qpp", colours_piece());
    const std::string drive = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    // The first run finds the stage, with the menu bar above it.
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/where.png\nquit\n", {piece},
                                 {"QUILLORA_DRIVE_C=" + dir + "/where_c"}, "kernel");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Shot where = read_shot(dir + "/where.png");
    ASSERT_GE(where.x, 0);
    const int ox = where.x, oy = where.y;
    EXPECT_NE(where.at(10, -8), kStage) << "the menu bar lies above the stage";

    // Ctrl+R chooses "Red"; Alt, Right, Down and Enter choose it again; Down once more
    // reaches the greyed item, which Enter cannot choose; a click on File and one on its
    // Quit item quit.
    const std::string script = "wait 300\nkey Ctrl+R\nwait 300\nscreenshot " + dir + "/red.png\n" +
                               "key Alt\nkey Right\nkey Down\nwait 100\nscreenshot " + dir + "/open.png\nkey Enter\n" +
                               "wait 300\nkey Alt\nkey Right\nkey Down\nkey Down\nkey Enter\nkey Esc\nkey Esc\nwait 300\n" +
                               "click " + point(ox + 12, oy - 9) + "\nwait 100\nclick " + point(ox + 20, oy + 10) +
                               "\nwait 7000\nscreenshot " + dir + "/late.png\n";
    RunResult r = run_script(dir, script, {piece}, {drive}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/late.png")) << "File > Quit ended the player";
    const std::vector<std::string> lines = trace_lines(r.err, "kernel");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("menu choice ", 0) == 0; }),
              2)
        << "Red by its key and from the menu; the greyed item cannot be chosen";

    const Shot red = read_shot(dir + "/red.png");
    const Shot open = read_shot(dir + "/open.png");
    EXPECT_EQ(red.at(150, 150), kRed) << "the chosen response shows its display";
    EXPECT_GT(open.count_other(0, 0, 100, 60, kStage), 200) << "the Colours menu is open over the stage";
    EXPECT_EQ(red.count_other(0, 0, 100, 60, kStage), 0);

    const Saved s = read_saved(user_records_file(dir + "/drive_c"));
    EXPECT_EQ(s.picked, 2) << "twice Red, never the greyed item";
}

// The presentation hears that the program was deactivated and activated again: its menu bar
// comes off the window while another program has the focus (the stage moves up into its
// place) and comes back after.
TEST(MenuEndToEnd, TheBarIsTakenOffWhileTheProgramIsInactive) {
    const std::string dir = temp_dir("e2e-menu-focus");
    const std::string piece = make_piece(dir + "/intro.qpp", colours_piece());
    RunResult r = run_script(dir, "wait 300\nscreenshot " + dir + "/active.png\nfocus-out\nwait 200\nscreenshot " + dir +
                                      "/inactive.png\nfocus-in\nwait 200\nscreenshot " + dir + "/back.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shot active = read_shot(dir + "/active.png"), inactive = read_shot(dir + "/inactive.png"),
               back = read_shot(dir + "/back.png");
    ASSERT_GE(active.x, 0);
    ASSERT_GE(inactive.x, 0);
    ASSERT_GE(back.x, 0);
    EXPECT_LT(inactive.y, active.y);
    EXPECT_EQ(inactive.x, active.x);
    EXPECT_EQ(back.y, active.y);
    EXPECT_NE(back.at(10, -8), kStage) << "the menu bar lies above the stage again";
}

// "file" takes the place of the built-in File menu; Ctrl+Q still quits.
TEST(MenuEndToEnd, AMenuTitledFileReplacesTheBuiltInOneAndCtrlQQuits) {
    const std::string dir = temp_dir("e2e-menu-file");
    const std::string json = std::string(R"({"variables": [{"name": "Picked", "value": 0}],
  "root": {"type": "map", )") + root_options + R"(, "children": [
    {"type": "interaction", "title": "file", "number": 40, "children": [
      {"type": "calc", "title": "Open", "response": 5, "calc": "Picked := 5", "options": {"branching": "try_again"}}]}]}})";
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    RunResult r = run_script(dir, "wait 300\nkey Ctrl+Q\nwait 7000\nscreenshot " + dir + "/late.png\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/late.png")) << "the player ended at Ctrl+Q";
    const Saved s = read_saved(user_records_file(dir + "/drive_c"));
    EXPECT_EQ(s.menus, (std::vector<uint16_t>{40})) << "only the Interaction's menu";
}

// A menu of always-active items stays after its Interaction; the bar comes back in order
// when the run resumes; an Erase icon listing a menu removes it.
TEST(MenuEndToEnd, ResumeRestoresTheMenusInOrderAndAnEraseRemovesOne) {
    const std::string dir = temp_dir("e2e-menu-resume");
    const std::string json = std::string(R"({"variables": [{"name": "Picked", "value": 0}],
  "root": {"type": "map", )") + root_options + R"(, "children": [
    {"type": "interaction", "title": "First", "number": 20, "children": [
      {"type": "calc", "title": "A", "response": 5, "calc": "Picked := Picked + 1",
       "options": {"keys": "A", "always_active": true, "branching": "try_again"}},
      {"type": "calc", "title": "g", "response": 6, "options": {"branching": "exit"}}]},
    {"type": "interaction", "title": "Second", "number": 30, "children": [
      {"type": "calc", "title": "B", "response": 5, "calc": "Picked := Picked + 10",
       "options": {"keys": "B", "always_active": true, "branching": "try_again"}},
      {"type": "calc", "title": "g", "response": 6, "options": {"branching": "exit"}}]},
    {"type": "wait", "title": "Hold", "options": {"key": true}},
    {"type": "erase", "title": "Off", "options": {"icons": [{"icon": "First", "kind": 7}]}},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})";
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    const std::string drive = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    RunResult one = run_script(dir, "wait 300\nkey G\nwait 200\nkey G\nwait 300\nquit\n", {piece}, {drive}, "kernel");
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(read_saved(user_records_file(dir + "/drive_c")).menus, (std::vector<uint16_t>{30000, 20, 30}));

    // Resumed at the Wait: the Erase takes one menu, and the other still answers its key.
    RunResult two = run_script(dir, "wait 300\nkey X\nwait 300\nkey Ctrl+B\nwait 300\nquit\n", {piece}, {drive}, "kernel");
    ASSERT_EQ(two.exit_code, 0) << two.err;
    const std::vector<std::string> lines = trace_lines(two.err, "kernel");
    EXPECT_EQ(index_of(lines, "restored at 11 state 2"), 0) << two.err;
    EXPECT_GE(index_of(lines, "menu choice 9"), 0) << two.err;
    const Saved s = read_saved(user_records_file(dir + "/drive_c"));
    EXPECT_EQ(s.menus, (std::vector<uint16_t>{30000, 30}));
    EXPECT_EQ(s.picked, 10);
}

} // namespace
