// The task list and pausable timers on the manual clock.
#include "platform/backend/backend.h"
#include "base/clk.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct CountingTask {
    TaskRecord head;
    int runs;
    int answer;
};

std::vector<uint32_t> run_times;

int count_run(TaskRecord* record) {
    auto* t = reinterpret_cast<CountingTask*>(record);
    ++t->runs;
    run_times.push_back(clk_now_ms());
    return t->answer;
}

class Tasks : public ::testing::Test {
  protected:
    void SetUp() override {
        run_times.clear();
        win::backend::advance_manual_clock(100000);
        ASSERT_EQ(task_init(), 1);
    }
    void TearDown() override { task_shutdown(); }
    int32_t add(int32_t interval, uint16_t mask, int answer = 0) {
        CountingTask t{};
        t.answer = answer;
        return task_add_with_id(0, &t.head, sizeof t, count_run, interval, mask);
    }
    // Runs the list every 10 ms for `ms` milliseconds.
    void run_for(uint32_t ms, uint16_t mask = 0x7FFF) {
        for (uint32_t t = 0; t < ms; t += 10) {
            win::backend::advance_manual_clock(10);
            task_run_due(mask);
        }
    }
};

TEST_F(Tasks, ATaskFallsDue56MillisecondsEarly) {
    uint32_t start = clk_now_ms();
    ASSERT_NE(add(1000, 1), 0);
    run_for(2000);
    ASSERT_EQ(run_times.size(), 2u);
    EXPECT_GE(run_times[0] - start, 944u);
    EXPECT_LT(run_times[0] - start, 954u);
    EXPECT_GE(run_times[1] - run_times[0], 944u);
}

// Its first run asks to sleep through the three runs after it; the others ask nothing.
int skip_three_once(TaskRecord* record) {
    count_run(record);
    if (run_times.size() == 1) task_skip_runs(3);
    return 0;
}

TEST_F(Tasks, ARunThatSkipsRunsComesBackOnTheTimeItsLaterRunWouldHaveHad) {
    EXPECT_EQ(task_period(1000), 944);
    EXPECT_EQ(task_period(100), 50) << "a short interval falls due half its interval early";
    EXPECT_EQ(task_period(1), 1);
    CountingTask t{};
    ASSERT_NE(task_add_with_id(0, &t.head, sizeof t, skip_three_once, 100, 1), 0);
    run_for(400);
    ASSERT_GE(run_times.size(), 3u);
    EXPECT_GE(run_times[1] - run_times[0], 4u * 50u) << "three runs slept through";
    EXPECT_LT(run_times[1] - run_times[0], 4u * 50u + 10u);
    EXPECT_GE(run_times[2] - run_times[1], 50u) << "the next runs keep the period";
    EXPECT_LT(run_times[2] - run_times[1], 60u);
}

TEST_F(Tasks, AMaskThatDoesNotMeetNeverRuns) {
    add(100, 0x0002);
    run_for(1000, 0x0001);
    EXPECT_TRUE(run_times.empty());
    run_for(100, 0x0003);
    EXPECT_FALSE(run_times.empty());
}

TEST_F(Tasks, AShortIntervalFallsDueAfterHalfOfItNeverAtOnce) {
    uint32_t now = clk_now_ms();
    add(20, 1);
    uint32_t due = 0;
    ASSERT_TRUE(task_next_due(1, &due));
    EXPECT_EQ(due, now + 10);
    win::backend::advance_manual_clock(10);
    task_run_due(1);
    ASSERT_EQ(run_times.size(), 1u);
    ASSERT_TRUE(task_next_due(1, &due));
    EXPECT_EQ(due, clk_now_ms() + 10);
}

TEST_F(Tasks, ShortIntervalsRunAtEveryRunAndFinishedTasksGo) {
    int32_t id = add(20, 1);
    add(0, 1, 1);  // finishes after its first run
    run_for(50);
    EXPECT_EQ(run_times.size(), 5u + 1u);
    task_remove(id);
    run_times.clear();
    run_for(50);
    EXPECT_TRUE(run_times.empty());
}

