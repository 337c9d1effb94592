// Integer arithmetic on variables that the variable store keeps, where the interpreter
// works out a number and hands it to the assignment after it: the assigned variable may
// hold a text, a real or a number, and the results are those of plain steps.
#include "expr/var_fixture.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"

namespace {

TEST_F(VarStoreTest, NumbersWorkedOutFromVariablesGoIntoTheAssignedVariable) {
    struct Case {
        const char* source;
        uint16_t variable;  // 1 score (7 at the start), 2 title (a text at the start)
        const char* expected;
    };
    const Case cases[] = {
        {"score := score + 1", 1, "8"},
        {"score := score - 10", 1, "-3"},
        {"title := score * 3", 2, "21"},
        {"score := 2\r\ntitle := score + score * 4", 2, "10"},
        {"score := 0.5\r\ntitle := score + 1", 2, "1.5"},
        {"title := 0\r\nrepeat with score := 1 to 5\r\n  title := title + score * 2\r\nend repeat", 2, "30"},
        {"title := 0\r\nrepeat with score := 1 to 5\r\n  title := title + score * 2\r\nend repeat", 1, "6"},
        {"title := \"x\"\r\nrepeat with score := 1 to 3\r\n  title := score + 1\r\nend repeat", 2, "4"},
        {"score := 100000\r\nscore := score * 100000", 1, "1410065408"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(exvar_initialize(), 0);
        MemHandle block = nullptr;
        int32_t size, position, length;
        ASSERT_EQ(ev_compile_text(0x00010010, c.source, &block, &size, 1, 0, 0, 0, &position, &length), 0) << c.source;
        Value result;
        EXPECT_EQ(ev_evaluate_block(0x00010010, block, &result, 1), 0) << c.source;
        ev_free_value(&result);
        mem_free(block);
        Value v = read(c.variable);
        EXPECT_EQ(text_of(v), c.expected) << c.source;
        ev_free_value(&v);
    }
}

// The records of the user records file that hold something.
int live_records() {
    int n = 0;
    for (uint16_t number = 1; number < 400; ++number) n += rm_record_size(rm_id(RM_USER_RECORDS_SLOT, number)) > 0;
    return n;
}

TEST_F(VarStoreTest, AVariableThatANestedCalculationMakesATextOrThatGrowsTheValuesIsReachedAfresh) {
    // later (5) lies past the values the piece starts with: setting it in the first turn
    // makes room for it; the second turn makes score a text that takes a record.
    name(PIECE, 3, "code");
    name(PIECE, 4, "turn");
    name(PIECE, 5, "later");
    ASSERT_EQ(write_text(3, "later := 2"), 0);
    ASSERT_EQ(write_text(2, "score := RepeatString(Char(65), 20)"), 0);
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 4, 0), 0);
    const int records = live_records();
    const char* source = "score := 0\r\nrepeat with turn := 1 to 3\r\n  score := score + 1\r\n"
                         "  if turn = 1 then EvalAssign(code)\r\n  if turn = 2 then EvalAssign(title)\r\nend repeat";
    MemHandle block = nullptr;
    int32_t size, position, length;
    ASSERT_EQ(ev_compile_text(0x00010010, source, &block, &size, 1, 0, 0, 0, &position, &length), 0);
    Value result;
    EXPECT_EQ(ev_evaluate_block(0x00010010, block, &result, 1), 0);
    ev_free_value(&result);
    mem_free(block);
    // The text of 20 letters reads as 0; its record went when score took a number again.
    EXPECT_EQ(text_of(read(1)), "1");
    EXPECT_EQ(text_of(read(5)), "2");
    EXPECT_EQ(live_records(), records);
}

} // namespace
