// Time limits of Decision and Wait icons on the manual clock: the clock starts with the
// icon, runs its engine task, and ends the wait or the Decision when it runs out.
#include "engine/exbr.h"
#include "engine/exclock.h"
#include "engine/exdec.h"
#include "engine/exeval.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "exec_fixture.h"
#include "platform/backend/backend.h"
#include "base/task.h"

using namespace engine_test;

namespace {

win::HWND presentation = nullptr;
win::HWND the_presentation() { return presentation; }
ExHost time_limit_host;

class TimeLimitTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        presentation = make_window("TimeLimitTestWindow", plain_proc);
        ASSERT_NE(presentation, nullptr);
        time_limit_host = ex_host();
        time_limit_host.presentation_window = the_presentation;
        ex_set_host(&time_limit_host);
        win::backend::advance_manual_clock(1000);
    }
    void TearDown() override {
        ExecTest::TearDown();
        presentation = nullptr;
    }
    // Lets time pass in steps of 10 ms, running the engine tasks that fall due.
    void tick(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            win::backend::advance_manual_clock(10);
            task_run_due(EXTASK_EVENT_MASK);
        }
    }
};

std::string timed_wait_piece(const std::string& time, int options = 0) {
    return R"({"root": {"type": "map", "children": [
        {"type": "wait", "title": "W", "selectors": [{"selector": "0x020000FF", "value": )" +
           std::to_string(options) + R"(}], "group": [)" + calc_item(EXEVAL_WAIT_TIME, time) + R"(]},
        {"type": "calc", "title": "After", "word_flags": 1, "group": [)" + calc_item(1001, "x := 1") + "]}]}}";
}

// A Decision that repeats three times over paths that wait for a key, with a time limit.
std::string timed_decision(const std::string& limit) {
    std::string paths;
    for (int i = 1; i <= 3; ++i)
        paths += std::string(i > 1 ? ", " : "") + R"({"type": "wait", "title": "P)" + std::to_string(i) +
                 R"(", "selectors": [{"selector": "0x02000640", "value": 1}]})";
    return R"({"root": {"type": "map", "children": [
        {"type": "decision", "title": "D", "selectors": [{"selector": "0x020005E0", "value": 3}],
         "group": [)" + calc_item(EXEVAL_DECISION_REPEAT_COUNT, "3") + ", " +
           calc_item(EXEVAL_DECISION_TIME_LIMIT, limit) + R"(], "children": [)" + paths + R"(]},
        {"type": "calc", "title": "After", "word_flags": 1, "group": [)" + calc_item(1001, "x := 1") + "]}]}}";
}

TEST_F(TimeLimitTest, AWaitWithATimeFinishesWhenItsClockRunsOut) {
    open(timed_wait_piece("0.5"));
    run();
    const NodeId w = by_title("W");
    ASSERT_EQ(exk_state()->state, EXK_WAIT);
    EXPECT_TRUE(exobj_exists(w, EXOBJ_KIND_CLOCK));
    tick(450);
    run();
    EXPECT_EQ(exk_state()->state, EXK_WAIT);
    tick(100);
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(calc_value("x"), 1);
    EXPECT_FALSE(exobj_exists(w, EXOBJ_KIND_CLOCK));
}

TEST_F(TimeLimitTest, AWaitOfNoTimeEndsAtTheClocksFirstLook) {
    for (const char* time : {"0", "-3"}) {
        SCOPED_TRACE(time);
        open(timed_wait_piece(time));
        run();
        ASSERT_EQ(exk_state()->state, EXK_WAIT);
        tick(20);
        run();
        EXPECT_TRUE(exk_is_ended());
        close();
    }
}

TEST_F(TimeLimitTest, AKeyEndsATimedWaitAndItsClock) {
    open(timed_wait_piece("10", 0x40));
    run();
    exk_deliver_input(nullptr, 'k');
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_FALSE(exobj_exists(by_title("W"), EXOBJ_KIND_CLOCK));
    EXPECT_EQ(extask_count(), 0);
}

TEST_F(TimeLimitTest, ADecisionsTimeLimitEndsItInTheMiddleOfAPath) {
    open(timed_decision("0.3"));
    run();
    const NodeId d = by_title("D");
    ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P1")));
    EXPECT_TRUE(exobj_exists(d, EXOBJ_KIND_CLOCK));
    // The first path is answered; the second waits when the time runs out.
    exk_deliver_input(nullptr, 'k');
    run();
    ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P2")));
    tick(350);
    start_trace();
    run();
    // Re-entered to finish: no further path starts.
    EXPECT_EQ(entered("P"), "");
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(exbr_get_count(d), 2);
    EXPECT_TRUE(exbr_get_flag(d, EXBR_TIME_EXPIRED));
    EXPECT_EQ(exdec_expired_marker(), 0u);
    EXPECT_FALSE(exobj_exists(d, EXOBJ_KIND_CLOCK));
    EXPECT_EQ(calc_value("x"), 1);
}

TEST_F(TimeLimitTest, ATimeLimitThatRanOutJustBeforeTheRunEndedDoesNotCarryOver) {
    open(timed_decision("0.3"));
    run();
    ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P1")));
    // The time runs out, and the run ends before the kernel takes the jump.
    tick(350);
    EXPECT_EQ(exdec_expired_marker(), by_title("D"));
    close();
    EXPECT_EQ(exdec_expired_marker(), 0u);
    open(timed_decision("0.3"));
    run();
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P1")));
}

TEST_F(TimeLimitTest, ADecisionTimeLimitOfZeroOrBelowIsNoLimit) {
    struct Case {
        const char* limit;
        bool clock;
    } cases[] = {{"0", false}, {"-1", false}, {"0.0004", false}, {"2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        open(timed_decision(c.limit));
        run();
        ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P1")));
        EXPECT_EQ(exobj_exists(by_title("D"), EXOBJ_KIND_CLOCK) != 0, c.clock);
        tick(100);
        run();
        // Without a limit nothing ends the path but its key.
        EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P1")));
        EXPECT_FALSE(exbr_get_flag(by_title("D"), EXBR_TIME_EXPIRED));
        dml_free(dob_presentation_list());
        close();
    }
}

} // namespace
