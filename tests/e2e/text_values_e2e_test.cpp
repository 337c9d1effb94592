// Scrolling texts and embedded values end to end: builder-made displays run headless,
// driven by scripted clicks and keys, and compared on their screenshots.
#include "e2e_support.h"
#include "stage_shot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_support;
using namespace e2e;

namespace {

const char* styles = R"("styles": {"default": 2, "list": [{"number": 1, "font": "Arial", "size": 12},
    {"number": 2, "font": "Arial", "size": 12}, {"number": 3, "font": "Arial", "size": 12, "number_format": 2178}]})";

// Runs the piece (made once) with the script; its `screenshot` lines take the shots.
std::vector<Shot> run(const std::string& dir, const std::string& piece_json, const std::string& script, int count) {
    const std::string piece = dir + "/piece.qpp";
    if (!std::filesystem::exists(piece)) make_piece(piece, piece_json);
    return run_stage_script(dir, piece, script, count);
}

std::string values_piece(const std::string& icons, const std::string& variables = "") {
    return R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" +
           std::string(stage_display) + ", " + icons + "]}, " + variables + styles + "}";
}

// The vertical shift (1 to the frame's height) by which the rows of `before` inside the
// rect reappear in `after`, or 0 when none fits.
int shift_between(const Shot& before, const Shot& after, int l, int t, int r, int b) {
    for (int k = 1; k < b - t; ++k) {
        bool same = true;
        for (int y = t; y + k < b && same; ++y)
            for (int x = l; x < r && same; ++x) same = after.at(x, y) == before.at(x, y + k);
        if (same) return k;
    }
    return 0;
}

// A scrolling text of the lines (JSON-escaped) in the frame [40, 40, 240, 140], its bar
// right of it with the down arrow at the bottom: shots before and after four clicks on
// that arrow, or none when the stage is not found.
std::vector<Shot> scrolled_down(const std::string& dir, const std::string& lines) {
    const std::string icons = R"({"type": "display", "title": "Box", "graphics": {"elements": [{"text": {"rect": [40, 40, 240, 140],
        "text": ")" + lines + R"(", "draw_mode": 0, "border": 2, "scroll": {"bar": true, "scrolling": true}}}]}}, )" +
                              std::string(key_wait);
    const std::string piece = values_piece(icons);
    std::vector<Shot> first = run(dir, piece, "wait 500\nscreenshot\nquit", 1);
    if (first.size() != 1 || first[0].x < 0) return {};
    const int x = first[0].x + 248, y = first[0].y + 133;
    std::string clicks;
    for (int i = 0; i < 4; ++i) clicks += "click " + std::to_string(x) + " " + std::to_string(y) + "\nwait 100\n";
    // The pointer is moved off the stage before the screenshot, which shows it.
    std::vector<Shot> s = run(dir, piece, "wait 500\nscreenshot\n" + clicks + "move 0 0\nwait 300\nscreenshot\nquit", 2);
    if (s.size() != 2 || s[0].x < 0 || s[1].x < 0) return {};
    return s;
}

TEST(TextValuesEndToEnd, ClicksOnAScrollingTextsDownArrowBringLaterLinesIntoItsFrame) {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "Line " + std::to_string(i) + (i < 30 ? "\\n" : "");
    const std::vector<Shot> s = scrolled_down(temp_dir("e2e-text-scroll"), lines);
    ASSERT_EQ(s.size(), 2u);
    // The bar and the frame are drawn; nothing of the text lies below the frame.
    EXPECT_GT(s[0].count_other(241, 40, 256, 140, kStage), 200);
    EXPECT_EQ(s[0].count_other(30, 143, 300, 300, kStage), 0);
    // The lines moved up inside the frame, later ones came in, and nothing moved outside it.
    const int k = shift_between(s[0], s[1], 40, 40, 240, 140);
    // Each click moves 12 pixels, then on to the end of the line at the frame's bottom.
    EXPECT_GE(k, 4 * 12);
    EXPECT_LE(k, 4 * (12 + 24)) << "a click goes on at most a line (under 24 pixels in Arial 12)";
    EXPECT_EQ(s[1].count_other(30, 143, 300, 300, kStage), 0);
    EXPECT_EQ(s[1].count_other(300, 0, 640, 480, kStage), 0);
}

