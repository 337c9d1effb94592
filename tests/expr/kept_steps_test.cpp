// The interpreter keeps the steps it decoded a block into for the block's next
// evaluations: every run on kept steps gives what a decode afresh gives, whatever changed
// between the runs that a decode works out (the system functions' handlers and classes,
// the host installed, the same table installed again with its procedures changed
// included, the variables' values and kinds, the block's bytes and where they lie), and
// whatever the evaluation does to its own block while it runs. So does a run on the steps
// that the caller's ticket of a stored block names, and the one statement carried out
// from the ticket without the evaluation's entry.
#include "base/trace.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "fake_host.h"
#include "var_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t KEPT_ICON = 0x00010010;
constexpr int16_t APPLICATION = 31071;
constexpr uint16_t SCORE = 1;

// A block compiled once and kept as bytes, evaluated from wherever the test puts them.
std::vector<uint8_t> compiled(const std::string& source, int statements = 0) {
    MemHandle block;
    int32_t size = 0, position = 0, length = 0;
    if (int error = ev_compile_text(KEPT_ICON, source.c_str(), &block, &size, statements, 0, 0, 0, &position, &length);
        error != 0) {
        ADD_FAILURE() << source.substr(0, 60) << " does not compile: error " << error << " at " << position;
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
    std::vector<uint8_t> code(bytes, bytes + mem_size(block));
    win::GlobalUnlock(block);
    mem_free(block);
    return code;
}

// Evaluates the bytes where they are: the result as text, the error in `error`. With a
// stamp, as a block kept where the node database keeps groups, under that generation;
// with a ticket too, as exeval evaluates the block of a slot it keeps the ticket of (the
// one statement carried out from the ticket where it can be).
std::string evaluated(const std::vector<uint8_t>& code, int* error = nullptr, uint32_t stamp = 0,
                      EvKeptRun* ticket = nullptr) {
    if (ticket != nullptr && ev_run_kept_straight(*ticket)) {
        if (error != nullptr) *error = 0;
        return "";
    }
    Value result;
    const auto size = static_cast<uint32_t>(code.size());
    const int answer = stamp == 0 ? ev_evaluate_expression(KEPT_ICON, code.data(), size, &result, 1)
                                  : ev_evaluate_stored(KEPT_ICON, code.data(), size, stamp, ticket, &result, 1);
    if (error != nullptr) *error = answer;
    std::string text = value_text(result);
    ev_free_value(&result);
    return text;
}

// How a test's block is given: as it is, where groups are under a stamp, and there with
// the ticket of its last evaluation.
struct Given {
    uint32_t stamp;
    bool ticketed;
};
constexpr Given GIVEN_WAYS[] = {{0, false}, {9, false}, {9, true}};

// A block of a test and the ticket of its last evaluation, evaluated as the test gives it.
struct Block {
    std::vector<uint8_t> code;
    Given given;
    EvKeptRun ticket;
    std::string run(int* error = nullptr) {
        return evaluated(code, error, given.stamp, given.ticketed ? &ticket : nullptr);
    }
};

Value* answers_a(Value* result, int, Value*) {
    ev_make_text_value(result, "a");
    return result;
}
Value* answers_b(Value* result, int, Value*) {
    ev_make_text_value(result, "b");
    return result;
}

// What the handlers below work on: the block that runs, and how deep they call.
std::vector<uint8_t>* running_block = nullptr;
int handler_depth = 0;

// Overwrites the running block's bytes while it runs.
Value* scribbles_on_the_block(Value* result, int, Value*) {
    std::memset(running_block->data(), 0xFF, running_block->size());
    ev_make_text_value(result, "x");
    return result;
}

// Evaluates the running block once more inside its own evaluation, as the test gives it,
// the score one more than the time before.
Block* evaluated_again = nullptr;
int handler_runs = 0;
Value* evaluates_the_block_again(Value* result, int, Value*) {
    std::string text = "n";
    if (handler_depth++ == 0) {
        exvar_set_number(KEPT_ICON, 0, SCORE, 8 + handler_runs++);
        text = "[" + evaluated_again->run() + "]";
    }
    --handler_depth;
    ev_make_text_value(result, text.c_str());
    return result;
}

// Blocks of more steps in all than the interpreter keeps: evaluating them in turn lets
// every kept decode go that no evaluation runs. Each is of its own size, as blocks of one
// size and icon share a set of places.
std::vector<std::vector<uint8_t>> more_than_is_kept() {
    std::vector<std::vector<uint8_t>> blocks;
    for (int k = 0; k < 30; ++k) {
        std::string source = "title := " + std::to_string(k);
        for (int line = 0; line < 600 - 5 * k; ++line) source += "\r\ntitle := title + 1";
        blocks.push_back(compiled(source, 1));
    }
    return blocks;
}
const std::vector<std::vector<uint8_t>>* let_go_blocks = nullptr;
void let_kept_decodes_go() {
    for (const std::vector<uint8_t>& block : *let_go_blocks) evaluated(block);
}

// Runs the block evaluated again inside its own evaluation, then lets the kept decodes go,
// and answers the inner run's result.
Value* evaluates_the_block_again_and_lets_go(Value* result, int, Value*) {
    std::string text = "n";
    if (handler_depth++ == 0) {
        text = "[" + evaluated_again->run() + "]";
        let_kept_decodes_go();
    }
    --handler_depth;
    ev_make_text_value(result, text.c_str());
    return result;
}

// Runs the block evaluated again as the test gives it, and answers its error.
Value* runs_the_block_given(Value* result, int, Value*) {
    int error = -1;
    evaluated_again->run(&error);
    ev_make_int_value(error, result);
    return result;
}

int forty(uint32_t, int16_t, int, Value*, Value* result) {
    ev_make_int_value(40, result);
    return 0;
}
int no_function(int16_t) { return 0; }
int slot_asks = 0;
int no_slot(uint32_t, uint32_t, uint16_t, ExprVariableSlot*) {
    ++slot_asks;
    return 0;
}

class KeptSteps : public VarStoreTest {
protected:
    void TearDown() override {
        // Application gets its own handler back.
        const SysFuncProc own[] = {{APPLICATION, {}}};
        ev_register_sysfuncs(own, 1);
        running_block = nullptr;
        evaluated_again = nullptr;
        handler_depth = 0;
        VarStoreTest::TearDown();
    }
    // What a variable reads as now, as text.
    static std::string now_text(uint16_t id) {
        Value now = read(id);
        std::string text = text_of(now);
        ev_free_value(&now);
        return text;
    }
    static void give_application(SysFuncValue handler, bool plain) {
        const SysFuncProc rows[] = {{APPLICATION, {nullptr, nullptr, nullptr, handler}}};
        if (plain) ev_register_plain_sysfuncs(rows, 1);
        else ev_register_sysfuncs(rows, 1);
    }
};

// A handler registered again, of the same class or the other, is the one the kept block
// calls next; the row's own handler given back answers its empty text again. The same
// for a block kept where groups are, under one generation throughout.
TEST_F(KeptSteps, AFunctionRegisteredAgainIsCalledAsRegistered) {
    for (const Given given : GIVEN_WAYS) {
        SCOPED_TRACE(given.stamp + given.ticketed);
        Block block{compiled("Application() ^ \"!\""), given, {}};
        give_application(answers_a, true);
        EXPECT_EQ(block.run(), "a!");
        EXPECT_EQ(block.run(), "a!");
        give_application(answers_b, true);
        EXPECT_EQ(block.run(), "b!") << "a plain handler replaced by another";
        give_application(answers_a, false);
        EXPECT_EQ(block.run(), "a!") << "a plain handler replaced by one called through the host";
        give_application(answers_b, true);
        EXPECT_EQ(block.run(), "b!") << "and back";
        const SysFuncProc own[] = {{APPLICATION, {}}};
        ev_register_sysfuncs(own, 1);
        EXPECT_EQ(block.run(), "!");
    }
}

// Another host, and the same table installed again with a procedure replaced in it, each
// decide anew how a call is made: the kept steps of the table as it was are not used.
TEST_F(KeptSteps, AnotherHostOrAReplacedProcedureDecidesAnew) {
    const std::vector<uint8_t> code = compiled("ABS(-3) + 1");
    EXPECT_EQ(evaluated(code), "4");
    ExprHost through_the_host = ev_host();
    through_the_host.plain_function = no_function;
    through_the_host.array_function = no_function;
    through_the_host.call_function = forty;
    const ExprHost* system = ev_set_host(&through_the_host);
    EXPECT_EQ(evaluated(code), "41") << "no function is plain: every call goes through the host";
    EXPECT_EQ(evaluated(code), "41");
    through_the_host.plain_function = system->plain_function;
    ev_set_host(&through_the_host);
    EXPECT_EQ(evaluated(code), "4") << "the same table, the plain functions its own again";
    through_the_host.plain_function = no_function;
    ev_set_host(&through_the_host);
    EXPECT_EQ(evaluated(code), "41") << "and none plain again";
    ev_set_host(system);
    EXPECT_EQ(evaluated(code), "4");
}

// The slots a kept block's variables hold from one run to the next are asked for again
// once the table is installed again with its procedure of slots replaced: the store's
// slot generation has not moved, but the procedure that answers no slot is the one asked.
TEST_F(KeptSteps, ASlotProcedureReplacedInTheTableIsAskedAgain) {
    for (const bool ticketed : {false, true}) {
        SCOPED_TRACE(ticketed);
        Block block{compiled("score := score + 1", 1), {5, ticketed}, {}};
        ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
        ExprHost host = ev_host();
        const ExprHost* system = ev_set_host(&host);
        block.run();
        block.run();
        host.variable_slot = no_slot;
        ev_set_host(&host);
        slot_asks = 0;
        block.run();
        EXPECT_GT(slot_asks, 0);
        Value now = read(SCORE);
        EXPECT_EQ(text_of(now), "10");
        ev_free_value(&now);
        ev_set_host(system);
    }
}

// A variable read and set by a kept block is taken as it is now: an integer, texts of a
// real and of an integer, a text longer than a value holds, and an integer again; the
// values grown past it (which moves every variable's place) between two runs. The same
// for a block kept where groups are (whose steps keep the variable's slot from one run to
// the next while the store says it holds), and with its ticket.
TEST_F(KeptSteps, AVariableIsTakenAsItIsNow) {
    struct Step {
        const char* written;  // null: the integer 7
        const char* result;
        const char* after_growing;  // null: the values are not grown
    };
    const Step steps[] = {
        {nullptr, "8", nullptr}, {"2.5", "3.5", nullptr}, {"41", "42", nullptr},
        {"a text longer than any value holds", "1", nullptr}, {nullptr, "8", "9"}, {"5", "6", "7"},
    };
    for (const Given given : GIVEN_WAYS) {
        SCOPED_TRACE(given.stamp + given.ticketed);
        Block block{compiled("score := score + 1", 1), given, {}};
        uint16_t past = 300;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.written ? step.written : "7");
            if (step.written == nullptr) ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
            else ASSERT_EQ(write_text(SCORE, step.written), 0);
            int error = -1;
            block.run(&error);
            EXPECT_EQ(error, 0);
            Value now = read(SCORE);
            EXPECT_EQ(text_of(now), step.result);
            ev_free_value(&now);
            if (step.after_growing == nullptr) continue;
            past = static_cast<uint16_t>(past + 500);
            ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, past, 1), 0);
            block.run(&error);
            EXPECT_EQ(error, 0);
            now = read(SCORE);
            EXPECT_EQ(text_of(now), step.after_growing);
            ev_free_value(&now);
        }
    }
}

