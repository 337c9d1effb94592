// The step machine on whole runs of builder-made pieces, checked against the trace.
#include "kernel_fixture.h"

#include <algorithm>

using namespace engine_test;

namespace {

// Icon numbers in the traces follow the tree from 7 on: A is 7, M is 8, B is 9, N is 10, C is 11
// and D is 12. Adding or moving an icon shifts them.
const char* nested_maps = R"({"root": {"type": "map", "title": "Root", "children": [
    {"type": "calc", "title": "A"},
    {"type": "map", "title": "M", "children": [
        {"type": "calc", "title": "B"},
        {"type": "map", "title": "N", "children": [{"type": "calc", "title": "C"}]}]},
    {"type": "calc", "title": "D"}]}})";

class Kernel : public KernelTest {};

TEST_F(Kernel, NestedMapsRunInTreeOrderAndTheClimbToNode1EndsThePiece) {
    open(nested_maps);
    start_trace();
    run();
    // After C the run climbs through N and M straight to D, with no leave line for either map.
    const Lines expected = {
        "enter 1 Map \"\"", "enter 7 Calc \"A\"",  "leave 7 Calc \"A\"", "enter 8 Map \"M\"",
        "enter 9 Calc \"B\"",   "leave 9 Calc \"B\"",  "enter 10 Map \"N\"", "enter 11 Calc \"C\"",
        "leave 11 Calc \"C\"",  "enter 12 Calc \"D\"", "leave 12 Calc \"D\"", "piece ended",
    };
    EXPECT_EQ(take_trace(), expected);
    EXPECT_EQ(exk_is_ended(), 1);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(nd_id(1, 1)));
    // Only the icons that were left have their completed flag; the maps are climbed through.
    EXPECT_TRUE(exdata_word(by_title("C")) & EXDATA_COMPLETED);
    EXPECT_FALSE(exdata_word(by_title("N")) & EXDATA_COMPLETED);
}

TEST_F(Kernel, ACalcTakesTwoStepsAndIsStampedWithoutAdvancingTheCounter) {
    open(R"({"root": {"type": "map", "children": [{"type": "calc", "title": "A"}, {"type": "calc", "title": "B"}]}})");
    exk_step();  // enter the root
    exk_step();  // state 4: the map enters its first child
    ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("A")));
    // Read before A is entered. A's serial must equal this value, and the counter must still have
    // it afterwards: entering a Calc uses the current number without taking a new one.
    const int16_t counter = exseq_counter();
    EXPECT_EQ(exk_step(), 0);
    EXPECT_EQ(exk_state()->state, EXK_ENTERED);
    EXPECT_EQ(exdata_serial(by_title("A")), counter);
    EXPECT_EQ(exseq_counter(), counter);
    EXPECT_EQ(exk_step(), 0);
    EXPECT_EQ(exk_state()->state, EXK_LEAVE);
    EXPECT_EQ(exk_step(), 0);  // leave and climb to the sibling
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("B")));
    EXPECT_EQ(exk_state()->state, EXK_ENTER);
}

TEST_F(Kernel, NavigateIconsOutsideAFrameworkAreEnteredAndLeftAtOnce) {
    open(R"({"root": {"type": "map", "children": [{"type": "navigate", "title": "P"},
        {"type": "navigate", "title": "N"}]}})");
    start_trace();
    run();
    const Lines lines = take_trace();
    const Lines expected = {
        "enter 1 Map \"\"",   "enter 7 Navigate \"P\"", "leave 7 Navigate \"P\"",
        "enter 8 Navigate \"N\"", "leave 8 Navigate \"N\"", "piece ended",
    };
    EXPECT_EQ(lines, expected);
}

// A Decision-like container: each begin-waiting enters its next path until all were taken.
int paths_taken = 0;
// Takes one path for each begin-waiting message. Paths are counted from 1, hence paths_taken + 1.
// Once all are taken it does nothing, and the decision is then left.
int fake_decision(IconMessage* m) {
    log_message(m);
    const NodeId icon = static_cast<NodeId>(m->icon);
    if (m->message == EXK_MSG_BEGIN_WAIT && paths_taken < nd_child_count_main(icon)) {
        exj_enter_child(icon, nd_nth_child(paths_taken + 1, icon, 2), 0);
        ++paths_taken;
    }
    return 0;
}

