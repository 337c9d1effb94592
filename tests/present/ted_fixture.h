// A fixture for the styled text editor: a piece whose style table has the styles the
// tests name, a white canvas to measure and paint on, and texts made from strings and
// run lists. Expected widths are measured through the platform in each style's font.
#pragma once

#include "gfx_canvas.h"
#include "present/ted.h"
#include "present/txt_style.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ted_test {

// Style numbers of the fixture's table (all Arial 12 unless said).
enum : int16_t {
    kPlain = 2,
    kBold = 3,
    kItalic = 4,
    kCentred = 5,
    kTabs = 6,
    kSuper = 7,
    kRed = 8,
    kBlue = 9,
    kFull = 10,
    kRight = 11,
    kHot = 12,
    kBig = 13,  // Arial 24
    kTwoDecimals = 14,  // numbers with two decimals, trailing zeros kept
};

constexpr int kWorld = 1;

class TextTest : public NodeDatabaseTest {
public:
    gfx_test::Canvas canvas{640, 480};
    // The icons of the piece under its root, as a description's list (none by default).
    std::string children;

    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(txt_styles_init(), 1);
        const char* a = R"("font": "Arial", "size": 12)";
        const std::string styles = std::string(R"({"default": 2, "list": [)") +
            "{\"number\": 1, " + a + "}, {\"number\": 2, " + a + "}, {\"number\": 3, \"bold\": true, " + a + "}, " +
            "{\"number\": 4, \"italic\": true, " + a + "}, {\"number\": 5, \"justification\": \"center\", " + a + "}, " +
            "{\"number\": 6, \"tabs\": [100, 200], " + a + "}, {\"number\": 7, \"superscript\": true, " + a + "}, " +
            "{\"number\": 8, \"color\": \"#FF0000\", " + a + "}, {\"number\": 9, \"color\": \"#0000FF\", " + a + "}, " +
            "{\"number\": 10, \"justification\": \"full\", " + a + "}, {\"number\": 11, \"justification\": \"right\", " + a + "}, " +
            "{\"number\": 12, \"hot_action\": 0, " + a + "}, {\"number\": 13, \"font\": \"Arial\", \"size\": 24}, " +
            "{\"number\": 14, \"number_format\": 2178, " + a + "}]}";
        const std::string root = children.empty() ? R"({"type": "map"})" : R"({"type": "map", "children": )" + children + "}";
        ASSERT_EQ(open_piece(R"({"root": )" + root + R"(, "styles": )" + styles + "}", kWorld), 0);
    }
    void TearDown() override {
        for (TedHandle t : made_) ted_dispose(t);
        NodeDatabaseTest::TearDown();
        txt_styles_term();
        nd_set_world_step(ND_STEP_TEXT_STYLES, nullptr, nullptr);
    }

    // A text in the bounds (view bottom unbounded) with the runs {first, style}.
    TedHandle make(const std::string& chars, win::RECT bounds = {10, 10, 210, 400},
                   std::vector<std::pair<int16_t, int16_t>> runs = {{0, kPlain}}) {
        const win::RECT view{bounds.left, bounds.top, bounds.right, TED_UNBOUNDED};
        TedHandle t = ted_create(&view, &bounds, kWorld, nullptr);
        EXPECT_NE(t, nullptr);
        made_.push_back(t);
        ted_insert(t, chars.data(), static_cast<int16_t>(chars.size()));
        set_runs(t, runs);
        ted_select_range(t, canvas.dc, 0, 0);
        return t;
    }
    static void set_runs(TedHandle t, const std::vector<std::pair<int16_t, int16_t>>& runs) {
        EditRecord* r = ted_lock(t);
        ASSERT_NE(mem_realloc(r->runs, static_cast<int32_t>(sizeof(StyleRun) * runs.size()), 0), nullptr);
        r->run = static_cast<StyleRun*>(win::GlobalLock(r->runs));
        win::GlobalUnlock(r->runs);
        for (size_t i = 0; i < runs.size(); ++i) r->run[i] = StyleRun{runs[i].first, 0, runs[i].second, 0};
        r->run_count = static_cast<int16_t>(runs.size());
        r->reflow_start = TED_REFLOW_ALL;
        ted_unlock(t);
    }
    // Lays the text out on the canvas.
    int32_t layout(TedHandle t) { return ted_reflow(t, canvas.dc, nullptr, 0); }
    int32_t width(int16_t style, const std::string& s) {
        return txt_style_text_width(canvas.dc, style, kWorld, s.data(), static_cast<int>(s.size()));
    }
    int32_t ascent(int16_t style) { return txt_style_ascent(style, kWorld); }
    int32_t descent(int16_t style) { return txt_style_descent(style, kWorld) + txt_style_leading(style, kWorld); }
    // Line records after layout: {first, top, left, baseline}.
    std::vector<LineRecord> lines(TedHandle t) {
        layout(t);
        EditRecord* r = ted_lock(t);
        std::vector<LineRecord> out(r->line, r->line + r->line_count + 1);
        ted_unlock(t);
        return out;
    }
    std::string chars(TedHandle t) {
        EditRecord* r = ted_lock(t);
        std::string s(r->chars, r->chars + r->length);
        ted_unlock(t);
        return s;
    }
    std::vector<StyleRun> runs(TedHandle t) {
        EditRecord* r = ted_lock(t);
        std::vector<StyleRun> out(r->run, r->run + r->run_count);
        ted_unlock(t);
        return out;
    }
    int16_t style_at(TedHandle t, int16_t p) { return ted_style_at(t, p); }
    // The tab stops of a style, replaced.
    static void set_tabs(int16_t style, std::vector<int32_t> stops) {
        TextStyle s;
        txt_style_get(style, kWorld, &s);
        MemHandle tabs = mem_alloc_copy(stops.data(), static_cast<uint32_t>(stops.size() * 4));
        s.tabs = tabs;
        s.tab_count = static_cast<int16_t>(stops.size());
        s.mask |= TXT_TABS;
        ASSERT_EQ(txt_style_set(style, kWorld, &s), 1);
        mem_free(tabs);
    }

private:
    std::vector<TedHandle> made_;
};

} // namespace ted_test
