// The system-function table: names, look-up, signatures, argument conversion and the
// caller icon across a nested call.
#include "expr/var_fixture.h"

#include "base/text.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SysFuncTable, NamesComeFromTheStringTableInRowOrder) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    struct Row {
        int16_t id;
        const char* name;
    };
    const Row rows[] = {{31000, "ABS"}, {31011, "SQRT"}, {31044, "Test"}, {31045, ""}, {31049, ""},
                        {31126, "BackDoor"}, {31195, "NetPreload"}, {30999, ""}, {31196, ""}};
    for (const Row& r : rows) {
        char name[64];
        ev_sysfunc_name(r.id, name, sizeof name);
        EXPECT_STREQ(name, r.name) << r.id;
    }
}

TEST(SysFuncTable, LookUpIgnoresCaseAndRefusesWhatCannotBeCompiled) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    struct Case {
        std::string name;
        int error;
        int16_t id;
    };
    const Case cases[] = {{"sqrt", 0, 31011},     {"Sqrt", 0, 31011},   {"SQRT", 0, 31011},
                          {"arrayset", 0, 31059}, {"BackDoor", 0, 31126}, {"SetMoov", 21, 0},
                          {"CheckVolume", 21, 0}, {"NoSuchThing", 21, 0}, {"", 21, 0},
                          {std::string(41, 'a'), 27, 0}};
    for (const Case& c : cases) {
        int16_t id = 0;
        EXPECT_EQ(ev_lookup_sysfunc(c.name.c_str(), &id), c.error) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
}

TEST(SysFuncTable, SignaturesGiveRequiredCountsAndParameterKinds) {
    struct Case {
        int16_t id;
        int required;
        int index;
        char kind;
    };
    const Case cases[] = {{31013, 1, 1, 'L'},  // Round Rl
                          {31011, 1, 1, 0},    // SQRT R: no second parameter
                          {31126, 1, 5, 'A'},  // BackDoor La.: repeats
                          {31073, 2, 3, 'S'},  // GetLine SLls
                          {31069, 0, 9, 'V'},  // Initialize vvvvvvvvvv
                          {31069, 0, 10, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ev_sysfunc_required_count(c.id), c.required) << c.id;
        EXPECT_EQ(ev_sysfunc_param_kind(c.id, c.index), c.kind) << c.id;
    }
    FunctionSignature sig{};
    ASSERT_EQ(ev_sysfunc_signature(31061, &sig), 1);  // ReadExtFile
    EXPECT_STREQ(sig.letters, "S");
    EXPECT_EQ(sig.context, SF_CALC_ONLY);
    EXPECT_EQ(ev_sysfunc_signature(31196, &sig), 0);
}

TEST(SysFuncTable, EveryRowHasAValidSignatureAndHandlerForItsResultKind) {
    for (int16_t id = SYSFUNC_FIRST; id <= SYSFUNC_LAST; ++id) {
        const SysFuncEntry* row = ev_sysfunc_entry(id);
        ASSERT_NE(row, nullptr);
        const char* s = row->signature;
        bool optional = false;
        for (size_t i = 0; s[i] != 0; ++i) {
            char c = s[i];
            if (c == '.') {
                EXPECT_EQ(s[i + 1], 0) << id;
                continue;
            }
            EXPECT_NE(std::strchr("SLRNVAslrnva", c), nullptr) << id;
            if (c >= 'a') optional = true;
            else EXPECT_FALSE(optional) << "required after optional in " << id;
        }
        const SysFuncHandler& h = row->handler;
        switch (row->result_kind) {
        case RK_TEXT: EXPECT_NE(h.text, nullptr) << id; break;
        case RK_INTEGER: EXPECT_NE(h.integer, nullptr) << id; break;
        case RK_REAL: EXPECT_NE(h.real, nullptr) << id; break;
        default: EXPECT_NE(h.value, nullptr) << id; break;
        }
    }
}

