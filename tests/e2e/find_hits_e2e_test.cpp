// Find's hits, end to end on builder-made pages: the page gone to from the Find window shows
// the words found highlighted and a Navigate move takes the highlighting away; the window
// with the hits' context lists each page with its snippet where the root's rectangle puts
// it; the search rows (FindText, PageFoundID, PageFoundTitle, GetTextContaining) leave
// their answers in the user records file; a whole-word pattern with wildcards finds pages
// whose texts carry word signatures as it finds those without.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace e2e;

namespace {

constexpr uint32_t kHighlight = 0x00FF00;

// A page of the Book: a display of the words, and whatever follows it.
std::string hits_page(int n, const std::string& words, const std::string& after = "") {
    const std::string k = std::to_string(n);
    return R"({"type": "map", "title": "Page )" + k + R"(", "children": [
        {"type": "display", "title": "D)" + k + R"(", "graphics": {"elements": [
            {"text": {"rect": [40, 40, 600, 80], "text": ")" + words + R"("}}]}})" + after + "]}";
}

// Page 3 waits a second, then a Navigate icon moves on to page 4.
std::string hits_book(const std::string& root_options, const std::string& find_options, const std::string& before = "") {
    const std::string next = R"(, {"type": "wait", "title": "Pause", "options": {"time": "1"}},
        {"type": "navigate", "title": "On", "options": {"kind": "next"}})";
    return R"({"variables": [{"name": "Found", "value": 0}, {"name": "FirstPage", "value": 0},
        {"name": "SamePage", "value": 0}, {"name": "Titles", "value": ""}, {"name": "Around", "value": ""},
        {"name": "Empty", "value": 0}, {"name": "Other", "value": 0}, {"name": "Icons", "value": 0},
        {"name": "NoPage", "value": 0}, {"name": "IconTitles", "value": ""}],
      "root": {"type": "map", "options": {)" + root_options + R"(},
        "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}], "children": [)" + stage_display + before + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"zebra\"",
                    "find_at_once": true, "find_what": "text")" + find_options + R"(}}],
         "children": [)" + hits_page(1, "A horse in a field") + "," + hits_page(2, "A cow by the road") + "," +
           hits_page(3, "A zebra at the zoo, a ZEBRA in a book", next) + "," +
           hits_page(4, "Far away on the plains a zebra runs with its herd") + R"(]}]}})";
}

// Stage points of the colour inside the rect.
int count_of(const Shot& s, int l, int t, int r, int b, uint32_t color) {
    int n = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) n += s.at(x, y) == color;
    return n;
}

TEST(FindHitsEndToEnd, ThePageGoneToShowsTheWordsFoundUntilANavigateIconMovesOn) {
    const std::string dir = temp_dir("e2e-find-hits");
    const std::string piece =
        make_piece(dir + "/intro.qpp", hits_book(R"("find_highlight": true, "find_window_rect": [300, 200, 630, 470])", ""));
    // The first entry (Page 3) is chosen with the keyboard and gone to; a second later page
    // 3's Navigate icon moves on to page 4.
    const std::string script = "wait 500\nscreenshot\nkey Tab\nwait 50\nkey Down\nwait 50\nkey Tab\nwait 50\nkey Tab\n"
                               "wait 50\nkey Enter\nwait 300\nscreenshot\nwait 1500\nscreenshot\nquit\n";
    const std::vector<Shot> shots = run_stage_script(dir, piece, script, 3);
    ASSERT_EQ(shots.size(), 3u);
    // The window opened at the root's rectangle, clear of the page's text.
    EXPECT_EQ(shots[0].at(295, 195), kStage);
    EXPECT_NE(shots[0].at(310, 210), kStage);
    EXPECT_EQ(count_of(shots[0], 0, 0, 300, 200, kHighlight), 0);
    // Page 3: both words, "zebra" and "ZEBRA", stand on the highlight colour.
    const int on_page3 = count_of(shots[1], 40, 40, 300, 80, kHighlight);
    EXPECT_GT(on_page3, 200);
    EXPECT_GT(count_of(shots[1], 40, 40, 120, 80, kHighlight), 50);
    EXPECT_GT(count_of(shots[1], 120, 40, 300, 80, kHighlight), 50);
    // Page 4 holds the word too, but the move took the highlighting away.
    EXPECT_GT(count_of(shots[2], 40, 40, 300, 80, 0x000000), 100);
    EXPECT_EQ(count_of(shots[2], 0, 0, 300, 200, kHighlight), 0);
}

