// The steps the interpreter runs: a compiled block decoded into them (ev_decode.cpp), the
// runs of steps that are carried out at once marked on them (ev_fuse.cpp), and what the
// executor (ev_run.cpp) keeps of each variable they name while it runs them.
#pragma once

#include "expr/ev_host.h"
#include "expr/ev_math.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"

#include <cstdint>
#include <vector>

// What the running code knows of one variable that its steps read or write: the slot of
// a variable that holds a number or a short text (or of a text the store keeps, which is
// only read there), asked for once an epoch however many
// steps name the variable. The slot is held until the epoch moves on, when the slots of
// the running evaluation are all let go at once (forget_slots), so that a step that
// reads one tests only the address held.
struct EvVariableSlot {
    uint32_t icon;
    uint16_t id;
    bool no_slot;       // the store keeps no slot for the variable
    uint32_t reported;  // the store was told of a write in this epoch
    ExprVariableSlot slot;
    Value* held;      // the slot's value while it is good; null until it is asked for
    Value* writable;  // the same where the slot may be written; null otherwise
};

// An arithmetic operator on an integer a and a constant as a * factor + addend, which
// wraps around as the operator does: a product is a * c + 0, a sum a * 1 + c, a
// difference a * 1 + (0 - c). It is worked out without a branch on the operator.
struct EvAffine {
    uint32_t factor;
    uint32_t addend;
};

// One instruction of a checked block, decoded when the block is about to run: its
// operand read out of the constant pool, a variable's icon composed with the evaluating
// icon's world and what is known of its slot. A step takes a whole line of the cache, so
// that the loop finds a step with a shift and reads it with one line.
struct alignas(64) EvStep {
    int16_t op;
    int16_t operand;  // as stored: an operator, a truth value, a jump target
    // A run of steps that the common case carries out at once (FUSED_*), with what it
    // needs of the later steps; where the case does not hold, the step runs as it is.
    uint8_t fused;
    bool omitted;  // the push of an argument that a call of a user-code function leaves out
    bool plain;    // calls: the function reaches no variable and leaves the run as it is
    // Variables: a text the store keeps is pushed as it is, not as an owned copy, since a
    // plain call or a concatenation takes it before anything can change it (ev_fuse_steps).
    bool borrowed;
    bool dropped;  // calls into the system: the next step drops the result at once
    bool store_only;  // assignments: set_variable reaches nothing but the store (set_reaches_store_only)
    EvIntegerFunction integer_function;  // what the number handler below works out of integers in place
    EvArrayFunction array_function;      // calls of the array: which of its two handlers
    int16_t fused_operator;  // the operator of a run, applied last where it has two
    int16_t fused_inner;  // the operator applied first where a run has two
    int16_t fused_target;
    uint16_t id;      // variables: the variable
    uint32_t icon;    // variables: the icon named with @, 0 for none
    int32_t length;   // strings: the bytes of the text with its zero
    uint32_t integer_arguments;  // calls: the arguments that must be integers, a bit each
    union {
        int32_t integer;
        double real;
        const char* text;
        uint32_t ref;
        struct {
            uint16_t count;
            int16_t id;
        } call;
    } k;
    EvVariableSlot* variable;  // variables: shared by the steps that name the variable
    // Plain calls and calls of the functions that reach the store's array alone: the
    // handler called straight with numbers.
    SysFuncValue number_handler;
    union {
        // A remainder by a constant (FUSED_REMAINDER_CONSTANT): the constant's multiplier.
        uint64_t remainder_multiplier;
        // An operator on an integer and the constant (the runs that hold one but the
        // tests): the two it is worked out with (EvAffine).
        EvAffine affine;
        // A test against a constant (FUSED_ASSIGN_TEST_CONSTANT, FUSED_TEST_CONSTANT): the
        // integers its relation holds for.
        EvIntegerRange range;
        // A plain call of texts (FUSED_CALL_TEXTS): the handler that makes its integer.
        SysFuncInteger text_handler;
    };
};
static_assert(sizeof(EvStep) == 64, "a step fills one line of the cache");

// The decoded steps of an evaluation, the variables they name and the bytes of the block
// they were decoded from, which their texts point into: an evaluation reads the block it
// is given only before it runs.
struct EvDecoded {
    std::vector<uint8_t> code;
    std::vector<EvStep> steps;
    std::vector<EvVariableSlot> variables;
    bool running = false;  // an evaluation runs these steps now
    bool assignments = false;  // decoded for an evaluation that may assign
    // Of a kept decode, what it is at its place: moves whenever the place takes another
    // block, lets its decode go or is outdated (ev_outdate_decodes), so that a ticket
    // (EvKeptRun) made before names it no longer. 0 for the steps of no place.
    uint64_t serial = 0;
    // The slot epoch the variables' slots were last held in (0 for none): a kept decode's
    // next evaluation takes them up again while the store's slot generation
    // (ExprHost::slot_generation) still stands at it.
    uint32_t slot_epoch = 0;
    // The block is one statement that sets a variable to a variable and a constant
    // combined (c := c + k): a run FUSED_VARIABLE_CONSTANT, the assignment's
    // FUSED_ASSIGN_DROP and the end, which the evaluation carries out without the loop's
    // set-up where the slots allow (ev_evaluate_stored, ev_run_kept_straight).
    bool straight = false;
};

// Takes a kept decode up for an evaluation, which marks it running: what its variables'
// slots were told and found is the last evaluation's; the slots themselves the executor
// keeps while the store says they hold (EvDecoded::slot_epoch).
inline EvDecoded* ev_take_kept(EvDecoded* decoded) {
    for (EvVariableSlot& v : decoded->variables) {
        v.no_slot = false;
        v.reported = 0;
    }
    decoded->running = true;
    return decoded;
}

