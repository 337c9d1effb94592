// The screen manager: the layer matrix of invalidation, buffer modes and the masks each
// pass draws with, the busy flag, and a piece's palette and colours through an update
// on the 8-bit and the true-colour screen.
#include "present/dob.h"
#include "present/gfx.h"
#include "present/pal.h"
#include "present/scr.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The layer mask of each draw message, in the order the objects were drawn.
std::vector<int> draw_masks;
int nested_updates = 0;

// Handler that stands in for a drawing object. It notes the mask of each draw and passes other
// messages to the default handler, so adding, redrawing and erasing work as for a real object.
int32_t mask_recorder(uint8_t* object, int16_t message, DisplayMessage* block) {
    if (message == DOB_MSG_DRAW) {
        draw_masks.push_back(block->code);
        if (nested_updates > 0) {
            // Counted down before the nested call, so that an update which was not refused could
            // not recurse without end. A count of 0 afterwards also proves that the nested call
            // was tried.
            --nested_updates;
            scr_update();  // refused: an update is running
        }
        return 0;
    }
    return dob_default_handler(object, message, block);
}

// Everything dirty in every layer and every object's area to redraw, then a refresh.
void refresh_all() {
    // Invalidating layer 2 dirties the layers above it as well. The objects get their own redraw
    // message on top, and the list stays locked for as long as the walk uses pointers into it.
    win::RECT all = scr_get_presentation_rect();
    scr_invalidate_rect(&all, 2);
    dml_lock(dob_presentation_list());
    for (uint8_t* o = dml_first(dob_presentation_list()); o; o = dml_next(o)) {
        DisplayMessage m{};
        dob_send(o, DOB_MSG_ADD_REDRAW, &m);
    }
    dml_unlock(dob_presentation_list());
    scr_refresh();
}

class ScrTest : public ::testing::Test {
  protected:
    win::HWND window = nullptr;
    // Builds the whole stage for one colour depth. The screen is configured before the palette and
    // the objects are initialised, and the window exists before it is attached. As a popup without
    // a border it has a client area of exactly 200 by 100, which the tests rely on as the
    // presentation rect.
    void start(int bpp) {
        win::wm::reset_all();
        ASSERT_TRUE(win::screen_configure(640, 480, bpp));
        pal_init_system();
        dob_init();
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
        draw_masks.clear();
        nested_updates = 0;
    }
    void SetUp() override { start(32); }
    // The objects go first and the window is detached while it still exists. Buffer mode, screen
    // size and depth are global and are put back here for the tests that follow.
    void TearDown() override {
        dml_free(dob_presentation_list());
        scr_set_buffer_mode(3);
        scr_detach_window();
        rlist_free_pool();
        pal_delete_current();
        dob_delete_background_brush();
        win::DestroyWindow(window);
        win::wm::reset_all();
        win::screen_configure(1024, 768, 32);
        pal_init_system();
    }
    // Every object covers the same small rect, so a pass that reaches its layer has to draw it.
    void add(uint16_t layer) {
        win::RECT r{10, 10, 20, 20};
        dob_append(dob_presentation_list(), mask_recorder, layer | DOB_DRAWN, &r, nullptr, 0);
    }
};

} // namespace

// Layers are the bits 2 for the background, 4 for the middle and 8 for the screen. Dirt spreads
// upwards, since what is drawn below shows through to the screen. The value 6 is no single layer
// and marks nothing.
TEST_F(ScrTest, InvalidationReachesTheLayerAndTheOnesAbove) {
    struct Case {
        int layer;
        bool background, middle, screen;
    } cases[] = {{2, true, true, true}, {4, false, true, true}, {8, false, false, true}, {6, false, false, false}};
    for (const Case& c : cases) {
        scr_update();  // empties the lists
        win::RECT r{5, 5, 15, 15};
        scr_invalidate_rect(&r, c.layer);
        EXPECT_EQ(scr_get_dirty(2) != 0, c.background) << c.layer;
        EXPECT_EQ(scr_get_dirty(4) != 0, c.middle) << c.layer;
        EXPECT_EQ(scr_get_dirty(8) != 0, c.screen) << c.layer;
    }
    scr_update();
    // Lies wholly outside the 200 by 100 window, so not even the screen layer gets dirty.
    win::RECT outside{500, 500, 510, 510};
    scr_invalidate_rect(&outside, 2);
    EXPECT_EQ(scr_get_dirty(8), 0);
}

