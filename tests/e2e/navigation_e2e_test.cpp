// Navigation end to end: the pages of a Framework turned by Navigate buttons (next, back
// through the page history, first), and hot text in a displayed text followed by a
// click, or only by a release inside when it inverts while pressed; the click variables
// of a text. Checked in screenshots and in the variables the user records file holds.
#include "desktop_window.h"
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace test_support;
using namespace e2e;

namespace {

std::string page(int n, const char* colour) {
    const std::string k = std::to_string(n);
    return R"({"type": "map", "title": "P)" + k + R"(", "children": [
        {"type": "display", "title": "D)" + k + R"(", "graphics": {"elements": [
            {"pen": false}, {"fill_color": ")" + colour + R"("}, {"rect": [100, 100, 300, 300]}]}},
        {"type": "calc", "title": "C)" + k + R"(", "calc": "Trail := Trail * 10 + )" + k + R"("}]})";
}

std::string button_at(const char* title, const char* kind, int left, int top) {
    return std::string(R"({"type": "navigate", "title": ")") + title + R"(", "response": 7, "options": {"kind": ")" + kind +
           R"(", "style": 6, "always_active": true, "area": [)" + std::to_string(left) + ", " + std::to_string(top) + ", " +
           std::to_string(left + 100) + ", " + std::to_string(top + 30) + "]}}";
}

std::string button(const char* title, const char* kind, int left) { return button_at(title, kind, left, 420); }

std::string navigation_book() {
    return std::string(R"({"variables": [{"name": "Trail", "value": 0}],
      "root": {"type": "map", )") + root_selectors + R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "interaction", "title": "Controls", "children": [)" +
           button("Next", "next", 20) + "," + button("Back", "back", 140) + "," + button("First", "first", 260) + R"(]}],
         "children": [)" + page(1, "#C00000") + "," + page(2, "#00A000") + "," + page(3, "#0000C0") + R"(]}]}})";
}

// The screen of a first run (on a drive C: of its own) before anything is done.
Shot first_look(const std::string& dir, const std::string& piece, const std::string& env, const std::string& name) {
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/" + name + ".png\nquit\n", {piece}, {env + "_first"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    return read_shot(dir + "/" + name + ".png");
}

TEST(NavigationEndToEnd, NavigateButtonsTurnPagesAndGoBackThroughTheHistory) {
    const std::string dir = temp_dir("e2e-navigation");
    const std::string piece = make_piece(dir + "/intro.qpp", navigation_book());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const Shot p1 = first_look(dir, piece, env, "p1");
    ASSERT_GE(p1.x, 0);
    EXPECT_EQ(p1.at(200, 200), 0xC00000u);

    auto at = [&](int x, int y) { return std::to_string(p1.x + x) + " " + std::to_string(p1.y + y); };
    const std::string next = "click " + at(70, 435) + "\nwait 200\n", back = "click " + at(190, 435) + "\nwait 200\n",
                      first_page = "click " + at(310, 435) + "\nwait 200\n";
    auto shot = [&](const char* name) { return "screenshot " + dir + "/" + name + ".png\n"; };
    const std::string script = "wait 300\n" + next + shot("p2") + next + shot("p3") + back + shot("back2") + back +
                               shot("back1") + next + next + next + shot("wrapped") + first_page + "quit\n";
    RunResult r = run_script(dir, script, {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const struct {
        const char* shot;
        uint32_t colour;
    } expected[] = {{"p2", 0x00A000}, {"p3", 0x0000C0}, {"back2", 0x00A000}, {"back1", 0xC00000}, {"wrapped", 0xC00000}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.shot);
        const Shot s = read_shot(dir + "/" + e.shot + ".png");
        EXPECT_EQ(s.at(200, 200), e.colour);
        // The page turned away from was erased: outside the page's square the stage shows.
        EXPECT_EQ(s.at(320, 200), kStage);
    }
    // Pages entered: 1, next 2, next 3, back 2, back 1, next 2, next 3, next wraps to 1,
    // first 1.
    const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "123212311");
}

// Back at the start of the history has nowhere to go: the page stays, and is not entered
// again.
TEST(NavigationEndToEnd, BackWithNoHistoryLeavesThePageAlone) {
    const std::string dir = temp_dir("e2e-navigation-no-back");
    const std::string piece = make_piece(dir + "/intro.qpp", navigation_book());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const Shot p1 = first_look(dir, piece, env, "p1");
    ASSERT_GE(p1.x, 0);
    auto click = [&](int x) { return "click " + std::to_string(p1.x + x) + " " + std::to_string(p1.y + 435) + "\nwait 200\n"; };
    RunResult r = run_script(dir, "wait 300\n" + click(190) + click(70) + "quit\n", {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "12");
}

// A text of four hot words, one a line: "Next" follows its Navigate icon (the next page) on
// a click, "Last" goes to the last page on a double click only, "Hold" inverts while
// pressed and follows only on a release inside it, and "Over" follows when the pointer
// comes onto it. Each page keeps the word clicked last.
std::string hot_page(int n) {
    const std::string k = std::to_string(n);
    return R"({"type": "calc", "title": "P)" + k + R"(", "calc": ["Trail := Trail * 10 + )" + k +
           R"(", "Word := WordClicked"]})";
}

