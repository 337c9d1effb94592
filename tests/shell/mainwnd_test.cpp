// The main window's message filter and its answer to message 1036.
#include "base/app.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "present/scr.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

namespace {

// Key messages that reached the test window, in order of arrival. A message the filter swallows
// leaves no entry, so a count of 0 means it was dropped or never made. The list is global, so
// SetUp clears it for each test.
std::vector<std::pair<UINT, WPARAM>> received;

LRESULT recording_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // This range covers WM_KEYDOWN, WM_KEYUP and WM_CHAR, so raw keys and translated characters
    // land in the same list. Mouse, paint and activation messages are left out.
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) received.push_back({message, wParam});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Gives each test a focused window whose procedure records keys. A test calls press() to send keys
// through shell_dispatch_message, then count() to see what came out at the window.
class KeyFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        // In this layout VK_OEM_7 is a dead key, which the composition tests rely on. The layout
        // outlives the fixture, so TearDown puts "us" back for later tests.
        input::set_layout("us-intl");
        received.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = recording_proc;
        wc.lpszClassName = "KeyTarget";
        ASSERT_NE(RegisterClassA(&wc), 0);
        target = CreateWindowExA(0, "KeyTarget", "", WS_VISIBLE | WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        // Keyboard input goes to the window with the focus. Without it the counts would be 0 and
        // the tests that expect dropped messages would pass for the wrong reason.
        ASSERT_EQ(GetFocus(), target);
    }
    void TearDown() override { input::set_layout("us"); }
    // Feeds keys through the main loop's per-message step.
    void press(const std::vector<std::pair<int, bool>>& keys) {
        // The whole sequence is fed in before the first message is taken out. To look at the state
        // between two keys, a test has to call press() twice.
        for (auto [vk, down] : keys) input::key(vk, down);
        MSG m;
        int guard = 0;
        // The guard ends the loop at the 1000th message, so a message that keeps coming back fails
        // a test instead of hanging it.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000) {
            if (m.message == WM_PAINT) {
                // WM_PAINT is produced for as long as the window has an invalid area. Validating
                // it here stops the same paint message from returning on every turn.
                ValidateRect(m.hwnd, nullptr);
                continue;
            }
            shell_dispatch_message(&m);
        }
    }
    size_t count(UINT message, WPARAM wParam) {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (auto& r : received) n += r.first == message && r.second == wParam;
        return n;
    }
    HWND target = nullptr;
};

TEST_F(KeyFilter, HeldShiftAndCtrlGiveOneKeyDownEach) {
    // Three downs without an up between them are what a held key produces. Only the first may
    // pass.
    press({{VK_SHIFT, true}, {VK_SHIFT, true}, {VK_SHIFT, true}, {VK_SHIFT, false}});
    press({{VK_CONTROL, true}, {VK_CONTROL, true}, {VK_CONTROL, false}});
    EXPECT_EQ(count(WM_KEYDOWN, VK_SHIFT), 1u);
    EXPECT_EQ(count(WM_KEYDOWN, VK_CONTROL), 1u);
    // Other keys repeat.
    press({{'A', true}, {'A', true}, {'A', false}});
    // Two downs give two key-downs and two characters. The character is lower case because Shift
    // was released above.
    EXPECT_EQ(count(WM_KEYDOWN, 'A'), 2u);
    EXPECT_EQ(count(WM_CHAR, 'a'), 2u);
}

TEST_F(KeyFilter, ADeadKeyAndAVowelGiveOneComposedCharacter) {
    // Pressed alone so that the pending state can be checked before the vowel arrives.
    press({{VK_OEM_7, true}});
    EXPECT_EQ(shell_dead_key_pending(), 1);
    press({{VK_OEM_7, false}, {'E', true}, {'E', false}});
    // 0xE9 is e with an acute accent in the Windows Latin code page: the apostrophe key and E
    // merged into one character.
    EXPECT_EQ(count(WM_CHAR, 0xE9), 1u);
    EXPECT_EQ(count(WM_CHAR, '\''), 0u);
    EXPECT_EQ(count(WM_KEYUP, VK_OEM_7), 0u);  // dropped while the sequence was pending
    EXPECT_EQ(count(WM_KEYUP, 'E'), 1u);
    EXPECT_EQ(shell_dead_key_pending(), 0);
}

TEST_F(KeyFilter, TheDeadKeyTwiceKeepsTheSequencePending) {
    press({{VK_OEM_7, true}, {VK_OEM_7, false}, {VK_OEM_7, true}, {VK_OEM_7, false}});
    // Two presses of the dead key yield a single apostrophe, not two.
    EXPECT_EQ(count(WM_CHAR, '\''), 1u);
    // Both key-ups were dropped: the sequence is still pending after the second press.
    EXPECT_EQ(count(WM_KEYUP, VK_OEM_7), 0u);
    // The next character ends it, and key-ups pass again.
    press({{'T', true}, {'T', false}});
    // T has no accented form with this dead key, so it arrives as a plain t.
    EXPECT_EQ(count(WM_CHAR, 't'), 1u);
    EXPECT_EQ(count(WM_KEYUP, 'T'), 1u);
}

