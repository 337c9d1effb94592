/*
 * Checks buttons from their stored records to their pixels. An id made from a world and a number
 * is locked to get a decoded record, links between its eight states are resolved, and the layout
 * places graphic and label before both are drawn. The model tests build records in memory and need
 * no world. The others open a piece as world 1, because part of the standard set is defined only
 * then, and the drawing tests compare single pixels on an in-memory canvas.
 */
#include "present/btn.h"
#include "present/btn_draw.h"
#include "present/dlg.h"
#include "present/msg.h"
#include "present/pal.h"
#include "present/pig_draw.h"
#include "present/txt_style.h"

#include "gfx_canvas.h"
#include "store/nd_fixture.h"

#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

using gfx_test::Canvas;
using namespace win;

namespace {

// A COLORREF has red in its lowest byte. These four have equal parts and read the same either way,
// but 0x0000FF further down is red, not blue.
constexpr COLORREF white = 0xFFFFFF, black = 0, face = 0xC0C0C0, shadow = 0x808080;

// A custom button in memory: own graphics and labels for the states named.
ButtonRecord custom(uint8_t flags, int width, int height) {
    // All states start with flags 0, neither owning a part nor linking to one, so a test sets just
    // the flags it needs.
    ButtonRecord r{};
    r.flags = flags;
    r.width = static_cast<int16_t>(width);
    r.height = static_cast<int16_t>(height);
    r.graphic = 0;
    return r;
}

TEST(ButtonModel, LinkedStatesResolveToUpOrTheirCheckedTwin) {
    ButtonRecord r = custom(BTN_CUSTOM, 20, 10);
    r.states[BTN_UP].flags = BTN_OWN_GRAPHIC | BTN_OWN_SOUND;
    for (int s = 1; s < 8; ++s) r.states[s].flags = BTN_SAME_GRAPHIC | BTN_SAME_SOUND;
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(btn_effective_state(&r, s, BTN_PART_GRAPHIC), BTN_UP) << s;
        ButtonStateInfo info;
        // The third argument chooses whether links are followed. With 1 a linked state reports the
        // sound of Up; with 0 it reports only a sound of its own.
        btn_state_info(&r, s, 1, &info);
        EXPECT_TRUE(info.sound) << "Up's sound for state " << s;
        btn_state_info(&r, s, 0, &info);
        EXPECT_EQ(info.sound, s == BTN_UP) << "only Up has a sound of its own";
    }
    struct Case {
        uint8_t twin, up_checked;
        int expected;
    } cases[] = {
        {BTN_SAME_GRAPHIC, BTN_OWN_GRAPHIC, BTN_UP_CHECKED},  // Down linked, Up & Checked own
        {BTN_OWN_GRAPHIC, BTN_OWN_GRAPHIC, BTN_DOWN},         // the twin has its own
        {BTN_SAME_GRAPHIC, BTN_SAME_GRAPHIC, BTN_UP},         // everything links
    };
    // Down & Checked links in each case. The search tries Down first, then Up & Checked, and falls
    // back to Up when both of these link as well.
    for (const Case& c : cases) {
        r.states[BTN_DOWN].flags = c.twin;
        r.states[BTN_UP_CHECKED].flags = c.up_checked;
        r.states[BTN_DOWN_CHECKED].flags = BTN_SAME_GRAPHIC;
        EXPECT_EQ(btn_effective_state(&r, BTN_DOWN_CHECKED, BTN_PART_GRAPHIC), c.expected);
    }
    // Links are kept per part: Over links its graphic and sound here, but the label flag is not
    // set.
    EXPECT_EQ(btn_effective_state(&r, BTN_OVER, BTN_PART_LABEL), BTN_OVER) << "no label link: the state itself";
}

TEST(ButtonModel, SettingAnOwnPartClearsItsLinkAndGivesALabelAStyle) {
    ButtonRecord r = custom(BTN_CUSTOM, 20, 10);
    r.states[BTN_OVER].flags = BTN_SAME_LABEL | BTN_SAME_GRAPHIC;
    // Owning a part and linking it exclude each other, so SAME_LABEL goes as OWN_LABEL comes,
    // while the graphic's link stays. The style moves from 0 to 1 because the label had none.
    btn_set_state_has(&r, BTN_OVER, BTN_PART_LABEL, 1);
    EXPECT_EQ(r.states[BTN_OVER].flags, BTN_OWN_LABEL | BTN_SAME_GRAPHIC);
    EXPECT_EQ(r.states[BTN_OVER].style, 1);
    r.states[BTN_OVER].style = 5;
    btn_set_state_has(&r, BTN_OVER, BTN_PART_LABEL, 1);
    EXPECT_EQ(r.states[BTN_OVER].style, 5) << "already its own: nothing changes";
    // Taking the label away clears the own flag but does not bring the old link back.
    btn_set_state_has(&r, BTN_OVER, BTN_PART_LABEL, 0);
    EXPECT_EQ(r.states[BTN_OVER].flags, BTN_SAME_GRAPHIC);
}