TEST_F(Kernel, ADecisionRunsItsPathsThroughItsExecutor) {
    // The count is a global that outlives a test, so it has to start from 0 here.
    paths_taken = 0;
    exk_set_executor(ND_DECISION, fake_decision);
    open(R"({"root": {"type": "map", "children": [
        {"type": "decision", "title": "Dec", "children": [{"type": "calc", "title": "P1"}, {"type": "calc", "title": "P2"}]},
        {"type": "calc", "title": "After"}]}})");
    start_trace();
    run();
    const Lines expected = {
        "enter 1 Map \"\"", "enter 7 Decision \"Dec\"", "enter 8 Calc \"P1\"", "leave 8 Calc \"P1\"",
        "enter 9 Calc \"P2\"", "leave 9 Calc \"P2\"", "leave 7 Decision \"Dec\"", "enter 10 Calc \"After\"",
        "leave 10 Calc \"After\"", "piece ended",
    };
    EXPECT_EQ(take_trace(), expected);
    // The round 2, 11, 3, 12 appears once for each of the two paths. The third round finds no path
    // left, so it breaks off after 11 and ends with 1.
    const Lines seen = {"0:Dec", "2:Dec", "11:Dec", "3:Dec", "12:Dec", "2:Dec", "11:Dec", "3:Dec",
                        "12:Dec", "2:Dec", "11:Dec", "1:Dec"};
    EXPECT_EQ(messages, seen);
    EXPECT_EQ(exk_get_decision(), by_title("Dec"));
}

TEST_F(Kernel, AFrameworkRunsItsEntryPaneThenAPageThatHaltsAndTakesKeys) {
    exk_set_executor(ND_FRAMEWORK, fake_framework);
    open(framework_piece);
    start_trace();
    run();
    const Lines expected = {
        "enter 1 Map \"\"",       "enter 7 Framework \"W\"", "enter 10 Calc \"Entry\"", "leave 10 Calc \"Entry\"",
        "enter 8 Calc \"Page1\"", "leave 8 Calc \"Page1\"",  "halted at 8",
    };
    EXPECT_EQ(take_trace(), expected);
    EXPECT_EQ(exk_state()->state, EXK_HALTED);
    // The key reaches the page that finished.
    messages.clear();
    // Installed only after the halt, together with a cleared log, so that the key is the one
    // message recorded for the page.
    exk_set_executor(ND_CALC, [](IconMessage* m) { log_message(m); return 0; });
    // A halted kernel has no icon waiting for input, so ordinary delivery answers 0 and the key
    // has to go through exk_deliver_halted_key.
    EXPECT_EQ(exk_deliver_input(nullptr, 65), 0);
    EXPECT_EQ(exk_deliver_halted_key(65), 1);
    EXPECT_EQ(messages, Lines{"8:Page1"});
}

// A Wait-like icon that waits for input in state 2, and logs what it receives.
int fake_wait(IconMessage* m) {
    log_message(m);
    if (m->message == EXK_MSG_ENTER) exk_set_state(EXK_WAIT);
    if (m->message == EXK_MSG_KEY && m->key == 'q') {
        // Static, because the action is posted by address and runs only after this function has
        // returned.
        static const DeferredAction quit_later = {EXK_ACT_CALLBACK, 0, [](int32_t) { messages.push_back("ran"); }, 0};
        EXPECT_EQ(exk_post_action(&quit_later), 1);
        EXPECT_EQ(exk_post_action(&quit_later), 0);
    }
    return 0;
}

TEST_F(Kernel, ADeferredActionPostedDuringAStepRunsAtTheStartOfTheNext) {
    exk_set_executor(ND_WAIT, fake_wait);
    open(R"({"root": {"type": "map", "children": [{"type": "wait", "title": "W"}]}})");
    run();
    ASSERT_EQ(exk_state()->state, EXK_WAIT);
    messages.clear();
    EXPECT_EQ(exk_deliver_input(nullptr, 'q'), 1);
    // Only the key message is logged so far, so the action did not run during the delivery that
    // posted it.
    EXPECT_EQ(messages, Lines{"8:W"});
    // This step answers 0 because it had the action to run. The next one finds the icon still
    // waiting and answers 1.
    EXPECT_EQ(exk_step(), 0);
    EXPECT_EQ(messages, (Lines{"8:W", "ran"}));
    EXPECT_EQ(exk_step(), 1);
    // The slot is free again.
    const DeferredAction again = {EXK_ACT_CALLBACK, 0, [](int32_t) {}, 0};
    EXPECT_EQ(exk_post_action(&again), 1);
}

TEST_F(Kernel, ResumeWaitingEndsTheWaitOfTheCurrentIconOrOfACallFrame) {
    exk_set_executor(ND_WAIT, fake_wait);
    open(R"({"root": {"type": "map", "children": [{"type": "wait", "title": "W"}, {"type": "calc", "title": "Z"}]}})");
    run();
    // Z is not the icon that waits, so nothing changes. The same call for W moves it on to
    // EXK_LEAVE, and the run can finish.
    EXPECT_EQ(exk_resume_waiting(by_title("Z")), 0);
    EXPECT_EQ(exk_resume_waiting(by_title("W")), 1);
    EXPECT_EQ(exk_state()->state, EXK_LEAVE);
    run();
    EXPECT_EQ(exk_is_ended(), 1);
}