// The decode a ticket names where the ticket still holds, the decode is for the
// permission and no evaluation runs it; null otherwise.
inline EvDecoded* ev_ticket_decode(const EvKeptRun& kept, bool assignments) {
    EvDecoded* const decoded = kept.decoded;
    if (decoded == nullptr || decoded->serial != kept.serial || decoded->assignments != assignments ||
        decoded->running)
        return nullptr;
    return decoded;
}

// A variable, a constant and an arithmetic operator on two integers; an assignment whose
// value is then dropped; an assignment whose value is dropped before a jump (the last
// statement of a loop); an assignment followed by a test of the assigned value against a
// constant (a counted loop's step); a constant, a comparison with it, and the jump of a
// loop's test; a variable combined with what another variable and a constant give
// (a + b * 2); an operator on two integers on the stack (where the right one is a call's
// result, x + ABS(y)); a variable and a constant pushed together (a call's arguments,
// MOD(i, 3)); a plain call of numbers (or of none) whose handler is called straight; a
// constant and an arithmetic operator on the integer below it (MOD(i, 3) + 1). The
// assignments come one after another, so that one test tells them.
constexpr uint8_t FUSED_VARIABLE_CONSTANT = 1;
constexpr uint8_t FUSED_ASSIGN_DROP = 2;
constexpr uint8_t FUSED_ASSIGN_DROP_JUMP = 3;
constexpr uint8_t FUSED_ASSIGN_TEST_CONSTANT = 4;
constexpr uint8_t FUSED_TEST_CONSTANT = 5;
constexpr uint8_t FUSED_VARIABLES_CONSTANT = 6;
constexpr uint8_t FUSED_INTEGERS = 7;
constexpr uint8_t FUSED_PUSH_VARIABLE_CONSTANT = 8;
constexpr uint8_t FUSED_CALL_NUMBERS = 9;
constexpr uint8_t FUSED_CONSTANT_OPERATOR = 10;
// A variable the store keeps in memory pushed alone, before a call's argument that is
// not a constant or before an operand that is a call's result.
constexpr uint8_t FUSED_PUSH_VARIABLE = 11;
// A call of numbers whose handler reaches only the store's array, called straight; the
// state of the run is looked at after it as after any call into the system. Where the
// array answers in memory no call is made (array_in_memory).
constexpr uint8_t FUSED_CALL_ARRAY = 12;
// Two variables and an arithmetic operator on them (x + y).
constexpr uint8_t FUSED_VARIABLES = 13;
// A variable's remainder by a constant (MOD(i, 3)) worked out without its call or a
// division (ev_math_remainder_by).
constexpr uint8_t FUSED_REMAINDER_CONSTANT = 14;
// The step of a counted loop: a variable set to itself and a constant combined, and
// tested against a constant (the variable, the constant and the operator as in
// FUSED_VARIABLE_CONSTANT, the test as in the assignment's FUSED_ASSIGN_TEST_CONSTANT).
constexpr uint8_t FUSED_COUNT = 15;
// A call of a user-code function made through ucd_call_function straight, its arguments
// and its result on the stack; the state of the run is looked at after it as after any
// call into the system, before the steps after it take the result.
constexpr uint8_t FUSED_CALL_USER = 16;
// A concatenation and the concatenations of pushed constants and variables after it
// (s ^ "ab" ^ i ^ ", "), joined at once into one block; fused_target is the number of
// pushes and concatenations after the first one.
constexpr uint8_t FUSED_CONCATENATIONS = 17;
// A jump, carried out without a return to the loop; where it goes back to a counted
// loop's step (the end of a loop whose body ends in a call, ArraySet(j, j)), that step
// is carried out with it.
constexpr uint8_t FUSED_JUMP = 18;
// A plain call whose row makes an integer of texts (CharCount, Find), its handler called
// straight where the arguments are texts, the integer handed on as a computed one.
constexpr uint8_t FUSED_CALL_TEXTS = 19;
constexpr uint8_t FUSED_LAST = FUSED_CALL_TEXTS;
// The most parts after the first concatenation's two that such a run joins.
constexpr int FUSED_CONCATENATION_PARTS = 8;

inline bool ev_step_is_jump(const EvStep& step) {
    return step.op == OP_AND || step.op == OP_OR || step.op == OP_JUMP_IF_FALSE || step.op == OP_JUMP;
}

// The steps of a block (available: the bytes that may be read) run on behalf of an icon,
// with the runs of steps marked unless the blocks run unfused (ev_set_unfused); where
// assignments are refused no run holds one. A block decoded before for the same icon and
// permission, with the same bytes, is not decoded again until what the decode worked out
// may have changed (ev_outdate_decodes). The bytes are compared unless the block is given at the same place with
// the same stamp as when it was kept (ev_evaluate_stored; 0 for none). Others (those run
// unfused, those whose kept steps run now) are decoded into steps of the evaluation's
// depth (1 for the outermost), which the next evaluation at that depth decodes into
// again. Null for a block that fails ev_check_code. The steps are marked running until
// ev_decoded_done. The ticket (none: null) names the kept decode answered, or none where
// the steps are not kept.
EvDecoded* ev_decoded_block(uint32_t icon, const uint8_t* code, uint32_t available, uint32_t stamp,
                            bool assignments, int depth, EvKeptRun* kept);
inline void ev_decoded_done(EvDecoded* decoded) { decoded->running = false; }
// Lets no kept decode be used again: a host table has been installed (ev_set_host), or a
// system function's handler or class registered, since they were worked out.
void ev_outdate_decodes();
// Marks the runs of steps that can be carried out at once (EvStep::fused).
void ev_fuse_steps(std::vector<EvStep>* steps, bool assignments);