TEST(ButtonModel, TheOriginOffsetMovesEveryPartOutOfNegativeCoordinates) {
    ButtonRecord r = custom(BTN_CUSTOM, 20, 10);
    // With no part of its own in any state, the record needs no offset.
    EXPECT_EQ(btn_origin_offset(&r).x, 0);
    r.states[BTN_UP].flags = BTN_OWN_GRAPHIC | BTN_OWN_LABEL;
    r.states[BTN_UP].position = {-3, 2};
    r.states[BTN_UP].label = {4, -5, 30, 8};
    r.states[BTN_DOWN].flags = BTN_SAME_GRAPHIC;
    r.states[BTN_DOWN].position = {-40, -40};  // not its own: not counted
    // The leftmost own part is the graphic at -3 and the topmost is the label at -5, so the offset
    // is (3, 5). The two minima may come from different parts.
    EXPECT_EQ(btn_origin_offset(&r).x, 3);
    EXPECT_EQ(btn_origin_offset(&r).y, 5);
    EXPECT_EQ(btn_frame_rect(&r, 0).top, 0);
    // Frames are stacked downwards with one spare row between them, so frame n starts at n *
    // (height + 1). With height 10, frame 2 covers rows 22 to 31 and its bottom is 32.
    EXPECT_EQ(btn_frame_rect(&r, 1).top, 11);
    EXPECT_EQ(btn_frame_rect(&r, 2).bottom, 32);
}

TEST(ButtonModel, DecodingRefusesBlocksThatAreNotRecords) {
    std::vector<uint8_t> good(BTN_RECORD_BYTES, 0);
    // Byte 0 holds the button's flags and byte 6 the low byte of its graphic, which for a native
    // button is the kind. The states start at byte 10 with 18 bytes each, and the first byte of
    // each is its flags.
    good[0] = BTN_NATIVE;
    good[6] = BTN_KIND_WIN95;
    good[10] = BTN_OWN_GRAPHIC;
    ButtonRecord r;
    ASSERT_TRUE(btn_decode(good.data(), BTN_RECORD_BYTES, &r));
    EXPECT_EQ(r.graphic, BTN_KIND_WIN95);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"a native kind outside 1-5", 6, 9},
        {"two graphic kinds", 0, BTN_NATIVE | BTN_STRIP},
        {"a native drawing index beyond 7", 11, 8},
        {"an alignment outside 0-2", 10 + 18 + 2, 3},
        {"a negative style", 10 + 17, 0x80},
        {"a negative width", 3, 0x80},
    };
    for (const Case& c : cases) {
        // Each case starts again from the good block, so exactly one byte differs and causes the
        // refusal.
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(btn_decode(bad.data(), BTN_RECORD_BYTES, &r)) << c.what;
    }
    EXPECT_FALSE(btn_decode(good.data(), BTN_RECORD_BYTES - 4, &r)) << "a short block";
    std::vector<uint8_t> strip = good;
    strip[0] = BTN_STRIP;
    strip[5] = 0x10;  // height 4096: frame 7 lies beyond 16-bit coordinates
    strip[11] = 7;
    // With frames 4097 rows apart, frame 7 starts at 28679 and ends at 32775, beyond the 16-bit
    // limit of 32767. Frame 6 would still fit, ending at 28678.
    EXPECT_FALSE(btn_decode(strip.data(), BTN_RECORD_BYTES, &r));
}

// Pieces with button groups, opened as the running piece.
class ButtonWorld : public NodeDatabaseTest {
  protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(txt_styles_init(), 1);
        ASSERT_EQ(btn_init(), 1);
    }
    // The world is closed before the button module ends, and the text styles end last.
    void TearDown() override {
        nd_world_close(1);
        btn_term();
        NodeDatabaseTest::TearDown();
        txt_styles_term();
        // Emptying this slot keeps a world opened by a later test from running a text style step
        // left over from this one.
        nd_set_world_step(ND_STEP_TEXT_STYLES, nullptr, nullptr);
    }
    void open(const std::string& json) {
        // The world is named as the running one before it is opened, because opening already acts
        // on its button data.
        nd_set_running_world(1);
        ASSERT_EQ(open_piece(json), 0);
    }
};

