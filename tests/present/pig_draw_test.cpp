// Drawing display lists and records through the bitmap cache, and hit-testing them.
#include "present/pig_draw.h"
#include "present/pig_hit.h"

#include "builder/bitmap.h"
#include "builder/pig.h"
#include "builder/recfile.h"
#include "present/gfx_canvas.h"
#include "store/rm_fixture.h"

#include <gtest/gtest.h>

using namespace win;
using gfx_test::Canvas;
using gfx_test::rows;

namespace {

constexpr int kSlot = 4;
// The display record's stream refers to the bitmap record by its number, so both go into the same
// file.
constexpr uint16_t kDisplay = 10, kBitmap = 11;

// Copies the bytes into a memory block. Drawing leaves the block to the caller, who can draw it
// repeatedly and then must call mem_free.
MemHandle block_of(const std::vector<uint8_t>& bytes) {
    return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A 6 x 4 8-bit picture of four colours, one of them white, and a mask opaque in the
// left half.
struct Art {
    builder::PigDib image, mask;
    std::vector<builder::PigRgb> colours = {{255, 255, 255}, {0, 0, 0}, {200, 30, 60}, {20, 160, 220}};
    // Pixel i takes colour (i * 5 + i / 6) % 4, so row 0 reads 0, 1, 2, 3, 0, 1 and row 1 reads 3,
    // 0, 1, 2, 3, 0. The colour-zero mask test repeats this formula and has to change along with
    // it.
    Art() {
        builder::Pixels p;
        p.width = 6;
        p.height = 4;
        builder::BitmapFormat f;
        f.bits = 8;
        for (int i = 0; i < 24; ++i) {
            const builder::PigRgb& c = colours[static_cast<size_t>((i * 5 + i / 6) % 4)];
            p.rgb.push_back((uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue);
        }
        // The table keeps the order of colours, so index 0 is white, and the same list can be
        // written to the stream as its colour table.
        for (const auto& c : colours) f.table.push_back((uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue);
        builder::EncodedBitmap e;
        EXPECT_TRUE(builder::encode_bitmap(p, f, &e, nullptr));
        image.bytes = e.bare();
        std::vector<uint8_t> opaque;
        for (int i = 0; i < 24; ++i) opaque.push_back(i % 6 < 3);
        builder::EncodedBitmap m;
        EXPECT_TRUE(builder::encode_mask(6, 4, opaque, builder::BITMAP_RGB, &m, nullptr));
        mask.bytes = m.bare();
    }
};

class PigDrawTest : public RecordManagerTest {
protected:
    void SetUp() override {
        RecordManagerTest::SetUp();
        ASSERT_EQ(cache_init(CACHE_START_ENTRIES), 1);
        pig_init();
    }
    // Takes things down in the reverse order of SetUp.
    void TearDown() override {
        pig_term();
        cache_term();
        RecordManagerTest::TearDown();
    }
    // A display record holding one bitmap element (with or without a colour table before
    // it) stretched 2:1 to (20, 10), and its bitmap record; opened in kSlot.
    void open_piece(int ink, bool with_mask, bool colour_table = true) {
        builder::PigWriter w;
        builder::pig_ink(&w, static_cast<uint8_t>(ink));
        builder::pig_fill_color(&w, {10, 120, 30});
        if (colour_table) builder::pig_color_table(&w, art.colours);
        // The 6 x 4 source goes to a 12 x 8 destination. The returned bytes are the bitmap record,
        // which has to be stored under kBitmap for the element in the stream to find it.
        std::vector<uint8_t> rec = builder::pig_bitmap_record(&w, kBitmap, {0, 0, 6, 4}, {20, 10, 32, 18}, art.image,
                                                              with_mask ? &art.mask : nullptr);
        std::vector<uint8_t> stream = builder::pig_finish(w);
        builder::RecordFileOptions o;
        std::vector<uint8_t>& image = hold(builder::write_record_file({{kDisplay, stream}, {kBitmap, rec}}, o));
        ASSERT_EQ(rm_open_memory(&image, kSlot, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    }
    // Draws through pig_draw_record on a fresh canvas and returns its pixels, so two results can
    // be compared directly. Pixel (x, y) is at y * 48 + x. The budget travels in clip_data and
    // matters when flags hold PIG_COUNT_BUDGET.
    std::vector<COLORREF> draw_record(uint16_t flags, int32_t* budget = nullptr, int32_t* rc = nullptr) {
        Canvas c(48, 32);
        PigRecordRequest q{};
        q.record = rm_id(kSlot, kDisplay);
        q.dc = c.dc;
        q.flags = flags;
        q.clip_data = budget;
        int32_t r = pig_draw_record(&q);
        if (rc) *rc = r;
        return c.pixels();
    }
    // The reference picture: loads the stream and hands it to pig_draw, bypassing pig_draw_record.
    // The slot tells pig_draw which file holds the bitmap record, and the load is paired with a
    // release once drawing is done.
    std::vector<COLORREF> draw_direct() {
        Canvas c(48, 32);
        MemHandle stream = rm_load_record(rm_id(kSlot, kDisplay));
        EXPECT_NE(stream, nullptr);
        PigDrawRequest q{};
        q.dc = c.dc;
        q.stream = stream;
        q.slot = kSlot;
        EXPECT_EQ(pig_draw(&q), 0);
        rm_release_record(rm_id(kSlot, kDisplay), 0);
        return c.pixels();
    }
    Art art;
};

} // namespace

TEST_F(PigDrawTest, CachedAndUncachedGiveTheSamePixelsForEveryInk) {
    for (int ink = 0; ink <= 5; ++ink)
        for (bool mask : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ink " << ink << " mask " << mask);
            open_piece(ink, mask);
            std::vector<COLORREF> direct = draw_direct();
            int32_t rc = -1;
            // This draw makes the cache entry and the next one can use it; both must match the
            // direct drawing.
            std::vector<COLORREF> first = draw_record(PIG_MAKE_CACHE, nullptr, &rc);
            EXPECT_EQ(rc, 0);
            std::vector<COLORREF> again = draw_record(PIG_MAKE_CACHE, nullptr, &rc);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(first, direct);
            EXPECT_EQ(again, direct);
            // Ink 3 merges the inverted image into white, which stays white.
            if (ink != 3) {
                // Three blank canvases would also be equal, so this makes sure that something was
                // painted.
                EXPECT_NE(std::count(direct.begin(), direct.end(), RGB(255, 255, 255)), static_cast<long>(direct.size()));
            }
            // The next pass reuses the same record ids with another ink or mask. An entry left
            // behind would be drawn in place of the new record.
            cache_clear();
            EXPECT_EQ(rm_close_file(kSlot), 0);
        }
}

TEST_F(PigDrawTest, SingleBitmapRecordDrawnTwiceLoadsNothingTheSecondTime) {
    open_piece(0, true);
    std::vector<COLORREF> first = draw_record(PIG_MAKE_CACHE);
    EXPECT_EQ(cache_get_count(), 1);
    // The single entry is keyed by the display record's id, not by the bitmap record's.
    EXPECT_TRUE(cache_find(static_cast<int32_t>(rm_id(kSlot, kDisplay)), 0, nullptr));
    // With the file gone nothing can be loaded: the record is drawn from its entry.
    EXPECT_EQ(rm_close_file(kSlot), 0);
    int32_t rc = -1;
    EXPECT_EQ(draw_record(PIG_MAKE_CACHE, nullptr, &rc), first);
    EXPECT_EQ(rc, 0);
}

TEST_F(PigDrawTest, BudgetSmallerThanTheRecordAnswersTwenty) {
    open_piece(0, false);
    // Ten is less than the record needs, so the draw is refused, no entry is made and the budget
    // is left as it was.
    int32_t budget = 10, rc = -1;
    draw_record(PIG_COUNT_BUDGET | PIG_MAKE_CACHE, &budget, &rc);
    EXPECT_EQ(rc, PIG_OVER_BUDGET);
    EXPECT_EQ(cache_get_count(), 0);
    EXPECT_EQ(budget, 10);
    budget = 1 << 20;
    draw_record(PIG_COUNT_BUDGET | PIG_MAKE_CACHE, &budget, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cache_get_count(), 1);
    // The entry keeps its charge; the display record's size is given back.
    EXPECT_EQ(budget, (1 << 20) - 12 * 8 * 4);  // a 12 x 8 true-colour device bitmap
}

TEST_F(PigDrawTest, MissingRecordsAnswerFailures) {
    open_piece(0, false);
    // The request has no dc: both failures are answered without one. Record 99 is absent from an
    // open file, while slot 12 has no file at all.
    PigRecordRequest q{};
    q.record = rm_id(kSlot, 99);
    EXPECT_EQ(pig_draw_record(&q), PIG_NO_RECORD);
    q.record = rm_id(12, 5);  // a slot with no file
    EXPECT_EQ(pig_draw_record(&q), PIG_NO_RECORD);
}

TEST_F(PigDrawTest, StreamBitmapOfEightBitsWithoutColourTableAnswersFour) {
    builder::PigWriter w;
    // The bitmap sits in the stream itself, and no pig_color_table precedes it, so its 8-bit
    // indexes have no colours to refer to.
    builder::pig_bitmap(&w, {0, 0, 6, 4}, {0, 0, 6, 4}, art.image, nullptr);
    MemHandle stream = block_of(builder::pig_finish(w));
    Canvas c(16, 16);
    PigDrawRequest q{};
    q.dc = c.dc;
    q.stream = stream;
    EXPECT_EQ(pig_draw(&q), PIG_NO_MEMORY);
    mem_free(stream);
    q.stream = nullptr;
    EXPECT_EQ(pig_draw(&q), PIG_CANNOT_OPEN);
}

TEST_F(PigDrawTest, ShapesLandAtTheOriginRelativeToTheDcOrigin) {
    builder::PigWriter w;
    builder::pig_fill_color(&w, {255, 0, 0});
    builder::pig_rect(&w, {10, 10, 20, 20});
    MemHandle stream = block_of(builder::pig_finish(w));
    Canvas c(64, 64);
    // A window origin of (0, -8) puts logical y 0 on device row 8. The drawing must keep to that
    // shift and leave the origin as it found it.
    SetWindowOrgEx(c.dc, 0, -8, nullptr);  // a menu bar's offset
    POINT at{30, 30};
    PigDrawRequest q{};
    q.dc = c.dc;
    q.stream = stream;
    // The origin is where the stream's top-left lands, not an amount to add: the rect recorded at
    // (10, 10) starts at (30, 30), which is device (30, 38) under the shift. Adding would have
    // given (40, 48).
    q.origin = &at;
    ASSERT_EQ(pig_draw(&q), 0);
    POINT org;
    GetWindowOrgEx(c.dc, &org);
    EXPECT_EQ(org.y, -8);
    // Cleared so that the coordinates read back below are plain canvas positions.
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.at(30, 38), 0u);               // the outline's corner
    EXPECT_EQ(c.at(33, 41), RGB(255, 0, 0));   // inside
    EXPECT_EQ(c.at(30, 30), RGB(255, 255, 255));
    mem_free(stream);
}

TEST_F(PigDrawTest, PlainDrawingSkipsText) {
    // A lambda without captures is needed to convert to a function pointer, so the counter has to
    // be static; it is zeroed by hand because a static keeps its value if the test runs again.
    static int texts;
    texts = 0;
    builder::PigWriter w;
    std::vector<uint8_t> text(30, 0);
    text[0] = 152;
    text[2] = 30;
    builder::pig_raw(&w, text);
    builder::pig_rect(&w, {0, 0, 4, 4});
    MemHandle stream = block_of(builder::pig_finish(w));
    Canvas c(8, 8);
    PigDrawRequest q{};
    q.dc = c.dc;
    q.stream = stream;
    q.text_proc = [](PigReader*) { return ++texts, 0; };
    q.plain = 1;
    ASSERT_EQ(pig_draw(&q), 0);
    EXPECT_EQ(texts, 0);
    q.plain = 0;
    ASSERT_EQ(pig_draw(&q), 0);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(pig_draw_with_objects(stream, 0, c.dc, 0, 0, 0, nullptr), 0);
    mem_free(stream);
}

TEST_F(PigDrawTest, HitTestingStreams) {
    builder::PigWriter w;
    builder::pig_fill(&w, false);
    builder::pig_rect(&w, {100, 100, 200, 160});
    builder::pig_arc(&w, {0, 0, 50, 50}, {50, 25}, {25, 0});
    MemHandle stream = block_of(builder::pig_finish(w));
    auto hit = [&](int x, int y) {
        // A 7 x 7 area centred on the point. At (101, 130) it spans x 98 to 104 and so takes in
        // the edge at 100; at (150, 130) every edge is far outside it.
        RECT h{x - 3, y - 3, x + 4, y + 4};
        return pig_hit_test(stream, 0, x, y, &h, 1);
    };
    EXPECT_EQ(hit(150, 130), 0);   // inside an unfilled rect, away from the outline
    EXPECT_EQ(hit(101, 130), 13);  // on its outline
    // The arc belongs to a circle of radius 25 around (25, 25), whose upper right point at 45
    // degrees is about (42.7, 7.3). The point tested is thus on the curve and still misses.
    EXPECT_EQ(hit(43, 7), 0);      // arcs are never hit
    mem_free(stream);
    RECT h{0, 0, 1, 1};
    EXPECT_EQ(pig_hit_test(nullptr, 0, 0, 0, &h, 1), PIG_NO_STREAM);
}

TEST_F(PigDrawTest, HitTestingBitmapRecordsByInk) {
    open_piece(2, false);
    MemHandle stream = rm_load_record(rm_id(kSlot, kDisplay));
    ASSERT_NE(stream, nullptr);
    int misses = 0, hits = 0;
    // Tries the 96 pixels of the destination with a 3 x 3 area around each. With ink 2 and no mask
    // the image's own colours decide, and some of them are not white.
    for (int y = 10; y < 18; ++y)
        for (int x = 20; x < 32; ++x) {
            RECT h{x - 1, y - 1, x + 2, y + 2};
            (pig_hit_test(stream, kSlot, x, y, &h, 1) == 13 ? hits : misses)++;
        }
    EXPECT_GT(hits, 0);
    RECT far{0, 0, 3, 3};
    EXPECT_EQ(pig_hit_test(stream, kSlot, 1, 1, &far, 1), 0);
    rm_release_record(rm_id(kSlot, kDisplay), 0);
}

namespace {

// Two red squares, at (10, 10) and (40, 10), without pens.
MemHandle two_squares() {
    builder::PigWriter w;
    // Without a pen each square is exactly 10 x 10 red pixels, which is why the tests below can
    // expect a count of 100.
    builder::pig_pen(&w, false);
    builder::pig_fill_color(&w, {255, 0, 0});
    builder::pig_rect(&w, {10, 10, 20, 20});
    builder::pig_rect(&w, {40, 10, 50, 20});
    return block_of(builder::pig_finish(w));
}

} // namespace

TEST_F(PigDrawTest, ClippedDrawingSkipsWhatMissesTheClip) {
    MemHandle stream = two_squares();
    {
        Canvas c(64, 32);
        RECT clip{30, 0, 64, 32};
        ASSERT_EQ(pig_draw_clipped(c.dc, stream, 0, nullptr, &clip, nullptr), 0);
        EXPECT_EQ(c.at(15, 15), RGB(255, 255, 255));  // outside the clip: not drawn at all
        EXPECT_EQ(c.at(45, 15), RGB(255, 0, 0));
    }
    {
        // A dc standing for the clip rect: its (0, 0) is the clip's top-left.
        Canvas c(30, 20);
        // The point (10, 10) is the stream's own top-left, so the squares stay where they were
        // recorded. The second, at (40, 10), appears at (40 - 35, 10 - 5) = (5, 5) and ends before
        // (15, 15).
        RECT clip{35, 5, 65, 25};
        ASSERT_EQ(pig_draw_clipped_at(c.dc, stream, 0, &clip, POINT{10, 10}, nullptr), 0);
        EXPECT_EQ(gfx_get_window_origin(c.dc).x, 0);
        EXPECT_EQ(c.count_not_white(RECT{0, 0, 30, 20}), 100);
        EXPECT_EQ(c.at(5, 5), RGB(255, 0, 0));
        EXPECT_EQ(c.at(14, 14), RGB(255, 0, 0));
        EXPECT_EQ(c.at(15, 15), RGB(255, 255, 255));
    }
    mem_free(stream);
}

TEST_F(PigDrawTest, TheClipIsJudgedWhereTheStreamIsPlacedNotWhereItWasDrawn) {
    MemHandle stream = two_squares();
    {
        // The squares land at (40, 10) and (70, 10); only the second lies in the clip.
        Canvas c(100, 32);
        // Judged at their recorded places, x 10 to 20 and 40 to 50, both squares would miss a clip
        // that starts at 60, and nothing would be drawn.
        RECT clip{60, 0, 100, 32};
        POINT origin{40, 10};
        ASSERT_EQ(pig_draw_clipped(c.dc, stream, 0, &origin, &clip, nullptr), 0);
        EXPECT_EQ(c.at(45, 15), RGB(255, 255, 255));
        EXPECT_EQ(c.at(75, 15), RGB(255, 0, 0));
    }
    {
        // Placed at (100, 10), the second square lies at (130, 10), inside the clip.
        Canvas c(30, 20);
        // The second square appears at (130 - 125, 10 - 5) = (5, 5). The first, at x 100 to 110,
        // is left of the clip, so the count is that of one square.
        RECT clip{125, 5, 155, 25};
        ASSERT_EQ(pig_draw_clipped_at(c.dc, stream, 0, &clip, POINT{100, 10}, nullptr), 0);
        EXPECT_EQ(c.count_not_white(RECT{0, 0, 30, 20}), 100);
        EXPECT_EQ(c.at(5, 5), RGB(255, 0, 0));
    }
    mem_free(stream);
}

TEST_F(PigDrawTest, RecordClippedAtMatchesTheWholeDrawingAndCountsNoBudget) {
    open_piece(0, true);
    std::vector<COLORREF> whole = draw_record(0);
    // The clip starts inside the picture, which covers (20, 10) to (32, 18), and runs past its
    // right and bottom edges, so both picture and untouched background are compared.
    const RECT clip{24, 12, 40, 20};
    // A budget of nothing would refuse the record: the clipped draw must not count it.
    int32_t budget = 0;
    PigRecordRequest q{};
    q.flags = PIG_COUNT_BUDGET | PIG_MAKE_CACHE;
    q.clip_data = &budget;
    // The first pass finds no entry, as the drawing above was made without PIG_MAKE_CACHE; the
    // second finds the one the first made.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Canvas c(16, 8);
        ASSERT_EQ(pig_draw_record_clipped_at(c.dc, rm_id(kSlot, kDisplay), &clip, POINT{20, 10}, &q), 0);
        EXPECT_EQ(gfx_get_window_origin(c.dc).x, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(c.at(x, y), whole[static_cast<size_t>((y + 12) * 48 + x + 24)]) << x << "," << y;
    }
    EXPECT_EQ(budget, 0);
    // The second pass came from the record's whole entry.
    EXPECT_TRUE(cache_find(static_cast<int32_t>(rm_id(kSlot, kDisplay)), 0, nullptr));
    Canvas c(48, 32);
    RECT all{0, 0, 48, 32};
    // This variant draws at the dc's own coordinates, so a clip of the full canvas must reproduce
    // the whole drawing, here with neither an origin nor a request.
    ASSERT_EQ(pig_draw_record_clipped(c.dc, rm_id(kSlot, kDisplay), nullptr, &all, nullptr), 0);
    EXPECT_EQ(c.pixels(), whole);
}

TEST_F(PigDrawTest, ScaledDrawingStretchesTheSourcePartOfTheStream) {
    builder::PigWriter w;
    builder::pig_pen(&w, false);
    builder::pig_fill_color(&w, {255, 0, 0});
    builder::pig_rect(&w, {10, 10, 20, 20});
    MemHandle stream = block_of(builder::pig_finish(w));
    struct Case {
        RECT source, destination;
        RECT red;  // of the 40 x 40 canvas
    };
    // The source part is fitted to the destination with a separate scale for each axis. In the
    // third case 10 x 20 becomes 10 x 40, so x keeps its size and y doubles: the square's top, 10
    // below the source's, lands at 20.
    const Case cases[] = {
        {{10, 10, 20, 20}, {0, 0, 40, 40}, {0, 0, 40, 40}},
        {{0, 0, 20, 20}, {0, 0, 40, 40}, {20, 20, 40, 40}},
        {{10, 0, 20, 20}, {0, 0, 10, 40}, {0, 20, 10, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.source.left << "," << k.source.top);
        Canvas c(40, 40);
        // A black canvas shows what the call paints: inside the destination the background must
        // turn white, outside it the black must remain.
        PatBlt(c.dc, 0, 0, 40, 40, BLACKNESS);
        ASSERT_EQ(pig_draw_scaled(c.dc, stream, 0, &k.source, &k.destination), 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                bool red = x >= k.red.left && x < k.red.right && y >= k.red.top && y < k.red.bottom;
                bool inside = x < k.destination.right && y < k.destination.bottom;
                COLORREF want = red ? RGB(255, 0, 0) : inside ? RGB(255, 255, 255) : 0;
                ASSERT_EQ(c.at(x, y), want) << x << "," << y;
            }
    }
    mem_free(stream);
    Canvas c(4, 4);
    RECT r{0, 0, 4, 4};
    EXPECT_EQ(pig_draw_scaled(c.dc, nullptr, 0, &r, &r), PIG_CANNOT_OPEN);
}

TEST_F(PigDrawTest, MaskInvertsShapesAndObjectRectsShiftedByThePoint) {
    builder::PigWriter w;
    builder::pig_ink(&w, 0);
    builder::pig_pen(&w, false);
    builder::pig_fill(&w, false);
    builder::pig_fill_color(&w, {255, 0, 0});
    builder::pig_rect(&w, {2, 2, 8, 8});
    std::vector<uint8_t> text(30, 0);
    text[0] = 152;
    text[2] = 30;
    const int16_t text_rect[4] = {2, 12, 6, 16};
    // The rect is stored as 16-bit values from byte 6 on, in the order left, top, right, bottom.
    // Writing the low bytes is enough because the values are small and the rest is already zero.
    for (int i = 0; i < 4; ++i) text[6 + 2 * i] = static_cast<uint8_t>(text_rect[i]);
    builder::pig_raw(&w, text);
    MemHandle stream = block_of(builder::pig_finish(w));
    Canvas c(24, 20);
    SetWindowOrgEx(c.dc, 0, -1, nullptr);
    // Sets a recognisable colour to show that drawing the mask leaves the background colour alone.
    // The setter returns the previous value, so the later call both checks this and puts the old
    // colour back.
    COLORREF before = pig_set_background_color(RGB(1, 2, 3));
    ASSERT_EQ(pig_draw_mask(c.dc, stream, 0, 10, 0), 0);
    EXPECT_EQ(pig_set_background_color(before), RGB(1, 2, 3));
    EXPECT_EQ(gfx_get_window_origin(c.dc).y, -1);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    // The unfilled, unframed red rect becomes a filled inverted one, shifted by (10, 0) and
    // by the dc's own origin.
    EXPECT_EQ(rows(c, RECT{10, 2, 20, 10}), (std::vector<std::string>{
                                                 "..........",
                                                 "..######..",
                                                 "..######..",
                                                 "..######..",
                                                 "..######..",
                                                 "..######..",
                                                 "..######..",
                                                 "..........",
                                             }));
    // The rect gives 6 * 6 = 36 pixels and the text element's rect 4 * 4 = 16. The latter moves
    // from (2, 12) to (12, 13): 10 from the point, 1 from the dc's origin.
    EXPECT_EQ(c.count_not_white(RECT{0, 0, 24, 20}), 36 + 16);
    EXPECT_EQ(c.count_not_white(RECT{12, 13, 16, 17}), 16);
    // Drawn twice, the mask takes itself away again.
    ASSERT_EQ(pig_draw_mask(c.dc, stream, 0, 10, 1), 0);
    EXPECT_EQ(c.count_not_white(RECT{0, 0, 24, 20}), 0);
    mem_free(stream);
    EXPECT_EQ(pig_draw_mask(c.dc, nullptr, 0, 0, 0), PIG_CANNOT_OPEN);
}

TEST_F(PigDrawTest, MaskOfBitmapsFollowsTheirMaskOrTheirColourZero) {
    for (bool with_mask : {false, true}) {
        SCOPED_TRACE(with_mask);
        open_piece(1, with_mask);
        MemHandle stream = rm_load_record(rm_id(kSlot, kDisplay));
        ASSERT_NE(stream, nullptr);
        Canvas c(48, 32);
        ASSERT_EQ(pig_draw_mask(c.dc, stream, kSlot, 0, 0), 0);
        // Released before the comparison, since a failing ASSERT_EQ leaves the test at once.
        rm_release_record(rm_id(kSlot, kDisplay), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                bool in = x >= 20 && x < 32 && y >= 10 && y < 18;
                // Undoes the 2:1 stretch to find the source pixel. Canvas (23, 12) gives sx 1, sy
                // 1 and i 7, and (35 + 1) % 4 is 0: colour zero, which stays white when there is
                // no mask. Outside the destination the result is not used.
                int sx = (x - 20) / 2, sy = (y - 10) / 2, i = sy * 6 + sx;
                bool opaque = with_mask ? sx < 3 : (i * 5 + i / 6) % 4 != 0;
                ASSERT_EQ(c.at(x, y), in && opaque ? 0u : RGB(255, 255, 255)) << x << "," << y;
            }
        // The next pass opens a new file in the same slot.
        EXPECT_EQ(rm_close_file(kSlot), 0);
    }
}
