// Text layout, hit tests and painting. Every expected position comes from the platform's
// measurement of the text in its style's font.
#include "ted_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ted_test;

namespace {

class LayoutTest : public TextTest {
public:
    // The x of a position on the canvas.
    int32_t x_of(TedHandle t, int16_t position) {
        layout(t);
        EditRecord* r = ted_lock(t);
        win::RECT c{};
        r->dc = canvas.dc;
        ted_char_to_point(r, position, &c, 0);
        r->dc = nullptr;
        ted_unlock(t);
        return c.left;
    }
    int16_t hit(TedHandle t, int32_t x, int32_t y, int mode) { return ted_point_to_char(t, canvas.dc, x, y, mode, nullptr); }
};

TEST_F(LayoutTest, LinesBreakAtWordsAndLongWordsAtTheLastCharacterThatFits) {
    struct Case {
        std::string text;
        int32_t width;                      // of the column
        std::vector<int16_t> firsts;        // first character of each line, then the length
    };
    const std::string words = "one two three";
    const int32_t upto_two = width(kPlain, "one two");
    ASSERT_GT(width(kPlain, "two three"), upto_two - 1);
    const std::string long_word = "abcdefghijklmnopqrstuvwxyz";
    const int32_t ten = width(kPlain, long_word.substr(0, 10));
    // Where a piece of the long word stops fitting into `ten` pixels.
    auto fit = [&](int16_t from) {
        int16_t k = from;
        while (k < 26 && width(kPlain, long_word.substr(from, k + 1 - from)) <= ten) ++k;
        return k;
    };
    ASSERT_EQ(fit(0), 10);
    std::vector<int16_t> broken{0};
    for (int16_t p = 0; p < 26;) broken.push_back(p = fit(p));
    ASSERT_GT(broken.size(), 3u);
    const Case cases[] = {
        // The spaces at a break stay on the line: the next one starts with a word.
        {words, upto_two + 2, {0, 8, 13}},
        // A word ending exactly at the edge stays on the line.
        {words, upto_two, {0, 8, 13}},
        {words, upto_two - 1, {0, 4, 8, 13}},
        // A word longer than the line is broken where it stops fitting.
        {long_word, ten, broken},
        // A line never holds fewer than one character.
        {"WW", 1, {0, 1, 2}},
        // A text ending in CR has one more, empty line.
        {"ab\r", 200, {0, 3, 3}},
        {"ab\rcd", 200, {0, 3, 5}},
    };
    for (const Case& c : cases) {
        TedHandle t = make(c.text, {10, 10, 10 + c.width, 400});
        const std::vector<LineRecord> l = lines(t);
        std::vector<int16_t> firsts;
        for (const LineRecord& line : l) firsts.push_back(line.first);
        EXPECT_EQ(firsts, c.firsts) << c.text << " in " << c.width;
    }
}

TEST_F(LayoutTest, JustificationPlacesTheLine) {
    const std::string text = "centred line";
    const int32_t w = width(kPlain, text);
    struct Case {
        int16_t style;
        int32_t left;
    } cases[] = {{kPlain, 10}, {kCentred, 10 + (200 - w) / 2}, {kRight, 10 + 200 - w}};
    for (const Case& c : cases) {
        TedHandle t = make(text, {10, 10, 210, 400}, {{0, c.style}});
        EXPECT_EQ(lines(t)[0].left, c.left) << c.style;
    }
    // A fully justified line that wraps ends on the right edge; its last line does not.
    const std::string words = "aa bb cc dd ee ff gg hh ii jj kk";
    TedHandle t = make(words, {10, 10, 110, 400}, {{0, kFull}});
    const std::vector<LineRecord> l = lines(t);
    ASSERT_GE(l.size(), 3u);
    int16_t end = static_cast<int16_t>(l[1].first);
    while (end > 0 && words[end - 1] == ' ') --end;
    EXPECT_EQ(x_of(t, end), 110);
    EXPECT_EQ(x_of(t, 0), 10);
    const int16_t last = static_cast<int16_t>(l[l.size() - 2].first);
    EXPECT_EQ(x_of(t, static_cast<int16_t>(words.size())), 10 + width(kFull, words.substr(last)));
}

TEST_F(LayoutTest, TabStops) {
    // Without stops a TAB is as wide as a space.
    TedHandle plain = make("ab\tc");
    EXPECT_EQ(x_of(plain, 3), 10 + width(kPlain, "ab") + width(kPlain, " "));
    // A stop closer than 3 pixels to the pen is passed over for the next one.
    const int32_t ab = width(kTabs, "ab");
    set_tabs(kTabs, {ab + 2, ab + 40});
    TedHandle near = make("ab\tc", {0, 10, 300, 400}, {{0, kTabs}});
    EXPECT_EQ(x_of(near, 3), ab + 40);
    set_tabs(kTabs, {ab + 3, ab + 40});
    TedHandle at = make("ab\tc", {0, 10, 300, 400}, {{0, kTabs}});
    EXPECT_EQ(x_of(at, 3), ab + 3);
    // A decimal stop puts the point on the stop.
    set_tabs(kTabs, {-150});
    TedHandle decimal = make("x\t123.45", {0, 10, 300, 400}, {{0, kTabs}});
    EXPECT_EQ(x_of(decimal, 5), 150);
    EXPECT_EQ(x_of(decimal, 2), 150 - width(kTabs, "123"));
}

TEST_F(LayoutTest, LineSpacing) {
    const int32_t a = ascent(kPlain), d = descent(kPlain);
    struct Case {
        int16_t spacing;
        int32_t pitch;
    } cases[] = {{TED_SINGLE_SPACING, 2 * ((a + d + 1) / 2)},
                 {0x7001, 3 * ((a + d + 1) / 2)},
                 {0x7002, 4 * ((a + d + 1) / 2)},
                 {4, a + d + 4},
                 {0, a + d}};
    for (const Case& c : cases) {
        TedHandle t = make("one\rtwo\rthree");
        EditRecord* r = ted_lock(t);
        r->spacing = c.spacing;
        r->reflow_start = TED_REFLOW_ALL;
        ted_unlock(t);
        const std::vector<LineRecord> l = lines(t);
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[1].top - l[0].top, c.pitch) << std::hex << c.spacing;
        EXPECT_EQ(l[0].baseline, l[0].top + a);
    }
}