// The answer is the mode in force after the call: 7 and 0 are refused and give back the one set
// before.
TEST_F(ScrTest, BufferModesChooseTheSurfaces) {
    EXPECT_EQ(scr_set_buffer_mode(3), 3);
    EXPECT_EQ(scr_set_buffer_mode(7), 3);
    EXPECT_EQ(scr_set_buffer_mode(2), 2);
    EXPECT_EQ(scr_set_buffer_mode(0), 2);
    EXPECT_EQ(scr_set_buffer_mode(1), 1);
    EXPECT_EQ(scr_get_buffer_count(), 1);
}

// The mask tells an object which layers the current pass draws. In mode 3 each layer has its own
// pass; in mode 2 the middle pass carries 2 | 4 = 6, and in mode 1 the single pass carries 2 | 4 |
// 8 = 14. One object in each layer makes three draws in every mode.
TEST_F(ScrTest, EachModeDrawsTheLayersWithItsMasks) {
    add(DOB_LAYER_BACKGROUND);
    add(DOB_LAYER_MIDDLE);
    add(DOB_LAYER_SCREEN);
    struct Case {
        int mode;
        std::vector<int> masks;
    } cases[] = {
        {3, {2, 4, 8}},
        {2, {6, 6, 8}},     // no background layer: the middle pass draws both
        {1, {14, 14, 14}},  // screen only: everything straight onto the screen
    };
    for (const Case& c : cases) {
        scr_set_buffer_mode(c.mode);
        draw_masks.clear();
        refresh_all();
        EXPECT_EQ(draw_masks, c.masks) << "mode " << c.mode;
        EXPECT_FALSE(scr_redraw_pending());
    }
}

TEST_F(ScrTest, BusyFlagRefusesNesting) {
    add(DOB_LAYER_SCREEN);
    nested_updates = 1;
    refresh_all();
    // The object is drawn by the outer update alone; a nested one that ran would have added a
    // second entry.
    EXPECT_EQ(draw_masks.size(), 1u);
    EXPECT_EQ(nested_updates, 0);
    EXPECT_FALSE(scr_is_busy());
}

// An erased object is only marked until a refresh takes it out of the list. That has to happen
// without a window too, or erased objects would pile up while none is attached.
TEST_F(ScrTest, WithoutAWindowRefreshOnlyCollects) {
    add(DOB_LAYER_MIDDLE);
    dml_lock(dob_presentation_list());
    dob_erase(dml_first(dob_presentation_list()));
    dml_unlock(dob_presentation_list());
    scr_detach_window();
    scr_refresh();
    EXPECT_TRUE(draw_masks.empty());
    dml_lock(dob_presentation_list());
    EXPECT_EQ(dml_first(dob_presentation_list()), nullptr);
    dml_unlock(dob_presentation_list());
}

TEST_F(ScrTest, OriginOffsetMovesTheDc) {
    // The origin shifts the visible part: the rect now ends at 20 + 100 = 120, and a window point
    // at y 5 is 25 in presentation coordinates.
    scr_set_origin(0, 20);
    EXPECT_EQ(scr_get_presentation_rect().bottom, 120);
    win::HDC dc = scr_get_dc(window);
    win::POINT org{};
    win::GetWindowOrgEx(dc, &org);
    EXPECT_EQ(org.y, 20);
    scr_release_dc(window, dc);
    win::POINT p{5, 5};
    scr_offset_point(&p);
    EXPECT_EQ(p.y, 25);
    scr_unoffset_point(&p);
    EXPECT_EQ(p.y, 5);
    // TearDown does not set the origin, so the test puts it back itself.
    scr_set_origin(0, 0);
}

