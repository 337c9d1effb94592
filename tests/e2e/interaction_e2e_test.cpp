// Interactions end to end: a quiz run headless with scripted clicks and keys; its check
// marks in the screenshots, and the tries, variables and scores in the user records file
// after it quit; a time limit firing on the virtual clock.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "base/bytes.h"
#include "engine/exscore.h"
#include "expr/ev_value.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace e2e;

namespace {

// The quiz: three marked hot spots chosen by clicks or the keys 1-3; the first is
// correct and leaves the Interaction, the others are wrong and let the user try again.
// "Seen" keeps Tries as the correct answer was entered; "Late" is set by a time limit of
// a second Interaction after 2 seconds. A Wait keeps the piece from ending before the
// script quits, so that its run is saved.
const char* quiz = R"({"variables": [{"name": "Score", "value": 0}, {"name": "Seen", "value": 0},
                                    {"name": "Late", "value": 0}],
  "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
           "children": [
    {"type": "display", "title": "Stage", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}},
    {"type": "interaction", "title": "Q", "graphics": {"elements": [{"fill_color": "#FFFFFF"},
        {"rect": [100, 100, 200, 140]}, {"rect": [100, 160, 200, 200]}, {"rect": [100, 220, 200, 260]}]},
     "children": [
      {"type": "calc", "title": "One", "response": 3, "calc": ["Score := Score + 1", "Seen := Tries"],
       "options": {"area": [100, 100, 200, 140], "check_mark": true, "keys": "1", "status": "correct", "branching": "exit"}},
      {"type": "calc", "title": "Two", "response": 3, "calc": "Score := Score - 1",
       "options": {"area": [100, 160, 200, 200], "check_mark": true, "keys": "2", "status": "wrong"}},
      {"type": "calc", "title": "Three", "response": 3, "calc": "Score := Score - 1",
       "options": {"area": [100, 220, 200, 260], "check_mark": true, "keys": "3", "status": "wrong"}}]},
    {"type": "interaction", "title": "Timed", "children": [
      {"type": "calc", "title": "Time", "response": 9, "calc": "Late := 1",
       "options": {"limit": 2, "branching": "exit"}}]},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})";

// The stage's origin on the screen: where its colour begins.
bool stage_origin(const Image& image, int* ox, int* oy) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) == kStage) {
                *ox = x;
                *oy = y;
                return true;
            }
    return false;
}

// The pixels of a square of the stage, row by row.
std::vector<uint32_t> square(const Image& image, int ox, int oy, int cx, int cy, int half) {
    std::vector<uint32_t> out;
    for (int y = cy - half; y < cy + half; ++y)
        for (int x = cx - half; x < cx + half; ++x) out.push_back(image.at(ox + x, oy + y));
    return out;
}

struct Stored {
    std::vector<int32_t> variables;
    uint16_t scores[EXSCORE_COUNTERS] = {};
};

