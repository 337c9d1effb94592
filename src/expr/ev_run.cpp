// The interpreter of compiled expressions: the executor of the decoded steps, the value
// stack, the block check and the evaluation entry (the decoder is ev_decode.cpp, the
// runs of fused steps are marked by ev_fuse.cpp).
#include "expr/ev_run.h"

#include "base/bytes.h"
#include "base/fmtnum.h"
#include "base/trace.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_math.h"
#include "expr/ev_step_internal.h"
#include "expr/ev_sysfunc.h"
#include "expr/ucd.h"
#include "expr/varstore.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The value stack and the error word live here with the interpreter, their main user, so
// that its loop reaches them without calls.
Value stack_slots[VALUE_STACK_SLOTS];
Value scratch_slot;
int stack_used = 0;
int16_t error_word = 0;

int16_t read_only_depth = 0;
// Evaluations running now, the outermost included.
int evaluation_depth = 0;
uint32_t current_icon = 0;
// Stack depth below which the running evaluation may not reach (its caller's values).
int stack_base = 0;
Value empty_slot;

// A long evaluation looks at the input that could end the run this often.
constexpr std::chrono::milliseconds INPUT_LOOK_INTERVAL{100};
constexpr uint32_t CLOCK_LOOKS = 64;

constexpr int MAX_ERROR_CODE = 42;
constexpr int STR_ERROR_BASE = 64;
constexpr int INTERNAL_ERROR_CODE = 18;

inline int32_t affine_result(const EvAffine& f, int32_t a) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * f.factor + f.addend);
}

// Slots asked for in an earlier epoch are asked for again: the epoch moves on after
// every call into the system that may move or change the variables.
uint32_t epoch = 1;
// What a step's slot was asked for in: the epoch, or for a store that says when its
// slots may have gone bad (ExprHost::slot_generation) its count, taken when an
// evaluation starts and after every call into the system.
uint32_t slot_epoch = 1;

// What a run of fused steps answers where it stopped the evaluation with an error.
constexpr int STOPPED = -2;

// A loop looks at the state of the run once every this many turns, and at once after a
// call into the system.
constexpr uint32_t LOOK_TURNS = 16;

// The variables of the running evaluation, whose slots go when the slot epoch moves.
std::vector<EvVariableSlot>* running_variables = nullptr;

void forget_slots() {
    for (EvVariableSlot& v : *running_variables) v.held = v.writable = nullptr;
}

void take_slot_epoch(const ExprHost& host) {
    const uint32_t* generation = host.slot_generation;
    const uint32_t taken = generation != nullptr ? *generation : epoch;
    if (taken == slot_epoch) return;
    slot_epoch = taken;
    forget_slots();
}

void next_epoch(const ExprHost& host) {
    if (++epoch == 0) epoch = 1;
    take_slot_epoch(host);
}

// Pops within the running evaluation: its caller's values are never reached.
Value* run_pop() {
    if (ev_stack_depth() <= stack_base) {
        ev_init_value(&empty_slot);
        return &empty_slot;
    }
    return ev_pop();
}

Value* run_top() {
    if (ev_stack_depth() <= stack_base) {
        ev_set_error(-4);
        ev_init_value(&empty_slot);
        return &empty_slot;
    }
    return ev_top();
}

// Copies a value that may have been made a moment ago. A number is copied field by field:
// a copy of the whole record at once would wait for the smaller writes that made it.
inline void move_value(const Value& from, Value* to) {
    if (from.type == VT_INTEGER) {
        ev_make_int_value(from.u.integer, to);
        to->kind = from.kind;
    } else if (from.type == VT_REAL) {
        ev_make_real_value(from.u.real, to);
    } else {
        *to = from;
    }
}
void own_records_text(Value* value) {
    if (value->type == VT_STRING && value->kind == SK_RECORDS && ev_own_value(value) != 0) ev_set_error(11);
}

// A variable's text that the store keeps (in a record, or in memory until it saves it)
// becomes an owned copy, so that later assignments cannot change it.
void own_variable_text(Value* value) {
    if (value->type == VT_STRING && (value->kind == SK_RECORDS || value->kind == SK_CONSTANT) &&
        ev_own_value(value) != 0)
        ev_set_error(11);
}

// The arithmetic of two integers that wraps around (operators 3, 5 and 6).
int32_t integer_result(int16_t op, int32_t left, int32_t right) {
    uint32_t a = static_cast<uint32_t>(left), b = static_cast<uint32_t>(right);
    return static_cast<int32_t>(op == 3 ? a * b : op == 5 ? a + b : a - b);
}

void arithmetic(int16_t op, Value* left, Value* right) {
    if (op != 3 && op != 4 && op != 5 && op != 6 && op != 37) {
        ev_set_error(-3);
        return;
    }
    const bool integer_operator = op != 4 && op != 37;
    if (left->type == VT_INTEGER && right->type == VT_INTEGER && integer_operator) {
        left->u.integer = integer_result(op, left->u.integer, right->u.integer);
        return;
    }
    ev_convert_value(left, VT_NUMBER);
    ev_convert_value(right, VT_NUMBER);
    if (left->type == VT_REAL || right->type == VT_REAL || !integer_operator) {
        ev_convert_value(left, VT_REAL);
        ev_convert_value(right, VT_REAL);
        double a = left->u.real, b = right->u.real;
        double r;
        switch (op) {
        case 3: r = a * b; break;
        case 4: r = (b == 0.0) ? std::numeric_limits<double>::infinity() : a / b; break;
        case 5: r = a + b; break;
        case 6: r = a - b; break;
        default: r = std::pow(a, b); break;
        }
        ev_make_real_value(r, left);
        return;
    }
    ev_convert_value(left, VT_INTEGER);
    ev_convert_value(right, VT_INTEGER);
    ev_make_int_value(integer_result(op, left->u.integer, right->u.integer), left);
}

void concatenate(Value* left, Value* right) {
    ev_convert_value(left, VT_STRING);
    // An integer on the right is written straight into the joined text: the text value
    // its conversion would make is never needed.
    char digits[FMTNUM_DECIMAL_SIZE];
    const bool right_integer = right->type == VT_INTEGER;
    if (!right_integer) ev_convert_value(right, VT_STRING);
    if (ev_error() != 0) return;
    static const Value no_text{};
    const EvTextReader right_reader(right_integer ? &no_text : right);
    const std::string_view right_text =
        right_integer ? std::string_view(digits, static_cast<size_t>(fmtnum_decimal(right->u.integer, digits)))
                      : right_reader.view();
    // A short result is held in the value whatever held the left text.
    char joined[8] = {};
    size_t left_length;
    {
        const EvTextReader left_reader(left);
        left_length = left_reader.view().size();
        if (left_length + right_text.size() < sizeof joined) {
            std::memcpy(joined, left_reader.view().data(), left_length);
            std::memcpy(joined + left_length, right_text.data(), right_text.size());
        }
    }
    const size_t combined = left_length + right_text.size() + 1;
    if (combined <= sizeof joined) {
        ev_free_value(left);
        ev_init_value(left);
        std::memcpy(left->u.text, joined, combined);
        left->length = static_cast<int32_t>(combined);
        return;
    }
    uint32_t size = static_cast<uint32_t>(combined > EV_TEXT_LIMIT + 1 ? EV_TEXT_LIMIT + 1 : combined);
    if (left_length > size - 1) left_length = size - 1;
    // The joined text fills the whole block (both parts and the end mark), so a new block
    // need not be zeroed, and is written straight through the address it comes with.
    MemHandle block;
    char* p = nullptr;
    const bool resized = left->kind == SK_HANDLE;
    if (resized) {
        block = win::GlobalReAlloc(left->u.block, size, win::GMEM_MOVEABLE);
        if (block != nullptr) p = static_cast<char*>(win::GlobalLock(block));
    } else {
        void* bytes = nullptr;
        const EvTextReader left_reader(left);
        block = mem_new_block_to_fill(size, win::GMEM_MOVEABLE, &bytes);
        if (block != nullptr) {
            p = static_cast<char*>(bytes);
            std::memcpy(p, left_reader.view().data(), left_length);
        }
    }
    if (block == nullptr) {
        ev_set_error(11);
        return;
    }
    size_t take = right_text.size();
    if (take > size - 1 - left_length) take = size - 1 - left_length;
    std::memcpy(p + left_length, right_text.data(), take);
    p[left_length + take] = 0;
    if (resized) win::GlobalUnlock(block);
    left->kind = SK_HANDLE;
    left->u.block = block;
    left->length = static_cast<int32_t>(left_length + take + 1);
}