std::string hot_text_piece() {
    const char* style = R"("font": "Arial", "size": 24, "underline": true)";
    return std::string(R"({"variables": [{"name": "Trail", "value": 0}, {"name": "Word", "value": ""}],
      "styles": {"default": 2, "list": [
          {"number": 1, "font": "Arial", "size": 24}, {"number": 2, "font": "Arial", "size": 24},
          {"number": 3, )") + style + R"(, "hot_action": 0, "link": "GoNext"},
          {"number": 4, )" + style + R"(, "hot_action": 1, "link": "GoLast"},
          {"number": 5, )" + style + R"(, "hot_action": 0, "invert_pressed": true, "link": "GoNext"},
          {"number": 6, )" + style + R"(, "hot_action": 2, "link": "GoNext"}]},
      "root": {"type": "map", )" + root_selectors + R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "display", "title": "Words", "graphics": {"elements": [{"text": {
             "rect": [20, 20, 400, 60], "text": "Next\nLast\nHold\nOver",
             "runs": [{"at": 0, "style": 3}, {"at": 5, "style": 4}, {"at": 10, "style": 5}, {"at": 15, "style": 6}],
             "items": [{"start": 0, "end": 4, "kind": 1, "data": 3}, {"start": 5, "end": 9, "kind": 1, "data": 4},
                       {"start": 10, "end": 14, "kind": 1, "data": 5}, {"start": 15, "end": 19, "kind": 1, "data": 6}]}}]}}],
         "children": [)" + hot_page(1) + "," + hot_page(2) + "," + hot_page(3) + R"(]}]},
      "link_icons": [{"type": "navigate", "title": "GoNext", "options": {"kind": "next"}},
                     {"type": "navigate", "title": "GoLast", "options": {"kind": "last"}}]})";
}

