// Text objects: resizing, hit tests by draw mode, what a change invalidates, and the
// texts that zoomed pictures draw.
#include "ted_fixture.h"

#include "base/bytes.h"
#include "builder/pig.h"
#include "builder/text.h"
#include "present/pig_draw.h"
#include "present/scr.h"
#include "present/txt_object.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ted_test;

namespace {

// Keeps one display list and one window per test. Objects made by object() live in the list, each
// with its own editor, and TearDown walks the list to dispose of them, so a test frees nothing it
// got from object().
class TextObjectTest : public TextTest {
public:
    RecordList list{};
    win::HWND window = nullptr;
    void SetUp() override {
        TextTest::SetUp();
        ASSERT_EQ(dml_alloc(&list), 1);
        // The presentation window, which the areas to draw again are clipped to.
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                      nullptr, nullptr, nullptr);
        scr_attach_window(window);
    }
    // The order matters. The editors are reached through the records, so they are disposed of
    // while the list is still locked and whole; the list goes next. The window is detached before
    // it is destroyed, so that no destroyed handle stays attached.
    void TearDown() override {
        if (dml_lock(&list)) {
            for (uint8_t* o = dml_first(&list); o; o = dml_next(o)) ted_dispose(txt_object_editor(o));
            dml_unlock(&list);
        }
        dml_free(&list);
        scr_detach_window();
        rlist_free_pool();
        win::DestroyWindow(window);
        TextTest::TearDown();
    }
    // A text object of the packed text; its record stays locked in the list until the
    // test ends.
    uint8_t* object(const builder::PackedTextDescription& d) {
        // The object's own data starts as zeros, and txt_object_unpack then fills the object from
        // the packed block. Failures here are reported with EXPECT because the ASSERT macros
        // return without a value and so cannot stand in a function that returns one.
        uint8_t data[TXT_OBJECT_OWN_SIZE] = {};
        const int32_t id = dob_append(&list, txt_object_handler, DOB_DRAWN, nullptr, data, sizeof data);
        EXPECT_NE(id, 0);
        uint8_t* o = dml_lock(&list) ? dml_find(&list, id) : nullptr;
        const std::vector<uint8_t> bytes = builder::packed_text_bytes(d);
        MemHandle block = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(txt_object_unpack(block, kWorld, nullptr, o), 1);
        mem_free(block);
        // Sizing the object to its editor's full rectangle brings its bounds in line with the
        // laid-out text before a test looks at them.
        win::RECT full = ted_get_full_rect(txt_object_editor(o));
        EXPECT_EQ(txt_object_resize(o, &full), 0);
        return o;
    }
    // The view is as wide as the bounds but reaches down to 32000, close to the limit of 16 bits,
    // so the height of the rectangle does not cut the text off.
    static builder::PackedTextDescription text(const std::string& chars, int16_t mode,
                                               builder::PigRect rect = {20, 20, 220, 200}) {
        builder::PackedTextDescription d;
        d.bounds = rect;
        d.view = {rect.left, rect.top, rect.right, 32000};
        d.text = chars;
        d.draw_mode = mode;
        return d;
    }
};

// Asking for a width of 5 gives 20. The left edge stays at 20, so the editor's right edge is 20 +
// 20 = 40, and the object's bounds and the editor's must agree on it.
TEST_F(TextObjectTest, ANarrowTextIsMadeTwentyPixelsWide) {
    uint8_t* o = object(text("narrow", TED_OPAQUE));
    const win::RECT five{20, 20, 25, 200};
    EXPECT_EQ(txt_object_resize(o, &five), 0);
    const win::RECT b = dob_bounds(o);
    EXPECT_EQ(b.right - b.left, 20);
    EXPECT_EQ(ted_get_bounds(txt_object_editor(o)).right, 40);
}

