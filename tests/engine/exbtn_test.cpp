// Response buttons: their place without a stored area, clicks released inside and
// outside, disabled buttons hidden or shown, the default button and Enter, check boxes,
// keys that press buttons, and a disabled button covering a hot spot.
#include "interaction_fixture.h"

#include "engine/exbtn.h"
#include "engine/exclick.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "present/btn.h"

using namespace engine_test;

namespace {

// Each test builds a small piece as JSON text, starts it, and sends clicks and keys at fixed
// points of the presentation. A fired button adds its own number to the calc variable x, so with
// 1, 2 and 4 in use the value of x tells which responses matched. Looks, flags and rectangles are
// then read from the engine by the node that carries the title. Tests that start several pieces in
// a loop close each one before starting the next.
class Exbtn : public InteractionTest {
  protected:
    win::RECT rect_of(const std::string& title) {
        win::RECT r{};
        exobj_get_rect(by_title(title), EXOBJ_KIND_BUTTON, &r);
        return r;
    }
};

// The extra options are JSON members without a leading comma, which is added here when there are
// any. The try_again branching keeps the question open after a match, so one test can click
// several times.
std::string button(const std::string& title, int bit, const std::string& options = "") {
    return R"({"type": "calc", "title": ")" + title + R"(", "response": 7, "calc": "x := x + )" + std::to_string(bit) +
           R"(", "options": {"branching": "try_again")" + (options.empty() ? "" : ", " + options) + "}}";
}

std::string interaction_piece(const std::string& responses) {
    return piece_with(R"({"type": "interaction", "title": "Q", "children": [)" + responses + "]}");
}

TEST_F(Exbtn, AButtonWithoutAnAreaIsCentredAndAClickReleasedInsideFiresIt) {
    start(interaction_piece(button("OK", 1) + "," + button("Placed", 2, R"("area": [200, 20, 280, 44])")));
    const win::RECT ok = rect_of("OK");
    // The centre of the placed button is checked and not its edges, because its size depends on
    // the label; below, only a minimum of 80 by 24 is required.
    EXPECT_EQ((ok.left + ok.right) / 2, 72);
    EXPECT_EQ((ok.top + ok.bottom) / 2, 108);
    EXPECT_GE(ok.right - ok.left, 80);
    EXPECT_GE(ok.bottom - ok.top, 24);
    EXPECT_EQ(rect_of("Placed").left, 200);

    exclick_button_down(72, 108, 0);
    EXPECT_EQ(exclick_state(), EXCLICK_BUTTON);
    EXPECT_EQ(exbtn_state(by_title("OK")), BTN_DOWN);
    // Out of the button the normal look comes back; a release there fires nothing.
    exclick_mouse_move(300, 200);
    EXPECT_EQ(exbtn_state(by_title("OK")), BTN_UP);
    exclick_button_up(300, 200);
    // The engine gets its steps before x is read, so a response wrongly triggered by the release
    // would have shown up.
    run();
    EXPECT_EQ(calc_value("x"), 0);
    click(72, 108);
    EXPECT_EQ(calc_value("x"), 1);
    EXPECT_EQ(tries("Q"), 1);
    click(240, 30);
    // The second button adds 2 to the 1 already there, so 3 means that each fired once.
    EXPECT_EQ(calc_value("x"), 3);
}

TEST_F(Exbtn, ADisabledButtonIsHiddenUnlessShownDisabledAndCoversWhatLiesBeneath) {
    // The hot spot covers 0 to 100 both ways and lies beneath both buttons. The variable n starts
    // at 0, so both active-if conditions are false at first.
    start(interaction_piece(button("Hidden", 1, R"("active_if": "n = 1", "area": [10, 10, 90, 34])") + "," +
                      button("Grey", 2, R"("active_if": "n = 1", "shown_disabled": true, "area": [10, 50, 90, 74])") +
                      "," +
                      R"({"type": "calc", "title": "Spot", "response": 3, "calc": "x := x + 4",
                          "options": {"area": [0, 0, 100, 100]}})"));
    EXPECT_TRUE(exbtn_flags(by_title("Hidden")) & EXBTN_HIDDEN);
    EXPECT_FALSE(exbtn_flags(by_title("Grey")) & EXBTN_HIDDEN);
    EXPECT_EQ(exbtn_state(by_title("Grey")), BTN_DISABLED);
    // The hidden button is not hit: the hot spot beneath it matches. The disabled one
    // shown keeps the click from the hot spot.
    click(20, 20);
    EXPECT_EQ(calc_value("x"), 4);
    click(20, 60);
    EXPECT_EQ(calc_value("x"), 4);
    // Enabled by its active-if, the button shows and fires.
    calc_set("n", 1);
    // The conditions are evaluated again while the engine runs, so the buttons change only after
    // this call and not when n is set.
    run();
    EXPECT_FALSE(exbtn_flags(by_title("Hidden")) & EXBTN_HIDDEN);
    EXPECT_EQ(exbtn_state(by_title("Grey")), BTN_UP);
    click(20, 60);
    EXPECT_EQ(calc_value("x"), 4 + 2);
}