// Slots the store answers only to be read, and none written: the assignment goes through
// the store.
int (*store_slot)(uint32_t, uint32_t, uint16_t, ExprVariableSlot*) = nullptr;
int read_only_slot(uint32_t evaluating_icon, uint32_t icon, uint16_t id, ExprVariableSlot* out) {
    if (!store_slot(evaluating_icon, icon, id, out)) return 0;
    out->stale = nullptr;
    return 1;
}

// A one-statement block that sets a variable to a variable and a constant combined sets
// it and marks it changed, run after run and kept, whatever the variable holds, whoever
// the store's slots are (kept from one run to the next under a slot generation, asked
// for each run without one, only read, none) and where the values grow meanwhile (which
// moves every variable's place); with the ticket of its last run too, the store's table
// installed anew for each kind of slots.
TEST_F(KeptSteps, AOneStatementBlockSetsAndMarksItsVariable) {
    struct Start {
        const char* written;  // null: the integer 7
        const char* incremented;  // score := score + 1
        const char* tripled;      // title := score * 3
    };
    const Start starts[] = {{nullptr, "8", "21"}, {"41", "42", "123"}, {"2.5", "3.5", "7.5"},
                            {"a text longer than any value holds", "1", "0"}};
    enum Store { SLOTS, NO_GENERATION, READ_ONLY_SLOTS, NO_SLOTS };
    const ExprHost* system = &ev_host();
    store_slot = system->variable_slot;
    constexpr Store KINDS[] = {SLOTS, NO_GENERATION, READ_ONLY_SLOTS, NO_SLOTS};
    for (int way = 0; way < 8; ++way) {
        const Store kind = KINDS[way % 4];
        const bool ticketed = way >= 4;
        SCOPED_TRACE(kind + 10 * ticketed);
        Block incremented{compiled("score := score + 1", 1), {5, ticketed}, {}};
        Block tripled{compiled("title := score * 3", 1), {6, ticketed}, {}};
        ExprHost host = *system;
        if (kind == NO_GENERATION) host.slot_generation = nullptr;
        if (kind == READ_ONLY_SLOTS) host.variable_slot = read_only_slot;
        if (kind == NO_SLOTS) host.variable_slot = no_slot;
        ev_set_host(&host);
        uint16_t past = 300;
        for (const Start& start : starts) {
            SCOPED_TRACE(start.written ? start.written : "7");
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE(run);
                if (run == 2) {
                    past = static_cast<uint16_t>(past + 500);
                    ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, past, 1), 0);
                }
                if (start.written == nullptr) ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
                else ASSERT_EQ(write_text(SCORE, start.written), 0);
                exvar_clear_changed();
                int error = -1;
                EXPECT_EQ(incremented.run(&error), "");
                EXPECT_EQ(error, 0);
                EXPECT_TRUE(exvar_is_changed(SCORE));
                Value now = read(SCORE);
                EXPECT_EQ(text_of(now), start.incremented);
                ev_free_value(&now);
                if (start.written == nullptr) ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
                else ASSERT_EQ(write_text(SCORE, start.written), 0);
                exvar_clear_changed();
                EXPECT_EQ(tripled.run(&error), "");
                EXPECT_EQ(error, 0);
                EXPECT_TRUE(exvar_is_changed(2));
                EXPECT_FALSE(exvar_is_changed(SCORE));
                now = read(2);
                EXPECT_EQ(text_of(now), start.tripled);
                ev_free_value(&now);
            }
        }
        ev_set_host(system);
    }
}

