// The idle runner: engine steps between messages, the timer rule, and the main loop's
// sleep until the next message or task.
#include "engine_fixture.h"

#include "platform/backend/backend.h"
#include "base/app.h"
#include "base/clk.h"
#include "shell/shell.h"

using namespace engine_test;

namespace {

win::UINT reposted = 0;

win::LRESULT repost_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (message == reposted) {
        win::PostMessageA(hwnd, reposted, 0, 0);
        return 0;
    }
    return win::DefWindowProcA(hwnd, message, wParam, lParam);
}

std::vector<uint32_t> task_runs;
int record_task_run(TaskRecord*) {
    task_runs.push_back(clk_now_ms());
    return 0;
}

class Idle : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        task_runs.clear();
        window = make_window("IdleTestWindow", repost_proc);
        ASSERT_NE(window, nullptr);
        drain();
    }
    void drain() {
        win::MSG m;
        while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
    }
    // The main loop's body for `rounds` messages.
    void loop(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            win::MSG m;
            if (!win::GetMessageA(&m, nullptr, 0, 0)) return;
            win::DispatchMessageA(&m);
            ex_run_idle(0x7FFF);
            shell_schedule_wake();
        }
    }
    win::HWND window = nullptr;
};

} // namespace

TEST_F(Idle, ATimerMessageRepostedWithoutEndDoesNotStopTheEngine) {
    kernel.window = window;
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    struct Case {
        win::UINT message;
        bool steps;
    };
    // Another message waiting keeps the engine out; a timer is passed over every other time.
    for (const Case& c : {Case{win::WM_USER + 5, false}, Case{win::WM_TIMER, true}}) {
        SCOPED_TRACE(c.message);
        reposted = c.message;
        kernel.steps = 0;
        kernel.work = 100000;
        ex_reset_idle_memory();
        win::PostMessageA(window, reposted, 0, 0);
        for (int i = 0; i < 20; ++i) {
            ex_run_idle(0x7FFF);
            win::MSG m;
            ASSERT_TRUE(win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE));
            win::DispatchMessageA(&m);
        }
        if (c.steps) {
            // Each pass-over steps until the next check finds the timer again.
            EXPECT_GE(kernel.steps, 10);
            EXPECT_LE(kernel.steps, 20);
        } else {
            EXPECT_EQ(kernel.steps, 0);
        }
        reposted = 0;
        drain();
    }
    reposted = 0;
}

TEST_F(Idle, TheRunnerStepsUntilTheKernelHasNoWorkLeft) {
    kernel.window = window;
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    kernel.work = 50;
    ex_run_idle(0x7FFF);
    EXPECT_EQ(kernel.work, 0);
    EXPECT_EQ(kernel.steps, 50) << "the step that takes the last work finds the kernel idle";
    // Paused, the icons do not run.
    ex_set_running(0);
    kernel.work = 5;
    ex_run_idle(0x7FFF);
    EXPECT_EQ(kernel.work, 5);
    EXPECT_EQ(ex_run_step(0x7FFF), 1) << "a paused run is idle";
}

TEST_F(Idle, AStepIsIdleOnlyWithoutWorkAndWithoutADueTask) {
    kernel.window = window;
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    EXPECT_EQ(ex_run_step(0x7FFF), 1);
    kernel.work = 2;
    EXPECT_EQ(ex_run_step(0x7FFF), 0);
    kernel.work = 0;
    TaskRecord t{};
    // A task without an interval is due again at every run.
    int32_t id = task_add_with_id(0, &t, sizeof t, record_task_run, 0, 0x0004);
    ASSERT_NE(id, 0);
    EXPECT_EQ(ex_run_step(0x7FFF), 0);
    EXPECT_EQ(ex_run_step(0x0001), 1) << "a task outside the mask is no work";
    task_remove(id);
    task_run_due(0x7FFF);
    EXPECT_EQ(ex_run_step(0x7FFF), 1);
}

TEST_F(Idle, TheLoopSleepsUntilTheNextTaskFallsDue) {
    win::backend::advance_manual_clock(1000);
    uint32_t start = clk_now_ms();
    TaskRecord t{};
    ASSERT_NE(task_add_with_id(0, &t, sizeof t, record_task_run, 1000, 0x0004), 0);
    app_set_main_window(window);
    shell_schedule_wake();
    // Every round of the loop sleeps until the task is due: the virtual clock moves only
    // while the loop waits.
    loop(5);
    ASSERT_GE(task_runs.size(), 4u);
    EXPECT_EQ(task_runs[0] - start, 944u);
    for (size_t i = 1; i < task_runs.size(); ++i) EXPECT_EQ(task_runs[i] - task_runs[i - 1], 944u);
    EXPECT_LE(clk_now_ms() - start, 5u * 944u);
    app_set_main_window(nullptr);
}