TEST_F(LayoutTest, ASuperscriptRunRisesByHalfTheAscentOfTheRunBeforeIt) {
    TedHandle plain = make("E=mc2");
    TedHandle raised = make("E=mc2", {10, 10, 210, 400}, {{0, kPlain}, {4, kSuper}});
    const int32_t s = ascent(kPlain) / 2;
    const std::vector<LineRecord> a = lines(plain), b = lines(raised);
    EXPECT_EQ(b[0].baseline, a[0].baseline + s);
    EXPECT_EQ(runs(raised)[1].offset, s);
    EXPECT_EQ(runs(raised)[0].offset, 0);
}

// Typing and deleting lay out again only from the line of the change on: after each
// keystroke, wherever it lands, the lines and runs are those of the same text and runs
// laid out in full.
TEST_F(LayoutTest, EachKeystrokeLeavesTheLinesOfAFullLayout) {
    const std::string start = "the quick brown fox jumps over the lazy dog\rand runs away fast\r"
                              "tabs\tand more words that wrap round the right edge of the text\rend";
    TedHandle t = make(start, {10, 10, 210, 400}, {{0, kPlain}, {10, kBold}, {30, kBig}, {50, kTabs}, {70, kPlain}});
    layout(t);
    struct Key {
        int16_t at;
        int character;  // TED_KEY_BACKSPACE deletes the character before `at`
    } keys[] = {{0, 'A'},   {5, 'w'},  {5, ' '},  {44, 'x'},  {44, '\r'}, {60, 'W'},
                {60, TED_KEY_BACKSPACE}, {61, TED_KEY_BACKSPACE}, {90, '\t'}, {1, TED_KEY_BACKSPACE}};
    for (const Key& k : keys) {
        ted_select_range(t, canvas.dc, k.at, k.at);
        if (k.character == TED_KEY_BACKSPACE) ted_key_command(t, canvas.dc, TED_KEY_BACKSPACE);
        else ted_type_char(t, canvas.dc, k.character);
        const std::vector<LineRecord> typed = lines(t);
        const std::vector<StyleRun> typed_runs = runs(t);
        TedHandle fresh = make(chars(t));
        EditRecord* r = ted_lock(fresh);
        ASSERT_NE(mem_realloc(r->runs, static_cast<int32_t>(sizeof(StyleRun) * typed_runs.size()), 0), nullptr);
        r->run = static_cast<StyleRun*>(win::GlobalLock(r->runs));
        win::GlobalUnlock(r->runs);
        std::copy(typed_runs.begin(), typed_runs.end(), r->run);
        r->run_count = static_cast<int16_t>(typed_runs.size());
        r->reflow_start = TED_REFLOW_ALL;
        ted_unlock(fresh);
        const std::vector<LineRecord> full = lines(fresh);
        ASSERT_EQ(typed.size(), full.size()) << "key " << k.character << " at " << k.at;
        for (size_t i = 0; i < full.size(); ++i) {
            EXPECT_EQ(typed[i].first, full[i].first) << "line " << i << ", key " << k.character << " at " << k.at;
            EXPECT_EQ(typed[i].top, full[i].top) << "line " << i << ", key " << k.character << " at " << k.at;
            EXPECT_EQ(typed[i].left, full[i].left) << "line " << i << ", key " << k.character << " at " << k.at;
            EXPECT_EQ(typed[i].baseline, full[i].baseline) << "line " << i << ", key " << k.character << " at " << k.at;
        }
        const std::vector<StyleRun> full_runs = runs(fresh);
        ASSERT_EQ(typed_runs.size(), full_runs.size());
        for (size_t i = 0; i < full_runs.size(); ++i) EXPECT_EQ(typed_runs[i].offset, full_runs[i].offset) << i;
    }
    EXPECT_NE(chars(t), start);
}

