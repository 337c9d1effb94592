// The mouse dispatch and the saved state of responses: presses and releases inside and
// outside a highlighted hot spot, the 5-pixel rule of a pending click, double clicks, and
// the blocks of modules 5, 6, 11 and 16 written and read back, or refused.
#include "interaction_fixture.h"

#include "base/bytes.h"
#include "engine/exclick.h"
#include "engine/exjdg.h"
#include "engine/exscore.h"
#include "expr/ev_value.h"
#include "expr/sv.h"

#include <vector>

using namespace engine_test;

namespace {

// Feeds presses, moves and releases to the exclick functions and reads the outcome from calc
// variables, the click state and system variables. Where a table of cases opens its own piece,
// start and close bracket each case, so a count left by one cannot reach the next. The block tests
// go through ex_send_module with save and restore messages.
class Exclick : public InteractionTest {};

// The options text is pasted straight after the branching value, so it must be empty or begin with
// a comma. Because the response branches "try_again" and its calc adds 1, x counts how often the
// spot matched.
std::string spot_piece(const std::string& options) {
    return piece_with(R"({"type": "interaction", "title": "Q", "children": [
        {"type": "calc", "title": "A", "response": 3, "calc": "x := x + 1",
         "options": {"area": [10, 10, 50, 50], "branching": "try_again")" + options + "}}]}");
}

TEST_F(Exclick, AHighlightedHotSpotMatchesOnlyWhenReleasedInside) {
    struct Case {
        int release_x, release_y;
        // The release at (45, 45) lies 25 pixels along each axis from the press and still matches:
        // a highlighted spot asks only whether the release is inside its area, not how far the
        // pointer went.
        int matched;
    } cases[] = {{20, 20, 1}, {45, 45, 1}, {80, 80, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release_x);
        start(spot_piece(R"(, "highlight": true)"));
        exclick_button_down(20, 20, 0);
        EXPECT_EQ(exclick_state(), EXCLICK_HIGHLIGHT);
        // Held: nothing is entered before the release.
        run();
        EXPECT_EQ(calc_value("x"), 0);
        exclick_mouse_move(c.release_x, c.release_y);
        exclick_button_up(c.release_x, c.release_y);
        run();
        EXPECT_EQ(exclick_state(), EXCLICK_NONE);
        EXPECT_EQ(calc_value("x"), c.matched);
        close();
    }
}