TEST_F(Exbtn, EnterPressesTheFirstDefaultButtonWhileItIsEnabled) {
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        start(interaction_piece(button("First", 1, R"("default": true, "active_if": "n = 0", "shown_disabled": true)") +
                          "," + button("Second", 2, R"("default": true, "area": [200, 20, 280, 44])")));
        // The first default button stays the default even while it is disabled, and Enter does not
        // pass on to the second one.
        EXPECT_EQ(exbtn_get_default(), by_title("First"));
        calc_set("n", n);
        run();
        // The key counts as handled in both rounds, also when the disabled button fires nothing.
        // The second button would have made x 2.
        EXPECT_EQ(key('\r'), 1);
        EXPECT_EQ(calc_value("x"), n == 0 ? 1 : 0);
        close();
    }
}

TEST_F(Exbtn, ACheckBoxTogglesItsCheckedFlagOnEachReleaseInside) {
    start(interaction_piece(button("Box", 1, R"("style": 7, "area": [10, 10, 110, 30])")));
    const NodeId box = by_title("Box");
    for (int i = 1; i <= 3; ++i) {
        click(20, 20);
        const bool on = i % 2 == 1;
        EXPECT_EQ((exdata_flag_byte(box) & EXDATA_CHECKED) != 0, on) << i;
        EXPECT_EQ(exbtn_state(box), on ? BTN_UP_CHECKED : BTN_UP) << i;
    }
    // The response fires on every release inside, when the box is cleared as well as when it is
    // checked, so three clicks give 3.
    EXPECT_EQ(calc_value("x"), 3);
}

TEST_F(Exbtn, CheckedReadsTheCheckedFlagAndSettingItChangesTheButtonsLook) {
    constexpr uint16_t checked = 8379;
    start(interaction_piece(button("Box", 1, R"("style": 7, "area": [10, 10, 110, 30])")));
    const NodeId box = by_title("Box");
    auto read = [&] {
        Value v;
        EXPECT_EQ(sv_get_value(0, checked, static_cast<uint32_t>(box), &v), 0);
        // The value is converted first, because the integer member of the union may be read only
        // when the value has that type.
        ev_convert_value(&v, VT_INTEGER);
        return v.u.integer;
    };
    EXPECT_EQ(read(), 0);
    click(20, 20);
    EXPECT_EQ(read(), 1) << "a click checked the box";
    struct Case {
        int32_t value;
        int state;
    } cases[] = {{0, BTN_UP}, {1, BTN_UP_CHECKED}};
    // The box is checked when the loop starts, so 0 is a real change and 1 sets it again. The
    // order also leaves it checked for the click after the loop, which must then clear it.
    for (const Case& c : cases) {
        Value v;
        ev_make_int_value(c.value, &v);
        sv_set_value(0, checked, static_cast<uint32_t>(box), &v);
        EXPECT_EQ(read(), c.value);
        EXPECT_EQ((exdata_flag_byte(box) & EXDATA_CHECKED) != 0, c.value != 0);
        EXPECT_EQ(exbtn_state(box), c.state);
    }
    click(20, 20);
    EXPECT_EQ(read(), 0) << "the next click toggles from the value set";
}

// The top left corner of the stored area holds in every case and only the size is fitted. For the
// push button, an area of 10 by 6 gives way to the style's bounds, while one of 300 by 60 is kept.
TEST_F(Exbtn, AButtonPositionedByExpressionsIsFittedToItsLabelAndStyle) {
    struct Case {
        int style;
        const char* area;
        bool keeps_size;
    } cases[] = {
        {6, "[20, 30, 30, 36]", false},   // smaller than the label: the style's bounds
        {6, "[20, 30, 320, 90]", true},   // a push button keeps a larger stored size
        {2, "[20, 30, 320, 90]", false},  // a strip check box has the size of its frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        start(interaction_piece(button("Fit me", 1, "\"positioned\": true, \"style\": " + std::to_string(c.style) +
                                                  ", \"area\": " + c.area)));
        const win::RECT stored = exans_get_area(by_title("Fit me"));
        // The expected size is asked of the button code and not written down, since it depends on
        // the label and the style.
        const win::RECT bounds = btn_get_bounds(btn_make_id(0, c.style), "Fit me", &stored, BTN_AUTO_PLACE);
        const win::RECT r = rect_of("Fit me");
        EXPECT_EQ(r.left, stored.left);
        EXPECT_EQ(r.top, stored.top);
        EXPECT_EQ(r.right - r.left, c.keeps_size ? stored.right - stored.left : bounds.right - bounds.left);
        EXPECT_EQ(r.bottom - r.top, c.keeps_size ? stored.bottom - stored.top : bounds.bottom - bounds.top);
        close();
    }
}