// A custom button whose frame 1 (Down) has a square at (10, 4) of the frame that frame 0
// lacks; labels link.
const char* custom_piece = R"({"default_button": 77, "buttons": {"version": 4, "buttons": [
  {"number": 40, "flags": "0x41", "width": 30, "height": 12,
   "graphics": {"elements": [{"rect": [0, 0, 4, 4]}, {"rect": [8, 15, 14, 19]}]},
   "states": [{"state": "up", "flags": "0x02", "graphic": 0}, {"state": "down", "flags": "0x02", "graphic": 1}]},
  {"number": 41, "flags": "0x02", "graphic": 9}]}})";

TEST_F(ButtonWorld, ACustomShapeIsHitOnTheFrameOfItsState) {
    open(custom_piece);
    const uint32_t id = btn_make_id(0, 40);
    ASSERT_NE(btn_lock(id), nullptr);
    // The rectangle has the button's own size, 30 x 12, so points map to the frame without
    // scaling. (111, 104) becomes (11, 4); frame 1 starts at row 13, which gives (11, 17) in the
    // stacked graphics, inside the second element.
    const RECT at{100, 100, 130, 112};
    struct Case {
        int state;
        POINT point;
        int hit;
    } cases[] = {
        {BTN_DOWN, {111, 104}, 1},   // on frame 1's square (10, 4)
        {BTN_UP, {111, 104}, 0},     // frame 0 has nothing there
        {BTN_UP, {101, 101}, 1},     // frame 0's square
        {BTN_DOWN, {125, 110}, 0},   // inside the rect, off the shape
        {BTN_DOWN, {99, 104}, 0},    // outside the rect
    };
    for (const Case& c : cases)
        EXPECT_EQ(btn_hit_test(id, c.state, &at, c.point), c.hit) << c.state << " at " << c.point.x << "," << c.point.y;
}

TEST_F(ButtonWorld, ADamagedBlockLocksAsNullAndCountsAsItsRect) {
    open(custom_piece);
    const uint32_t id = btn_make_id(0, 41);  // native kind 9
    // Existing and being usable are separate questions: button 41 has a block, but its native kind
    // 9 lies outside 1-5 and cannot be decoded. A caller must check the result of btn_lock even
    // after btn_exists said yes.
    EXPECT_TRUE(btn_exists(id));
    EXPECT_EQ(btn_lock(id), nullptr);
    const RECT at{0, 0, 20, 20};
    EXPECT_EQ(btn_hit_test(id, BTN_UP, &at, POINT{5, 5}), 1);
    Canvas k(30, 30);
    // A record that cannot be locked draws nothing, and passing null for the layout is allowed.
    btn_draw(k.dc, id, "x", BTN_UP, 0, 0, 20, 20, BTN_FOLLOW_LINKS, nullptr);
    EXPECT_EQ(k.count_not_white(RECT{0, 0, 30, 30}), 0);
    // The piece defines only 40 and 41. Number 38 exists all the same, while 42 does not.
    EXPECT_FALSE(btn_exists(btn_make_id(0, 42)));
    EXPECT_TRUE(btn_exists(btn_make_id(0, 38)));
}

TEST_F(ButtonWorld, ADefaultButtonNamingAMissingButtonBecomesSix) {
    open(custom_piece);
    int16_t number = -1, world = -1;
    // The piece names button 77, which is not defined, so the answer falls back to number 6 of
    // world 0. The -1 values show that both outputs are written.
    btn_get_default_button(1, &number, &world);
    EXPECT_EQ(number, 6);
    EXPECT_EQ(world, 0);
}

TEST_F(ButtonWorld, TheVersionComesFromBlockOne) {
    struct Case {
        const char* buttons;
        int version;
    } cases[] = {
        {R"({"version_bytes": "03 00"})", 1},  // a 2-byte block is version 1
        {R"({"version": 3})", 3},
        {R"({"version": 4})", 4},
        {R"({})", 4},  // no block 1: current
    };
    // World and file are closed after each case so that the next piece can again be opened as
    // number 1.
    for (const Case& c : cases) {
        ASSERT_EQ(open_piece(std::string(R"({"buttons": )") + c.buttons + "}"), 0);
        EXPECT_EQ(btn_data_version(1), c.version) << c.buttons;
        nd_world_close(1);
        EXPECT_EQ(rm_close_file(1), 0);
    }
    ASSERT_EQ(open_piece("{}"), 0);
    EXPECT_EQ(btn_data_version(1), 4) << "no button group";
}