int compare(int16_t relation, const Value* left, const Value* right) {
    int sign;
    if (left->type == VT_INTEGER && right->type == VT_INTEGER) {
        sign = left->u.integer < right->u.integer ? -1 : (left->u.integer > right->u.integer ? 1 : 0);
    } else if (left->type == VT_STRING && right->type == VT_STRING) {
        sign = ev_compare_text(left, right);
    } else {
        Value a, b;
        ev_number_of(left, &a);
        ev_number_of(right, &b);
        if (a.type == VT_REAL || b.type == VT_REAL) {
            ev_convert_value(&a, VT_REAL);
            ev_convert_value(&b, VT_REAL);
            double d = a.u.real - b.u.real;
            sign = d < 0 ? -1 : (d > 0 ? 1 : 0);
        } else {
            sign = a.u.integer < b.u.integer ? -1 : (a.u.integer > b.u.integer ? 1 : 0);
        }
    }
    switch (relation) {
    case 7: return sign == 0;
    case 8: return sign > 0;
    case 9: return sign < 0;
    case 10: return sign <= 0;
    case 11: return sign >= 0;
    case 12: return sign != 0;
    default: ev_set_error(-3); return 0;
    }
}

// Calls the function of a step with its arguments, which it takes off the stack, and
// leaves its value in the result; false (with the error word set) when the stack does not
// hold the arguments.
bool call_function(uint32_t icon, const EvStep& step, Value* result) {
    int count = step.k.call.count;
    int depth = ev_stack_depth();
    if (count > depth - stack_base) {
        ev_set_error(-4);
        return false;
    }
    ev_init_value(result);
    Value* args = ev_stack_slot(depth - count);
    int error = step.plain ? ev_call_sysfunc(icon, step.k.call.id, count, args, result)
                           : ev_host().call_function(icon, step.k.call.id, count, args, result);
    ev_stack_unwind(depth - count);
    if (error != 0 && ev_error() == 0) ev_set_error(static_cast<int16_t>(error));
    return true;
}

// The slot of a step's variable when the store keeps one; null otherwise. A variable
// without a slot is read and written through the store for the rest of the evaluation, or
// until the evaluation assigns it a number.
Value* ask_slot(EvVariableSlot& v, uint32_t icon, const ExprHost& host) {
    if (v.no_slot) return nullptr;
    if (!host.variable_slot(icon, v.icon, v.id, &v.slot)) {
        v.no_slot = true;
        return nullptr;
    }
    v.held = v.slot.value;
    v.writable = v.slot.stale != nullptr ? v.slot.value : nullptr;
    return v.held;
}

[[gnu::always_inline]] inline Value* slot_of(EvStep& step, uint32_t icon, const ExprHost& host) {
    EvVariableSlot& v = *step.variable;
    // The common case, a slot held in this epoch, is one test.
    if (Value* held = v.held) [[likely]]
        return held;
    return ask_slot(v, icon, host);
}

// Whether the value of a variable's slot is pushed as it is held: a number, a text held
// in the value, or a text the store keeps that the step borrows (one it does not borrow
// is pushed as an owned copy, by the step itself).
inline bool pushed_as_held(const Value& v, const EvStep& step) {
    return v.type != VT_STRING || v.kind == SK_INLINE || step.borrowed;
}

// Whether an assignment may write a value into a variable's slot as it is: a number, or a
// text that is not empty held in the value as it reads once stored.
inline bool fits_slot(const Value& v) {
    if (v.type == VT_INTEGER || v.type == VT_REAL) return true;
    if (v.type != VT_STRING || v.kind != SK_INLINE || v.u.text[0] == 0 || v.u.text[7] != 0) return false;
    // The text ends within the value: its length is the place of its first zero byte,
    // found in the eight bytes at once (the lowest byte the test marks is the first zero).
    uint64_t bytes;
    std::memcpy(&bytes, v.u.text, sizeof bytes);
    const uint64_t zeros = (bytes - 0x0101010101010101ull) & ~bytes & 0x8080808080808080ull;
    static_assert(std::endian::native == std::endian::little, "the first character is the lowest byte");
    return v.length == std::countr_zero(zeros) / 8 + 1;
}

// Writes a value that fits a slot into it: a number is made afresh (a left-out argument's
// mark is not stored), a text copied.
inline void write_slot(const Value& v, Value* slot) {
    if (v.type == VT_INTEGER) ev_make_int_value(v.u.integer, slot);
    else if (v.type == VT_REAL) ev_make_real_value(v.u.real, slot);
    else *slot = v;
}

// The slot a step's assignment writes: null where the store keeps none for the variable
// or keeps one that is only read.
[[gnu::always_inline]] inline Value* writable_slot_of(EvStep& step, uint32_t icon, const ExprHost& host) {
    EvVariableSlot& v = *step.variable;
    if (Value* writable = v.writable) [[likely]]
        return writable;
    if (v.held == nullptr) ask_slot(v, icon, host);
    return v.writable;
}
// What running a step asks of the loop around it.
struct After {
    int next;
    bool system;  // the step called into the system, which may have paused, stopped or closed the run
};

// Tells the store of a value written into a step's slot; once an epoch is enough, as
// nothing but a call into the system takes notice of the report.
[[gnu::always_inline]] inline void report_write(EvVariableSlot& v, const ExprHost& host) {
    *v.slot.stale = 1;
    if (v.reported == epoch) return;
    v.reported = epoch;
    host.variable_set(v.slot.id);
}

// Carries out the counted loop's step at `at` (FUSED_COUNT) where its variable holds an
// integer in a slot it may write: answers the next step, or -1 when the steps must run
// one by one.
[[gnu::always_inline]] inline int count_step(uint32_t icon, EvStep* steps, int at, const ExprHost& host) {
    EvStep& step = steps[at];
    if (stack_used + 2 > VALUE_STACK_SLOTS) return -1;
    EvVariableSlot& variable = *step.variable;
    Value* slot = writable_slot_of(step, icon, host);
    if (!slot || slot->type != VT_INTEGER) return -1;
    const int32_t value = affine_result(step.affine, slot->u.integer);
    ev_make_int_value(value, slot);
    report_write(variable, host);
    const EvStep& assign = steps[at + 3];
    return ev_math_in_range(assign.range, value) ? at + 8 : assign.fused_target;
}

// The step a jump leads to (the one after the last statement of a loop's body, or fused
// with an assignment before it), where the body goes back: a counted loop's step there is
// carried out at once, without a return to the loop.
[[gnu::always_inline]] inline int jump_to(uint32_t icon, EvStep* steps, int target, const ExprHost& host) {
    if (steps[target].fused == FUSED_COUNT)
        if (const int next = count_step(icon, steps, target, host); next >= 0) return next;
    return target;
}

// Carries out the assignment run at `at` of the integer that the run before it computed,
// as if that run had pushed it and the assignment had popped it (a step fused as an
// assignment): answers the next step, or -1 when the assignment must take the value from
// the stack.
[[gnu::always_inline]] inline int assign_computed(uint32_t icon, EvStep* steps, int at, int32_t value, const ExprHost& host) {
    EvStep& step = steps[at];
    EvVariableSlot& variable = *step.variable;
    Value* slot = writable_slot_of(step, icon, host);
    if (!slot) return -1;
    ev_make_int_value(value, slot);
    report_write(variable, host);
    // The last statement of a loop's body first, the most common.
    if (step.fused == FUSED_ASSIGN_DROP_JUMP) return jump_to(icon, steps, step.fused_target, host);
    if (step.fused == FUSED_ASSIGN_DROP) return at + 2;
    return ev_math_in_range(step.range, value) ? at + 5 : step.fused_target;
}

