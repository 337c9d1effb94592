// Engine tasks on the manual clock: scheduling, dispatch by kind, the pause and resume
// rules of module 3, save and restore through the user records file, and SaveRecords.
#include "engine_fixture.h"

#include "engine/extask.h"
#include "base/bytes.h"
#include "platform/backend/backend.h"

#include <cstring>

using namespace engine_test;

namespace {

// The tests schedule engine tasks, move the manual clock forward by hand and let task_run_due call
// what has fallen due. Trigger tasks end up in record_run, which logs its arguments in runs and
// answers with keep_answer, so a test reads the number and order of runs from that list. Pauses,
// saves and restores reach the tasks through ex_set_running or as messages to module 3, and
// kernel.posted shows whether a save was handed on.
struct Run {
    int32_t icon, value;
};
std::vector<Run> runs;
// The handler's answer decides the task's future: 1 keeps it scheduled, 0 ends it after the run
// just recorded.
int keep_answer = 1;
int record_run(int32_t icon, int32_t value) {
    runs.push_back({icon, value});
    return keep_answer;
}

class EngineTasks : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Both are globals that outlive a test, so they are reset before the handler is set.
        runs.clear();
        keep_answer = 1;
        extask_set_handler(EXTASK_TRIGGER, record_run);
        window = make_window("TaskTestWindow", plain_proc);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        extask_set_handler(EXTASK_TRIGGER, nullptr);
        EngineTest::TearDown();
    }
    // Runs the task list every 10 ms for `ms` milliseconds with the engine's mask.
    void run_for(uint32_t ms) {
        // The clock moves before each pass, so run_for(10) is exactly one pass, at 10 ms, and
        // nothing runs at the starting time itself.
        for (uint32_t t = 0; t < ms; t += 10) {
            win::backend::advance_manual_clock(10);
            task_run_due(EXTASK_EVENT_MASK);
        }
    }
    int send(uint32_t message, uint8_t* block = nullptr, int16_t size = 0) {
        ModuleMessage m{};
        m.message = message;
        m.block = block;
        m.block_size = size;
        return ex_send_module(3, &m);
    }
    // Made for each test but not given to kernel.window; a test that needs ex_set_running(1) or
    // EX_MSG_RESUME to release tasks assigns it itself.
    win::HWND window = nullptr;
};

TEST_F(EngineTasks, SchedulingTheSameTaskTwiceLeavesOneAndCancelFinishesIt) {
    EXPECT_EQ(extask_schedule(EXTASK_TRIGGER, 7, 3, 100), 1);
    // Kind, icon and value identify a task. The interval does not: 500 instead of 100 still
    // answers 1 and adds nothing.
    EXPECT_EQ(extask_schedule(EXTASK_TRIGGER, 7, 3, 500), 1);
    EXPECT_EQ(extask_schedule_once(EXTASK_TRIGGER, 7, 3, 100), 1);
    EXPECT_EQ(extask_count(), 1);
    EXPECT_EQ(extask_schedule(EXTASK_TRIGGER, 7, 4, 100), 1);
    EXPECT_EQ(extask_count(), 2);
    EXPECT_EQ(extask_exists(EXTASK_TRIGGER, 7, 3), 1);
    EXPECT_EQ(extask_exists(EXTASK_VIDEO, 7, 3), 0);
    EXPECT_EQ(extask_cancel(EXTASK_TRIGGER, 7, 3), 0);
    EXPECT_EQ(extask_exists(EXTASK_TRIGGER, 7, 3), 0);
    // Two passes, at 10 and 20 ms: the task with value 4 runs in the first and is not due again in
    // the second.
    run_for(20);
    ASSERT_EQ(runs.size(), 1u) << "a cancelled task no longer runs";
    EXPECT_EQ(runs[0].value, 4);
}