// The text of the message dialog, read from a timer inside its modal loop; Enter closes it.
std::string shown_text;
void read_and_close(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer repeats until it is killed, so it goes first and the callback runs once per
    // SetTimer.
    KillTimer(nullptr, id);
    char text[400] = "";
    GetDlgItemTextA(GetActiveWindow(), MSG_TEXT_ID, text, sizeof text);
    shown_text = text;
    input::key(VK_RETURN, true);
    input::key(VK_RETURN, false);
}

TEST_F(ButtonWorld, APieceWithOldButtonDataAsksForItsConversionWhenItOpens) {
    wm::reset_all();
    queue::reset();
    input::reset();
    ASSERT_EQ(dlg_register_classes(), 1);
    shown_text.clear();
    // The timer has to be running before the piece is opened, because open() returns only after
    // the modal message is closed. With no window given, the system picks the timer's id and
    // passes it to the callback.
    SetTimer(nullptr, 0, 30, read_and_close);
    // The two bytes read as 4, yet a 2-byte block counts as version 1, so this data is old.
    open(R"({"buttons": {"version_bytes": "04 00"}})");
    EXPECT_EQ(shown_text, "This file contains an old version of the button data. Please convert and repackage.");
    nd_world_close(1);
    EXPECT_EQ(rm_close_file(1), 0);
    shown_text.clear();
    open(R"({"buttons": {"version": 4}})");
    EXPECT_EQ(shown_text, "") << "current data: no message";
}

TEST_F(ButtonWorld, TheStandardSetIsDefinedForTheRunningPiece) {
    ButtonRecord* bitmap = btn_lock(btn_make_id(0, 14));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->graphic, 211);
    EXPECT_EQ(bitmap->width, 27);
    EXPECT_EQ(btn_effective_state(bitmap, BTN_DOWN, BTN_PART_GRAPHIC), BTN_DOWN);
    // Slot 14 is ready as soon as the module is initialised, but slot 6 is still an empty record
    // here. A caller that gets a non-null pointer therefore cannot assume that the button is
    // defined.
    EXPECT_EQ(btn_lock(btn_make_id(0, 6))->flags, 0) << "not defined before a piece runs";
    open("{}");
    struct Case {
        int slot;
        uint8_t flags;
        uint16_t graphic;
        int width;
    } cases[] = {
        {0, 0x0A, 1, 0},    {1, 0x02, 2, 0},   {2, 0x74, 227, 13}, {3, 0x74, 226, 12}, {4, 0x74, 229, 13},
        {5, 0x74, 228, 12}, {6, 0x0A, 3, 0},   {7, 0x72, 4, 13},   {8, 0x72, 5, 12},
    };
    for (const Case& c : cases) {
        const ButtonRecord* r = btn_lock(btn_make_id(0, c.slot));
        EXPECT_EQ(r->flags, c.flags) << c.slot;
        EXPECT_EQ(r->graphic, c.graphic) << c.slot;
        EXPECT_EQ(r->width, c.width) << c.slot;
    }
    const ButtonRecord* push = btn_lock(btn_make_id(0, 6));
    // In a native button a state's graphic is the index of the drawing to use.
    EXPECT_EQ(push->states[BTN_DISABLED_CHECKED].graphic, 5);
    EXPECT_EQ(btn_effective_state(push, BTN_OVER, BTN_PART_GRAPHIC), BTN_UP);
    // The push button links both Over states, each to the Up state with the same check. The check
    // box in slot 7 instead has its own drawing for Over & Checked, as the line after this shows.
    EXPECT_EQ(btn_effective_state(push, BTN_OVER_CHECKED, BTN_PART_GRAPHIC), BTN_UP_CHECKED);
    EXPECT_EQ(btn_lock(btn_make_id(0, 7))->states[BTN_OVER_CHECKED].graphic, 5);
    EXPECT_EQ(btn_lock(btn_make_id(0, 2))->states[BTN_UP].align, BTN_ALIGN_LEFT);
}