TEST(SysFuncCall, ArgumentsAreConvertedByTheirLettersWhateverTheirCase) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    Value args[4];
    ev_make_text_value(&args[0], "12abc");
    ev_make_text_value(&args[1], "12abc");
    ev_make_text_value(&args[2], "7x");
    ev_make_text_value(&args[3], "keep");
    Value result;
    ev_call_sysfunc(0, 31073, 4, args, &result);  // GetLine SLls
    EXPECT_EQ(args[0].type, VT_STRING);
    EXPECT_EQ(args[1].type, VT_INTEGER);
    EXPECT_EQ(args[1].u.integer, 12);
    EXPECT_EQ(args[2].type, VT_INTEGER) << "an optional letter converts too";
    EXPECT_EQ(args[2].u.integer, 7);
    EXPECT_EQ(args[3].type, VT_STRING);
    // BackDoor La.: the first is an integer, the rest are passed as they are.
    Value more[3];
    ev_make_text_value(&more[0], "5");
    ev_make_text_value(&more[1], "1");
    ev_make_real_value(2.5, &more[2]);
    ev_call_sysfunc(0, 31126, 3, more, &result);
    EXPECT_EQ(more[0].type, VT_INTEGER);
    EXPECT_EQ(more[1].type, VT_STRING);
    EXPECT_EQ(more[2].type, VT_REAL);
    // A number letter takes an integer or a real as the text calls for.
    Value number[2];
    ev_make_text_value(&number[0], "3.50");
    ev_make_text_value(&number[1], "350");
    ev_call_sysfunc(0, 31014, 2, number, &result);  // MOD NN
    EXPECT_EQ(number[0].type, VT_REAL);
    EXPECT_EQ(number[1].type, VT_INTEGER);
    for (Value* group : {args, more, number})
        for (int i = 0; i < 2; ++i) ev_free_value(&group[i]);
}

TEST(SysFuncCall, RowsNotYetBuiltAnswerTheEmptyResultOfTheirForm) {
    Value result;
    Value arg;
    ev_call_sysfunc(0, 31079, 0, nullptr, &result);  // PrintScreen: an integer
    EXPECT_EQ(result.type, VT_INTEGER);
    EXPECT_EQ(result.u.integer, 0);
    EXPECT_EQ(ev_sysfunc_entry(31079)->status & SFS_BUILT, 0);
    // Keywords: a text, whose handler the engine registers (not linked here).
    ev_make_int_value(4, &arg);
    ev_call_sysfunc(0, 31147, 1, &arg, &result);
    EXPECT_TRUE(ev_is_empty_value(&result));
    ev_make_int_value(4, &arg);
    ev_call_sysfunc(0, 31196, 1, &arg, &result);  // outside the table
    EXPECT_TRUE(ev_is_empty_value(&result));
}

// A handler that a module registers for a row of its family.
int32_t doubled(int count, Value* args) { return count > 0 && args[0].type == VT_INTEGER ? 2 * args[0].u.integer : -1; }
Value* zero_answer(Value* result, int, Value*) {
    ev_make_int_value(0, result);
    return result;
}

class SysFuncRegistration : public ::testing::Test {
protected:
    void TearDown() override {
        const SysFuncProc none[] = {{31162, {}}};
        ev_register_sysfuncs(none, 1);
    }
};

TEST_F(SysFuncRegistration, ARegisteredHandlerTakesTheRowsPlaceUntilAnEmptyOneGivesItBack) {
    const SysFuncHandler handler{nullptr, doubled, nullptr, nullptr};
    const SysFuncProc rows[] = {{31162, handler}, {31196, handler}};
    ev_register_sysfuncs(rows, 2);
    Value arg, result;
    ev_make_text_value(&arg, "4");
    ev_call_sysfunc(0, 31162, 1, &arg, &result);  // OLEUpdateNow L: the argument comes as an integer
    EXPECT_EQ(result.type, VT_INTEGER);
    EXPECT_EQ(result.u.integer, 8);
    const SysFuncProc none[] = {{31162, {}}};
    ev_register_sysfuncs(none, 1);
    ev_make_int_value(4, &arg);
    ev_call_sysfunc(0, 31162, 1, &arg, &result);
    EXPECT_EQ(result.u.integer, 0) << "the row's own handler answers again";
    ev_call_sysfunc(0, 31196, 1, &arg, &result);  // outside the table
    EXPECT_TRUE(ev_is_empty_value(&result));
}

// Handlers of a text row in both forms: a block of text, or a text filled in.
MemHandle block_text(int, Value*) { return text_to_block("a text in a block of its own"); }
Value* filled_text(Value* result, int count, Value* args) {
    ev_make_text_value(result, count > 0 && args[0].type == VT_INTEGER && args[0].u.integer > 0 ? "COA " : "");
    return result;
}