TEST_F(Tasks, AWalkStopsAtTwo) {
    add(0, 1, 2);
    add(0, 1);
    win::backend::advance_manual_clock(10);
    task_run_due(1);
    EXPECT_EQ(run_times.size(), 1u);
}

TEST_F(Tasks, AClockThatWrapsMakesTasksDueAtOnce) {
    add(5000, 1);
    run_for(100);
    EXPECT_TRUE(run_times.empty());
    // Move the manual clock past the 32-bit wrap.
    uint32_t now = clk_now_ms();
    win::backend::advance_manual_clock(0xFFFFFFFFu - now + 5);
    task_run_due(1);
    EXPECT_EQ(run_times.size(), 1u);
}

TEST_F(Tasks, NextDueSeesTheEarliestTask) {
    uint32_t now = clk_now_ms();
    add(1000, 1);
    add(300, 1);
    uint32_t due = 0;
    ASSERT_TRUE(task_next_due(1, &due));
    EXPECT_EQ(due, now + 300 - 56);
    EXPECT_FALSE(task_next_due(2, &due));
}

TEST_F(Tasks, ATaskAtEveryRunRunsAtEachRunSetsNoDueTimeAndGoesBackToItsInterval) {
    const uint32_t now = clk_now_ms();
    const int32_t polled = add(1000, 1);
    task_set_at_every_run(polled, true);
    uint32_t due = 0;
    EXPECT_FALSE(task_next_due(1, &due)) << "it keeps no loop awake and wakes none";
    add(300, 1);
    ASSERT_TRUE(task_next_due(1, &due));
    EXPECT_EQ(due, now + 300 - 56);
    run_for(100);
    EXPECT_EQ(run_times.size(), 10u) << "a run at each of the ten runs of the list";
    run_times.clear();
    run_for(100, 2);
    EXPECT_TRUE(run_times.empty()) << "its mask still decides";
    // Back on its interval it falls due 944 ms after its last run; meanwhile only the
    // other task runs, at 250, 500 and 750 ms.
    task_set_at_every_run(polled, false);
    run_times.clear();
    run_for(700);
    EXPECT_EQ(run_times.size(), 3u);
}

// A callback that asks whether a run of its mask would run a task, suspends itself and
// asks again.
std::vector<bool> answers_while_running;
int suspend_itself_and_ask(TaskRecord* record) {
    answers_while_running.push_back(task_would_run(8));
    record->suspended = 1;
    answers_while_running.push_back(task_would_run(8));
    return 0;
}

// The list keeps what it answers of its tasks between two questions of one mask; every
// way a task or its record changes is seen by the next question.
uint16_t changed_mask = 0;
int32_t changed_to = 0;
void suspend_mask(uint16_t mask, int32_t suspended) {
    changed_mask = mask;
    changed_to = suspended;
    task_for_each(
        [](TaskRecord* r, void*) {
            if (r->event_mask == changed_mask) r->suspended = changed_to;
            return 0;
        },
        nullptr);
}