// The user variables (as integers) and the score counters of the user records file.
Stored read_records(const std::string& path, int count) {
    Stored s;
    std::vector<uint8_t> image = file_bytes(path);
    EXPECT_EQ(rm_init(), 1);
    const int slot = RM_USER_RECORDS_SLOT;
    EXPECT_EQ(rm_open_memory(&image, slot, 0, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    uint8_t block[12] = {};
    EXPECT_EQ(fg_get_block(rm_id(slot, 1), 9, block, sizeof block), 12u);
    const uint16_t values_record = get_le16(block);
    MemHandle values = rm_load_record(rm_id(slot, values_record));
    if (values) {
        const auto* stored = static_cast<const uint8_t*>(win::GlobalLock(values));
        for (int k = 0; k < count; ++k) {
            Value v;
            ev_load_value(&v, stored + VALUE_STORED_SIZE * k);
            s.variables.push_back(v.type == VT_INTEGER ? v.u.integer : -9999);
        }
        win::GlobalUnlock(values);
        rm_release_record(rm_id(slot, values_record), 0);
    }
    uint8_t scores[EXSCORE_BLOCK_SIZE] = {};
    EXPECT_EQ(fg_get_block(rm_id(slot, 1), 16, scores, sizeof scores), static_cast<uint32_t>(EXSCORE_BLOCK_SIZE));
    for (int i = 0; i < EXSCORE_COUNTERS; ++i) s.scores[i] = get_le16(scores + 2 * i);
    rm_close_all();
    return s;
}

TEST(InteractionEndToEnd, AQuizIsAnsweredByClicksAndKeysAndLeavesItsScoresInTheUserRecords) {
    const std::string dir = temp_dir("e2e-quiz");
    const std::string piece = make_piece(dir + "/intro.qpp", quiz);
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/where_c";
    // The first run finds where the stage lies on the screen.
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/where.png\nquit\n", {piece}, {env}, "kernel");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    Image where;
    ASSERT_TRUE(read_png(dir + "/where.png", &where));
    int ox = 0, oy = 0;
    ASSERT_TRUE(stage_origin(where, &ox, &oy));

    // A wrong answer by a click, then the right one by its key; the time limit of the
    // second Interaction then fires on the virtual clock.
    const std::string script = "wait 300\nscreenshot " + dir + "/before.png\n" + "click " + std::to_string(ox + 150) + " " +
                               std::to_string(oy + 180) + "\nwait 300\nscreenshot " + dir + "/wrong.png\n" +
                               "key 1\nwait 2500\nquit\n";
    RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;

    Image before, wrong;
    ASSERT_TRUE(read_png(dir + "/before.png", &before));
    ASSERT_TRUE(read_png(dir + "/wrong.png", &wrong));
    // The marks stand 14 pixels right of each area's left edge, at its middle: the
    // second one is checked after its match, the others stay empty.
    EXPECT_NE(square(before, ox, oy, 114, 180, 8), square(wrong, ox, oy, 114, 180, 8));
    EXPECT_EQ(square(before, ox, oy, 114, 120, 8), square(wrong, ox, oy, 114, 120, 8));
    EXPECT_EQ(square(before, ox, oy, 114, 240, 8), square(wrong, ox, oy, 114, 240, 8));
    // An empty box differs from the white of the display beneath it.
    EXPECT_NE(square(before, ox, oy, 114, 120, 8), std::vector<uint32_t>(256, 0xFFFFFF));

    const std::string path = records_file(dir + "/drive_c/WINDOWS/Q3W_DATA");
    ASSERT_FALSE(path.empty()) << r.err;
    const Stored s = read_records(path, 3);
    ASSERT_EQ(s.variables.size(), 3u);
    EXPECT_EQ(s.variables[0], 0);  // Score: -1 then +1
    EXPECT_EQ(s.variables[1], 2);  // Seen: the second try
    EXPECT_EQ(s.variables[2], 1);  // Late
    EXPECT_EQ(s.scores[EXSCORE_INTERACTIONS], 1);
    EXPECT_EQ(s.scores[EXSCORE_RESPONSES], 2);
    EXPECT_EQ(s.scores[EXSCORE_CORRECT], 1);
    EXPECT_EQ(s.scores[EXSCORE_WRONG], 1);
    EXPECT_EQ(s.scores[EXSCORE_FIRST_WRONG], 1);
    EXPECT_EQ(s.scores[EXSCORE_FIRST_CORRECT], 0);
}

} // namespace

namespace {

// Two buttons in the Windows 95 look, one of them the default; a click on the first
// enters its response, Enter presses the second.
const char* buttons = R"({"variables": [{"name": "Picked", "value": 0}],
  "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
           "children": [
    {"type": "display", "title": "Stage", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}},
    {"type": "interaction", "title": "Q", "children": [
      {"type": "calc", "title": "Left", "response": 7, "calc": "Picked := Picked + 1",
       "options": {"style": 6, "area": [100, 100, 200, 130]}},
      {"type": "calc", "title": "Right", "response": 7, "calc": "Picked := Picked + 10",
       "options": {"style": 6, "area": [250, 100, 350, 130], "default": true, "branching": "exit"}}]},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})";