TEST_F(SysFuncRegistration, ATextRowTakesTheBlockOfItsTextHandlerOrTheTextItsValueHandlerFillsIn) {
    struct Case {
        SysFuncHandler handler;
        int32_t argument;
        const char* text;
    };
    const Case cases[] = {
        {{block_text, nullptr, nullptr, nullptr}, 1, "a text in a block of its own"},
        {{nullptr, nullptr, nullptr, filled_text}, 1, "COA "},
        {{nullptr, nullptr, nullptr, filled_text}, 0, ""},
    };
    for (const Case& c : cases) {
        const SysFuncProc rows[] = {{31147, c.handler}};  // Keywords L: a text
        ev_register_sysfuncs(rows, 1);
        Value arg, result;
        ev_make_int_value(c.argument, &arg);
        ev_call_sysfunc(0, 31147, 1, &arg, &result);
        EXPECT_EQ(result.type, VT_STRING) << c.text;
        const char* text = ev_lock_text(&result);
        EXPECT_STREQ(text ? text : "(none)", c.text);
        ev_unlock_text(&result);
        ev_free_value(&result);
    }
    const SysFuncProc none[] = {{31147, {}}};
    ev_register_sysfuncs(none, 1);
}

// A row is plain (its calls keep the run's slots and state) with its own handler where
// that only answers an empty result, or with a handler registered as plain; the
// interpreter calls straight only a plain row's value handler that takes numbers as
// they are.
TEST_F(SysFuncRegistration, PlainRowsAreThoseThatReachNothing) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    EXPECT_TRUE(ev_sysfunc_is_plain(31162));  // OLEUpdateNow, its own empty handler
    EXPECT_FALSE(ev_sysfunc_is_plain(31058)) << "ArrayGet reaches the store";
    EXPECT_FALSE(ev_sysfunc_is_plain(31054)) << "Eval evaluates";
    const SysFuncProc rows[] = {{31162, {nullptr, doubled, nullptr, nullptr}}};
    ev_register_sysfuncs(rows, 1);
    EXPECT_FALSE(ev_sysfunc_is_plain(31162));
    ev_register_plain_sysfuncs(rows, 1);
    EXPECT_TRUE(ev_sysfunc_is_plain(31162));
    const SysFuncProc none[] = {{31162, {}}};
    ev_register_sysfuncs(none, 1);
    EXPECT_TRUE(ev_sysfunc_is_plain(31162)) << "its own handler again";

    EXPECT_NE(ev_sysfunc_number_handler(31014, 2), nullptr);  // MOD: NN
    EXPECT_NE(ev_sysfunc_number_handler(31000, 1), nullptr);  // ABS: N
    EXPECT_EQ(ev_sysfunc_number_handler(31001, 1), nullptr) << "INT answers in the integer form";
    EXPECT_EQ(ev_sysfunc_number_handler(31013, 1), nullptr) << "Round takes a real";
    EXPECT_EQ(ev_sysfunc_number_handler(31058, 1), nullptr) << "ArrayGet is not plain";
    EXPECT_EQ(ev_sysfunc_number_handler(31196, 1), nullptr) << "outside the table";
}

int32_t seven(int, Value*) { return 7; }

// The rows whose handler the interpreter calls straight with texts: plain rows that make
// an integer and take each argument given as a text, for as long as their handler is one
// registered as plain.
TEST(SysFuncTable, PlainRowsThatMakeAnIntegerOfTextsGiveTheirHandler) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    struct Case {
        int16_t id;
        int count;
        bool given;
        const char* what;
    };
    const Case cases[] = {
        {31021, 1, true, "CharCount S"},    {31025, 2, true, "Find SS"},
        {31093, 1, true, "LineCount Ss"},   {31093, 2, true, "LineCount Ss, the delimiter given"},
        {31171, 1, true, "Code S"},         {31012, 3, false, "SubStr makes a text"},
        {31030, 2, false, "GetWord LS"},    {31000, 1, false, "ABS N"},
        {31058, 1, false, "ArrayGet is not plain"}, {31196, 1, false, "outside the table"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ev_sysfunc_text_handler(c.id, c.count) != nullptr, c.given) << c.what;
    Value text;
    ASSERT_TRUE(ev_make_text_value(&text, "hello"));
    const SysFuncInteger char_count = ev_sysfunc_text_handler(31021, 1);
    ASSERT_NE(char_count, nullptr);
    EXPECT_EQ(char_count(1, &text), 5);
    const SysFuncProc rows[] = {{31021, {nullptr, seven, nullptr, nullptr}}};
    ev_register_sysfuncs(rows, 1);
    EXPECT_EQ(ev_sysfunc_text_handler(31021, 1), nullptr) << "a handler that may reach anything";
    ev_register_plain_sysfuncs(rows, 1);
    EXPECT_EQ(ev_sysfunc_text_handler(31021, 1), seven);
    const SysFuncProc none[] = {{31021, {}}};
    ev_register_sysfuncs(none, 1);
    const SysFuncInteger own = ev_sysfunc_text_handler(31021, 1);
    ASSERT_NE(own, nullptr) << "the row's own handler, which only answers 0";
    EXPECT_EQ(own(1, &text), 0);
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    EXPECT_EQ(ev_sysfunc_text_handler(31021, 1), char_count) << "the string module's own again";
}