// Where a call's result dropped at once leaves the next step at a jump, the jump is
// carried out with it.
[[gnu::always_inline]] inline int after_drop(uint32_t icon, EvStep* steps, int next, const ExprHost& host) {
    return steps[next].fused == FUSED_JUMP ? jump_to(icon, steps, steps[next].operand, host) : next;
}

// Sets the element `index` of the array in memory to the number of the variable pushed at
// `at`, for the ArraySet that follows the push, as if the index had been pushed before
// it: answers the next step, or -1 where the call must be made.
[[gnu::always_inline]] inline int array_set_computed(uint32_t icon, EvStep* steps, int at, int32_t index,
                                                     const ExprHost& host) {
    const EvStep& call = steps[at + 1];
    if (call.array_function != EvArrayFunction::set || call.k.call.count != 2 || stack_used + 2 > VALUE_STACK_SLOTS)
        return -1;
    const Value* number = slot_of(steps[at], icon, host);
    if (!number || (number->type != VT_INTEGER && number->type != VT_REAL) || !exvar_array_set_number(index, number))
        return -1;
    if (call.dropped) return after_drop(icon, steps, at + 3, host);
    move_value(*number, &stack_slots[stack_used++]);
    return at + 2;
}

// Assigns a value the steps before `at` made, as if it had been pushed, where the
// assignment at `at` drops it at once and it fits the variable's slot: answers the next
// step, or -1 where the assignment must take it from the stack.
[[gnu::always_inline]] inline int assign_made(uint32_t icon, EvStep* steps, int at, const Value& v,
                                              const ExprHost& host) {
    EvStep& step = steps[at];
    if ((step.fused != FUSED_ASSIGN_DROP && step.fused != FUSED_ASSIGN_DROP_JUMP) || !fits_slot(v))
        return -1;
    EvVariableSlot& variable = *step.variable;
    Value* slot = writable_slot_of(step, icon, host);
    if (!slot) return -1;
    write_slot(v, slot);
    report_write(variable, host);
    return step.fused == FUSED_ASSIGN_DROP ? at + 2 : jump_to(icon, steps, step.fused_target, host);
}

// Hands the integer a run computed to the steps after it, as if it had been pushed: an
// operator on it and the integer below it, an operator on it and a constant, a test of it
// against a constant, an assignment of it. Pushes it where the next step does not take it so; answers the next
// step.
[[gnu::always_inline]] inline int computed(uint32_t icon, EvStep* steps, int next, int32_t value, const ExprHost& host) {
    for (;;) {
        const EvStep& step = steps[next];
        const uint8_t fused = step.fused;
        // The assignments, the most common, are told by one test.
        if (fused >= FUSED_ASSIGN_DROP && fused <= FUSED_ASSIGN_TEST_CONSTANT) {
            if (const int assigned = assign_computed(icon, steps, next, value, host); assigned >= 0) return assigned;
        } else {
            switch (fused) {
            case FUSED_TEST_CONSTANT:
                if (stack_used + 2 <= VALUE_STACK_SLOTS)
                    return ev_math_in_range(step.range, value) ? next + 4 : step.fused_target;
                break;
            case FUSED_INTEGERS:
                if (stack_used > stack_base && stack_slots[stack_used - 1].type == VT_INTEGER) {
                    value = integer_result(step.operand, stack_slots[--stack_used].u.integer, value);
                    ++next;
                    continue;
                }
                break;
            case FUSED_CONSTANT_OPERATOR:
                if (stack_used + 2 <= VALUE_STACK_SLOTS) {
                    value = affine_result(step.affine, value);
                    next += 2;
                    continue;
                }
                break;
            case FUSED_CALL_NUMBERS:
                // The integer is the argument of ABS.
                if (step.integer_function == EvIntegerFunction::magnitude && step.k.call.count == 1) {
                    value = ev_math_magnitude(value);
                    ++next;
                    continue;
                }
                break;
            case FUSED_PUSH_VARIABLE:
                // The integer is the index of an ArraySet and the variable its number.
                if (const int set = array_set_computed(icon, steps, next, value, host); set >= 0) return set;
                break;
            case FUSED_CALL_ARRAY:
                // The integer is the index of an ArrayGet: the element read in memory goes on.
                if (Value element; step.array_function == EvArrayFunction::get && step.k.call.count == 1 &&
                                   exvar_array_get_number(value, &element)) {
                    if (element.type == VT_INTEGER) {
                        value = element.u.integer;
                        ++next;
                        continue;
                    }
                    move_value(element, &stack_slots[stack_used++]);
                    return next + 1;
                }
                break;
            default: break;
            }
        }
        ev_make_int_value(value, &stack_slots[stack_used++]);
        return next;
    }
}

// Works out in place the integer the handler of a call would make of `count` integers
// (the second one b), where its function is one of the few known; false otherwise.
inline bool integer_function_of(const EvStep& call, int count, int32_t a, int32_t b, int32_t* out) {
    if (call.integer_function == EvIntegerFunction::remainder && count == 2) {
        *out = ev_math_remainder(a, b);
        return true;
    }
    if (call.integer_function == EvIntegerFunction::magnitude && count == 1) {
        *out = ev_math_magnitude(a);
        return true;
    }
    return false;
}

// Calls the number handler of a call straight with its arguments on top of the stack
// (there are enough), where they are numbers, integers where the call wants them so; takes
// them off and fills the result. False, with nothing done, where an argument is not such.
inline bool call_handler_straight(const EvStep& step, Value* result) {
    const int count = step.k.call.count;
    Value* args = &stack_slots[stack_used - count];
    for (int k = 0; k < count; ++k) {
        const int16_t type = args[k].type;
        if (type == VT_INTEGER) continue;
        const bool integer = k < 32 && ((step.integer_arguments >> k) & 1);
        if (type != VT_REAL || integer) return false;
    }
    ev_init_value(result);
    ev_sysfunc_keep_answer(step.number_handler(result, count, args), result);
    // A handler only reads its arguments: numbers, they leave nothing to free.
    stack_used -= count;
    return true;
}

// Takes the result of the call at `pc` whose handler, one that reaches the store's array,
// was called straight: the slots are asked for again only if the store's generation
// moved, and a result the next step drops is dropped here, where a push of it would
// succeed. Answers the next step.
[[gnu::always_inline]] inline int keep_array_result(Value* result, const EvStep& step, int pc, const ExprHost& host) {
    take_slot_epoch(host);
    if (step.dropped && stack_used < VALUE_STACK_SLOTS) {
        ev_free_value(result);
        return pc + 2;
    }
    move_value(*result, ev_push());
    return pc + 1;
}

// Reads or sets an element of the array in memory for the call at `at` of ArrayGet or
// ArraySet with its arguments (there are enough) on top of the stack: an integer index and
// a number to set, where the held array answers without its record. Nothing but the array
// is reached, so that neither the slots nor the state of the run need be looked at again;
// an integer read goes on as a computed one, a set's result is dropped here where the next
// step drops it. Answers the next step, or -1 where the call must be made.
[[gnu::always_inline]] inline int array_in_memory(uint32_t icon, EvStep* steps, int at, const ExprHost& host) {
    const EvStep& step = steps[at];
    const int count = step.k.call.count;
    if (count < 1 || stack_used - stack_base < count) return -1;
    Value* args = &stack_slots[stack_used - count];
    if (args[0].type != VT_INTEGER) return -1;
    if (step.array_function == EvArrayFunction::get) {
        Value element;
        if (count != 1 || !exvar_array_get_number(args[0].u.integer, &element)) return -1;
        --stack_used;
        if (element.type == VT_INTEGER) return computed(icon, steps, at + 1, element.u.integer, host);
        move_value(element, &stack_slots[stack_used++]);
        return at + 1;
    }
    if (step.array_function != EvArrayFunction::set || count != 2 || (args[1].type != VT_INTEGER && args[1].type != VT_REAL) ||
        !exvar_array_set_number(args[0].u.integer, &args[1]))
        return -1;
    stack_used -= 2;
    if (step.dropped) return after_drop(icon, steps, at + 2, host);
    move_value(args[1], &stack_slots[stack_used++]);
    return at + 1;
}