// A block's bytes changed where they lie run as they are now; the same bytes elsewhere,
// the first copy changed meanwhile, keep their own texts.
TEST_F(KeptSteps, TheBytesRunAsTheyAreNow) {
    std::vector<uint8_t> code = compiled("\"abc\" ^ score");
    const std::vector<uint8_t> other = compiled("\"xyz\" ^ score");
    ASSERT_EQ(code.size(), other.size());
    EXPECT_EQ(evaluated(code), "abc7");
    const std::vector<uint8_t> elsewhere = code;
    code = other;
    EXPECT_EQ(evaluated(code), "xyz7");
    EXPECT_EQ(evaluated(elsewhere), "abc7");
    code.assign(code.size(), 0xFF);
    EXPECT_EQ(evaluated(elsewhere), "abc7") << "the texts are not read from the first copy";
    int error = 0;
    evaluated(code, &error);
    EXPECT_EQ(error, -1) << "the damaged bytes are checked";
}

// A block kept where groups are is taken as kept, its bytes not read again, while the
// generation it is given with stands; under another generation (or none) it runs as it
// is now, and the same bytes elsewhere run as they are.
TEST_F(KeptSteps, AStoredBlockIsReadAgainOnceTheGenerationMoves) {
    std::vector<uint8_t> code = compiled("\"abc\" ^ score");
    const std::vector<uint8_t> other = compiled("\"xyz\" ^ score");
    ASSERT_EQ(code.size(), other.size());
    const uint8_t* const place = code.data();
    EXPECT_EQ(evaluated(code, nullptr, 3), "abc7");
    code = other;
    ASSERT_EQ(code.data(), place);
    EXPECT_EQ(evaluated(code, nullptr, 3), "abc7") << "the same place and generation";
    EXPECT_EQ(evaluated(code, nullptr, 4), "xyz7") << "another generation";
    code = compiled("\"abc\" ^ score");
    EXPECT_EQ(evaluated(code), "abc7") << "no generation";
    const std::vector<uint8_t> elsewhere = other;
    EXPECT_EQ(evaluated(elsewhere, nullptr, 4), "xyz7") << "the same generation elsewhere";
    code.assign(code.size(), 0xFF);
    int error = 0;
    evaluated(code, &error, 5);
    EXPECT_EQ(error, -1) << "the damaged bytes are checked";
}