TEST(FindHitsEndToEnd, TheContextWindowListsEachPageWithItsSnippet) {
    const std::string dir = temp_dir("e2e-find-context");
    const std::string piece = make_piece(
        dir + "/intro.qpp", hits_book(R"("find_context_window_rect": [20, 150, 620, 420], "find_texts": {"find_title": "Look up",
                                  "go_button": "Open the page found"})",
                                 R"(, "find_context": true)"));
    const std::vector<Shot> shots = run_stage_script(dir, piece, "wait 500\nscreenshot\nquit\n", 1);
    ASSERT_EQ(shots.size(), 1u);
    const Shot& s = shots[0];
    EXPECT_EQ(s.at(15, 145), kStage);
    EXPECT_NE(s.at(30, 160), kStage);
    EXPECT_NE(s.at(610, 410), kStage);
    // Each of the two entries, one under the other, shows its snippet after the page's
    // title (black text in the list beyond the title's width).
    EXPECT_GT(count_of(s, 80, 240, 380, 257, 0x000000), 100);
    EXPECT_GT(count_of(s, 80, 258, 380, 276, 0x000000), 100);
}

TEST(FindHitsEndToEnd, TheSearchRowsAnswerFromTheResults) {
    const std::string dir = temp_dir("e2e-find-rows");
    // A calculation with the keyword "zebra", outside the Book, searches before it.
    const std::string calc = R"j(, {"type": "calc", "title": "Ask", "keywords": ["zebra"], "calc": [
        "Found := FindText(\"zebra\", 0, 2, 1, 1)",
        "FirstPage := PageFoundID(1)",
        "SamePage := FirstPage = IconID@\"Page 3\"",
        "Titles := PageFoundTitle(1, 3)",
        "Around := GetTextContaining(2, 2, 12)",
        "Empty := FindText(\"\", 0)",
        "Other := FindText(\"zebra\", IconID@\"D1\")",
        "Icons := FindText(\"zebra\", 0, 2, 0)",
        "NoPage := PageFoundID(1)",
        "IconTitles := PageFoundTitle(1, 3)"]})j";
    const std::string piece = make_piece(dir + "/intro.qpp", hits_book("", "", calc));
    RunResult r = run_script(dir, "wait 300\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> v = user_values(dir + "/drive_c", 10);
    ASSERT_EQ(v.size(), 10u);
    // As pages: the calculation has no page and is dropped; pages 3 and 4 stay.
    EXPECT_EQ(v[0], "2");
    EXPECT_NE(v[1], "0");
    EXPECT_EQ(v[2], "1");
    EXPECT_EQ(v[3], "Page 3\rPage 4\r");
    EXPECT_EQ(v[4], "plains a zebra runs");
    EXPECT_EQ(v[5], "1");
    EXPECT_EQ(v[6], "0");
    // As icons: the calculation's keyword first, without a page, then the two displays.
    EXPECT_EQ(v[7], "3");
    EXPECT_EQ(v[8], "0");
    EXPECT_EQ(v[9], "Page 3\rPage 4\r");
}


// Page 1's display carries a word signature of its words, page 2's none, page 3's one of
// other words: the pattern finds "garden" on the first two pages, the word itself only
// where a signature does not rule it out.
TEST(FindRows, AWholeWordPatternFindsThePagesWithAndWithoutSignatures) {
    const std::string dir = temp_dir("e2e-find-wildcard");
    auto hits_page = [](int n, const char* words, const char* signature) {
        const std::string k = std::to_string(n);
        return R"({"type": "map", "title": "Page )" + k + R"(", "children": [{"type": "display", "title": "D)" + k +
               R"(", "graphics": {"elements": [{"text": {"rect": [40, 40, 600, 80], "text": ")" + words + R"("}}]})" +
               signature + "}]}";
    };
    const std::string piece = make_piece(dir + "/intro.qpp", R"j({"variables": [{"name": "Pattern", "value": 0},
        {"name": "PatternPages", "value": ""}, {"name": "Word", "value": 0}, {"name": "WordPages", "value": ""}],
      "root": {"type": "map", "selectors": [{"selector": "0x02000308", "value": 1}], "children": [
        {"type": "calc", "title": "Ask", "calc": [
          "Pattern := FindText(\"ga?den\", 0, 0, 1, 0, 1)", "PatternPages := PageFoundTitle(1, 3)",
          "Word := FindText(\"garden\", 0, 0, 1, 0, 1)", "WordPages := PageFoundTitle(1, 3)"]},
        {"type": "framework", "title": "Book", "children": [)j" +
                                                                 hits_page(1, "A garden of roses", R"(, "signature": "plain")") + "," +
                                                                 hits_page(2, "The garden gate", "") + "," +
                                                                 hits_page(3, "A garden path", R"(, "signature": {"form": "compressed", "words": "field"})") +
                                                                 R"(]}]}})");
    RunResult r = run_script(dir, "wait 300\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 4),
              (std::vector<std::string>{"3", "Page 1\rPage 2\rPage 3\r", "2", "Page 1\rPage 2\r"}));
}

} // namespace