// The variable pushed at `at` holds the integer `first`, and the one pushed after it is
// the last argument of the call of the array after that (the steps' kinds are known):
// ArraySet(first, number), or first and ArrayGet(index) combined by the integer operator
// after the call, carried out in memory without a push. Answers the next step, or -1
// where the steps must go on as they are (nothing done then).
[[gnu::always_inline]] inline int array_of_variables(uint32_t icon, EvStep* steps, int at, int32_t first,
                                                     const ExprHost& host) {
    const EvStep& call = steps[at + 2];
    if (call.array_function == EvArrayFunction::set)
        return call.k.call.count == 2 ? array_set_computed(icon, steps, at + 1, first, host) : -1;
    const EvStep& combine = steps[at + 3];
    if (call.k.call.count != 1 || combine.fused != FUSED_INTEGERS || stack_used + 2 > VALUE_STACK_SLOTS) return -1;
    const Value* index = slot_of(steps[at + 1], icon, host);
    Value element;
    if (!index || index->type != VT_INTEGER || !exvar_array_get_number(index->u.integer, &element) ||
        element.type != VT_INTEGER)
        return -1;
    return computed(icon, steps, at + 4, integer_result(combine.operand, first, element.u.integer), host);
}

// Calls the handler of the plain call at `at` straight with its arguments, the numbers on
// top of the stack (or works out what it would make of them), and hands on an integer it
// makes as a computed one: answers the next step, -1 where an argument is not a number or
// the stack has no room for the result, STOPPED where the handler set an error.
[[gnu::always_inline]] inline int call_numbers(uint32_t icon, EvStep* steps, int at, const ExprHost& host) {
    const EvStep& step = steps[at];
    const int count = step.k.call.count;
    // The result goes where the first argument was: a call without arguments needs room.
    if (stack_used - stack_base < count || stack_used - count >= VALUE_STACK_SLOTS) return -1;
    Value* args = &stack_slots[stack_used - count];
    const bool integers = count > 0 && args[0].type == VT_INTEGER && (count == 1 || args[1].type == VT_INTEGER);
    if (int32_t value; integers && integer_function_of(step, count, args[0].u.integer, args[count - 1].u.integer, &value)) {
        stack_used -= count;
        return computed(icon, steps, at + 1, value, host);
    }
    Value result;
    if (!call_handler_straight(step, &result)) return -1;
    if (ev_error() == 0 && result.type == VT_INTEGER) return computed(icon, steps, at + 1, result.u.integer, host);
    if (ev_error() == 0)
        if (const int assigned = assign_made(icon, steps, at + 1, result, host); assigned >= 0) return assigned;
    move_value(result, &stack_slots[stack_used++]);
    return ev_error() == 0 ? at + 1 : STOPPED;
}

// Calls the handler of the plain call at `at` whose row makes an integer of texts straight,
// where its arguments on top of the stack are texts (the row's letters leave them as they
// are), takes them off and hands the integer on as a computed one: answers the next step,
// -1 where an argument is not a text or the stack has no room for the result, STOPPED
// where the handler set an error. Kept out of the loop: inlined there it lengthens the
// code the other runs take, for a call whose handler costs far more than the call.
[[gnu::noinline]] int call_texts(uint32_t icon, EvStep* steps, int at, const ExprHost& host) {
    const EvStep& step = steps[at];
    const int count = step.k.call.count;
    if (stack_used - stack_base < count || stack_used - count >= VALUE_STACK_SLOTS) return -1;
    Value* args = &stack_slots[stack_used - count];
    for (int k = 0; k < count; ++k)
        if (args[k].type != VT_STRING) return -1;
    const int32_t value = step.text_handler(count, args);
    for (int k = 0; k < count; ++k) ev_free_value(&args[k]);
    stack_used -= count;
    if (ev_error() != 0) return STOPPED;
    return computed(icon, steps, at + 1, value, host);
}

// Calls the user-code function of the call at `at` with its arguments on top of the
// stack, as a call into the system: takes them off and pushes the result, or drops it
// where the next step drops it. Sets `look`; answers the next step, -1 where the stack
// does not hold the arguments or has no room for the result, STOPPED where the call set
// an error.
inline int call_user(uint32_t icon, EvStep* steps, int at, const ExprHost& host, bool* look) {
    const EvStep& step = steps[at];
    const int count = step.k.call.count;
    if (stack_used - stack_base < count || stack_used - count >= VALUE_STACK_SLOTS) return -1;
    const int base = stack_used - count;
    Value result;
    ucd_call_function(icon, step.k.call.id, count, &stack_slots[base], &result);
    ev_stack_unwind(base);
    next_epoch(host);
    *look = true;
    if (ev_error() != 0 || step.dropped) {
        ev_free_value(&result);
        return ev_error() != 0 ? STOPPED : at + 2;
    }
    move_value(result, &stack_slots[stack_used++]);
    return at + 1;
}

// A concatenation and the pushes and concatenations after it (FUSED_CONCATENATIONS) joined
// into one new block, each part read where it is, instead of a block made and copied for
// each: the result is the same text, cut at the same limit. -1 where the left text is not
// a text, or a part not a text or an integer at hand (the steps then run one by one).
int concatenations(uint32_t icon, EvStep* steps, int pc, const ExprHost& host) {
    const int parts = steps[pc].fused_target;
    if (stack_used - stack_base < 2) return -1;
    Value* left = &stack_slots[stack_used - 2];
    Value* right = &stack_slots[stack_used - 1];
    if (left->type != VT_STRING || (right->type != VT_STRING && right->type != VT_INTEGER)) return -1;
    // The parts after the right one: constants, and the numbers and short texts of slots.
    std::string_view texts[FUSED_CONCATENATION_PARTS];
    char digits[FUSED_CONCATENATION_PARTS + 1][FMTNUM_DECIMAL_SIZE];
    size_t length = 0;
    for (int k = 0; k < parts; ++k) {
        EvStep& push = steps[pc + 1 + 2 * k];
        if (push.op == OP_PUSH_STRING) {
            texts[k] = std::string_view(push.k.text, static_cast<size_t>(push.length - 1));
        } else if (push.op == OP_PUSH_INTEGER) {
            texts[k] = std::string_view(digits[k], static_cast<size_t>(fmtnum_decimal(push.k.integer, digits[k])));
        } else {
            const Value* slot = slot_of(push, icon, host);
            if (!slot) return -1;
            if (slot->type == VT_INTEGER)
                texts[k] = std::string_view(digits[k], static_cast<size_t>(fmtnum_decimal(slot->u.integer, digits[k])));
            else if (slot->type == VT_STRING && slot->kind == SK_INLINE)
                texts[k] = std::string_view(slot->u.text, strnlen(slot->u.text, sizeof slot->u.text));
            else
                return -1;
        }
        length += texts[k].size();
    }
    static const Value no_text{};
    char* right_digits = digits[FUSED_CONCATENATION_PARTS];
    const bool right_integer = right->type == VT_INTEGER;
    const EvTextReader right_reader(right_integer ? &no_text : right);
    const std::string_view right_text =
        right_integer ? std::string_view(right_digits, static_cast<size_t>(fmtnum_decimal(right->u.integer, right_digits)))
                      : right_reader.view();
    length += right_text.size();
    MemHandle block = nullptr;
    char joined[8] = {};
    {
        const EvTextReader left_reader(left);
        const std::string_view left_text = left_reader.view();
        length += left_text.size();
        const size_t size = std::min<size_t>(length, EV_TEXT_LIMIT) + 1;
        char* p = joined;
        if (size > sizeof joined) {
            void* bytes = nullptr;
            block = mem_new_block_to_fill(static_cast<uint32_t>(size), win::GMEM_MOVEABLE, &bytes);
            if (block == nullptr) return -1;
            p = static_cast<char*>(bytes);
        }
        size_t at = 0;
        auto put = [&](std::string_view part) {
            const size_t take = std::min(part.size(), size - 1 - at);
            std::memcpy(p + at, part.data(), take);
            at += take;
        };
        put(left_text);
        put(right_text);
        for (int k = 0; k < parts; ++k) put(texts[k]);
        p[at] = 0;
        length = at;
    }
    ev_free_value(right);
    --stack_used;
    ev_free_value(left);
    ev_init_value(left);
    left->length = static_cast<int32_t>(length + 1);
    if (block) {
        left->kind = SK_HANDLE;
        left->u.block = block;
    } else {
        std::memcpy(left->u.text, joined, length + 1);
    }
    return pc + 1 + 2 * parts;
}