// An evaluation reads its block before it runs: a block overwritten while it runs goes on
// as it was, and runs as it is now the next time.
TEST_F(KeptSteps, ABlockOverwrittenWhileItRunsGoesOnAsItWas) {
    std::vector<uint8_t> code = compiled("Application() ^ \"tail\"");
    running_block = &code;
    give_application(scribbles_on_the_block, false);
    EXPECT_EQ(evaluated(code), "xtail");
    int error = 0;
    evaluated(code, &error);
    EXPECT_EQ(error, -1);
}

// A block evaluated inside its own evaluation runs there on steps of its own, and both
// runs give their results; with its ticket, the one the inner run was given the next time.
TEST_F(KeptSteps, ABlockRunsInsideItsOwnEvaluation) {
    give_application(evaluates_the_block_again, false);
    for (const Given given : GIVEN_WAYS) {
        SCOPED_TRACE(given.stamp + given.ticketed);
        ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
        Block block{compiled("score ^ Application() ^ score"), given, {}};
        evaluated_again = &block;
        handler_runs = 0;
        EXPECT_EQ(block.run(), "7[8n8]8");
        EXPECT_EQ(block.run(), "8[9n9]9");
        EXPECT_EQ(block.run(), "9[10n10]10");
    }
}

// More blocks than are kept, and blocks of more steps than are kept in all, each run as
// decoded afresh, in turn and again, and so with their tickets: an expression of its own
// number, and statements that count a variable up from it.
TEST_F(KeptSteps, MoreBlocksThanAreKeptRunAsTheyAre) {
    struct Family {
        int count;
        int lines;  // 0: an expression
    };
    for (const Family family : {Family{1500, 0}, Family{200, 100}}) {
        std::vector<std::vector<uint8_t>> blocks;
        for (int k = 0; k < family.count; ++k) {
            if (family.lines == 0) {
                blocks.push_back(compiled("score + " + std::to_string(k)));
                continue;
            }
            std::string source = "title := " + std::to_string(k);
            for (int line = 0; line < family.lines; ++line) source += "\r\ntitle := title + 1";
            blocks.push_back(compiled(source, 1));
        }
        // Given with tickets, where groups are, each block's place is taken by others
        // before it runs again.
        std::vector<EvKeptRun> tickets(blocks.size());
        for (int round = 0; round < 4; ++round) {
            const bool ticketed = round >= 2;
            for (int k = 0; k < family.count; ++k) {
                const std::string result =
                    evaluated(blocks[k], nullptr, ticketed ? 3 : 0, ticketed ? &tickets[k] : nullptr);
                if (family.lines == 0) {
                    ASSERT_EQ(result, std::to_string(7 + k)) << k << " in round " << round;
                    continue;
                }
                Value title = read(2);
                ASSERT_EQ(text_of(title), std::to_string(k + family.lines)) << k << " in round " << round;
                ev_free_value(&title);
            }
        }
    }
}