namespace {

// A piece's palette: a few colours that are not static ones.
std::vector<uint8_t> piece_palette() {
    std::vector<uint8_t> lp = {0x00, 0x03, 3, 0};
    for (uint8_t c : {uint8_t(10), uint8_t(70), uint8_t(130)}) {
        lp.push_back(c);
        lp.push_back(static_cast<uint8_t>(200 - c));
        lp.push_back(static_cast<uint8_t>(c / 2));
        lp.push_back(0);
    }
    return lp;
}

// Installs the piece's palette, draws a rectangle in one of its colours and answers the pixel read
// back from the window. The pen has the fill's colour so that the whole rectangle is uniform, and
// a point beyond it must still be white.
win::COLORREF draw_piece_and_read() {
    std::vector<uint8_t> lp = piece_palette();
    PalPiece piece{};
    piece.palette = lp.data();
    piece.palette_length = static_cast<uint32_t>(lp.size());
    pal_set_piece(&piece);
    EXPECT_EQ(pal_install_default(), 1);
    DrawState s;
    gfx_init_draw_state(&s);
    s.fill_color = win::RGB(70, 130, 35);
    s.pen_color = s.fill_color;
    win::RECT r{10, 10, 50, 50};
    dob_new_shape(dob_presentation_list(), dob_rect_handler, DOB_LAYER_MIDDLE | DOB_DRAWN, &s, &r);
    refresh_all();
    win::HWND w = scr_get_window();
    win::HDC dc = win::GetDC(w);
    win::COLORREF got = win::GetPixel(dc, 30, 30);
    win::COLORREF outside = win::GetPixel(dc, 100, 80);
    win::ReleaseDC(w, dc);
    EXPECT_EQ(outside, 0xFFFFFFu);
    // The piece and its palette bytes are locals, so the palette code is told to let go of them
    // before they disappear.
    pal_set_piece(nullptr);
    return got;
}

} // namespace

TEST_F(ScrTest, PieceColoursShowOnTheTrueColourScreen) {
    EXPECT_EQ(draw_piece_and_read(), win::RGB(70, 130, 35));
}

TEST_F(ScrTest, PieceColoursShowThroughTheirPaletteOnThe8BitScreen) {
    // SetUp has already built a 32-bit stage; it is taken down and built again at 8 bits. The
    // framework's own TearDown later clears the second one.
    TearDown();
    start(8);
    EXPECT_EQ(draw_piece_and_read(), win::RGB(70, 130, 35));
    // The colour stands in the system palette where the fitted palette put it.
    win::HDC dc = win::GetDC(nullptr);
    win::PALETTEENTRY system[256];
    ASSERT_EQ(win::GetSystemPaletteEntries(dc, 0, 256, system), 256u);
    win::ReleaseDC(nullptr, dc);
    bool found = false;
    for (const win::PALETTEENTRY& e : system) found |= e.peRed == 70 && e.peGreen == 130 && e.peBlue == 35;
    EXPECT_TRUE(found);
}

namespace {

// A filled rectangle of one colour in the presentation list; its id.
int32_t coloured_rect(win::RECT r, uint16_t layer, win::COLORREF colour) {
    DrawState s;
    gfx_init_draw_state(&s);
    s.fill_color = colour;
    s.pen_color = colour;
    return dob_new_shape(dob_presentation_list(), dob_rect_handler, layer | DOB_DRAWN, &s, &r);
}

// Sends one message to the object with this id. The list stays locked until the handler returns,
// because the object pointer points into it.
void send_to(int32_t id, int16_t message) {
    RecordList* list = dob_presentation_list();
    ASSERT_TRUE(dml_lock(list));
    uint8_t* o = dml_find(list, id);
    ASSERT_NE(o, nullptr);
    DisplayMessage m{};
    dob_send(o, message, &m);
    dml_unlock(list);
}

win::COLORREF shown_at(int x, int y) {
    win::HWND w = scr_get_window();
    win::HDC dc = win::GetDC(w);
    // The mask leaves red, green and blue, so the value compares equal to the RGB constants.
    win::COLORREF c = win::GetPixel(dc, x, y) & 0xFFFFFF;
    win::ReleaseDC(w, dc);
    return c;
}

} // namespace