// Carries out the run of steps fused at pc, of kind KIND, where its common case holds:
// answers the next step, or -1 when the steps must run one by one. Only a call can fail
// (STOPPED). Sets `look` after a call into the system, when the state of the run is to be
// looked at.
template <uint8_t KIND>
[[gnu::always_inline]] inline int run_fused(uint32_t icon, EvStep* steps, int pc, const ExprHost& host, bool* look) {
    EvStep& step = steps[pc];
    switch (KIND) {
    case FUSED_VARIABLE_CONSTANT: {
        const Value* slot = slot_of(step, icon, host);
        if (!slot || slot->type != VT_INTEGER || stack_used + 2 > VALUE_STACK_SLOTS) return -1;
        return computed(icon, steps, pc + 3, affine_result(step.affine, slot->u.integer), host);
    }
    case FUSED_COUNT: return count_step(icon, steps, pc, host);
    case FUSED_REMAINDER_CONSTANT: {
        const Value* slot = slot_of(step, icon, host);
        if (!slot || slot->type != VT_INTEGER || stack_used + 2 > VALUE_STACK_SLOTS) return -1;
        const int32_t value = ev_math_remainder_by(slot->u.integer, step.k.integer, step.remainder_multiplier);
        return computed(icon, steps, pc + 3, value, host);
    }
    case FUSED_VARIABLES_CONSTANT: {
        const Value* left = slot_of(step, icon, host);
        if (!left || left->type != VT_INTEGER || stack_used + 3 > VALUE_STACK_SLOTS) return -1;
        const Value* right = slot_of(steps[pc + 1], icon, host);
        if (!right || right->type != VT_INTEGER) return -1;
        const int32_t inner = affine_result(step.affine, right->u.integer);
        return computed(icon, steps, pc + 5, integer_result(step.fused_operator, left->u.integer, inner), host);
    }
    case FUSED_VARIABLES: {
        const Value* left = slot_of(step, icon, host);
        if (!left || left->type != VT_INTEGER || stack_used + 2 > VALUE_STACK_SLOTS) return -1;
        const Value* right = slot_of(steps[pc + 1], icon, host);
        if (!right || right->type != VT_INTEGER) return -1;
        return computed(icon, steps, pc + 3, integer_result(step.fused_operator, left->u.integer, right->u.integer), host);
    }
    case FUSED_ASSIGN_DROP:
    case FUSED_ASSIGN_DROP_JUMP: {
        if (stack_used <= stack_base) return -1;
        const int next = assign_made(icon, steps, pc, stack_slots[stack_used - 1], host);
        if (next >= 0) --stack_used;
        return next;
    }
    case FUSED_ASSIGN_TEST_CONSTANT: {
        if (stack_used <= stack_base || stack_used >= VALUE_STACK_SLOTS) return -1;
        const Value* top = &stack_slots[stack_used - 1];
        if (top->type != VT_INTEGER) return -1;
        EvVariableSlot& variable = *step.variable;
        Value* slot = writable_slot_of(step, icon, host);
        if (!slot) return -1;
        const int32_t value = top->u.integer;
        ev_make_int_value(value, slot);
        report_write(variable, host);
        --stack_used;
        return ev_math_in_range(step.range, value) ? pc + 5 : step.fused_target;
    }
    case FUSED_INTEGERS: {
        if (stack_used - stack_base < 2) return -1;
        const Value* left = &stack_slots[stack_used - 2];
        const Value* right = &stack_slots[stack_used - 1];
        if (left->type != VT_INTEGER || right->type != VT_INTEGER) return -1;
        const int32_t value = integer_result(step.operand, left->u.integer, right->u.integer);
        stack_used -= 2;
        return computed(icon, steps, pc + 1, value, host);
    }
    case FUSED_PUSH_VARIABLE_CONSTANT: {
        const Value* slot = slot_of(step, icon, host);
        if (!slot || stack_used + 2 > VALUE_STACK_SLOTS || !pushed_as_held(*slot, step)) return -1;
        // The two may be all the arguments of a call that is worked out in place: they
        // need not be pushed then.
        const EvStep& call = steps[pc + 2];
        if (int32_t value; call.fused == FUSED_CALL_NUMBERS && call.k.call.count == 2 && slot->type == VT_INTEGER &&
                           integer_function_of(call, 2, slot->u.integer, step.k.integer, &value))
            return computed(icon, steps, pc + 3, value, host);
        move_value(*slot, &stack_slots[stack_used]);
        ev_make_int_value(step.k.integer, &stack_slots[stack_used + 1]);
        stack_used += 2;
        if (call.fused == FUSED_CALL_NUMBERS) {
            const int next = call_numbers(icon, steps, pc + 2, host);
            if (next != -1) return next;
        } else if (call.fused == FUSED_CALL_USER) {
            const int next = call_user(icon, steps, pc + 2, host, look);
            if (next != -1) return next;
        }
        return pc + 2;
    }
    case FUSED_CALL_NUMBERS: return call_numbers(icon, steps, pc, host);
    case FUSED_CALL_USER: return call_user(icon, steps, pc, host, look);
    case FUSED_CALL_TEXTS: return call_texts(icon, steps, pc, host);
    case FUSED_CONCATENATIONS: return concatenations(icon, steps, pc, host);
    case FUSED_JUMP: return jump_to(icon, steps, step.operand, host);
    case FUSED_CALL_ARRAY: {
        if (const int next = array_in_memory(icon, steps, pc, host); next >= 0) return next;
        Value result;
        if (stack_used - stack_base < step.k.call.count || !call_handler_straight(step, &result)) return -1;
        const int next = keep_array_result(&result, step, pc, host);
        *look = true;
        return ev_error() == 0 ? next : STOPPED;
    }
    case FUSED_PUSH_VARIABLE: {
        const Value* slot = slot_of(step, icon, host);
        if (!slot || stack_used >= VALUE_STACK_SLOTS || !pushed_as_held(*slot, step)) return -1;
        // Two variables pushed for a call of the array after them go on at once where they
        // can: the index and the number of an ArraySet, or an integer and the index of an
        // ArrayGet whose element an operator combines with it (x + ArrayGet(j)).
        if (steps[pc + 1].fused == FUSED_PUSH_VARIABLE && steps[pc + 2].array_function != EvArrayFunction::none &&
            slot->type == VT_INTEGER)
            if (const int next = array_of_variables(icon, steps, pc, slot->u.integer, host); next >= 0) return next;
        move_value(*slot, &stack_slots[stack_used++]);
        // The last argument of a call of the array, which goes on at once where it can.
        if (steps[pc + 1].array_function != EvArrayFunction::none)
            if (const int next = array_in_memory(icon, steps, pc + 1, host); next >= 0) return next;
        // A run of a variable and a constant after it (x + ABS(i - 1000), x + MOD(i, 3))
        // goes on at once too.
        if (steps[pc + 1].fused == FUSED_VARIABLE_CONSTANT) {
            if (const int next = run_fused<FUSED_VARIABLE_CONSTANT>(icon, steps, pc + 1, host, look); next >= 0)
                return next;
        } else if (steps[pc + 1].fused == FUSED_REMAINDER_CONSTANT) {
            if (const int next = run_fused<FUSED_REMAINDER_CONSTANT>(icon, steps, pc + 1, host, look); next >= 0)
                return next;
        }
        return pc + 1;
    }
    case FUSED_CONSTANT_OPERATOR: {
        if (stack_used <= stack_base || stack_used >= VALUE_STACK_SLOTS) return -1;
        const Value* top = &stack_slots[stack_used - 1];
        if (top->type != VT_INTEGER) return -1;
        const int32_t value = affine_result(step.affine, top->u.integer);
        --stack_used;
        return computed(icon, steps, pc + 2, value, host);
    }
    case FUSED_TEST_CONSTANT: {
        if (stack_used <= stack_base || stack_used >= VALUE_STACK_SLOTS) return -1;
        const Value* top = &stack_slots[stack_used - 1];
        if (top->type != VT_INTEGER) return -1;
        bool truth = ev_math_in_range(step.range, top->u.integer);
        --stack_used;
        return truth ? pc + 4 : step.fused_target;
    }
    default: return -1;
    }
}