TEST(InteractionEndToEnd, ButtonResponsesAreDrawnAndPressedByClicksAndEnter) {
    const std::string dir = temp_dir("e2e-buttons");
    const std::string piece = make_piece(dir + "/intro.qpp", buttons);
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/shown.png\nquit\n", {piece},
                                 {"QUILLORA_DRIVE_C=" + dir + "/where_c"}, "kernel");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    Image shown;
    ASSERT_TRUE(read_png(dir + "/shown.png", &shown));
    int ox = 0, oy = 0;
    ASSERT_TRUE(stage_origin(shown, &ox, &oy));
    // The buttons cover the stage where they stand; between them the stage shows.
    EXPECT_NE(shown.at(ox + 150, oy + 115), kStage);
    EXPECT_NE(shown.at(ox + 300, oy + 115), kStage);
    EXPECT_EQ(shown.at(ox + 225, oy + 115), kStage);

    const std::string script = "wait 300\nclick " + std::to_string(ox + 150) + " " + std::to_string(oy + 115) +
                               "\nwait 300\nkey Enter\nwait 500\nquit\n";
    RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string path = records_file(dir + "/drive_c/WINDOWS/Q3W_DATA");
    ASSERT_FALSE(path.empty()) << r.err;
    const Stored s = read_records(path, 1);
    ASSERT_EQ(s.variables.size(), 1u);
    EXPECT_EQ(s.variables[0], 11);
}

} // namespace

namespace {

// A "when true" conditional of the waiting Interaction Q whose condition another part of
// the piece makes true while Q judges or calls: by the calculation of a keypress response
// of Q, by Q's own calculation after that response, or by the calculation of an
// always-active keypress response of an earlier Interaction that Q calls. Each time the
// conditional must fire once Q presents its responses again.
struct ConditionSource {
    const char* name;
    const char* earlier;   // children of the map before Q
    const char* q_calc;    // Q's attached calculation, a JSON value
    const char* key_calc;  // the calculation of Q's keypress response "s", a JSON value
    const char* key;       // the key the script presses, twice
    int pressed_on_exit;   // how often the key's calculation ran when the conditional exits
};

std::string condition_piece(const ConditionSource& s, const char* branching) {
    return std::string(R"({"variables": [{"name": "Flag", "value": 0}, {"name": "Pressed", "value": 0},
                                         {"name": "Fired", "value": 0}, {"name": "After", "value": 0}],
      "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
               "children": [)") +
           s.earlier + R"({"type": "interaction", "title": "Q", "calc": )" + s.q_calc + R"(, "children": [
          {"type": "calc", "title": "s", "response": 6, "calc": )" + s.key_calc + R"(},
          {"type": "calc", "title": "When", "response": 8, "calc": "Fired := Fired + 1",
           "options": {"condition": "Flag = 1", "firing": "when_true", "branching": ")" + branching + R"("}}]},
        {"type": "calc", "title": "Past", "calc": "After := 1"},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

TEST(InteractionEndToEnd, AWhenTrueConditionalFiresOnceItsConditionBecameTrueWhileItsInteractionJudged) {
    const ConditionSource sources[] = {
        {"response", "", R"("")", R"(["Pressed := Pressed + 1", "Flag := 1"])", "s", 1},
        {"interaction", "", R"("Flag := Pressed > 0")", R"("Pressed := Pressed + 1")", "s", 1},
        {"perpetual", R"({"type": "interaction", "title": "Menu", "children": [
            {"type": "calc", "title": "p", "response": 6, "calc": ["Pressed := Pressed + 1", "Flag := 1"],
             "options": {"always_active": true, "branching": "return"}}]}, )",
         R"("")", R"("")", "p", 2},
    };
    struct Branching {
        const char* name;
        int after;  // whether the piece went past Q
    };
    const Branching branchings[] = {{"exit", 1}, {"try_again", 0}, {"continue", 0}};
    for (const ConditionSource& s : sources) {
        for (const Branching& b : branchings) {
            SCOPED_TRACE(std::string(s.name) + " " + b.name);
            const std::string dir = temp_dir(std::string("e2e-when-true-") + s.name + "-" + b.name);
            const std::string piece = make_piece(dir + "/intro.qpp", condition_piece(s, b.name));
            // The second key, pressed at once, tries again (or ends the Wait): the
            // conditional fires no more.
            const std::string script = std::string("wait 300\nkey ") + s.key + "\nkey " + s.key + "\nwait 300\nquit\n";
            RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const std::string path = records_file(dir + "/drive_c/WINDOWS/Q3W_DATA");
            ASSERT_FALSE(path.empty()) << r.err;
            const Stored stored = read_records(path, 4);
            ASSERT_EQ(stored.variables.size(), 4u);
            EXPECT_EQ(stored.variables[0], 1) << "Flag";
            EXPECT_EQ(stored.variables[2], 1) << "Fired\n" << r.err;
            EXPECT_EQ(stored.variables[3], b.after) << "After";
            // The change fired before the second key was judged: after an exit that key
            // ends the Wait, unless it chooses an always-active response.
            EXPECT_EQ(stored.variables[1], b.after ? s.pressed_on_exit : 2) << "Pressed";
        }
    }
}

} // namespace