// Three points tell the cases apart: 50, 50 lies in the overlap, 20, 20 in the red rect alone and
// 80, 80 in the blue one alone. Redrawing the red rect must bring the blue back over it at 50, 50,
// while erasing the blue must uncover red there and leave white at 80, 80.
TEST_F(ScrTest, WhatLiesOverARedrawnOrErasedObjectIsDrawnAgainThere) {
    constexpr win::COLORREF red = win::RGB(255, 0, 0), blue = win::RGB(0, 0, 255), white = 0xFFFFFF;
    // A lower red rect (10-60) under an upper blue one (40-90) that overlaps it at 40-60.
    const struct {
        const char* name;
        int mode;
        uint16_t lower_layer, upper_layer;
        int16_t message;  // sent to the lower object (7) or to the upper one (27)
        win::COLORREF overlap, lower_only, upper_only;
    } cases[] = {
        {"lower redrawn, one layer", 3, DOB_LAYER_MIDDLE, DOB_LAYER_MIDDLE, DOB_MSG_ADD_REDRAW, blue, red, blue},
        {"lower redrawn, screen only", 1, DOB_LAYER_MIDDLE, DOB_LAYER_MIDDLE, DOB_MSG_ADD_REDRAW, blue, red, blue},
        {"lower redrawn in the layer below", 3, DOB_LAYER_BACKGROUND, DOB_LAYER_MIDDLE, DOB_MSG_ADD_REDRAW, blue, red,
         blue},
        {"lower redrawn under the screen layer", 2, DOB_LAYER_MIDDLE, DOB_LAYER_SCREEN, DOB_MSG_ADD_REDRAW, blue, red,
         blue},
        {"upper erased, one layer", 3, DOB_LAYER_MIDDLE, DOB_LAYER_MIDDLE, DOB_MSG_ERASE, red, red, white},
        {"upper erased, screen only", 1, DOB_LAYER_MIDDLE, DOB_LAYER_MIDDLE, DOB_MSG_ERASE, red, red, white},
        {"upper erased over the layer below", 3, DOB_LAYER_BACKGROUND, DOB_LAYER_MIDDLE, DOB_MSG_ERASE, red, red,
         white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty list, and the rect added second lies on top when both are
        // in the same layer.
        dml_free(dob_presentation_list());
        scr_set_buffer_mode(c.mode);
        int32_t lower = coloured_rect({10, 10, 60, 60}, c.lower_layer, red);
        int32_t upper = coloured_rect({40, 40, 90, 90}, c.upper_layer, blue);
        refresh_all();
        // Confirms the starting picture, so that a later mismatch comes from the message and not
        // from the first drawing.
        ASSERT_EQ(shown_at(50, 50), blue);
        send_to(c.message == DOB_MSG_ERASE ? upper : lower, c.message);
        scr_refresh();
        EXPECT_EQ(shown_at(50, 50), c.overlap);
        EXPECT_EQ(shown_at(20, 20), c.lower_only);
        EXPECT_EQ(shown_at(80, 80), c.upper_only);
    }
}

TEST_F(ScrTest, ADetachedWindowLeavesNoPresentationRectBehind) {
    int32_t id = coloured_rect({10, 10, 60, 60}, DOB_LAYER_MIDDLE, 0);
    // Clears what is already dirty, so the empty lists checked after the detach can't be confused
    // with older entries.
    scr_update();
    ASSERT_EQ(scr_get_presentation_rect().right, 200);
    scr_detach_window();
    win::RECT now = scr_get_presentation_rect();
    EXPECT_TRUE(now.left == 0 && now.top == 0 && now.right == 0 && now.bottom == 0);
    // Nothing can be made dirty on a stage that is gone.
    win::RECT r{5, 5, 15, 15};
    scr_invalidate_rect(&r, SCR_LAYER_BACKGROUND);
    send_to(id, DOB_MSG_ADD_REDRAW);
    EXPECT_EQ(scr_get_dirty(SCR_LAYER_SCREEN), 0);
    EXPECT_FALSE(scr_redraw_pending());
    RecordList* list = dob_presentation_list();
    ASSERT_TRUE(dml_lock(list));
    // The redraw message must leave no rect list on the object either; a leftover would be drawn
    // once a window is attached again.
    EXPECT_EQ(dob_list(dml_find(list, id), DOB_REDRAW_AT), 0);
    dml_unlock(list);
    // Attached again, the window's client rect is the stage once more.
    scr_attach_window(window);
    EXPECT_EQ(scr_get_presentation_rect().bottom, 100);
}
