// Copying and pasting styled text through the clipboard.
#include "ted_fixture.h"

#include <cstring>
#include <string>

using namespace ted_test;

namespace {

// Each test fills the clipboard itself, pastes from it, or reads back what a copy left there.
// set_clipboard replaces the whole content within one open and close, and plain reads the CF_TEXT
// block back. SetUp and TearDown both empty the clipboard, since it outlives the fixture and would
// carry one test's blocks into the next.
class Clipboard : public TextTest {
public:
    void SetUp() override {
        TextTest::SetUp();
        set_clipboard({});
    }
    void TearDown() override {
        set_clipboard({});
        TextTest::TearDown();
    }
    // Replaces what the clipboard holds: (format, bytes) pairs.
    static void set_clipboard(const std::vector<std::pair<win::UINT, std::string>>& formats) {
        ASSERT_TRUE(win::OpenClipboard(nullptr));
        win::EmptyClipboard();
        for (const auto& [format, bytes] : formats) {
            MemHandle block = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
            ASSERT_NE(block, nullptr);
            // The clipboard owns the block from here on, so it is not freed in this function.
            win::SetClipboardData(format, block);
        }
        win::CloseClipboard();
    }
    static std::string plain() {
        EXPECT_TRUE(win::OpenClipboard(nullptr));
        std::string out;
        if (auto block = static_cast<MemHandle>(win::GetClipboardData(win::CF_TEXT))) {
            // The assignment copies up to the first NUL, so the block has to hold one, and the
            // copy is made before the unlock.
            out = static_cast<const char*>(win::GlobalLock(block));
            win::GlobalUnlock(block);
        }
        win::CloseClipboard();
        return out;
    }
    static win::UINT styled() { return win::RegisterClipboardFormatA(TED_CLIPBOARD_FORMAT); }
    std::vector<TextItem> items(TedHandle t) {
        std::vector<TextItem> out;
        TextItem item{};
        // Items count from 1, and the first number without an item ends the loop.
        for (int16_t i = 1; ted_get_item(t, i, &item); ++i) out.push_back(item);
        return out;
    }
};

TEST_F(Clipboard, PlainTextEndsItsLinesWithCrLfAndPastesBackWithCr) {
    TedHandle t = make("a\rb");
    ted_select_range(t, canvas.dc, 0, 3);
    ted_copy(t);
    EXPECT_EQ(plain(), "a\r\nb");
    // The added NUL counts in size() and so gets into the block; the string's own terminator would
    // not.
    set_clipboard({{win::CF_TEXT, plain() + '\0'}});
    TedHandle u = make("");
    EXPECT_EQ(ted_paste(u), 1);
    EXPECT_EQ(chars(u), "a\rb");
}

TEST_F(Clipboard, AVeryLongPlainTextIsCutToWhatATextHolds) {
    set_clipboard({{win::CF_TEXT, std::string(40000, 'x') + '\0'}});
    TedHandle t = make("");
    EXPECT_EQ(ted_paste(t), 1);
    EXPECT_EQ(ted_get_length(t), TED_MAX_LENGTH);
}

TEST_F(Clipboard, AStyledCopyPastesBackWithItsRunsAndItems) {
    TedHandle t = make("plain bold italic", {10, 10, 210, 400}, {{0, kPlain}, {6, kBold}, {11, kItalic}});
    // The selection starts at 6, so in the copy this item moves from 6..10 to 0..4 and the italic
    // run from 11 to 5.
    const TextItem hot{6, 10, kHot, TED_ITEM_STYLE, 0};
    ted_add_item(t, &hot);
    ted_select_range(t, canvas.dc, 6, 17);
    ted_copy(t);
    TedHandle u = make("");
    EXPECT_EQ(ted_paste(u), 1);
    EXPECT_EQ(chars(u), "bold italic");
    EXPECT_EQ(style_at(u, 0), kBold);
    EXPECT_EQ(style_at(u, 6), kItalic);
    const std::vector<TextItem> got = items(u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, 0);
    EXPECT_EQ(got[0].end, 4);
    EXPECT_EQ(got[0].data, kHot);
}

TEST_F(Clipboard, AStyledBlockThatCannotBeReadGivesWayToThePlainText) {
    // The styled block is 100 bytes of filler, so the paste falls back to CF_TEXT and still
    // answers 1.
    set_clipboard({{styled(), std::string(100, '\x7F')}, {win::CF_TEXT, std::string("plain\r\n") + '\0'}});
    TedHandle t = make("");
    EXPECT_EQ(ted_paste(t), 1);
    EXPECT_EQ(chars(t), "plain\r");
}

TEST_F(Clipboard, AnEmptyClipboardKeepsTheSelection) {
    TedHandle t = make("hello");
    ted_select_range(t, canvas.dc, 1, 3);
    EXPECT_EQ(ted_paste(t), 0);
    EXPECT_EQ(chars(t), "hello");
    int16_t s = 0, e = 0;
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 3);
}

TEST_F(Clipboard, AnEmptySelectionCopiesNothing) {
    // Text put there beforehand shows that the copy leaves the clipboard as it was, rather than
    // emptying it.
    set_clipboard({{win::CF_TEXT, std::string("kept") + '\0'}});
    TedHandle t = make("hello");
    ted_select_range(t, canvas.dc, 2, 2);
    ted_copy(t);
    EXPECT_EQ(plain(), "kept");
}

} // namespace