TEST_F(LayoutTest, EveryLineOfTheLongestTextIsLaidOut) {
    // Lines of one character each, as many as the longest text holds, and the empty line
    // after its last CR: every one is laid out, below the one before.
    struct LongCase {
        const char* name;
        std::string text;
        size_t lines;
        int16_t step;  // characters a line
    };
    std::string letters;
    for (int i = 0; i < 5000; ++i) letters += "a\r";
    const LongCase cases[] = {
        {"32,766 CRs", std::string(TED_MAX_LENGTH, '\r'), static_cast<size_t>(TED_MAX_LENGTH) + 1, 1},
        {"5,000 short lines", letters + "a", 5001, 2},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        TedHandle t = make(c.text);
        const std::vector<LineRecord> l = lines(t);
        EXPECT_EQ(ted_last_error(), 0);
        ASSERT_EQ(l.size(), c.lines + 1);
        size_t wrong = 0;
        for (size_t i = 1; i < l.size(); ++i)
            wrong += l[i].top <= l[i - 1].top || (i < c.lines && l[i].first != static_cast<int32_t>(i) * c.step);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(l.back().first, static_cast<int16_t>(c.text.size()));
    }
}

TEST_F(LayoutTest, HitTestsInTheirThreeModes) {
    TedHandle t = make("abc def\rxyz", {10, 10, 210, 400});
    const std::vector<LineRecord> l = lines(t);
    const int32_t y = l[0].top + 1, y2 = l[1].top + 1;
    const int32_t a = width(kPlain, "a"), ab = width(kPlain, "ab");
    struct Case {
        int32_t x, y;
        int mode;
        int16_t answer;
    } cases[] = {
        {10 + a + 1, y, TED_HIT_EXACT, 1},        // on "b"
        {10 + ab - 2, y, TED_HIT_NEAREST, 2},     // near the right edge of "b"
        {10 + a + 1, y, TED_HIT_NEAREST, 1},      // near the left edge of "b"
        {5, y, TED_HIT_EXACT, -1},                // left of the line
        {5, y, TED_HIT_NEAREST, 0},
        {200, y, TED_HIT_EXACT, -1},              // beyond the line's last character
        {200, y, TED_HIT_NEAREST, 7},             // at its CR
        {10 + a + 1, y2, TED_HIT_GAP, 9},
        {10, 0, TED_HIT_EXACT, -1},               // above the text
        {10, 0, TED_HIT_NEAREST, 0},
        {10, 300, TED_HIT_NEAREST, 11},           // below it: the length
    };
    for (const Case& c : cases) EXPECT_EQ(hit(t, c.x, c.y, c.mode), c.answer) << c.x << ", " << c.y << " mode " << c.mode;
}

TEST_F(LayoutTest, ClickingRightOfAWrappedLineKeepsTheCaretOnThatLine) {
    const std::string word = "abcdef ";
    TedHandle t = make(word + word, {10, 10, 10 + width(kPlain, word) + 2, 400});
    const std::vector<LineRecord> l = lines(t);
    ASSERT_EQ(l.size(), 3u);
    ted_mouse_down(t, canvas.dc, 10 + width(kPlain, word) + 1, l[0].top + 1, 0, 0);
    int16_t s = 0, e = 0;
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 7);
    EditRecord* r = ted_lock(t);
    EXPECT_EQ(r->caret_at_line_end, 1);
    win::RECT c{};
    r->dc = canvas.dc;
    ted_char_to_point(r, 7, &c, 0);
    r->dc = nullptr;
    ted_unlock(t);
    EXPECT_EQ(c.top, l[0].top);
}