// A one-statement block given with its ticket inside an evaluation that refuses
// assignments is refused as the block run afresh is, and assigns again after it: the
// ticket made where assignments were allowed, and the one made where they were not.
TEST_F(KeptSteps, ATicketAssignsOnlyWhereNoEvaluationRefusesAssignments) {
    give_application(runs_the_block_given, false);
    Block block{compiled("score := score + 1", 1), {5, true}, {}};
    evaluated_again = &block;
    block.run();
    block.run();
    const std::vector<uint8_t> calling = compiled("Application()");
    for (const int allowed : {0, 1, 0}) {
        SCOPED_TRACE(allowed);
        Value before = read(SCORE);
        const std::string expected = std::to_string(std::stoi(text_of(before)) + allowed);
        ev_free_value(&before);
        Value result;
        ASSERT_EQ(ev_evaluate_expression(KEPT_ICON, calling.data(), static_cast<uint32_t>(calling.size()), &result,
                                         allowed),
                  0);
        EXPECT_EQ(value_text(result), allowed ? "0" : "12");
        ev_free_value(&result);
        Value now = read(SCORE);
        EXPECT_EQ(text_of(now), expected);
        ev_free_value(&now);
    }
    EXPECT_EQ(block.run(), "");
    Value now = read(SCORE);
    EXPECT_EQ(text_of(now), "11");
    ev_free_value(&now);
}

