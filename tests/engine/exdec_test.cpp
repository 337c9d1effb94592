/*
 * Builds small pieces as text, runs them in the kernel and compares the titles of the icons
 * entered with an expected sequence. Two variables back this up: x grows in each path and y in the
 * Decision's own calculation, so a path taken without its calculation shows as a difference.
 * Random selection is predicted by replaying std::rand from the same seed, which ties the expected
 * titles to one draw per choice and to seeding again before the run.
 */
#include "engine/exdec.h"
#include "engine/exeval.h"
#include "exec_fixture.h"

#include <cstdlib>

using namespace engine_test;

namespace {

// Path titles begin with "P" while "D", "Set" and "After" do not, so the prefix alone separates
// the paths from the other icons.
class ExdecTest : public ExecTest {
  protected:
    // The paths entered: the icons whose title begins with "P".
    std::string paths_taken() { return entered("P"); }
};

// A Decision "D" with three Calc paths that count in x, its own calculation counting in y,
// and a Calc "After" behind it.
std::string decision_piece(int repeat, int selection, const std::string& items, int reset = 0) {
    std::string paths;
    for (int i = 1; i <= 3; ++i) {
        if (i > 1) paths += ", ";
        paths += R"({"type": "calc", "title": "P)" + std::to_string(i) + R"(", "word_flags": 1, "group": [)" +
                 calc_item(EXEVAL_CALC, "x := x + 1") + "]}";
    }
    // The extra items share the calculation's group; their comma is added only when there are
    // some, because a trailing comma would not be valid JSON.
    return R"({"root": {"type": "map", "children": [
        {"type": "decision", "title": "D", "word_flags": 1,
         "selectors": [{"selector": "0x020005E0", "value": )" +
           std::to_string(repeat) + R"(}, {"selector": "0x02000318", "value": )" + std::to_string(selection) +
           R"(}, {"selector": "0x02000102", "value": )" + std::to_string(reset) + R"(}],
         "group": [)" + calc_item(EXEVAL_CALC, "y := y + 1") + (items.empty() ? "" : ", " + items) +
           R"(], "children": [)" + paths + R"(]},
        {"type": "calc", "title": "After"}]}})";
}

// The path titles that random selection takes, from the generator's numbers: `pick`
// answers the position (1-based) among the candidates still open.
std::string random_paths(unsigned seed, int count, bool among_unused) {
    std::srand(seed);
    std::vector<std::string> open = {"P1", "P2", "P3"};
    std::string taken;
    for (int i = 0; i < count; ++i) {
        // Once every title is used the full set opens again, so five draws are one complete round
        // of three and two of the next.
        if (among_unused && open.empty()) open = {"P1", "P2", "P3"};
        // One branch is a temporary, so the conditional yields a copy whose life the reference
        // extends; erasing from open below does not change it.
        const std::vector<std::string>& from = among_unused ? open : std::vector<std::string>{"P1", "P2", "P3"};
        // A draw of 7 gives index 1 while three titles are open, and also index 1 when two are
        // left, which may then be another title.
        const size_t k = static_cast<size_t>(std::rand() % static_cast<int>(from.size()));
        const std::string chosen = from[k];
        if (among_unused) open.erase(open.begin() + static_cast<long>(k));
        taken += (taken.empty() ? "" : " ") + chosen;
    }
    return taken;
}