TEST_F(LayoutTest, GlyphsLieInTheirLineBandsAndStartWhereTheMeasurementPutsThem) {
    TedHandle t = make("Hello\rWorld", {20, 20, 300, 400});
    const std::vector<LineRecord> l = lines(t);
    EditRecord* r = ted_lock(t);
    r->draw_mode = TED_TRANSPARENT;
    ted_unlock(t);
    ted_paint(t, canvas.dc, nullptr);
    for (int line = 0; line < 2; ++line) {
        const win::RECT band{0, l[line].top, 160, l[line + 1].top};
        EXPECT_GT(canvas.count_not_white(band), 0) << line;
    }
    EXPECT_EQ(canvas.count_not_white({0, 0, 160, l[0].top}), 0);
    EXPECT_EQ(canvas.count_not_white({0, l[2].top, 160, l[2].top + 40}), 0);
    // Nothing left of the first glyph's cell or right of the last one's.
    EXPECT_EQ(canvas.count_not_white({0, 0, 20, l[2].top}), 0);
    EXPECT_EQ(canvas.count_not_white({20 + width(kPlain, "Hello") + 1, l[0].top, 160, l[1].top}), 0);
}

TEST_F(LayoutTest, TheInverseModeFlipsExactlyThePixelsAnOpaqueCopySets) {
    gfx_test::Canvas opaque(320, 120);
    TedHandle t = make("Inverse", {10, 10, 300, 100});
    layout(t);
    EditRecord* r = ted_lock(t);
    r->draw_mode = TED_OPAQUE;
    ted_unlock(t);
    ted_paint(t, opaque.dc, nullptr);
    // A grey field: inverted pixels become its complement.
    gfx_test::Canvas grey(320, 120);
    const win::RECT all{0, 0, 320, 120};
    win::HBRUSH brush = win::CreateSolidBrush(win::RGB(0x40, 0x40, 0x40));
    win::FillRect(grey.dc, &all, brush);
    win::DeleteObject(brush);
    r = ted_lock(t);
    r->draw_mode = TED_INVERSE;
    ted_unlock(t);
    ted_paint(t, grey.dc, nullptr);
    int flipped = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool set = opaque.at(x, y) == 0x000000;
            ASSERT_EQ(grey.at(x, y), set ? 0xBFBFBFu : 0x404040u) << x << ", " << y;
            flipped += set;
        }
    EXPECT_GT(flipped, 0);
}

TEST_F(LayoutTest, OpaqueModesFillTheBoundsAndModesAboveFourDrawNothing) {
    struct Case {
        int16_t mode;
        bool filled;
        bool glyphs;
    } cases[] = {{TED_OPAQUE, true, true}, {TED_TRANSPARENT, false, true}, {TED_BACKGROUND, false, true},
                 {TED_OPAQUE_DEFAULT, true, true}, {5, false, false}};
    for (const Case& c : cases) {
        gfx_test::Canvas field(320, 120);
        const win::RECT all{0, 0, 320, 120};
        win::HBRUSH brush = win::CreateSolidBrush(win::RGB(0, 0x80, 0));
        win::FillRect(field.dc, &all, brush);
        win::DeleteObject(brush);
        TedHandle t = make("Mode", {10, 10, 200, 100}, {{0, kRed}});
        EditRecord* r = ted_lock(t);
        r->draw_mode = c.mode;
        r->fill = static_cast<int32_t>(win::RGB(0, 0xFF, 0xFF));
        ted_unlock(t);
        layout(t);
        ted_paint(t, field.dc, nullptr);
        EXPECT_EQ(field.at(150, 90) == win::RGB(0, 0xFF, 0xFF), c.filled) << c.mode;
        int red = 0;
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 60; ++x) red += field.at(x, y) == win::RGB(0xFF, 0, 0);
        EXPECT_EQ(red > 0, c.glyphs && c.mode != TED_BACKGROUND) << c.mode;
        EXPECT_EQ(field.at(250, 110), win::RGB(0, 0x80, 0)) << c.mode;  // outside the bounds
    }
}

} // namespace