TEST_F(Kernel, ACallAndAReturnKeepAndRestoreTheRegisters) {
    exk_set_executor(ND_WAIT, fake_wait);
    open(R"({"root": {"type": "map", "children": [{"type": "wait", "title": "W"},
        {"type": "map", "title": "Lib", "children": [{"type": "calc", "title": "X"}]}]}})");
    run();
    const NodeId w = by_title("W");
    const NodeId x = by_title("X");
    messages.clear();
    start_trace();
    ASSERT_EQ(exj_call(x, 1), 1);
    EXPECT_EQ(exk_state()->depth, 1);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(x));
    EXPECT_EQ(exj_called_from(x), w);
    // Being the caller does not make W a called icon, so it has no caller of its own.
    EXPECT_EQ(exj_called_from(w), 0u);
    EXPECT_EQ(exj_is_called(x), 1);
    EXPECT_EQ(exj_call_stack_text(), "Calc \"X\" called from Wait \"W\"\r");
    NodeId called = 0;
    // Index 0 is the only frame here. An index past the last frame answers 0.
    EXPECT_EQ(exj_caller_of(0, &called), w);
    EXPECT_EQ(called, x);
    EXPECT_EQ(exj_caller_of(1, &called), 0u);
    // The frame survives a save and restore of the kernel's block.
    uint8_t block[EXK_BLOCK_SIZE];
    ModuleMessage save{};
    save.message = EX_MSG_SAVE;
    save.block = block;
    save.block_size = EXK_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(1, &save), 0);
    // Emptied so that the call text checked after the restore cannot come from the old frame.
    exj_frames().clear();
    save.message = EX_MSG_RESTORE;
    ASSERT_EQ(ex_send_module(1, &save), 0);
    EXPECT_EQ(exj_call_stack_text(), "Calc \"X\" called from Wait \"W\"\r");
    // The caller was waiting: it hears of the call; the called icon is entered from its map.
    EXPECT_EQ(messages, (Lines{"14:W", "9:W"}));
    // Stepping directly works although the restore has paused the kernel, as the enter line for X
    // in the trace shows.
    exk_step();
    exk_step();
    messages.clear();
    // W was not called, so there is nothing to return from and the frame stays for the valid
    // return that follows.
    EXPECT_EQ(exj_return(w), 0);
    ASSERT_EQ(exj_return(x), 1);
    EXPECT_EQ(exk_state()->depth, 0);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(w));
    // The caller gets back the state it had at the call, so W waits for input again and is not
    // entered a second time.
    EXPECT_EQ(exk_state()->state, EXK_WAIT);
    EXPECT_EQ(exj_call_stack_text(), "");
    EXPECT_EQ(messages, (Lines{"15:W", "10:W"}));
    const Lines expected = {"call 9 from 7", "restored at 9 state 0", "enter 9 Calc \"X\"", "return from 9 to 7"};
    EXPECT_EQ(take_trace(), expected);
}

TEST_F(Kernel, TheIconLogKeeps101EntriesWhateverItsSize) {
    open(nested_maps);
    exk_set_log_size(3);
    EXPECT_EQ(exk_icon_log(), 3);
    // Entry 0 holds the icon current when the log began.
    EXPECT_EQ(exk_get_logged_icon(0), nd_id(1, 1));
    run();
    EXPECT_EQ(exk_get_logged_icon(0), by_title("D"));
    EXPECT_EQ(exk_get_logged_icon(1), by_title("C"));
    // With a size of 3, entries 0 to 3 can be read, and entry 4 answers 0. Counting back from D at
    // 0 and C at 1, the map N lies between C and B.
    EXPECT_EQ(exk_get_logged_icon(3), by_title("B"));
    EXPECT_EQ(exk_get_logged_icon(4), 0u);
    EXPECT_EQ(exk_get_logged_icon(-1), 0u);
    exk_set_log_size(500);
    // A larger size is cut down to 100. The older entries were kept while the size was 3, so they
    // can be read again: D, C, N, B, M, A and the entered root come before the starting icon at 7.
    EXPECT_EQ(exk_icon_log(), 100);
    EXPECT_EQ(exk_get_logged_icon(7), nd_id(1, 1));
    EXPECT_EQ(exk_get_logged_icon(8), 0u);  // not wrapped yet
    exk_set_log_size(0);
    EXPECT_EQ(exk_get_logged_icon(0), 0u);
}