// Executes one step; answers the next step.
After execute(uint32_t icon, EvStep* steps, int pc, const ExprHost& host) {
    EvStep& step = steps[pc];
    const int16_t operand = step.operand;
    switch (step.op) {
    case OP_PUSH_REAL: ev_make_real_value(step.k.real, ev_push()); break;
    case OP_PUSH_STRING: {
        Value* v = ev_push();
        v->kind = SK_CONSTANT;
        v->u.constant = step.k.text;
        v->length = step.length;
        break;
    }
    case OP_PUSH_FALSE:
        if (step.omitted) {
            ev_make_omitted_value(ev_push());
            break;
        }
        [[fallthrough]];
    case OP_PUSH_TRUE:
    case OP_PUSH_ON:
    case OP_PUSH_OFF: ev_make_int_value(operand, ev_push()); break;
    case OP_PUSH_INTEGER: ev_make_int_value(step.k.integer, ev_push()); break;
    case OP_PUSH_VARIABLE: {
        Value* v = ev_push();
        if (const Value* slot = slot_of(step, icon, host)) {
            move_value(*slot, v);
            if (!step.borrowed) own_variable_text(v);
            break;
        }
        int error = host.get_variable(icon, step.icon, step.id, v);
        next_epoch(host);
        if (error != 0) ev_set_error(static_cast<int16_t>(error));
        if (!step.borrowed) own_variable_text(v);
        return {pc + 1, true};
    }
    case OP_PUSH_REFERENCE: {
        Value* v = ev_push();
        v->type = VT_VARREF;
        v->u.ref = step.k.ref;
        break;
    }
    case OP_ASSIGN: {
        Value* top = run_top();
        if (ev_error() != 0) break;
        if (read_only_depth > 0) {
            ev_set_error(12);
            break;
        }
        if (fits_slot(*top)) {
            if (Value* slot = writable_slot_of(step, icon, host)) {
                write_slot(*top, slot);
                report_write(*step.variable, host);
                break;
            }
        }
        // A computed text dropped right after its assignment is handed to the store, which
        // keeps its block instead of a copy and leaves the value empty.
        const bool dropped = step.fused == FUSED_ASSIGN_DROP || step.fused == FUSED_ASSIGN_DROP_JUMP;
        int error = dropped && top->kind == SK_HANDLE && top->type == VT_STRING && host.set_variable_taking
                        ? host.set_variable_taking(icon, step.icon, step.id, top)
                        : host.set_variable(icon, step.icon, step.id, top);
        // After a set that reaches the store alone the reports of earlier writes stand: only
        // the slots are asked for again, once the store's generation has moved. The state
        // of the run is looked at as after any set through the store.
        if (step.store_only) take_slot_epoch(host);
        else next_epoch(host);
        // A variable that had no slot may have one now.
        if (fits_slot(*top)) {
            EvVariableSlot& v = *step.variable;
            v.no_slot = false;
            v.held = v.writable = nullptr;
        }
        if (error != 0) ev_set_error(static_cast<int16_t>(error));
        own_records_text(top);
        // The drop of the value (and the jump) after the assignment go with it.
        if (ev_error() == 0 && dropped) {
            ev_free_value(ev_pop());
            return {step.fused == FUSED_ASSIGN_DROP ? pc + 2 : step.fused_target, true};
        }
        return {pc + 1, true};
    }
    case OP_UNARY: {
        Value* v = run_top();
        if (operand == 6) {
            ev_convert_value(v, VT_NUMBER);
            if (v->type == VT_INTEGER) v->u.integer = static_cast<int32_t>(0u - static_cast<uint32_t>(v->u.integer));
            else if (v->type == VT_REAL) v->u.real = -v->u.real;
        } else if (operand == 15) {
            ev_make_int_value(ev_get_truth(v) ? 0 : 1, v);
        }
        break;
    }
    case OP_BINARY: {
        Value* right = run_pop();
        Value* left = run_top();
        if (ev_error() == 0) {
            if (operand == 35) concatenate(left, right);
            else arithmetic(operand, left, right);
        }
        ev_free_value(right);
        break;
    }
    case OP_COMPARE: {
        Value* right = run_top();
        if (ev_stack_depth() - stack_base < 2) {
            ev_set_error(-4);
            break;
        }
        const Value* left = ev_stack_slot(ev_stack_depth() - 2);
        int result = compare(operand, left, right);
        ev_free_value(right);
        ev_make_int_value(result, right);
        break;
    }
    case OP_CALL: {
        Value result;
        // A handler that may be called straight with numbers is called so. After one that
        // reaches the store's array the state of the run is looked at as after any call
        // into the system.
        const bool straight = step.number_handler != nullptr && stack_used - stack_base >= step.k.call.count &&
                              call_handler_straight(step, &result);
        if (!straight && !call_function(icon, step, &result)) break;
        if (straight && !step.plain) return {keep_array_result(&result, step, pc, host), true};
        // A result the next step drops is dropped here, where a push of it would succeed.
        const bool drop = step.dropped && stack_used < VALUE_STACK_SLOTS;
        // A plain function's integer goes on into the steps after the call as a computed
        // one does. It is never a left-out argument (only a call of a user-code function
        // is given those), so that its kind need not be read: a read of the type and the
        // kind at once would wait for the two writes that made them.
        if (step.plain && result.type == VT_INTEGER && ev_error() == 0 && stack_used < VALUE_STACK_SLOTS)
            return {computed(icon, steps, pc + 1, result.u.integer, host), false};
        if (step.plain) {
            move_value(result, ev_push());
            break;
        }
        next_epoch(host);
        if (drop) {
            ev_free_value(&result);
            return {pc + 2, true};
        }
        move_value(result, ev_push());
        return {pc + 1, true};
    }
    case OP_DROP_LEFT: {
        if (ev_stack_depth() - stack_base < 2) {
            ev_set_error(-4);
            break;
        }
        const Value* top = ev_pop();
        Value* below = ev_top();
        ev_free_value(below);
        move_value(*top, below);
        break;
    }
    case OP_AND:
    case OP_OR: {
        Value* v = run_top();
        if (ev_error() != 0) break;
        int truth = ev_get_truth(v);
        if ((step.op == OP_AND) != (truth != 0)) return {operand, false};
        ev_free_value(run_pop());
        break;
    }
    case OP_JUMP_IF_FALSE: {
        Value* v = run_pop();
        int truth = v->type == VT_INTEGER ? v->u.integer != 0 : ev_get_truth(v);
        ev_free_value(v);
        if (!truth) return {operand, false};
        break;
    }
    case OP_JUMP: return {operand, false};
    case OP_POP: ev_free_value(run_pop()); break;
    default: ev_set_error(-1); break;
    }
    return {pc + 1, false};
}

