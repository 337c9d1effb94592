// Message templates, the message dialog and the texts of result codes.
#include "base/syserr.h"
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "present/dlg.h"
#include "present/wnd.h"
#include "present/msg.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win;

namespace {

// A template's bytes: the icon kind, three labels, the text and the sub-strings.
std::vector<uint8_t> template_bytes(int icon, std::vector<std::string> strings) {
    // The header takes two bytes, the icon kind and a zero, so the first label starts at offset 2.
    std::vector<uint8_t> b{static_cast<uint8_t>(icon), 0};
    for (const std::string& s : strings) {
        b.insert(b.end(), s.begin(), s.end());
        // Empty strings get their zero too. An unused label therefore still takes one byte, and
        // the strings after it keep their places.
        b.push_back(0);
    }
    return b;
}

// Runs a whole template through parsing and formatting, as the text tests need both. The strings
// must start with the three labels, then the text, then the sub-strings. A failed parse is
// reported with EXPECT_TRUE because gtest allows ASSERT only in functions that return void.
std::string format(const std::vector<std::string>& strings, std::vector<AprintfArg> args) {
    std::vector<uint8_t> bytes = template_bytes(2, strings);
    MsgTemplate t;
    EXPECT_TRUE(msg_parse_template(bytes.data(), static_cast<uint32_t>(bytes.size()), &t));
    return msg_format_text(t, args.data(), static_cast<int>(args.size()));
}

// The text and the sub-strings picked by "%m" share one list of arguments. The numbers for "%m"
// are used up first, in the order of the expansion, and printf gets what is left. In the row
// "nested", 1 picks "outer [%m] %d", the "%m" in it takes 2 and picks "inner %s", and then "txt"
// and 42 fill the "%s" and the "%d". A missing argument, a number without a sub-string, zero or a
// text in place of a number expands to nothing.
TEST(MsgText, SubStringsAreTakenInTheOrderTheExpansionMeetsThem) {
    const std::vector<std::string> labels{"OK", "", ""};
    struct Case {
        const char* name;
        std::vector<std::string> strings;  // text, then sub-strings
        std::vector<AprintfArg> args;
        const char* expected;
    } cases[] = {
        {"plain", {"Nothing to expand, %d left.", "unused"}, {7}, "Nothing to expand, 7 left."},
        {"one sub-string", {"%m", "first %s", "second %s"}, {2, "x"}, "second x"},
        {"two markers", {"%m / %m", "one", "two", "three"}, {3, 1}, "three / one"},
        // "%m" inside a sub-string takes the argument after the one that chose it.
        {"nested", {"<%m>", "outer [%m] %d", "inner %s"}, {1, 2, "txt", 42}, "<outer [inner txt] 42>"},
        {"printf after the numbers", {"%m: %s (%d)", "File \"%s\""}, {1, "a.qpp", "gone", 2},
         "File \"a.qpp\": gone (2)"},
        {"missing argument", {"[%m]", "never"}, {}, "[]"},
        {"no such sub-string", {"[%m]", "only one"}, {5}, "[]"},
        {"zero is no sub-string", {"[%m]", "one"}, {0}, "[]"},
        {"a text where a number belongs", {"[%m]", "one"}, {"1"}, "[]"},
        {"percent m at the end", {"ends with %", "x"}, {}, "ends with %"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The labels are copied afresh for each row, or the strings of earlier rows would pile up
        // and shift the numbering.
        std::vector<std::string> strings = labels;
        strings.insert(strings.end(), c.strings.begin(), c.strings.end());
        EXPECT_EQ(format(strings, c.args), c.expected);
    }
}

// The limit holds at two stages: one sub-string of 400 characters is cut during expansion, and two
// arguments of 200 characters are cut after formatting, leaving 200 + 99.
TEST(MsgText, TheTextIsCutAt299Characters) {
    std::string long_sub(400, 'a');
    std::string text = format({"OK", "", "", "%m", long_sub}, {1});
    EXPECT_EQ(text.size(), 299u);
    // The cut also holds after printf formatting has made the text longer.
    text = format({"OK", "", "", "%s%s", "x"}, {std::string(200, 'b'), std::string(200, 'c')});
    EXPECT_EQ(text, std::string(200, 'b') + std::string(99, 'c'));

    char small[8];
    MsgArgCursor cursor{nullptr, 0, 0};
    // The size counts the terminating zero, so 8 bytes hold 7 characters. The result is the length
    // written, not the 10 characters of the source. Without a "%m" in the text, the empty cursor
    // and the null sub-string range are enough.
    EXPECT_EQ(msg_expand_substrings(small, sizeof small, "abcdefghij", &cursor, nullptr, nullptr), 7);
    EXPECT_STREQ(small, "abcdefg");
}

TEST(MsgText, DamagedTemplatesAreRefused) {
    std::vector<uint8_t> good = template_bytes(1, {"OK", "", "", "text", "sub"});
    MsgTemplate t;
    ASSERT_TRUE(msg_parse_template(good.data(), static_cast<uint32_t>(good.size()), &t));
    EXPECT_EQ(t.icon_kind, 1);
    EXPECT_STREQ(t.labels[0], "OK");
    EXPECT_STREQ(t.text, "text");
    // Sub-strings are numbered from 1. Number 0 and numbers past the last one give null, which the
    // expansion turns into nothing.
    EXPECT_STREQ(msg_nth_string(t.substrings, t.end, 1), "sub");
    EXPECT_EQ(msg_nth_string(t.substrings, t.end, 2), nullptr);
    EXPECT_EQ(msg_nth_string(t.substrings, t.end, 0), nullptr);
    // Every cut that leaves a label or the text without its terminating zero.
    size_t text_end = 2 + 3 + 1 + 1 + 5;
    // The header, "OK", two empty labels and "text" with their zeros end at offset 12, so the
    // sizes 0 to 11 must all fail. The full template has 16 bytes.
    for (size_t size = 0; size < text_end; ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(msg_parse_template(good.data(), static_cast<uint32_t>(size), &t));
    }
    // A sub-string cut short is no sub-string.
    ASSERT_TRUE(msg_parse_template(good.data(), static_cast<uint32_t>(good.size() - 1), &t));
    // With 15 of 16 bytes only the zero after "sub" is gone. The template still parses, since
    // sub-strings are not checked at that point, and the lookup stops at the end instead of
    // returning an open string.
    EXPECT_EQ(msg_nth_string(t.substrings, t.end, 1), nullptr);
}

// --- the button layout --------------------------------------------------------------------

MsgButtonLayoutInput layout_input(const char* l1, const char* l2, const char* l3, int w1, int w2, int w3) {
    MsgButtonLayoutInput in;
    // A horizontal dialog unit is a quarter of the base unit, and fractions are dropped: 215 * 6 /
    // 4 gives 322, and 29, 86 and 143 give 43, 129 and 214. Each button is 42 * 6 / 4 = 63 wide.
    in.base_unit = 6;
    in.client_width = 322;  // 215 dialog units
    // The template's 42 x 14 buttons at 29, 86 and 143 dialog units.
    in.rects[0] = {43, 102, 106, 125};
    in.rects[1] = {129, 102, 192, 125};
    in.rects[2] = {214, 102, 277, 125};
    in.labels[0] = l1;
    in.labels[1] = l2;
    in.labels[2] = l3;
    // The label widths are set by hand, so the expected positions do not depend on a font.
    in.label_widths[0] = w1;
    in.label_widths[1] = w2;
    in.label_widths[2] = w3;
    return in;
}

// The expected order holds button indices by position, while the left edges are listed by button
// index, so a swap shows in both. With "2&Quit" and "1Continue", button 1 takes the place at 214
// and button 0 the one at 107 goes to button index 1. "Continue" needs 45 + 18 = 63, exactly the
// template width, so the buttons are not widened.
TEST(MsgLayout, ButtonsArePlacedByCountAndPosition) {
    struct Case {
        const char* name;
        MsgButtonLayoutInput in;
        std::vector<int> order;    // buttons in position order
        std::vector<int> lefts;    // left edge of buttons 1-3 (-1 hidden)
    } cases[] = {
        {"three buttons keep the template", layout_input("Yes", "No", "Cancel", 18, 14, 36), {0, 1, 2},
         {43, 129, 214}},
        {"one button is centred", layout_input("Cancel", "", "", 36, 0, 0), {0}, {(322 - 63) / 2, -1, -1}},
        // W/3 = 107: centred at 107 and 214.
        {"two buttons at the thirds", layout_input("Continue", "&Quit", "", 45, 22, 0), {0, 1},
         {107 - 31, 214 - 31, -1}},
        {"leading digits swap the places", layout_input("2&Quit", "1Continue", "", 22, 45, 0), {1, 0},
         {214 - 31, 107 - 31, -1}},
        {"a digit places a lone third button", layout_input("", "", "1Only", 0, 0, 24), {2}, {-1, -1, (322 - 63) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgButtonLayout out = msg_layout_buttons(c.in);
        EXPECT_EQ(out.grow, 0);
        // The count has to match before the loop below uses it to index the expected order, hence
        // ASSERT.
        ASSERT_EQ(out.order_count, static_cast<int>(c.order.size()));
        for (int k = 0; k < out.order_count; ++k) EXPECT_EQ(out.order[k], c.order[static_cast<size_t>(k)]);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out.visible[i], c.lefts[static_cast<size_t>(i)] >= 0);
            // A hidden button has no expected rectangle, so its edges are not compared.
            if (!out.visible[i]) continue;
            EXPECT_EQ(out.rects[i].left, c.lefts[static_cast<size_t>(i)]);
            EXPECT_EQ(out.rects[i].right - out.rects[i].left, 63);  // widths are kept
            EXPECT_EQ(out.rects[i].top, 102);
            EXPECT_EQ(out.rects[i].bottom, 125);
        }
    }
}

// Centred at 107 and 214, two buttons of 100 would span 57 to 157 and 164 to 264, a gap of only 7.
// They are therefore placed around the middle, ending at 156 and starting at 165. Both input
// rectangles start at 0 because only their width matters here.
TEST(MsgLayout, TwoWideButtonsCloseUpAroundTheMiddle) {
    MsgButtonLayoutInput in = layout_input("Yes", "No", "", 18, 14, 0);
    // Wider template buttons no longer keep a half gap (9) between them at the thirds.
    in.rects[0] = {0, 102, 100, 125};
    in.rects[1] = {0, 102, 100, 125};
    MsgButtonLayout out = msg_layout_buttons(in);
    EXPECT_EQ(out.rects[0].right, (322 - 9) / 2);
    EXPECT_EQ(out.rects[1].left, (322 + 9) / 2);
    EXPECT_EQ(out.rects[0].right - out.rects[0].left, 100);
}

TEST(MsgLayout, ALongLabelWidensEveryButtonAndTheDialogWhenNeeded) {
    // b = 6: gap g = 18, half gap h = 9, minimum width m = 54.
    MsgButtonLayoutInput in = layout_input("Try the other way round first", "Cancel", "", 170, 36, 0);
    MsgButtonLayout out = msg_layout_buttons(in);
    // Spare space (322 - 3 * 9 - 3 * 18 - 206) / 2 = 17: the row starts at 17 + 9.
    EXPECT_EQ(out.grow, 0);
    // The first button needs its label plus the gap, 170 + 18 = 188. Once a label is too long, the
    // template width of 63 no longer counts: the second button needs 36 + 18 = 54 and shrinks to
    // that.
    EXPECT_EQ(out.rects[0].left, 26);
    EXPECT_EQ(out.rects[0].right, 26 + 188);
    EXPECT_EQ(out.rects[1].left, 26 + 188 + 9);
    EXPECT_EQ(out.rects[1].right, 26 + 188 + 9 + 54);  // the minimum width
    EXPECT_EQ(out.rects[1].top, 102);

    in.label_widths[0] = 300;
    out = msg_layout_buttons(in);
    // (322 - 27 - 54 - 336) / 2 = -47: the dialog grows by 47 on each side.
    EXPECT_EQ(out.grow, 47);
    // No spare space is left, so the row starts right after the half gap of 9. The label of 300
    // gives a button of 318. The growth of 47 comes from -95 / 2, rounded towards zero.
    EXPECT_EQ(out.rects[0].left, 9);
    EXPECT_EQ(out.rects[0].right, 9 + 318);
    EXPECT_EQ(out.rects[1].left, 9 + 318 + 9);
}

// Only a leading 1, 2 or 3 is a position, and it is removed from the text. Other digits, such as
// those of "0 items" and "9 lives", belong to the label, and the button then keeps the position of
// its index.
TEST(MsgLayout, ButtonPositionsAndTextsComeFromLeadingDigits) {
    struct Case {
        const char* label;
        int index, position;
        const char* text;
    } cases[] = {
        {"2&Quit", 0, 1, "&Quit"}, {"1Continue", 1, 0, "Continue"}, {"3x", 0, 2, "x"},
        {"OK", 2, 2, "OK"},        {"0 items", 1, 1, "0 items"},   {"9 lives", 0, 0, "9 lives"},
        {"", 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(msg_button_position(c.label, c.index), c.position);
        EXPECT_STREQ(msg_button_text(c.label), c.text);
    }
}

// --- error texts ---------------------------------------------------------------------------

TEST(OsErr, WindowsCodesAndProgramCodesHaveTheirTexts) {
    // Several Windows codes can share one text. A code without a text anywhere still gives one
    // that names its number, negative codes included.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {2, "no such file or directory"},
        {3, "invalid directory specification"},
        {5, "permission to access this file is denied"},
        {6, "bad file handle or attempt to write to read-only file"},
        {30, "bad file handle or attempt to write to read-only file"},
        {8, "computer memory is full"},
        {14, "computer memory is full"},
        {1130, "computer memory is full"},
        {19, "disk is write-protected"},
        {33, "disk is write-protected"},
        {108, "disk is write-protected"},
        {32, "file is already open elsewhere"},
        {80, "file already exists"},
        {112, "disk is full"},
        {160, "invalid argument"},
        {193, "invalid executable file-format"},
        {1117, "file access is denied"},
        {1118, "The filename format is incorrect, probably because long filenames are not supported on this volume. "
               "Please use a valid name."},
        {0, "no error"},
        {4, "too many open files"},
        {5000, "file is damaged or not a Quillora file"},
        {5001, "file format is too old"},
        {5004, "file has bad or wrong type"},
        {5007, "QKD file format too old (or new)"},
        {5013, "QKD file version is too old to move cross-platform. Convert the file on Macintosh first"},
        {7004, "resource error"},
        // Codes that neither table has read as the system describes them.
        {31, "A device attached to the system is not functioning"},
        {206, "The filename or extension is too long"},
        {110, "The system cannot open the device or file specified"},
        {999, "unknown error (999)"},
        {-3, "unknown error (-3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(oserr_os_error_text(c.code), c.text);
    }
    // This function knows the program's own codes only, so 2 has no text here although the
    // function above has one for it.
    EXPECT_EQ(oserr_error_text(2), "unknown error (2)");  // a Windows code is not a program code
    EXPECT_EQ(oserr_error_text(5002), "missing record");
}

// Both texts are fetched before either is formatted. If the two calls returned the same buffer,
// the second would overwrite the first and the message would show one text twice.
TEST(OsErr, TwoTextsInOneMessageStayApart) {
    std::string both = format({"OK", "", "", "%s / %s"}, {oserr_os_error_text(2), oserr_os_error_text(5001)});
    EXPECT_EQ(both, "no such file or directory / file format is too old");
}

// --- the message dialog ---------------------------------------------------------------------

// What is done once the dialog is up, from a timer inside its modal loop.
std::vector<std::function<void(HWND)>> steps;

// Runs one step per timer tick while the box has control. The timer is killed first because
// Windows timers repeat, and the step leaves the list before it runs. The next timer is set only
// afterwards, so each step gets the window that is active at its own time, which may be another
// box than before.
void next_step(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (steps.empty()) return;
    auto step = steps.front();
    steps.erase(steps.begin());
    step(GetActiveWindow());
    if (!steps.empty()) SetTimer(nullptr, 0, 30, next_step);
}

void press(int vk) {
    input::key(vk, true);
    input::key(vk, false);
}

void click_item(HWND box, int id) {
    // The rectangle is in screen coordinates, which the mouse functions expect. ASSERT leaves only
    // this helper, so the calling test goes on after a failure.
    RECT r;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(box, id), &r));
    input::mouse_move((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    input::mouse_button(0, true);
    input::mouse_button(0, false);
}

std::string item_text(HWND box, int id) {
    // 400 bytes hold any message text, as those are cut at 299 characters. An item that does not
    // exist leaves the text empty.
    char text[400] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

// Gives each test a clean window manager, message queue and input state before the dialog classes
// are registered. The steps are emptied as well, so none left by an earlier test runs in the next
// box.
class MsgDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        ASSERT_EQ(dlg_register_classes(), 1);
        ASSERT_EQ(wnd_init(), 1);
        steps.clear();
    }
    void TearDown() override { wnd_term(); }
    template <class... A> int show(std::vector<std::function<void(HWND)>> actions, int id, const A&... args) {
        steps = std::move(actions);
        // The timer has to be set before msg_show, which returns only when the box is closed. The
        // last step of a script must therefore close the box, or the test hangs.
        SetTimer(nullptr, 0, 30, next_step);
        return msg_show(id, args...);
    }
};

TEST_F(MsgDialog, ShowsTheFileErrorWithItsIconTextAndButton) {
    unsigned beeps = system::beep_count();
    HWND seen = nullptr;
    std::string text;
    bool icon = false, two_hidden = false;
    int front_id = 0;
    // The box no longer exists when show returns, so the step copies what it sees into locals and
    // the checks follow later.
    int got = show({[&](HWND box) {
                       seen = box;
                       text = item_text(box, MSG_TEXT_ID);
                       icon = SendDlgItemMessageA(box, MSG_ICON_ID, STM_GETICON, 0, 0) != 0;
                       two_hidden = !IsWindowVisible(GetDlgItem(box, 2)) && !IsWindowVisible(GetDlgItem(box, 3));
                       front_id = wnd_get_kind(box);
                       press(VK_RETURN);
                   }},
                   15, 1, "x.qpp", oserr_os_error_text(5000));
    EXPECT_EQ(got, 1);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(text, "The file \"x.qpp\" cannot be opened because the following error has occurred: file is damaged or "
                    "not a Quillora file.");
    EXPECT_TRUE(icon);
    EXPECT_TRUE(two_hidden);
    EXPECT_EQ(front_id, MSG_DIALOG_ID);
    // Closing the box must also end its registration by kind, or a later lookup would find a
    // window that is gone.
    EXPECT_EQ(wnd_find_by_kind(MSG_DIALOG_ID), nullptr);
    // Beeps are compared with the count taken at the start, so earlier ones do not matter.
    EXPECT_EQ(system::beep_count(), beeps + 1);
    EXPECT_EQ(system::last_beep(), MB_ICONHAND);
}

TEST_F(MsgDialog, DigitsPutContinueLeftAndQuitRightAndAnswersAreTheButtonIds) {
    // Each click closes its box, so every answer needs a box of its own. The answer is the id of
    // the button, not its place: Quit stands on the right and still answers 1.
    for (int clicked : {1, 2}) {
        SCOPED_TRACE(clicked);
        RECT quit{}, cont{};
        std::string quit_text, cont_text;
        int first_tab = 0;
        int got = show({[&](HWND box) {
                           GetWindowRect(GetDlgItem(box, 1), &quit);
                           GetWindowRect(GetDlgItem(box, 2), &cont);
                           quit_text = item_text(box, 1);
                           cont_text = item_text(box, 2);
                           first_tab = GetDlgCtrlID(GetNextDlgTabItem(box, nullptr, FALSE));
                           click_item(box, clicked);
                       }},
                       95);
        EXPECT_EQ(got, clicked);
        EXPECT_EQ(quit_text, "&Quit");
        EXPECT_EQ(cont_text, "Continue");
        EXPECT_LT(cont.right, quit.left);
        EXPECT_EQ(first_tab, 2);  // the tab order follows the positions
    }
}

TEST_F(MsgDialog, EscIsIgnoredWhileButtonTwoIsHidden) {
    bool still_up = false;
    // Esc reaches a dialog as the command IDCANCEL, which is 2, the id of the second button. If it
    // closed this box, the second step would not find it and still_up would stay false. Enter in
    // that step then ends the box with 1.
    int got = show({[](HWND) { press(VK_ESCAPE); },
                    [&](HWND box) {
                        still_up = box != nullptr && IsWindowVisible(box);
                        press(VK_RETURN);
                    }},
                   96, "Esc does nothing here.");
    EXPECT_TRUE(still_up);
    EXPECT_EQ(got, 1);
    // With button 2 shown, Esc answers 2.
    got = show({[](HWND) { press(VK_ESCAPE); }}, 97, "Esc cancels.");
    EXPECT_EQ(got, 2);
}

TEST_F(MsgDialog, ALongLabelWidensTheButtonsAndTheCloseItemIsGone) {
    RECT one{}, two{};
    std::string label;
    bool has_close = true;
    show({[&](HWND box) {
             GetWindowRect(GetDlgItem(box, 1), &one);
             GetWindowRect(GetDlgItem(box, 2), &two);
             label = item_text(box, 1);
             // GetMenuState returns -1 only for an item that is not in the menu, so a close item
             // that is merely greyed would fail the test. The flag starts as true, so the test
             // also fails if the step does not run.
             has_close = GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1);
             press(VK_RETURN);
         }},
         97, "Long labels.");
    EXPECT_EQ(label, "Try the other way round first");
    EXPECT_GT(one.right - one.left, 63);
    EXPECT_LT(one.right, two.left);
    EXPECT_FALSE(has_close);
}

// There is no template 8, so msg_show puts up a report that names the number. Continue gives the
// caller the answer 1, as if a normal box had been closed.
TEST_F(MsgDialog, AMissingTemplateIsReportedAndContinueGoesOn) {
    std::string text;
    int got = show({[&](HWND box) {
                       text = item_text(box, MSG_TEXT_ID);
                       press(VK_RETURN);  // Continue
                   }},
                   8);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(text, "A serious error has occurred: Could not load message resource #8.  ");
}

TEST_F(MsgDialog, QuitOnTheMissingTemplateReportIsFatal) {
    bool thrown = false;
    try {
        // Two boxes follow each other here. Quit in the report brings up the fatal one, which the
        // second step closes, and only then does FatalError leave msg_show.
        show({[](HWND box) { click_item(box, 2); },
              // The fatal report's own box.
              [](HWND) { press(VK_RETURN); }},
             8);
    } catch (const FatalError&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}

TEST_F(MsgDialog, AScreenshotShowsTheBox) {
    std::string dir = test_support::temp_dir("msg-dialog");
    std::string shot = dir + "/template15.png";
    RECT box_rect{};
    show({[&](HWND box) {
             GetWindowRect(box, &box_rect);
             // The picture has to be taken before the key press, while the box is still on the
             // screen.
             screen_write_png(shot);
             press(VK_RETURN);
         }},
         15, 1, "intro.qpp", oserr_os_error_text(5000));
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(shot, &img));
    // Centred on the screen, with the dialog face below the caption.
    EXPECT_NEAR((box_rect.left + box_rect.right) / 2, img.width / 2, 1);
    // One pixel of tolerance covers the halving of odd sizes.
    EXPECT_NEAR((box_rect.top + box_rect.bottom) / 2, img.height / 2, 1);
    // Six pixels in from the lower left corner lies past the frame and beside the buttons, so the
    // plain face colour shows.
    EXPECT_EQ(img.at(box_rect.left + 6, box_rect.bottom - 6), 0xC0C0C0u);
}

} // namespace
