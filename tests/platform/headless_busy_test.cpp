// The headless backend while the program computes without waiting: the script's input
// falls due as in a wait, and its clock follows the time that the computation takes, by
// default the processor time the program ran.
#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace win;

namespace {

// The real time the backend sees: it moves only when a test says so.
std::chrono::steady_clock::time_point real_now{};
std::chrono::steady_clock::time_point real_clock() { return real_now; }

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
        backend::install(headless::make_backend(std::move(actions), "", real_clock));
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
    // Each call comes 0.3 ms after the one before, never a whole millisecond; together
    // the 200 calls span 60 ms, which the clock follows to the millisecond, so the key
    // 20 ms into the script falls due and the one 100 ms into it does not.
    run_script("wait 20\nkey A\nwait 80\nkey B\nwait 100000\n");
    for (int call = 0; call < 200; ++call) {
        real_now += std::chrono::microseconds(300);
        backend::current().busy();
    }
    EXPECT_EQ(backend::current().now(), 60u);
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}};
    EXPECT_EQ(keys_waiting(), expected);
}

TEST_F(HeadlessBusy, RealTimeSpentWaitingDoesNotCountAsBusy) {
    // The time the program spent in a wait is the wait's; only what ran after it moves
    // the clock when the program is busy again.
    run_script("wait 10\nkey A\nwait 100000\n");
    real_now += std::chrono::milliseconds(500);
    ASSERT_TRUE(backend::current().wait(5u));
    EXPECT_EQ(backend::current().now(), 5u);
    real_now += std::chrono::milliseconds(3);
    backend::current().busy();
    EXPECT_EQ(backend::current().now(), 8u);
    EXPECT_TRUE(keys_waiting().empty());
    real_now += std::chrono::milliseconds(2);
    backend::current().busy();
    EXPECT_EQ(backend::current().now(), 10u);
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}};
    EXPECT_EQ(keys_waiting(), expected);
}

TEST_F(HeadlessBusy, ByDefaultOnlyTheProcessorTimeTheProgramRanIsBusyTime) {
    // Time in which the program does not run (blocked, or waiting for a processor on a
    // loaded machine) does not move the script's clock: 40 ms of computing and 300 ms
    // asleep move it by the processor time of the stretch, not by the real time.
    std::vector<headless::Action> actions;
    std::string error;
    ASSERT_TRUE(headless::parse_script("wait 100000\n", &actions, &error)) << error;
    backend::install(headless::make_backend(std::move(actions), ""));
    const auto start = headless::processor_time();
    while (headless::processor_time() - start < std::chrono::milliseconds(40)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    backend::current().busy();
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(headless::processor_time() - start);
    EXPECT_GE(backend::current().now(), 40u);
    EXPECT_LE(backend::current().now(), static_cast<uint32_t>(ran.count()));
}

} // namespace