// The path expression is evaluated anew for each path: with x + 1, x is 0, 1 and 2 at the three
// choices, giving P1 P2 P3. The until condition is checked before a path, so x >= 4 lets four
// through and stops the fifth. A path number of 0 or 4 fits none of the three paths, and the
// Decision ends after one calculation.
TEST_F(ExdecTest, RepeatModeAndSelectionGiveTheSequenceOfPaths) {
    constexpr unsigned seed = 20261215;
    struct Case {
        int repeat;
        int selection;
        std::string items;
        std::string expected;
        // Runs of the Decision's calculation: one before every path, and one more when a
        // path was due but none could be chosen.
        int calcs = -1;
    } cases[] = {
        {EXDEC_REPEAT_ONCE, EXDEC_SEQUENTIAL, "", "P1"},
        {EXDEC_REPEAT_ONCE, EXDEC_CALCULATED, calc_item(EXEVAL_DECISION_PATH, "2"), "P2"},
        {EXDEC_REPEAT_ONCE, EXDEC_CALCULATED, calc_item(EXEVAL_DECISION_PATH, "4"), "", 1},
        {EXDEC_REPEAT_ONCE, EXDEC_CALCULATED, calc_item(EXEVAL_DECISION_PATH, "0"), "", 1},
        {EXDEC_REPEAT_ONCE, EXDEC_CALCULATED, "", "", 1},
        {EXDEC_REPEAT_ONCE, EXDEC_RANDOM_ANY, "", random_paths(seed, 1, false)},
        {EXDEC_REPEAT_ALL_PATHS, EXDEC_SEQUENTIAL, "", "P1 P2 P3"},
        {EXDEC_REPEAT_ALL_PATHS, EXDEC_RANDOM_UNUSED, "", random_paths(seed, 3, true)},
        {EXDEC_REPEAT_TIMES, EXDEC_SEQUENTIAL, calc_item(EXEVAL_DECISION_REPEAT_COUNT, "5"), "P1 P2 P3 P1 P2"},
        {EXDEC_REPEAT_TIMES, EXDEC_SEQUENTIAL, "", "P1"},
        {EXDEC_REPEAT_TIMES, EXDEC_RANDOM_UNUSED, calc_item(EXEVAL_DECISION_REPEAT_COUNT, "5"),
         random_paths(seed, 5, true)},
        {EXDEC_REPEAT_TIMES, EXDEC_RANDOM_ANY, calc_item(EXEVAL_DECISION_REPEAT_COUNT, "6"),
         random_paths(seed, 6, false)},
        {EXDEC_REPEAT_TIMES, EXDEC_CALCULATED,
         calc_item(EXEVAL_DECISION_REPEAT_COUNT, "3") + ", " + calc_item(EXEVAL_DECISION_PATH, "x + 1"), "P1 P2 P3"},
        {EXDEC_REPEAT_UNTIL_TRUE, EXDEC_SEQUENTIAL, calc_item(EXEVAL_DECISION_UNTIL, "x >= 4"), "P1 P2 P3 P1"},
        {EXDEC_REPEAT_UNTIL_TRUE, EXDEC_SEQUENTIAL, calc_item(EXEVAL_DECISION_UNTIL, "1"), ""},
        {EXDEC_REPEAT_UNTIL_TRUE, EXDEC_SEQUENTIAL, "", ""},
        {1, EXDEC_SEQUENTIAL, "", ""},
        {6, EXDEC_SEQUENTIAL, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("repeat " + std::to_string(c.repeat) + " selection " + std::to_string(c.selection) + " " +
                     c.expected);
        open(decision_piece(c.repeat, c.selection, c.items));
        // Seeded after open(), so that numbers drawn while opening could not shift the sequence
        // that random_paths() predicted.
        std::srand(seed);
        start_trace();
        run();
        EXPECT_EQ(paths_taken(), c.expected);
        EXPECT_TRUE(exk_is_ended());
        // Each title has two characters and a blank between neighbours, so n titles take 3n - 1:
        // "P1 P2 P3 P1 P2" is 14 long, and 15 / 3 = 5.
        const int taken = c.expected.empty() ? 0 : static_cast<int>((c.expected.size() + 1) / 3);
        EXPECT_EQ(calc_value("x"), taken);
        EXPECT_EQ(calc_value("y"), c.calcs < 0 ? taken : c.calcs);
        EXPECT_EQ(exbr_get_count(by_title("D")), taken);
        close();
    }
}

// Nothing in the piece sets z, so the condition z = 0 holds at once. Both counters staying at 0
// shows that it is tested before the calculation as well as before the path.
TEST_F(ExdecTest, ConditionTrueOnEntryTakesNoPathAndSkipsTheCalculation) {
    open(decision_piece(EXDEC_REPEAT_UNTIL_TRUE, EXDEC_SEQUENTIAL, calc_item(EXEVAL_DECISION_UNTIL, "z = 0")));
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(calc_value("x"), 0);
    EXPECT_EQ(calc_value("y"), 0);
}

TEST_F(ExdecTest, CalculationBeforeTheDecisionChoosesItsPath) {
    // Only the text from the Decision's opening brace onward is reused. It still carries "After"
    // and the closing brackets, so the new head has to open the same root and map.
    const std::string d = decision_piece(EXDEC_REPEAT_ONCE, EXDEC_CALCULATED, calc_item(EXEVAL_DECISION_PATH, "n"));
    // A Calc icon in front of the Decision sets n.
    const std::string piece = R"({"root": {"type": "map", "children": [
        {"type": "calc", "title": "Set", "word_flags": 1, "group": [)" +
                              calc_item(EXEVAL_CALC, "n := 3") + "]}, " +
                              d.substr(d.find("{\"type\": \"decision\""));
    open(piece);
    start_trace();
    run();
    EXPECT_EQ(paths_taken(), "P3");
    EXPECT_EQ(exbr_get_selected(by_title("D")), static_cast<int32_t>(by_title("P3")));
}

TEST_F(ExdecTest, PathsNotTakenCarryOverUnlessResetOnEntry) {
    for (int reset : {0, 1}) {
        SCOPED_TRACE(reset);
        open(decision_piece(EXDEC_REPEAT_ONCE, EXDEC_SEQUENTIAL, "", reset));
        start_trace();
        run();
        ASSERT_TRUE(exk_is_ended());
        // Enters the Decision a second time within the same trace, so the titles of both runs are
        // compared together. Without reset the second entry takes P2 and leaves P1 with no
        // selection of its own.
        EXPECT_TRUE(exj_jump(by_title("D"), EXJ_ERASE | EXJ_FROM_OUTSIDE));
        run();
        EXPECT_EQ(paths_taken(), reset ? "P1 P1" : "P1 P2");
        // Times selected count from 0 again at each entry.
        EXPECT_EQ(exdata_times(by_title("P1")), reset ? 1 : 0);
        close();
    }
}

TEST_F(ExdecTest, RepeatUntilInputEndsWhenTheInterruptIsTaken) {
    open(decision_piece(EXDEC_REPEAT_UNTIL_INPUT, EXDEC_SEQUENTIAL, ""));
    // Getting the full 300 back with the piece not ended shows that the Decision goes on repeating
    // by itself.
    EXPECT_EQ(run(300), 300);
    EXPECT_FALSE(exk_is_ended());
    EXPECT_EQ(exk_decision_interrupt(), 1);
    // Asking whether an interrupt is possible does not take one. Taking works once: the second
    // call returns 0, but the interrupted state stays set for the next run to act on.
    EXPECT_EQ(exdec_interrupted(), 0);
    EXPECT_EQ(exdec_take_interrupt(), 1);
    EXPECT_EQ(exdec_take_interrupt(), 0);
    EXPECT_EQ(exdec_interrupted(), 1);
    run();
    EXPECT_TRUE(exk_is_ended());
    // More than three paths means that sequential selection went past P3 and began the list again.
    EXPECT_GT(calc_value("x"), 3);
    // Leaving disarms it: nothing is taken afterwards.
    EXPECT_EQ(exk_decision_interrupt(), 0);
    EXPECT_EQ(exdec_take_interrupt(), 0);
}

TEST_F(ExdecTest, DecisionWithoutPathsIsLeftAtOnce) {
    open(R"({"root": {"type": "map", "children": [{"type": "decision", "title": "D",
        "selectors": [{"selector": "0x020005E0", "value": 3}]}, {"type": "calc", "title": "After"}]}})");
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(exbr_get_count(by_title("D")), 0);
}

} // namespace