// A text row given a handler in the value form answers what that handler fills in, held
// in the value where it is short.
Value* short_name(Value* result, int, Value*) {
    ev_make_text_value(result, "COA ");
    return result;
}

TEST(SysFuncCall, ATextRowGivenAValueFormHandlerAnswersWhatItFills) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    EXPECT_EQ(ev_sysfunc_number_handler(31071, 0), nullptr) << "its own handler gives a block";
    const SysFuncProc rows[] = {{31071, {nullptr, nullptr, nullptr, short_name}}};
    ev_register_plain_sysfuncs(rows, 1);
    Value result;
    ev_call_sysfunc(0, 31071, 0, nullptr, &result);
    ASSERT_EQ(result.type, VT_STRING);
    EXPECT_EQ(result.kind, SK_INLINE);
    EXPECT_STREQ(result.u.text, "COA ");
    EXPECT_EQ(result.length, 5);
    EXPECT_EQ(ev_sysfunc_number_handler(31071, 0), short_name) << "the interpreter may call it straight";
    const SysFuncProc none[] = {{31071, {}}};
    ev_register_sysfuncs(none, 1);
    EXPECT_EQ(ev_sysfunc_number_handler(31071, 0), nullptr);
}

TEST(SysFuncTable, ArrayGetAndArraySetAloneReachOnlyTheArray) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    EXPECT_TRUE(ev_sysfunc_reaches_array_only(31058));
    EXPECT_TRUE(ev_sysfunc_reaches_array_only(31059));
    for (int16_t id : {31014, 31054, 31071, 31196}) EXPECT_FALSE(ev_sysfunc_reaches_array_only(id)) << id;
    uint32_t integers = 0xFF;
    EXPECT_NE(ev_sysfunc_array_handler(31059, 2, &integers), nullptr);
    EXPECT_EQ(integers, 1u) << "ArraySet LA: the index is made an integer, the value kept";
    integers = 0xFF;
    EXPECT_NE(ev_sysfunc_array_handler(31058, 1, &integers), nullptr);
    EXPECT_EQ(integers, 1u);
    EXPECT_EQ(ev_sysfunc_array_handler(31014, 2, &integers), nullptr) << "MOD is plain";
    EXPECT_EQ(ev_sysfunc_number_handler(31059, 2), nullptr) << "ArraySet is not plain";
    const SysFuncProc rows[] = {{31058, {nullptr, nullptr, nullptr, zero_answer}}};
    ev_register_sysfuncs(rows, 1);
    EXPECT_FALSE(ev_sysfunc_reaches_array_only(31058)) << "another handler may reach anything";
    EXPECT_EQ(ev_sysfunc_array_handler(31058, 1, &integers), nullptr);
    const SysFuncProc none[] = {{31058, {}}};
    ev_register_sysfuncs(none, 1);
    EXPECT_TRUE(ev_sysfunc_reaches_array_only(31058)) << "its own handler again";
}

// The caller icon is the evaluating icon of the call running now, also after a nested
// call made while the outer call's arguments are read.
uint32_t seen_before = 0, seen_after = 0;
const char* nested_lock(const Value*) {
    seen_before = ev_get_caller_icon();
    Value arg, result;
    ev_make_int_value(1, &arg);
    ev_call_sysfunc(0x00010099, 31058, 1, &arg, &result);  // ArrayGet
    seen_after = ev_get_caller_icon();
    return "12";
}
void nested_unlock(const Value*) {}

TEST(SysFuncCall, TheCallerIconComesBackAfterANestedCall) {
    ExprHost host = ev_host();
    host.lock_text = nested_lock;
    host.unlock_text = nested_unlock;
    const ExprHost* previous = ev_set_host(&host);
    Value arg;
    ev_init_value(&arg);
    arg.kind = SK_RECORDS;
    arg.u.record.number = 9;
    arg.length = 3;
    Value result;
    EXPECT_EQ(ev_get_caller_icon(), 0u);
    ev_call_sysfunc(0x00010042, 31058, 1, &arg, &result);  // ArrayGet L: converts the text
    EXPECT_EQ(seen_before, 0x00010042u);
    EXPECT_EQ(seen_after, 0x00010042u);
    EXPECT_EQ(ev_get_caller_icon(), 0u);
    ev_set_host(previous);
}