// Every run of a block given with its ticket writes its line on the expr trace, the one
// statement's too.
TEST_F(KeptSteps, EveryRunOfATicketIsTraced) {
    Block block{compiled("score := score + 1", 1), {5, true}, {}};
    block.run();
    block.run();
    setenv("QUILLORA_TRACE", "expr", 1);
    trace_reload();
    testing::internal::CaptureStderr();
    block.run();
    block.run();
    const std::string out = testing::internal::GetCapturedStderr();
    unsetenv("QUILLORA_TRACE");
    trace_reload();
    const std::string line = "[expr] icon 00010010: score := score + 1 -> \n";
    const size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(line, first + 1), std::string::npos) << out;
    Value now = read(SCORE);
    EXPECT_EQ(text_of(now), "11");
    ev_free_value(&now);
}

// A block evaluated inside its own evaluation, given as the test gives it, leaves the
// outer evaluation's steps to it: the kept decodes let go meanwhile are not those.
TEST_F(KeptSteps, TheStepsOfARunningEvaluationAreNotLetGo) {
    const std::vector<std::vector<uint8_t>> blocks = more_than_is_kept();
    let_go_blocks = &blocks;
    give_application(evaluates_the_block_again_and_lets_go, false);
    for (const Given given : GIVEN_WAYS) {
        SCOPED_TRACE(given.stamp + given.ticketed);
        Block block{compiled("score ^ Application() ^ score ^ \"!\""), given, {}};
        evaluated_again = &block;
        EXPECT_EQ(block.run(), "7[7n7!]7!");
        EXPECT_EQ(block.run(), "7[7n7!]7!");
    }
    let_go_blocks = nullptr;
}

// A ticket names no decode once the decode is let go, whatever the evaluation's
// permission, nor the steps of a run that are not kept (an unfused one's), which the next
// unfused run decodes another block into.
TEST_F(KeptSteps, ATicketNamesNoDecodeThatIsNotKept) {
    const std::vector<std::vector<uint8_t>> blocks = more_than_is_kept();
    let_go_blocks = &blocks;
    const std::vector<uint8_t> code = compiled("score + 1");
    const std::vector<uint8_t> other = compiled("score * 3 + 2");
    const auto size = static_cast<uint32_t>(code.size());
    for (const int allowed : {1, 0}) {
        SCOPED_TRACE(allowed);
        EvKeptRun ticket;
        for (int round = 0; round < 2; ++round) {
            Value result;
            ASSERT_EQ(ev_evaluate_stored(KEPT_ICON, code.data(), size, 4, &ticket, &result, allowed), 0);
            EXPECT_EQ(value_text(result), "8");
            ev_free_value(&result);
            let_kept_decodes_go();
        }
        ev_set_unfused(true);
        for (const std::vector<uint8_t>* block : {&code, &other}) {
            Value result;
            ASSERT_EQ(ev_evaluate_stored(KEPT_ICON, block->data(), static_cast<uint32_t>(block->size()), 4,
                                         block == &code ? &ticket : nullptr, &result, allowed),
                      0);
            EXPECT_EQ(value_text(result), block == &code ? "8" : "23");
            ev_free_value(&result);
        }
        ev_set_unfused(false);
        Value result;
        ASSERT_EQ(ev_evaluate_stored(KEPT_ICON, code.data(), size, 4, &ticket, &result, allowed), 0);
        EXPECT_EQ(value_text(result), "8");
        ev_free_value(&result);
    }
    let_go_blocks = nullptr;
}

} // namespace

