// Dragging: a press on a movable display drags it, held to its path or its area or
// free; the release judges the drop against target areas, which leave the object, put
// it back or snap it to their centre, and ObjectMoved names it; Movable turns dragging
// on and off.
#include "interaction_fixture.h"

#include "calc_support.h"
#include "engine/exclick.h"
#include "engine/exmot.h"
#include "engine/exobj.h"

#include <string>

using namespace engine_test;

namespace {

class ExmotDrag : public InteractionTest {
  protected:
    // The presentation window's module installs the system variables of motion.
    void SetUp() override {
        InteractionTest::SetUp();
        ModuleMessage m{};
        m.message = EX_MSG_PROGRAM_START;
        ex_send_module(12, &m);
    }
    // Presses at `from`, moves there in ten steps and releases.
    void drag(win::POINT from, win::POINT to) {
        exclick_button_down(from.x, from.y, 0);
        for (int i = 1; i <= 10; ++i)
            exclick_mouse_move(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
        exclick_button_up(to.x, to.y);
        run();
    }
    win::POINT centre(const char* title) {
        win::POINT p{-1, -1};
        exobj_get_center(by_title(title), EXOBJ_KIND_DISPLAY, &p);
        return p;
    }
    int32_t motion_state(const char* title) {
        uint8_t* object = exobj_find(by_title(title), EXOBJ_KIND_DISPLAY);
        if (!object) return -1;
        const int32_t state = exobj_motion_state(object);
        exobj_unlock();
        return state;
    }
};

// A 20 x 20 square; its graphics are centred on (30, 30).
std::string piece_display(const std::string& options) {
    return R"({"type": "display", "title": "Piece", "options": {)" + options +
           R"(}, "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [20, 20, 40, 40]}]}})";
}

const char* key_wait = R"({"type": "wait", "title": "Hold", "options": {"key": true}})";

TEST_F(ExmotDrag, ADragIsHeldToThePathOrTheAreaOrFree) {
    struct Case {
        const char* name;
        const char* options;
        win::POINT start, to, end;
    };
    const Case cases[] = {
        // Pinned at the end of the path, round its corner.
        {"path", R"("movable": "within_limits", "position": "path", "path": [[50, 50], [150, 50], [150, 150]])",
         {50, 50}, {300, 250}, {150, 150}},
        // Back along the path it stops at its start.
        {"path back", R"("movable": "within_limits", "position": "path", "path": [[50, 50], [150, 50]], "value_x": 100)",
         {150, 50}, {10, 80}, {50, 50}},
        // The centre is clamped to the area.
        {"area", R"("movable": "within_limits", "position": "area", "area": [100, 100, 200, 200])", {100, 100}, {300, 50},
         {200, 100}},
        {"free", R"("movable": "anywhere")", {30, 30}, {250, 120}, {250, 120}},
        // Movable within limits without a path or an area to hold it moves freely.
        {"fixed", R"("movable": "within_limits")", {30, 30}, {90, 70}, {90, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(piece_with(piece_display(c.options) + ", " + key_wait));
        ASSERT_EQ(centre("Piece").x, c.start.x);
        ASSERT_EQ(centre("Piece").y, c.start.y);
        exclick_button_down(c.start.x, c.start.y, 0);
        EXPECT_EQ(exclick_state(), EXCLICK_DRAG);
        EXPECT_EQ(motion_state("Piece"), EXOBJ_DRAGGED);
        drag(c.start, c.to);
        EXPECT_EQ(exclick_state(), EXCLICK_NONE);
        EXPECT_EQ(motion_state("Piece"), EXOBJ_IDLE);
        EXPECT_EQ(centre("Piece").x, c.end.x);
        EXPECT_EQ(centre("Piece").y, c.end.y);
        close();
    }
}

TEST_F(ExmotDrag, ATargetAreaTakesTheDropAndPlacesTheObject) {
    struct Case {
        const char* on_match;
        win::POINT to;
        int entered;
        win::POINT end;
    };
    const Case cases[] = {
        {"leave", {220, 120}, 1, {220, 120}},
        {"put_back", {220, 120}, 1, {30, 30}},
        {"snap", {220, 120}, 1, {250, 150}},
        // Dropped outside the area: nothing matches and the object stays.
        {"snap", {100, 250}, 0, {100, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on_match) + " " + std::to_string(c.to.x));
        start(piece_with(piece_display(R"("movable": "anywhere")") + R"(,
            {"type": "interaction", "title": "Q", "children": [
              {"type": "calc", "title": "Target", "response": 4, "calc": ["x := x + 1", "y := ObjectMoved = \"Piece\""],
               "options": {"area": [200, 100, 300, 200], "object": ["Piece"], "on_match": ")" +
                         c.on_match + R"(", "branching": "try_again"}}]})"));
        drag({30, 30}, c.to);
        EXPECT_EQ(calc_value("x"), c.entered);
        EXPECT_EQ(calc_value("y"), c.entered);
        EXPECT_EQ(centre("Piece").x, c.end.x);
        EXPECT_EQ(centre("Piece").y, c.end.y);
        close();
    }
}

TEST_F(ExmotDrag, MovableTurnsDraggingOnAndOff) {
    start(piece_with(piece_display(R"("movable": "anywhere")") + R"(,
        {"type": "calc", "title": "Read", "calc": ["n := Movable@\"Piece\"", "Movable@\"Piece\" := 0", "z := Movable@\"Piece\""]}, )" +
                     key_wait));
    EXPECT_EQ(calc_value("n"), 1);
    EXPECT_EQ(calc_value("z"), 0);
    // No longer movable: the press is a click that waits for its release.
    exclick_button_down(30, 30, 0);
    EXPECT_EQ(exclick_state(), EXCLICK_PENDING);
    exclick_button_up(30, 30);
    EXPECT_EQ(centre("Piece").x, 30);
}

} // namespace
