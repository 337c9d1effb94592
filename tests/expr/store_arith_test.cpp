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

} // namespace