namespace {

// A Wait with a Continue button in a piece that names the button's label, or not.
std::string continue_piece(const char* label) {
    const std::string group = label ? std::string(R"("group": [{"tag": 22, "text": ")") + label + R"("}], )" : "";
    return R"({"root": {"type": "map", )" + group + R"("children": [
        {"type": "display", "title": "Stage", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}},
        {"type": "wait", "title": "Hold", "options": {"button": true}}]}})";
}

Image continue_shot(const char* name, const char* label) {
    const std::string dir = temp_dir(name);
    const std::string piece = make_piece(dir + "/intro.qpp", continue_piece(label));
    RunResult r = run_script(dir, "wait 300\nscreenshot " + dir + "/shot.png\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Image image;
    EXPECT_TRUE(read_png(dir + "/shot.png", &image)) << r.err;
    return image;
}

bool same_pixels(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

TEST(InteractionEndToEnd, AContinueButtonWithoutALabelOfThePieceSaysContinue) {
    const Image own = continue_shot("e2e-continue-own", nullptr);
    const Image named = continue_shot("e2e-continue-named", "Continue");
    const Image other = continue_shot("e2e-continue-other", "Next");
    ASSERT_GT(own.width, 0);
    EXPECT_TRUE(same_pixels(own, named));
    EXPECT_FALSE(same_pixels(own, other)) << "the label is drawn";
}

} // namespace

namespace {

// An Interaction whose display dissolves in over two seconds, with a button and a hot spot
// over it: a click on either while the display comes in is kept and judged when the
// transition ends, as one made after it is.
const char* dissolving = R"({"variables": [{"name": "Picked", "value": 0}],
  "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
           "children": [
    {"type": "display", "title": "Stage", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}},
    {"type": "interaction", "title": "Q", "options": {"transition": 20, "transition_duration": 2},
     "graphics": {"elements": [{"pen": false}, {"fill_color": "#FFFFFF"}, {"rect": [50, 50, 590, 430]}]},
     "children": [
      {"type": "calc", "title": "Button", "response": 7, "calc": "Picked := Picked + 1",
       "options": {"style": 6, "area": [100, 100, 200, 130], "branching": "exit"}},
      {"type": "calc", "title": "Spot", "response": 3, "calc": "Picked := Picked + 10",
       "options": {"area": [300, 300, 400, 350], "branching": "exit"}}]},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})";

TEST(InteractionEndToEnd, AClickWhileTheDisplayComesInWithATransitionIsJudgedWhenItEnds) {
    const std::string dir = temp_dir("e2e-transition-click");
    const std::string piece = make_piece(dir + "/intro.qpp", dissolving);
    RunResult first = run_script(dir, "wait 3000\nscreenshot " + dir + "/where.png\nquit\n", {piece},
                                 {"QUILLORA_DRIVE_C=" + dir + "/where_c"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    Image where;
    ASSERT_TRUE(read_png(dir + "/where.png", &where));
    int ox = 0, oy = 0;
    ASSERT_TRUE(stage_origin(where, &ox, &oy));
    const struct {
        int at_ms, x, y;
        const char* picked;
    } cases[] = {{300, 150, 115, "1"}, {1900, 150, 115, "1"}, {300, 350, 325, "10"}, {2500, 150, 115, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at_ms) + " ms at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        const std::string drive = dir + "/drive_c_" + std::to_string(c.at_ms) + "_" + std::to_string(c.x);
        const std::string script = "wait " + std::to_string(c.at_ms) + "\nclick " + std::to_string(ox + c.x) + " " +
                                   std::to_string(oy + c.y) + "\nwait 3000\nquit\n";
        RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + drive}, "");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(user_values(drive, 1), std::vector<std::string>{c.picked}) << r.err;
    }
}

} // namespace
