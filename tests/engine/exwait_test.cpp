#include "engine/experm.h"
#include "engine/exwait.h"
#include "exec_fixture.h"

using namespace engine_test;

namespace {

class ExwaitTest : public ExecTest {};

std::string wait_piece(int options) {
    return R"({"root": {"type": "map", "children": [
        {"type": "wait", "title": "W", "selectors": [{"selector": "0x020000FF", "value": )" +
           std::to_string(options) + R"(}]},
        {"type": "calc", "title": "After", "word_flags": 1, "group": [)" + calc_item(1001, "x := 1") + "]}]}}";
}

constexpr int KEY = 0x40, CLICK = 0x80, BUTTON = 0x20;

TEST_F(ExwaitTest, WithoutOptionsItContinuesAtOnce) {
    open(wait_piece(0));
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(calc_value("x"), 1);
}

TEST_F(ExwaitTest, InputEndsTheWaitAsTheOptionsSay) {
    struct Case {
        int options;
        bool by_key;
        bool finishes;
    } cases[] = {
        {KEY, true, true},     {KEY, false, false},   {CLICK, false, true},  {CLICK, true, false},
        {KEY | CLICK, true, true}, {KEY | CLICK, false, true},
        // The button option waits for its Continue button, not for any key or click.
        {BUTTON, true, false}, {BUTTON, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + (c.by_key ? " key" : " click"));
        open(wait_piece(c.options));
        run();
        ASSERT_EQ(exk_state()->state, EXK_WAIT);
        EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("W")));
        const ClickRecord click{};
        // A Wait takes every key; a click only with the click option, so that what it
        // leaves can end a pause or interrupt a Decision.
        EXPECT_EQ(exk_deliver_input(c.by_key ? nullptr : &click, 'a'), c.by_key || (c.options & CLICK) ? 1 : 0);
        run();
        EXPECT_EQ(exk_is_ended() != 0, c.finishes);
        EXPECT_EQ(calc_value("x"), c.finishes ? 1 : 0);
        close();
    }
}

TEST_F(ExwaitTest, FinishingAnIconThatDoesNotWaitDoesNothing) {
    open(wait_piece(KEY));
    run();
    EXPECT_EQ(exwait_finish(by_title("After")), 0);
    EXPECT_EQ(exk_state()->state, EXK_WAIT);
    EXPECT_EQ(exwait_finish(by_title("W")), 1);
    EXPECT_EQ(exk_state()->state, EXK_LEAVE);
    EXPECT_EQ(exwait_finish(by_title("W")), 0);
}

TEST_F(ExwaitTest, VideoWithoutDevicesReportsItsStartAndGoesOn) {
    open(R"({"root": {"type": "map", "children": [{"type": "video", "title": "V"},
        {"type": "calc", "title": "After", "word_flags": 1, "group": [)" + calc_item(1001, "x := 1") + "]}]}}");
    experm_set_sync_point(1, static_cast<int32_t>(by_title("V")));
    // The first Video icon offers Video Setup; the user goes on without video.
    box_answer = 2;
    answer_boxes();
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(calc_value("x"), 1);
    SessionStats stats{};
    experm_get_stats(&stats);
    EXPECT_EQ(stats.sync_kind, 0);
    EXPECT_EQ(stats.sync_icon, 0);
}

} // namespace