void run_code(uint32_t icon, EvDecoded* decoded) {
    EvStep* const steps = decoded->steps.data();
    int saved_base = stack_base;
    stack_base = ev_stack_depth();
    // The slots of an evaluation that this one runs inside were held in its slot epoch,
    // which is given back at the end, so that the next look at the epoch there tells
    // whether they went bad meanwhile.
    std::vector<EvVariableSlot>* const saved_variables = running_variables;
    const uint32_t saved_slot_epoch = slot_epoch;
    running_variables = &decoded->variables;
    const ExprHost& host = ev_host();
    // The slots the steps held when they last ran are good while the store's slot
    // generation stands where it stood then; a store without one keeps them no longer
    // than its next call, which may have come since.
    slot_epoch = host.slot_generation != nullptr ? decoded->slot_epoch : 0;
    take_slot_epoch(host);
    // What the defaults' procedures answer never changes, so that a host's own alone are
    // asked, here and again.
    const ExprHost& defaults = ev_default_host();
    const bool halts = host.run_halted != defaults.run_halted;
    const bool moves_window = host.presentation_window != defaults.presentation_window;
    const bool ends = host.run_ending != defaults.run_ending;
    const int halted = halts ? host.run_halted() : 0;
    const win::HWND window = moves_window ? host.presentation_window() : nullptr;
    // With none of them the state never changes, and a look costs one test of this.
    const bool watched = halts || moves_window || ends;
    auto state_changed = [&] {
        return watched && ((halts && host.run_halted() != halted) ||
                           (moves_window && host.presentation_window() != window) || (ends && host.run_ending(0)));
    };
    int pc = 0;
    // Only calls into the system (the functions, and the variable store for what it does
    // not keep in memory) can pause, stop or close the run, so the state is looked at
    // again after such a call, and once every LOOK_TURNS turns of a loop. A pending end of
    // the run is seen there too; the input that would end it is looked at only every
    // INPUT_LOOK_INTERVAL of the evaluation's running time, the clock read once every
    // CLOCK_LOOKS looks.
    bool look = false;
    uint32_t turns = 0, looks = 0;
    std::chrono::steady_clock::time_point next_input_look{};
    // Each step goes straight to the code of its kind of run (0: one by one).
    static const void* const RUNS[] = {&&one_by_one, &&run_1,  &&run_2,  &&run_3,  &&run_4,  &&run_5,
                                       &&run_6,      &&run_7,  &&run_8,  &&run_9,  &&run_10, &&run_11,
                                       &&run_12,     &&run_13, &&run_14, &&run_15, &&run_16, &&run_17,
                                       &&run_18,     &&run_19};
    static_assert(std::size(RUNS) == FUSED_LAST + 1, "an entry for every kind of run");
    int next = 0;
    goto *RUNS[steps[pc].fused];
    // A run answers the next step; after a turn of a loop and after a call into the system
    // the state is looked at first. Each run but those that call into the system (the
    // array's, a user-code call, the push of a variable and a constant that makes the call
    // after it) goes on to the next step itself.
#define RUN(KIND)                                                                  \
    run_##KIND:                                                                    \
    next = run_fused<KIND>(icon, steps, pc, host, &look);                          \
    if (next < 0) {                                                                \
        if (next == STOPPED) goto done;                                            \
        goto one_by_one;                                                           \
    }                                                                              \
    if (KIND == FUSED_CALL_ARRAY || KIND == FUSED_CALL_USER) goto advance;         \
    if (KIND == FUSED_PUSH_VARIABLE_CONSTANT && look) goto advance;                \
    if (next <= pc && ++turns == LOOK_TURNS) {                                     \
        turns = 0;                                                                 \
        pc = next;                                                                 \
        goto look_at_state;                                                        \
    }                                                                              \
    pc = next;                                                                     \
    goto *RUNS[steps[pc].fused];
    RUN(1) RUN(2) RUN(3) RUN(4) RUN(5) RUN(6) RUN(7) RUN(8) RUN(9) RUN(10) RUN(11) RUN(12) RUN(13) RUN(14) RUN(15) RUN(16) RUN(17) RUN(18) RUN(19)
#undef RUN
one_by_one: {
    if (steps[pc].op == OP_END) goto done;
    After after = execute(icon, steps, pc, host);
    if (ev_error() != 0) goto done;
    look = after.system;
    next = after.next;
}
advance:
    if (next <= pc && ++turns == LOOK_TURNS) {
        turns = 0;
        look = true;
    }
    pc = next;
    if (!look) goto *RUNS[steps[pc].fused];
look_at_state:
    if (steps[pc].op == OP_END) goto done;
    look = false;
    if (state_changed()) {
        ev_set_error(EV_INTERRUPTED);
        goto done;
    }
    if (++looks % CLOCK_LOOKS == 0) {
        auto now = std::chrono::steady_clock::now();
        if (looks == CLOCK_LOOKS) {
            next_input_look = now + INPUT_LOOK_INTERVAL;
        } else if (now >= next_input_look) {
            next_input_look = now + INPUT_LOOK_INTERVAL;
            int ending = host.run_ending(1);
            next_epoch(host);
            if (ending) {
                ev_set_error(EV_INTERRUPTED);
                goto done;
            }
        }
    }
    goto *RUNS[steps[pc].fused];
done:
    if (ev_error() != 0) ev_stack_unwind(stack_base);
    if (ev_stack_depth() == stack_base) ev_push();
    decoded->slot_epoch = slot_epoch;
    stack_base = saved_base;
    running_variables = saved_variables;
    slot_epoch = saved_slot_epoch;
}

// Carries out a straight block (EvDecoded::straight) where its variable holds an integer
// in a slot and the assigned one has a slot it may write, as run_code's two runs do:
// false, with nothing written, where run_code must run it. Neither run makes a call into
// the system, so the state of the run is never looked at, and neither sets an error or
// leaves a value: the result is the empty text. The stack is not reached, but a stack
// too full for the runs leaves the block to run_code, as it would leave it to the steps
// one by one. The slots are held under the store's slot generation as run_code holds
// them (EvDecoded::slot_epoch); a store without one has its slots asked for by run_code.
// With ASK false no slot is asked for: a slot not held (or held under an earlier slot
// generation) leaves the block to the caller, so that the store is reached only by the
// report of the write. The write is reported every time, as the report of the
// evaluation's first write into a slot is.
template <bool ASK> [[gnu::always_inline]] inline bool straight(uint32_t icon, EvDecoded* decoded, const ExprHost& host) {
    const uint32_t* generation = host.slot_generation;
    if (generation == nullptr || stack_used + 2 > VALUE_STACK_SLOTS) return false;
    if (*generation != decoded->slot_epoch) {
        if (!ASK) return false;
        for (EvVariableSlot& v : decoded->variables) v.held = v.writable = nullptr;
        decoded->slot_epoch = *generation;
    }
    EvStep* const steps = decoded->steps.data();
    const Value* read = ASK ? slot_of(steps[0], icon, host) : steps[0].variable->held;
    if (!read || read->type != VT_INTEGER) return false;
    const int32_t value = affine_result(steps[0].affine, read->u.integer);
    EvVariableSlot& assigned = *steps[3].variable;
    Value* slot = ASK ? writable_slot_of(steps[3], icon, host) : assigned.writable;
    if (!slot) return false;
    ev_make_int_value(value, slot);
    *assigned.slot.stale = 1;
    host.variable_set(assigned.slot.id);
    return true;
}

[[gnu::noinline]] bool run_straight(uint32_t icon, EvDecoded* decoded) {
    return straight<true>(icon, decoded, ev_host());
}

// One line on the expr channel: the icon, the source rebuilt from the block, and the
// result or the error.
void trace_evaluation(uint32_t icon, const uint8_t* code, uint32_t available, const Value* result, int error) {
    MemHandle source = ev_check_code(code, available) == 0 ? ev_detokenize(code, available) : nullptr;
    const char* text = source ? static_cast<const char*>(win::GlobalLock(source)) : nullptr;
    if (error != 0) {
        trace(TraceChannel::expr, "icon %08x: %s -> error %d", icon, text ? text : "(damaged)", error);
    } else {
        Value shown;
        ev_copy_value(&shown, result);
        ev_convert_value(&shown, VT_STRING);
        const char* value = ev_lock_text(&shown);
        trace(TraceChannel::expr, "icon %08x: %s -> %s", icon, text ? text : "", value);
        ev_unlock_text(&shown);
        ev_free_value(&shown);
    }
    if (source) win::GlobalUnlock(source);
    mem_free(source);
}

bool pool_entry_fits(uint32_t offset, uint32_t width, uint32_t pool_end) {
    return offset >= CODE_HEADER_SIZE && offset + width <= pool_end;
}

} // namespace