TEST_F(ButtonWorld, PushButtonsPlacedAutomaticallyFitTheirLabels) {
    open("{}");
    Canvas k(10, 10);
    const ButtonRecord* r = btn_lock(btn_make_id(0, 6));
    // The area is much larger than the button, so automatic placing has room to shrink and centre
    // it: (400 - 32) / 2 = 184.
    const RECT given{0, 0, 400, 100};
    ButtonLayout lay;
    btn_layout(k.dc, 1, r, "", BTN_UP, &given, BTN_AUTO_PLACE, &lay);
    EXPECT_EQ(lay.button.right - lay.button.left, 32) << "without a label";
    EXPECT_EQ(lay.button.bottom - lay.button.top, 20);
    EXPECT_EQ(lay.button.left, 184) << "centred";
    const char* text = "A rather long label for a push button";
    const SIZE label = btn_label_extent(k.dc, 1, 0, text), space = btn_label_extent(k.dc, 1, 0, " ");
    btn_layout(k.dc, 1, r, "I", BTN_UP, &given, BTN_AUTO_PLACE, &lay);
    EXPECT_EQ(lay.button.right - lay.button.left, 32) << "a short label";
    // At least 20 high: stock font 13's label height and half as much again.
    EXPECT_EQ(lay.button.bottom - lay.button.top, std::max<LONG>(20, label.cy + space.cy * 3 / 2));
    btn_layout(k.dc, 1, r, text, BTN_UP, &given, BTN_AUTO_PLACE, &lay);
    // Six spaces of margin are added to a long label, three on each side since the label is
    // centred. The minimum of 32 wide applies only when the sum falls below it.
    EXPECT_EQ(lay.button.right - lay.button.left, label.cx + 6 * space.cx);
    EXPECT_EQ(lay.label_text.right - lay.label_text.left, label.cx);
    EXPECT_EQ((lay.label_text.left + lay.label_text.right) / 2, 200) << "the label centred";
    btn_layout(k.dc, 1, btn_lock(btn_make_id(0, 1)), "", BTN_UP, &given, BTN_AUTO_PLACE, &lay);
    EXPECT_EQ(lay.button.right - lay.button.left, 40) << "a Macintosh push button has room for its ring";
    // Without BTN_AUTO_PLACE the box stays at the left edge of the given area and the label starts
    // one space after it.
    btn_layout(k.dc, 1, btn_lock(btn_make_id(0, 7)), "Check", BTN_UP, &given, 0, &lay);
    EXPECT_EQ(lay.graphic.right, 13) << "the box on the left";
    EXPECT_EQ(lay.label_text.left, 13 + space.cx) << "the label beside it, left-aligned";
    // The bounds must agree with the layout although no device context is passed: 184 + 32 = 216.
    const RECT bounds = btn_get_bounds(btn_make_id(0, 6), "I", &given, BTN_AUTO_PLACE);
    EXPECT_EQ(bounds.left, 184);
    EXPECT_EQ(bounds.right, 216);
}

TEST_F(ButtonWorld, LabelsAreMeasuredAndDrawnInTheFontAndColourOfTheirStyle) {
    open(R"({"root": {"type": "map"}, "styles": {"list": [{"number": 1, "font": "Arial", "size": 10},
             {"number": 2, "font": "Arial", "size": 28, "color": "#FF0000"}]}})");
    Canvas k(240, 80);
    const char* text = "Label";
    // Style 0 stands for no style and is measured in the stock font; style 2 is the 28-point one
    // from the piece.
    const SIZE plain = btn_label_extent(k.dc, 1, 0, text), large = btn_label_extent(k.dc, 1, 2, text);
    EXPECT_EQ(plain.cx, font_stock_text_width(k.dc, BTN_LABEL_STOCK_FONT, text, 5)) << "no style: stock font 13";
    EXPECT_GT(large.cx, plain.cx);
    EXPECT_GT(large.cy, plain.cy);
    const ButtonRecord* r = btn_lock(btn_make_id(0, 6));
    ASSERT_NE(r, nullptr);
    struct Case {
        int style;
        COLORREF ink;
    } cases[] = {{2, 0x0000FF}, {0, black}};
    // Both passes draw on the same canvas, so it is painted white again before each count. The
    // piece's "#FF0000" appears as 0x0000FF among the cases because of the byte order of COLORREF.
    for (const Case& c : cases) {
        HBRUSH white_brush = CreateSolidBrush(white);
        const RECT all{0, 0, k.width, k.height};
        FillRect(k.dc, &all, white_brush);
        DeleteObject(white_brush);
        const SIZE size = btn_label_extent(k.dc, 1, c.style, text);
        const RECT at{10, 10, 10 + size.cx, 10 + size.cy};
        btn_draw_label(r, k.dc, &at, BTN_UP, c.style, 1, text);
        int inked = 0, other = 0;
        for (COLORREF p : k.pixels()) {
            if (p == c.ink) ++inked;
            else if (p != white) ++other;
        }
        EXPECT_GT(inked, 20) << "style " << c.style;
        // Smoothed letter edges may give mixed colours, so other pixels are tolerated as long as
        // the pure ink prevails.
        EXPECT_LT(other, inked) << "style " << c.style;
    }
}