TEST_F(Tasks, WhatARunWouldRunFollowsEveryChangeOfTheList) {
    const uint32_t start = clk_now_ms();
    const int32_t a = add(1000, 1);
    add(300, 2);
    struct Step {
        const char* what;
        uint16_t mask;
        std::function<void()> change;
        bool runs;
        bool any_due;
        uint32_t next_due;  // after start
    } steps[] = {
        {"added", 1, [] {}, false, true, 944},
        {"B due", 2, [] { win::backend::advance_manual_clock(250); }, true, true, 244},
        {"B run", 2, [] { task_run_due(2); }, false, true, 250 + 244},
        {"B suspended", 2, [] { suspend_mask(2, 1); }, false, false, 0},
        {"C added", 2, [this] { add(100, 2); }, false, true, 250 + 50},
        {"A due", 1, [] { win::backend::advance_manual_clock(700); }, true, true, 944},
        {"A restarted", 1, [a] { task_restart(a); }, false, true, 950 + 944},
        {"A at every run", 1, [a] { task_set_at_every_run(a, true); }, true, false, 0},
        {"A on its interval again", 1, [a] { task_set_at_every_run(a, false); }, false, true, 950 + 944},
        {"A removed", 1, [a] { task_remove(a); }, false, false, 0},
        {"B resumed", 2, [] { suspend_mask(2, 0); }, true, true, 250 + 50},
        {"B and C run", 2, [] { task_run_due(2); }, false, true, 950 + 50},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Asked before the change too, so that the answers are kept across it.
        uint32_t due = 0;
        (void)task_would_run(step.mask);
        (void)task_next_due(step.mask, &due);
        step.change();
        EXPECT_EQ(task_would_run(step.mask), step.runs);
        EXPECT_EQ(task_next_due(step.mask, &due), step.any_due);
        if (step.any_due) {
            EXPECT_EQ(due - start, step.next_due);
        }
    }
    // A callback that changes its record and asks while it runs is answered by the
    // records as they are then.
    TaskRecord asking{};
    ASSERT_NE(task_add_with_id(0, &asking, sizeof asking, suspend_itself_and_ask, 10, 8), 0);
    win::backend::advance_manual_clock(20);
    task_run_due(8);
    EXPECT_EQ(answers_while_running, (std::vector<bool>{true, false}));
    EXPECT_FALSE(task_would_run(8));
}

TEST(PausableTimers, PauseReasonsStackAndElapsedTimeStandsStill) {
    PausableTimer t{};
    clk_timer_control(&t, CLK_START);
    win::backend::advance_manual_clock(100);
    EXPECT_EQ(clk_timer_elapsed(&t), 100u);
    EXPECT_EQ(clk_timer_control(&t, CLK_PAUSE), 100);  // becomes the elapsed time
    EXPECT_EQ(clk_timer_control(&t, CLK_SET_REASON1), 1);
    win::backend::advance_manual_clock(500);
    EXPECT_EQ(clk_timer_control(&t, CLK_RESUME), 1);  // still stopped by the reason
    EXPECT_EQ(clk_timer_elapsed(&t), 100u);
    clk_timer_control(&t, CLK_CLEAR_REASON1);
    win::backend::advance_manual_clock(20);
    EXPECT_EQ(clk_timer_elapsed(&t), 120u);
    clk_timer_set_elapsed(&t, 1000);
    EXPECT_EQ(clk_timer_elapsed(&t), 1000u);
}

TEST(PausableTimers, FractionsAndCycles) {
    PausableTimer t{};
    clk_timer_control(&t, CLK_START);
    EXPECT_EQ(clk_timer_fraction(&t, 0), 0x10000);
    win::backend::advance_manual_clock(250);
    EXPECT_EQ(clk_timer_fraction(&t, 1000), 0x4000);
    int32_t out = -1;
    // 250 ms into periods of 100: the third period, half way; scaled to 10 that is 5.
    EXPECT_EQ(clk_timer_cycles(&t, 100, 10, 0, &out), 0);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(clk_timer_cycles(&t, 100, 10, 2, &out), 1);  // two periods have passed
    EXPECT_EQ(clk_timer_cycles(&t, 100, -10, 0, &out), 0);
    EXPECT_EQ(out, -5);
    // A long elapsed time with a short period does not overflow.
    clk_timer_set_elapsed(&t, 3000000000u);
    EXPECT_EQ(clk_timer_cycles(&t, 7, 1000, 0, &out), 0);
    EXPECT_EQ(out, static_cast<int32_t>((((3000000000ll % 7) << 16) / 7 * 1000) >> 16));
}

} // namespace