namespace {

// The one statement carried out from its ticket wraps around as the integer arithmetic
// does, and as the block's steps run one by one make it: sums, differences and products
// past either end, into the variable read and into another.
TEST_F(KeptSteps, TheStatementFromItsTicketWrapsAsTheArithmeticDoes) {
    struct WrapCase {
        const char* source;
        int32_t score;
        uint16_t assigned;
        const char* expected;
    };
    const WrapCase cases[] = {
        {"score := score + 1", 2147483647, SCORE, "-2147483648"},
        {"score := score - 1", -2147483647 - 1, SCORE, "2147483647"},
        {"score := score * 65536", 65536, SCORE, "0"},
        {"score := score * 2", 1073741824, SCORE, "-2147483648"},
        {"title := score * 3", 1000000000, 2, "-1294967296"},
        {"title := score + 999999999", 2000000000, 2, "-1294967297"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.source);
        Block block{compiled(c.source, 1), {5, true}, {}};
        ev_set_unfused(true);
        ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, c.score), 0);
        block.run();
        ev_set_unfused(false);
        EXPECT_EQ(now_text(c.assigned), c.expected) << "the steps one by one";
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, c.score), 0);
            exvar_clear_changed();
            // The first run makes the ticket; the later ones are carried out from it.
            if (run == 0) block.run();
            else ASSERT_TRUE(ev_run_kept_straight(block.ticket));
            EXPECT_TRUE(exvar_is_changed(c.assigned));
            Value now = read(c.assigned);
            EXPECT_EQ(now.type, VT_INTEGER);
            EXPECT_EQ(text_of(now), c.expected);
            ev_free_value(&now);
        }
    }
}

// Blocks of one size and icon, more than their set has places for, each run with the
// ticket of its last run: a place that took another block since is not taken for the
// first, which adds its own constant every time.
TEST_F(KeptSteps, ATicketOfAPlaceThatTookAnotherBlockIsNotTaken) {
    std::vector<Block> blocks;
    for (int k = 1; k <= 6; ++k) blocks.push_back(Block{compiled("score := score + " + std::to_string(k), 1), {5, true}, {}});
    for (const Block& block : blocks) ASSERT_EQ(block.code.size(), blocks[0].code.size());
    int32_t expected = 7;
    for (int round = 0; round < 4; ++round) {
        for (size_t k = 0; k < blocks.size(); ++k) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(k));
            blocks[k].run();
            expected += static_cast<int32_t>(k) + 1;
            ASSERT_EQ(now_text(SCORE), std::to_string(expected));
        }
    }
    // Once the kept decodes are let go, a block of the same size takes the first one's
    // place: the first one's ticket carries out nothing.
    const std::vector<std::vector<uint8_t>> large = more_than_is_kept();
    let_go_blocks = &large;
    Block first{compiled("score := score + 1", 1), {6, true}, {}};
    Block other{compiled("title := title + 1", 1), {6, true}, {}};
    ASSERT_EQ(first.code.size(), other.code.size());
    first.run();
    const EvKeptRun old = first.ticket;
    ASSERT_NE(old.decoded, nullptr);
    let_kept_decodes_go();
    ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, 2, 40), 0);
    other.run();
    ASSERT_EQ(other.ticket.decoded, old.decoded) << "the other block took the first one's place";
    EXPECT_FALSE(ev_run_kept_straight(old));
    ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
    first.ticket = old;
    first.run();
    EXPECT_EQ(now_text(SCORE), "8");
    EXPECT_EQ(now_text(2), "41");
    let_go_blocks = nullptr;
}

