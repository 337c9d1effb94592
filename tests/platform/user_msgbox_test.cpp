// Message boxes: buttons, icons and answers by Enter, Esc and clicks.
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace win;
using user_test::click_at;
using user_test::press;
using user_test::pump;

namespace {

// What the running box is answered with, once it is shown.
std::function<void(HWND)> answer;
// Empty means that no picture is taken. The value outlasts a box, so each use has to set or clear
// it.
std::string shot_path;

// Runs from the message loop of the box itself, while MessageBoxA is still waiting. The timer is
// killed first so that it answers only once, and the picture is taken before the answer closes the
// box.
void on_shown(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND box = GetActiveWindow();
    if (!shot_path.empty()) screen_write_png(shot_path);
    answer(box);
}

// MessageBoxA does not return until the box is answered, so the answer, the picture's path and the
// timer must all be in place before the call. The result is the id of the button chosen.
int run_box(const char* text, UINT type, std::function<void(HWND)> how, const std::string& shot = "") {
    answer = std::move(how);
    shot_path = shot;
    SetTimer(nullptr, 0, 50, on_shown);
    return MessageBoxA(nullptr, text, "Quillora", type);
}

// Clicks the middle of the button in screen coordinates. The button's control id is the same IDxxx
// value that the box returns.
void click_item(HWND box, int id) {
    RECT r;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(box, id), &r));
    click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
    }
};

// The sign tells clicks from keys, because button ids and virtual key codes overlap as plain
// numbers.
struct Case {
    const char* name;
    UINT type;
    int answer;  // a virtual key, or -id for a click on that button
    int expected;
};

TEST_F(MessageBoxTest, AnswersEnterEscAndClicksAsEachStyleMeans) {
    // A box with only OK answers IDOK to Esc as well, while the others here give IDCANCEL through
    // their Cancel button. MB_DEFBUTTON2 makes Enter choose No, and in the last case Tab moves
    // from Retry to Cancel before Enter.
    const Case cases[] = {
        {"ok_enter", MB_OK | MB_ICONASTERISK, VK_RETURN, IDOK},
        {"ok_esc", MB_OK, VK_ESCAPE, IDOK},
        {"okcancel_esc", MB_OKCANCEL | MB_ICONQUESTION, VK_ESCAPE, IDCANCEL},
        {"okcancel_click", MB_OKCANCEL, -IDCANCEL, IDCANCEL},
        {"yesno_enter", MB_YESNO | MB_ICONQUESTION, VK_RETURN, IDYES},
        {"yesno_second_default", MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
        {"yesnocancel_click_no", MB_YESNOCANCEL | MB_ICONEXCLAMATION, -IDNO, IDNO},
        {"yesnocancel_esc", MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
        {"abortretryignore_click", MB_ABORTRETRYIGNORE | MB_ICONHAND, -IDIGNORE, IDIGNORE},
        {"retrycancel_tab_enter", MB_RETRYCANCEL, VK_TAB, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int got = run_box("Something happened that you should know about.", c.type, [&](HWND box) {
            ASSERT_NE(box, nullptr);
            // For -IDNO, which is -7, the minus is taken off again and button 7 is clicked.
            if (c.answer < 0) click_item(box, -c.answer);
            else if (c.answer == VK_TAB) {
                // Tab only moves the focus, so Enter must follow to end the box.
                press(VK_TAB);
                press(VK_RETURN);
            } else {
                press(c.answer);
            }
        });
        EXPECT_EQ(got, c.expected);
        // The box had no owner, so no window is left to become active.
        EXPECT_EQ(GetActiveWindow(), nullptr);
    }
}

// The IDNO shows that the box outlived Esc: it still took Right, which moves from Yes to No, and
// then Enter. Had Right done nothing, Enter would have given IDYES.
TEST_F(MessageBoxTest, EscDoesNotAnswerABoxWithoutCancel) {
    int got = run_box("Keep going?", MB_YESNO, [](HWND) {
        press(VK_ESCAPE);
        press(VK_RIGHT);
        press(VK_RETURN);
    });
    EXPECT_EQ(got, IDNO);
}

TEST_F(MessageBoxTest, DisablesItsOwnerWhileShown) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Owner";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND owner = CreateWindowExA(0, "Owner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    bool was_disabled = false;
    // run_box passes no owner, so this test sets up the answer and timer itself. The owner's state
    // is read inside the answer because it is enabled again by the time MessageBoxA returns.
    answer = [&](HWND) {
        was_disabled = !IsWindowEnabled(owner);
        press(VK_RETURN);
    };
    // Without this, on_shown would write over the last picture an earlier test asked for.
    shot_path.clear();
    SetTimer(nullptr, 0, 50, on_shown);
    EXPECT_EQ(MessageBoxA(owner, "Owned", nullptr, MB_OK), IDOK);
    EXPECT_TRUE(was_disabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    DestroyWindow(owner);
}

TEST_F(MessageBoxTest, ScreenshotsShowEachIconAndButtonRow) {
    std::string dir = test_support::temp_dir("msgbox");
    const struct {
        const char* file;
        UINT type;
    } shots[] = {
        {"info_ok.png", MB_OK | MB_ICONINFORMATION},
        {"question_yesno.png", MB_YESNO | MB_ICONQUESTION},
        {"warning_yesnocancel.png", MB_YESNOCANCEL | MB_ICONWARNING},
        {"error_abortretryignore.png", MB_ABORTRETRYIGNORE | MB_ICONERROR},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.file);
        RECT box_rect{};
        int got = run_box("The piece could not be opened.\nCheck the file and try again.", s.type,
                          [&](HWND box) {
                              // The rectangle is read while the box still exists, to find its
                              // place in the picture afterwards.
                              GetWindowRect(box, &box_rect);
                              press(VK_RETURN);
                          },
                          dir + "/" + s.file);
        // Enter takes whichever button is the default, so the id varies by style; zero would mean
        // that the box failed.
        EXPECT_NE(got, 0);
        test_support::Image img;
        ASSERT_TRUE(test_support::read_png(dir + "/" + s.file, &img));
        // The box is centred, with the dialog face inside and its active caption on top.
        int frame = GetSystemMetrics(SM_CXFIXEDFRAME);
        // Halving whole numbers can lose a pixel: a box 301 wide on a 640 screen runs from 169 to
        // 470, whose middle comes out as 319, not 320.
        EXPECT_NEAR((box_rect.left + box_rect.right) / 2, img.width / 2, 1);
        // Picture colours are 0xRRGGBB, so this is navy; RGB() values keep red in the lowest byte
        // instead.
        EXPECT_EQ(img.at(box_rect.left + frame + 40, box_rect.top + frame + 4), 0x000080u);
        EXPECT_EQ(img.at(box_rect.left + frame + 2, box_rect.bottom - frame - 3), 0xC0C0C0u);
    }
}

} // namespace
