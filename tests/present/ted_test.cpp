// The styled text editor: the styles that typed characters take, the pointer hidden while
// typing, the length limit, runs merging after a delete, the editing keys, word selection with the mouse, the
// highlight, and the style of a selection.
#include "ted_fixture.h"

#include <string>

using namespace ted_test;

namespace {

class EditorTest : public TextTest {};

void caret(TedHandle t, win::HDC dc, int16_t at) { ted_select_range(t, dc, at, at); }

TEST_F(EditorTest, TypedCharactersTakeTheStyleOfTheTextTheyJoin) {
    // At the end of a bold word the typing continues in bold; at the start of a paragraph
    // it takes the style of the paragraph's first character.
    TedHandle t = make("bold plain\ritalic", {10, 10, 400, 400}, {{0, kBold}, {4, kPlain}, {11, kItalic}});
    caret(t, canvas.dc, 4);
    ASSERT_EQ(ted_type_char(t, canvas.dc, 'X'), 1);
    EXPECT_EQ(chars(t), "boldX plain\ritalic");
    EXPECT_EQ(style_at(t, 4), kBold);
    EXPECT_EQ(style_at(t, 5), kPlain);
    caret(t, canvas.dc, 12);
    ASSERT_EQ(ted_type_char(t, canvas.dc, 'Y'), 1);
    EXPECT_EQ(style_at(t, 12), kItalic);
    EXPECT_EQ(style_at(t, 11), kPlain);
    // Control characters other than TAB and CR, and DEL, are refused.
    for (int c : {1, 8, 27, 127}) EXPECT_EQ(ted_type_char(t, canvas.dc, c), 0) << c;
    EXPECT_EQ(ted_type_char(t, canvas.dc, '\t'), 1);
}

TEST_F(EditorTest, ThePointerHidesWhileTheUserTypesOrMovesWithKeys) {
    TedHandle t = make("some text");
    win::HCURSOR arrow = win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_ARROW));
    struct Case {
        int32_t key;  // 0: type a character
        bool hides;
    } cases[] = {{0, true}, {TED_KEY_LEFT, true}, {TED_KEY_DELETE, true}, {TED_KEY_NAMED | 0x70, false}};
    for (const Case& c : cases) {
        win::SetCursor(arrow);
        if (c.key) ted_key_command(t, canvas.dc, c.key);
        else ted_type_char(t, canvas.dc, 'x');
        EXPECT_EQ(win::GetCursor() == nullptr, c.hides) << c.key;
    }
    win::SetCursor(arrow);
    EXPECT_EQ(ted_type_char(t, canvas.dc, 1), 0);
    EXPECT_EQ(win::GetCursor(), arrow) << "a refused character leaves the pointer";
}

TEST_F(EditorTest, InsertionStopsAtTheLengthLimit) {
    TedHandle t = make(std::string(32760, 'a'));
    caret(t, canvas.dc, 32760);
    ted_insert(t, "0123456789", 10);
    EXPECT_EQ(ted_get_length(t), TED_MAX_LENGTH);
    EXPECT_EQ(chars(t).substr(32760), "012345");
}

TEST_F(EditorTest, DeletingTheTextBetweenTwoEqualRunsLeavesOneRun) {
    TedHandle t = make("aaBBcc", {10, 10, 400, 400}, {{0, kPlain}, {2, kBold}, {4, kPlain}});
    ted_select_range(t, canvas.dc, 2, 4);
    ted_delete_selection(t);
    ASSERT_EQ(chars(t), "aacc");
    const std::vector<StyleRun> r = runs(t);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 0);
    EXPECT_EQ(r[0].style, kPlain);
}

TEST_F(EditorTest, TheEditingKeys) {
    TedHandle t = make("one two three");
    caret(t, canvas.dc, 3);
    int16_t s = 0, e = 0;
    // Shift+Right selects one character; Shift+Left returns to the caret.
    EXPECT_EQ(ted_key_command(t, canvas.dc, TED_KEY_RIGHT | TED_KEY_SHIFT), 0);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(e, 4);
    ted_key_command(t, canvas.dc, TED_KEY_LEFT | TED_KEY_SHIFT);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(e, 3);
    // Ctrl+End puts the caret after the last character.
    ted_key_command(t, canvas.dc, TED_KEY_END | TED_KEY_CTRL);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 13);
    EXPECT_EQ(e, 13);
    // Delete at the end and Backspace at 0 change nothing.
    EXPECT_EQ(ted_key_command(t, canvas.dc, TED_KEY_DELETE), 0);
    caret(t, canvas.dc, 0);
    EXPECT_EQ(ted_key_command(t, canvas.dc, TED_KEY_BACKSPACE), 0);
    EXPECT_EQ(chars(t), "one two three");
    // Delete removes the character after the caret, Backspace the one before it.
    EXPECT_EQ(ted_key_command(t, canvas.dc, TED_KEY_DELETE), 1);
    EXPECT_EQ(chars(t), "ne two three");
    caret(t, canvas.dc, 2);
    EXPECT_EQ(ted_key_command(t, canvas.dc, TED_KEY_BACKSPACE), 1);
    EXPECT_EQ(chars(t), "n two three");
    // Home goes to the line's start; a printable key is not an editing key.
    ted_key_command(t, canvas.dc, TED_KEY_HOME);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ted_key_command(t, canvas.dc, 'a'), 0);
}