TEST_F(EngineTasks, ATaskRunsAtOnceThenEveryIntervalUntilItsHandlerAnswersZero) {
    ASSERT_EQ(extask_schedule(EXTASK_TRIGGER, 9, 1, 200), 1);
    task_run_due(EXTASK_EVENT_MASK);
    EXPECT_EQ(runs.size(), 1u) << "due at once";
    task_run_due(0x0003);
    EXPECT_EQ(runs.size(), 1u) << "only runs with mask 4 consider engine tasks";
    // Due again 56 ms before the interval has passed.
    run_for(150);
    // With an interval of 200 the task is due 144 ms after its first run, so the pass at 150 ms
    // takes it. The third run follows at 300 ms, the first pass after 150 + 144 = 294.
    EXPECT_EQ(runs.size(), 2u);
    keep_answer = 0;
    run_for(150);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(extask_count(), 0);
    run_for(300);
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(EngineTasks, KindsWithoutTheirModuleEndAtTheirFirstRun) {
    // The fixture sets a handler for EXTASK_TRIGGER only, so this task is dropped when it first
    // runs, although its interval asks for repeats.
    ASSERT_EQ(extask_schedule(EXTASK_CONDITION, 9, 1, 10), 1);
    task_run_due(EXTASK_EVENT_MASK);
    EXPECT_EQ(extask_count(), 0);
}

TEST_F(EngineTasks, PauseSuspendsAndResumeNeedsThePresentationWindow) {
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    extask_schedule(EXTASK_TRIGGER, 1, 1, 10);
    ex_set_running(0);
    EXPECT_TRUE(ex_run_paused());
    extask_schedule(EXTASK_TRIGGER, 2, 2, 10);
    run_for(50);
    EXPECT_TRUE(runs.empty()) << "tasks stand while paused, new ones too";
    ex_set_running(1);
    run_for(50);
    EXPECT_TRUE(runs.empty()) << "no presentation window: the resume leaves them suspended";
    ex_set_running(0);
    kernel.window = window;
    ex_set_running(1);
    // A single pass, so two runs mean one from each task: the one scheduled before the pause and
    // the one scheduled during it.
    run_for(10);
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(EngineTasks, WindowFirstShownResumesUnlessPausedAndQuitSuspends) {
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    extask_schedule(EXTASK_TRIGGER, 1, 1, 10);
    send(EX_MSG_QUIT);
    run_for(30);
    EXPECT_TRUE(runs.empty());
    // kernel.window is not set in this test: unlike the resume after a pause, this message
    // releases the tasks without it.
    send(EX_MSG_FIRST_SHOWN);
    run_for(10);
    EXPECT_EQ(runs.size(), 1u);
    ex_set_running(0);
    send(EX_MSG_FIRST_SHOWN);
    run_for(30);
    EXPECT_EQ(runs.size(), 1u) << "a paused run keeps them suspended";
}

TEST_F(EngineTasks, RestoredTasksStaySuspendedUntilTheResumeOfTheRestore) {
    kernel.window = window;
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    extask_schedule(EXTASK_TRIGGER, 5, 6, 300);
    extask_schedule(EXTASK_CLOCK, 1, 1, 2000);
    uint8_t block[EXTASK_BLOCK_SIZE] = {};
    ASSERT_EQ(send(EX_MSG_SAVE, block, EXTASK_BLOCK_SIZE), 0);
    // The block starts with the number of the user record that holds the tasks; a restore needs
    // that record as well as the block.
    ASSERT_NE(get_le16(block), 0);
    // Ending the run removes every engine task but keeps the record.
    uint8_t kept[EXTASK_BLOCK_SIZE];
    std::memcpy(kept, block, sizeof kept);
    ASSERT_EQ(send(EX_MSG_END), 0);
    ASSERT_EQ(extask_count(), 0);
    ASSERT_EQ(send(EX_MSG_RESTORE, kept, EXTASK_BLOCK_SIZE), 0);
    EXPECT_EQ(extask_exists(EXTASK_TRIGGER, 5, 6), 1);
    EXPECT_EQ(extask_exists(EXTASK_CLOCK, 1, 1), 1);
    run_for(50);
    EXPECT_TRUE(runs.empty()) << "restored tasks are suspended";
    send(EX_MSG_RESUME);
    run_for(10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].icon, 5);
    EXPECT_EQ(runs[0].value, 6);
    // The second run comes 250 ms after the first (300 - 56 = 244, rounded up to a pass). A third
    // would need 494 ms, so a count of 2 confirms the interval of 300.
    run_for(300);
    EXPECT_EQ(runs.size(), 2u) << "the interval came back with the task";
}

TEST_F(EngineTasks, ARestoreChecksItsBlockAndItsRecord) {
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    uint8_t block[4] = {};
    // The size is compared before the record number is used, so a wrong size answers
    // EX_ERR_MISMATCH whatever the block holds.
    EXPECT_EQ(send(EX_MSG_RESTORE, block, 4), EX_ERR_MISMATCH);
    put_le16(block, 0x7777);
    EXPECT_EQ(send(EX_MSG_RESTORE, block, EXTASK_BLOCK_SIZE), EX_ERR_NO_MEMORY);
}

TEST_F(EngineTasks, StoredRecordsAreCheckedWhenRead) {
    EngineTask t{};
    t.head.interval = 250;
    t.kind = EXTASK_MOTION;
    // An icon above 16 bits and a negative value show that the stored fields keep their full width
    // and sign.
    t.icon = 0x10007;
    t.value = -3;
    uint8_t bytes[EXTASK_STORED_SIZE];
    extask_encode(t, bytes);
    EXPECT_EQ(get_le16(bytes), EXTASK_STORED_SIZE);
    EXPECT_EQ(get_le32(bytes + 6), 0u) << "no callback is stored";
    EngineTask back{};
    ASSERT_TRUE(extask_decode(bytes, EXTASK_STORED_SIZE, &back));
    EXPECT_EQ(back.head.interval, 250);
    EXPECT_EQ(back.kind, EXTASK_MOTION);
    EXPECT_EQ(back.icon, 0x10007);
    EXPECT_EQ(back.value, -3);
    EXPECT_FALSE(extask_decode(bytes, 38, &back)) << "a short item";
    put_le32(bytes + 28, 6);
    EXPECT_FALSE(extask_decode(bytes, EXTASK_STORED_SIZE, &back)) << "an unknown kind";
    // The kind is overwritten first, so that the 6 is no longer there to cause the refusal and the
    // size field is what gets tested.
    put_le32(bytes + 28, 2);
    put_le16(bytes, 12);
    EXPECT_FALSE(extask_decode(bytes, EXTASK_STORED_SIZE, &back)) << "a wrong size field";
}

TEST_F(EngineTasks, SaveRecordsWithZeroSavesOnceAndWithAPeriodKeepsSaving) {
    ASSERT_EQ(extask_schedule(EXTASK_SAVE, 0, 0, 0), 1);
    task_run_due(EXTASK_EVENT_MASK);
    EXPECT_NE(kernel.posted, nullptr) << "the save is a deferred kernel action";
    EXPECT_EQ(extask_count(), 0);
    kernel.posted = nullptr;
    // A value other than zero keeps the task after its save. It posts at once and again at 1950
    // ms, the first pass after 2000 - 56; clearing kernel.posted in between makes the second post
    // visible.
    ASSERT_EQ(extask_schedule(EXTASK_SAVE, 0, 2, 2000), 1);
    task_run_due(EXTASK_EVENT_MASK);
    EXPECT_NE(kernel.posted, nullptr);
    kernel.posted = nullptr;
    run_for(2000);
    EXPECT_NE(kernel.posted, nullptr) << "saved again after its period";
    EXPECT_EQ(extask_count(), 1);
}

TEST_F(EngineTasks, ASaveThatCannotBePostedYetIsTriedAgain) {
    // A callback that does nothing occupies the only slot for a deferred action, so the save
    // cannot be posted and its task stays. Once the slot is free, the next pass posts it and the
    // task ends, its value being 0.
    kernel.posted = [](int32_t) {};
    ASSERT_EQ(extask_schedule(EXTASK_SAVE, 0, 0, 0), 1);
    task_run_due(EXTASK_EVENT_MASK);
    EXPECT_EQ(extask_count(), 1) << "another deferred action was pending";
    kernel.posted = nullptr;
    run_for(10);
    EXPECT_NE(kernel.posted, nullptr);
    EXPECT_EQ(extask_count(), 0);
}

} // namespace