TEST_F(Exclick, APendingClickIsOfferedToTheWaitingIconUnlessThePointerMovedAway) {
    const std::string wait_for_click = piece_with(R"({"type": "wait", "title": "W", "options": {"mouse": true}},
        {"type": "calc", "title": "After", "calc": "y := 1"})");
    struct Case {
        int dx, dy;
        // The distance is the straight line: (3, 4) is exactly 5 pixels and still counts, while
        // (4, 4) is about 5.7 and does not, though neither axis alone exceeds 5.
        bool offered;
    } cases[] = {{0, 0, true}, {3, 4, true}, {4, 4, false}, {6, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        start(wait_for_click);
        exclick_button_down(100, 100, 0);
        EXPECT_EQ(exclick_state(), EXCLICK_PENDING);
        exclick_mouse_move(100 + c.dx, 100 + c.dy);
        exclick_button_up(100 + c.dx, 100 + c.dy);
        run();
        // The calc after the Wait runs only if the Wait received the click, so y stays 0 when the
        // click was dropped.
        EXPECT_EQ(calc_value("y"), c.offered ? 1 : 0);
        close();
    }
}

TEST_F(Exclick, AHotSpotThatNeedsADoubleClickIgnoresASingleOne) {
    start(spot_piece(R"(, "double_click": true)"));
    click(20, 20);
    EXPECT_EQ(calc_value("x"), 0);
    EXPECT_EQ(exclick_get_last_click().double_click, 0);
    click(20, 20, true);
    // A count of 1 shows that the double click matched once and that the single click before it
    // added nothing.
    EXPECT_EQ(calc_value("x"), 1);
    EXPECT_EQ(exclick_get_last_click().double_click, 1);
    EXPECT_EQ(exclick_get_last_click().x, 20);
}

TEST_F(Exclick, ANewPressFinishesTheHeldOneAsAReleaseWhereItIs) {
    start(spot_piece(R"(, "highlight": true)"));
    exclick_button_down(20, 20, 0);
    exclick_button_down(30, 30, 0);
    // The first press is released inside and its response entered; the second comes
    // while that response has yet to run, so nothing waits to judge it.
    EXPECT_EQ(exclick_state(), EXCLICK_PENDING);
    exclick_button_up(30, 30);
    run();
    // Only the first press counts: the release of the second one adds no further match, and
    // "try_again" brings the run back to wait at Q.
    EXPECT_EQ(calc_value("x"), 1);
    EXPECT_TRUE(waiting_at("Q"));
}

// Reads a system variable as text whatever type it holds. The text is taken into the string while
// the value is still locked, because it must not be read after the unlock and the free.
std::string system_text(uint16_t id) {
    Value v;
    EXPECT_EQ(sv_get_value(0, id, 0, &v), 0);
    ev_convert_value(&v, VT_STRING);
    std::string text = ev_lock_text(&v);
    ev_unlock_text(&v);
    ev_free_value(&v);
    return text;
}

TEST_F(Exclick, APressNamesTheObjectUnderItAndClearsTheClickedTexts) {
    constexpr uint16_t last_object_clicked = 8323;
    start(piece_with(R"({"type": "display", "title": "Panel", "variable": "00 00 00 00",
        "graphics": {"elements": [{"rect": [100, 100, 160, 160]}]}},
        {"type": "interaction", "title": "Q", "children": [
        {"type": "calc", "title": "A", "response": 3, "options": {"area": [10, 10, 50, 50]}}]})"));
    // Puts a text in place first, so that the empty text read after the first click proves a
    // clearing and not a variable that was never set.
    Value word;
    ASSERT_EQ(ev_make_text_value(&word, "earlier"), 1);
    sv_set_value(0, SV_WORD_CLICKED, 0, &word);
    ev_free_value(&word);
    struct Case {
        int x, y;
        const char* object;
        // Both cases share one piece and their order matters: the click at (300, 300) hits
        // nothing, so the object becomes empty while the last object keeps "Panel" from the case
        // before.
        const char* last;
    } cases[] = {{120, 120, "Panel", "Panel"}, {300, 300, "", "Panel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        click(c.x, c.y);
        EXPECT_EQ(system_text(SV_OBJECT_CLICKED), c.object);
        EXPECT_EQ(system_text(last_object_clicked), c.last);
        EXPECT_EQ(system_text(SV_WORD_CLICKED), "");
    }
}

// Returns the whole zeroed buffer, not just the part the module wrote; the caller gives the real
// size when restoring.
std::vector<uint8_t> saved(int module) {
    std::vector<uint8_t> block(EX_BLOCK_BUFFER, 0);
    ModuleMessage m{};
    m.message = EX_MSG_SAVE;
    m.block = block.data();
    m.block_size = EX_BLOCK_BUFFER;
    EXPECT_EQ(ex_send_module(module, &m), 0);
    return block;
}

// The size is separate from the block's own length so that a test can claim a wrong one. The block
// is taken by value because the message needs a pointer that is not const.
int restore(int module, std::vector<uint8_t> block, int16_t size) {
    ModuleMessage m{};
    m.message = EX_MSG_RESTORE;
    m.block = block.data();
    m.block_size = size;
    return ex_send_module(module, &m);
}

TEST_F(Exclick, TheStateOfResponsesIsSavedAndReadBackAndABadBlockIsRefused) {
    start(piece_with(R"({"type": "interaction", "title": "P", "children": [
        {"type": "calc", "title": "Always", "response": 3, "options": {"area": [0, 0, 5, 5], "always_active": true}}]},
        {"type": "interaction", "title": "Q", "children": [
        {"type": "calc", "title": "K", "response": 6, "options": {"branching": "continue"}}]})"));
    ASSERT_TRUE(waiting_at("Q"));
    JudgeEvent e;
    e.kind = EXANS_KEY;
    e.key = 'K';
    exjdg_store_event(by_title("Q"), e);
    exscore_set(EXSCORE_CORRECT, 7);
    const std::vector<uint8_t> responses = saved(5), judging = saved(6), keys = saved(11), scores = saved(16);
    // Meaningless words are written as 0.
    EXPECT_EQ(get_le32(responses.data()), 0u);
    EXPECT_EQ(get_le32(judging.data()), 0u);
    EXPECT_EQ(get_le32(keys.data()) | get_le32(keys.data() + 4), 0u);

    // The event and the score are wiped before the restore, so the 'K' and the 7 found below can
    // only come from the blocks.
    exjdg_forget_event(by_title("Q"));
    exscore_set(EXSCORE_CORRECT, 0);
    EXPECT_EQ(restore(5, responses, EXANS_BLOCK_SIZE), 0);
    EXPECT_EQ(restore(6, judging, EXJDG_BLOCK_SIZE), 0);
    EXPECT_EQ(restore(11, keys, 12), 0);
    EXPECT_EQ(restore(16, scores, EXSCORE_BLOCK_SIZE), 0);
    ASSERT_EQ(exans_live_set().size(), 1u);
    EXPECT_EQ(exans_live_set()[0], by_title("Always"));
    JudgeEvent back;
    ASSERT_TRUE(exjdg_stored_event(by_title("Q"), &back));
    EXPECT_EQ(back.key, 'K');
    EXPECT_EQ(exscore_get(EXSCORE_CORRECT), 7);

    struct Case {
        int module;
        int16_t size;
    } sizes[] = {{5, 4}, {6, 8}, {11, 6}, {16, 10}};
    // The same block serves all four modules because the size alone must cause the refusal.
    for (const Case& c : sizes) EXPECT_EQ(restore(c.module, responses, c.size), EX_ERR_MISMATCH) << c.module;
    // A block naming a record that holds no set is refused too.
    std::vector<uint8_t> bad(EX_BLOCK_BUFFER, 0);
    put_le16(bad.data() + 4, 0x7FF0);
    EXPECT_NE(restore(5, bad, EXANS_BLOCK_SIZE), 0);
    EXPECT_NE(restore(6, bad, EXJDG_BLOCK_SIZE), 0);
}

} // namespace