TEST(NavigationEndToEnd, HotTextFollowsItsLinksByClickDoubleClickReleaseInsideAndRollover) {
    const std::string dir = temp_dir("e2e-hot-text");
    const std::string piece = make_piece(dir + "/intro.qpp", hot_text_piece());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const Shot start = first_look(dir, piece, env, "start");
    ASSERT_GE(start.x, 0);
    // The lines are about 37 pixels high from y 20; each word begins at x 20.
    auto at = [&](int x, int y) { return std::to_string(start.x + x) + " " + std::to_string(start.y + y); };
    auto line = [&](int n) { return at(28, 20 + 37 * n + 18); };
    const std::string away = at(500, 300);
    const std::string script = "wait 300\n"
                               "click " + line(0) + "\nwait 700\n"                          // Next: page 2
                               "click " + line(1) + "\nwait 700\n"                          // Last once: nothing
                               "click " + line(1) + "\nclick " + line(1) + "\nwait 700\n"   // Last twice: page 3
                               "down " + line(2) + "\nwait 100\nscreenshot " + dir + "/pressed.png\n"
                               "move " + away + "\nwait 100\nscreenshot " + dir + "/left.png\n"
                               "up " + away + "\nwait 700\n"                                // released outside: nothing
                               "down " + line(2) + "\nwait 100\nup " + line(2) + "\nwait 700\n"  // inside: page 1
                               "move " + line(3) + "\nwait 300\n"                           // onto Over: page 2
                               "move " + at(34, 20 + 37 * 3 + 20) + "\nwait 300\n"          // still over: nothing
                               "move " + away + "\nwait 300\nmove " + line(3) + "\nwait 300\n"  // back onto it: page 3
                               "quit\n";
    RunResult r = run_script(dir, script, {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "123123");
    EXPECT_EQ(values[1], "Hold");

    // Pressed, the run shows inverted; with the pointer outside it, as before.
    const Shot pressed = read_shot(dir + "/pressed.png"), left = read_shot(dir + "/left.png");
    const int before = start.count_other(20, 20 + 37 * 2, 60, 20 + 37 * 3, 0xFFFFFF);
    EXPECT_GT(pressed.count_other(20, 20 + 37 * 2, 60, 20 + 37 * 3, 0xFFFFFF), before * 2);
    EXPECT_EQ(left.count_other(20, 20 + 37 * 2, 60, 20 + 37 * 3, 0xFFFFFF), before);
}

// A page that finished halts the Framework until navigation turns the next one. Turned
// from there, by hot text on the page or by a Navigate button of the entry pane, the page
// turned away from is erased and what the entry pane shows (a yellow bar, shown again as
// the pane runs before the new page) stays; without an entry pane the old page goes too.
std::string halted_book(bool pane, bool button) {
    const std::string bar = R"({"type": "display", "title": "Bar", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#FFCC00"}, {"rect": [0, 440, 640, 480]}]}})";
    const std::string controls = R"(, {"type": "interaction", "title": "Controls", "children": [)" +
                                 button_at("Next", "next", 500, 400) + "]}";
    const std::string list3 = pane ? R"("list3": [)" + bar + (button ? controls : "") + "]," : "";
    const std::string link = button ? "" : R"(,
          {"text": {"rect": [20, 20, 400, 60], "text": "Next", "runs": [{"at": 0, "style": 3}],
           "items": [{"start": 0, "end": 4, "kind": 1, "data": 3}]}})";
    return std::string(R"({"variables": [{"name": "Trail", "value": 0}],
      "styles": {"default": 2, "list": [{"number": 1, "font": "Arial", "size": 24}, {"number": 2, "font": "Arial", "size": 24},
          {"number": 3, "font": "Arial", "size": 24, "underline": true, "hot_action": 0, "link": "GoNext"}]},
      "root": {"type": "map", )") + root_selectors + R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Book", )" + list3 + R"(
         "children": [
          {"type": "map", "title": "P1", "children": [
            {"type": "display", "title": "D1", "graphics": {"elements": [
              {"pen": false}, {"fill_color": "#C00000"}, {"rect": [350, 100, 550, 300]})" + link + R"(]}},
            {"type": "calc", "title": "C1", "calc": "Trail := Trail * 10 + 1"}]},
          )" + page(2, "#00A000") + R"(]}]},
      "link_icons": [{"type": "navigate", "title": "GoNext", "options": {"kind": "next"}}]})";
}

TEST(NavigationEndToEnd, TurningFromAHaltedPageErasesThatPageAndKeepsTheEntryPane) {
    const struct {
        const char* name;
        bool pane, button;
    } cases[] = {{"hot text, entry pane", true, false}, {"hot text, no entry pane", false, false},
                 {"button of the entry pane", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-halted-page");
        const std::string piece = make_piece(dir + "/intro.qpp", halted_book(c.pane, c.button));
        const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
        const Shot before = first_look(dir, piece, env, "before");
        ASSERT_GE(before.x, 0);
        EXPECT_EQ(before.at(450, 200), 0xC00000u);
        const int x = c.button ? 550 : 40, y = c.button ? 415 : 40;
        const std::string click = "click " + std::to_string(before.x + x) + " " + std::to_string(before.y + y);
        RunResult r = run_script(dir, "wait 300\n" + click + "\nwait 500\nscreenshot " + dir + "/after.png\nquit\n", {piece}, {env});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Shot after = read_shot(dir + "/after.png");
        EXPECT_EQ(after.at(200, 200), 0x00A000u) << "the second page is shown";
        EXPECT_EQ(after.at(450, 200), kStage) << "the first page is erased";
        EXPECT_EQ(after.at(320, 460), c.pane ? 0xFFCC00u : kStage) << "the entry pane's bar stays";
        const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], "12");
    }
}

} // namespace

namespace {

// A book of three chapters, each a Framework of two pages that are pages of the book:
// the book's entry pane turns the chapters and goes back. The first page of chapter c
// adds the digit c to the trail, its second page c + 6.
std::string chapter(int c) {
    const std::string k = std::to_string(c);
    return R"({"type": "framework", "title": "Chapter)" + k + R"(", "children": [)" + page(c, "#C00000") + "," +
           page(c + 6, "#00A000") + "]}";
}

std::string nested_book() {
    return std::string(R"({"variables": [{"name": "Trail", "value": 0}],
      "root": {"type": "map", )") + root_selectors + R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "interaction", "title": "Controls", "children": [)" +
           button("Next", "next", 20) + "," + button("Back", "back", 140) + R"(]}],
         "children": [)" + chapter(1) + "," + chapter(2) + "," + chapter(3) + R"(]}]}})";
}

