// Zoom pictures: the graphics record of a Display icon, or of the library icon it links
// to, drawn stretched into a rectangle of a dc that keeps its own origin.
#include "present/gfx.h"
#include "present/pig_draw.h"

#include "builder/pig.h"
#include "present/gfx_canvas.h"
#include "store/nd_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace win;
using gfx_test::Canvas;

namespace {

// A stream of a red 10 x 10 square with a black 5 x 10 strip on its right, placed at
// (100, 50): its bounds moved to (0, 0) are (0, 0, 10, 10).
std::string stream_hex() {
    builder::PigWriter w;
    builder::pig_pen(&w, false);
    builder::pig_fill_color(&w, {255, 0, 0});
    builder::pig_rect(&w, {100, 50, 110, 60});
    builder::pig_fill_color(&w, {0, 0, 0});
    builder::pig_rect(&w, {105, 50, 110, 60});
    std::string hex;
    char b[4];
    for (uint8_t v : builder::pig_finish(w)) {
        std::snprintf(b, sizeof b, "%02X", v);
        hex += b;
    }
    return hex;
}

class GfxZoom : public NodeDatabaseTest {
protected:
    void TearDown() override {
        pig_term();
        NodeDatabaseTest::TearDown();
    }
    // A piece whose display "Art" names record 42 as its graphics; "Bare" names none and
    // "Lost" a record that is not there.
    void open_art() {
        ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
            {"type": "display", "title": "Art", "variable": "00 00 00 00 2A 00"},
            {"type": "display", "title": "Bare"},
            {"type": "display", "title": "Lost", "variable": "00 00 00 00 2B 00"}]},
          "records": [{"number": 42, "hex": ")" + stream_hex() + R"("}]})"),
                  0);
    }
};

} // namespace

TEST_F(GfxZoom, PictureFillsTheTargetOfADcWithAnOriginOffset) {
    open_art();
    ZoomPicture p;
    ASSERT_EQ(gfx_load_zoom_picture(nd_find_by_title(1, "Art", 0, nullptr), &p), 0);
    EXPECT_EQ(p.record, rm_id(1, 42));
    EXPECT_EQ(p.bounds.left, 0);
    EXPECT_EQ(p.bounds.right, 10);
    EXPECT_EQ(p.bounds.bottom, 10);
    Canvas c(50, 40);
    SetWindowOrgEx(c.dc, 0, -5, nullptr);  // a menu bar's strip above the presentation
    RECT target{0, 0, 40, 20};
    ASSERT_EQ(gfx_draw_zoom_picture(c.dc, &target, &p), 0);
    EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
    EXPECT_EQ(gfx_get_window_origin(c.dc).y, -5);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    // A shape without a pen reaches one logical pixel further right and down, which the
    // stretch widens to a few device pixels past the target's edges: those are not looked at.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            bool inside = y >= 5 && y < 25 && x < 40;
            bool outside = y < 5 || y >= 28 || x >= 44;
            if (!inside && !outside) continue;
            COLORREF want = outside ? gfx_test::kWhite : x < 20 ? gfx_test::kRed : 0;
            ASSERT_EQ(c.at(x, y), want) << x << "," << y;
        }
    gfx_free_zoom_picture(&p);
    EXPECT_EQ(p.stream, nullptr);
    EXPECT_EQ(gfx_draw_zoom_picture(c.dc, &target, &p), PIG_CANNOT_OPEN);
}

TEST_F(GfxZoom, IconsWithoutPicturesAnswerFailures) {
    open_art();
    ZoomPicture p;
    EXPECT_EQ(gfx_load_zoom_picture(nd_find_by_title(1, "Bare", 0, nullptr), &p), PIG_NO_STREAM);
    EXPECT_EQ(gfx_load_zoom_picture(nd_find_by_title(1, "Lost", 0, nullptr), &p), PIG_NO_RECORD);
    EXPECT_EQ(gfx_load_zoom_picture(nd_id(1, 1), &p), PIG_NO_STREAM);  // a Map has no graphics
    EXPECT_EQ(p.stream, nullptr);
    gfx_free_zoom_picture(&p);
}

TEST_F(GfxZoom, LinkedIconShowsItsLibraryIconsPicture) {
    const std::string dir = test_support::temp_dir("GfxZoomLinked");
    const std::vector<uint8_t> lib = build(R"({"kind": "library", "icons": [
        {"type": "display", "number": 7, "title": "Art", "variable": "00 00 00 00 2A 00"}],
      "records": [{"number": 42, "hex": ")" + stream_hex() + R"("}]})");
    test_support::write_file(dir + "/art.qpl", std::string(lib.begin(), lib.end()));
    ASSERT_EQ(open_piece(R"({"libraries": [{"name": "art", "file": ")" + dir + R"(/art.qpl"}],
      "root": {"type": "map", "children": [
        {"type": "display", "title": "Logo", "link": {"library": "art", "node": 7}}]}})"),
              0);
    lib_open_all(1);
    ZoomPicture p;
    ASSERT_EQ(gfx_load_zoom_picture(nd_find_by_title(1, "Logo", 0, nullptr), &p), 0);
    EXPECT_EQ(p.slot, lib_entry(2)->world);
    Canvas c(10, 10);
    RECT target{0, 0, 10, 10};
    ASSERT_EQ(gfx_draw_zoom_picture(c.dc, &target, &p), 0);
    EXPECT_EQ(c.at(2, 2), gfx_test::kRed);
    EXPECT_EQ(c.at(7, 7), 0u);
    gfx_free_zoom_picture(&p);
}