TEST_F(EditorTest, UpAndDownKeepTheColumnOverWrappedLines) {
    // Three lines of the same words: Down from a column lands in the same column of the
    // next line, and stops on the last line; Up stops on the first.
    const std::string word = "abcdef ";
    const int32_t w = width(kPlain, word);
    TedHandle t = make(word + word + word, {10, 10, 10 + w + 2, 400});
    const std::vector<LineRecord> l = lines(t);
    ASSERT_EQ(l.size(), 4u);  // three lines and the ending record
    int16_t s = 0, e = 0;
    caret(t, canvas.dc, 2);
    ted_key_command(t, canvas.dc, TED_KEY_DOWN);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 9);
    ted_key_command(t, canvas.dc, TED_KEY_DOWN);
    ted_key_command(t, canvas.dc, TED_KEY_DOWN);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 16);
    ted_key_command(t, canvas.dc, TED_KEY_UP);
    ted_key_command(t, canvas.dc, TED_KEY_UP);
    ted_key_command(t, canvas.dc, TED_KEY_UP);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 2);
}

TEST_F(EditorTest, ADoubleClickSelectsTheWordAndExtendingGrowsByWords) {
    TedHandle t = make("alpha beta gamma");
    const std::vector<LineRecord> l = lines(t);
    const int32_t y = l[0].top + 2;
    const int32_t x_in_beta = l[0].left + width(kPlain, "alpha be");
    ted_mouse_down(t, canvas.dc, x_in_beta, y, 0, 1);
    int16_t s = 0, e = 0;
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 10);
    // Shift-extending to the middle of "gamma" reaches the end of that word.
    ted_mouse_down(t, canvas.dc, l[0].left + width(kPlain, "alpha beta ga"), y, 1, 1);
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 16);
}

TEST_F(EditorTest, AHighlightOverThreeLinesInvertsEveryPixelOnce) {
    const std::string word = "abcdef ";
    const int32_t w = width(kPlain, word);
    const win::RECT bounds{10, 10, 10 + w + 2, 400};
    TedHandle t = make(word + word + word + word, bounds);
    const std::vector<LineRecord> l = lines(t);
    ASSERT_GE(l.size(), 4u);
    // From inside the first line to inside the third.
    const int16_t from = 3, to = 16;
    ted_invert_range(t, canvas.dc, from, to);
    const int32_t x1 = l[0].left + width(kPlain, "abc"), x2 = l[2].left + width(kPlain, "ab");
    const win::RECT expected[] = {{x1, l[0].top, bounds.right, l[1].top},
                                  {bounds.left, l[1].top, bounds.right, l[2].top},
                                  {bounds.left, l[2].top, x2, l[3].top}};
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            bool inside = false;
            for (const win::RECT& r : expected) inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            ASSERT_EQ(canvas.at(x, y), inside ? 0x000000u : 0xFFFFFFu) << x << ", " << y;
        }
}

TEST_F(EditorTest, TheSelectionStyleLeavesOutWhatDiffersBetweenRuns) {
    TedHandle t = make("redblue", {10, 10, 400, 400}, {{0, kRed}, {3, kBlue}});
    ted_select_range(t, canvas.dc, 0, 7);
    SelectionStyleInfo info{};
    EXPECT_EQ(ted_get_selection_style(t, &info, nullptr, nullptr), TED_SELECTION_ATTRIBUTES & ~TXT_COLOR);
    EXPECT_STREQ(info.font, "Arial");
    EXPECT_EQ(info.size, 12);
    EXPECT_EQ(info.color, static_cast<int32_t>(win::RGB(255, 0, 0)));
    // Inside one run everything is the same; a caret answers the whole mask.
    ted_select_range(t, canvas.dc, 4, 6);
    EXPECT_EQ(ted_get_selection_style(t, &info, nullptr, nullptr), TED_SELECTION_ATTRIBUTES);
    EXPECT_EQ(info.color, static_cast<int32_t>(win::RGB(0, 0, 255)));
    caret(t, canvas.dc, 2);
    EXPECT_EQ(ted_get_selection_style(t, nullptr, nullptr, nullptr), TED_SELECTION_ATTRIBUTES);
}

TEST_F(EditorTest, ReplacingARangeByNothingLeavesOneHiddenCharacterInItsOwnRun) {
    // The run is split at the range's ends, so that only the range is hidden.
    TedHandle t = make("Score: 10 points");
    TextItem place{7, 9, 2000, TED_ITEM_EMBEDDED, 0};
    ASSERT_EQ(ted_add_item(t, &place), 1);
    ted_replace_range(t, "", 7, 9);
    EXPECT_EQ(chars(t), "Score: { points");
    const std::vector<StyleRun> r = runs(t);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].first, 7);
    EXPECT_EQ(r[1].flags & TED_RUN_HIDDEN, TED_RUN_HIDDEN);
    EXPECT_EQ(r[0].flags & TED_RUN_HIDDEN, 0);
    EXPECT_EQ(r[2].first, 8);
    EXPECT_EQ(r[2].flags & TED_RUN_HIDDEN, 0);
    TextItem got{};
    ASSERT_EQ(ted_get_item(t, 1, &got), 1);
    EXPECT_EQ(got.start, 7);
    EXPECT_EQ(got.end, 8);
    // The hidden character is neither measured nor drawn.
    EditRecord* rec = ted_lock(t);
    EXPECT_EQ(ted_text_width(rec, 0, 15), width(kPlain, "Score: ") + width(kPlain, " points"));
    ted_unlock(t);
    // A value shown again clears the flag.
    ted_replace_range(t, "42", 7, 8);
    EXPECT_EQ(chars(t), "Score: 42 points");
    EXPECT_EQ(runs(t)[1].flags & TED_RUN_HIDDEN, 0);
}

} // namespace