TEST(TextValuesEndToEnd, AScrollingTextOfThousandsOfOneCharacterLinesShowsAndScrolls) {
    // Texts of 4671 and 4672 one-character lines, around where a line table of 64 KB
    // would end.
    for (const int count : {4671, 4672}) {
        SCOPED_TRACE(count);
        std::string lines;
        for (int i = 1; i <= count; ++i) lines += std::string(1, static_cast<char>('a' + i % 26)) + (i < count ? "\\n" : "");
        const std::vector<Shot> s = scrolled_down(temp_dir("e2e-text-long-" + std::to_string(count)), lines);
        ASSERT_EQ(s.size(), 2u);
        // The first lines are drawn in the frame, in black on white.
        int ink = 0;
        for (int yy = 42; yy < 138; ++yy)
            for (int xx = 42; xx < 238; ++xx) ink += s[0].at(xx, yy) == 0;
        EXPECT_GT(ink, 30);
        // The down arrow moves them up and brings later ones in.
        EXPECT_GE(shift_between(s[0], s[1], 40, 40, 240, 140), 4 * 12);
    }
}

TEST(TextValuesEndToEnd, AnEmbeddedScoreShowsWhatCalculationsSetInItsStylesFormat) {
    const std::string dir = temp_dir("e2e-text-score");
    const std::string value = R"({"type": "display", "title": "Score", "graphics": {"elements": [{"text": {"rect": [40, 40, 300, 80],
        "text": ["Score: ", {"expr": "Score", "number": 2000}], "runs": [{"at": 0, "style": 3}], "draw_mode": 0}}]}})";
    // The same text written out, to compare the pixels with.
    auto literal = [](int number, const std::string& shown) {
        return R"({"type": "display", "number": )" + std::to_string(number) +
               R"(, "title": "Literal", "graphics": {"elements": [{"text": {"rect": [40, 100, 300, 140],
            "text": ")" + shown + R"(", "runs": [{"at": 0, "style": 3}], "draw_mode": 0}}]}})";
    };
    const std::string icons = R"({"type": "calc", "title": "Set", "calc": "Score := 12.5"}, )" + value + ", " +
                              literal(40, "Score: 12.50") + ", " + key_wait +
                              R"(, {"type": "calc", "title": "Raise", "calc": "Score := 99"}, {"type": "erase", "title": "Clear", "group": [{"tag": 11, "u16": [40, 0]}]}, )" +
                              literal(41, "Score: 99.00") + ", " + key_wait;
    std::vector<Shot> s = run(dir, values_piece(icons, R"("variables": [{"name": "Score", "value": 0}], )"),
                              "wait 500\nscreenshot\nkey space\nwait 500\nscreenshot\nquit", 2);
    ASSERT_EQ(s.size(), 2u);
    for (const Shot& shot : s) {
        if (shot.x < 0) return;
        int differ = 0, ink = 0;
        for (int yy = 40; yy < 80; ++yy)
            for (int xx = 40; xx < 300; ++xx) {
                differ += shot.at(xx, yy) != shot.at(xx, yy + 60);
                ink += shot.at(xx, yy) == 0;
            }
        EXPECT_EQ(differ, 0) << "the value shows as its literal text";
        EXPECT_GT(ink, 50);
    }
    EXPECT_GT(s[0].count_other(40, 40, 300, 80, kStage), 0);
    int changed = 0;
    for (int yy = 40; yy < 80; ++yy)
        for (int xx = 40; xx < 300; ++xx) changed += s[0].at(xx, yy) != s[1].at(xx, yy);
    EXPECT_GT(changed, 20) << "the value changed";
}

TEST(TextValuesEndToEnd, ALinkedDisplayShowsItsLibraryIconsValuesWithItsOwnIconAsContext) {
    const std::string dir = temp_dir("e2e-text-library");
    // The expression is the library icon's; Movable speaks of the icon being shown, the
    // piece's linked display, which a calculation made movable (the library icon is not).
    make_piece(dir + "/art.qpl", R"({"kind": "library", "root": {"type": "map", "title": "Lib"}, "icons": [
        {"type": "display", "number": 7, "title": "Shared", "graphics": {"elements": [{"text": {"rect": [40, 40, 300, 80],
         "text": ["Movable: ", {"expr": "Movable", "number": 2000}], "draw_mode": 0}}]}}]})");
    const std::string icons =
        R"({"type": "calc", "title": "Set", "calc": "Movable@\"Linked\" := TRUE"},
        {"type": "display", "title": "Linked", "link": {"library": "art", "node": 7, "name": "Shared"}},
        {"type": "display", "title": "Literal", "graphics": {"elements": [{"text": {"rect": [40, 100, 300, 140],
         "text": "Movable: 1", "draw_mode": 0}}]}}, )" +
        std::string(key_wait);
    std::vector<Shot> s = run(dir, values_piece(icons, R"("libraries": [{"name": "art", "file": ")" + dir + R"(/art.qpl"}], )"),
                              "wait 500\nscreenshot\nquit", 1);
    ASSERT_EQ(s.size(), 1u);
    if (s[0].x < 0) return;
    int differ = 0, ink = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 300; ++x) {
            differ += s[0].at(x, y) != s[0].at(x, y + 60);
            ink += s[0].at(x, y) == 0;
        }
    EXPECT_EQ(differ, 0) << "the library icon's expression, evaluated for the linked display";
    EXPECT_GT(ink, 50);
}

