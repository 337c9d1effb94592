// Jump plans, the queue's order, panes of Frameworks, and plans saved half-way.
#include "kernel_fixture.h"

using namespace engine_test;

namespace {

class KernelJump : public KernelTest {};

TEST_F(KernelJump, APlainPlanRunsInPushOrderAndAKeepPlanBeforeOlderEntries) {
    open(R"({"root": {"type": "map"}})");
    struct Case {
        bool keep_second;
        std::vector<int32_t> popped;
    };
    // Both plans are pushed before anything is popped. Without keep, the second plan drops 1 and
    // 2, leaving 3, 4. With keep, the older entries survive but wait behind the new plan: 3, 4, 1,
    // 2.
    const Case cases[] = {{false, {3, 4}}, {true, {3, 4, 1, 2}}};
    for (const Case& c : cases) {
        exq_begin_plan(EXQ_ENTRY_SIZE, 0);
        EXPECT_TRUE(exq_push({EXJ_NAVIGATION, 1, 0, 0, 0}));
        EXPECT_TRUE(exq_push({EXJ_NAVIGATION, 2, 0, 0, 0}));
        exq_begin_plan(EXQ_ENTRY_SIZE, c.keep_second ? 1 : 0);
        EXPECT_TRUE(exq_push({EXJ_NAVIGATION, 3, 0, 0, 0}));
        EXPECT_TRUE(exq_push({EXJ_NAVIGATION, 4, 0, 0, 0}));
        std::vector<int32_t> popped;
        JumpAction a;
        while (exq_pop(&a)) popped.push_back(a.icon);
        EXPECT_EQ(popped, c.popped) << "keep " << c.keep_second;
    }
}

// What is traced from the moment the kernel stands at the exit pane, shared by the direct jump and
// the restored one. The four jump actions are the entries that still wait in the queue at that
// point. In this piece 7 is the Framework, 8 is Page1, 11 is the exit pane and 12 is "Out".
const Lines after_exit_pane = {
    "enter 11 Calc \"Exit\"",
    "leave 11 Calc \"Exit\"",
    "jump action 6 icon 0 state 0 second 0 flags 0",
    "jump action 2 icon 7 state 0 second 12 flags 3",
    "jump action 1 icon 1 state 65537 second 12 flags 3",
    "jump action 10 icon 12 state 0 second 0 flags 3",
    "enter 12 Calc \"Out\"",
    "leave 12 Calc \"Out\"",
    "piece ended",
};

// Starts each test from a Framework at rest: the entry pane and Page1 have run and the kernel has
// halted at Page1. The executor is set before the piece runs, because the run depends on its
// answers.
class KernelFramework : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        exk_set_executor(ND_FRAMEWORK, fake_framework);
        open(framework_piece);
        run();
        ASSERT_EQ(exk_state()->state, EXK_HALTED);
    }
};

TEST_F(KernelFramework, AJumpOutOfAFrameworkRunsItsExitPaneThenTheRestOfThePlan) {
    start_trace();
    ASSERT_EQ(exj_jump(by_title("Out"), EXJ_ERASE | EXJ_FROM_OUTSIDE), 1);
    // The jump carries out the first part of its plan before it returns, so the exit pane is
    // already current without a step taken.
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Exit")));
    EXPECT_EQ(exk_nav_from(), static_cast<int32_t>(by_title("Page1")));
    EXPECT_EQ(exk_navigating(), 1);
    run();
    // These four lines are written during exj_jump itself. Flags 3 is EXJ_ERASE and
    // EXJ_FROM_OUTSIDE together.
    Lines expected = {
        "jump to 12 flags 3",
        "jump action 2 icon 8 state 0 second 12 flags 3",
        "jump action 6 icon 8 state 0 second 0 flags 1",
        "jump action 3 icon 7 state 0 second 11 flags 0",
    };
    expected.insert(expected.end(), after_exit_pane.begin(), after_exit_pane.end());
    EXPECT_EQ(take_trace(), expected);
    EXPECT_EQ(exk_navigating(), 0);
}