TEST_F(Kernel, ResumeIsSetOnlyWhenThePieceAllowsIt) {
    open(R"({"root": {"type": "map", "variable": "00", "children": [{"type": "calc", "title": "C"}]}})");
    EXPECT_EQ(exk_piece_resume_option(), 0);
    // The piece's own option is off, so the request is ignored and both flags stay 0.
    exk_set_resume(1);
    EXPECT_EQ(exk_resume(), 0);
    EXPECT_EQ(exk_run_resume_flag(), 0);
}

TEST_F(Kernel, TurningResumeOffPostsASaveAndTheResumeIconMustBeACalcOutsideTheLibrary) {
    open(R"({"root": {"type": "map", "variable": "08", "children": [{"type": "calc", "title": "C"},
        {"type": "wait", "title": "W"}]}})");
    EXPECT_EQ(exk_resume(), 1);
    exk_set_resume(1);  // unchanged: nothing posted
    // Posting works only while the slot is free, so this harmless action tells whether something
    // else is pending.
    const DeferredAction probe = {EXK_ACT_CALLBACK, 0, [](int32_t) {}, 0};
    EXPECT_EQ(exk_post_action(&probe), 1);
    // Runs the probe and frees the slot, so that the save posted next has room.
    exk_step();
    exk_set_resume(0);
    EXPECT_EQ(exk_resume(), 0);
    EXPECT_EQ(exk_post_action(&probe), 0);  // the save is pending
    EXPECT_EQ(exk_set_resume_icon(by_title("W")), 0);
    EXPECT_EQ(exk_set_resume_icon(nd_id(1, 2)), 0);
    EXPECT_EQ(exk_set_resume_icon(by_title("C")), 1);
    // The resume icon is kept as its number within the piece, without the world.
    EXPECT_EQ(exk_resume_icon(), nd_number_of(by_title("C")));
}

TEST_F(Kernel, TheDriverStepsTheKernelThroughItsIdleRunner) {
    open(nested_maps);
    const ExHost* own = &ex_host();
    // A copy of the current host with only the window function replaced, so the driver sees a
    // window and everything else works as before.
    ExHost with_window = *own;
    // Static, so that the lambda can use it without a capture and still fit a plain function
    // pointer.
    static win::HWND window = reinterpret_cast<win::HWND>(0x1234);
    with_window.presentation_window = [] { return window; };
    ex_set_host(&with_window);
    EXPECT_EQ(exk_has_work(), 1);
    // The limit of 100 lets a driver that never finishes fail the check below instead of hanging
    // the test.
    int steps = 0;
    while (ex_run_step(0) == 0 && steps < 100) ++steps;
    EXPECT_EQ(exk_is_ended(), 1);
    EXPECT_EQ(exk_has_work(), 0);
    ex_set_running(0);
    EXPECT_TRUE(exk_paused());
    // The replaced host is a local, so it must be unset before the test returns.
    ex_set_host(nullptr);
}

// An icon pauses before it is left where it asks to and a pause applies to it: an
// Interaction without responses that pauses at its exit does, one that does not and a Calc
// climb on.
TEST_F(Kernel, AnInteractionThatPausesAtItsExitPausesBeforeItIsLeft) {
    struct PauseCase {
        const char* options;
        bool pauses;
    };
    const PauseCase cases[] = {{R"(, "options": {"pause_at_exit": true})", true}, {"", false}};
    for (const PauseCase& c : cases) {
        // Before is icon 7 and the interaction is icon 8, the numbers that the searches in the
        // trace below look for.
        open(std::string(R"({"root": {"type": "map", "children": [{"type": "calc", "title": "Before"},
            {"type": "interaction", "title": "I")") + c.options + R"(}, {"type": "calc", "title": "After"}]}})");
        start_trace();
        run();
        const Lines lines = take_trace();
        const bool paused = std::find(lines.begin(), lines.end(), "pause 8 Interaction \"I\"") != lines.end();
        EXPECT_EQ(paused, c.pauses) << c.options;
        // The trace line alone would not show that the kernel stayed there, so the state after the
        // run is checked as well.
        EXPECT_EQ(exk_state()->state == EXK_PAUSED, c.pauses) << c.options;
        // Joins the trace into one text, which serves the two searches and is printed when one of
        // them fails.
        std::string all;
        for (const std::string& line : lines) all += line + "; ";
        EXPECT_NE(all.find("leave 7 Calc \"Before\""), std::string::npos) << all;
        EXPECT_EQ(all.find("pause 7"), std::string::npos) << all;
    }
}

} // namespace