TEST_F(ButtonWorld, TrackingTheMouseMovesBetweenUpOverAndDown) {
    open("{}");
    const uint32_t id = btn_make_id(0, 6);
    const RECT at{10, 10, 50, 30};
    const POINT in{20, 20}, out{60, 20};
    struct Case {
        int tracking;
        POINT point;
        int expected;
    } cases[] = {
        {BTN_TRACK_MOUSE_DOWN, in, BTN_DOWN},
        {BTN_TRACK_MOUSE_DOWN, out, BTN_UP},
        {BTN_TRACK_MOUSE_DOWN | BTN_TRACK_CHECKED, in, BTN_DOWN_CHECKED},
        {BTN_TRACK_MOUSE_DOWN | BTN_TRACK_CHECKED, out, BTN_UP_CHECKED},
        {BTN_TRACK_OVER_LOOK, in, BTN_OVER},
        {BTN_TRACK_OVER_LOOK | BTN_TRACK_CHECKED, in, BTN_OVER_CHECKED},
        {BTN_TRACK_OVER_LOOK, out, BTN_UP},
        {0, in, BTN_UP},
    };
    for (const Case& c : cases) {
        // The call updates both variables, so each case works on copies. A starting state of -1
        // matches no real state, which makes each first call report a change with 1.
        int state = -1, tracking = c.tracking;
        EXPECT_EQ(btn_track_mouse(id, &state, &tracking, c.point, &at), 1);
        EXPECT_EQ(state, c.expected) << c.tracking;
        // BTN_TRACK_INSIDE is set or cleared by the call itself, even when neither the button nor
        // the Over look is being tracked.
        EXPECT_EQ((tracking & BTN_TRACK_INSIDE) != 0, c.point.x == in.x);
    }
    // Out and back in with the mouse held.
    int state = BTN_DOWN, tracking = BTN_TRACK_MOUSE_DOWN;
    EXPECT_EQ(btn_track_mouse(id, &state, &tracking, out, &at), 1);
    EXPECT_EQ(state, BTN_UP);
    EXPECT_EQ(btn_track_mouse(id, &state, &tracking, in, &at), 1);
    EXPECT_EQ(state, BTN_DOWN);
    // The point and the state are the same as in the previous call, so 0 tells the caller that
    // nothing needs redrawing.
    EXPECT_EQ(btn_track_mouse(id, &state, &tracking, in, &at), 0) << "no change";
}

// --- drawing -------------------------------------------------------------------------------

class ButtonDrawing : public ButtonWorld {
  protected:
    void SetUp() override {
        ButtonWorld::SetUp();
        open("{}");
    }
    // Each call overwrites `lay`, so a test that reads label positions gets those of its latest
    // draw.
    void draw(Canvas& k, int slot, const char* label, int state, const RECT& r, int flags = BTN_FOLLOW_LINKS) {
        btn_draw(k.dc, btn_make_id(0, slot), label, state, r.left, r.top, r.right, r.bottom, flags, &lay);
    }
    // The right and bottom edges are excluded, as usual for a RECT. The rectangle must lie within
    // the canvas, since no clipping is done here.
    int count(const Canvas& k, const RECT& r, COLORREF c) {
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) n += k.at(x, y) == c;
        return n;
    }
    ButtonLayout lay{};
};

TEST_F(ButtonDrawing, Windows95PushButtonsDrawTheirEdgesByState) {
    // The right and bottom edges are not part of the button, so its last pixel is (41, 23).
    const RECT r{2, 2, 42, 24};
    struct Case {
        int state, flags;
        POINT p;
        COLORREF expected;
    } cases[] = {
        {BTN_UP, 0, {2, 2}, white},         {BTN_UP, 0, {41, 23}, black},      {BTN_UP, 0, {3, 3}, face},
        {BTN_UP, 0, {40, 22}, shadow},      {BTN_UP, 0, {20, 6}, face},        {BTN_DOWN, 0, {2, 2}, black},
        {BTN_DOWN, 0, {41, 23}, white},     {BTN_DOWN, 0, {3, 3}, shadow},     {BTN_DOWN, 0, {40, 22}, face},
        {BTN_UP, BTN_DEFAULT, {2, 2}, black}, {BTN_UP, BTN_DEFAULT, {3, 3}, white},
        {BTN_UP, BTN_DEFAULT, {39, 21}, shadow},
    };
    // Pressing swaps the light and dark edges. The default look puts a black frame outside and
    // moves the edges in by one pixel, so the shadow found at (40, 22) in a plain button is at
    // (39, 21) here.
    for (const Case& c : cases) {
        Canvas k(50, 30);
        draw(k, 6, "", c.state, r, BTN_FOLLOW_LINKS | c.flags);
        EXPECT_EQ(k.at(c.p.x, c.p.y), c.expected) << "state " << c.state << " flags " << c.flags << " at " << c.p.x
                                                  << "," << c.p.y;
    }
}