TEST_F(KernelFramework, APlanSavedHalfWayAndRestoredFinishesTheSameWay) {
    ASSERT_EQ(exj_jump(by_title("Out"), EXJ_ERASE | EXJ_FROM_OUTSIDE), 1);
    // The rest of the plan, matching the four jump actions in after_exit_pane.
    ASSERT_EQ(exq_count(), 4);
    uint8_t kernel_block[EXK_BLOCK_SIZE];
    uint8_t queue_block[EXQ_BLOCK_SIZE];
    ModuleMessage m{};
    m.message = EX_MSG_SAVE;
    m.block = kernel_block;
    m.block_size = EXK_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(1, &m), 0);
    m.block = queue_block;
    m.block_size = EXQ_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(19, &m), 0);
    // Everything changes before the restore.
    exq_begin_plan(EXQ_ENTRY_SIZE, 0);
    exk_set_current(nd_id(1, 1));
    exk_set_state(EXK_ENDED);
    m.message = EX_MSG_RESTORE;
    // The message still points at the queue's block from the save, so the queue is restored first
    // and the kernel after it.
    ASSERT_EQ(ex_send_module(19, &m), 0);
    m.block = kernel_block;
    m.block_size = EXK_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(1, &m), 0);
    EXPECT_TRUE(exk_paused());
    EXPECT_EQ(exq_count(), 4);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Exit")));
    EXPECT_EQ(exk_sv_icon(), by_title("Exit"));
    m = ModuleMessage{};
    m.message = EX_MSG_RESUME;
    // The restore left the kernel paused, and this message lets it go on. The trace starts only
    // afterwards, so it holds nothing of the restore.
    ex_send_module(1, &m);
    start_trace();
    run();
    Lines lines = take_trace();
    EXPECT_EQ(lines, after_exit_pane);
}

TEST_F(KernelFramework, APlanThatCannotGrowTheQueueIsAbandonedWhole) {
    exq_begin_plan(EXQ_ENTRY_SIZE, 0);
    // Pushes until the queue refuses an entry. The loop relies on that refusal to end.
    while (exq_push({EXJ_NAVIGATION, 0, 0, 0, 0})) {}
    const int full = exq_count();
    ASSERT_GT(full, exq_limit() - 50);
    const KernelState before = *exk_state();
    // Must come before the call, which is expected to show a box about memory.
    answer_boxes();
    EXPECT_EQ(exj_call_page(by_title("Page2")), 0);
    // None of the plan's entries may stay behind: half a plan would run later without the call it
    // was made for. Icon, state, call depth and navigation target are unchanged as well.
    EXPECT_EQ(exq_count(), full);
    EXPECT_EQ(exk_state()->current, before.current);
    EXPECT_EQ(exk_state()->state, before.state);
    EXPECT_EQ(exk_state()->depth, 0);
    EXPECT_EQ(exk_nav_to(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("memory is full"), std::string::npos) << boxes[0];
}

TEST_F(KernelFramework, CallingAPageRunsTheEntryPaneAndCallsThePage) {
    const NodeId page2 = by_title("Page2");
    EXPECT_EQ(exj_page_call_pending(page2), 0);
    ASSERT_EQ(exj_call_page(page2), 1);
    // The entry pane runs first; the call waits behind it in the queue.
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Entry")));
    EXPECT_EQ(exk_nav_to(), static_cast<int32_t>(page2));
    EXPECT_EQ(exq_count(), 2);
    run();
    // The caller is Page1, where the Framework had halted, and not the entry pane that ran in
    // between.
    EXPECT_EQ(exj_called_from(page2), by_title("Page1"));
    EXPECT_EQ(exj_page_call_pending(page2), 1);
    EXPECT_EQ(exj_call_stack_text(), "Calc \"Page2\" called from Calc \"Page1\"\r");
}

TEST_F(KernelJump, AJumpIntoANestedMapEntersEveryContainerOnTheWay) {
    open(R"({"root": {"type": "map", "children": [{"type": "calc", "title": "A"},
        {"type": "map", "title": "M", "children": [{"type": "calc", "title": "B"},
            {"type": "map", "title": "N", "children": [{"type": "calc", "title": "C"}]}]}]}})");
    // Two steps enter the root and move on to A, so the jump starts from icon 7.
    exk_step();
    exk_step();
    start_trace();
    ASSERT_EQ(exj_jump(by_title("C"), 0), 1);
    // The jump first leaves icon 7, then goes down one container at a time, with the next icon to
    // reach as the second number: 1 to 8, 8 to 10, 10 to 11. The last action makes the target
    // current.
    const Lines expected = {
        "jump to 11 flags 0",
        "jump action 2 icon 7 state 0 second 11 flags 0",
        "jump action 1 icon 1 state 65537 second 8 flags 0",
        "jump action 1 icon 8 state 65537 second 10 flags 0",
        "jump action 1 icon 10 state 65537 second 11 flags 0",
        "jump action 10 icon 11 state 0 second 0 flags 0",
    };
    EXPECT_EQ(take_trace(), expected);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("C")));
    // The target is only made ready here; entering it is left to the next step.
    EXPECT_EQ(exk_state()->state, EXK_ENTER);
    // Every container on the way and the target's container got a new serial.
    EXPECT_NE(exdata_serial(by_title("N")), 0);
}

} // namespace