int16_t ev_error() { return error_word; }
void ev_set_error(int16_t code) { error_word = code; }

Value* ev_push() {
    if (stack_used >= VALUE_STACK_SLOTS) {
        ev_set_error(10);
        ev_init_value(&scratch_slot);
        return &scratch_slot;
    }
    Value* slot = &stack_slots[stack_used++];
    ev_init_value(slot);
    return slot;
}

Value* ev_pop() {
    if (stack_used == 0) {
        ev_init_value(&stack_slots[0]);
        return &stack_slots[0];
    }
    return &stack_slots[--stack_used];
}

Value* ev_top() {
    if (stack_used == 0) {
        ev_set_error(-4);
        ev_init_value(&stack_slots[0]);
        return &stack_slots[0];
    }
    return &stack_slots[stack_used - 1];
}

int ev_stack_depth() { return stack_used; }

Value* ev_stack_slot(int index) { return &stack_slots[index]; }

void ev_stack_unwind(int depth) {
    while (stack_used > depth) ev_free_value(&stack_slots[--stack_used]);
}

int ev_check_code(const uint8_t* code, uint32_t available) {
    if (code == nullptr || available < CODE_HEADER_SIZE) return -1;
    uint32_t total = get_le16(code);
    uint32_t code_start = 4u * get_le16(code + 2);
    uint32_t tokens = get_le16(code + 4);
    if (total > available || total < CODE_HEADER_SIZE) return -1;
    if (code_start < CODE_HEADER_SIZE || tokens < code_start + 4 || tokens > total) return -1;
    if ((tokens - code_start) % 4 != 0) return -1;
    int count = static_cast<int>((tokens - code_start) / 4);
    const uint8_t* ins = code + code_start;
    if (get_le16(ins + 4 * (count - 1)) != OP_END) return -1;
    for (int i = 0; i < count; ++i) {
        int16_t op = static_cast<int16_t>(get_le16(ins + 4 * i));
        uint16_t operand = get_le16(ins + 4 * i + 2);
        switch (op) {
        case OP_PUSH_REAL:
            if (!pool_entry_fits(operand, 8, code_start)) return -1;
            break;
        case OP_PUSH_STRING: {
            if (!pool_entry_fits(operand, 1, code_start)) return -1;
            if (std::memchr(code + operand, 0, code_start - operand) == nullptr) return -1;
            break;
        }
        case OP_PUSH_INTEGER:
        case OP_PUSH_VARIABLE:
        case OP_PUSH_REFERENCE:
        case OP_ASSIGN:
            if (!pool_entry_fits(operand, 4, code_start)) return -1;
            break;
        case OP_CALL:
            if (!pool_entry_fits(operand, 4, code_start)) return -1;
            if (get_le16(code + operand) > VALUE_STACK_SLOTS) return -1;
            break;
        case OP_AND:
        case OP_OR:
        case OP_JUMP_IF_FALSE:
        case OP_JUMP:
            if (static_cast<int16_t>(operand) < 0 || static_cast<int>(operand) >= count) return -1;
            break;
        default:
            if (op < OP_END || op > OP_POP) return -1;
            break;
        }
    }
    return 0;
}

int ev_evaluate_expression(uint32_t icon, const uint8_t* code, uint32_t available, Value* result,
                           int assignments_allowed) {
    return ev_evaluate_stored(icon, code, available, 0, nullptr, result, assignments_allowed);
}

int ev_evaluate_stored(uint32_t icon, const uint8_t* code, uint32_t available, uint32_t generation, EvKeptRun* kept,
                       Value* result, int assignments_allowed) {
    int16_t saved_error = ev_error();
    ev_set_error(0);
    uint32_t saved_icon = current_icon;
    current_icon = icon;
    ++evaluation_depth;
    if (!assignments_allowed) ++read_only_depth;

    const bool assignments = read_only_depth == 0;
    EvDecoded* decoded = kept != nullptr ? ev_ticket_decode(*kept, assignments) : nullptr;
    if (decoded != nullptr) ev_take_kept(decoded);
    else decoded = ev_decoded_block(icon, code, available, generation, assignments, evaluation_depth, kept);
    if (decoded == nullptr) {
        ev_set_error(-1);
        ev_init_value(result);
    } else if (decoded->straight && run_straight(icon, decoded)) {
        ev_init_value(result);
    } else {
        int entry_depth = ev_stack_depth();
        run_code(icon, decoded);
        if (ev_stack_depth() > entry_depth) *result = *ev_pop();
        else ev_init_value(result);
        // Code that leaves more than its result (only a damaged block does) must not
        // leave the rest to the caller.
        ev_stack_unwind(entry_depth);
        // A borrowed text would outlive its world, records file or code block; a number,
        // and a text held in the value or in a block of its own, are the result's already.
        if (result->type == VT_STRING && result->kind > SK_HANDLE && ev_own_value(result) != 0) ev_set_error(11);
    }

    int code_result = ev_error();
    if (trace_enabled(TraceChannel::expr)) {
        ev_set_error(0);
        // The block may have moved or changed while it ran: its bytes as they ran are the
        // decoded ones.
        if (decoded != nullptr) {
            code = decoded->code.data();
            available = static_cast<uint32_t>(decoded->code.size());
        }
        trace_evaluation(icon, code, available, result, code_result == EV_INTERRUPTED ? 0 : code_result);
    }
    if (decoded != nullptr) ev_decoded_done(decoded);
    ev_set_error(saved_error);
    current_icon = saved_icon;
    --evaluation_depth;
    if (!assignments_allowed) --read_only_depth;
    return code_result == EV_INTERRUPTED ? 0 : code_result;
}

// Nothing of the evaluation's entry and exit can matter to the straight block that runs
// here: it makes no call (its one report of the write reaches the variable store, and
// through its hook the triggers, which only mark what changed), so nothing reads the
// error word, the current icon, the depth or the compile flags meanwhile, nor can an
// evaluation begin inside it, which is why its decode need not be marked running; it
// sets no error and leaves no value, so the answer is 0 and the result the empty text as
// the entry's; it assigns only where no evaluation further out refuses assignments (the
// decode's permission), and the trace, which the entry writes, is off.
bool ev_run_kept_straight(const EvKeptRun& kept) {
    EvDecoded* const decoded = ev_ticket_decode(kept, true);
    if (decoded == nullptr || !decoded->straight || read_only_depth != 0 || trace_enabled(TraceChannel::expr))
        return false;
    return straight<false>(0, decoded, ev_host());
}

int ev_evaluate_block(uint32_t icon, MemHandle block, Value* result, int assignments_allowed) {
    const uint8_t* code = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (code == nullptr) {
        ev_init_value(result);
        return 11;
    }
    int error = ev_evaluate_expression(icon, code, mem_size(block), result, assignments_allowed);
    win::GlobalUnlock(block);
    return error;
}

uint32_t ev_get_current_icon() { return current_icon; }

int ev_evaluation_depth() { return evaluation_depth; }

MemHandle ev_get_error_text(int code, const char* source, int position, int length) {
    char argument[410] = "";
    if (code < 0 || code > MAX_ERROR_CODE) {
        std::snprintf(argument, sizeof argument, "%d", code);
        code = INTERNAL_ERROR_CODE;
    } else if (length > 0 && source != nullptr && position >= 0) {
        int source_length = static_cast<int>(std::strlen(source));
        if (position > source_length) position = source_length;
        if (length > source_length - position) length = source_length - position;
        if (length > 409) length = 409;
        std::memcpy(argument, source + position, static_cast<size_t>(length));
        argument[length] = 0;
    }
    char format[256] = "";
    if (code != 0) win::LoadStringA(nullptr, static_cast<win::UINT>(STR_ERROR_BASE + code), format, sizeof format);
    char message[700];
    const char* hole = std::strstr(format, "%s");
    if (hole != nullptr) {
        std::snprintf(message, sizeof message, "%.*s%s%s", static_cast<int>(hole - format), format, argument, hole + 2);
    } else {
        std::snprintf(message, sizeof message, "%s", format);
    }
    return mem_alloc_copy(message, static_cast<uint32_t>(std::strlen(message) + 1));
}
