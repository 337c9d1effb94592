// The headless backend while the program computes without waiting: the script's input
// falls due as in a wait, and its clock follows the real time that the computation takes.
#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

using namespace win;

namespace {

class HeadlessBusy : public ::testing::Test {
  protected:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        // The keys are routed to the focus: any window will do, they are only looked at.
        window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        SetActiveWindow(window);
        SetFocus(window);
    }
    void TearDown() override {
        backend::install(nullptr);
        queue::reset();
        input::reset();
        wm::reset_all();
    }
    static void run_script(const std::string& script) {
        std::vector<headless::Action> actions;
        std::string error;
        ASSERT_TRUE(headless::parse_script(script, &actions, &error)) << error;
        backend::install(headless::make_backend(std::move(actions), ""));
    }
    // The key messages waiting, as (message, key), taken without asking the backend again.
    static std::vector<std::pair<UINT, WPARAM>> keys_waiting() {
        std::vector<std::pair<UINT, WPARAM>> keys;
        MSG m;
        while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) keys.emplace_back(m.message, m.wParam);
        return keys;
    }
    HWND window = nullptr;
};

TEST_F(HeadlessBusy, EveryInputDueAtOnceIsHandedOnAtTheFirstBusyCall) {
    // Two keys without a wait between fall due together, however little real time the
    // computation has taken; the key after the long wait does not.
    run_script("key A\nkey B\nwait 100000\nkey C\n");
    backend::current().busy();
    const std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, 'B'}, {WM_KEYUP, 'B'}};
    EXPECT_EQ(keys_waiting(), expected);
    EXPECT_LT(backend::current().now(), 100000u);
}

TEST_F(HeadlessBusy, InputDueWhenAWaitEndsIsHandedOnByTheNextBusyCall) {
    // The wait takes the clock to its deadline and stops there; the program, busy
    // again, gets the key that fell due at that moment.
    run_script("wait 50\nkey A\nwait 100000\n");
    ASSERT_TRUE(backend::current().wait(50u));
    EXPECT_EQ(backend::current().now(), 50u);
    EXPECT_TRUE(keys_waiting().empty());
    backend::current().busy();
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}};
    EXPECT_EQ(keys_waiting(), expected);
}

TEST_F(HeadlessBusy, ManyShortBusyStretchesAddUpToTheRealTimeTheyTook) {
    // Each call comes well within a millisecond of the one before; together they span
    // 40 ms, which the clock follows, so the key 20 ms into the script falls due.
    run_script("wait 20\nkey A\nwait 100000\n");
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(40)) backend::current().busy();
    EXPECT_GE(backend::current().now(), 39u);
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}};
    EXPECT_EQ(keys_waiting(), expected);
}

} // namespace