TEST_F(KeyFilter, CtrlQReachesTheWindow) {
    press({{VK_CONTROL, true}, {'Q', true}, {'Q', false}, {VK_CONTROL, false}});
    EXPECT_EQ(count(WM_KEYDOWN, 'Q'), 1u);
    // Ctrl with a letter gives its control character: 'Q' is 0x51, and 0x51 - 0x40 = 17.
    EXPECT_EQ(count(WM_CHAR, 17), 1u);
}

TEST(MainWindow, AnswersTheInUseQuestion) {
    wm::reset_all();
    queue::reset();
    ASSERT_EQ(shell_main_window_register(SW_SHOW), 1);
    HWND main = app_main_window();
    ASSERT_NE(main, nullptr);
    char name[64];
    GetClassNameA(main, name, sizeof name);
    EXPECT_STREQ(name, "QKVMainClass");
    GetWindowTextA(main, name, sizeof name);
    EXPECT_STREQ(name, "Quillora");
    // A window message carries only integers, so the path travels as a global atom that the
    // receiver turns back into text.
    ATOM atom = GlobalAddAtomA("Z:\\home\\ann\\course\\intro.qpp");
    // Nothing is open here.
    EXPECT_EQ(SendMessageA(main, SHELL_MSG_FILE_IN_USE, atom, 0), 2);
    GlobalDeleteAtom(atom);
    // An atom that names nothing gives no path, so no file held here: a writer elsewhere
    // is not kept out for it.
    EXPECT_EQ(SendMessageA(main, SHELL_MSG_FILE_IN_USE, 0xC999, 0), 2);
    DestroyWindow(main);
    EXPECT_EQ(app_main_window(), nullptr);
    MSG m;
    // Destroying the main window must post WM_QUIT. Taking it out here also keeps it from ending a
    // later message loop.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(MainWindow, ClosingThePresentationWindowAsksToQuitAndLeavesItToTheQuitStep) {
    wm::reset_all();
    queue::reset();
    // The quit flag outlives a test, so it is cleared before the close message is judged by it.
    shell_clear_quit_flag();
    ASSERT_EQ(shell_main_window_register(SW_SHOW), 1);
    HWND main = app_main_window();
    // With a window attached for presentation, WM_CLOSE only sets the quit flag and the window
    // survives.
    scr_attach_window(main);
    SendMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell_quit_requested(), 1);
    EXPECT_TRUE(IsWindow(main));
    // The engine's handler leaves the background alone.
    EXPECT_EQ(SendMessageA(main, WM_ERASEBKGND, 0, 0), 1);
    // Without a presentation the close message destroys the window at once.
    scr_detach_window();
    shell_clear_quit_flag();
    SendMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell_quit_requested(), 0);
    EXPECT_FALSE(IsWindow(main));
}

TEST(MainWindow, PumpLeavesMaximizeAndCloseInTheQueue) {
    wm::reset_all();
    queue::reset();
    ASSERT_EQ(shell_main_window_register(SW_SHOW), 1);
    HWND main = app_main_window();
    MSG m;
    // Creating the window leaves messages behind. They are drained so that the pump's answers
    // below concern only what is posted here.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
    EXPECT_EQ(shell_pump_one_message(), 0);
    PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The pump answers 0 for an empty queue, 1 for a message it handled and 2 for one it left in
    // place. Asking twice shows that the close command is still there.
    EXPECT_EQ(shell_pump_one_message(), 2);
    EXPECT_EQ(shell_pump_one_message(), 2);
    // The close command is removed by hand, since the pump would keep stopping at it and never
    // reach the WM_USER behind it.
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    PostMessageA(main, WM_USER, 0, 0);
    EXPECT_EQ(shell_pump_one_message(), 1);
    EXPECT_EQ(shell_pump_one_message(), 0);
    DestroyWindow(main);
}

TEST(MainWindow, TheProgramActivatedThroughAHiddenPopupActivatesTheMainWindow) {
    struct Case {
        const char* what;
        bool popup_visible;
        bool main_active;  // the main window, not the popup, is active afterwards
    };
    const Case cases[] = {
        {"the popup is hidden", false, true},
        {"the popup is shown", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wm::reset_all();
        queue::reset();
        ASSERT_EQ(shell_main_window_register(SW_SHOW), 1);
        HWND main = app_main_window();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "PopupOfMain";
        ASSERT_NE(RegisterClassA(&wc), 0);
        HWND popup = CreateWindowExA(0, "PopupOfMain", "Popup", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, main, nullptr,
                                     nullptr, nullptr);
        ASSERT_EQ(GetActiveWindow(), popup);
        ASSERT_EQ(GetLastActivePopup(main), popup);
        // The popup is already active from its creation. Activation is dropped first so that the
        // call below is a real change and sends the activation messages.
        SetActiveWindow(nullptr);
        if (!c.popup_visible) ShowWindow(popup, SW_HIDE);
        SetActiveWindow(popup);
        // A hidden popup passes activation on to its owner, the main window; a visible one keeps
        // it.
        EXPECT_EQ(GetActiveWindow(), c.main_active ? main : popup);
        DestroyWindow(popup);
        DestroyWindow(main);
    }
}

} // namespace