TEST_F(ButtonDrawing, WindowsPushButtonsLeaveTheirCornersOut) {
    const RECT r{0, 0, 40, 20};
    Canvas up(50, 30), pressed(50, 30), dflt(50, 30);
    draw(up, 0, "", BTN_UP, r);
    draw(pressed, 0, "", BTN_DOWN, r);
    draw(dflt, 0, "", BTN_UP, r, BTN_FOLLOW_LINKS | BTN_DEFAULT);
    // White here is the untouched canvas, not something drawn.
    EXPECT_EQ(up.at(0, 0), white) << "corner left out";
    EXPECT_EQ(up.at(1, 0), black);
    EXPECT_EQ(up.at(1, 1), white) << "highlight";
    EXPECT_EQ(up.at(38, 18), shadow);
    EXPECT_EQ(pressed.at(1, 1), shadow);
    // A pressed button has its shadow at the top left only; the lower right inner edge takes the
    // face colour.
    EXPECT_EQ(pressed.at(38, 18), face);
    EXPECT_EQ(dflt.at(1, 1), black) << "the default frame inside the outline";
    EXPECT_EQ(dflt.at(2, 2), white);
}

TEST_F(ButtonDrawing, ChecksAndDotsAreDrawnInTheTextColour) {
    const RECT r{0, 0, 13, 13};
    Canvas box(20, 20);
    draw(box, 7, "", BTN_OVER_CHECKED, r);
    // The mark's strokes: x = inner left + 1 ... + 7 from inner top + 3, 4, 5, 4, 3, 2, 1.
    const int tops[7] = {3, 4, 5, 4, 3, 2, 1};
    // Each stroke is three pixels high. For k = 2 the top is 5, so column 5 is black in rows 7 to
    // 9 and white again in row 10.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(box.at(3 + k, 2 + tops[k]), black) << "stroke " << k;
        EXPECT_EQ(box.at(3 + k, 2 + tops[k] + 2), black) << "stroke " << k;
        EXPECT_EQ(box.at(3 + k, 2 + tops[k] + 3), white) << "below stroke " << k;
    }
    EXPECT_EQ(box.at(0, 0), shadow);
    EXPECT_EQ(box.at(12, 12), white);
    EXPECT_EQ(box.at(1, 1), black);
    Canvas pressed(20, 20);
    draw(pressed, 7, "", BTN_DOWN, r);
    EXPECT_EQ(pressed.at(5, 5), face) << "pressed: the face colour inside";
    Canvas radio(20, 20);
    draw(radio, 8, "", BTN_UP_CHECKED, RECT{0, 0, 12, 12});
    // These are pixels on the rim of the dot. (4, 4), checked next, is its missing corner, which
    // makes it round.
    for (POINT p : {POINT{4, 5}, POINT{4, 6}, POINT{5, 4}, POINT{6, 7}, POINT{7, 6}})
        EXPECT_EQ(radio.at(p.x, p.y), black) << p.x << "," << p.y;
    EXPECT_EQ(radio.at(4, 4), white);
    EXPECT_EQ(radio.at(0, 0), white) << "outside the circle";
    EXPECT_EQ(radio.at(5, 0), shadow);
    EXPECT_EQ(radio.at(6, 11), white);
}

TEST_F(ButtonDrawing, APressedMacintoshButtonIsBlackWithAWhiteLabel) {
    const RECT r{0, 0, 80, 30};
    Canvas k(90, 40);
    draw(k, 1, "Go", BTN_DOWN, r);
    EXPECT_EQ(k.at(10, 15), black) << "the face";
    // `lay` still holds the layout of the pressed draw; the draw onto `d` below replaces it. The
    // second area reaches four rows higher in case the letters stand above the label's rectangle.
    EXPECT_GT(count(k, lay.label_text, white) + count(k, RECT{lay.label_text.left, lay.label_text.top - 4,
                                                               lay.label_text.right, lay.label_text.bottom},
                                                  white),
              0);
    Canvas d(90, 40);
    draw(d, 1, "", BTN_UP, r, BTN_FOLLOW_LINKS | BTN_DEFAULT);
    // The ring runs along row 1 and the button's outline only along row 4, so a default button
    // needs four extra pixels on each side.
    EXPECT_EQ(d.at(40, 1), black) << "the default ring";
    EXPECT_EQ(d.at(40, 4), black) << "the button's outline";
    EXPECT_EQ(d.at(40, 15), white);
}