TEST(TextValuesEndToEnd, AShownDisplayGrowsWithItsValueAndShrinksBack) {
    const std::string dir = temp_dir("e2e-text-grow");
    // A one-line text 160 pixels wide, drawn transparently: a long value wraps it onto
    // lines below the display's first bounds.
    const std::string icons =
        R"({"type": "display", "title": "Name", "graphics": {"elements": [{"text": {"rect": [40, 40, 200, 60],
        "text": ["Hello ", {"expr": "Name", "number": 2000}], "draw_mode": 1}}]}}, )" + std::string(key_wait) +
        R"(, {"type": "calc", "title": "Long", "calc": "Name := \"a value long enough to wrap over several lines\""}, )" +
        key_wait + R"(, {"type": "calc", "title": "Short", "calc": "Name := \"Bo\""}, )" + key_wait;
    std::vector<Shot> s = run(dir, values_piece(icons, R"("variables": [{"name": "Name", "value": "Ann"}], )"),
                              "wait 500\nscreenshot\nkey space\nwait 500\nscreenshot\nkey space\nwait 500\n"
                              "screenshot\nquit",
                              3);
    ASSERT_EQ(s.size(), 3u);
    for (const Shot& shot : s)
        if (shot.x < 0) return;
    for (int i : {0, 1, 2}) {
        EXPECT_GT(s[i].count_other(40, 40, 200, 60, kStage), 30) << "shot " << i + 1 << ": the first line";
        EXPECT_EQ(s[i].count_other(200, 30, 640, 480, kStage), 0) << "shot " << i + 1 << ": nothing right of the text";
    }
    EXPECT_EQ(s[0].count_other(30, 62, 200, 480, kStage), 0) << "one line at first";
    EXPECT_GT(s[1].count_other(40, 62, 200, 82, kStage), 30) << "the long value's second line is drawn";
    EXPECT_GT(s[1].count_other(40, 82, 200, 120, kStage), 30) << "and its third";
    EXPECT_EQ(s[2].count_other(30, 62, 200, 480, kStage), 0) << "the lines below are erased with the short value";
}

} // namespace

TEST(TextValuesEndToEnd, AScrollingTextOfFiveThousandLinesScrollsToItsLastLine) {
    // 4,995 lines of a narrow letter, then five wide ones: with the scroll bar's thumb
    // dragged to the bottom of the bar, the frame shows the wide lines at its bottom.
    std::string lines;
    for (int i = 1; i <= 4995; ++i) lines += "i\\n";
    for (int i = 0; i < 5; ++i) lines += std::string(12, 'W') + (i < 4 ? "\\n" : "");
    const std::string dir = temp_dir("e2e-text-long");
    const std::string icons = R"({"type": "display", "title": "Box", "graphics": {"elements": [{"text": {"rect": [40, 40, 240, 140],
        "text": ")" + lines + R"(", "draw_mode": 0, "border": 2, "scroll": {"bar": true, "scrolling": true}}}]}}, )" +
                              std::string(key_wait);
    const std::string piece = values_piece(icons);
    std::vector<Shot> first = run(dir, piece, "wait 500\nscreenshot\nquit", 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_GE(first[0].x, 0);
    const int x = first[0].x + 248, y = first[0].y;
    const std::string drag = "drag " + std::to_string(x) + " " + std::to_string(y + 58) + " " + std::to_string(x) + " " +
                             std::to_string(y + 400) + "\nmove 0 0\nwait 300\n";
    const std::vector<Shot> s = run(dir, piece, "wait 500\n" + drag + "screenshot\nquit", 1);
    ASSERT_EQ(s.size(), 1u);
    // Nothing wide shows before the drag; after it the right half of the frame holds the
    // wide lines, in its lower part, and nothing of them lies outside the frame.
    constexpr uint32_t kFill = 0xFFFFFF;
    EXPECT_EQ(first[0].count_other(100, 42, 238, 138, kFill), 0);
    EXPECT_GT(s[0].count_other(100, 80, 238, 138, kFill), 5 * 40);
    EXPECT_EQ(s[0].count_other(30, 143, 300, 300, kStage), 0);
}