// Through the compiler and the interpreter with the system host and a live store.
using SysFuncRun = VarStoreTest;

// An expression, or with `statements` the statements of a calculation.
std::string run_live(const char* source, int* error, int statements = 0) {
    MemHandle block;
    int32_t size, position, length;
    *error = ev_compile_text(0x00010010, source, &block, &size, statements, 0, 0, 0, &position, &length);
    if (*error != 0) return "";
    Value result;
    *error = ev_evaluate_block(0x00010010, block, &result, 1);
    mem_free(block);
    Value copy;
    ev_copy_value(&copy, &result);
    ev_convert_value(&copy, VT_STRING);
    std::string text = ev_lock_text(&copy);
    ev_unlock_text(&copy);
    ev_free_value(&copy);
    ev_free_value(&result);
    return text;
}

TEST_F(SysFuncRun, ArraySetAndArrayGetRunFromCompiledText) {
    int error;
    EXPECT_EQ(run_live("ArraySet(3, \"a text for the array\")", &error), "a text for the array");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(run_live("arrayget(3)", &error), "a text for the array");
    EXPECT_EQ(run_live("ArraySet(2501, 1)", &error), "");
    EXPECT_EQ(error, 11);
    run_live("SetMoov(1)", &error);
    EXPECT_EQ(error, 21);
    run_live("SQRT(4, 5)", &error);
    EXPECT_EQ(error, 15);
    run_live("SQRT()", &error);
    EXPECT_EQ(error, 29);
    run_live("ReadExtFile(\"x\")", &error);
    EXPECT_EQ(error, 30) << "only in calculation icons";
    EXPECT_EQ(run_live("BackDoor(5, 1, 2, 3)", &error), "0");
    EXPECT_EQ(error, 0);
}