TEST_F(ButtonDrawing, ADisabledWindows95LabelIsEngraved) {
    const RECT r{0, 0, 80, 30};
    Canvas k(90, 40);
    draw(k, 6, "Engraved", BTN_DISABLED, r);
    // The edges contain white, shadow and black pixels themselves and take up the outer two rows
    // and columns, so they are left out of the counts.
    const RECT area{2, 2, 78, 28};  // inside the edges
    EXPECT_GT(count(k, area, white), 0) << "the highlight copy";
    EXPECT_GT(count(k, area, shadow), 0) << "the shadow copy";
    EXPECT_EQ(count(k, area, black), 0);
    Canvas enabled(90, 40);
    draw(enabled, 6, "Engraved", BTN_UP, r);
    EXPECT_GT(count(enabled, area, black), 20) << "an enabled label in the text colour";
}

TEST_F(ButtonDrawing, TheFixedGreysStandInForTheSystemColours) {
    const INT index[] = {COLOR_BTNFACE};
    const COLORREF red[] = {0x0000FF}, grey[] = {face};
    // Only the face is changed to red, which tells the system colours from the fixed greys at a
    // glance.
    ASSERT_TRUE(SetSysColors(1, index, red));
    ButtonColors c;
    Canvas k(4, 4);
    btn_colors(k.dc, &c);
    EXPECT_EQ(c.face, 0x0000FFu) << "no piece open in the palette: the system colours";
    // A zeroed piece does not ask for the system colours, so the fixed greys are used even though
    // the system face is still red.
    PalPiece piece{};
    pal_set_piece(&piece);
    btn_colors(k.dc, &c);
    EXPECT_EQ(c.face, face) << "a piece that does not ask for the system colours";
    EXPECT_EQ(c.shadow, shadow);
    // The piece is taken out again so that the next checks depend on the screen alone.
    pal_set_piece(nullptr);
    ASSERT_TRUE(screen_configure(640, 480, 8));
    {
        HDC screen_dc = GetDC(nullptr);
        // Without the static colours an 8-bit palette cannot be relied on to hold the system
        // colours, so the greys take over. Giving the static colours back restores the red face at
        // once, as nothing is cached between calls.
        SetSystemPaletteUse(screen_dc, SYSPAL_NOSTATIC);
        btn_colors(screen_dc, &c);
        EXPECT_EQ(c.face, face) << "an 8-bit screen without the static colours";
        SetSystemPaletteUse(screen_dc, SYSPAL_STATIC);
        btn_colors(screen_dc, &c);
        EXPECT_EQ(c.face, 0x0000FFu);
        ReleaseDC(nullptr, screen_dc);
    }
    // Screen format and system colours belong to the whole process, so they are put back for the
    // tests that follow.
    screen_configure(1024, 768, 32);
    SetSysColors(1, index, grey);
}

TEST_F(ButtonDrawing, StripFramesFollowTheState) {
    const RECT r{0, 0, 60, 20};
    Canvas up(70, 30), checked(70, 30);
    draw(up, 3, "Mac", BTN_UP, r);
    draw(checked, 3, "Mac", BTN_UP_CHECKED, r);
    // The 12 x 12 box, centred vertically, label beside it.
    EXPECT_EQ(up.at(0, 4), black);
    // The box starts at row (20 - 12) / 2 = 4, so (5, 9) is near its middle, where the strokes of
    // the cross meet.
    EXPECT_EQ(up.at(5, 9), white);
    EXPECT_EQ(checked.at(5, 9), black) << "the cross of Up & Checked";
    EXPECT_GT(lay.label_text.left, 12);
    Canvas missing(40, 40);
    draw(missing, 14, "", BTN_UP, RECT{0, 0, 27, 26});
    EXPECT_EQ(missing.count_not_white(RECT{0, 0, 40, 40}), 0) << "strip 211 is not among the program's bitmaps";
}

TEST_F(ButtonDrawing, TheControlStateFollowsEnabledAndChecked) {
    struct Case {
        int state, enabled, checked;
        COLORREF inside;
    } cases[] = {{BTN_UP, 1, 1, black}, {BTN_UP_CHECKED, 1, 0, white}, {BTN_UP, 0, 0, face}};
    for (const Case& c : cases) {
        Canvas k(20, 20);
        const RECT r{0, 0, 13, 13};
        // The enabled and checked arguments override the state passed in: Up with checked set
        // shows the mark, and Up & Checked with it clear does not. Pixel (5, 8) lies in the mark's
        // third stroke, which covers rows 7 to 9, and shows the face colour when the control is
        // disabled.
        btn_draw_in_window(k.dc, btn_make_id(0, 7), "", c.state, &r, c.enabled, c.checked, BTN_FOLLOW_LINKS);
        EXPECT_EQ(k.at(5, 8), c.inside) << c.state << " " << c.enabled << c.checked;
    }
}

} // namespace