// Back walks the pages seen in reverse through chapters that are pages of the book: from
// the third chapter's first page to the second's, then the first's, then nowhere; a
// chapter entered on the way back enters its first page without recording it again.
TEST(NavigationEndToEnd, BackLeavesChaptersThatArePagesOfABookInTheOrderTheyWereSeen) {
    const std::string dir = temp_dir("e2e-navigation-chapters");
    const std::string piece = make_piece(dir + "/intro.qpp", nested_book());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const Shot start = first_look(dir, piece, env, "start");
    ASSERT_GE(start.x, 0);
    auto click = [&](int x) { return "click " + std::to_string(start.x + x) + " " + std::to_string(start.y + 435) + "\nwait 200\n"; };
    const std::string next = click(70), back = click(190);
    RunResult r = run_script(dir, "wait 300\n" + next + next + back + back + back + "quit\n", {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "12321");
}

} // namespace

namespace {

// A ten-page course as its author writes it: the entry pane's Interaction holds buttons
// (Navigate icons of kinds next, back, find and recent pages) with no options but their
// place, or with the branching given. Page n shows a square of red n x 20 and adds its
// number to the trail; an even page then waits for a key, an odd one has finished.
std::string course_page(int n) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X0000", n * 20);
    const std::string k = std::to_string(n);
    const std::string wait = n % 2 ? "" : R"(, {"type": "wait", "title": "W)" + k + R"(", "options": {"key": true}})";
    return R"({"type": "map", "title": "Screen )" + k + R"( of 10", "children": [
        {"type": "display", "title": "D)" + k + R"(", "graphics": {"elements": [
            {"pen": false}, {"fill_color": ")" + colour + R"("}, {"rect": [100, 50, 300, 250]}]}},
        {"type": "calc", "title": "C)" + k + R"(", "calc": "Trail := Trail * 10 + )" + std::to_string(n % 10) + R"("})" +
           wait + "]}";
}

std::string course_button(const char* title, const char* kind, int left, const std::string& branching) {
    return std::string(R"({"type": "navigate", "title": ")") + title + R"(", "response": 7, "options": {"kind": ")" + kind +
           R"(", "area": [)" + std::to_string(left) + ", 420, " + std::to_string(left + 100) + ", 450]" +
           (branching.empty() ? "" : R"(, "branching": ")" + branching + "\"") + "}}";
}

// In a window without the piece's menu bar, the stage's points are the window's.
std::string course(const std::string& branching, bool windowed = false) {
    std::string pages;
    for (int n = 1; n <= 10; ++n) pages += (n > 1 ? "," : "") + course_page(n);
    return std::string(R"({"variables": [{"name": "Trail", "value": 0}],
      "root": {"type": "map", )") + (windowed ? R"("options": {"menu_bar": false}, )" : "") + root_selectors +
           R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Course",
         "list3": [{"type": "interaction", "title": "Controls", "children": [)" +
           course_button("Next", "next", 20, branching) + "," + course_button("Back", "back", 140, branching) + "," +
           course_button("Find", "find", 260, branching) + "," + course_button("Recent", "recent_pages", 380, branching) +
           R"(]}], "children": [)" + pages + R"(]}]}})";
}

uint32_t course_colour(int n) { return static_cast<uint32_t>(n * 20) << 16; }

} // namespace

TEST(NavigationEndToEnd, FindAndRecentPagesOfACoursesEntryPaneKeepTheLearnersPage) {
    // The builder's defaults (perpetual, returning), and the return branching given.
    for (const std::string branching : {"", "return"}) {
        SCOPED_TRACE(branching.empty() ? "the defaults" : branching);
        const std::string dir = temp_dir("e2e-course-find");
        const std::string piece = make_piece(dir + "/intro.qpp", course(branching));
        const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
        const Shot start = first_look(dir, piece, env, "start");
        ASSERT_GE(start.x, 0);
        EXPECT_EQ(start.at(200, 150), course_colour(1));
        auto click = [&](int x) { return "click " + std::to_string(start.x + x) + " " + std::to_string(start.y + 435) + "\nwait 300\n"; };
        const std::string next = click(70), back = click(190), find = click(310), recent = click(430);
        auto shot = [&](const char* name) { return "screenshot " + dir + "/" + name + ".png\n"; };
        // On page 6: Find, Recent Pages, then Back to page 5; the session ends on page 5.
        std::string script = "wait 300\n";
        for (int i = 0; i < 5; ++i) script += next;
        script += shot("page6") + find + shot("find") + recent + shot("recent") + back + shot("back") + "quit\n";
        RunResult r = run_script(dir, script, {piece}, {env});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_shot(dir + "/page6.png").at(200, 150), course_colour(6));
        EXPECT_EQ(read_shot(dir + "/find.png").at(200, 150), course_colour(6)) << "the page behind the Find window";
        EXPECT_EQ(read_shot(dir + "/recent.png").at(200, 150), course_colour(6)) << "the page behind Recent Pages";
        EXPECT_EQ(read_shot(dir + "/back.png").at(200, 150), course_colour(5)) << "Back goes to the page before 6";
        // Pages entered: 1 to 6, then back to 5; nothing else.
        std::vector<std::string> values = user_values(dir + "/drive_c", 1);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], "1234565");
        // The next session resumes on page 5, and Back from there goes to page 4.
        RunResult again = run_script(dir, "wait 300\n" + shot("resumed") + back + shot("back4") + "quit\n", {piece}, {env});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(read_shot(dir + "/resumed.png").at(200, 150), course_colour(5));
        EXPECT_EQ(read_shot(dir + "/back4.png").at(200, 150), course_colour(4));
    }
}