// A plain text row's value-form handler called straight by the interpreter gives its
// text, which an assignment keeps and a later statement reads.
TEST_F(SysFuncRun, APlainTextRowCalledStraightGivesItsText) {
    const SysFuncProc rows[] = {{31071, {nullptr, nullptr, nullptr, short_name}}};
    ev_register_plain_sysfuncs(rows, 1);
    int error = -1;
    EXPECT_EQ(run_live("Application() ^ \"!\"", &error), "COA !");
    EXPECT_EQ(error, 0);
    run_live("title := Application()\r\nscore := CharCount(title)", &error, 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(run_live("title ^ score", &error), "COA 4");
    const SysFuncProc none[] = {{31071, {}}};
    ev_register_sysfuncs(none, 1);
    EXPECT_EQ(run_live("Application()", &error), "");
}

// ArraySet and ArrayGet called with numbers have their handlers called straight by the
// interpreter: each gives what the whole call through the host gives, results, failures
// and the variables read and written around them alike. A calculation's result is the
// score it leaves.
TEST_F(SysFuncRun, ArrayCallsCalledStraightGiveWhatTheWholeCallGives) {
    struct Case {
        const char* source;
        int statements;
        const char* result;
        int error;
    };
    const Case cases[] = {
        {"ArraySet(4, 2.5)", 0, "2.5", 0},
        {"ArrayGet(4) * 2", 0, "5", 0},
        {"ArraySet(0, -3) + ArrayGet(0)", 0, "-6", 0},
        {"ArraySet(2500, 9)", 0, "9", 0},
        {"ArraySet(-1, 1)", 0, "", 11},
        {"ArraySet(2501, 1) + 1", 0, "", 11},
        {"ArrayGet(2501)", 0, "", 0},
        {"ArraySet(5, \"text\") ^ ArrayGet(5)", 0, "texttext", 0},
        {"ArraySet(6, 6) + ArrayGet(2.6) + ArrayGet(6.2)", 0, nullptr, 0},
        {"score := 5\r\nArraySet(1, score)\r\nscore := score + ArrayGet(1)", 1, "10", 0},
        {"ArraySet(7, \"a dropped text\")\r\nscore := CharCount(ArrayGet(7))", 1, "14", 0},
        {"score := 1\r\nArraySet(2501, 1)\r\nscore := 2", 1, "1", 11},
        {"score := 0\r\nrepeat with title := 1 to 20\r\n  ArraySet(MOD(title, 4) + 1, title)\r\n"
         "  score := score + ArrayGet(MOD(title, 4) + 1)\r\nend repeat",
         1, "210", 0},
    };
    auto result = [](const Case& c, int* error) {
        std::string value = run_live(c.source, error, c.statements);
        if (c.statements == 0) return value;
        int read_error;
        return run_live("score", &read_error);
    };
    // The whole call: a host that names no function as reaching the array alone.
    ExprHost whole = ev_host();
    whole.array_function = [](int16_t) { return 0; };
    for (const Case& c : cases) {
        int straight_error = -1, whole_error = -1;
        const std::string straight = result(c, &straight_error);
        const ExprHost* system = ev_set_host(&whole);
        const std::string through_host = result(c, &whole_error);
        ev_set_host(system);
        EXPECT_EQ(straight, through_host) << c.source;
        EXPECT_EQ(straight_error, whole_error) << c.source;
        if (c.result != nullptr) {
            EXPECT_EQ(straight, c.result) << c.source;
        }
        EXPECT_EQ(straight_error, c.error) << c.source;
    }
}

// After ArraySet or ArrayGet called straight the state of the run is looked at, as after
// any call into the system, where the call reaches the array's record (a new element, one
// never set): a run halted while the call ran skips the rest of the code. An element the
// array holds in memory is read and set without a call into the system.
int halted_looks = 0;
int halted_after_the_first_look() { return ++halted_looks > 1 ? 1 : 0; }

TEST_F(SysFuncRun, TheStateOfTheRunIsLookedAtAfterAnArrayCall) {
    const char* const sources[] = {"score := 1\r\nArraySet(1, 5)\r\nscore := 2",
                                   "score := 1\r\nscore := ArrayGet(7) + 2"};
    ExprHost halting = ev_host();
    halting.run_halted = halted_after_the_first_look;
    for (const char* source : sources) {
        halted_looks = 0;
        const ExprHost* previous = ev_set_host(&halting);
        int error = -1;
        run_live(source, &error, 1);
        ev_set_host(previous);
        EXPECT_EQ(error, 0) << source << ": an interrupted calculation succeeds";
        EXPECT_GE(halted_looks, 2) << source;
        int read_error;
        EXPECT_EQ(run_live("score", &read_error), "1") << source;
    }
}

// The system host answers that a set of a user variable reaches the store alone, and a
// set of a system variable not.
TEST_F(SysFuncRun, ASetOfAUserVariableAloneReachesTheStoreAlone) {
    const ExprHost& host = ev_host();
    ASSERT_NE(host.set_reaches_store_only, nullptr);
    EXPECT_EQ(host.set_reaches_store_only(0x00010010, 0, 1), 1) << "score";
    EXPECT_EQ(host.set_reaches_store_only(0x00010010, 0, 8193), 0) << "a system variable";
}

// Numbers written into slots around sets of texts through the store are all reported as
// changes, and every statement reads what the one before left, whether or not the
// interpreter takes the sets for ones that reach the store alone.
TEST_F(SysFuncRun, WritesAroundSetsThatReachTheStoreAloneAreReported) {
    struct Case {
        const char* source;
        const char* result;
    };
    const Case cases[] = {
        {"score := 1\r\ntitle := \"a text longer than a value holds\"\r\nscore := score + 1", "2"},
        {"repeat with score := 1 to 5\r\n  title := \"turn \" ^ score ^ \" of a loop\"\r\nend repeat", "6"},
        {"score := 0\r\nrepeat with title := 1 to 4\r\n  score := score + title\r\n  title := title ^ \"\"\r\n"
         "  title := title + 0\r\nend repeat",
         "10"},
    };
    const uint16_t ids[] = {1, 2};  // score and title
    ExprHost every_set_reaches_the_system = ev_host();
    every_set_reaches_the_system.set_reaches_store_only = nullptr;
    for (const ExprHost* host : {&ev_host(), static_cast<const ExprHost*>(&every_set_reaches_the_system)}) {
        const ExprHost* previous = ev_set_host(host);
        for (const Case& c : cases) {
            exvar_clear_changed();
            int error = -1;
            run_live(c.source, &error, 1);
            EXPECT_EQ(error, 0) << c.source;
            for (uint16_t id : ids) EXPECT_TRUE(exvar_is_changed(id)) << c.source << " " << id;
            int read_error;
            EXPECT_EQ(run_live("score", &read_error), c.result) << c.source;
        }
        ev_set_host(previous);
    }
}

} // namespace
