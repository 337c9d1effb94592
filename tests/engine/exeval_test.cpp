#include "base/check.h"
#include "engine/exeval.h"
#include "exec_fixture.h"
#include "expr/ev_compile.h"
#include "expr/varstore.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace engine_test;

namespace {

class ExevalTest : public ExecTest {};

// A Calc icon "C" with the given node-word flags and group items; with the variables x
// and y declared, which the store then keeps in slots from the start.
std::string calc_piece(int word_flags, const std::string& items, bool declared = false) {
    return std::string(declared ? R"({"variables": [{"name": "x"}, {"name": "y"}], )" : "{") +
           R"("root": {"type": "map", "children": [{"type": "calc", "title": "C", "word_flags": )" +
           std::to_string(word_flags) + R"(, "group": [)" + items + "]}]}}";
}

// Run after run: a calculation of one statement that adds to its variable, and one that
// does more.
TEST_F(ExevalTest, AttachedCalculationRunsOnlyWhenTheIconIsMarked) {
    struct Case {
        int word_flags;
        bool has_item;
        int32_t x;
        int passes;
    } cases[] = {
        {1, true, 15, 3},  // marked, with code: runs, then a trigger pass, each time
        {0, true, 0, 0},   // code without the mark is not run
        {1, false, 0, 0},  // marked without code: nothing to run, no trigger pass
        {2, true, 0, 0},   // the other node-word flag is not the mark
    };
    for (const char* source : {"x := x + 5", "x := x + 5\r\ny := x"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(source) + " " + std::to_string(c.word_flags * 10 + c.has_item));
            open(calc_piece(c.word_flags, c.has_item ? calc_item(EXEVAL_CALC, source) : "", true));
            install_counting_services();
            trigger_passes = 0;
            for (int run = 0; run < 3; ++run) exeval_run_calc(by_title("C"));
            EXPECT_EQ(calc_value("x"), c.x);
            EXPECT_EQ(trigger_passes, c.passes);
            close();
        }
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

// The bytes of a description's group item that calc_item made.
std::vector<uint8_t> item_bytes(const std::string& item) {
    const size_t from = item.find("\"hex\": \"") + 8;
    std::vector<uint8_t> bytes;
    for (size_t at = from; item[at] != '"'; at += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(item.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The calculation's code rewritten where the icon's group keeps it, and released as
// changed, runs as it is now, after runs of the code as it was (the later ones carried
// out from their ticket, as its variable has a slot); so do the setting read through the
// same table of found slots and the code of another piece opened in place of the first
// (whose records may lie where the first one's lay).
TEST_F(ExevalTest, CodeChangedOrOfAnotherPieceRunsAsItIsNow) {
    // Compiled first, as a compile installs host tables, which lets every kept decode go.
    const std::pair<uint16_t, std::vector<uint8_t>> edits[] = {
        {EXEVAL_CALC, item_bytes(calc_item(EXEVAL_CALC, "x := x + 7"))}, {1002, item_bytes(calc_item(1002, "x * 5"))}};
    open(calc_piece(1, calc_item(EXEVAL_CALC, "x := x + 1") + ", " + calc_item(1002, "x * 2"), true));
    const NodeId icon = by_title("C");
    exeval_run_calc(icon);
    exeval_run_calc(icon);
    EXPECT_EQ(calc_value("x"), 2);
    EXPECT_EQ(exeval_get_int(icon, 1002, -1), 4);
    EXPECT_EQ(exeval_get_int(icon, 1002, -1), 4);
    for (const auto& [slot, edited] : edits) {
        uint16_t length = 0;
        uint8_t* code = nd_group_item_find(icon, slot, &length);
        ASSERT_NE(code, nullptr);
        ASSERT_EQ(length, edited.size());
        std::memcpy(code, edited.data(), length);
        // The piece's file is read-only here: the bytes changed in memory are what counts.
        ignore_result(nd_group_item_release(icon, slot, 1, code));
    }
    exeval_run_calc(icon);
    EXPECT_EQ(calc_value("x"), 9);
    EXPECT_EQ(exeval_get_int(icon, 1002, -1), 45);
    close();
    open(calc_piece(1, calc_item(EXEVAL_CALC, "x := x + 3") + ", " + calc_item(1002, "x * 3")));
    const int32_t before = calc_value("x");
    exeval_run_calc(by_title("C"));
    EXPECT_EQ(calc_value("x"), before + 3);
    EXPECT_EQ(exeval_get_int(by_title("C"), 1002, -1), 3 * (before + 3));
    close();
    open(calc_piece(0, calc_item(EXEVAL_CALC, "x := x + 3")));
    exeval_run_calc(by_title("C"));
    EXPECT_EQ(calc_value("x"), 0) << "an icon no longer marked";
    close();
}

// The variable a calculation adds to, run after run, is taken as it is now: set between
// the runs to a number, to a text of a number, to a text of a real, to a text longer than
// a value holds (which reads as the real 0), to a number again, and with the values grown
// past it.
TEST_F(ExevalTest, TheVariableIsTakenAsItIsNowRunAfterRun) {
    open(calc_piece(1, calc_item(EXEVAL_CALC, "x := x + 1")));
    const NodeId icon = by_title("C");
    const uint16_t x = calc_variable("x");
    struct Step {
        const char* text;  // null: the number 5
        bool grow;
        const char* result;
        int16_t type;
    } steps[] = {{nullptr, false, "6", VT_INTEGER},
                 {"41", false, "42", VT_INTEGER},
                 {"0000000041", false, "42", VT_REAL},
                 {"a text longer than any value holds", false, "1", VT_REAL},
                 {nullptr, false, "6", VT_INTEGER},
                 {nullptr, true, "6", VT_INTEGER},
                 {"7", true, "8", VT_INTEGER}};
    uint16_t past = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text ? step.text : "5");
        exeval_run_calc(icon);
        if (step.text == nullptr) {
            calc_set("x", 5);
        } else {
            Value text;
            ASSERT_TRUE(ev_make_text_value(&text, step.text));
            ASSERT_EQ(exvar_set(icon, 0, x, &text), 0);
            ev_free_value(&text);
        }
        if (step.grow) {
            past = static_cast<uint16_t>(past + 700);
            ASSERT_EQ(exvar_set_number(icon, 0, past, 1), 0);
        }
        exeval_run_calc(icon);
        Value now;
        ASSERT_EQ(exvar_get(icon, 0, x, &now), 1);
        EXPECT_EQ(now.type, step.type);
        ev_convert_value(&now, VT_STRING);
        EXPECT_STREQ(ev_lock_text(&now), step.result);
        ev_unlock_text(&now);
        ev_free_value(&now);
    }
    close();
}

} // namespace