namespace {

class CourseWindow : public Desktop {
  protected:
    void click(const std::string& window, int cx, int cy) const {
        x("xdotool mousemove --window " + window + " " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
    }
};

// Where the trace so far holds `text` the `n`-th time (from 1), or npos.
size_t traced_at(int pid, const std::string& text, int n = 1) {
    const std::string trace = trace_so_far(pid);
    size_t at = trace.find(text);
    while (at != std::string::npos && --n > 0) at = trace.find(text, at + 1);
    return at;
}

} // namespace

// The same course in a window of a desktop: on page 6 the Find and the Recent Pages windows
// open over page 6, and Back then goes to page 5; no other page is entered.
TEST_F(CourseWindow, FindAndRecentPagesOfTheEntryPaneKeepTheLearnersPage) {
    const std::string dir = temp_dir("e2e-course-window");
    const std::string piece = make_piece(dir + "/intro.qpp", course("", true));
    Image find, recent, back;
    std::string trace;
    const RunResult r = run_player(dir, {piece}, [&](int pid) {
        const std::string window = window_of(pid).id;
        x("xdotool windowfocus --sync " + window);
        wait_for_trace(pid, "Calc \"C1\"");
        for (int n = 2; n <= 6; ++n) {
            click(window, 70, 435);
            wait_for_trace(pid, "Calc \"C" + std::to_string(n) + "\"");
        }
        // Each window is seen once the player presented after its Navigate icon ran.
        const auto seen_after = [&](const std::string& icon, const char* png) {
            wait_for_event(pid, [&] {
                const size_t at = traced_at(pid, icon);
                return at != std::string::npos && trace_so_far(pid).find("[win] present", at) != std::string::npos;
            });
            return capture(geometry(window), dir + "/" + png);
        };
        click(window, 310, 435);
        find = seen_after("Navigate \"Find\"", "find.png");
        click(window, 430, 435);
        recent = seen_after("Navigate \"Recent\"", "recent.png");
        click(window, 190, 435);
        wait_for_trace(pid, "Calc \"C5\"");
        back = seen_after("Calc \"C5\"", "back.png");
        trace = trace_so_far(pid);
    });
    ASSERT_GT(find.width, 200) << r.err;
    EXPECT_EQ(find.at(200, 150), course_colour(6)) << "the page behind the Find window";
    EXPECT_EQ(recent.at(200, 150), course_colour(6)) << "the page behind Recent Pages";
    EXPECT_EQ(back.at(200, 150), course_colour(5));
    // The pages entered, in order.
    std::string pages, line;
    std::istringstream lines(trace);
    while (std::getline(lines, line))
        if (const size_t at = line.find(" Calc \"C"); at != std::string::npos && line.find("[kernel] enter ") == 0)
            pages += line[at + 8];
    EXPECT_EQ(pages, "1234565") << trace;
}