// A ticket held while the store ends and begins again carries out nothing from the
// slots of the store that ended: the block reads and sets the variable of the new one.
TEST_F(KeptSteps, ATicketHeldWhileTheStoreBeginsAgainTakesTheNewStore) {
    Block block{compiled("score := score + 1", 1), {5, true}, {}};
    block.run();
    ASSERT_TRUE(ev_run_kept_straight(block.ticket));
    exvar_end();
    EXPECT_FALSE(ev_run_kept_straight(block.ticket));
    ASSERT_EQ(exvar_begin(this->block), 0);
    EXPECT_FALSE(ev_run_kept_straight(block.ticket)) << "the slots were held in the store that ended";
    block.run();
    block.run();
    EXPECT_EQ(now_text(SCORE), "9");
}

// The blocks run unfused take no ticket made before, nor do they make one; once the
// fused runs are back, the ticket made before is not taken either, and the next run makes
// a ticket that is.
TEST_F(KeptSteps, NoTicketIsTakenAcrossTheUnfusedRuns) {
    Block block{compiled("score := score + 1", 1), {5, true}, {}};
    block.run();
    const EvKeptRun fused = block.ticket;
    ASSERT_TRUE(ev_run_kept_straight(fused));
    ev_set_unfused(true);
    EXPECT_FALSE(ev_run_kept_straight(fused));
    block.run();
    EXPECT_EQ(block.ticket.decoded, nullptr) << "an unfused run's steps are not kept";
    ev_set_unfused(false);
    EXPECT_FALSE(ev_run_kept_straight(fused));
    block.run();
    EXPECT_TRUE(ev_run_kept_straight(block.ticket));
    EXPECT_EQ(now_text(SCORE), "12");
}

// The one statement run from its ticket inside an evaluation that holds the same
// variable's slot: the evaluation reads what the statement wrote, and every way of
// giving the statement leaves the same, the variable marked changed.
TEST_F(KeptSteps, AStatementFromItsTicketInsideAnEvaluationOfItsVariable) {
    give_application(runs_the_block_given, false);
    const std::vector<uint8_t> outer = compiled("score := score + 1\r\nApplication()\r\nscore := score * 2", 1);
    for (const Given given : GIVEN_WAYS) {
        SCOPED_TRACE(given.stamp + given.ticketed);
        ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
        Block block{compiled("score := score + 1", 1), given, {}};
        evaluated_again = &block;
        int32_t expected = 7;
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            exvar_clear_changed();
            int error = -1;
            evaluated(outer, &error, 8);
            EXPECT_EQ(error, 0);
            expected = (expected + 2) * 2;
            EXPECT_TRUE(exvar_is_changed(SCORE));
            EXPECT_EQ(now_text(SCORE), std::to_string(expected));
        }
    }
}

// The one statement given where the value stack has room for one value more, for two and
// for more: a stack too full for it is the interpreter's error 10 with nothing assigned,
// whether the statement is given afresh or from its ticket.
TEST_F(KeptSteps, AStatementOnAFullStackIsTooComplexFromItsTicketToo) {
    give_application(runs_the_block_given, false);
    const int full_at = VALUE_STACK_SLOTS - 1;
    std::vector<std::string> outcomes[std::size(GIVEN_WAYS)];
    for (size_t way = 0; way < std::size(GIVEN_WAYS); ++way) {
        Block block{compiled("score := score + 1", 1), GIVEN_WAYS[way], {}};
        evaluated_again = &block;
        block.run();
        block.run();
        for (int pending = full_at - 4; pending <= full_at; ++pending) {
            std::string source = "Application()";
            for (int k = 0; k < pending; ++k) source = "1 + (" + source + ")";
            ASSERT_EQ(exvar_set_number(KEPT_ICON, 0, SCORE, 7), 0);
            const std::string result = evaluated(compiled(source));
            outcomes[way].push_back(result + " " + now_text(SCORE));
        }
    }
    EXPECT_EQ(outcomes[0].front(), std::to_string(full_at - 4) + " 8") << "room for the statement";
    EXPECT_EQ(outcomes[0].back(), std::to_string(full_at + 10) + " 7") << "error 10, nothing assigned";
    for (size_t way = 1; way < std::size(GIVEN_WAYS); ++way) EXPECT_EQ(outcomes[way], outcomes[0]) << way;
}

} // namespace
