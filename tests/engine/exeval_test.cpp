#include "engine/exeval.h"
#include "exec_fixture.h"
#include "expr/ev_compile.h"

#include <cmath>

using namespace engine_test;

namespace {

class ExevalTest : public ExecTest {};

// A Calc icon "C" with the given node-word flags and group items.
std::string calc_piece(int word_flags, const std::string& items) {
    return R"({"root": {"type": "map", "children": [{"type": "calc", "title": "C", "word_flags": )" +
           std::to_string(word_flags) + R"(, "group": [)" + items + "]}]}}";
}

TEST_F(ExevalTest, AttachedCalculationRunsOnlyWhenTheIconIsMarked) {
    struct Case {
        int word_flags;
        bool has_item;
        int32_t x;
        int passes;
    } cases[] = {
        {1, true, 5, 1},   // marked, with code: runs, then a trigger pass
        {0, true, 0, 0},   // code without the mark is not run
        {1, false, 0, 0},  // marked without code: nothing to run, no trigger pass
        {2, true, 0, 0},   // the other node-word flag is not the mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word_flags * 10 + c.has_item);
        open(calc_piece(c.word_flags, c.has_item ? calc_item(EXEVAL_CALC, "x := 5") : ""));
        install_counting_services();
        trigger_passes = 0;
        exeval_run_calc(by_title("C"));
        EXPECT_EQ(calc_value("x"), c.x);
        EXPECT_EQ(trigger_passes, c.passes);
        close();
    }
}

TEST_F(ExevalTest, KernelRunsTheCalculationWhenItEntersAPlainIcon) {
    open(calc_piece(1, calc_item(EXEVAL_CALC, "x := x + 2")));
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(calc_value("x"), 2);
}

TEST_F(ExevalTest, CalculationRunsInTheCalculationContext) {
    // The context flag is put back as it was after the calculation.
    open(calc_piece(1, calc_item(EXEVAL_CALC, "x := 1")));
    ev_set_compile_flags(0x40);
    exeval_run_calc(by_title("C"));
    EXPECT_EQ(ev_set_compile_flags(0), 0x40);
}

TEST_F(ExevalTest, TypedReadsConvertTheResultOrGiveTheDefault) {
    struct Case {
        const char* source;  // null: no expression in the slot
        bool truth;
        int32_t integer;
        double real;
    } cases[] = {
        {nullptr, true, -7, 2.5},  // the defaults
        {"3", true, 3, 3.0},
        {"0", false, 0, 0.0},
        {"2.5 * 3", true, 7, 7.5},
        {"\"12\"", true, 12, 12.0},
        {"\"true\"", true, 1, 0.0},
        {"\"words\"", false, 0, 0.0},
        {"x + 4", true, 4, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source ? c.source : "(none)");
        open(calc_piece(0, c.source ? calc_item(1002, c.source) : ""));
        const NodeId icon = by_title("C");
        EXPECT_EQ(exeval_get_bool(icon, 1002, true), c.truth);
        EXPECT_EQ(exeval_get_int(icon, 1002, -7), c.integer);
        EXPECT_DOUBLE_EQ(exeval_get_real(icon, 1002, 2.5), c.real);
        close();
    }
}

TEST_F(ExevalTest, TimesReadAsWholeMilliseconds) {
    struct Case {
        const char* source;
        int32_t ms;
    } cases[] = {{nullptr, 0}, {"1.5", 1500}, {"0.0004", 0}, {"0.0129", 12}, {"0", 0},
                 {"-2", 0},    {"\"3\"", 3000}, {"9999999", 2147483647}, {"\"abc\"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source ? c.source : "(none)");
        open(calc_piece(0, c.source ? calc_item(1005, c.source) : ""));
        EXPECT_EQ(exeval_get_ms(by_title("C"), 1005), c.ms);
        close();
    }
}

TEST_F(ExevalTest, AbsentSlotAnswersAnEmptyString) {
    open(calc_piece(0, calc_item(1002, "1")));
    Value v;
    v.type = VT_INTEGER;
    EXPECT_EQ(exeval_evaluate(by_title("C"), 1003, &v), EXEVAL_ABSENT);
    EXPECT_EQ(v.type, VT_STRING);
    EXPECT_TRUE(ev_is_empty_value(&v));
    EXPECT_EQ(exeval_evaluate(0, 1002, &v), EXEVAL_ABSENT);
}

TEST_F(ExevalTest, DamagedCodeIsTheInterpretersErrorNotACrash) {
    // A slot whose bytes are no compiled expression: a header claiming more than it holds,
    // and a block too short for its header.
    for (const char* hex : {"FF00 0100 0000 0000", "04"}) {
        SCOPED_TRACE(hex);
        open(calc_piece(0, std::string(R"({"tag": 1002, "hex": ")") + hex + "\"}"));
        Value v;
        const int rc = exeval_evaluate(by_title("C"), 1002, &v);
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc, EXEVAL_ABSENT);
        ev_free_value(&v);
        EXPECT_EQ(exeval_get_int(by_title("C"), 1002, 9), 0);
        close();
    }
}

} // namespace
