// The engine's window handler: which messages it finishes, the module messages it
// broadcasts, keys of the active presentation window to the queue, and forwarded mice.
#include "engine_fixture.h"

#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/exw.h"
#include "present/scr.h"
#include "shell/shell.h"

#include <array>
#include <utility>

using namespace engine_test;

namespace {

// Namespace-scope state, because the module and window procedures are plain functions that cannot
// reach the fixture; SetUp empties it before each test.
std::vector<uint32_t> broadcasts;
// N is the 1-based table position. Only the instance for position 1 records, so a broadcast that
// visits the whole table counts once, not EX_MODULE_COUNT times.
template <int N> int recording_module(ModuleMessage* m) {
    if (N == 1) broadcasts.push_back(m->message);
    return 0;
}
// The pack expands to one entry per slot, each with its own instantiation: I = 0 gives
// recording_module<1>, the one that records.
template <size_t... I> std::array<ExModule, EX_MODULE_COUNT> make_recording_table(std::index_sequence<I...>) {
    return {ExModule{"fake", 0, recording_module<static_cast<int>(I) + 1>}...};
}
// SetUp hands out only a pointer to this array, so it has static storage and outlives each
// fixture.
const std::array<ExModule, EX_MODULE_COUNT> table = make_recording_table(std::make_index_sequence<EX_MODULE_COUNT>{});

struct Received {
    win::UINT message;
    win::WPARAM wparam;
    win::LPARAM lparam;
};
std::vector<Received> at_presentation;
std::vector<win::UINT> at_sender;

// Records just the mouse range, so the messages of creating and activating the window do not
// disturb the counts.
win::LRESULT presentation_proc(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    if (message >= win::WM_MOUSEFIRST && message <= win::WM_MOUSELAST) at_presentation.push_back({message, wparam, lparam});
    return win::DefWindowProcA(hwnd, message, wparam, lparam);
}
win::LRESULT sender_proc(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    if (message == EXW_MSG_MOUSE_FORWARDED) at_sender.push_back(message);
    return win::DefWindowProcA(hwnd, message, wparam, lparam);
}

class WindowHandlerTest : public EngineTest {
  protected:
    // The window must exist before it is attached to the screen and stored in the kernel; the
    // module table and the shell hooks are in place before that.
    void SetUp() override {
        EngineTest::SetUp();
        broadcasts.clear();
        at_presentation.clear();
        at_sender.clear();
        ex_set_module_table(table.data());
        exkey_flush_queue();
        shell_install_engine_hooks();
        shell_clear_quit_flag();
        window = make_window("presentation", presentation_proc);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
        kernel.window = window;
    }
    // Undoes the process-wide state of SetUp before the base class tears down, so that queued
    // events, the quit flag or the hooks do not carry over into the next test.
    void TearDown() override {
        scr_detach_window();
        exkey_flush_queue();
        shell_clear_quit_flag();
        ex_set_shell_hooks(nullptr);
        EngineTest::TearDown();
    }
    // Calls the handler directly, without the message queue. The result starts at -1, so a caller
    // that passes out can tell a value the handler wrote from an untouched one.
    int handle(win::UINT message, win::WPARAM wparam = 0, win::LPARAM lparam = 0, win::LRESULT* out = nullptr) {
        win::LRESULT result = -1;
        int finished = exw_handle_message(window, message, wparam, lparam, &result);
        if (out) *out = result;
        return finished;
    }
    win::HWND window = nullptr;
};

TEST_F(WindowHandlerTest, CloseSetsTheQuitFlagAndBackgroundEraseIsFinished) {
    win::LRESULT result = 0;
    // The close is answered by raising the quit flag; DefWindowProcA would answer it by destroying
    // the window.
    EXPECT_EQ(handle(win::WM_CLOSE, 0, 0, &result), 1);
    EXPECT_EQ(shell_quit_requested(), 1);
    EXPECT_EQ(handle(win::WM_ERASEBKGND, 0, 0, &result), 1);
    EXPECT_EQ(result, 1);
    // Messages the handler does not finish go on to the main window procedure.
    for (win::UINT m : {win::WM_CREATE, win::WM_MOVE, win::WM_SIZE, win::WM_SHOWWINDOW, win::WM_SETFOCUS})
        EXPECT_EQ(handle(m), 0) << m;
}

TEST_F(WindowHandlerTest, WindowAndActivationMessagesReachTheModules) {
    // First shown only once after the window was created.
    handle(win::WM_SHOWWINDOW);
    handle(win::WM_CREATE);
    handle(win::WM_SHOWWINDOW, 1);
    handle(win::WM_SHOWWINDOW, 1);
    handle(win::WM_MOVE);
    handle(EXW_MSG_APP_ACTIVATE, 1);
    handle(EXW_MSG_APP_ACTIVATE, 0);
    // The order counts too. Seven messages give four broadcasts: the show before WM_CREATE,
    // WM_CREATE itself and the second show after it add nothing.
    std::vector<uint32_t> expected = {EX_MSG_FIRST_SHOWN, EX_MSG_WINDOW_MOVED, EX_MSG_ACTIVATED, EX_MSG_DEACTIVATED};
    EXPECT_EQ(broadcasts, expected);
}

TEST_F(WindowHandlerTest, KeysOfTheActivePresentationWindowAreQueued) {
    win::SetActiveWindow(window);
    ASSERT_EQ(exw_is_active(), 1);
    // queued is the number of events expected after one message. kind is compared only when queued
    // is not 0, so its 0 in the 'A' row is a filler.
    struct Case {
        win::UINT message;
        win::WPARAM wparam;
        int queued;
        int32_t kind;
    } cases[] = {
        {win::WM_KEYDOWN, win::VK_F1, 1, INPUT_KEY_DOWN},
        {win::WM_SYSKEYDOWN, win::VK_F1, 1, INPUT_KEY_DOWN},
        {win::WM_SYSKEYUP, win::VK_F1, 1, INPUT_KEY_UP},
        {win::WM_KEYUP, 'A', 0, 0},  // the key up of a character key
        {win::WM_CHAR, 'a', 1, INPUT_CHARACTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        exkey_flush_queue();
        // Queuing a key does not finish its message: the handler still returns 0.
        EXPECT_EQ(handle(c.message, c.wparam), 0);
        ASSERT_EQ(exkey_pending(), c.queued);
        InputEvent e{};
        if (c.queued) {
            exkey_pop(&e);
            EXPECT_EQ(e.kind, c.kind);
        }
    }
    // Not while another window is active.
    win::HWND other = make_window("other", sender_proc);
    win::SetActiveWindow(other);
    EXPECT_EQ(exw_is_active(), 0);
    // Emptied again so that the count below speaks for this one key message alone.
    exkey_flush_queue();
    handle(win::WM_KEYDOWN, win::VK_F1);
    EXPECT_EQ(exkey_pending(), 0);
}

TEST_F(WindowHandlerTest, AForwardedMouseMessageArrivesInClientCoordinates) {
    win::HWND sender = make_window("sender", sender_proc);
    win::POINT origin{0, 0};
    win::ClientToScreen(window, &origin);
    // The forwarded record is five 16-bit words: message, wparam, screen x, screen y and the
    // sender's window.
    uint8_t record[10] = {};
    // Stores the low byte first: WM_LBUTTONDOWN, 0x0201, becomes the bytes 01 02.
    auto put16 = [&](int at, uint16_t v) {
        record[at] = static_cast<uint8_t>(v);
        record[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, static_cast<uint16_t>(win::WM_LBUTTONDOWN));
    put16(2, 1);
    // Screen coordinates built from the client origin, so the expected client point is (30, 40)
    // wherever the window lies.
    put16(4, static_cast<uint16_t>(origin.x + 30));
    put16(6, static_cast<uint16_t>(origin.y + 40));
    // Only the low 16 bits of the handle fit; the handler has to reach the sender from these.
    put16(8, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(sender)));
    win::COPYDATASTRUCT data{EXW_FORWARDED_MOUSE, sizeof record, record};
    handle(win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
    ASSERT_EQ(at_presentation.size(), 1u);
    EXPECT_EQ(at_presentation[0].message, win::WM_LBUTTONDOWN);
    EXPECT_EQ(at_presentation[0].wparam, 1u);
    // The client y goes in the high word and x in the low: 40 * 65536 + 30 = 2621470.
    EXPECT_EQ(at_presentation[0].lparam, (40 << 16) | 30);
    EXPECT_EQ(at_sender.size(), 1u);

    // Another data code, a short record, a message that is no mouse message, or a sender
    // that is no window: nothing is sent.
    at_presentation.clear();
    win::COPYDATASTRUCT other{1223, sizeof record, record};
    handle(win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&other));
    // Eight bytes end just before the sender's word at offset 8.
    win::COPYDATASTRUCT short_record{EXW_FORWARDED_MOUSE, 8, record};
    handle(win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&short_record));
    // data still points to record, so editing the bytes is enough to change what the next call
    // sends.
    put16(0, static_cast<uint16_t>(win::WM_KEYDOWN));
    handle(win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
    // The valid mouse message is put back, so that the zero sender is the only thing wrong.
    put16(0, static_cast<uint16_t>(win::WM_LBUTTONDOWN));
    put16(8, 0);
    handle(win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
    handle(win::WM_COPYDATA, 0, 0);
    EXPECT_TRUE(at_presentation.empty());
}

TEST_F(WindowHandlerTest, FlushingInputRemovesOnlyTheKindsAsked) {
    struct Case {
        int which;
        std::vector<win::UINT> left;
    } cases[] = {
        {EXW_FLUSH_MOUSE, {win::WM_KEYDOWN, win::WM_USER}},
        {EXW_FLUSH_KEYS, {win::WM_MOUSEMOVE, win::WM_USER}},
        {EXW_FLUSH_MOUSE | EXW_FLUSH_KEYS, {win::WM_USER}},
    };
    // Each round posts one mouse message, one key message and one that is neither; WM_USER has to
    // survive each flush.
    for (const Case& c : cases) {
        win::PostMessageA(window, win::WM_MOUSEMOVE, 0, 0);
        win::PostMessageA(window, win::WM_KEYDOWN, 'A', 0);
        win::PostMessageA(window, win::WM_USER, 0, 0);
        exw_flush_input(c.which);
        std::vector<win::UINT> left;
        win::MSG msg;
        // Draining with PM_REMOVE also empties the queue for the next case. Paint and timer
        // messages are generated by the system, not posted here, so they are left out of the
        // comparison.
        while (win::PeekMessageA(&msg, window, 0, 0, win::PM_REMOVE))
            if (msg.message != win::WM_PAINT && msg.message != win::WM_TIMER) left.push_back(msg.message);
        EXPECT_EQ(left, c.left) << c.which;
    }
}

TEST_F(WindowHandlerTest, TheCoverWindowLiesOverTheWindowWithoutTakingActivationOrClicks) {
    win::SetActiveWindow(window);
    win::HWND cover = exw_create_cover_window(window);
    ASSERT_NE(cover, nullptr);
    win::RECT w{}, c{};
    win::GetWindowRect(window, &w);
    win::GetWindowRect(cover, &c);
    EXPECT_EQ(c.left, w.left);
    EXPECT_EQ(c.top, w.top);
    // With the same left and top, the cover is one pixel wider and higher than the window.
    EXPECT_EQ(c.right, w.right + 1);
    EXPECT_EQ(c.bottom, w.bottom + 1);
    EXPECT_TRUE(win::IsWindowVisible(cover));
    EXPECT_EQ(win::GetActiveWindow(), window);
    // 0 is HTNOWHERE: the cover claims no point as its own.
    EXPECT_EQ(win::SendMessageA(cover, win::WM_NCHITTEST, 0, 0), 0);
    // A second cover reuses the class.
    win::HWND again = exw_create_cover_window(window);
    EXPECT_NE(again, nullptr);
    win::DestroyWindow(cover);
    win::DestroyWindow(again);
}

} // namespace