TEST_F(Exbtn, AMacintoshPushButtonHasAFrameThatIsNeverHit) {
    start(interaction_piece(button("Mac", 1, R"("style": 1, "area": [100, 100, 180, 124])")));
    const win::RECT r = rect_of("Mac");
    // The rectangle is 4 larger than the stored area on the sides checked: left 100 becomes 96 and
    // bottom 124 becomes 128. A click at x 98 therefore lands on the frame and one at 101 on the
    // button.
    EXPECT_EQ(r.left, 96);
    EXPECT_EQ(r.bottom, 128);
    EXPECT_NE(exbtn_flags(by_title("Mac")) & EXBTN_FRAMED, 0);
    click(98, 110);
    EXPECT_EQ(calc_value("x"), 0) << "the frame";
    click(101, 110);
    EXPECT_EQ(calc_value("x"), 1);
}

TEST_F(Exbtn, APointerOverAButtonShowsItsOverLookWhenTheStyleHasOne) {
    const std::string buttons = R"(, "buttons": {"version": 4, "buttons": [{"number": 40, "flags": "0x01", "width": 40,
        "height": 20, "graphics": {"elements": [{"rect": [0, 0, 40, 20]}, {"rect": [0, 21, 40, 41]}]},
        "states": [{"state": "up", "flags": "0x02", "graphic": 0}, {"state": "over", "flags": "0x02", "graphic": 1}]}]})";
    struct Case {
        int style;
        int inside, outside;
    } cases[] = {{40, BTN_OVER, BTN_UP}, {6, BTN_UP, BTN_UP}};
    // Style 40 is defined by the piece with an up and an over graphic. Style 6 has no over look,
    // so it must stay up although the hit test still answers 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        std::string piece = interaction_piece(button("Hover", 1, "\"style\": " + std::to_string(c.style) +
                                                                ", \"area\": [10, 10, 50, 30]"));
        // The button definitions go in front of the last brace, which closes the whole piece;
        // their text brings its own leading comma.
        piece.insert(piece.rfind('}'), buttons);
        start(piece);
        const NodeId hover = by_title("Hover");
        auto over = [&](int x, int y) {
            uint8_t* o = exobj_find(hover, EXOBJ_KIND_BUTTON);
            DisplayMessage m{};
            m.point = win::POINT{x, y};
            // The answer is kept in a variable so that the object can be unlocked before
            // returning; the pointer must not be used after that.
            const int32_t answer = dob_send(o, DOB_MSG_INTERACTION_HIT, &m);
            exobj_unlock();
            return answer;
        };
        EXPECT_EQ(over(20, 20), 1);
        EXPECT_EQ(exbtn_state(hover), c.inside);
        // This call has to follow the one inside, because it checks that leaving the button takes
        // the over look away again.
        EXPECT_EQ(over(80, 80), 0);
        EXPECT_EQ(exbtn_state(hover), c.outside);
        close();
    }
}

TEST_F(Exbtn, AKeyOfAButtonPressesItOnce) {
    start(interaction_piece(button("Go", 1, R"("keys": "g", "area": [10, 10, 90, 34])")));
    EXPECT_EQ(key('g'), 1);
    EXPECT_EQ(calc_value("x"), 1);
    EXPECT_EQ(tries("Q"), 1);
    EXPECT_EQ(exbtn_state(by_title("Go")), BTN_UP);
}

} // namespace

namespace {

// The piece puts a calc after the wait, so y stays 0 as long as the wait holds and becomes 1 once
// it has ended.
TEST_F(Exbtn, AWaitsContinueButtonStandsOnAFreeSpotAndAClickOnItEndsTheWait) {
    struct Case {
        const char* rect;
        int x, y;
    } cases[] = {
        // Without a stored place: at (4, 24) of the presentation.
        {"", 10, 30},
        {R"(, "group": [{"tag": 6, "u16": [200, 100, 260, 130]}])", 230, 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The stored place is spliced into the options object behind the button member, so its
        // text starts with a comma, or is empty for the default place.
        start(piece_with(std::string(R"({"type": "wait", "title": "W", "options": {"button": true})") + c.rect +
                         R"(}, {"type": "calc", "title": "After", "calc": "y := 1"})"));
        const NodeId w = by_title("W");
        ASSERT_TRUE(exbtn_has_continue(w));
        win::RECT r{};
        exobj_get_rect(w, EXOBJ_KIND_CONTINUE, &r);
        EXPECT_TRUE(c.x >= r.left && c.x < r.right && c.y >= r.top && c.y < r.bottom);
        // A click beside the button must not end the wait, which shows that the later change of y
        // comes from the button.
        click(300, 250);
        EXPECT_EQ(calc_value("y"), 0);
        click(c.x, c.y);
        EXPECT_EQ(calc_value("y"), 1);
        // The button goes away together with the wait.
        EXPECT_FALSE(exbtn_has_continue(w));
        close();
    }
}

} // namespace