// The expected height is two lines, each rounded up to an even number: an ascent and descent of 15
// together give 2 * ((15 + 1) / 2) = 16, so two lines take 32, whatever the 180 of the given
// rectangle.
TEST_F(TextObjectTest, AGrowingTextIsAsHighAsItsLinesAndMovingItOnlyShiftsThem) {
    uint8_t* o = object(text("one\rtwo", TED_OPAQUE));
    const win::RECT b = dob_bounds(o);
    EXPECT_EQ(b.bottom - b.top, 2 * 2 * ((ascent(kPlain) + descent(kPlain) + 1) / 2));
    TedHandle t = txt_object_editor(o);
    const int32_t baseline = lines(t)[1].baseline;
    win::RECT moved = b;
    win::OffsetRect(&moved, 30, 40);
    DisplayMessage m{};
    m.rect = moved;
    dob_send(o, DOB_MSG_SET_RECT, &m);
    EXPECT_EQ(lines(t)[1].baseline, baseline + 40);
    EXPECT_EQ(lines(t)[1].left, 20 + 30);
    // A view of the same size records a shift; another width lays the text out again.
    win::RECT view = ted_get_view_rect(t);
    // Both edges move by 5 and the width stays, so the line breaks still hold. The later call
    // widens the view by 10 while the shift is still recorded, and the full layout has to replace
    // it.
    win::OffsetRect(&view, 5, 5);
    ted_set_view_rect(t, &view);
    EditRecord* r = ted_lock(t);
    EXPECT_EQ(r->reflow_start, TED_REFLOW_SHIFT);
    ted_unlock(t);
    view.right += 10;
    ted_set_view_rect(t, &view);
    r = ted_lock(t);
    EXPECT_EQ(r->reflow_start, TED_REFLOW_ALL);
    ted_unlock(t);
}

// A hit answers -1 and puts the object in data; a point outside the bounds answers 0. The blank
// point at x 200 is on the first line, right of the short text but still left of the edge at 220,
// so the draw mode alone decides it.
TEST_F(TextObjectTest, ATransparentTextIsHitOnlyOnItsCharacters) {
    struct Case {
        int16_t mode;
        bool on_blank;
    } cases[] = {{TED_OPAQUE, true}, {TED_OPAQUE_DEFAULT, true}, {TED_TRANSPARENT, false}, {TED_BACKGROUND, false}};
    for (const Case& c : cases) {
        uint8_t* o = object(text("hit me", c.mode));
        const std::vector<LineRecord> l = lines(txt_object_editor(o));
        DisplayMessage on{};
        on.point = {l[0].left + 2, l[0].top + 4};
        EXPECT_EQ(dob_send(o, DOB_MSG_HIT, &on), -1) << c.mode;
        EXPECT_EQ(on.data, o);
        DisplayMessage blank{};
        blank.point = {200, l[0].top + 4};
        EXPECT_EQ(dob_send(o, DOB_MSG_HIT, &blank) == -1, c.on_blank) << c.mode;
        DisplayMessage outside{};
        outside.point = {300, 300};
        EXPECT_EQ(dob_send(o, DOB_MSG_HIT, &outside), 0) << c.mode;
    }
}

// The range 3 to 7 takes the CR along with "two"; from 4 on, the CR would remain. The redraw call
// then shrinks the bounds, and the strip between the new bottom and the old must land in the erase
// list, while the redraw list stays empty.
TEST_F(TextObjectTest, DeletingTheLastLineOfAnOpaqueTextErasesTheOldBottom) {
    uint8_t* o = object(text("one\rtwo", TED_OPAQUE));
    TedHandle t = txt_object_editor(o);
    const win::RECT before = dob_bounds(o);
    ted_select_range(t, canvas.dc, 3, 7);
    ted_delete_selection(t);
    txt_object_redraw(o, canvas.dc);
    const win::RECT after = dob_bounds(o);
    EXPECT_LT(after.bottom, before.bottom);
    win::RECT erased{};
    ASSERT_TRUE(rlist_get_bounds(dob_list(o, DOB_ERASE_AT), &erased));
    EXPECT_EQ(erased.bottom, before.bottom);
    EXPECT_EQ(dob_list(o, DOB_REDRAW_AT), 0);
}

// The second count proves that the text stayed on one line near the origin: the area from y 60 to
// 120 must be blank. The first asks for more than 20 marked pixels, not an exact number, as the
// glyph shapes depend on the installed font.
TEST_F(TextObjectTest, AZoomedPictureDrawsItsText) {
    pig_init();
    builder::PigWriter w;
    builder::pig_text(&w, {20, 20, 220, 100}, builder::packed_text_bytes(text("Zoomed", TED_TRANSPARENT, {20, 20, 220, 100})));
    const std::vector<uint8_t> stream = builder::pig_finish(w);
    MemHandle block = mem_alloc_copy(stream.data(), static_cast<uint32_t>(stream.size()));
    const win::POINT origin{20, 20};
    EXPECT_EQ(pig_draw_with_objects(block, kWorld, canvas.dc, 0, 0, 0, &origin), 0);
    mem_free(block);
    EXPECT_GT(canvas.count_not_white({20, 20, 20 + width(kPlain, "Zoomed") + 1, 60}), 20);
    EXPECT_EQ(canvas.count_not_white({0, 60, 300, 120}), 0);
    pig_term();
}

} // namespace
